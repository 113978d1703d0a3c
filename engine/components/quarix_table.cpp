/*
 * Runs one engine table as a dataset: it opens the cursor, picks the index, keeps key ranges and
 * the master link, and carries out maintenance on the table's files. Opening goes through
 * CreateCursor and then CursorOpened, which settle the index before the master range, since the
 * range keys belong to the index fields. Maintenance methods borrow a TOperationCursor, and those
 * needing the table alone run inside Exclusively, which turns an access refusal into an "in use"
 * error where that fits. Field and index definitions are cached lists with an updated mark;
 * operations that change the structure clear the mark so that the next reader loads them again.
 */
#include "engine/components/quarix_table.h"

#include <algorithm>
#include <typeinfo>

#include "engine/components/field_type_map.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_table.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/util/scope_exit.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "platform/db/charset.h"
#include "platform/db/db_errors.h"
#include "platform/db/params.h"

namespace quarix {

namespace {

// Counted in characters of the engine's code page, because names are converted before they are
// cut.
constexpr std::size_t kMaxNameLength = 60;

// Splits a semicolon list and trims the spaces around each name: "Id; Name;;" gives "Id" and
// "Name". Empty pieces are dropped before the trimming, so a piece made of spaces alone stays in
// the list as an empty name.
std::vector<std::string> SplitNames(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  for (char ch : text) {
    if (ch == ';') {
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else {
      current += ch;
    }
  }
  if (!current.empty()) out.push_back(current);
  for (std::string& s : out) {
    const auto b = s.find_first_not_of(' ');
    const auto e = s.find_last_not_of(' ');
    // For " Name " the first and last non-space positions are 1 and 4, so four characters are
    // taken from position 1. The npos test must come first, as a blank piece has no such
    // positions.
    s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  }
  return out;
}

// Both names go to the code page before folding, so that accented letters are compared as the
// engine's single bytes and not as UTF-8 sequences.
bool SameName(const std::string& a, const std::string& b) {
  return UpperCase(Utf8ToCp1252(a)) == UpperCase(Utf8ToCp1252(b));
}

std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ';';
    out += n;
  }
  return out;
}

}  // namespace

// The cursor an operation works on: the table's own while it is open, else
// a private one that is closed and freed when the operation ends, also on
// failure.
class TQuarixTable::TOperationCursor {
 public:
  // The exclusive and open arguments count only for a private cursor. A table that is already open
  // lends its cursor in the mode it was opened with, so callers must not rely on exclusive access
  // in that case.
  TOperationCursor(TQuarixTable& table, bool exclusive, bool open) {
    if (table.Active() && table.Cursor() != nullptr) {
      cursor_ = table.Cursor();
    } else {
      owned_ = table.NewPrivateCursor(exclusive, open);
      cursor_ = owned_.get();
    }
  }
  // A borrowed cursor outlives the operation, so the callbacks installed for it have to go here. A
  // private cursor loses them before it closes, and an error while closing is dropped because a
  // destructor may run during the unwinding of another one.
  ~TOperationCursor() {
    if (owned_) {
      TQuarixDataSet::ClearCallbacks(*owned_);
      try {
        owned_->CloseCursor(false);
      } catch (...) {
      }
    } else if (cursor_ != nullptr) {
      TQuarixDataSet::ClearCallbacks(*cursor_);
    }
  }
  TOperationCursor(const TOperationCursor&) = delete;
  TOperationCursor& operator=(const TOperationCursor&) = delete;
  TDataCursor& operator*() const { return *cursor_; }
  TDataCursor* operator->() const { return cursor_; }
  bool Private() const noexcept { return owned_ != nullptr; }

 private:
  // Empty while the table's own cursor is borrowed; cursor_ is then a plain reference that must
  // not be freed here.
  std::unique_ptr<TDataCursor> owned_;
  TDataCursor* cursor_ = nullptr;
};

// The index list gets UpdateIndexDefs as its way to load itself on demand. The link handlers
// capture this table, which is why the destructor takes them off again.
TQuarixTable::TQuarixTable(db::TComponent* owner)
    : TQuarixDBDataSet(owner),
      indexDefs_(this, this, [this] { UpdateIndexDefs(); }),
      masterLink_(this) {
  SetFieldDefsCollection(std::make_unique<TQuarixFieldDefs>(this, this));
  masterLink_.OnMasterChange = [this](db::TMasterDataLink* link) { MasterChanged(link); };
  masterLink_.OnMasterDisable = [this](db::TMasterDataLink* link) { MasterDisabled(link); };
}

// The order matters: the table closes first, then the link handlers go, and only then is the data
// source detached. With the handlers gone, detaching cannot call MasterDisabled, and so
// CancelRange, on a table being destroyed. Exceptions are held back at each step so that the next
// one still runs.
TQuarixTable::~TQuarixTable() {
  BeginDestroy();
  try {
    Close();
  } catch (...) {
  }
  masterLink_.OnMasterChange = nullptr;
  masterLink_.OnMasterDisable = nullptr;
  try {
    masterLink_.SetDataSource(nullptr);
  } catch (...) {
  }
}

// ---- Names and modes ----

void TQuarixTable::SetTableName(const std::string& value) {
  // While a stored component is being read, the name is taken as it is, without splitting off a
  // path or checking that the table is closed.
  if (HasState(db::csReading)) {
    tableName_ = value;
    return;
  }
  std::string v = value;
  // Done before the comparison, so that the same path written with backslashes does not count as a
  // change.
  std::replace(v.begin(), v.end(), '\\', '/');
  if (v == tableName_) return;
  CheckInactive();
  // A path is divided at its last slash: "data/2020/orders" sets the database name to "data/2020/"
  // and the table name to "orders". The database name is set first, so if that is refused the old
  // table name stays.
  const auto slash = v.find_last_of('/');
  if (slash != std::string::npos) {
    SetDatabaseName(v.substr(0, slash + 1));
    tableName_ = v.substr(slash + 1);
  } else {
    tableName_ = v;
  }
  // Also marks the index definitions as outdated, through the DataEvent override below.
  DataEvent(db::dePropertyChange, 0);
}

