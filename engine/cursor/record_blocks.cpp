// Blocks of records and of record changes served in one call, so that a
// client needs one exchange for many records.

#include "engine/cursor/record_blocks.h"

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
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/local/local_cursor_backend.h"

namespace quarix {

namespace {

// Outcome of one entry of a change or refresh block, in its record header.
constexpr std::uint8_t kEntryDone = 0;
// Used for an entry whose record was not found, and also as the status of an entry that
// DeleteBlock has just deleted.
constexpr std::uint8_t kEntryGone = 1;
// The entry raised an error; its code stands in the record number of the header.
constexpr std::uint8_t kEntryFailed = 2;

// Turns a record buffer into a bare outcome: the values are wiped first, then the status and the
// code are written, the code taking the place of the record number. Clearing must come first, or
// it would erase both.
void SetOutcome(std::span<std::uint8_t> record, std::uint8_t status, TErrorCode code) {
  std::fill(record.begin(), record.end(), std::uint8_t{0});
  TDataCursor::SetRecordStatus(record, status);
  TDataCursor::SetRecordNumber(record, code);
}

// The code a failed entry reports: an engine error's own, 11047 otherwise.
TErrorCode CodeOf(std::exception_ptr failure) { return GetExceptionErrorCode(failure); }

}  // namespace

// Products are formed in 64 bits: 65,536 records of 65,536 bytes come to 4,294,967,296, which
// would wrap to 0 in 32 bits and pass the test.
void TRecordBlocks::CheckBlockArrays(std::uint32_t count, std::span<std::uint8_t> records,
                                     std::span<std::uint8_t> keys) const {
  if (std::uint64_t{count} * c_.recordSize_ > records.size() ||
      std::uint64_t{count} * c_.GetKeyLength() > keys.size())
    c_.RaiseCursorError(QUARIX_OUTOFRANGE);
}

// ---- Filling ----

TErrorCode TRecordBlocks::FillRecordsForward(std::uint32_t& count, std::span<std::uint8_t> records,
                                             std::span<std::uint8_t> keys) {
  const std::uint32_t keyLength = c_.GetKeyLength();
  for (std::uint32_t i = 0; i < count; ++i) {
    // The step comes before the read, so a block starts with the record after the cursor's
    // position, and the next call carries on from the last record returned. Callers that want the
    // current record included must first step back by one.
    if (c_.bof_)
      c_.GoToFirst();
    else if (!c_.eof_)
      c_.MoveCursor(1);
    c_.ReadCurrentRecord(rdForward);
    c_.SkipInvisible(rdForward);
    const auto record = records.subspan(std::size_t{i} * c_.recordSize_, c_.recordSize_);
    const auto key = keys.subspan(std::size_t{i} * keyLength, keyLength);
    // Tested after SkipInvisible, which may itself run into the end. With count 10 and three
    // records left, slots 0 to 2 are filled, slot 3 is zeroed, count becomes 3, and slots 4 to 9
    // keep what the caller had in them.
    if (c_.eof_) {
      std::fill(record.begin(), record.end(), std::uint8_t{0});
      std::fill(key.begin(), key.end(), std::uint8_t{0});
      count = i;
      return QUARIX_EOF;
    }
    std::copy_n(c_.currentRecord_.begin(),
                std::min<std::size_t>(c_.recordSize_, c_.currentRecord_.size()), record.begin());
    c_.GetCurrentKey(key);
  }
  // A full block reports no end even if it took the last record; the following call then returns
  // count 0 with QUARIX_EOF.
  return QUARIX_NONE;
}

TErrorCode TRecordBlocks::FillRecordsBackward(std::uint32_t& count, std::span<std::uint8_t> records,
                                              std::span<std::uint8_t> keys, bool compact) {
  const std::uint32_t keyLength = c_.GetKeyLength();
  std::uint32_t stored = 0;
  TErrorCode result = QUARIX_NONE;
  // Slots are filled from the last to the first, so the block reads in index order although the
  // cursor moves backward. For count 3 the loop visits 2, 1 and 0; for count 0 it does not run.
  for (std::uint32_t i = count; i-- > 0;) {
    if (c_.eof_)
      c_.GoToLast();
    else if (!c_.bof_)
      c_.MoveCursor(-1);
    c_.ReadCurrentRecord(rdBackward);
    c_.SkipInvisible(rdBackward);
    const auto record = records.subspan(std::size_t{i} * c_.recordSize_, c_.recordSize_);
    const auto key = keys.subspan(std::size_t{i} * keyLength, keyLength);
    if (c_.bof_) {
      std::fill(record.begin(), record.end(), std::uint8_t{0});
      std::fill(key.begin(), key.end(), std::uint8_t{0});
      result = QUARIX_BOF;
      break;
    }
    std::copy_n(c_.currentRecord_.begin(),
                std::min<std::size_t>(c_.recordSize_, c_.currentRecord_.size()), record.begin());
    c_.GetCurrentKey(key);
    ++stored;
  }
  // A short block sits at the end of the arrays and is moved to the front. With count 5 and 3
  // stored, slots 2 to 4 go to 0 to 2; the ranges overlap, which std::copy allows because the
  // target begins before the source. Slots 3 and 4 keep their old bytes.
  if (compact && stored < count && stored > 0) {
    const std::size_t from = count - stored;
    std::copy(records.begin() + from * c_.recordSize_, records.begin() + count * c_.recordSize_,
              records.begin());
    std::copy(keys.begin() + from * keyLength, keys.begin() + count * std::size_t{keyLength},
              keys.begin());
  }
  // Without compact the records stay at the end of the arrays, so a caller must work out the first
  // filled slot from the count it passed in.
  count = stored;
  return result;
}

// ---- Read blocks ----

TErrorCode TRecordBlocks::ReadFirstRecordBlock(std::uint32_t& count,
                                               std::span<std::uint8_t> records,
                                               std::span<std::uint8_t> keys) {
  // In all the read calls count goes in as the room in the arrays and comes back as the number of
  // records delivered; they differ only in the start position handed to the backend.
  return c_.Backend().ReadBlock({.Start = TBlockStart::First}, count, records, keys);
}

TErrorCode TRecordBlocks::ReadNextRecordBlock(std::uint32_t& count, std::span<std::uint8_t> records,
                                              std::span<std::uint8_t> keys) {
  return c_.Backend().ReadBlock({.Start = TBlockStart::Next}, count, records, keys);
}

TErrorCode TRecordBlocks::ReadPriorRecordBlock(std::uint32_t& count,
                                               std::span<std::uint8_t> records,
                                               std::span<std::uint8_t> keys) {
  return c_.Backend().ReadBlock({.Start = TBlockStart::Prior}, count, records, keys);
}

TErrorCode TRecordBlocks::ReadLastRecordBlock(std::uint32_t& count, std::span<std::uint8_t> records,
                                              std::span<std::uint8_t> keys) {
  return c_.Backend().ReadBlock({.Start = TBlockStart::Last}, count, records, keys);
}

TErrorCode TRecordBlocks::ReadAbsoluteRecordBlock(std::int32_t recNo, std::uint32_t& count,
                                                  std::span<std::uint8_t> records,
                                                  std::span<std::uint8_t> keys) {
  return c_.Backend().ReadBlock({.Start = TBlockStart::Absolute, .Number = recNo}, count, records,
                                keys);
}

TErrorCode TRecordBlocks::ReadBookmarkRecordBlock(
    std::int32_t offset, std::span<const std::uint8_t> bookmark, std::uint32_t& count,
    std::span<std::uint8_t> records, std::span<std::uint8_t> keys, bool returnToBookmark) {
  // Number holds a record number for an absolute start, but here it is the distance from the
  // bookmark.
  return c_.Backend().ReadBlock({.Start = TBlockStart::Bookmark,
                                 .Number = offset,
                                 .Bookmark = bookmark,
                                 .ReturnToBookmark = returnToBookmark},
                                count, records, keys);
}

TErrorCode TLocalCursorBackend::ReadBlock(const TBlockRead& read, std::uint32_t& count,
                                          std::span<std::uint8_t> records,
                                          std::span<std::uint8_t> keys) {
  c_.Blocks().CheckBlockArrays(count, records, keys);
  // ReadFromBookmark copies a full key length out of the bookmark, so a shorter one is refused
  // before anything is read.
  if (read.Start == TBlockStart::Bookmark && read.Bookmark.size() < c_.GetKeyLength())
    c_.RaiseCursorError(QUARIX_INVALIDKEY);
  TReadAccess access(c_);
  TErrorCode result = QUARIX_NONE;
  switch (read.Start) {
    case TBlockStart::First:
      c_.GoToFirst();
      c_.ReadCurrentRecord(rdForward);
      c_.SkipInvisible(rdForward);
      // FillRecordsForward steps before it reads, so the cursor goes back one place from the first
      // visible record; otherwise that record would be missing from the block.
      c_.MoveCursor(-1);
      result = c_.Blocks().FillRecordsForward(count, records, keys);
      break;
    case TBlockStart::Next:
      result = c_.Blocks().FillRecordsForward(count, records, keys);
      break;
    case TBlockStart::Prior:
      result = c_.Blocks().FillRecordsBackward(count, records, keys, true);
      break;
    case TBlockStart::Last:
      c_.GoToLast();
      c_.ReadCurrentRecord(rdBackward);
      c_.SkipInvisible(rdBackward);
      // The mirror of the First case: FillRecordsBackward steps back before reading, so the cursor
      // is put one place past the last visible record.
      c_.MoveCursor(1);
      result = c_.Blocks().FillRecordsBackward(count, records, keys, true);
      break;
    case TBlockStart::Absolute:
      c_.GoToRecNo(read.Number);
      c_.ReadCurrentRecord(rdForward);
      c_.SkipInvisible(rdForward);
      result = c_.Blocks().FillRecordsForward(count, records, keys);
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
  // Without the bookmarked record there is no place to count from, so the call reports an empty
  // block and leaves the arrays as they were.
  if (!c_.SetToBookmark(read.Bookmark, false, true)) {
    count = 0;
    return QUARIX_EOF;
  }
  // Kept apart: the arrays may be where the bookmark came from.
  const std::vector<std::uint8_t> mark(read.Bookmark.begin(),
                                       read.Bookmark.begin() + c_.GetKeyLength());
  // The fill adds one step of its own, so the cursor moves by offset minus 1. Offset 1 needs no
  // move and starts after the bookmark, offset 0 moves by -1 and starts at the bookmarked record,
  // and offset 3 moves by 2.
  if (offset != 1) {
    // The subtraction is done in 64 bits and clamped, since INT32_MIN minus 1 does not fit in 32
    // bits.
    c_.MoveCursor(
        static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{offset} - 1, INT32_MIN)));
    const TReadDirection direction = offset < 1 ? rdBackward : rdForward;
    c_.ReadCurrentRecord(direction);
    c_.SkipInvisible(direction);
  }
  // While eof_ is set FillRecordsForward does not move at all, so it is cleared to let the fill
  // take its step and find the end for itself.
  c_.eof_ = false;
  const TErrorCode result = c_.Blocks().FillRecordsForward(count, records, keys);
  // Otherwise the cursor stays where the fill stopped. The copy is used because the fill may have
  // overwritten the caller's bookmark.
  if (read.ReturnToBookmark) c_.SetToBookmark(mark, false, true);
  return result;
}

