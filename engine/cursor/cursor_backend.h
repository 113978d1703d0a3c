// Where a cursor's operations run: on this process's copy of the table, or
// on the database server, one request per operation. The cursor chooses
// its backend once, when it is made, and sends every operation that the
// two sides do differently through it; what both sides share stays in the
// cursor. Each call stands for a whole operation: the per-record loops
// (read-ahead, filter evaluation, key compares) stay inside the local side.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/cursor/data_cursor.h"

namespace quarix {

// Where a block read starts.
enum class TBlockStart : std::uint8_t { First, Next, Prior, Last, Absolute, Bookmark };

struct TBlockRead {
  TBlockStart Start = TBlockStart::Next;
  // The record number of an absolute read, the offset of a bookmark read.
  std::int32_t Number = 0;
  std::span<const std::uint8_t> Bookmark;
  bool ReturnToBookmark = false;
};

// What a filter change does.
enum class TFilterChange : std::uint8_t { Drop, Activate, Deactivate };

class TCursorBackend {
 public:
  explicit TCursorBackend(bool local) noexcept : local_(local) {}
  virtual ~TCursorBackend() = default;
  TCursorBackend(const TCursorBackend&) = delete;
  TCursorBackend& operator=(const TCursorBackend&) = delete;

  // Whether the table's records, indexes and filter results are kept in
  // this process; a remote cursor keeps only its position and the table's
  // mirror, and skips the local bookkeeping.
  bool Local() const noexcept { return local_; }

  // ---- Life ----
  // The table is registered and the cursor marked open; a failure is the
  // caller's to clean up.
  virtual void Open() = 0;
  // The first step of closing, before the cursor drops its own state.
  virtual void Close() noexcept = 0;
  // The counterpart on the server goes with the cursor.
  virtual void Free() noexcept = 0;
  virtual std::int32_t ServerVersion() const = 0;
  virtual TDataHeader GetDataHeader() const = 0;
  virtual void Refresh() = 0;

  // ---- Navigation ----
  virtual std::int32_t RecordCount() const = 0;
  virtual std::int32_t RecNo() const = 0;
  virtual std::int32_t PhysicalRecNo() const = 0;
  virtual void MoveBy(std::int32_t n) = 0;
  virtual bool SetToRecNo(std::int32_t recNo) = 0;
  virtual void SetToBegin() = 0;
  virtual void SetToEnd() = 0;
  // The next record (forward) or the prior one.
  virtual TErrorCode GetRecord(std::span<std::uint8_t> record, bool forward) = 0;
  virtual bool SetToBookmark(std::span<const std::uint8_t> bookmark, bool keepFlags,
                             bool insideAccess) = 0;
  virtual bool FindKey(bool keyGiven, std::span<const std::uint8_t> keyOrRecord,
                       std::span<std::uint8_t> recordOut, std::int32_t fieldCount, bool nearest,
                       std::uint16_t partialLength) = 0;
  virtual bool Locate(std::uint16_t fieldCount, std::span<const std::int16_t> fieldNumbers,
                      std::span<const std::uint8_t> values, std::span<std::uint8_t> recordOut,
                      std::uint16_t partialLength, bool caseInsensitive) = 0;
  virtual void SetRange(bool keyGiven, std::span<const std::uint8_t> low,
                        std::int32_t lowFieldCount, std::span<const std::uint8_t> high,
                        std::int32_t highFieldCount) = 0;
  virtual void ResetRange() = 0;
  virtual void SetIndexName(std::string_view name) = 0;
  virtual void SetToCursor(TDataCursor& other) = 0;

  // ---- Records ----
  virtual TErrorCode GetCurRecord(std::span<std::uint8_t> record, bool lock) = 0;
  virtual TErrorCode CloneCurRecord(std::span<std::uint8_t> record) = 0;
  virtual void CancelRecord() = 0;
  virtual void AppendRecord(std::span<std::uint8_t> record, bool reposition, bool keepRecordNumber,
                            bool keepAutoInc, bool skipDuplicateCheck, bool computeHash) = 0;
  virtual void ModifyRecord(std::span<std::uint8_t> record, bool unlock, bool skipDuplicateCheck,
                            bool reposition, const TMD5Digest* hash) = 0;
  virtual void DeleteRecord(std::span<std::uint8_t> record, bool reposition) = 0;

  // ---- Blocks of records ----
  virtual TErrorCode ReadBlock(const TBlockRead& read, std::uint32_t& count,
                               std::span<std::uint8_t> records, std::span<std::uint8_t> keys) = 0;
  // Adds the record, or with update changes the one the key names.
  virtual void ChangeBlock(bool update, std::uint32_t& done,
                           std::span<const TBlockFieldValue> values, std::span<std::uint8_t> key,
                           std::span<std::uint8_t> record) = 0;
  // The cursor has checked that the buffers hold n records and n keys and
  // set done to 0.
  virtual void DeleteBlock(std::uint32_t n, std::uint32_t& done, std::span<const std::uint8_t> keys,
                           std::span<std::uint8_t> records) = 0;

  // ---- Table ----
  virtual void FlushBuffers(bool force, bool trim, bool dataChanged, bool indexChanged,
                            bool blobChanged) = 0;
  virtual void FlushOSBuffers() = 0;
  virtual void LockRecord(std::int32_t record) = 0;
  virtual void UnlockRecord(std::int32_t record) = 0;
  virtual void LockTable() = 0;
  virtual void UnlockTable() = 0;
  virtual bool Semaphore(bool lock, std::int32_t semaphore) = 0;
  virtual std::int64_t TableSize() const = 0;
  // The text index's word parameters, from the index file or the server.
  virtual void LoadTextIndexParams(TTextIndex& index) = 0;

  // ---- Filters ----
  // A filter just put in the cursor's list: graded here, or made on the
  // server. A failure leaves it out of the list.
  virtual TFilter* FilterAdded(TFilter* filter, bool estimateCosts) = 0;
  // Before the cursor changes its own list.
  virtual void FilterChanging(TFilterChange change, TFilter* filter) = 0;

  // ---- BLOB values ----
  virtual std::uint32_t OpenBlob(int fieldNo, std::span<std::uint8_t> record, bool temporary,
                                 bool tableField, std::uint8_t openMode) = 0;
  // Before the cursor lets go of its own copies.
  virtual void BlobFreeing(int fieldNo, std::span<std::uint8_t> record, bool tableField) = 0;
  virtual void AllBlobsFreeing(bool all) noexcept = 0;

 private:
  bool local_;
};

}  // namespace quarix