// Setting the current value again is accepted even on an open table, because the comparison comes
// before the check; a real change needs the table closed. SetReadOnly follows the same rule.
void TQuarixTable::SetExclusive(bool value) {
  if (value == exclusive_) return;
  CheckInactive();
  exclusive_ = value;
}

void TQuarixTable::SetReadOnly(bool value) {
  if (value == readOnly_) return;
  CheckInactive();
  readOnly_ = value;
}

// The index list is marked outdated before the event travels on, so whoever reacts to it and asks
// for the indexes gets them read anew.
void TQuarixTable::DataEvent(db::TDataEvent event, std::intptr_t info) {
  if (event == db::dePropertyChange) indexDefs_.SetUpdated(false);
  TQuarixDBDataSet::DataEvent(event, info);
}

// ---- Cursors ----

std::unique_ptr<TDataCursor> TQuarixTable::NewPrivateCursor(bool exclusive, bool open) {
  // The caller owns the cursor returned. Name and modes are set before the optional open, since
  // they decide what is opened and how; with open false the cursor stays closed, as the operations
  // on the table's files want it.
  if (tableName_.empty()) db::DatabaseError("Missing table name", this);
  auto c = std::make_unique<TDataCursor>(DirectoryOf());
  c->SetTableName(Utf8ToCp1252(tableName_));
  c->SetExclusive(exclusive);
  c->SetReadOnly(readOnly_);
  if (open) c->OpenCursor();
  return c;
}

// Runs the operation and hands back its result, whether that is a bool or nothing. The operation
// must create its cursor inside itself: unwinding then frees it before the handler runs, so the
// probe does not collide with this table's own exclusive cursor. If the probe finds no other
// holder, the original error goes on unchanged.
template <typename F>
decltype(auto) TQuarixTable::Exclusively(F&& operation) {
  try {
    return operation();
  } catch (const EQuarixEngineError& e) {
    if (e.ErrorCode() == QUARIX_OSEACCES) RaiseIfHeldElsewhere();
    throw;
  }
}

// A refusal is taken for "in use" only when the table cannot be had for
// this process alone even to read it: a read-only file or folder lets that
// open through and keeps its own error.
void TQuarixTable::RaiseIfHeldElsewhere() {
  TDataCursor probe(DirectoryOf());
  probe.SetTableName(Utf8ToCp1252(tableName_));
  probe.SetExclusive(true);
  probe.SetReadOnly(true);
  try {
    probe.OpenCursor();
  } catch (const EQuarixEngineError& e) {
    // Another kind of failure says nothing about who holds the table, so the caller goes on with
    // its first error.
    if (e.ErrorCode() != QUARIX_OSEACCES) return;
    // The server and user come from the probe's error, while the database and table names come
    // from the probe itself.
    RaiseError(QUARIX_TABLEOPEN, {.ServerName = e.ErrorServer(),
                                  .UserName = e.ErrorUser(),
                                  .DatabaseName = probe.GetDatabaseName(),
                                  .TableName = probe.GetDisplayName()});
  }
  // The probe did open, so nobody else holds the table. A failure to close it must not replace the
  // error the caller is about to rethrow.
  try {
    probe.CloseCursor(false);
  } catch (...) {
  }
}

bool TQuarixTable::CalculatesOnlyByHandler() const {
  // The table calculates nothing itself; a class built on it may.
  return typeid(*this) == typeid(TQuarixTable);
}

// The index definitions are marked outdated at each open, because the files may have changed while
// the table was closed.
std::unique_ptr<TDataCursor> TQuarixTable::CreateCursor() {
  if (tableName_.empty()) db::DatabaseError("Missing table name", this);
  indexDefs_.SetUpdated(false);
  std::unique_ptr<TDataCursor> c = NewPrivateCursor(exclusive_, true);
  // Takes over the mode the cursor reports after opening, so that the property agrees with the
  // cursor in use.
  readOnly_ = c->ReadOnly();
  // The index by name is chosen before the fields exist; one given by
  // fields needs the definitions and is chosen once the cursor is open.
  if (!indexByFields_ && !indexText_.empty()) c->SetIndexName(Utf8ToCp1252(indexText_));
  return c;
}

// The index is switched before the master range is applied, because the range values are written
// into the key fields of the index in use.
void TQuarixTable::CursorOpened() {
  if (indexByFields_ && !indexText_.empty()) {
    const std::string name = ResolveIndexName();
    Cursor()->SetIndexName(Utf8ToCp1252(name));
  }
  ApplyMasterRange(true);
}

// ---- Definitions ----