// Each key is looked up and its record read again into the same slot. Entries are independent: a
// missing record or an error is noted in that slot and the loop goes on, so callers must look at
// every header.
void TRecordBlocks::RefreshRecordBlock(std::uint32_t count, std::span<std::uint8_t> records,
                                       std::span<std::uint8_t> keys) {
  CheckBlockArrays(count, records, keys);
  // Done once for the whole block and outside the try, so an error here leaves the call as an
  // exception instead of becoming an entry's outcome.
  if (!c_.GetSession().StrictChangeDetection()) c_.Refresh();
  const std::uint32_t keyLength = c_.GetKeyLength();
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto record = records.subspan(std::size_t{i} * c_.recordSize_, c_.recordSize_);
    const auto key = keys.subspan(std::size_t{i} * keyLength, keyLength);
    std::exception_ptr failure;
    try {
      if (!c_.SetToBookmark(key, false, false)) {
        SetOutcome(record, kEntryGone, QUARIX_KEYORRECDELETED);
        continue;
      }
      const TErrorCode read = c_.GetCurRecord(record, false);
      // A record that is found but cannot be fetched gets the same outcome as one whose key is
      // missing.
      if (read != QUARIX_NONE) {
        SetOutcome(record, kEntryGone, QUARIX_KEYORRECDELETED);
        continue;
      }
      c_.SetRecordStatus(record, kEntryDone);
      c_.GetCurrentKey(key);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) SetOutcome(record, kEntryFailed, CodeOf(failure));
  }
}

