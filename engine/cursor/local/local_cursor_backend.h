// The backend of a cursor on this process's copy of the table: every
// operation runs on the shared table under the cursor's read access or the
// table's write lock.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/storage/append_group.h"
#include "engine/cursor/cursor_backend.h"

namespace quarix {

class TLocalCursorBackend final : public TCursorBackend {
 public:
  explicit TLocalCursorBackend(TDataCursor& cursor) noexcept : TCursorBackend(true), c_(cursor) {}

  void Open() override;
  void Close() noexcept override;
  void Free() noexcept override;
  std::int32_t ServerVersion() const override;
  TDataHeader GetDataHeader() const override;
  void Refresh() override;
  std::int32_t RecordCount() const override;
  std::int32_t RecNo() const override;
  std::int32_t PhysicalRecNo() const override;
  void MoveBy(std::int32_t n) override;
  bool SetToRecNo(std::int32_t recNo) override;
  void SetToBegin() override;
  void SetToEnd() override;
  TErrorCode GetRecord(std::span<std::uint8_t> record, bool forward) override;
  bool SetToBookmark(std::span<const std::uint8_t> bookmark, bool keepFlags,
                     bool insideAccess) override;
  bool FindKey(bool keyGiven, std::span<const std::uint8_t> keyOrRecord,
               std::span<std::uint8_t> recordOut, std::int32_t fieldCount, bool nearest,
               std::uint16_t partialLength) override;
  bool Locate(std::uint16_t fieldCount, std::span<const std::int16_t> fieldNumbers,
              std::span<const std::uint8_t> values, std::span<std::uint8_t> recordOut,
              std::uint16_t partialLength, bool caseInsensitive) override;
  void SetRange(bool keyGiven, std::span<const std::uint8_t> low, std::int32_t lowFieldCount,
                std::span<const std::uint8_t> high, std::int32_t highFieldCount) override;
  void ResetRange() override;
  void SetIndexName(std::string_view name) override;
  void SetToCursor(TDataCursor& other) override;
  TErrorCode GetCurRecord(std::span<std::uint8_t> record, bool lock) override;
  TErrorCode CloneCurRecord(std::span<std::uint8_t> record) override;
  void CancelRecord() override;
  void AppendRecord(std::span<std::uint8_t> record, bool reposition, bool keepRecordNumber,
                    bool keepAutoInc, bool skipDuplicateCheck, bool computeHash) override;
  void ModifyRecord(std::span<std::uint8_t> record, bool unlock, bool skipDuplicateCheck,
                    bool reposition, const TMD5Digest* hash) override;
  void DeleteRecord(std::span<std::uint8_t> record, bool reposition) override;
  TErrorCode ReadBlock(const TBlockRead& read, std::uint32_t& count,
                       std::span<std::uint8_t> records, std::span<std::uint8_t> keys) override;
  void ChangeBlock(bool update, std::uint32_t& done, std::span<const TBlockFieldValue> values,
                   std::span<std::uint8_t> key, std::span<std::uint8_t> record) override;
  void DeleteBlock(std::uint32_t n, std::uint32_t& done, std::span<const std::uint8_t> keys,
                   std::span<std::uint8_t> records) override;
  void FlushBuffers(bool force, bool trim, bool dataChanged, bool indexChanged,
                    bool blobChanged) override;
  void FlushOSBuffers() override;
  void LockRecord(std::int32_t record) override;
  void UnlockRecord(std::int32_t record) override;
  void LockTable() override;
  void UnlockTable() override;
  bool Semaphore(bool lock, std::int32_t semaphore) override;
  std::int64_t TableSize() const override;
  void LoadTextIndexParams(TTextIndex& index) override;
  TFilter* FilterAdded(TFilter* filter, bool estimateCosts) override;
  void FilterChanging(TFilterChange change, TFilter* filter) override;
  std::uint32_t OpenBlob(int fieldNo, std::span<std::uint8_t> record, bool temporary,
                         bool tableField, std::uint8_t openMode) override;
  void BlobFreeing(int fieldNo, std::span<std::uint8_t> record, bool tableField) override;
  void AllBlobsFreeing(bool all) noexcept override;

 private:
  // Appends gathered from sessions of this process (grouped_appends.cpp).
  // The groups of this cursor's table when the append may go in a group:
  // a plain record outside a transaction, into a shared table with nothing
  // that runs per record (triggers, counters, BLOBs, computed or text
  // fields), so that the leader stores it exactly as its own session would.
  TAppendGroups* AppendGroupsFor(bool keepRecordNumber, bool keepAutoInc) const;
  // Hands the record to the open group and, once stored, brings the cursor
  // onto it as the append itself would (true). Otherwise false, and
  // `groups` is left set only when this append opened `group` and leads it.
  bool AppendInGroup(TAppendGroups*& groups, TAppendGroups::TGroup& group,
                     std::span<std::uint8_t> record, bool reposition, bool skipDuplicateCheck,
                     bool computeHash);
  // The leader, holding the write lock, stores its members' records before
  // its pages are written; the slots it locked for them go to `slots`.
  void StoreGroupMembers(TAppendGroups::TGroup& group, std::vector<std::int32_t>& slots);
  // The leader's filters count the members' records as its own.
  void NoteGroupMembersWritten(const TAppendGroups::TGroup& group);
  TErrorCode ReadFromBookmark(const TBlockRead& read, std::uint32_t& count,
                              std::span<std::uint8_t> records, std::span<std::uint8_t> keys);
  void AddBlockRecord(std::uint32_t& done, std::span<const TBlockFieldValue> values,
                      std::span<std::uint8_t> key, std::span<std::uint8_t> record);
  void UpdateBlockRecord(std::uint32_t& done, std::span<const TBlockFieldValue> values,
                         std::span<std::uint8_t> key, std::span<std::uint8_t> record);

  TDataCursor& c_;
};

}  // namespace quarix