void TQuarixTable::UpdateIndexDefs() {
  // Translates the engine's index descriptors into definitions with field names. The mark is set
  // only at the very end, so a failure on the way leaves the list to be read again at the next
  // request.
  if (indexDefs_.Updated()) return;
  TFlagGuard flag(*this, dbfIndexList);
  TOperationCursor c(*this, false, true);
  // Comes after the cursor is there, so an open table and a closed one both have their field
  // definitions ready before the list is rebuilt.
  EnsureFieldDefs();
  indexDefs_.Clear();
  // Numbers -1 and -2 stand for the two built-in fields; FieldNumberOf makes the same translation
  // the other way. A number the cursor does not know gives an empty name, which the loop below
  // leaves out.
  auto nameOf = [&](std::int16_t number) -> std::string {
    if (number == -1) return "RecordID";
    if (number == -2) return "RecordHash";
    const TFieldDesc* d = c->FindCursorFieldByNumber(number);
    return d == nullptr ? std::string() : Cp1252ToUtf8(d->Name);
  };
  const std::uint32_t count = c->GetIndexCount();
  // The count leaves out the index at position 0, hence the "<=": with a count of 2 the
  // descriptors 0, 1 and 2 are read, and position 0 is marked as primary.
  for (std::uint32_t i = 0; i <= count; ++i) {
    const TIndexDesc& desc = c->GetIndexDesc(i);
    std::vector<std::string> fields, desc_fields;
    for (std::size_t k = 0; k < desc.FieldCount && k < kMaxIndexKeyFields; ++k) {
      const std::string n = nameOf(desc.FieldNumbers[k]);
      if (n.empty()) continue;
      fields.push_back(n);
      // Direction is held per field, so an index on "A;B" with only B descending gets "B" as its
      // descending fields.
      if (desc.DescendingFields[k] != 0) desc_fields.push_back(n);
    }
    db::TIndexOptions options = 0;
    if (i == 0) options |= db::ixPrimary;
    if (desc.Descending) options |= db::ixDescending;
    if (desc.CaseInsensitive) options |= db::ixCaseInsensitive;
    if (desc.Unique) options |= db::ixUnique;
    indexDefs_.Add(Cp1252ToUtf8(desc.Name), Join(fields), options, Join(desc_fields),
                   desc.Compression);
  }
  indexDefs_.SetUpdated(true);
}

// An index given by name is returned without a look at the definitions. One given by fields needs
// the list, which is loaded first if it is outdated.
std::string TQuarixTable::ResolveIndexName() {
  if (indexText_.empty()) return {};
  if (!indexByFields_) return indexText_;
  UpdateIndexDefs();
  return indexDefs_.GetIndexForFields(indexText_)->Name();
}

// Common path of both index properties. On a closed table the choice is only stored and takes
// effect at the next open; on an open one the cursor is switched at once, and the table ends on
// its first record.
void TQuarixTable::ApplyIndex(const std::string& text, bool byFields) {
  if (text == indexText_ && byFields == indexByFields_) return;
  if (Active()) {
    CheckBrowseMode();
    const std::string savedText = indexText_;
    const bool savedByFields = indexByFields_;
    // The new choice is stored before it is resolved because ResolveIndexName reads these members.
    // Both failure paths below put the old pair back, so the properties keep describing the index
    // in use.
    indexText_ = text;
    indexByFields_ = byFields;
    std::string name;
    try {
      name = ResolveIndexName();
    } catch (...) {
      indexText_ = savedText;
      indexByFields_ = savedByFields;
      throw;
    }
    try {
      SwitchToIndex(name);
    } catch (...) {
      indexText_ = savedText;
      indexByFields_ = savedByFields;
      throw;
    }
    // The range has to follow the switch, as its values belong to the key fields of the new index.
    // Resync then rebuilds the shown records before the move to the first one.
    ApplyMasterRange(true);
    Resync(0);
    First();
    return;
  }
  indexText_ = text;
  indexByFields_ = byFields;
}

// Both index properties share one text, so setting either of them replaces the other.
void TQuarixTable::SetIndexName(const std::string& value) { ApplyIndex(value, false); }

// An empty value is stored as "not by fields", so clearing this property leaves the same state as
// clearing the index name.
void TQuarixTable::SetIndexFieldNames(const std::string& value) {
  ApplyIndex(value, !value.empty());
}

// ---- Keys and ranges ----

bool TQuarixTable::GotoKey() {
  // Searches with the lookup key buffer, which has to be filled beforehand, as FindKey does. The
  // before-scroll event comes even when nothing is found; the after-scroll event comes only after
  // a successful move.
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  TDataCursor& c = CheckCursor();
  const TKeyBufferData& key = GetKeyBuffer(kiLookup);
  // Only a buffer for the search to write into; the records shown are fetched by Resync from the
  // cursor's new position.
  std::vector<std::uint8_t> record(c.GetRecordSize(), 0);
  const bool found = c.FindKey(false, key.Record, record, key.FieldCount, false, 0);
  if (!found) {
    // The search moved the cursor; the shown record is still the place.
    CursorPosChanged();
    return false;
  }
  try {
    Resync(db::rmExact | db::rmCenter);
  } catch (const EQuarixEngineError& e) {
    // The key was found but its record could not be fetched as the current one, so the answer is
    // "not found" and not an error.
    if (e.ErrorCode() == QUARIX_NOCURRREC) return false;
    throw;
  }
  DoAfterScroll();
  return true;
}

// Fills the lookup buffer and leaves the search to GotoKey, so the values stay there for a later
// GotoKey.
bool TQuarixTable::FindKey(const std::vector<db::Variant>& keyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, keyValues);
  return GotoKey();
}

// Both bounds are written before the range is applied, so the table never shows records between a
// new start and an old end.
void TQuarixTable::SetRange(const std::vector<db::Variant>& startValues,
                            const std::vector<db::Variant>& endValues) {
  CheckBrowseMode();
  SetKeyFields(kiRangeStart, startValues);
  SetKeyFields(kiRangeEnd, endValues);
  ApplyRange();
}

// The move to the first record happens only when SetCursorRange reports success; otherwise the
// position is left alone.
void TQuarixTable::ApplyRange() {
  CheckBrowseMode();
  if (SetCursorRange()) First();
}

// The cursor is first put on the shown record. Resync then rebuilds the view around it, so the
// user keeps the place when the range goes, unlike ApplyRange, which moves to the first record.
void TQuarixTable::CancelRange() {
  CheckBrowseMode();
  UpdateCursorPos();
  if (ResetCursorRange()) Resync(0);
}

bool TQuarixTable::IsRangeActive() const { return Cursor() != nullptr && Cursor()->RangeActive(); }

