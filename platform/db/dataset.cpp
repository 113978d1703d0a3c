/*
 * Keeps a sliding window of record buffers over a cursor that the concrete dataset supplies, and
 * runs the states of opening, browsing and editing on top of it. Opening goes from SetActive
 * through OpenCursor to DoInternalOpen, which sizes the window by the largest link and fills it.
 * Navigation moves active_record_ inside the window and reads through GetNextRecord or
 * GetPriorRecord at its edges. Edit, Post and Delete run the dataset's Internal hooks through
 * CheckOperation, with the cursor first placed on the active record, and Resync rebuilds the
 * window around wherever the cursor ends up. Data sources hear of changes through DataEvent, which
 * holds back while disable_count_ is above zero.
 */
#include "platform/db/dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/db/charset.h"
#include "platform/db/data_source.h"
#include "platform/db/db_errors.h"
#include "platform/db/field_defs.h"
#include "platform/db/read_only_error.h"
#include "platform/db/stream.h"
#include "platform/db/string_list.h"

namespace quarix::db {

namespace {

// Upper limit of the window that SetBufferCount accepts; the buffer list itself holds one more,
// the spare.
constexpr int kMaxBufferCount = 1024;

// Cuts at semicolons, trims spaces and drops empty pieces, so " A ;;B" gives "A" and "B".
std::vector<std::string> SplitFieldNames(const std::string& names) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The comparison includes size() itself: after "A;" start is 2, equal to the size, and one last
  // empty piece is cut and dropped. The next start is 3, which ends the loop.
  while (start <= names.size()) {
    std::size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    std::string name = names.substr(start, end - start);
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!name.empty()) out.push_back(name);
    start = end + 1;
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- TFields

TField* TFields::operator[](int index) const {
  if (index < 0 || index >= Count())
    DatabaseError("Índice de campo fuera de los límites", dataset_);
  return list_[index];
}

// Returns the first match in list order, or nullptr. A pair in which either name has bytes above
// 127 is compared after converting both to code page 1252, so that case folding sees one byte per
// character.
TField* TFields::FindField(const std::string& name) const {
  // Looked up for every value a program sets by name: plain ASCII names,
  // the usual case, compare without converting either side.
  const auto ascii = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
  };
  const bool wanted_ascii = ascii(name);
  std::string wanted;
  for (TField* f : list_) {
    const std::string& field_name = f->FieldName();
    if (field_name == name) return f;
    if (wanted_ascii && ascii(field_name)) {
      if (SameTextFold(field_name, name)) return f;
      continue;
    }
    // Converted at the first field that needs it and kept for the rest of the loop; an empty
    // string means not converted yet.
    if (wanted.empty()) wanted = Utf8ToCp1252(name);
    if (SameTextFold(Utf8ToCp1252(field_name), wanted)) return f;
  }
  return nullptr;
}

// The throwing counterpart of FindField: callers may use the result without a null check.
TField* TFields::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (f == nullptr) DatabaseErrorFmt("Campo '%s' no encontrado", {name}, dataset_);
  return f;
}

// After binding, calculated and lookup fields all carry the number -1, so the number identifies a
// field only when it came from a field definition.
TField* TFields::FieldByNumber(int field_no) const {
  for (TField* f : list_) {
    if (f->FieldNo() == field_no) return f;
  }
  return nullptr;
}

int TFields::IndexOf(const TField* field) const {
  const auto it = std::find(list_.begin(), list_.end(), field);
  return it == list_.end() ? -1 : static_cast<int>(it - list_.begin());
}

// --------------------------------------------------------------- TDataSet

TDataSet::TDataSet(TComponent* owner)
    : TComponent(owner), fields_(this), field_defs_(std::make_unique<TFieldDefs>(this, this)) {}

TDataSet::~TDataSet() {
  BeginDestroy();
  // The concrete dataset has closed itself in its own destructor; what is
  // left here must not call back into it.
  for (TDataSource* ds : std::vector<TDataSource*>(data_sources_)) ds->SetDataSet(nullptr);
  // Fields without an owner are deleted when the dataset ran on default fields; the others belong
  // to someone else and are merely detached. dataset_ is cleared before the delete so that the
  // field no longer points into this half-destroyed object.
  for (TField* f : std::vector<TField*>(fields_.list_)) {
    if (f->Owner() == nullptr && default_fields_) {
      f->dataset_ = nullptr;
      delete f;
    } else {
      f->dataset_ = nullptr;
    }
  }
  fields_.list_.clear();
  field_defs_.reset();
}

// Takes ownership; the previous collection is destroyed here, so pointers to its definitions do
// not survive the call.
void TDataSet::SetFieldDefsCollection(std::unique_ptr<TFieldDefs> defs) {
  field_defs_ = std::move(defs);
}

void TDataSet::CheckActive() const {
  if (!Active())
    DatabaseError("No se puede realizar esta operación con el conjunto de datos cerrado", this);
}

// Passes while the component is being destroyed, even if the cursor is still open.
void TDataSet::CheckInactive() const {
  if (Active() && !HasState(csDestroying)) {
    DatabaseError("No se puede realizar esta operación con el conjunto de datos abierto", this);
  }
}