// ---- Change blocks ----

void TRecordBlocks::ApplyBlockValues(std::span<const TBlockFieldValue> values,
                                     std::span<std::uint8_t> record) {
  // There must be exactly one value per field, in field order: field i takes values[i - 1].
  // Computed fields are skipped below but still need their place in the span.
  if (values.size() != c_.GetFieldCount() || record.size() < c_.recordSize_)
    c_.RaiseCursorError(QUARIX_OUTOFRANGE);
  for (int i = 1; i <= c_.GetFieldCount(); ++i) {
    const TFieldDesc& desc = c_.FieldDescByNumber(i);
    const TBlockFieldValue& value = values[static_cast<std::size_t>(i - 1)];
    if (desc.Computed) continue;
    if (desc.FieldType == ftBlob) {
      c_.Blobs().OpenBlob(i, record, true, false, kBlobOpenWrite);
      // The old value is cut to nothing first: writing 40 bytes over 100 would otherwise leave the
      // last 60. Null and empty values both stop at this point. The BLOB stays open until
      // ReleaseRecordHandles.
      c_.Blobs().TruncateBlob(i, record, false, 0);
      if (!value.IsNull && !value.Bytes.empty())
        c_.Blobs().PutBlob(i, record, false, value.Bytes, 0);
      continue;
    }
    if (value.IsNull) {
      c_.PutFieldValue(i, record, nullptr);
      continue;
    }
    // PutFieldValue gets only a pointer, so the length has to be checked here. Longer values are
    // accepted.
    if (value.Bytes.size() < desc.PhysicalSize)
      c_.RaiseCursorError(QUARIX_OUTOFRANGE, {.FieldName = desc.Name});
    c_.PutFieldValue(i, record, value.Bytes.data());
  }
}