// Both tables must stand for the same file, because a cursor position is carried from one to the
// other. Names are compared in a common form before anything moves.
void TQuarixTable::GotoCurrent(TQuarixTable& table) {
  CheckBrowseMode();
  table.CheckBrowseMode();
  const auto folded = [](const std::string& s) { return UpperCase(Utf8ToCp1252(s)); };
  // "orders" and "Orders.dat" both become "ORDERS.DAT". The length test comes first because size
  // minus 4 would wrap around for shorter names.
  const auto fileName = [&](const std::string& name) {
    std::string n = folded(name);
    if (n.size() < 4 || n.compare(n.size() - 4, 4, ".DAT") != 0) n += ".DAT";
    return n;
  };
  // Trailing slashes are ignored, so "data/" and "data" count as one folder; SetTableName stores
  // the form with the slash.
  const auto folder = [](std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
  };
  const bool sameDatabase = folded(folder(DatabaseName())) == folded(folder(table.DatabaseName()));
  if (!sameDatabase || fileName(tableName_) != fileName(table.tableName_))
    db::DatabaseError("Source and destination tables are incompatible", this);
  // The other table's cursor may be away from the record it shows, so it is brought there before
  // its position is copied.
  table.UpdateCursorPos();
  CheckCursor().SetToCursor(table.CheckCursor());
  DoBeforeScroll();
  Resync(db::rmExact | db::rmCenter);
  DoAfterScroll();
}

// ---- Master-detail ----

void TQuarixTable::SetMasterSource(db::TDataSource* value) {
  // Refuses a source that already depends on this table, as each would then wait for the other's
  // changes. Null passes and removes the link.
  if (value != nullptr && IsLinkedTo(value))
    db::DatabaseError("Circular data links are not allowed", this);
  masterLink_.SetMasterSource(value);
}

void TQuarixTable::SetMasterFields(const std::string& value) { masterLink_.SetFieldNames(value); }

// Runs when the master moves or changes: its current values become both the range's limits and,
// through ApplyRange, a move to the first matching detail record.
void TQuarixTable::MasterChanged(db::TMasterDataLink* link) {
  CheckBrowseMode();
  SetLinkRanges(link->Fields());
  ApplyRange();
}

// Without an active master there is nothing to limit by, so the whole table shows again.
void TQuarixTable::MasterDisabled(db::TMasterDataLink* /*link*/) { CancelRange(); }

// Unlike MasterChanged it does not move to a record, so it can run while the table is still
// opening or changing its index; the caller does the positioning. With false only the range
// buffers are filled.
void TQuarixTable::ApplyMasterRange(bool setCursorRange) {
  if (!masterLink_.Active() || masterLink_.Fields().empty()) return;
  SetLinkRanges(masterLink_.Fields());
  if (setCursorRange) SetCursorRange();
}

// Gives a new detail record the master's values, pairing the link fields with the index key fields
// by position. The shorter list sets the limit: three link fields and two key fields copy two
// values. This comes before the base call, so the values are in place when that runs.
void TQuarixTable::DoOnNewRecord() {
  if (masterLink_.Active() && !masterLink_.Fields().empty()) {
    const std::vector<db::TField*>& fields = masterLink_.Fields();
    for (std::size_t i = 0; i < fields.size() && static_cast<int>(i) < KeyFieldCount(); ++i)
      IndexField(static_cast<int>(i))->SetAsVariant(fields[i]->AsVariant());
  }
  TQuarixDBDataSet::DoOnNewRecord();
}

// Lists the linked fields of both sides. The detail side comes from the index in use: the one
// chosen by name, else by fields, else the primary one. Both lists are emptied first, so they come
// back empty when there is no link.
void TQuarixTable::GetDetailLinkFields(std::vector<db::TField*>& masterFields,
                                       std::vector<db::TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  db::TDataSource* source = MasterSource();
  if (source == nullptr || source->DataSet() == nullptr || MasterFields().empty()) return;
  source->DataSet()->GetFieldList(masterFields, MasterFields());
  UpdateIndexDefs();
  const db::TIndexDef* def = nullptr;
  if (!IndexName().empty()) {
    def = indexDefs_.Find(IndexName());
  } else if (!IndexFieldNames().empty()) {
    def = indexDefs_.GetIndexForFields(IndexFieldNames());
  } else {
    for (int i = 0; i < indexDefs_.Count() && def == nullptr; ++i)
      if ((indexDefs_.Items(i)->Options() & db::ixPrimary) != 0) def = indexDefs_.Items(i);
  }
  if (def != nullptr) GetFieldList(detailFields, def->Fields());
}

bool TQuarixTable::LockSemaphore(std::int32_t semaphore) {
  CheckActive();
  return CheckCursor().LockSemaphore(semaphore);
}

bool TQuarixTable::UnlockSemaphore(std::int32_t semaphore) {
  CheckActive();
  return CheckCursor().UnlockSemaphore(semaphore);
}

// The master link is remembered and taken off, so that it cannot set ranges while the filter state
// is put aside. The values must be read before the link is cleared. Each call needs a matching
// RestoreFilterState, as there is room for one saved link only.
void TQuarixTable::SaveFilterState() {
  TQuarixDBDataSet::SaveFilterState();
  savedMasterFields_ = MasterFields();
  savedMasterSource_ = MasterSource();
  masterLink_.SetFieldNames("");
  masterLink_.SetDataSource(nullptr);
}

// Undoes SaveFilterState in the opposite order: the link comes back first, the base state last.
void TQuarixTable::RestoreFilterState() {
  masterLink_.SetDataSource(savedMasterSource_);
  masterLink_.SetFieldNames(savedMasterFields_);
  savedMasterSource_ = nullptr;
  savedMasterFields_.clear();
  TQuarixDBDataSet::RestoreFilterState();
}

// ---- Definitions for creating and altering ----