void TDataSet::SetActive(bool value) {
  // While properties are being read from a stream the wish to open is only stored; Loaded carries
  // it out once the component has been read completely.
  if (HasState(csReading)) {
    streamed_active_ = value;
    return;
  }
  if (Active() == value) return;
  if (value) {
    DoBeforeOpen();
    internal_open_complete_ = false;
    try {
      OpenCursor(false);
    } catch (...) {
      // The half-open cursor is taken down again. A second failure in CloseCursor is swallowed so
      // that the caller gets the exception that made the opening fail.
      SetState(dsInactive);
      try {
        CloseCursor();
      } catch (...) {
      }
      throw;
    }
    // An opening that returned without an exception but never set the flag is undone quietly: the
    // caller sees a closed dataset and no after-open event.
    if (!internal_open_complete_) {
      SetState(dsInactive);
      CloseCursor();
      return;
    }
    SetState(dsBrowse);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    if (!HasState(csDestroying)) DoBeforeClose();
    // The state changes before the cursor closes, so data sources are told while the record
    // buffers still exist.
    SetState(dsInactive);
    CloseCursor();
    if (!HasState(csDestroying)) DoAfterClose();
  }
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (streamed_active_) {
    streamed_active_ = false;
    SetActive(true);
  }
}

// With info_query set, just the field definitions are read; the state and the buffers stay as they
// are.
void TDataSet::OpenCursor(bool info_query) {
  if (info_query) {
    InternalInitFieldDefs();
    return;
  }
  // Written directly instead of through SetState, so no event goes out yet. UpdateBufferCount
  // needs to see dsOpening if IsCursorOpen does not report an open cursor at this point.
  state_ = dsOpening;
  DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  // Must be decided before InternalOpen, which may create fields: an empty list at this point
  // means that the dataset runs on default fields.
  default_fields_ = FieldCount() == 0;
  InternalOpen();
  // Set before the first records are read: should that reading throw, CloseCursor still knows that
  // InternalClose is due.
  internal_open_complete_ = true;
  UpdateBufferCount();
  bof_ = true;
}

// Buffers go first, so that FreeRecordBuffer runs before InternalClose. Calling this on a cursor
// that never opened is harmless to InternalClose, which is then skipped.
void TDataSet::CloseCursor() {
  FreeBuffers();
  if (IsCursorOpen() || internal_open_complete_) InternalClose();
  internal_open_complete_ = false;
}

void TDataSet::FreeBuffers() {
  for (char*& b : buffers_) {
    if (b != nullptr) FreeRecordBuffer(b);
  }
  buffers_.clear();
  buffer_count_ = 0;
  ClearBuffers();
}

// Works on an open or a closed dataset; a closed one takes the info_query path, which leaves it
// closed.
void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
  } else {
    OpenCursor(true);
  }
  field_defs_->SetUpdated(true);
}

void TDataSet::InternalHandleException() {}

// Fields ------------------------------------------------------------------

void TDataSet::AddField(TField* field) {
  fields_.list_.push_back(field);
  field->dataset_ = this;
  // This count lets CheckRequiredFields return at once when no field is required, so it has to
  // follow each addition and removal.
  if (field->Required()) ++required_fields_;
  field->SetRecordPlace(-1, 0);
  if (!HasState(csDestroying)) DataEvent(deFieldListChange, 0);
}

void TDataSet::RemoveField(TField* field) {
  auto& l = fields_.list_;
  const auto at = std::remove(l.begin(), l.end(), field);
  // std::remove returns the end of the list when the field is not in it, and the count then stays
  // untouched.
  if (at != l.end() && field->Required()) --required_fields_;
  l.erase(at, l.end());
  field->dataset_ = nullptr;
  field->SetRecordPlace(-1, 0);
  if (!HasState(csDestroying)) DataEvent(deFieldListChange, 0);
}

void TDataSet::CreateFields() {
  for (int i = 0; i < field_defs_->Count(); ++i) {
    TFieldDef* def = field_defs_->Items(i);
    // Columns of unknown type and hidden columns get no field object, so the field list can be
    // shorter than the definitions.
    if (def->DataType() == ftUnknown || (def->Attributes() & faHiddenCol) != 0) continue;
    def->CreateField(nullptr, this);
  }
}

void TDataSet::DestroyFields() {
  // Runs over a copy, so the iteration stays valid if a deletion takes the field out of the live
  // list. Fields with an owner are left alone.
  for (TField* f : std::vector<TField*>(fields_.list_)) {
    if (f->Owner() == nullptr) delete f;
  }
}

