/*
 * Presents one record held in an engine buffer as a dataset of exactly one row, so that code
 * written for datasets can read and change it in place. TQuarixRecord passes the cursor and buffer
 * pointers to the dataset, then opens or refreshes it. Opening builds the field definitions from
 * the cursor's descriptions, and each later field access looks up its description by number and
 * lets the cursor convert between record bytes and a field value. The pointers are borrowed, so
 * they must stay valid for as long as fields are read or written. Writes land in the engine's
 * buffer at once; posting adds nothing to them.
 */
#include "engine/components/quarix_record.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "engine/core/data_table.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/data_cursor.h"
#include "platform/db/db_errors.h"
#include "platform/db/field_defs.h"
#include "platform/db/stream.h"

namespace quarix {

namespace {
// The record lives in the engine's buffer; the dataset's own buffers only
// carry the calculated area.
constexpr int kSpareBufferBytes = 16;
}  // namespace

// ---- TQuarixBaseDataSet ----

void TQuarixBaseDataSet::AddFieldDesc(const TFieldDescAttributes& a) {
  // An unknown type adds no definition, so no field is created for that column.
  if (a.DataType == db::ftUnknown) return;
  // The update bracket has to be closed on the error path too, or the definitions would stay in
  // update mode.
  FieldDefs().BeginUpdate();
  try {
    // An autoincrement column is defined as not required, whatever its attributes say.
    db::TFieldDef* def = FieldDefs().Add(a.Name, a.DataType, a.Size,
                                         a.DataType == db::ftAutoInc ? false : a.Required);
    // The engine's field number is kept on the definition because DescOf finds the column by it,
    // not by its place in the list.
    def->SetFieldNo(a.FieldNo);
  } catch (...) {
    FieldDefs().EndUpdate();
    throw;
  }
  FieldDefs().EndUpdate();
}

// ---- TQuarixRecordDataSet ----

TQuarixRecordDataSet::TQuarixRecordDataSet(db::TComponent* owner) : TQuarixBaseDataSet(owner) {}

// Closing can raise, and an exception leaving a destructor would end the program, so it is
// swallowed here.
TQuarixRecordDataSet::~TQuarixRecordDataSet() {
  BeginDestroy();
  try {
    Close();
  } catch (...) {
  }
}

// Only stores the pointers; nothing is copied, owned or refreshed. Attach closes or refreshes the
// dataset around this call so that fields don't go on showing the previous record.
void TQuarixRecordDataSet::SetRecord(TDataCursor* cursor, std::int32_t recNo, std::uint8_t* buffer,
                                     std::uint8_t* oldBuffer, bool useTableFields) {
  cursor_ = cursor;
  recNo_ = recNo;
  buffer_ = buffer;
  oldBuffer_ = oldBuffer;
  useTableFields_ = useTableFields;
}

// The result is true even when the chosen pointer is null, so callers test the pointer itself. In
// the old-value state reads go to the record as it was before the change.
bool TQuarixRecordDataSet::GetActiveRecordBuffer(std::uint8_t*& buffer) {
  buffer = State() == db::dsOldValue ? oldBuffer_ : buffer_;
  return true;
}

void TQuarixRecordDataSet::ClearFieldDefs() { FieldDefs().Clear(); }

void TQuarixRecordDataSet::InternalInitFieldDefs() {
  ClearFieldDefs();
  if (cursor_ == nullptr) return;
  // Table fields and cursor fields are counted and numbered separately; the flag has to pick the
  // same set here and in DescOf.
  const int count = useTableFields_ ? cursor_->Table().GetFieldCount() : cursor_->GetFieldCount();
  for (int i = 0; i < count; ++i) {
    // Both lookups count from one, so the first pass, with i = 0, asks for field 1.
    const TFieldDesc& desc = useTableFields_ ? cursor_->GetTableFieldDesc(i + 1)
                                             : cursor_->FieldAt(static_cast<std::size_t>(i) + 1);
    // Helper columns of SQL results stay out of sight.
    if (desc.Excluded) continue;
    AddFieldDesc(GetFieldDescAttributes(desc));
  }
}

void TQuarixRecordDataSet::InternalOpen() {
  // A cursor is enough to open; a missing record buffer shows up later, as an error from
  // GetRecord.
  if (cursor_ == nullptr) db::DatabaseError("No record to show", this);
  InitFieldDefs();
  keyFields_.clear();
  // Key columns are remembered by field number, the form GetIsIndexField compares with.
  for (std::size_t i = 0; i < cursor_->GetKeyFieldCount(); ++i)
    keyFields_.push_back(static_cast<std::int16_t>(cursor_->GetKeyField(i).Desc.FieldNo));
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // Position 0 is before the record, 1 on it and 2 after it, so the first step forward reaches the
  // record.
  position_ = 0;
  open_ = true;
}

void TQuarixRecordDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  keyFields_.clear();
  open_ = false;
}