void TQuarixTable::AddFieldDesc(const TFieldDescAttributes& a) {
  // A field of unknown type is passed over without an error. An auto-increment field is never
  // marked as required, whatever the attributes say. The cast below relies on the constructor
  // having installed TQuarixFieldDefs as the collection.
  if (a.DataType == db::ftUnknown) return;
  TQuarixFieldDefs& defs = FieldDefs();
  defs.BeginUpdate();
  try {
    // The table's own values pass unchecked: a stored field is what it is.
    auto* def = static_cast<TQuarixFieldDef*>(
        defs.Add(a.Name, a.DataType, a.Size, a.DataType == db::ftAutoInc ? false : a.Required));
    def->SetFieldNo(a.FieldNo);
    def->SetDefaultValue(a.DefaultValue);
    def->SetMinValue(a.MinValue);
    def->SetMaxValue(a.MaxValue);
    def->SetDescription(a.Description);
    def->SetCharCase(a.CharCase);
    def->SetCompression(a.Compression);
  } catch (...) {
    // Each BeginUpdate needs its EndUpdate, on failure too, or the collection would stay in its
    // updating state.
    defs.EndUpdate();
    throw;
  }
  defs.EndUpdate();
}

// Definitions already present win; only an empty list is filled from the field components.
// Calculated and lookup fields are left out because they have no place in the stored record.
void TQuarixTable::FillDefinitionsForCreate() {
  if (FieldDefs().Count() > 0) return;
  for (db::TField* f : Fields().List()) {
    if (f->FieldKind() != db::fkData) continue;
    db::TFieldDef* def = FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
    def->SetFieldNo(f->FieldNo());
  }
}

std::int16_t TQuarixTable::FieldNumberOf(const std::string& name) const {
  if (SameName(name, "RecordID")) return -1;
  if (SameName(name, "RecordHash")) return -2;
  // The collection is only reachable through a non-const accessor; nothing in it is changed here.
  db::TFieldDefs& defs = const_cast<TQuarixTable*>(this)->FieldDefs();
  // A definition without a number of its own counts by position: the third one in the list gets 3.
  for (int i = 0; i < defs.Count(); ++i)
    if (SameName(defs.Items(i)->Name(), name))
      return static_cast<std::int16_t>(defs.Items(i)->FieldNo() > 0 ? defs.Items(i)->FieldNo()
                                                                    : i + 1);
  db::DatabaseErrorFmt("Campo '%s' no encontrado", {name}, this);
}

// Turns a definition by names into the engine's descriptor by field numbers. The field definitions
// must be loaded before, since FieldNumberOf looks the names up there.
TIndexDesc TQuarixTable::IndexDescFor(const TQuarixIndexDef& def) const {
  TIndexDesc desc;
  desc.Compression = def.Compression();
  desc.Name = Utf8ToCp1252(def.Name()).substr(0, kMaxNameLength);
  desc.Descending = (def.Options() & db::ixDescending) != 0;
  desc.CaseInsensitive = (def.Options() & db::ixCaseInsensitive) != 0;
  desc.Unique = (def.Options() & db::ixUnique) != 0;
  const std::vector<std::string> fields = SplitNames(def.Fields());
  std::vector<std::string> descFields = SplitNames(def.DescFields());
  // The descending option without named fields means all of them. With fields "A;B" and descending
  // fields "B", only the second flag is set.
  if (desc.Descending && descFields.empty()) descFields = fields;
  // Must stay ahead of the loop, which writes into arrays of that fixed length.
  if (fields.size() > kMaxIndexKeyFields) db::DatabaseError("Too many fields in the index", this);
  for (std::size_t k = 0; k < fields.size(); ++k) {
    desc.FieldNumbers[k] = FieldNumberOf(fields[k]);
    for (const std::string& d : descFields)
      if (SameName(d, fields[k])) desc.DescendingFields[k] = 1;
  }
  desc.FieldCount = static_cast<std::uint8_t>(fields.size());
  return desc;
}