// Connects each field to its definition and lays out the area for calculated and lookup values;
// with binding false it just resets the places and the layout. Called again, it starts from zero.
void TDataSet::BindFields(bool binding) {
  calc_fields_size_ = 0;
  has_lookup_fields_ = false;
  for (TField* f : fields_.list_) {
    // Where a field lies in the record is the concrete dataset's to say
    // again after binding.
    f->SetRecordPlace(-1, 0);
    if (!binding) continue;
    if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) {
      f->SetFieldNo(-1);
      // Each value takes its data size plus one leading byte that tells whether it is set. Two
      // fields of 4 and 8 bytes get offsets 0 and 5, and the area is 14 bytes long.
      f->SetOffset(calc_fields_size_);
      calc_fields_size_ += f->DataSize() + 1;
      if (f->FieldKind() == fkLookup) {
        has_lookup_fields_ = true;
        // A lookup field needs its dataset, both key lists and the result field; a missing one
        // stops the binding here rather than at the first calculated record.
        if (f->LookupDataSet() == nullptr || f->LookupKeyFields().empty() ||
            f->LookupResultField().empty() || f->KeyFields().empty()) {
          DatabaseErrorFmt("Faltan propiedades de búsqueda del campo '%s'", {f->DisplayName()},
                           this);
        }
      }
      continue;
    }
    // Aggregate fields have no column behind them, so no definition is looked for.
    if (f->FieldKind() == fkAggregate) continue;
    TNamedItem* item = field_defs_->TDefCollection::Find(f->FieldName());
    if (item == nullptr) {
      DatabaseErrorFmt("Campo '%s' no encontrado", {f->FieldName()}, this);
    }
    auto* def = static_cast<TFieldDef*>(item);
    f->SetFieldNo(def->FieldNo());
    // The definition has the last word: a field declared as plain data becomes an internally
    // calculated one.
    if (def->InternalCalcField()) f->SetFieldKind(fkInternalCalc);
  }
}

// Keeps the order of the names. An unknown name throws, leaving the list with the fields found
// before it.
void TDataSet::GetFieldList(std::vector<TField*>& list, const std::string& field_names) const {
  list.clear();
  for (const std::string& name : SplitFieldNames(field_names)) list.push_back(FieldByName(name));
}

void TDataSet::GetFieldNames(TStrings& list) const {
  list.BeginUpdate();
  list.Clear();
  for (TField* f : fields_.list_) list.Add(f->FieldName());
  list.EndUpdate();
}

// One name yields the plain value, several yield an array in the order of the names, and no usable
// name yields an empty array. SetFieldValues takes values in the same shapes.
Variant TDataSet::FieldValues(const std::string& field_names) const {
  std::vector<TField*> list;
  GetFieldList(list, field_names);
  if (list.size() == 1) return list[0]->AsVariant();
  Variant::Array values;
  for (TField* f : list) values.push_back(f->AsVariant());
  return VarArrayOf(std::move(values));
}

void TDataSet::SetFieldValues(const std::string& field_names, const Variant& value) {
  std::vector<TField*> list;
  GetFieldList(list, field_names);
  if (list.size() == 1) {
    list[0]->SetAsVariant(value);
    return;
  }
  for (std::size_t i = 0; i < list.size(); ++i) list[i]->SetAsVariant(value[static_cast<int>(i)]);
}

// Reads what WriteCalcField stored: a zero first byte means null and returns false. A null dest
// asks only whether there is a value.
bool TDataSet::ReadCalcField(const char* calc_area, const TField* field, void* dest) {
  const char* p = calc_area + field->Offset();
  if (p[0] == 0) return false;
  if (dest != nullptr) std::memcpy(dest, p + 1, field->DataSize());
  return true;
}

void TDataSet::WriteCalcField(char* calc_area, const TField* field, const void* source) {
  char* p = calc_area + field->Offset();
  p[0] = source != nullptr ? 1 : 0;
  if (source != nullptr) {
    std::memcpy(p + 1, source, field->DataSize());
  } else {
    // The data bytes of a null value are zeroed too, so no earlier value stays behind in the
    // record.
    std::memset(p + 1, 0, field->DataSize());
  }
}

bool TDataSet::GetFieldData(TField* /*field*/, void* /*buffer*/) { return false; }
bool TDataSet::GetFieldData(int /*field_no*/, void* /*buffer*/) { return false; }
void TDataSet::SetFieldData(TField* /*field*/, const void* /*buffer*/) {}
bool TDataSet::GetIsIndexField(TField* /*field*/) { return false; }

// Reads the field as if the dataset were in the given state. The real state comes back on both the
// normal and the throwing path, and no data source is notified in between, because SetTempState
// raises disable_count_.
Variant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  const TDataSetState saved = SetTempState(state);
  Variant v;
  try {
    v = field->AsVariant();
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return v;
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  const TDataSetState saved = SetTempState(state);
  try {
    field->SetAsVariant(value);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

// Default for datasets without BLOB support: the call ends in an exception, so there is no return
// value.
std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode) {
  DatabaseErrorFmt("El campo '%s' no admite datos BLOB", {field->DisplayName()}, this);
}

int TDataSet::GetBlobFieldData(int field_no, std::vector<std::uint8_t>& buffer) {
  TField* field = fields_.FieldByNumber(field_no);
  if (field == nullptr) return 0;
  auto stream = CreateBlobStream(field, bmRead);
  const auto size = static_cast<std::size_t>(stream->Size());
  // The buffer grows when needed but does not shrink. The caller must go by the returned byte
  // count, not by buffer.size(); an unknown field number returns 0.
  if (buffer.size() < size) buffer.resize(size);
  stream->SetPosition(0);
  return static_cast<int>(stream->Read(buffer.data(), static_cast<std::int64_t>(size)));
}

void TDataSet::CloseBlob(TField*) {}

// States and events ---------------------------------------------------------

void TDataSet::SetState(TDataSetState value) {
  // Setting the current state again sends no event and, just as important, keeps modified_.
  if (state_ == value) return;
  state_ = value;
  modified_ = false;
  // Going inactive under disabled controls is remembered for when they are
  // enabled again.
  if (value == dsInactive)
    DataEvent(deUpdateState, 0);
  else
    Notice(deUpdateState);
}

// Each call needs its RestoreState, on the error path as well, or the controls stay disabled.
// Unlike SetState it leaves modified_ alone.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  const TDataSetState saved = state_;
  state_ = value;
  ++disable_count_;
  return saved;
}

