/*
 * Runs an SQL script statement by statement and opens the cursor of its final statement as a
 * dataset. A changed text is converted to Windows-1252 and its first statement cut into text_ and
 * params_. RunScript prepares, binds and executes the current statement, then cuts the next, while
 * ExecSQL and OpenCursor decide what becomes of the result. The cursor belongs to the statement
 * handle, so result_ and cursor_ must not outlive it. The database flags tell whether the handle
 * is still needed: clearing the last one frees it.
 */
#include "engine/components/quarix_query.h"

#include <utility>

#include "engine/components/query_sql_text.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/query_statement.h"
#include "platform/db/charset.h"
#include "platform/db/db_errors.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"
#include "platform/db/filer.h"
#include "platform/db/params.h"

namespace quarix {

// ---- TQuarixQueryDataLink ----

void TQuarixQueryDataLink::RefreshParams() { query_.MasterChanged(); }

void TQuarixQueryDataLink::ActiveChanged() { RefreshParams(); }

// A null field means that the record as a whole moved or changed; an edit of a single master field
// does not run the detail query again.
void TQuarixQueryDataLink::RecordChanged(db::TField* field) {
  if (field == nullptr) RefreshParams();
}

void TQuarixQueryDataLink::CheckBrowseMode() {
  if (query_.Active()) query_.CheckBrowseMode();
}

// ---- TQuarixQuery ----

TQuarixQuery::TQuarixQuery(db::TComponent* owner)
    : TQuarixDBDataSet(owner),
      params_(std::make_unique<TQuarixParams>(this)),
      scriptValues_(std::make_unique<TQuarixParams>(this)),
      providerParams_(std::make_unique<db::TParams>()),
      link_(std::make_unique<TQuarixQueryDataLink>(*this)) {
  sql_.OnChange = [this](db::TStrings*) { ScriptChanged(); };
}

TQuarixQuery::~TQuarixQuery() {
  destroying_ = true;
  try {
    CloseDataSet();
  } catch (...) {
  }
  // The master must not call back into a half-destroyed query.
  link_->SetDataSource(nullptr);
  sql_.OnChange = nullptr;
}

bool TQuarixQuery::Designing() const { return HasState(db::csDesigning); }

void TQuarixQuery::SetSQL(const std::string& text) {
  // Both sides are compared as a string list returns them, so that a difference the list itself
  // evens out does not count as a change. The early return matters: writing the same text again
  // keeps the dataset open, the handle prepared and the result of a run in progress.
  db::TStringList probe;
  probe.SetText(text);
  if (sql_.Text() == probe.Text()) return;
  CloseDataSet();
  sql_.BeginUpdate();
  try {
    sql_.SetText(text);
  } catch (...) {
    sql_.EndUpdate();
    throw;
  }
  sql_.EndUpdate();
}

void TQuarixQuery::SetDataSource(db::TDataSource* value) {
  if (value != nullptr && IsLinkedTo(value))
    db::DatabaseError("Circular data links are not allowed", this);
  link_->SetDataSource(value);
}

void TQuarixQuery::SetMaxRowCount(std::int32_t value) {
  maxRowCount_ = value;
  if (statement_) statement_->SetMaxRowCount(value);
}

void TQuarixQuery::SetReadOnly(bool value) {
  CheckInactive();
  readOnly_ = value;
}

bool TQuarixQuery::GetCanModify() const { return TQuarixDBDataSet::GetCanModify() && !readOnly_; }

void TQuarixQuery::CloseDataSet() {
  // Closing comes first because the open dataset still reads a cursor that UnPrepare destroys with
  // the handle.
  Close();
  UnPrepare();
}

// Frees the handle before the base class gives up the last flag. With flags 0x0005, clearing flag
// 2 leaves 0x0001 and the handle stays; with 0x0004 nothing is left and it goes. This is why a
// statement run without Prepare does not outlive its use, while a prepared one can. The range
// check keeps the shift inside the 16-bit mask.
bool TQuarixQuery::SetDatabaseFlag(int flag, bool value) {
  if (!value && flag >= 0 && flag < 16) {
    const auto bit = static_cast<std::uint16_t>(1u << flag);
    if ((DatabaseFlags() & ~bit) == 0 && (DatabaseFlags() & bit) != 0) FreeStatement();
  }
  return TQuarixDBDataSet::SetDatabaseFlag(flag, value);
}

// ---- The script ----

void TQuarixQuery::ScriptChanged() {
  // The values of earlier statements are dropped here, yet those still in params_ can reach the
  // new statement, because CutNext copies them over by name.
  position_ = TScriptPosition{};
  scriptValues_->Clear();
  // Script positions are byte offsets into this converted text, not into the UTF-8 of sql_.
  script_ = Utf8ToCp1252(sql_.Text());
  if (HasState(db::csReading)) {
    // The stored parameters of the form stay as they were read.
    CutNext(false);
    return;
  }
  CloseDataSet();
  CutNext(paramCheck_ || Designing());
  DataEvent(db::dePropertyChange, 0);
}

// Moves to the next statement and makes its parameters current. Suppose the first statement uses x
// and the second y: cutting the second stores x in scriptValues_ and leaves only y in params_;
// going back stores y and gives x its value again. Without createParams the parameter list is left
// untouched.
void TQuarixQuery::CutNext(bool createParams) {
  // CutStatement advances position_, so saved_ keeps where this statement starts; a retry returns
  // to it and PrepareStatement uses it to recognise the statement.
  saved_ = position_;
  TCutStatement cut = CutStatement(script_, position_);
  text_ = std::move(cut.Text);
  if (!createParams) return;
  // Values are kept for every name of the script, so that going back to
  // the first statement does not lose the values its parameters had.
  for (int i = 0; i < params_->Count(); ++i) {
    const TQuarixParam* p = params_->Items(i);
    TQuarixParam* kept = scriptValues_->FindParam(p->Name());
    if (kept == nullptr) kept = scriptValues_->AddParam();
    kept->Assign(p);
  }
  auto fresh = std::make_unique<TQuarixParams>(this);
  for (const std::string& name : cut.ParamNames) fresh->AddParam()->SetName(Cp1252ToUtf8(name));
  fresh->AssignValues(*scriptValues_);
  params_ = std::move(fresh);
}

void TQuarixQuery::AssignScriptValues(const TQuarixParams& values) {
  for (int i = 0; i < values.Count(); ++i) {
    const TQuarixParam* p = values.Items(i);
    TQuarixParam* kept = scriptValues_->FindParam(p->Name());
    if (kept == nullptr) kept = scriptValues_->AddParam();
    kept->Assign(p);
  }
  params_->AssignValues(values);
}

void TQuarixQuery::RestartScript(bool createParams) {
  position_ = TScriptPosition{};
  CutNext(createParams);
}

void TQuarixQuery::Prepare() {
  CheckInactive();
  // The old state of the flag is kept, so that a failed call takes back only a flag it set itself.
  const bool was = SetDatabaseFlag(dbfPrepared, true);
  try {
    PrepareStatement();
  } catch (...) {
    if (!was) SetDatabaseFlag(dbfPrepared, false);
    throw;
  }
}

void TQuarixQuery::PrepareStatement() {
  // A handle left from another statement of the script (after a run that
  // went back to the first one) is of no use for this one.
  if (statement_ && preparedAt_ != saved_.Pos) FreeStatement();
  if (statement_) return;
  if (OnlyBlanksFrom(text_, 0)) db::DatabaseError("No SQL statement available", this);
  // The handle is built aside and stored only when Prepare has succeeded; after a failure
  // statement_ stays null and Prepared() is false.
  auto handle = std::make_unique<TQueryStatement>(DirectoryOf());
  handle->SetRequestLive(requestLive_);
  handle->SetMaxRowCount(maxRowCount_);
  handle->Prepare(text_, position_.StartLine, position_.StartColumn);
  statement_ = std::move(handle);
  preparedAt_ = saved_.Pos;
}

void TQuarixQuery::FreeStatement() noexcept {
  // The cursor dies with its handle, so both traces of it are cleared before the reset.
  result_ = nullptr;
  execCursor_ = false;
  statement_.reset();
}

void TQuarixQuery::UnPrepare() {
  FreeStatement();
  if ((DatabaseFlags() & (1u << dbfPrepared)) != 0) {
    // Clearing the flag comes back here when it is the last one.
    TQuarixDBDataSet::SetDatabaseFlag(dbfPrepared, false);
  }
}

// Fills from the master record just those parameters that are not bound. They are marked unbound
// again after Assign; otherwise the next master record could find them bound and the query would
// run with the old values.
void TQuarixQuery::ParamsFromMaster() {
  db::TDataSet* master = link_->DataSet();
  if (master == nullptr) return;
  master->FieldDefs().Update();
  for (int i = 0; i < params_->Count(); ++i) {
    TQuarixParam* p = params_->Items(i);
    if (p->Bound()) continue;
    p->Assign(master->FieldByName(p->Name()));
    p->SetBound(false);
  }
}

// scriptTransaction_ is set when RunScript meets a START TRANSACTION and cleared at COMMIT or
// ROLLBACK, so a script that never starts one leaves the caller's transaction open.
void TQuarixQuery::RollbackScriptTransaction() {
  if (scriptTransaction_ && Database() != nullptr && Database()->InTransaction())
    Database()->Rollback();
  scriptTransaction_ = false;
}

// Returns the cursor of the last statement run, or null when that statement gave none or failed.
// An abort through OnQueryError therefore ends without an exception, while a failure without a
// handler is thrown on. Affected rows and time add up over the statements.
TDataCursor* TQuarixQuery::RunScript() {
  rowsAffected_ = 0;
  executionTime_ = 0;
  scriptTransaction_ = false;
  bool several = false;
  TAbortAction action = aaContinue;
  TDataCursor* result = nullptr;
  const bool createParams = paramCheck_ || Designing();
  try {
    while (action != aaAbort) {
      // Every failure starts at aaContinue, so that a handler that never
      // sets the action cannot retry one statement without end.
      action = aaContinue;
      try {
        PrepareStatement();
        if (!OnlyBlanksFrom(script_, position_.Pos)) several = true;
        const std::uint8_t kind = statement_->StatementKind();
        // The callbacks carry a raw pointer to this query, so they are taken off again whether the
        // statement succeeds or throws.
        InstallCallbacks(kind);
        try {
          // The range test relies on the kinds from skSelect to skDelete being consecutive.
          // OnGetParams comes before the master, so a parameter the handler binds is not
          // overwritten by ParamsFromMaster.
          if (kind >= skSelect && kind <= skDelete) {
            if (params_->Count() > 0 && OnGetParams) OnGetParams(this);
            if (link_->DataSource() != nullptr) ParamsFromMaster();
          } else if (kind == skStartTransaction) {
            scriptTransaction_ = true;
          } else if (kind == skRollback || kind == skCommit) {
            scriptTransaction_ = false;
          }
          // An exception from this handler, as from OnGetParams, lands in the catch below and is
          // treated like a failed statement; one from AfterExecute skips OnQueryError and ends the
          // run.
          if (BeforeExecute) BeforeExecute(this);
          plan_.Clear();
          TParamDescriptors descriptors;
          params_->BuildDescriptors(descriptors);
          statement_->SetParamValues(static_cast<std::uint16_t>(descriptors.Descs.size()),
                                     descriptors.Descs, descriptors.Buffer.data(),
                                     descriptors.Buffer.size());
          statement_->SetPlanRequested(generatePlan_);
          statement_->Execute();
          rowsAffected_ += statement_->RowsAffected();
          executionTime_ += statement_->ExecutionTime();
          for (const std::string& line : statement_->PlanLines()) plan_.Add(Cp1252ToUtf8(line));
          result = statement_->GetResultCursor();
        } catch (...) {
          RemoveCallbacks();
          throw;
        }
        RemoveCallbacks();
      } catch (const std::exception& e) {
        result = nullptr;
        if (!OnQueryError || Designing()) {
          RollbackScriptTransaction();
          throw;
        }
        OnQueryError(this, e, action);
        if (action == aaAbort) {
          RollbackScriptTransaction();
        } else if (action == aaRetry) {
          // Going back to the start makes CutNext below cut the same statement again. If it starts
          // at 25 in a script of 40 bytes, the position drops from 40 to 25, so the end test lets
          // the loop go on even for the last statement.
          position_ = saved_;
        }
      }
      // Also called after a failure that OnQueryError handled, an abort included.
      if (AfterExecute) AfterExecute(this);
      if (action == aaAbort) break;
      if (position_.Pos >= script_.size()) break;
      CutNext(createParams);
      // Leaving before FreeStatement keeps the handle, and with it the cursor, of the statement
      // that ran last.
      if (OnlyBlanksFrom(text_, 0)) break;
      FreeStatement();
      result = nullptr;
    }
  } catch (...) {
    try {
      RestartScript(createParams);
    } catch (...) {
    }
    throw;
  }
  if (result != nullptr && result->ReadOnly()) readOnly_ = true;
  // Only text and parameters return to the first statement; the handle stays that of the last one,
  // because the cursor lives in it. If that one starts at 30, preparedAt_ is 30 and saved_.Pos 0,
  // and the next PrepareStatement replaces the handle.
  if (several) RestartScript(createParams);
  result_ = result;
  return result;
}

void TQuarixQuery::ExecSQL() {
  CheckInactive();
  SetDatabaseFlag(dbfOpened, true);
  try {
    TDataCursor* result = RunScript();
    if (result != nullptr && statement_ && statement_->StatementKind() == skSelect) {
      // Tells OpenCursor to take result_ over instead of running the script a second time.
      execCursor_ = true;
      try {
        Open();
      } catch (...) {
        execCursor_ = false;
        throw;
      }
      execCursor_ = false;
      // dbfOpened stays set here, as the dataset is now open on the handle; for other statements
      // it is cleared below, which frees an unprepared handle.
      return;
    }
  } catch (...) {
    try {
      SetDatabaseFlag(dbfOpened, false);
    } catch (...) {
    }
    throw;
  }
  SetDatabaseFlag(dbfOpened, false);
}

void TQuarixQuery::OpenCursor(bool infoQuery) {
  const bool was = SetDatabaseFlag(dbfOpened, true);
  try {
    TDataCursor* result = execCursor_ ? result_ : nullptr;
    if (result == nullptr) {
      if (OnlyBlanksFrom(script_, 0)) db::DatabaseError("No SQL statement available", this);
      result = RunScript();
    }
    // The result belongs to the statement handle: the dataset only reads it.
    if (result == nullptr) db::DatabaseError("Error creating table handle", this);
    cursor_ = result;
    // An info query has run the script as well, only to read the field definitions; it then lets
    // go of the cursor and of a flag it set itself.
    if (infoQuery) {
      try {
        InternalInitFieldDefs();
      } catch (...) {
        cursor_ = nullptr;
        throw;
      }
      cursor_ = nullptr;
      if (!was) SetDatabaseFlag(dbfOpened, false);
      return;
    }
    TQuarixBaseDataSet::OpenCursor(false);
  } catch (...) {
    cursor_ = nullptr;
    if (!was) {
      try {
        SetDatabaseFlag(dbfOpened, false);
      } catch (...) {
      }
    }
    throw;
  }
}

void TQuarixQuery::MasterChanged() {
  if (!Active()) return;
  DisableControls();
  try {
    db::TDataSet* master = link_->DataSet();
    // A master in dsSetKey is collecting key values and has no record to follow. Close leaves
    // dbfPrepared alone, so a prepared query can run again on its handle.
    if (master != nullptr && master->Active() && master->State() != db::dsSetKey) {
      Close();
      Open();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

void TQuarixQuery::GetDetailLinkFields(std::vector<db::TField*>& masterFields,
                                       std::vector<db::TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  db::TDataSet* master = link_->DataSet();
  if (master == nullptr) return;
  for (int i = 0; i < params_->Count(); ++i) {
    const std::string& name = params_->Items(i)->Name();
    if (db::TField* m = master->FindField(name)) {
      masterFields.push_back(m);
      if (db::TField* d = FindField(name)) detailFields.push_back(d);
    }
  }
}

// ---- Callbacks ----

void TQuarixQuery::InstallCallbacks(std::uint8_t kind) {
  TQueryStatement& s = *statement_;
  progressEvent_ = nullptr;
  steppedEvent_ = nullptr;
  logEvent_ = nullptr;
  const TDataSetSteppedProgressEvent* stepped = nullptr;
  const TDataSetLogEvent* log = nullptr;
  bool dataLost = false;
  switch (kind) {
    case skSelect:
    case skInsert:
    case skUpdate:
    case skDelete:
      if (OnQueryProgress) s.SetQueryProgressCallback(this, &QueryProgressRelay);
      return;
    case skAlterTable:
      // The address of the event is stored, not a copy, so a handler changed during the run takes
      // effect and the relay must test it again.
      progressEvent_ = &OnAlterProgress;
      dataLost = true;
      break;
    case skOptimizeTable:
      progressEvent_ = &OnOptimizeProgress;
      break;
    case skExportTable:
      progressEvent_ = &OnExportProgress;
      break;
    case skImportTable:
      progressEvent_ = &OnImportProgress;
      break;
    case skVerifyTable:
      stepped = &OnVerifyProgress;
      log = &OnVerifyLog;
      break;
    case skRepairTable:
      stepped = &OnRepairProgress;
      log = &OnRepairLog;
      break;
    case skUpgradeTable:
      stepped = &OnUpgradeProgress;
      log = &OnUpgradeLog;
      break;
    case skCreateIndex:
      progressEvent_ = &OnIndexProgress;
      dataLost = true;
      break;
    default:
      return;
  }
  if (progressEvent_ != nullptr && *progressEvent_) s.SetProgressCallback(this, &ProgressRelay);
  if (stepped != nullptr && *stepped) {
    steppedEvent_ = stepped;
    s.SetSteppedProgressCallback(this, &SteppedRelay);
  }
  if (log != nullptr && *log) {
    logEvent_ = log;
    s.SetLogCallback(this, &LogRelay);
  }
  if (dataLost && OnDataLost) s.SetDataLostCallback(this, &DataLostRelay);
}

void TQuarixQuery::RemoveCallbacks() noexcept {
  if (!statement_) return;
  statement_->SetQueryProgressCallback(nullptr, nullptr);
  statement_->SetProgressCallback(nullptr, nullptr);
  statement_->SetSteppedProgressCallback(nullptr, nullptr);
  statement_->SetDataLostCallback(nullptr, nullptr);
  statement_->SetLogCallback(nullptr, nullptr);
}

void TQuarixQuery::QueryProgressRelay(void* data, std::uint16_t percent, bool& abort) {
  auto* q = static_cast<TQuarixQuery*>(data);
  if (q->OnQueryProgress) q->OnQueryProgress(q, percent, abort);
}

void TQuarixQuery::ProgressRelay(void* data, std::uint16_t percent) {
  auto* q = static_cast<TQuarixQuery*>(data);
  if (q->progressEvent_ != nullptr && *q->progressEvent_) (*q->progressEvent_)(q, percent);
}

void TQuarixQuery::SteppedRelay(void* data, std::string_view step, std::uint16_t percent) {
  auto* q = static_cast<TQuarixQuery*>(data);
  if (q->steppedEvent_ != nullptr && *q->steppedEvent_)
    (*q->steppedEvent_)(q, Cp1252ToUtf8(step), percent);
}

// continueWork and stopAsking are passed on by reference, so the handler's answers go straight
// back to the running statement.
void TQuarixQuery::DataLostRelay(void* data, std::uint8_t cause, std::string_view context,
                                 bool& continueWork, bool& stopAsking) {
  auto* q = static_cast<TQuarixQuery*>(data);
  if (q->OnDataLost)
    q->OnDataLost(q, static_cast<TDataLossCause>(cause), Cp1252ToUtf8(context), continueWork,
                  stopAsking);
}

void TQuarixQuery::LogRelay(void* data, std::string_view text) {
  auto* q = static_cast<TQuarixQuery*>(data);
  if (q->logEvent_ != nullptr && *q->logEvent_) (*q->logEvent_)(q, Cp1252ToUtf8(text));
}

// ---- Import, export and streams on the result ----

void TQuarixQuery::ImportTable(const std::string& fileName, char delimiter, bool readHeaders,
                               const std::vector<std::string>& fields) {
  CheckActive();
  DoImportTable(CheckCursor(), fileName, delimiter, readHeaders, fields);
}

void TQuarixQuery::ExportTable(const std::string& fileName, char delimiter, bool writeHeaders,
                               const std::vector<std::string>& fields) {
  CheckActive();
  DoExportTable(CheckCursor(), fileName, delimiter, writeHeaders, fields);
}

void TQuarixQuery::LoadFromStream(db::TStream& stream) {
  CheckActive();
  DoLoadFromStream(CheckCursor(), stream);
}

void TQuarixQuery::SaveToStream(db::TStream& stream) {
  CheckActive();
  DoSaveToStream(CheckCursor(), stream);
}

// ---- Provider ----

db::TParams* TQuarixQuery::PSGetParams() {
  providerParams_->Clear();
  for (int i = 0; i < params_->Count(); ++i) providerParams_->AddParam()->Assign(params_->Items(i));
  return providerParams_.get();
}

void TQuarixQuery::PSSetParams(const db::TParams& params) {
  // An empty list means no change to the parameters, but the dataset is closed in either case.
  if (params.Count() > 0) {
    auto fresh = std::make_unique<TQuarixParams>(this);
    for (int i = 0; i < params.Count(); ++i) fresh->AddParam()->Assign(params.Items(i));
    params_ = std::move(fresh);
  }
  Close();
}

void TQuarixQuery::PSExecute() { ExecSQL(); }

void TQuarixQuery::PSSetCommandText(const std::string& text) {
  if (!text.empty()) SetSQL(text);
}

std::string TQuarixQuery::PSGetTableName() { return TableNameFromSQL(sql_.Text()); }

std::unique_ptr<db::TIndexDef> TQuarixQuery::PSGetDefaultOrder() {
  if (auto order = TQuarixDBDataSet::PSGetDefaultOrder()) return order;
  std::vector<TSQLOrderItem> items;
  if (!OrderFromSQL(sql_.Text(), items)) return nullptr;
  std::string fields, descFields;
  for (const TSQLOrderItem& item : items) {
    std::string name = item.Name;
    // Positions count from 1, so ORDER BY 2 takes Fields(1). Numbers of more than six characters
    // become 0 and are refused, which keeps std::stoi from overflowing.
    if (item.Position) {
      // A position names a column of the result, known only once there are fields.
      const int at = item.Name.size() > 6 ? 0 : std::stoi(item.Name);
      if (at < 1 || at > Fields().Count()) return nullptr;
      name = Fields().Fields(at - 1)->FieldName();
    } else if (Fields().Count() > 0) {
      const db::TField* field = FindField(name);
      if (field == nullptr) return nullptr;
      name = field->FieldName();
    }
    // ORDER BY A, B DESC gives the fields A;B and the descending fields B.
    fields += (fields.empty() ? "" : ";") + name;
    if (item.Descending) descFields += (descFields.empty() ? "" : ";") + name;
  }
  auto order = std::make_unique<db::TIndexDef>(nullptr);
  order->SetFields(fields);
  order->SetDescFields(descFields);
  return order;
}

// ---- Form property ----

void TQuarixQuery::DefineProperties(db::TFiler& filer) {
  TQuarixDBDataSet::DefineProperties(filer);
  bool hasData = params_->Count() > 0;
  if (const auto* ancestor = dynamic_cast<const TQuarixQuery*>(filer.Ancestor()))
    hasData = !params_->IsEqual(*ancestor->params_);
  filer.DefineProperty(
      "ParamData", [this](db::TReader& r) { ReadParamData(r); },
      [this](db::TWriter& w) { WriteParamData(w); }, hasData);
}

void TQuarixQuery::WriteParamData(db::TWriter& writer) const {
  writer.WriteCollection(*params_, [&writer](const db::TCollectionItem& item) {
    const auto& p = static_cast<const TQuarixParam&>(item);
    writer.WriteString("Name");
    writer.WriteString(p.Name());
    if (p.DataType() != db::ftUnknown) {
      writer.WriteString("DataType");
      writer.WriteInteger(p.DataType());
    }
    // An unbound parameter has no value worth keeping.
    if (p.Bound()) {
      writer.WriteString("Value");
      writer.WriteVariant(p.IsNull() ? db::Variant::Null() : p.Value());
    }
  });
}

void TQuarixQuery::ReadParamData(db::TReader& reader) {
  // Read aside, so that a damaged form leaves the parameters as they were.
  TQuarixParams read(this);
  reader.ReadCollection(read, [&reader](db::TCollectionItem& item, const std::string& name) {
    auto& p = static_cast<TQuarixParam&>(item);
    if (SameTextFold(name, "Name")) {
      p.SetName(reader.ReadString());
    } else if (SameTextFold(name, "DataType")) {
      const std::int64_t type = reader.ReadInt64();
      // Checked before the cast, since a number outside the range has no valid TFieldType.
      if (type < 0 || type >= db::kFieldTypeCount) throw db::EDatabaseError("Error reading stream");
      p.SetDataType(static_cast<db::TFieldType>(type));
    } else if (SameTextFold(name, "Value")) {
      p.SetValue(reader.ReadVariant());
    } else {
      return false;
    }
    return true;
  });
  params_->Assign(&read);
}

}  // namespace quarix