// Collects fields, indexes and table settings into one definition for CreateTable and AlterTable.
// It may renumber the field definitions and move the primary index definition to the front, so the
// table's own lists change with it.
TTableDefinition TQuarixTable::BuildDefinition(const TTableCreateOptions& o, bool keepNumbers) {
  FillDefinitionsForCreate();
  TTableDefinition d;
  db::TFieldDefs& defs = FieldDefs();
  if (keepNumbers) {
    // New fields get numbers above every existing one, so that the engine
    // carries the existing fields over by number.
    int highest = 0;
    // With numbers 1, 4, 0 and 0 the highest is 4, and the two new fields get 5 and 6.
    for (int i = 0; i < defs.Count(); ++i) highest = std::max(highest, defs.Items(i)->FieldNo());
    for (int i = 0; i < defs.Count(); ++i)
      if (defs.Items(i)->FieldNo() <= 0) defs.Items(i)->SetFieldNo(++highest);
  } else {
    // A new table has no data to carry over, so the fields are numbered from 1 in the order of the
    // list.
    for (int i = 0; i < defs.Count(); ++i) defs.Items(i)->SetFieldNo(i + 1);
  }
  for (int i = 0; i < defs.Count(); ++i) {
    const db::TFieldDef* def = defs.Items(i);
    TFieldDesc f;
    f.FieldNo = static_cast<std::int16_t>(def->FieldNo());
    f.Name = Utf8ToCp1252(def->Name()).substr(0, kMaxNameLength);
    std::uint8_t type = 0, subType = 0;
    FieldTypeToEngine(def->DataType(), type, subType);
    // The mapping leaves type 0 when the engine has no counterpart, and the work stops before any
    // file is touched.
    if (type == 0) db::DatabaseErrorFmt("Field '%s' is of an unknown type", {def->Name()}, this);
    f.FieldType = type;
    f.SubType = subType;
    // Only these types take a size from the definition. For BCD the definition's size holds the
    // number of decimals, so it goes into the scale; a GUID field has a fixed size whatever the
    // definition says.
    switch (def->DataType()) {
      case db::ftString:
      case db::ftBytes:
      case db::ftVarBytes:
      case db::ftFixedChar:
      case db::ftWideString:
        f.Size = static_cast<std::uint16_t>(def->Size());
        break;
      case db::ftBCD:
        f.Scale = static_cast<std::uint8_t>(def->Size());
        break;
      case db::ftGuid:
        f.Size = 38;
        break;
      default:
        break;
    }
    f.Required = def->Required();
    // Plain definitions carry no defaults, limits or compression; for them the descriptor keeps
    // its initial values.
    const auto* own = dynamic_cast<const TQuarixFieldDef*>(def);
    if (own != nullptr) {
      // The engine keeps these texts to 100 characters.
      auto stored = [](const std::string& text) { return Utf8ToCp1252(text).substr(0, 100); };
      f.DefaultValue = stored(own->DefaultValue());
      f.MinValue = stored(own->MinValue());
      f.MaxValue = stored(own->MaxValue());
      f.Description = stored(own->Description());
      f.CharCase = own->CharCase() == fcUpperCase   ? TFieldCharCase::Upper
                   : own->CharCase() == fcLowerCase ? TFieldCharCase::Lower
                                                    : TFieldCharCase::None;
      f.CompressionLevel = own->Compression();
    }
    d.Fields.push_back(f);
  }

  // The primary definition goes first; a second one is refused before any
  // file is touched.
  int primary = -1;
  for (int i = 0; i < indexDefs_.Count(); ++i) {
    if ((indexDefs_.Items(i)->Options() & db::ixPrimary) == 0) continue;
    if (primary >= 0) db::DatabaseError("Only one primary index allowed per table", this);
    primary = i;
  }
  if (primary > 0) indexDefs_.Items(primary)->SetIndex(0);
  if (indexDefs_.Count() > 0) {
    // Position 0 is reserved for the primary index, so without one an empty descriptor holds the
    // place: two secondary indexes give three entries. With no definitions at all the list stays
    // empty.
    if ((indexDefs_.Items(0)->Options() & db::ixPrimary) == 0) d.Indexes.push_back(TIndexDesc{});
    for (int i = 0; i < indexDefs_.Count(); ++i)
      d.Indexes.push_back(IndexDescFor(*indexDefs_.Items(i)));
  }
  if (!o.TextIndexFields.empty()) {
    TIndexDesc text;
    const std::vector<std::string> fields = SplitNames(o.TextIndexFields);
    for (std::size_t k = 0; k < fields.size() && k < kMaxIndexKeyFields; ++k)
      text.FieldNumbers[k] = FieldNumberOf(fields[k]);
    text.Compression = icFull;
    d.FullTextIndex = text;
  }
  d.Info.LocaleID = o.LocaleID;
  d.Info.UserMajorVersion = o.UserMajorVersion;
  d.Info.UserMinorVersion = o.UserMinorVersion;
  d.Info.Encrypted = o.Encrypted;
  d.Info.Description = Utf8ToCp1252(o.Description);
  d.Info.IndexPageSize = o.IndexPageSize;
  d.Info.BlobBlockSize = o.BlobBlockSize;
  // A negative start value is raised to 0.
  d.Info.LastAutoInc = std::max(o.LastAutoIncValue, 0);
  d.Password = Utf8ToCp1252(o.Password);
  return d;
}

// ---- Maintenance ----

bool TQuarixTable::Exists() {
  // An open table answers at once. Otherwise a missing name or a database without a handle means
  // "no" and raises nothing.
  if (Active()) return true;
  if (tableName_.empty()) return false;
  TFlagGuard flag(*this, dbfTable);
  if (Database() == nullptr || Database()->Handle() == nullptr) return false;
  return Database()->Handle()->TableExists(Utf8ToCp1252(tableName_), false, false);
}

std::string TQuarixTable::GetTableVersion() {
  TFlagGuard flag(*this, dbfTable);
  // The private cursor is left closed, so the version can be asked for without opening the table.
  TOperationCursor c(*this, false, false);
  return c->GetTableVersion();
}

// The definition is built before the cursor, so a faulty one is reported while nothing has been
// created.
void TQuarixTable::CreateTable(const TTableCreateOptions& options) {
  CheckInactive();
  TFlagGuard flag(*this, dbfTable);
  TTableDefinition d = BuildDefinition(options, false);
  std::unique_ptr<TDataCursor> c = NewPrivateCursor(true, false);
  // NewPrivateCursor copies the table's read-only setting, which would stand in the way of writing
  // the files.
  c->SetReadOnly(false);
  TTableMaintenance::For(*c)->CreateTable(d, false);
  indexDefs_.SetUpdated(false);
}

void TQuarixTable::AlterTable(const TTableCreateOptions& options, bool suppressBackups) {
  CheckInactive();
  TFlagGuard flag(*this, dbfTable);
  // The field numbers are kept, because they tell the engine which old field feeds which new one.
  TTableDefinition d = BuildDefinition(options, true);
  Exclusively([&] {
    TOperationCursor c(*this, true, false);
    c->SetReadOnly(false);
    InstallProgress(*c, &OnAlterProgress);
    InstallDataLost(*c);
    // The last two arguments tell the engine whether anyone listens, so they follow from the
    // handlers being set.
    TTableMaintenance::For(*c)->AlterTable(d, suppressBackups, static_cast<bool>(OnAlterProgress),
                                           static_cast<bool>(OnDataLost));
  });
  // Both cached lists describe the old structure now and are read again at the next use.
  indexDefs_.SetUpdated(false);
  FieldDefs().SetUpdated(false);
}

void TQuarixTable::DeleteTable() {
  CheckInactive();
  TFlagGuard flag(*this, dbfTable);
  Exclusively([&] {
    TOperationCursor c(*this, true, false);
    TTableMaintenance::For(*c)->DeleteTable();
  });
}