void TDataSet::RestoreState(TDataSetState value) {
  state_ = value;
  if (disable_count_ > 0) --disable_count_;
}

void TDataSet::DataEvent(TDataEvent event, std::intptr_t info) {
  // Every scroll comes through here twice: the common event with no data
  // source to tell stays a few comparisons.
  if (event == deFieldChange || event == dePropertyChange) OwnDataEvent(event, info);
  // Under disabled controls events are dropped, not queued. A layout change or a closing leaves
  // one trace: enable_event_ is raised to deLayoutChange, which EnableControls sends later.
  if (disable_count_ == 0) {
    if (!data_sources_.empty()) NotifyDataSources(event, info);
  } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
    enable_event_ = deLayoutChange;
  }
}

void TDataSet::OwnDataEvent(TDataEvent event, std::intptr_t info) {
  if (event == dePropertyChange) {
    field_defs_->SetUpdated(false);
    return;
  }
  // For a field change, info carries the TField pointer itself.
  auto* field = reinterpret_cast<TField*>(info);
  // Calculated and lookup values do not mark the record as modified, so they alone never cause a
  // post in CheckBrowseMode.
  if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
  // A changed data field refreshes the dependent values during editing. Excluding dsCalcFields
  // keeps a calculation that sets fields from starting another one.
  if (state_ != dsSetKey && state_ != dsCalcFields && state_ != dsFilter &&
      (calc_fields_size_ > 0 || has_lookup_fields_) && auto_calc_fields_ &&
      (state_ == dsEdit || state_ == dsInsert) && field->FieldKind() == fkData) {
    GetCalcFields(ActiveBuffer());
  }
  if (state_ != dsCalcFields && state_ != dsFilter) field->Change();
}

void TDataSet::NotifyDataSources(TDataEvent event, std::intptr_t info) {
  // Details first, so that a detail follows its master before the
  // controls of either repaint.
  for (TDataSource* ds : std::vector<TDataSource*>(data_sources_)) {
    ds->NotifyLinkTypes(event, info, true);
  }
  for (TDataSource* ds : std::vector<TDataSource*>(data_sources_)) {
    ds->NotifyLinkTypes(event, info, false);
  }
}

void TDataSet::DisableControls() {
  // Calls nest: just the outermost one records the state and resets the pending event.
  if (disable_count_ == 0) {
    disable_state_ = state_;
    enable_event_ = deDataSetChange;
  }
  ++disable_count_;
}

void TDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  if (--disable_count_ == 0) {
    // The state that changed in between is reported first, then a single data event stands for all
    // those dropped. A dataset that was or is now closed gets no data event.
    if (disable_state_ != state_) DataEvent(deUpdateState, 0);
    if (disable_state_ != dsInactive && state_ != dsInactive) DataEvent(enable_event_, 0);
  }
}

void TDataSet::AddDataSource(TDataSource* source) {
  data_sources_.push_back(source);
  // The links of the new source may need more rows than the window holds.
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  data_sources_.erase(std::remove(data_sources_.begin(), data_sources_.end(), source),
                      data_sources_.end());
  // Skipped during destruction, since resizing the window would read records.
  if (!HasState(csDestroying)) UpdateBufferCount();
}

// Walks up from source through each dataset's own master source and returns true when the walk
// reaches this dataset. If A is to follow B and B already follows A, the walk from B's source
// finds A.
bool TDataSet::IsLinkedTo(TDataSource* source) const {
  while (source != nullptr) {
    TDataSet* ds = source->DataSet();
    if (ds == nullptr) break;
    if (ds == this) return true;
    source = ds->DataSource();
  }
  return false;
}

void TDataSet::CheckCircularLink(TDataSource* master) const {
  if (master != nullptr && IsLinkedTo(master)) {
    DatabaseError("Circular data links are not allowed", this);
  }
}

void TDataSet::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
}

// Record buffers -------------------------------------------------------------

void TDataSet::SetBufListSize(int count) {
  const int want = count > 0 ? count : 0;
  if (want == 0) ClearBuffers();
  // Buffers leave from the end, each taken off the list before it is freed, so the list never
  // holds a freed pointer.
  while (static_cast<int>(buffers_.size()) > want) {
    char* b = buffers_.back();
    buffers_.pop_back();
    if (b != nullptr) FreeRecordBuffer(b);
  }
  while (static_cast<int>(buffers_.size()) < want) buffers_.push_back(AllocRecordBuffer());
}

// The largest link decides, with one row as the minimum for a dataset without links. On a closed
// cursor this does nothing; DoInternalOpen calls it again when opening.
void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen() && state_ != dsOpening) return;
  int count = 1;
  for (TDataSource* ds : data_sources_) {
    for (TDataLink* link : ds->Links()) count = std::max(count, link->BufferCount());
  }
  SetBufferCount(count);
}

