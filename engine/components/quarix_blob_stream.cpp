/*
 * Reads and writes one BLOB field through the cursor's blob calls, keeping a byte position of its
 * own. The constructor checks field and state and opens the blob; Read, Write, Seek and SetSize
 * then work on the active record's buffer. Without a cursor or active record the stream stays
 * unopened and behaves as empty. What the destructor does depends on whether anything was
 * modified.
 */
#include "engine/components/quarix_blob_stream.h"

#include <algorithm>
#include <limits>

#include "engine/components/quarix_record.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/data_cursor.h"
#include "platform/db/db_errors.h"
#include "platform/db/field.h"

namespace quarix {

TQuarixBlobStream::TQuarixBlobStream(TQuarixBaseDataSet& dataset, db::TField& field,
                                     db::TBlobStreamMode mode)
    : dataset_(dataset), field_(field), cursor_(dataset.Cursor()), mode_(mode) {
  if (!field.IsBlob())
    db::DatabaseErrorFmt("Field '%s' is not a BLOB field", {field.DisplayName()}, &dataset);
  const db::TDataSetState s = dataset.State();
  if (mode != db::bmRead) {
    // A write the record would never store must not look like it worked.
    if (s != db::dsEdit && s != db::dsInsert)
      db::DatabaseError("Table is not in edit or insert mode", &dataset);
    if (field.ReadOnly())
      db::DatabaseErrorFmt("Field '%s' cannot be modified", {field.DisplayName()}, &dataset);
  }
  // Leaves opened_ false, so reads and permitted writes return 0 and the destructor has nothing to
  // release.
  if (cursor_ == nullptr || !dataset.GetActiveRecordBuffer(record_) || record_ == nullptr) return;
  cursor_->Blobs().OpenBlob(field.FieldNo(), Record(), false, false,
                            mode == db::bmRead ? kBlobOpenRead : kBlobOpenWrite);
  // Has to be set before Truncate, because SetSize does nothing on an unopened stream.
  opened_ = true;
  // Write mode starts from an empty value. This already marks the stream as modified, even if no
  // byte is ever written.
  if (mode == db::bmWrite) Truncate();
}

// Exceptions are swallowed in both branches, since one leaving a destructor would end the program.
// An unmodified blob is freed here.
TQuarixBlobStream::~TQuarixBlobStream() {
  if (!opened_) return;
  if (modified_) {
    // The value stays open with the record until it is posted or cancelled;
    // controls learn of the new value now.
    try {
      dataset_.DataEvent(db::deFieldChange, reinterpret_cast<std::intptr_t>(&field_));
    } catch (...) {
    }
    return;
  }
  try {
    cursor_->Blobs().FreeBlob(field_.FieldNo(), Record(), false);
  } catch (...) {
  }
}

std::span<std::uint8_t> TQuarixBlobStream::Record() const {
  return {record_, cursor_->GetRecordSize()};
}

std::int64_t TQuarixBlobStream::Read(void* buffer, std::int64_t count) {
  if (!opened_ || count <= 0) return 0;
  const std::int64_t size = GetBlobSize();
  if (position_ >= size) return 0;
  // Clips the request to what is left: with size 10, position 7 and count 8, it asks for 3 bytes.
  const std::int64_t n = std::min(count, size - position_);
  const std::uint32_t got = cursor_->Blobs().GetBlob(
      field_.FieldNo(), Record(), false,
      std::span<std::uint8_t>(static_cast<std::uint8_t*>(buffer), static_cast<std::size_t>(n)),
      static_cast<std::uint32_t>(position_));
  // Advances by the bytes actually delivered, which may be fewer than were asked for.
  position_ += got;
  return got;
}

std::int64_t TQuarixBlobStream::Write(const void* buffer, std::int64_t count) {
  if (mode_ == db::bmRead) db::DatabaseError("Table is not in edit or insert mode", &dataset_);
  if (!opened_ || count <= 0) return 0;
  // Offsets are passed to the cursor as 32-bit numbers, so a write must end at or below
  // 4294967295.
  if (position_ + count > std::numeric_limits<std::uint32_t>::max())
    db::DatabaseError("BLOB value too large", &dataset_);
  cursor_->Blobs().PutBlob(field_.FieldNo(), Record(), false,
                           std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(buffer),
                                                         static_cast<std::size_t>(count)),
                           static_cast<std::uint32_t>(position_));
  position_ += count;
  modified_ = true;
  return count;
}

std::int64_t TQuarixBlobStream::Seek(std::int64_t offset, db::TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == db::soCurrent) base = position_;
  if (origin == db::soEnd) base = GetBlobSize();
  // A target before the start becomes 0. There is no upper limit: a position past the end is kept,
  // and Read returns 0 there.
  position_ = std::max<std::int64_t>(0, base + offset);
  return position_;
}

void TQuarixBlobStream::SetSize(std::int64_t size) {
  if (mode_ == db::bmRead) db::DatabaseError("Table is not in edit or insert mode", &dataset_);
  if (!opened_) return;
  if (size < 0 || size > std::numeric_limits<std::uint32_t>::max())
    db::DatabaseError("BLOB value too large", &dataset_);
  cursor_->Blobs().TruncateBlob(field_.FieldNo(), Record(), false,
                                static_cast<std::uint32_t>(size));
  modified_ = true;
  // Shrinking pulls the position back to the new end; growing leaves it where it was.
  position_ = std::min(position_, size);
}

// Cuts the value off at the current position.
void TQuarixBlobStream::Truncate() { SetSize(position_); }

std::int64_t TQuarixBlobStream::GetBlobSize() {
  if (!opened_) return 0;
  return cursor_->Blobs().GetBlobSize(field_.FieldNo(), Record(), false);
}

}  // namespace quarix