// Closes the BLOBs that ApplyBlockValues left open for this record, after success and failure
// alike. It walks the table's own fields, and does nothing once the cursor has no table.
void TRecordBlocks::ReleaseRecordHandles(std::span<std::uint8_t> record) noexcept {
  if (c_.table_ == nullptr) return;
  Quietly([&] {
    for (int i = 1; i <= c_.table_->GetFieldCount(); ++i) {
      const TFieldDesc& desc = c_.TableFieldDescByNumber(i);
      if (TBlobBuffer* value = c_.Blobs().FindOpenBlob(desc, record)) {
        // Set to 1 so that the one FreeBlob call below counts as the last close, however many
        // opens the buffer has seen.
        value->OpenCount = 1;
        c_.Blobs().FreeBlob(i, record, true);
      }
    }
  });
}

// Adds a single record: done comes back as 1 or 0. In the local backend an error while adding is
// not thrown but reported in the record's header.
void TRecordBlocks::AddRecordBlock(std::uint32_t& done, std::span<const TBlockFieldValue> values,
                                   std::span<std::uint8_t> key, std::span<std::uint8_t> record) {
  return c_.Backend().ChangeBlock(false, done, values, key, record);
}

void TLocalCursorBackend::ChangeBlock(bool update, std::uint32_t& done,
                                      std::span<const TBlockFieldValue> values,
                                      std::span<std::uint8_t> key, std::span<std::uint8_t> record) {
  if (update)
    UpdateBlockRecord(done, values, key, record);
  else
    AddBlockRecord(done, values, key, record);
}