// Sizes the window and keeps the buffer list at count + 1. The first sizing reads from the start
// of the cursor; later ones keep the active record and add or drop its neighbours.
void TDataSet::SetBufferCount(int count) {
  count = std::clamp(count, 1, kMaxBufferCount);
  if (count == buffer_count_ && !buffers_.empty()) return;
  if (buffers_.empty()) {
    // The window plus one spare buffer for reads ahead.
    SetBufListSize(count + 1);
    buffer_count_ = count;
    ClearBuffers();
    try {
      GetNextRecord();
      GetNextRecords();
    } catch (...) {
      ClearBuffers();
      throw;
    }
    // The first successful read goes through ActivateBuffers, which clears bof_, though the window
    // does start at the first record.
    bof_ = true;
    return;
  }
  if (count < record_count_) {
    // Keep the active record inside the smaller window: drop records in
    // front of it first, then from the end.
    const int drop_front = std::max(0, active_record_ - (count - 1));
    // With the active index at 7 and a new count of 5, three buffers rotate to the back and the
    // active index becomes 4, the last row.
    for (int i = 0; i < drop_front; ++i) MoveBuffer(0, record_count_ - 1);
    active_record_ -= drop_front;
    ShiftLinks(-drop_front);
    record_count_ = count;
    // The index no longer names the buffer the cursor stood on; -1 makes the next SetCurrentRecord
    // place the cursor anew.
    if (current_record_ >= 0) current_record_ = -1;
  }
  SetBufListSize(count + 1);
  buffer_count_ = count;
  // A larger window is filled forwards first, and backwards if the end was reached. This waits
  // during an insert.
  if (record_count_ > 0 && record_count_ < buffer_count_ && state_ != dsInsert) {
    GetNextRecords();
    GetPriorRecords();
  }
  for (TDataSource* ds : data_sources_) {
    for (TDataLink* link : ds->Links()) link->UpdateRange();
  }
}

void TDataSet::ShiftLinks(int distance) {
  if (distance == 0) return;
  for (TDataSource* ds : data_sources_) {
    for (TDataLink* link : ds->Links()) {
      // first_record_ is an index into the window, so it has to move with the buffers for a link
      // to keep showing the same records.
      link->first_record_ += distance;
      link->UpdateRange();
    }
  }
}

// Resets the indexes but frees no memory. bof_ and eof_ both true is how an empty window looks.
void TDataSet::ClearBuffers() {
  for (TDataSource* ds : data_sources_) {
    for (TDataLink* link : ds->Links()) link->first_record_ = 0;
  }
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
  bof_ = true;
  eof_ = true;
}

// Declares slot 0 to be the single, active record and the cursor to stand on it; the record must
// already be in that slot.
void TDataSet::ActivateBuffers() {
  record_count_ = 1;
  active_record_ = 0;
  current_record_ = 0;
  bof_ = false;
  eof_ = false;
}

void TDataSet::KeepActiveRecordOnly() {
  // ActivateBuffers makes slot 0 the active one, so the record has to be there first.
  if (active_record_ != 0) MoveBuffer(active_record_, 0);
  ActivateBuffers();
  // The dataset put the record there, not the cursor: whatever reads next,
  // a data link filling its rows included, places the cursor on it first.
  CursorPosChanged();
  for (TDataSource* ds : data_sources_) {
    for (TDataLink* link : ds->Links()) link->first_record_ = 0;
  }
  Notice(deDataSetChange);
}

// The buffers between the two places close up: moving 0 to 3 turns A B C D into B C D A, and
// moving 3 to 0 turns it into D A B C. Equal indexes change nothing.
void TDataSet::MoveBuffer(int from, int to) {
  // A rotation moves the buffer without reallocating the list; a scroll of
  // the window by one is a swap.
  const auto first = buffers_.begin();
  if (from + 1 == to || to + 1 == from) {
    std::swap(buffers_[static_cast<std::size_t>(from)], buffers_[static_cast<std::size_t>(to)]);
  } else if (from < to) {
    std::rotate(first + from, first + from + 1, first + to + 1);
  } else if (from > to) {
    std::rotate(first + to, first + from, first + from + 1);
  }
}

// Places the dataset's cursor on the record of one window slot. Rows flagged bfBOF or bfEOF have
// no record of their own, so the cursor goes to that end of the data instead.
void TDataSet::SetCurrentRecord(int index) {
  if (current_record_ == index) return;
  char* buffer = buffers_[index];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  // Noted after the move, so a hook that throws leaves the old index in place.
  current_record_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (record_count_ > 0) SetCurrentRecord(active_record_);
}

bool TDataSet::GetCurrentRecord(char* /*buffer*/) { return false; }

