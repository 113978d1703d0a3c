// Blocks of records and of record changes served in one call, so that a
// client needs one exchange for many records, and the server's position
// sync that puts its cursor back where the client stands.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>

#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/field_types.h"
#include "engine/core/remote/request_codes.h"
#include "engine/core/util/quietly.h"
#include "engine/core/util/scope_exit.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/local/local_cursor_backend.h"

namespace quarix {

namespace {

// Outcome of one entry of a change or refresh block, in its record header.
constexpr std::uint8_t kEntryDone = 0;
// Two cases share this status: a key that could no longer be found, and in DeleteBlock an entry
// that was just deleted as asked. They differ in the record number slot, because only the first
// goes through SetOutcome and gets an error code there.
constexpr std::uint8_t kEntryGone = 1;
constexpr std::uint8_t kEntryFailed = 2;

// Turns a record buffer into a bare report. The zero fill has to come first, since the status and
// number it would otherwise erase live in the same buffer. The record number slot carries the
// error code, so a reader must look at the status before taking that number as a record number.
void SetOutcome(std::span<std::uint8_t> record, std::uint8_t status, TErrorCode code) {
  std::fill(record.begin(), record.end(), std::uint8_t{0});
  TDataCursor::SetRecordStatus(record, status);
  TDataCursor::SetRecordNumber(record, code);
}

// The code a failed entry reports: an engine error's own, 11047 otherwise.
TErrorCode CodeOf(std::exception_ptr failure) { return GetExceptionErrorCode(failure); }

}  // namespace

// The products are formed in 64 bits so that a large count cannot wrap and pass the test. For
// instance, 70000 records of 70000 bytes are 4,900,000,000 bytes, which 32 bits would cut to
// 605,032,704. The fill loops take their subspans without further checks and rely on this one.
void TDataCursor::CheckBlockArrays(std::uint32_t count, std::span<std::uint8_t> records,
                                   std::span<std::uint8_t> keys) const {
  if (std::uint64_t{count} * recordSize_ > records.size() ||
      std::uint64_t{count} * GetKeyLength() > keys.size())
    RaiseCursorError(QUARIX_OUTOFRANGE);
}

// ---- Filling ----

TErrorCode TDataCursor::FillRecordsForward(std::uint32_t& count, std::span<std::uint8_t> records,
                                           std::span<std::uint8_t> keys) {
  const std::uint32_t keyLength = GetKeyLength();
  for (std::uint32_t i = 0; i < count; ++i) {
    // The loop steps before it reads, so a fill starts with the record after the current one.
    // Before the first record there is nothing to step from, and GoToFirst takes the place of the
    // step. With eof_ set no step is made. A count of 0 leaves the cursor where it was.
    if (bof_)
      GoToFirst();
    else if (!eof_)
      MoveCursor(1);
    ReadCurrentRecord(rdForward);
    SkipInvisible(rdForward);
    const auto record = records.subspan(std::size_t{i} * recordSize_, recordSize_);
    const auto key = keys.subspan(std::size_t{i} * keyLength, keyLength);
    // Running out is reported by the return code and by count together: if 10 records were wanted
    // and 4 were found, i is 4 here, slots 0 to 3 are good and count becomes 4. Just this one slot
    // is zeroed; later slots keep what the caller had in them.
    if (eof_) {
      std::fill(record.begin(), record.end(), std::uint8_t{0});
      std::fill(key.begin(), key.end(), std::uint8_t{0});
      count = i;
      return QUARIX_EOF;
    }
    // The copy is limited by both sizes, so a current record buffer shorter than recordSize_ is
    // not read past its end.
    std::copy_n(currentRecord_.begin(), std::min<std::size_t>(recordSize_, currentRecord_.size()),
                record.begin());
    GetCurrentKey(key);
  }
  return QUARIX_NONE;
}

// Walks towards the start of the index but fills the slots from the last one down, so the records
// still come out in ascending index order. On return count holds the number stored, and QUARIX_BOF
// tells that the start was reached before the block was full.
TErrorCode TDataCursor::FillRecordsBackward(std::uint32_t& count, std::span<std::uint8_t> records,
                                            std::span<std::uint8_t> keys, bool compact) {
  const std::uint32_t keyLength = GetKeyLength();
  std::uint32_t stored = 0;
  TErrorCode result = QUARIX_NONE;
  for (std::uint32_t i = count; i-- > 0;) {
    if (eof_)
      GoToLast();
    else if (!bof_)
      MoveCursor(-1);
    ReadCurrentRecord(rdBackward);
    SkipInvisible(rdBackward);
    const auto record = records.subspan(std::size_t{i} * recordSize_, recordSize_);
    const auto key = keys.subspan(std::size_t{i} * keyLength, keyLength);
    if (bof_) {
      std::fill(record.begin(), record.end(), std::uint8_t{0});
      std::fill(key.begin(), key.end(), std::uint8_t{0});
      result = QUARIX_BOF;
      break;
    }
    std::copy_n(currentRecord_.begin(), std::min<std::size_t>(recordSize_, currentRecord_.size()),
                record.begin());
    GetCurrentKey(key);
    ++stored;
  }
  // A short block sits at the tail of the arrays and is moved to the front, where callers expect
  // it. With count 5 and 2 records stored, they lie in slots 3 and 4, from is 3, and they move to
  // slots 0 and 1. The ranges may overlap, which std::copy allows because the target starts before
  // the source.
  if (compact && stored < count && stored > 0) {
    const std::size_t from = count - stored;
    std::copy(records.begin() + from * recordSize_, records.begin() + count * recordSize_,
              records.begin());
    std::copy(keys.begin() + from * keyLength, keys.begin() + count * std::size_t{keyLength},
              keys.begin());
  }
  count = stored;
  return result;
}

// ---- Read blocks ----

TErrorCode TDataCursor::ReadFirstRecordBlock(std::uint32_t& count, std::span<std::uint8_t> records,
                                             std::span<std::uint8_t> keys) {
  return backend_->ReadBlock({.Start = TBlockStart::First}, count, records, keys);
}

TErrorCode TDataCursor::ReadNextRecordBlock(std::uint32_t& count, std::span<std::uint8_t> records,
                                            std::span<std::uint8_t> keys) {
  return backend_->ReadBlock({.Start = TBlockStart::Next}, count, records, keys);
}

TErrorCode TDataCursor::ReadPriorRecordBlock(std::uint32_t& count, std::span<std::uint8_t> records,
                                             std::span<std::uint8_t> keys) {
  return backend_->ReadBlock({.Start = TBlockStart::Prior}, count, records, keys);
}

TErrorCode TDataCursor::ReadLastRecordBlock(std::uint32_t& count, std::span<std::uint8_t> records,
                                            std::span<std::uint8_t> keys) {
  return backend_->ReadBlock({.Start = TBlockStart::Last}, count, records, keys);
}

TErrorCode TDataCursor::ReadAbsoluteRecordBlock(std::int32_t recNo, std::uint32_t& count,
                                                std::span<std::uint8_t> records,
                                                std::span<std::uint8_t> keys) {
  return backend_->ReadBlock({.Start = TBlockStart::Absolute, .Number = recNo}, count, records,
                             keys);
}

TErrorCode TDataCursor::ReadBookmarkRecordBlock(
    std::int32_t offset, std::span<const std::uint8_t> bookmark, std::uint32_t& count,
    std::span<std::uint8_t> records, std::span<std::uint8_t> keys, bool returnToBookmark) {
  return backend_->ReadBlock({.Start = TBlockStart::Bookmark,
                              .Number = offset,
                              .Bookmark = bookmark,
                              .ReturnToBookmark = returnToBookmark},
                             count, records, keys);
}

// Here count is the number wanted on entry and the number stored on return. Sizes are checked
// before the cursor moves, so a rejected call leaves the position alone. One read access then
// spans both the positioning and the fill.
TErrorCode TLocalCursorBackend::ReadBlock(const TBlockRead& read, std::uint32_t& count,
                                          std::span<std::uint8_t> records,
                                          std::span<std::uint8_t> keys) {
  c_.CheckBlockArrays(count, records, keys);
  // ReadFromBookmark copies GetKeyLength() bytes out of the bookmark, so a shorter one has to be
  // refused here.
  if (read.Start == TBlockStart::Bookmark && read.Bookmark.size() < c_.GetKeyLength())
    c_.RaiseCursorError(QUARIX_INVALIDKEY);
  TReadAccess access(c_);
  TErrorCode result = QUARIX_NONE;
  switch (read.Start) {
    // Finds the first visible record, then backs off by one, because the fill steps forward before
    // its first read. Without the step back the block would begin with the second visible record.
    case TBlockStart::First:
      c_.GoToFirst();
      c_.ReadCurrentRecord(rdForward);
      c_.SkipInvisible(rdForward);
      c_.MoveCursor(-1);
      result = c_.FillRecordsForward(count, records, keys);
      break;
    // No positioning is needed: a full block leaves the cursor on its last record, and the fill
    // begins with the one after it, so successive calls neither repeat nor skip a record.
    case TBlockStart::Next:
      result = c_.FillRecordsForward(count, records, keys);
      break;
    case TBlockStart::Prior:
      result = c_.FillRecordsBackward(count, records, keys, true);
      break;
    // The mirror of First: the step past the last visible record is undone by the backward fill's
    // own first step.
    case TBlockStart::Last:
      c_.GoToLast();
      c_.ReadCurrentRecord(rdBackward);
      c_.SkipInvisible(rdBackward);
      c_.MoveCursor(1);
      result = c_.FillRecordsBackward(count, records, keys, true);
      break;
    case TBlockStart::Absolute:
      c_.GoToRecNo(read.Number);
      c_.ReadCurrentRecord(rdForward);
      c_.SkipInvisible(rdForward);
      result = c_.FillRecordsForward(count, records, keys);
      break;
    case TBlockStart::Bookmark:
      result = ReadFromBookmark(read, count, records, keys);
      break;
  }
  access.End();
  return result;
}

TErrorCode TLocalCursorBackend::ReadFromBookmark(const TBlockRead& read, std::uint32_t& count,
                                                 std::span<std::uint8_t> records,
                                                 std::span<std::uint8_t> keys) {
  const std::int32_t offset = read.Number;
  if (!c_.SetToBookmark(read.Bookmark, false, true)) {
    count = 0;
    return QUARIX_EOF;
  }
  // Kept apart: the arrays may be where the bookmark came from.
  const std::vector<std::uint8_t> mark(read.Bookmark.begin(),
                                       read.Bookmark.begin() + c_.GetKeyLength());
  // The fill adds one step itself, so the cursor moves by offset - 1 here. Offset 1 needs no move
  // and starts with the record after the bookmark, offset 0 moves back one and starts with the
  // bookmarked record, and offset 3 moves on by two. The subtraction is done in 64 bits and
  // clamped, as INT32_MIN - 1 would overflow.
  if (offset != 1) {
    c_.MoveCursor(
        static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{offset} - 1, INT32_MIN)));
    const TReadDirection direction = offset < 1 ? rdBackward : rdForward;
    c_.ReadCurrentRecord(direction);
    c_.SkipInvisible(direction);
  }
  // With eof_ still set the fill would not step at all, so it is cleared to let the loop try the
  // move and find the end for itself.
  c_.eof_ = false;
  const TErrorCode result = c_.FillRecordsForward(count, records, keys);
  if (read.ReturnToBookmark) c_.SetToBookmark(mark, false, true);
  return result;
}