// Works on an open table as well. There the table's own cursor is used, and the record buffers are
// cleared and the change announced, since they still hold removed records. A closed table is
// opened exclusively for the purpose.
void TQuarixTable::EmptyTable() {
  TFlagGuard flag(*this, dbfTable);
  if (Active()) {
    CheckBrowseMode();
    TTableMaintenance::For(CheckCursor())->EmptyTable();
    ClearBuffers();
    DataEvent(db::deDataSetChange, 0);
    return;
  }
  Exclusively([&] {
    TOperationCursor c(*this, true, true);
    TTableMaintenance::For(*c)->EmptyTable();
  });
}

void TQuarixTable::OptimizeTable(const std::string& indexName, bool suppressBackups) {
  CheckInactive();
  TFlagGuard flag(*this, dbfTable);
  Exclusively([&] {
    TOperationCursor c(*this, true, false);
    InstallProgress(*c, &OnOptimizeProgress);
    TTableMaintenance::For(*c)->OptimizeTable(Utf8ToCp1252(indexName), suppressBackups,
                                              static_cast<bool>(OnOptimizeProgress));
  });
}

// Uses the same engine call as RepairTable with the first argument true, and reports to the verify
// handlers; the engine's result comes back through Exclusively.
bool TQuarixTable::VerifyTable() {
  CheckInactive();
  TFlagGuard flag(*this, dbfTable);
  return Exclusively([&] {
    TOperationCursor c(*this, true, false);
    InstallStepped(*c, &OnVerifyProgress, &OnVerifyLog);
    return TTableMaintenance::For(*c)->RepairTable(true);
  });
}

bool TQuarixTable::RepairTable(bool forceIndexRebuild) {
  CheckInactive();
  TFlagGuard flag(*this, dbfTable);
  return Exclusively([&] {
    TOperationCursor c(*this, true, false);
    InstallStepped(*c, &OnRepairProgress, &OnRepairLog);
    return TTableMaintenance::For(*c)->RepairTable(false, false, forceIndexRebuild);
  });
}

void TQuarixTable::UpgradeTable() {
  CheckInactive();
  TFlagGuard flag(*this, dbfTable);
  Exclusively([&] {
    TOperationCursor c(*this, true, false);
    InstallStepped(*c, &OnUpgradeProgress, &OnUpgradeLog);
    TTableMaintenance::For(*c)->UpgradeTable(static_cast<bool>(OnUpgradeProgress),
                                             static_cast<bool>(OnUpgradeLog));
  });
}

// Needed before field names are turned into numbers. An open table and a closed one load their
// definitions in different ways, hence the two calls.
void TQuarixTable::EnsureFieldDefs() {
  if (FieldDefs().Updated()) return;
  if (Active())
    InternalInitFieldDefs();
  else
    InitFieldDefs();
}

// Common frame for adding one or several indexes: it prepares an open table, supplies the cursor
// and its callbacks, and tells the operation which handlers are set.
void TQuarixTable::RunIndexAddition(
    const std::function<void(TTableMaintenance&, bool dataLost, bool progress)>& operation) {
  TFlagGuard flag(*this, dbfIndexList);
  if (Active()) {
    CheckBrowseMode();
    CursorPosChanged();
  }
  // The cursor lives inside the lambda, so it is closed before Exclusively looks for another
  // holder of the table.
  const auto add = [&] {
    TOperationCursor c(*this, true, true);
    InstallProgress(*c, &OnIndexProgress);
    InstallDataLost(*c);
    operation(*TTableMaintenance::For(*c), static_cast<bool>(OnDataLost),
              static_cast<bool>(OnIndexProgress));
  };
  // The definitions are read again whether all, some or none went in.
  const TScopeExit reread([this] { indexDefs_.SetUpdated(false); });
  // With the table open its own cursor does the work, and no exclusive open of its own can be
  // refused; only a closed table needs the wrapper.
  if (Active())
    add();
  else
    Exclusively(add);
}

void TQuarixTable::AddIndex(const std::string& name, const std::string& fields,
                            db::TIndexOptions options, const std::string& descFields,
                            TIndexCompression compression) {
  EnsureFieldDefs();
  // A list apart from the table's own, so the new index does not appear there before the engine
  // has made it.
  TQuarixIndexDefs scratch(this, nullptr);
  const TIndexDesc desc =
      IndexDescFor(*scratch.Add(name, fields, options, descFields, compression));
  RunIndexAddition([&](TTableMaintenance& m, bool dataLost, bool progress) {
    if ((options & db::ixPrimary) != 0)
      m.AddPrimaryIndex(desc, false, dataLost, progress);
    else
      m.AddSecondaryIndex(desc, false, dataLost, progress);
  });
}

// All entries are checked and translated before the engine is called, so one primary entry or
// unknown field name stops the whole list with no index added.
void TQuarixTable::AddIndexes(const std::vector<TIndexAddition>& indexes) {
  for (const TIndexAddition& i : indexes) {
    if ((i.Options & db::ixPrimary) != 0) db::DatabaseError("A primary index is added alone", this);
  }
  EnsureFieldDefs();
  std::vector<TIndexDesc> descs;
  descs.reserve(indexes.size());
  for (const TIndexAddition& i : indexes) {
    TQuarixIndexDefs scratch(this, nullptr);
    descs.push_back(
        IndexDescFor(*scratch.Add(i.Name, i.Fields, i.Options, i.DescFields, i.Compression)));
  }
  RunIndexAddition([&](TTableMaintenance& m, bool dataLost, bool progress) {
    m.AddSecondaryIndexes(descs, false, dataLost, progress);
  });
}