// Reads the record after the last one of the window into the spare buffer at index record_count_.
// That index is valid even for a full window, because the list has buffer_count_ + 1 entries.
bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (record_count_ > 0) {
    if (current_record_ != record_count_ - 1) SetCurrentRecord(record_count_ - 1);
    if (state_ == dsInsert && current_record_ == active_record_ &&
        GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
      mode = gmCurrent;
    }
  }
  const bool ok = GetRecord(buffers_[record_count_], mode, true) == grOK;
  if (ok) {
    if (record_count_ == 0) {
      ActivateBuffers();
    } else if (record_count_ < buffer_count_) {
      ++record_count_;
    } else {
      // The window is full: the oldest record rotates into the spare place and the new one becomes
      // the last row. Links and active index step back by one to stay on their records.
      MoveBuffer(0, record_count_);
      ShiftLinks(-1);
      if (active_record_ > 0) --active_record_;
    }
    current_record_ = record_count_ - 1;
  } else {
    CursorPosChanged();
  }
  return ok;
}

bool TDataSet::GetPriorRecord() {
  if (record_count_ > 0) SetCurrentRecord(0);
  const bool ok = GetRecord(buffers_[record_count_], gmPrior, true) == grOK;
  if (ok) {
    if (record_count_ == 0) {
      ActivateBuffers();
    } else {
      // The new record moves from the spare place to the front and the others slide back; in a
      // full window the last row thereby becomes the spare.
      MoveBuffer(record_count_, 0);
      if (record_count_ < buffer_count_) {
        ++record_count_;
      }
      // The active record slid back by one as well. If it was the one pushed out of a full window,
      // the index stops at the last row.
      if (++active_record_ >= record_count_) active_record_ = record_count_ - 1;
      ShiftLinks(1);
    }
    current_record_ = 0;
  } else {
    CursorPosChanged();
  }
  return ok;
}

// Stops at a full window or at the first failed read, and returns how many records were added.
int TDataSet::GetNextRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && GetPriorRecord()) ++n;
  return n;
}