// With 40 bytes of calculated fields this gives 56 zeroed bytes. That can be far less than
// GetRecordSize reports, so an engine record must not be copied into such a buffer.
char* TQuarixRecordDataSet::AllocRecordBuffer() {
  const int size = CalcFieldsSize() + kSpareBufferBytes;
  char* b = new char[static_cast<std::size_t>(size)];
  std::memset(b, 0, static_cast<std::size_t>(size));
  return b;
}

void TQuarixRecordDataSet::FreeRecordBuffer(char*& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

int TQuarixRecordDataSet::GetRecordSize() const {
  return cursor_ == nullptr ? 0 : cursor_->GetRecordSize();
}

// Moves the position without filling the buffer. From 0, gmNext gives 1 and grOK, and another
// gives 2 and grEOF; from 2, gmPrior gives 1 and grOK. The remaining mode only reports where the
// position stands.
db::TGetResult TQuarixRecordDataSet::GetRecord(char* /*buffer*/, db::TGetMode mode,
                                               bool /*doCheck*/) {
  if (cursor_ == nullptr || buffer_ == nullptr) return db::grError;
  switch (mode) {
    case db::gmNext:
      ++position_;
      return position_ < 2 ? db::grOK : db::grEOF;
    case db::gmPrior:
      --position_;
      return position_ < 1 ? db::grBOF : db::grOK;
    default:
      if (position_ == 1) return db::grOK;
      return position_ > 1 ? db::grEOF : db::grBOF;
  }
}

// Numbers of zero or below yield null, which the readers treat as a null value and SetFieldData as
// nothing to write.
const TFieldDesc* TQuarixRecordDataSet::DescOf(int fieldNo) const {
  if (cursor_ == nullptr || fieldNo <= 0) return nullptr;
  return useTableFields_ ? cursor_->FindTableFieldByNumber(fieldNo)
                         : cursor_->FindCursorFieldByNumber(fieldNo);
}

// Copies the value at its full length, so the caller's buffer must have room for it. A null buffer
// only asks whether the field has a value.
bool TQuarixRecordDataSet::GetFieldData(int fieldNo, void* buffer) {
  std::uint8_t* record = nullptr;
  GetActiveRecordBuffer(record);
  const TFieldDesc* desc = DescOf(fieldNo);
  if (record == nullptr || desc == nullptr) return false;
  const TFieldValue value = cursor_->ReadFieldValue(
      *desc, std::span<const std::uint8_t>(record, cursor_->GetRecordSize()));
  if (value.IsNull) return false;
  if (buffer != nullptr && !value.Bytes.empty())
    std::memcpy(buffer, value.Bytes.data(), value.Bytes.size());
  return true;
}

bool TQuarixRecordDataSet::GetFieldData(db::TField* field, void* buffer) {
  std::uint8_t* record = nullptr;
  GetActiveRecordBuffer(record);
  const TFieldDesc* desc = DescOf(field->FieldNo());
  if (record == nullptr || desc == nullptr) return false;
  const TFieldValue value = cursor_->ReadFieldValue(
      *desc, std::span<const std::uint8_t>(record, cursor_->GetRecordSize()));
  if (value.IsNull) return false;
  if (buffer != nullptr) {
    // The field's native form is the engine's record form, texts included.
    const std::size_t room = static_cast<std::size_t>(std::max(field->DataSize(), 0));
    // Copies what fits and clears the rest: with a data size of 10 and a value of 4 bytes, 4 are
    // copied and 6 zeroed, so no old bytes remain behind a short value.
    const std::size_t n = std::min(room, value.Bytes.size());
    if (n > 0) std::memcpy(buffer, value.Bytes.data(), n);
    if (n < room) std::memset(static_cast<char*>(buffer) + n, 0, room - n);
  }
  return true;
}

void TQuarixRecordDataSet::SetFieldData(db::TField* field, const void* buffer) {
  const db::TDataSetState s = State();
  if (s != db::dsEdit && s != db::dsInsert && s != db::dsSetKey)
    db::DatabaseError("Table is not in edit or insert mode", this);
  const TFieldDesc* desc = DescOf(field->FieldNo());
  if (desc == nullptr || buffer_ == nullptr) return;
  // Validation comes before the write, so a rejected value leaves the record as it was.
  field->Validate(buffer);
  const std::span<std::uint8_t> record(buffer_, cursor_->GetRecordSize());
  // The engine reads the whole width of the field from the value.
  std::vector<std::uint8_t> value;
  if (buffer != nullptr) {
    // The copy is as wide as the larger of the two sizes, plus a zero byte. With a column size of
    // 20 and a data size of 21, 22 bytes are set aside and 21 filled.
    const std::size_t width =
        std::max<std::size_t>(desc->Size, static_cast<std::size_t>(field->DataSize()));
    value.assign(width + 1, 0);
    std::memcpy(value.data(), buffer, static_cast<std::size_t>(std::max(field->DataSize(), 0)));
  }
  // Clearing a field passes a null pointer, which keeps it distinct from a value made of zeros.
  cursor_->WriteFieldValue(*desc, record, false, false, buffer == nullptr ? nullptr : value.data());
  // Sent after the write, so listeners that read the field get the new value.
  DataEvent(db::deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

bool TQuarixRecordDataSet::GetIsIndexField(db::TField* field) {
  return std::find(keyFields_.begin(), keyFields_.end(), field->FieldNo()) != keyFields_.end();
}

// Returns the number of bytes read. The vector is enlarged when too small but never shrunk, so its
// size can exceed the result.
int TQuarixRecordDataSet::GetBlobFieldData(int fieldNo, std::vector<std::uint8_t>& buffer) {
  std::uint8_t* record = nullptr;
  GetActiveRecordBuffer(record);
  if (record == nullptr || cursor_ == nullptr) return 0;
  const std::span<std::uint8_t> span(record, cursor_->GetRecordSize());
  const std::uint32_t size =
      cursor_->Blobs().OpenBlob(fieldNo, span, false, useTableFields_, kBlobOpenRead);
  std::uint32_t read = 0;
  try {
    if (buffer.size() < size) buffer.resize(size);
    read = cursor_->Blobs().GetBlob(fieldNo, span, useTableFields_,
                                    std::span<std::uint8_t>(buffer.data(), size), 0);
  } catch (...) {
    // The BLOB opened above is released on both paths, whether or not the read succeeds.
    cursor_->Blobs().FreeBlob(fieldNo, span, useTableFields_);
    throw;
  }
  cursor_->Blobs().FreeBlob(fieldNo, span, useTableFields_);
  return static_cast<int>(read);
}

std::unique_ptr<db::TStream> TQuarixRecordDataSet::CreateBlobStream(db::TField* field,
                                                                    db::TBlobStreamMode mode) {
  if (mode != db::bmRead)
    db::DatabaseErrorFmt("Field '%s' cannot be modified", {field->DisplayName()}, this);
  auto stream = std::make_unique<db::TMemoryStream>();
  std::vector<std::uint8_t> bytes;
  // The whole value is copied to memory, so the stream stays usable after the record moves on. An
  // empty BLOB gives an empty stream.
  const int n = GetBlobFieldData(field->FieldNo(), bytes);
  if (n > 0) stream->WriteBuffer(bytes.data(), n);
  stream->SetPosition(0);
  return stream;
}

// ---- TQuarixRecord ----

TQuarixRecord::TQuarixRecord() : dataset_(std::make_unique<TQuarixRecordDataSet>(nullptr)) {}

TQuarixRecord::~TQuarixRecord() = default;

void TQuarixRecord::Attach(TDataCursor* cursor, std::int32_t recNo, std::uint8_t* buffer,
                           std::uint8_t* oldBuffer, bool useTableFields) {
  // With the same cursor the open dataset keeps its fields and only refreshes. Another cursor can
  // have other columns, so the dataset is closed first, while it still holds the old cursor.
  const bool sameLayout = dataset_->Active() && dataset_->Cursor() == cursor;
  if (!sameLayout && dataset_->Active()) dataset_->Close();
  dataset_->SetRecord(cursor, recNo, buffer, oldBuffer, useTableFields);
  if (dataset_->Active())
    dataset_->Refresh();
  else
    dataset_->Open();
}

void TQuarixRecord::Edit() { dataset_->Edit(); }

bool TQuarixRecord::IsEditing() const { return dataset_->State() == db::dsEdit; }

// Does nothing outside edit state, so it can follow a handler that never called Edit. Changed
// bytes are already in the engine's buffer; this only ends the editing state.
void TQuarixRecord::Finish() {
  if (!IsEditing()) return;
  if (dataset_->Modified())
    dataset_->Post();
  else
    dataset_->Cancel();
}

}  // namespace quarix