void TDataCursor::RefreshRecordBlock(std::uint32_t count, std::span<std::uint8_t> records,
                                     std::span<std::uint8_t> keys) {
  CheckBlockArrays(count, records, keys);
  // Done once for the whole block, not for each entry.
  if (!GetSession().StrictChangeDetection()) Refresh();
  const std::uint32_t keyLength = GetKeyLength();
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto record = records.subspan(std::size_t{i} * recordSize_, recordSize_);
    const auto key = keys.subspan(std::size_t{i} * keyLength, keyLength);
    std::exception_ptr failure;
    try {
      // Every entry is looked up by its own key and reports its own outcome, so a missing or
      // failing one does not stop the rest. The key slot is rewritten only after a successful
      // read; otherwise the caller keeps the key it passed in.
      if (!SetToBookmark(key, false, false)) {
        SetOutcome(record, kEntryGone, QUARIX_KEYORRECDELETED);
        continue;
      }
      const TErrorCode read = GetCurRecord(record, false);
      if (read != QUARIX_NONE) {
        SetOutcome(record, kEntryGone, QUARIX_KEYORRECDELETED);
        continue;
      }
      SetRecordStatus(record, kEntryDone);
      GetCurrentKey(key);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) SetOutcome(record, kEntryFailed, CodeOf(failure));
  }
}