// Rebuilds the window around the record the cursor is on. With rmExact that very record must
// exist; otherwise the next one, then the prior one, is accepted, and the window is left empty if
// none is found.
void TDataSet::Resync(TResyncMode mode) {
  if ((mode & rmExact) != 0) {
    CursorPosChanged();
    if (GetRecord(buffers_[record_count_], gmCurrent, true) != grOK) {
      DatabaseError("Registro no encontrado", this);
    }
  } else if (GetRecord(buffers_[record_count_], gmCurrent, false) != grOK &&
             GetRecord(buffers_[record_count_], gmNext, false) != grOK &&
             GetRecord(buffers_[record_count_], gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // Number of records wanted above the found one: with rmCenter and 11 rows it is 5, otherwise the
  // active record keeps its row as far as the data allows.
  int count = (mode & rmCenter) != 0 ? (buffer_count_ - 1) / 2 : active_record_;
  MoveBuffer(record_count_, 0);
  ActivateBuffers();
  // Links see a new window: put each at its start and let it settle.
  for (TDataSource* ds : data_sources_) {
    for (TDataLink* link : ds->Links()) link->first_record_ = 0;
  }
  try {
    while (count > 0 && GetPriorRecord()) --count;
    // Rows below come next. If the data ends before the window is full, the remaining rows are
    // taken from above.
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

void TDataSet::InitRecord(char* buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::ClearCalcFields(char* /*buffer*/) {}

void TDataSet::RunCalcFields(char* buffer) {
  const TDataSetState saved = state_;
  char* saved_calc = calc_buffer_;
  // Set directly, so data sources see no change of state. OwnDataEvent recognises dsCalcFields and
  // neither recalculates nor reports fields set by the calculation.
  state_ = dsCalcFields;
  try {
    CalculateFields(buffer);
  } catch (...) {
    state_ = saved;
    calc_buffer_ = saved_calc;
    throw;
  }
  state_ = saved;
  calc_buffer_ = saved_calc;
}

void TDataSet::CalculateFields(char* buffer) {
  calc_buffer_ = buffer;
  ClearCalcFields(buffer);
  // Lookup values come before the event, so a handler can already use them.
  if (has_lookup_fields_) {
    for (TField* f : std::vector<TField*>(fields_.list_)) {
      if (f->FieldKind() == fkLookup) f->CalcLookupValue();
    }
  }
  DoOnCalcFields();
}

// Navigation ---------------------------------------------------------------

void TDataSet::First() {
  // Settles a pending edit before the window is cleared; an exception there leaves the position
  // unchanged.
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  // Set again after reading, because the first record read cleared it. The event goes out before
  // the after-scroll handler, which then meets links already up to date.
  bof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  // Mirrors First: the reads cleared the flag, yet the window does end with the last record.
  eof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

// Returns the signed number of records really moved, which is smaller than asked when an end is
// met: MoveBy(5) with two records left returns 2.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    // Both flags are cleared here and come back only through a failed read, so standing on the
    // last record does not set eof_; trying to move past it does.
    bof_ = false;
    eof_ = false;
    int scroll = 0;
    try {
      while (distance > 0) {
        if (active_record_ < record_count_ - 1) {
          ++active_record_;
        } else {
          // Taken before the read, since only a window that was already full scrolls. With 5 full
          // rows and the last one active, MoveBy(2) sends a scroll of -2 and the active index
          // stays 4.
          const int full = record_count_ < buffer_count_ ? 0 : 1;
          if (GetNextRecord()) {
            scroll -= full;
            active_record_ = record_count_ - 1;
          } else {
            eof_ = true;
            break;
          }
        }
        --distance;
        ++result;
      }
      while (distance < 0) {
        if (active_record_ > 0) {
          --active_record_;
        } else {
          const int full = record_count_ < buffer_count_ ? 0 : 1;
          if (GetPriorRecord()) {
            scroll += full;
            active_record_ = 0;
          } else {
            bof_ = true;
            break;
          }
        }
        ++distance;
        --result;
      }
    } catch (...) {
      // Steps done before the failure did move the window, so the links must hear of them.
      DataEvent(deDataSetScroll, scroll);
      throw;
    }
    DataEvent(deDataSetScroll, scroll);
    DoAfterScroll();
  }
  return result;
}

// Editing -------------------------------------------------------------------

void TDataSet::CheckCanModify() const {
  if (GetCanModify()) return;
  const std::string texto = "No se puede modificar un conjunto de datos de solo lectura";
  throw EReadOnlyDataSet(Name().empty() ? texto : Name() + ": " + texto);
}

// Runs an edit hook until it succeeds or the error handler gives up. Without a handler the action
// stays daFail and the original exception goes on. Only EDatabaseError reaches the handler.
void TDataSet::CheckOperation(TOperationFn operation, const TDataSetErrorEvent& on_error) {
  for (;;) {
    try {
      UpdateCursorPos();
      (this->*operation)();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = daFail;
      if (on_error) on_error(this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
      // daRetry: the whole operation once more.
    }
  }
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  // There is no record to edit, so an empty dataset starts an insert instead.
  if (record_count_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  // Runs before the state changes: if the dataset refuses the edit, it stays in browse state.
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
}

void TDataSet::EndInsertAppend() {
  // Comes before the new-record event so that its handler can set field values. If the handler
  // throws, Resync reads the window afresh and the new row disappears.
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // Defaults set by the handler do not count as changes, so CheckBrowseMode cancels an insert
  // nobody has touched instead of posting it.
  modified_ = false;
  Notice(deDataSetChange);
  DoAfterInsert();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // Must be taken before the buffers move, while the active row is still the old record.
  const TBookmark old_current = record_count_ > 0 ? GetBookmark() : TBookmark();
  // The spare buffer goes to the active place and pushes the rest down: A B C with B active
  // becomes A, new row, B, C.
  MoveBuffer(record_count_, active_record_);
  char* buffer = ActiveBuffer();
  InitRecord(buffer);
  if (record_count_ == 0) {
    SetBookmarkFlag(buffer, bfBOF);
  } else if (static_cast<int>(old_current.size()) == bookmark_size_) {
    // The new row borrows the bookmark of the record it stands before, which gives
    // SetCurrentRecord a place to put the cursor. The size test skips the empty bookmark of a row
    // that has none.
    SetBookmarkData(buffer, old_current.data());
  }
  if (record_count_ < buffer_count_) ++record_count_;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  char* buffer = buffers_[0];
  InitRecord(buffer);
  // Makes SetCurrentRecord go to the end of the data, so the reads that follow fetch the last
  // records.
  SetBookmarkFlag(buffer, bfEOF);
  record_count_ = 1;
  bof_ = false;
  for (TDataSource* ds : data_sources_) {
    for (TDataLink* link : ds->Links()) link->first_record_ = 0;
  }
  // Fills the rows above the new one; each record read pushes the new row, and the active index
  // with it, one down.
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::CheckRequiredFields() {
  if (required_fields_ == 0) return;
  for (TField* f : fields_.list_) {
    // Read-only fields are passed over, as the user could not fill them. The control is focused
    // before the exception leaves.
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->IsNull()) {
      f->FocusControl();
      DatabaseErrorFmt("El campo '%s' debe tener un valor", {f->DisplayName()});
    }
  }
}

void TDataSet::Post() {
  UpdateRecord();
  // UpdateRecord also accepts dsSetKey; in that state the pending input is collected and nothing
  // is posted.
  if (state_ != dsEdit && state_ != dsInsert) return;
  Notice(deCheckBrowseMode);
  DoBeforePost();
  // If posting fails the exception leaves here, with the state still dsEdit or dsInsert, so the
  // input is kept.
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  // A dataset that has taken the posted record into the buffer spares the reads of Resync; the
  // window then starts over with that one row.
  if (TakePostedRecord(ActiveBuffer()))
    KeepActiveRecordOnly();
  else
    Resync(0);
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  // Remembered before the state changes: dropping an inserted row moves to another record,
  // dropping an edit does not.
  const bool scroll_events = state_ == dsInsert;
  if (scroll_events) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterCancel();
  if (scroll_events) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // A row not yet posted has nothing to delete in the data, so it is given up through Cancel.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (record_count_ == 0)
    DatabaseError("No se puede realizar esta operación con el conjunto de datos vacío", this);
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  // The cursor's record is gone, so Resync settles on the next one, or the prior one at the end of
  // the data.
  Resync(0);
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  Notice(deCheckBrowseMode);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      // Lets the controls hand over their input first, since that input may be what sets
      // modified_. Deciding earlier could cancel an edit that has changes.
      UpdateRecord();
      if (modified_) {
        Post();
      } else {
        Cancel();
      }
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  Fire(BeforeRefresh);
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
  Fire(AfterRefresh);
}

// Asks the linked controls to write their pending input into the fields; valid only while there is
// something to write to.
void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey) {
    DatabaseError("El conjunto de datos no está en modo de edición ni de inserción", this);
  }
  Notice(deUpdateRecord);
}

void TDataSet::SetFields(const std::vector<Variant>& values) {
  // Values go to the fields by position; surplus values are ignored, and an empty Variant leaves
  // its field as it is.
  const int n = std::min<int>(static_cast<int>(values.size()), FieldCount());
  for (int i = 0; i < n; ++i) {
    if (!values[i].IsEmpty()) fields_[i]->SetAsVariant(values[i]);
  }
}

void TDataSet::AppendRecord(const std::vector<Variant>& values) {
  Append();
  try {
    SetFields(values);
    Post();
  } catch (...) {
    // Whichever step failed, the unfinished row is dropped before the exception goes on.
    Cancel();
    throw;
  }
}

void TDataSet::InsertRecord(const std::vector<Variant>& values) {
  // Like AppendRecord, but the row goes in at the active position.
  Insert();
  try {
    SetFields(values);
    Post();
  } catch (...) {
    Cancel();
    throw;
  }
}

// Bookmarks -------------------------------------------------------------------

bool TDataSet::BookmarkAvailable() const {
  // A row that is being inserted is not flagged bfCurrent and so has no bookmark of its own.
  return state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert
             ? (record_count_ > 0 && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
             : false;
}

// Returns an empty bookmark when none is available, which GotoBookmark ignores; otherwise exactly
// bookmark_size_ bytes.
TBookmark TDataSet::GetBookmark() const {
  if (!BookmarkAvailable()) return {};
  TBookmark b(static_cast<std::size_t>(bookmark_size_), '\0');
  GetBookmarkData(ActiveBuffer(), b.data());
  return b;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  // A record that no longer exists throws here instead of landing on a neighbour, and a found one
  // is shown in the middle of the window.
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

// The default treats all bookmarks as equal; a dataset with an order has to override it.
int TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }

// Searching -------------------------------------------------------------------

bool TDataSet::Locate(const std::string&, const Variant&, TLocateOptions) { return false; }

Variant TDataSet::Lookup(const std::string&, const Variant&, const std::string&) {
  return Variant::Null();
}

bool TDataSet::FindRecord(bool, bool) { return false; }

bool TDataSet::FindRecordAndSet(bool restart, bool go_forward) {
  found_ = FindRecord(restart, go_forward);
  return found_;
}

void TDataSet::SetBlockReadSize(int value) {
  if (value < 0) value = 0;
  if (value > 0) {
    CheckActive();
    // A pending edit is posted or cancelled before block reading starts. Zero or a negative size
    // leads back to browsing.
    if (state_ != dsBrowse && state_ != dsBlockRead) CheckBrowseMode();
    SetState(dsBlockRead);
  } else if (state_ == dsBlockRead) {
    SetState(dsBrowse);
  }
  block_read_size_ = value;
}

// Provider interface: the defaults of a dataset that is no SQL store.

std::string TDataSet::PSGetTableName() { return {}; }
void TDataSet::PSSetCommandText(const std::string&) {}
// Joins the names with semicolons, the form that GetFieldList takes apart again; without index
// fields the result is empty.
std::string TDataSet::PSGetKeyFields() {
  std::string keys;
  for (TField* f : fields_.list_) {
    if (f->IsIndexField()) {
      if (!keys.empty()) keys += ';';
      keys += f->FieldName();
    }
  }
  return keys;
}
std::unique_ptr<TIndexDef> TDataSet::PSGetDefaultOrder() { return nullptr; }
std::unique_ptr<TIndexDefs> TDataSet::PSGetIndexDefs(TIndexOptions) { return nullptr; }
void TDataSet::PSSetParams(const TParams&) {}
TParams* TDataSet::PSGetParams() { return nullptr; }
void TDataSet::PSReset() {
  if (Active()) {
    // Forces UpdateCursorPos to place the cursor on the active record again, wherever it has been
    // moved.
    CursorPosChanged();
    UpdateCursorPos();
  }
}
void TDataSet::PSExecute() { DatabaseError("Este conjunto de datos no ejecuta órdenes", this); }
int TDataSet::PSExecuteStatement(const std::string&, const TParams*, TDataSet**) {
  DatabaseError("Este conjunto de datos no ejecuta órdenes SQL", this);
}
void TDataSet::PSStartTransaction() {}
void TDataSet::PSEndTransaction(bool) {}
bool TDataSet::PSInTransaction() { return false; }
bool TDataSet::PSIsSQLSupported() { return false; }
bool TDataSet::PSIsSQLBased() { return false; }
std::string TDataSet::PSGetQuoteChar() { return "\""; }
std::unique_ptr<EDatabaseError> TDataSet::PSGetUpdateException(const std::exception& e,
                                                               const EDatabaseError* previous) {
  // Stays 0 when previous is null or no EUpdateError, since the dynamic_cast then yields null.
  int prev_code = 0;
  if (const auto* u = dynamic_cast<const EUpdateError*>(previous)) prev_code = u->ErrorCode();
  return std::make_unique<EUpdateError>(e.what(), "", 0, prev_code);
}
bool TDataSet::PSUpdateRecord(TUpdateKind, TDataSet*) { return false; }

}  // namespace quarix::db
