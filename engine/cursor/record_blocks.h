// Blocks of records and of record changes served in one call, so that a
// client needs one exchange for many records. One per cursor; a block moves
// the cursor as reading its records one by one would.
//
// Record arrays hold count entries of the record size, key arrays count
// bookmarks of the current key length, filled in cursor order; arrays too
// small for the count raise 9985. Count is in and out: the entries wanted,
// and those filled. 8706 and 8705 end a fill; they are results.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/error_codes.h"

namespace quarix {

class TDataCursor;

// One value per field of the cursor's field list; none stands for NULL. A
// BLOB field's value is the whole value.
struct TBlockFieldValue {
  bool IsNull = true;
  std::span<const std::uint8_t> Bytes;
};

class TRecordBlocks {
 public:
  explicit TRecordBlocks(TDataCursor& cursor) noexcept : c_(cursor) {}
  TRecordBlocks(const TRecordBlocks&) = delete;
  TRecordBlocks& operator=(const TRecordBlocks&) = delete;

  TErrorCode ReadFirstRecordBlock(std::uint32_t& count, std::span<std::uint8_t> records,
                                  std::span<std::uint8_t> keys);
  TErrorCode ReadNextRecordBlock(std::uint32_t& count, std::span<std::uint8_t> records,
                                 std::span<std::uint8_t> keys);
  // The records before the current one, at the front of the arrays in
  // ascending order.
  TErrorCode ReadPriorRecordBlock(std::uint32_t& count, std::span<std::uint8_t> records,
                                  std::span<std::uint8_t> keys);
  TErrorCode ReadLastRecordBlock(std::uint32_t& count, std::span<std::uint8_t> records,
                                 std::span<std::uint8_t> keys);
  // The records after record number recNo (the first ones when it is not
  // reached from the start).
  TErrorCode ReadAbsoluteRecordBlock(std::int32_t recNo, std::uint32_t& count,
                                     std::span<std::uint8_t> records, std::span<std::uint8_t> keys);
  // The records from offset records after the bookmark on; 8706 with none
  // when the bookmark is gone.
  TErrorCode ReadBookmarkRecordBlock(std::int32_t offset, std::span<const std::uint8_t> bookmark,
                                     std::uint32_t& count, std::span<std::uint8_t> records,
                                     std::span<std::uint8_t> keys, bool returnToBookmark);
  // Per entry: the current record of its bookmark and its current key, or
  // the outcome in the record header (status 1 and 8708 for a record gone,
  // 2 and the error code of a failed read).
  void RefreshRecordBlock(std::uint32_t count, std::span<std::uint8_t> records,
                          std::span<std::uint8_t> keys);
  // The record is the base the values are applied to and receives the
  // outcome; failures are reported there, never raised.
  void AddRecordBlock(std::uint32_t& done, std::span<const TBlockFieldValue> values,
                      std::span<std::uint8_t> key, std::span<std::uint8_t> record);
  // The key is the bookmark of the record to change, and receives its new
  // current key.
  void UpdateRecordBlock(std::uint32_t& done, std::span<const TBlockFieldValue> values,
                         std::span<std::uint8_t> key, std::span<std::uint8_t> record);
  void DeleteRecordBlock(std::uint32_t n, std::uint32_t& done, std::span<const std::uint8_t> keys,
                         std::span<std::uint8_t> records);

 private:
  // The backends fill and change the blocks on their side.
  friend class TLocalCursorBackend;
  friend class TRemoteCursorBackend;

  void CheckBlockArrays(std::uint32_t count, std::span<std::uint8_t> records,
                        std::span<std::uint8_t> keys) const;
  TErrorCode FillRecordsForward(std::uint32_t& count, std::span<std::uint8_t> records,
                                std::span<std::uint8_t> keys);
  TErrorCode FillRecordsBackward(std::uint32_t& count, std::span<std::uint8_t> records,
                                 std::span<std::uint8_t> keys, bool compact);
  void ApplyBlockValues(std::span<const TBlockFieldValue> values, std::span<std::uint8_t> record);
  void ReleaseRecordHandles(std::span<std::uint8_t> record) noexcept;

  TDataCursor& c_;
};

}  // namespace quarix