// ---- Change blocks ----

void TDataCursor::ApplyBlockValues(std::span<const TBlockFieldValue> values,
                                   std::span<std::uint8_t> record) {
  // There must be exactly one value for each field, in field order: field 1 takes values[0].
  // Computed fields are skipped below but still occupy their place in the list.
  if (values.size() != GetFieldCount() || record.size() < recordSize_)
    RaiseCursorError(QUARIX_OUTOFRANGE);
  for (int i = 1; i <= GetFieldCount(); ++i) {
    const TFieldDesc& desc = FieldDescByNumber(i);
    const TBlockFieldValue& value = values[static_cast<std::size_t>(i - 1)];
    if (desc.Computed) continue;
    // Truncating first keeps old content from surviving behind a shorter new value. Null and empty
    // both end as a blob of length 0. The blobs stay open here; the block methods close them
    // through ReleaseRecordHandles.
    if (desc.FieldType == ftBlob) {
      blobs_.OpenBlob(i, record, true, false, kBlobOpenWrite);
      blobs_.TruncateBlob(i, record, false, 0);
      if (!value.IsNull && !value.Bytes.empty()) blobs_.PutBlob(i, record, false, value.Bytes, 0);
      continue;
    }
    if (value.IsNull) {
      PutFieldValue(i, record, nullptr);
      continue;
    }
    // PutFieldValue gets a bare pointer and cannot see the length, so a value of 4 bytes for a
    // field of 8 has to be stopped here. Extra bytes are accepted.
    if (value.Bytes.size() < desc.PhysicalSize)
      RaiseCursorError(QUARIX_OUTOFRANGE, {.FieldName = desc.Name});
    PutFieldValue(i, record, value.Bytes.data());
  }
}

