/*
 * Ties a dataset to a session and a database that are looked up by name, and keeps the database
 * open only while at least one bit of flags_ is set. SetDatabaseFlag is the single place that
 * obtains and releases it; opening a cursor, running a statement and holding a provider
 * transaction each set their own flag and clear it when done. Because flags overlap, a caller
 * clears a flag only if it was the one that set it. The provider methods build on this to apply
 * changed records through an update object's SQL.
 */
#include "engine/components/quarix_db_dataset.h"

#include <algorithm>

#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_query.h"
#include "engine/components/quarix_session.h"
#include "engine/components/quarix_update_object.h"
#include "engine/components/query_parse.h"
#include "engine/core/data_directory.h"
#include "engine/core/engine_error.h"
#include "platform/db/charset.h"
#include "platform/db/db_errors.h"
#include "platform/db/field.h"
#include "platform/db/params.h"

namespace quarix {

namespace {

// A path such as "data\shop" becomes "data/shop", so both spellings compare equal in
// SetDatabaseName.
std::string WithForwardSlashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

}  // namespace

TQuarixDBDataSet::TQuarixDBDataSet(db::TComponent* owner) : TQuarixDataSet(owner) {}

// Exceptions are swallowed because one leaving a destructor would end the program. The update
// object is unlinked first, so it keeps no pointer to a dataset that is going away.
TQuarixDBDataSet::~TQuarixDBDataSet() {
  BeginDestroy();
  SetUpdateObject(nullptr);
  try {
    Close();
  } catch (...) {
  }
  // No operation can be running any more: let go of the database.
  for (int flag = 0; flag < 16 && flags_ != 0; ++flag) {
    // Each flag has its own try, so a failure on one does not stop the remaining flags from being
    // cleared.
    try {
      SetDatabaseFlag(flag, false);
    } catch (...) {
    }
  }
}

void TQuarixDBDataSet::SetDatabaseName(const std::string& value) {
  // While properties are being read from a stream the name is kept exactly as stored, and the
  // checks below are skipped.
  const std::string v = HasState(db::csReading) ? value : WithForwardSlashes(value);
  if (v == databaseName_) return;
  if (!HasState(db::csReading)) {
    CheckInactive();
    // An inactive dataset can still hold the database through another flag, such as dbfProvider
    // during a transaction, so this is tested separately.
    if (database_ != nullptr)
      db::DatabaseError("Cannot perform this operation on an open database", this);
  }
  databaseName_ = v;
  DataEvent(db::dePropertyChange, 0);
}

void TQuarixDBDataSet::SetSessionName(const std::string& value) {
  if (value == sessionName_) return;
  if (!HasState(db::csReading)) CheckInactive();
  sessionName_ = value;
  DataEvent(db::dePropertyChange, 0);
}

TQuarixSession* TQuarixDBDataSet::DBSession() const {
  TQuarixEngine* engine = GetEngineComponent();
  return engine->SessionByName(sessionName_);
}

void TQuarixDBDataSet::CloseDataSet() { Close(); }

// Each flag is one bit of a 16-bit mask: dbfProvider, 6, gives 0x40. Setting a flag twice needs
// only one clear, since flags are not counted; the returned previous state tells the caller
// whether the clear is its job.
bool TQuarixDBDataSet::SetDatabaseFlag(int flag, bool value) {
  if (flag < 0 || flag > 15) db::DatabaseError("Invalid database flag", this);
  const auto bit = static_cast<std::uint16_t>(1u << flag);
  const bool was = (flags_ & bit) != 0;
  if (value == was) return was;
  if (value) {
    // The database is obtained before the bit is recorded, so a failed open leaves flags_ at 0 and
    // database_ null.
    if (flags_ == 0) {
      TQuarixSession* session = DBSession();
      TQuarixDatabase* database = session->OpenDatabase(databaseName_);
      try {
        database->RegisterClient(this);
      } catch (...) {
        // The session's open is given back here, since no flag has been recorded that would
        // release it later.
        session->CloseDatabase(database);
        throw;
      }
      database_ = database;
      // The session is remembered because the release must go to the one that opened the database,
      // even if sessionName_ has changed meanwhile.
      heldSession_ = session;
    }
    flags_ = static_cast<std::uint16_t>(flags_ | bit);
  } else {
    flags_ = static_cast<std::uint16_t>(flags_ & ~bit);
    if (flags_ == 0 && database_ != nullptr) {
      // The members are cleared before the release calls, so if one of them throws the dataset no
      // longer claims to hold the database.
      TQuarixDatabase* database = database_;
      TQuarixSession* session = heldSession_;
      database_ = nullptr;
      heldSession_ = nullptr;
      database->UnRegisterClient(this);
      if (session != nullptr) session->CloseDatabase(database);
    }
  }
  return was;
}

// The returned reference belongs to the held database, so callers need a flag set for as long as
// they use it.
TDataDirectory& TQuarixDBDataSet::DirectoryOf() const {
  if (database_ == nullptr || database_->Handle() == nullptr)
    db::DatabaseError("Cannot perform this operation on a closed database", this);
  return *database_->Handle();
}

void TQuarixDBDataSet::OpenCursor(bool infoQuery) {
  const bool was = SetDatabaseFlag(dbfOpened, true);
  try {
    TQuarixDataSet::OpenCursor(infoQuery);
  } catch (...) {
    // Only a flag set by this call is undone, and a second failure while undoing it must not
    // replace the original exception.
    if (!was) {
      try {
        SetDatabaseFlag(dbfOpened, false);
      } catch (...) {
      }
    }
    throw;
  }
  // Reading definitions of a closed dataset holds the database no longer
  // than the read.
  if (infoQuery && !was) SetDatabaseFlag(dbfOpened, false);
}

// The flag is cleared after the base has closed the cursor, which may still need the database, and
// also when that close fails.
void TQuarixDBDataSet::CloseCursor() {
  try {
    TQuarixDataSet::CloseCursor();
  } catch (...) {
    SetDatabaseFlag(dbfOpened, false);
    throw;
  }
  SetDatabaseFlag(dbfOpened, false);
}

void TQuarixDBDataSet::PSReset() {
  TQuarixDataSet::PSReset();
  if (Active() && Cursor() != nullptr) Cursor()->Refresh();
}

std::unique_ptr<db::EDatabaseError> TQuarixDBDataSet::PSGetUpdateException(
    const std::exception& e, const db::EDatabaseError* previous) {
  if (const auto* engineError = dynamic_cast<const EQuarixEngineError*>(&e)) {
    // The previous code stays 0 when previous is null or is not an EUpdateError.
    int prev = 0;
    if (const auto* u = dynamic_cast<const db::EUpdateError*>(previous)) prev = u->ErrorCode();
    return std::make_unique<db::EUpdateError>(e.what(), "",
                                              static_cast<int>(engineError->ErrorCode()), prev);
  }
  return TQuarixDataSet::PSGetUpdateException(e, previous);
}

// Takes no flag and looks the database up by name, so it also sees a transaction when this dataset
// holds nothing.
bool TQuarixDBDataSet::PSInTransaction() {
  TQuarixEngine* engine = GetEngineComponent();
  TQuarixSession* session = engine->FindSession(sessionName_);
  if (session == nullptr) return false;
  TQuarixDatabase* database = session->FindDatabase(databaseName_);
  return database != nullptr && database->Connected() && database->InTransaction();
}

// On success dbfProvider stays set, which keeps the database held between calls until
// PSEndTransaction. Statements run meanwhile find the flag already set and leave it alone.
void TQuarixDBDataSet::PSStartTransaction() {
  const bool was = SetDatabaseFlag(dbfProvider, true);
  try {
    database_->StartTransaction(nullptr);
  } catch (...) {
    if (!was) SetDatabaseFlag(dbfProvider, false);
    throw;
  }
}

void TQuarixDBDataSet::PSEndTransaction(bool commit) {
  try {
    if (database_ != nullptr) {
      if (commit)
        database_->Commit(true);
      else
        database_->Rollback();
    }
  } catch (...) {
    // The flag goes even when the commit or rollback fails; otherwise the database would stay held
    // with no later call to release it.
    SetDatabaseFlag(dbfProvider, false);
    throw;
  }
  SetDatabaseFlag(dbfProvider, false);
}

// An OnUpdateRecord handler takes over completely: its action starts as uaFail, so a handler that
// sets nothing yields false. Without a handler, false means there was no SQL to run, while true
// means at least one row was affected.
bool TQuarixDBDataSet::PSUpdateRecord(db::TUpdateKind kind, db::TDataSet* delta) {
  if (OnUpdateRecord) {
    db::TUpdateAction action = db::uaFail;
    OnUpdateRecord(this, kind, action);
    return action == db::uaApplied;
  }
  if (updateObject_ == nullptr || delta == nullptr) return false;
  const std::string sql = updateObject_->GetSQL(kind);
  if (sql.empty()) return false;
  // Every parameter of the script, in the order written.
  const std::string script = Utf8ToCp1252(sql);
  db::TParams params;
  TScriptPosition position;
  while (position.Pos < script.size()) {
    for (const std::string& raw : CutStatement(script, position).ParamNames) {
      const std::string name = Cp1252ToUtf8(raw);
      // A name used several times in the script gets a single parameter.
      if (params.FindParam(name) != nullptr) continue;
      // "OLD_Code" reads the stored value of field Code, in any letter case. The length test keeps
      // a bare "OLD_" as an ordinary name, since nothing would remain after the prefix.
      const bool old = name.size() > 4 && SameTextFold(Utf8ToCp1252(name.substr(0, 4)), "OLD_");
      db::TField* field = delta->FindField(old ? name.substr(4) : name);
      if (field == nullptr) continue;
      db::Variant value = old ? field->OldValue() : field->NewValue();
      // A field with no new value falls back to its old one, so an unchanged column is written
      // back as it was.
      if (!old && value.IsEmpty()) value = field->OldValue();
      db::TParam* p = params.CreateParam(field->DataType(), name, db::ptInput);
      p->AssignFieldValue(field, value);
    }
  }
  if (PSExecuteStatement(sql, &params, nullptr) == 0)
    db::DatabaseError("Registro no encontrado o cambiado por otro usuario", this);
  return true;
}

int TQuarixDBDataSet::PSExecuteStatement(const std::string& sql, const db::TParams* params,
                                         db::TDataSet** resultSet) {
  // Holds the database for the length of the call, or leaves it held if a transaction already set
  // the flag.
  TFlagGuard flag(*this, dbfProvider);
  TQuarixParams values;
  if (params != nullptr)
    for (int i = 0; i < params->Count(); ++i) values.AddParam()->Assign(params->Items(i));
  std::unique_ptr<TQuarixQuery> query;
  if (resultSet != nullptr) query = std::make_unique<TQuarixQuery>();
  const int rows = Database()->Execute(sql, values.Count() > 0 ? &values : nullptr, query.get());
  // Ownership of the query passes to the caller only after Execute has succeeded; if it throws,
  // the unique_ptr frees the query.
  if (resultSet != nullptr) *resultSet = query.release();
  return rows;
}

// Keeps the link one to one in both directions: the old object lets go of this dataset, and the
// new object's former dataset lets go of it, before the two are joined.
void TQuarixDBDataSet::SetUpdateObject(TQuarixDataSetUpdateObject* value) {
  if (value == updateObject_) return;
  if (updateObject_ != nullptr && updateObject_->DataSet() == this)
    updateObject_->SetDataSetLink(nullptr);
  if (value != nullptr && value->DataSet() != nullptr && value->DataSet() != this)
    value->DataSet()->SetUpdateObject(nullptr);
  updateObject_ = value;
  if (value != nullptr) value->SetDataSetLink(this);
}

const std::uint8_t* TQuarixDBDataSet::ActiveRecordBytes() const {
  return reinterpret_cast<const std::uint8_t*>(ActiveBuffer());
}

const std::uint8_t* TQuarixDBDataSet::OldRecordBytes() {
  if (State() == db::dsInsert) return nullptr;
  if (State() != db::dsEdit) return ActiveRecordBytes();
  // In edit state the base is switched briefly to dsOldValue so that it hands out the stored
  // version of the record; the real state is then restored.
  const db::TDataSetState saved = SetTempState(db::dsOldValue);
  std::uint8_t* buffer = nullptr;
  GetActiveRecordBuffer(buffer);
  RestoreState(saved);
  return buffer;
}

}  // namespace quarix