void TLocalCursorBackend::AddBlockRecord(std::uint32_t& done,
                                         std::span<const TBlockFieldValue> values,
                                         std::span<std::uint8_t> key,
                                         std::span<std::uint8_t> record) {
  done = 0;
  std::exception_ptr failure;
  try {
    if (record.size() < c_.recordSize_ || key.size() < c_.GetKeyLength())
      c_.RaiseCursorError(QUARIX_OUTOFRANGE);
    c_.Blocks().ApplyBlockValues(values, record);
    c_.AppendRecord(record, true, false, false, false, true);
    c_.GetCurrentKey(key);
  } catch (...) {
    // The error is saved before the cancel, and the cancel runs under Quietly, so a second failure
    // cannot replace the first one.
    failure = std::current_exception();
    Quietly([&] { c_.CancelRecord(); });
  }
  // The open BLOBs are looked up through the record, so they are released before SetOutcome wipes
  // it.
  c_.Blocks().ReleaseRecordHandles(record);
  if (failure) {
    SetOutcome(record, kEntryFailed, CodeOf(failure));
    return;
  }
  c_.SetRecordStatus(record, kEntryDone);
  done = 1;
}

void TRecordBlocks::UpdateRecordBlock(std::uint32_t& done, std::span<const TBlockFieldValue> values,
                                      std::span<std::uint8_t> key, std::span<std::uint8_t> record) {
  return c_.Backend().ChangeBlock(true, done, values, key, record);
}

void TLocalCursorBackend::UpdateBlockRecord(std::uint32_t& done,
                                            std::span<const TBlockFieldValue> values,
                                            std::span<std::uint8_t> key,
                                            std::span<std::uint8_t> record) {
  done = 0;
  std::exception_ptr failure;
  try {
    if (record.size() < c_.recordSize_ || key.size() < c_.GetKeyLength())
      c_.RaiseCursorError(QUARIX_OUTOFRANGE);
    // A missing record is an outcome, not an error. No BLOB has been opened for the record yet, so
    // returning here skips no release.
    if (!c_.SetToBookmark(key, false, false)) {
      SetOutcome(record, kEntryGone, QUARIX_KEYORRECDELETED);
      return;
    }
    // Unlike a missing key, which gives kEntryGone, a failed fetch is raised and ends as
    // kEntryFailed.
    if (c_.GetCurRecord(record, true) != QUARIX_NONE) c_.RaiseCursorError(QUARIX_KEYORRECDELETED);
    // The inner try covers only the steps after the record was fetched, so errors before that do
    // not cancel anything. The rethrow hands the error to the outer catch, which turns it into the
    // outcome.
    try {
      c_.Blocks().ApplyBlockValues(values, record);
      c_.ModifyRecord(record, true, false, true);
    } catch (...) {
      Quietly([&] { c_.CancelRecord(); });
      throw;
    }
    // The new values may have changed key fields, so the caller gets the key under which the
    // record now stands.
    c_.GetCurrentKey(key);
  } catch (...) {
    failure = std::current_exception();
  }
  c_.Blocks().ReleaseRecordHandles(record);
  if (failure) {
    SetOutcome(record, kEntryFailed, CodeOf(failure));
    return;
  }
  c_.SetRecordStatus(record, kEntryDone);
  done = 1;
}

void TRecordBlocks::DeleteRecordBlock(std::uint32_t n, std::uint32_t& done,
                                      std::span<const std::uint8_t> keys,
                                      std::span<std::uint8_t> records) {
  // Both backends walk n records and n keys of the caller's buffers.
  done = 0;
  // The same test as CheckBlockArrays, which cannot be called here because it takes writable keys.
  if (std::uint64_t{n} * c_.recordSize_ > records.size() ||
      std::uint64_t{n} * c_.GetKeyLength() > keys.size())
    c_.RaiseCursorError(QUARIX_OUTOFRANGE);
  return c_.Backend().DeleteBlock(n, done, keys, records);
}

void TLocalCursorBackend::DeleteBlock(std::uint32_t n, std::uint32_t& done,
                                      std::span<const std::uint8_t> keys,
                                      std::span<std::uint8_t> records) {
  const std::uint32_t keyLength = c_.GetKeyLength();
  // Entries are deleted one by one, and an error in one does not undo or stop the others. With
  // four entries, of which two are deleted, one is missing and one fails, done ends at 2.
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
      // A deleted entry has the same status as a missing one. What tells them apart is that
      // SetOutcome puts QUARIX_KEYORRECDELETED in the record number of a missing entry, and that
      // only deleted entries are counted in done.
      c_.SetRecordStatus(record, kEntryGone);
      ++done;
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) SetOutcome(record, kEntryFailed, CodeOf(failure));
  }
}

}  // namespace quarix