// Closes the blobs still open for this record buffer. OpenCount is set to 1 whatever number of
// opens had built up, as FreeBlob is called just once for each. Callers run this before
// SetOutcome, whose zero fill would wipe the record that FindOpenBlob is given.
void TDataCursor::ReleaseRecordHandles(std::span<std::uint8_t> record) noexcept {
  if (table_ == nullptr) return;
  Quietly([&] {
    for (int i = 1; i <= table_->GetFieldCount(); ++i) {
      const TFieldDesc& desc = TableFieldDescByNumber(i);
      if (TBlobBuffer* value = blobs_.FindOpenBlob(desc, record)) {
        value->OpenCount = 1;
        blobs_.FreeBlob(i, record, true);
      }
    }
  });
}

void TDataCursor::AddRecordBlock(std::uint32_t& done, std::span<const TBlockFieldValue> values,
                                 std::span<std::uint8_t> key, std::span<std::uint8_t> record) {
  return backend_->ChangeBlock(false, done, values, key, record);
}

void TLocalCursorBackend::ChangeBlock(bool update, std::uint32_t& done,
                                      std::span<const TDataCursor::TBlockFieldValue> values,
                                      std::span<std::uint8_t> key, std::span<std::uint8_t> record) {
  if (update)
    UpdateBlockRecord(done, values, key, record);
  else
    AddBlockRecord(done, values, key, record);
}

// Handles a single record, so done ends as 0 or 1. Errors raised while adding do not reach the
// caller as exceptions but are written into the record as kEntryFailed with their code.
void TLocalCursorBackend::AddBlockRecord(std::uint32_t& done,
                                         std::span<const TDataCursor::TBlockFieldValue> values,
                                         std::span<std::uint8_t> key,
                                         std::span<std::uint8_t> record) {
  done = 0;
  std::exception_ptr failure;
  try {
    if (record.size() < c_.recordSize_ || key.size() < c_.GetKeyLength())
      c_.RaiseCursorError(QUARIX_OUTOFRANGE);
    c_.ApplyBlockValues(values, record);
    c_.AppendRecord(record, true, false, false, false, true);
    c_.GetCurrentKey(key);
  } catch (...) {
    failure = std::current_exception();
    // The cancel runs quietly so that a second error cannot replace the one already captured,
    // which is the one reported.
    Quietly([&] { c_.CancelRecord(); });
  }
  c_.ReleaseRecordHandles(record);
  if (failure) {
    SetOutcome(record, kEntryFailed, CodeOf(failure));
    return;
  }
  c_.SetRecordStatus(record, kEntryDone);
  done = 1;
}