void TQuarixTable::DeleteIndex(const std::string& name) {
  TFlagGuard flag(*this, dbfIndexList);
  if (Active()) {
    CheckBrowseMode();
    CursorPosChanged();
  }
  const auto drop = [&] {
    TOperationCursor c(*this, true, true);
    TTableMaintenance::For(*c)->DeleteIndex(Utf8ToCp1252(name));
  };
  if (Active())
    drop();
  else
    Exclusively(drop);
  // Reached only after a successful removal; after a failure the list still describes the table.
  indexDefs_.SetUpdated(false);
}

// Import, export and the two stream methods share one pattern: the open table's cursor is used, or
// else the table is opened privately, without exclusive access, for the length of the call.
void TQuarixTable::ImportTable(const std::string& fileName, char delimiter, bool readHeaders,
                               const std::vector<std::string>& fields) {
  TFlagGuard flag(*this, dbfTable);
  TOperationCursor c(*this, false, true);
  DoImportTable(*c, fileName, delimiter, readHeaders, fields);
}

void TQuarixTable::ExportTable(const std::string& fileName, char delimiter, bool writeHeaders,
                               const std::vector<std::string>& fields) {
  TFlagGuard flag(*this, dbfTable);
  TOperationCursor c(*this, false, true);
  DoExportTable(*c, fileName, delimiter, writeHeaders, fields);
}

void TQuarixTable::LoadFromStream(db::TStream& stream) {
  TFlagGuard flag(*this, dbfTable);
  TOperationCursor c(*this, false, true);
  DoLoadFromStream(*c, stream);
}

void TQuarixTable::SaveToStream(db::TStream& stream) {
  TFlagGuard flag(*this, dbfTable);
  TOperationCursor c(*this, false, true);
  DoSaveToStream(*c, stream);
}

// ---- Provider support ----

void TQuarixTable::PSSetCommandText(const std::string& text) {
  // An empty text keeps the present table name.
  if (!text.empty()) SetTableName(text);
}

// The base class's answer comes first. Failing that, the first unique index whose fields are all
// present serves as the key; a table that does not exist gives an empty text and not an error.
std::string TQuarixTable::PSGetKeyFields() {
  std::string keys = TQuarixDBDataSet::PSGetKeyFields();
  if (!keys.empty() || !Exists()) return keys;
  UpdateIndexDefs();
  for (int i = 0; i < indexDefs_.Count(); ++i) {
    const db::TIndexDef* def = indexDefs_.Items(i);
    if ((def->Options() & db::ixUnique) == 0) continue;
    bool all = true;
    // Without any field components there is nothing to compare with, so the first unique index is
    // taken as it is.
    if (FieldCount() > 0)
      for (const std::string& n : SplitNames(def->Fields())) all = all && FindField(n) != nullptr;
    if (all) return def->Fields();
  }
  return {};
}

// The index in use is preferred, then the primary one, then the first unique one, and each must
// have all its fields present. Null means that none fits.
std::unique_ptr<db::TIndexDef> TQuarixTable::PSGetDefaultOrder() {
  UpdateIndexDefs();
  auto fieldsExist = [&](const db::TIndexDef* def) {
    for (const std::string& n : SplitNames(def->Fields()))
      if (FindField(n) == nullptr) return false;
    return true;
  };
  const db::TIndexDef* chosen = nullptr;
  if (!IndexName().empty()) {
    chosen = indexDefs_.Find(IndexName());
  } else if (!IndexFieldNames().empty()) {
    chosen = indexDefs_.FindIndexForFields(IndexFieldNames(), false);
  }
  if (chosen != nullptr && !fieldsExist(chosen)) chosen = nullptr;
  // The whole list is searched for a primary index before unique ones are considered; the inner
  // condition ends both loops once one is chosen.
  for (db::TIndexOptions wanted : {db::ixPrimary, db::ixUnique}) {
    for (int i = 0; i < indexDefs_.Count() && chosen == nullptr; ++i)
      if ((indexDefs_.Items(i)->Options() & wanted) != 0 && fieldsExist(indexDefs_.Items(i)))
        chosen = indexDefs_.Items(i);
  }
  if (chosen == nullptr) return nullptr;
  // The caller gets a copy of its own, which stays valid when the table's list is rebuilt.
  auto copy = std::make_unique<db::TIndexDef>(nullptr);
  copy->Assign(chosen);
  return copy;
}

// With types 0 the whole list is copied; otherwise an index needs at least one of the given
// options.
std::unique_ptr<db::TIndexDefs> TQuarixTable::PSGetIndexDefs(db::TIndexOptions types) {
  UpdateIndexDefs();
  auto copy = std::make_unique<db::TIndexDefs>(nullptr);
  for (int i = 0; i < indexDefs_.Count(); ++i) {
    const db::TIndexDef* def = indexDefs_.Items(i);
    if (types != 0 && (def->Options() & types) == 0) continue;
    copy->AddIndexDef()->Assign(def);
  }
  return copy;
}

// Turns parameters into a range on the index in use. The table is opened first, because the key
// fields exist only then. A call without parameters lifts the range from an open table.
void TQuarixTable::PSSetParams(const db::TParams& params) {
  if (params.Count() > 0) {
    Open();
    // Each value goes into the field of the parameter's name; a nameless
    // parameter fills the key field of its position.
    auto fill = [&] {
      for (int i = 0; i < params.Count(); ++i) {
        const db::TParam* p = params.Items(i);
        db::TField* field = p->Name().empty() ? IndexField(i) : FieldByName(p->Name());
        if (field != nullptr) field->SetValue(p->IsNull() ? db::Variant::Null() : p->Value());
      }
    };
    // The same values fill both bounds, so only equal keys remain: a parameter of 7 gives a range
    // from 7 to 7. Each call picks the buffer that the following fill writes into, so the pairs
    // must stay together.
    SetRangeStart();
    fill();
    SetRangeEnd();
    fill();
    ApplyRange();
  } else if (Active()) {
    CancelRange();
  }
  PSReset();
}

}  // namespace quarix