void TDataCursor::UpdateRecordBlock(std::uint32_t& done, std::span<const TBlockFieldValue> values,
                                    std::span<std::uint8_t> key, std::span<std::uint8_t> record) {
  return backend_->ChangeBlock(true, done, values, key, record);
}

void TLocalCursorBackend::UpdateBlockRecord(std::uint32_t& done,
                                            std::span<const TDataCursor::TBlockFieldValue> values,
                                            std::span<std::uint8_t> key,
                                            std::span<std::uint8_t> record) {
  done = 0;
  std::exception_ptr failure;
  try {
    if (record.size() < c_.recordSize_ || key.size() < c_.GetKeyLength())
      c_.RaiseCursorError(QUARIX_OUTOFRANGE);
    // Returning directly is fine at this point, as no blob has been opened for the record yet.
    if (!c_.SetToBookmark(key, false, false)) {
      SetOutcome(record, kEntryGone, QUARIX_KEYORRECDELETED);
      return;
    }
    if (c_.GetCurRecord(record, true) != QUARIX_NONE) c_.RaiseCursorError(QUARIX_KEYORRECDELETED);
    // Only failures after the record has been fetched need CancelRecord, hence the inner block. It
    // rethrows so that the outer handler captures the error for the report.
    try {
      c_.ApplyBlockValues(values, record);
      c_.ModifyRecord(record, true, false, true);
    } catch (...) {
      Quietly([&] { c_.CancelRecord(); });
      throw;
    }
    // Read after the change, since new values in indexed fields can give the record a different
    // key.
    c_.GetCurrentKey(key);
  } catch (...) {
    failure = std::current_exception();
  }
  c_.ReleaseRecordHandles(record);
  if (failure) {
    SetOutcome(record, kEntryFailed, CodeOf(failure));
    return;
  }
  c_.SetRecordStatus(record, kEntryDone);
  done = 1;
}

void TDataCursor::DeleteRecordBlock(std::uint32_t n, std::uint32_t& done,
                                    std::span<const std::uint8_t> keys,
                                    std::span<std::uint8_t> records) {
  // Both backends walk n records and n keys of the caller's buffers.
  done = 0;
  // This check raises to the caller, unlike the errors of single entries, which DeleteBlock writes
  // into their records. Because done is already 0, the caller sees that nothing was deleted.
  if (std::uint64_t{n} * recordSize_ > records.size() ||
      std::uint64_t{n} * GetKeyLength() > keys.size())
    RaiseCursorError(QUARIX_OUTOFRANGE);
  return backend_->DeleteBlock(n, done, keys, records);
}

void TLocalCursorBackend::DeleteBlock(std::uint32_t n, std::uint32_t& done,
                                      std::span<const std::uint8_t> keys,
                                      std::span<std::uint8_t> records) {
  const std::uint32_t keyLength = c_.GetKeyLength();
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto record = records.subspan(std::size_t{i} * c_.recordSize_, c_.recordSize_);
    const auto key = keys.subspan(std::size_t{i} * keyLength, keyLength);
    std::exception_ptr failure;
    try {
      if (!c_.SetToBookmark(key, false, false)) {
        SetOutcome(record, kEntryGone, QUARIX_KEYORRECDELETED);
        continue;
      }
      c_.DeleteRecord(record, true);
      c_.MoveBy(-1);
      // The status is set without SetOutcome, so the buffer is not zeroed after a successful
      // delete.
      c_.SetRecordStatus(record, kEntryGone);
      ++done;
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) SetOutcome(record, kEntryFailed, CodeOf(failure));
  }
}

// ---- Position sync ----

void TDataCursor::SyncPosition(std::span<const std::uint8_t> clientKey, bool clientBof,
                               bool clientEof) {
  if (positionSynced_) return;
  // Set on leaving by whichever path, so later calls return at once until the flag is cleared
  // again.
  TScopeExit mark([this] { positionSynced_ = true; });
  bof_ = clientBof;
  eof_ = clientEof;
  // The bookmark search is skipped when the cursor already stands on the client's key.
  if (CompareWithCurrentKey(clientKey) != 0) SetToBookmark(clientKey, true, false);
}

}  // namespace quarix
