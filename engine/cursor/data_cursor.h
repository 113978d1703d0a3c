// The table cursor: the handle through which every user of a table works on
// it. All cursors of one directory that name the same table share one
// `TDataTable`; a cursor owns only what is private to one use of the table:
// its position, current index, range, record buffers, field list and
// callbacks.
//
// What this header declares is spread over files by concern:
//   data_cursor.cpp              creation, names, opening and closing
//   cursor_navigation.cpp        positioning, moves, ranges, index changes,
//                                read-ahead windows
//   cursor_search.cpp            taking an index entry as the position
//   cursor_records.cpp           selecting an index for a record change
//   cursor_table_ops.cpp         flushes, index descriptors, following
//                                another cursor
//
// The cursor is made of parts that each declare one concern, and callers
// name their methods on the cursor: the open flags and the state it keeps
// between calls (cursor_state.h), the callbacks (cursor_callbacks.h), the
// table's locks and semaphores (cursor_locks.h), the header values, counts
// and sizes of the table (cursor_table_facts.h), the pages and records the
// local code reaches the files through (cursor_storage.h), the record
// header (cursor_record_header.h), the record operations
// (cursor_records.h), the index keys (cursor_keys.h), the B-tree search and
// the range, built on the keys (cursor_search.h), the upkeep of the B-tree
// and its index path, built on the search (cursor_index_maintenance.h),
// change detection and resynchronisation (cursor_sync.h), the filters and
// the visible records they leave (cursor_filtering.h), and the field list
// with the values, defaults and constraints of its fields (cursor_fields.h).
//
// Parts with state of their own are collaborators the cursor holds, each in
// files of its own: the BLOB values open through handles (blob_handles.h,
// Blobs()), blocks of records and changes for a client (record_blocks.h,
// Blocks()), the full-text index (text_index.h, TextIndex()), the primary
// keys a bulk append holds back (bulk_primary_keys.h, BulkPrimaryKeys()); a
// hold on the table's read lock (read_hold.h) is made over a cursor, and the
// table maintenance under maintenance/ takes one.
//
// A cursor is used by one thread at a time. Every local operation that reads
// the table runs inside read access (BeginRead ... ReadUnlockTable); every
// change runs under the table's write lock or inside the directory's
// transaction.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/directory_member.h"
#include "engine/core/engine_error.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/index_format.h"
#include "engine/core/records_bitmap.h"
#include "engine/core/safe_object.h"
#include "engine/core/storage/cache_callbacks.h"
#include "engine/core/storage/index_page.h"
#include "engine/core/text/data_locale.h"
#include "engine/cursor/append_index_keys.h"
#include "engine/cursor/blob_handles.h"
#include "engine/cursor/bulk_primary_keys.h"
#include "engine/cursor/cursor_callbacks.h"
#include "engine/cursor/cursor_fields.h"
#include "engine/cursor/cursor_filtering.h"
#include "engine/cursor/cursor_index_maintenance.h"
#include "engine/cursor/cursor_keys.h"
#include "engine/cursor/cursor_locks.h"
#include "engine/cursor/cursor_record_header.h"
#include "engine/cursor/cursor_records.h"
#include "engine/cursor/cursor_search.h"
#include "engine/cursor/cursor_state.h"
#include "engine/cursor/cursor_storage.h"
#include "engine/cursor/cursor_sync.h"
#include "engine/cursor/cursor_table_facts.h"
#include "engine/cursor/cursor_types.h"
#include "engine/cursor/filter_column_source.h"
#include "engine/cursor/read_hold.h"
#include "engine/cursor/record_blocks.h"
#include "engine/cursor/record_errors.h"
#include "engine/cursor/record_undo.h"
#include "engine/cursor/text_index.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_sources.h"
#include "platform/db/date_time.h"

namespace quarix {

class TDataDirectory;
class TDataSession;
class TDataTable;
struct TTableDefinition;
struct TTableInfo;
class TPageBuffer;
class TRecord;
class TExpToken;
struct TLiveRecords;
class TCursorBackend;

class TDataCursor : public TSafeObject,
                    public TCacheCursor,
                    public TExpressionCursor,
                    public TDirectoryMember,
                    public TCursorOpenFlags,
                    public TCursorCallbacks,
                    public TCursorLocks,
                    public TCursorTableFacts,
                    public TCursorStorage,
                    public TCursorSync,
                    public TCursorRecordHeader,
                    public TCursorRecords,
                    public TCursorPosition,
                    public TCursorIndexMaintenance,
                    public TCursorFiltering,
                    public TCursorFields {
 public:
  explicit TDataCursor(TDataDirectory& directory);
  // With noServerCursor on a remote session no counterpart is made on the
  // server: the cursor is a statement's result, whose counterpart the
  // server made and names in the statement's reply (ReadCursorInfo).
  TDataCursor(TDataDirectory& directory, bool noServerCursor);
  // Closes the cursor, dropping the buffers of a temporary table it was the
  // last user of, and leaves the directory.
  ~TDataCursor() override;

  // ---- Names and context (data_cursor.cpp) ----
  // Raises 10031 while open. The name's file part is kept, without the
  // default data extension, cut to 60 characters.
  void SetTableName(std::string_view name);
  const std::string& TableName() const noexcept { return tableName_; }
  void SetDisplayName(std::string_view name);
  // The display name, or the table name when there is none.
  const std::string& GetDisplayName() const noexcept;
  std::string GetDatabaseName() const;
  TDataDirectory& Directory() const noexcept { return *directory_; }
  TDataSession& GetSession() const;
  bool IsRemote() const;
  // The engine version of the connected server; 0 for a local session.
  std::int32_t GetServerVersion() const;
  std::uint16_t GetProgressStep() const;
  // The shared table while open; raises 9217 when closed.
  TDataTable& Table() const;

  // ---- Opening and closing (data_cursor.cpp) ----
  // Does nothing when open. Any failure leaves the cursor closed.
  void OpenCursor();
  void CloseCursor(bool discard);
  bool IsOpen() const noexcept { return open_; }
  void CheckExclusive() const;
  void CheckWritable() const;
  void CheckClosed() const;
  void CommitPendingTransaction();
  bool InTransaction() const;
  [[noreturn]] void RaiseCursorError(TErrorCode code, const TErrorContext& extra = {}) const;
  // Raises the code with the text as the error's message; nothing for 0.
  void RaiseIfError(TErrorCode code, std::string_view text) const;

  // An open cursor's table's, else the named table's data header's (as the
  // other header values, cursor_table_facts.h).
  std::int32_t GetLastAutoIncValue() override;

  // ---- Callbacks (cursor_callbacks.h) ----
  // The server thread becomes the user data of every callback set.
  void SetCallbackThread(void* owner) noexcept override { SetCallbackOwner(owner); }

  // ---- Navigation (cursor_navigation.cpp) ----
  void SetIndexName(std::string_view name);
  void SwitchToIndex(std::uint8_t indexNo);
  void SetToBegin();
  void SetToEnd();
  bool SetToRecNo(std::int32_t recNo);
  bool SetToBookmark(std::span<const std::uint8_t> bookmark, bool keepFlags, bool insideAccess);
  bool FindKey(bool keyGiven, std::span<const std::uint8_t> keyOrRecord,
               std::span<std::uint8_t> recordOut, std::int32_t fieldCount, bool nearest,
               std::uint16_t partialLength);
  bool FindRecordKey(std::span<const std::uint8_t> record, std::span<std::uint8_t> recordOut);
  void FindPartialKey(std::span<const std::uint8_t> record, std::int32_t fieldCount);
  bool Locate(std::uint16_t fieldCount, std::span<const std::int16_t> fieldNumbers,
              std::span<const std::uint8_t> values, std::span<std::uint8_t> recordOut,
              std::uint16_t partialLength, bool caseInsensitive);
  // An absent bound (empty span) leaves that side of the range open.
  void SetRange(bool keyGiven, std::span<const std::uint8_t> low, std::int32_t lowFieldCount,
                std::span<const std::uint8_t> high, std::int32_t highFieldCount);
  void ResetRange();
  // The records of the active key range in key order, each record's bytes
  // after the last's, read once without moving the cursor; false, with
  // nothing read, where a filter is active or no range is, or where they
  // would take more than maxBytes.
  bool ReadRangeRecords(std::vector<std::uint8_t>& images, std::size_t maxBytes);
  // The slots a walk in physical order would step onto, ascending, taken
  // from the active filters' bitmaps without reading a record. False, with
  // nothing taken, on a remote cursor, in index order, without an active
  // filter or where a callback filter decides.
  bool CollectVisibleSlots(std::vector<std::int32_t>& slots);
  // Takes slot n as the current record, read with the file read ahead, as
  // a change that visits slots in ascending order wants, locks it as
  // GetCurRecord(record, true) does and copies it to record; false, with
  // nothing locked, when the slot is outside the file or holds a deleted
  // record. writtenLater: other slots are taken before this one is written,
  // and ReturnToTakenSlot makes it current again first.
  bool TakeSlotForChange(std::int32_t slot, std::span<std::uint8_t> record,
                         bool writtenLater = false);
  // Whether TakeSlotForChange takes slot n without a lock of its own: the
  // cursor is exclusive, locks nothing, locks only to write, or the
  // transaction holds the slot locked already.
  bool SlotHeldForChange(std::int32_t slot) const;
  // Makes slot n, which TakeSlotForChange handed out as taken (the whole
  // record), the current record again without reading it, for a change
  // that takes a few held slots before it writes them. Nothing may have
  // written the slot in between: inside the change's transaction no other
  // writer comes, and the change writes its slots one by one.
  void ReturnToTakenSlot(std::int32_t slot, std::span<const std::uint8_t> taken);
  // The next and the prior record: 0, or 8706 and 8705 at the ends.
  TErrorCode GetNextRecord(std::span<std::uint8_t> record);
  TErrorCode GetPriorRecord(std::span<std::uint8_t> record);
  // Moves by n records inside read access.
  void MoveBy(std::int32_t n);
  std::int32_t GetRecNo() const;
  std::int32_t GetPhysicalRecNo() const;
  std::int32_t GetRecordCount() const;
  std::int32_t GetTotalRecordCount() const;
  std::int32_t GetPhysicalRecordCount() const;
  // The bookmark of the current record, GetKeyLength() bytes.
  void GetCurrentKey(std::span<std::uint8_t> bookmark) const;
  int CompareWithCurrentKey(std::span<const std::uint8_t> bookmark) const;
  bool KeyExists(std::span<const std::uint8_t> key);
  // Takes slot n as the current record (stream loads); outside the slots
  // the current record is cleared.
  void ReadPhysicalRecord(std::int32_t record);

  // ---- TCacheCursor ----
  bool CheckTableChanged() override;
  std::uint32_t ReadAheadRecords(TReadDirection direction) override;
  std::uint32_t ReadAheadWindow(TReadDirection& direction, const TReadAheadBounds& bounds) override;
  void WalkAhead(TReadDirection direction, std::uint32_t limit,
                 std::vector<std::uint32_t>& records) override;
  bool ReadAheadWanted(std::uint32_t first, std::uint32_t count,
                       std::vector<std::uint32_t>& wanted) override;
  std::uint32_t LimitBlobReadAhead(std::uint32_t limit) override;

  // ---- Record errors (cursor_record_errors.cpp) ----
  // Fail when no callback is set. The callback's exceptions propagate.
  std::uint8_t DoRecordError(std::int32_t recordNo, std::span<const std::uint8_t> record,
                             const EQuarixEngineError& error, std::uint8_t operation, bool retry);

 public:
  // ---- BLOB handles (blob_handles.h) ----
  TBlobHandles& Blobs() noexcept { return blobs_; }
  const TBlobHandles& Blobs() const noexcept { return blobs_; }

 private:
  TBlobHandles blobs_{*this};

 public:
  // ---- Blocks of records (record_blocks.h) ----
  TRecordBlocks& Blocks() noexcept { return blocks_; }

 private:
  friend class TRecordBlocks;
  TRecordBlocks blocks_{*this};

 public:
  // ---- Table-level operations (cursor_table_ops.cpp) ----
  void DiscardBuffers(bool trim, bool reReadHeaders, bool reReadIndexDescs);
  void FlushBuffers(bool force, bool trim, bool dataChanged, bool indexChanged, bool blobChanged);
  void FlushOSBuffers();
  // Moves onto the current record of another cursor of the same table;
  // 8710 when this cursor's index, range or filters do not reach it.
  void SetToCursor(TDataCursor& other);

 private:
  friend class TMaintenanceAccess;

 protected:
  // ---- Internal navigation, inside read access ----
  void SelectIndex(std::uint8_t indexNo);
  void SelectIndexForChange(std::uint8_t indexNo);
  void SetEmpty();
  bool GoToFirst();
  bool GoToLast();
  void MoveCursor(std::int32_t n);
  bool SearchKey(const std::uint8_t* key, bool nearest, bool keepFlags);
  void GoToRecNo(std::int32_t recNo);
  void GoToPhysicalRecNo(std::int32_t recNo);
  void RepositionPhysical();
  void RepositionByKey(const std::uint8_t* key);
  void Reposition();
  void ClearRange();
  void ReadCurrentRecord(TReadDirection direction);
  void SkipInvisible(TReadDirection direction);

 private:
  friend class TReadAccess;
  friend class TCursorLocks;
  friend class TCursorTableFacts;
  friend class TCursorStorage;
  friend class TCursorFields;
  friend class TCursorFiltering;
  friend class TCursorKeys;
  friend class TCursorSearch;
  friend class TCursorIndexMaintenance;
  friend class TCursorRecords;
  friend class TCursorSync;
  friend class TCursorReadHold;
  // Reads every record in slot order, as a filter being judged does.
  friend bool BuildIndexFromSortedKeys(TDataCursor& cursor, std::uint8_t indexNo,
                                       std::int32_t& lastReported, TLiveRecords* shared);

  // ---- data_cursor.cpp ----
  void OpenLocal();
  std::string DataFilePath() const;

  // ---- cursor_search.cpp ----
  void TakeSpot(const TIndexSpot& spot, bool eof);
  bool RefreshSpot();

  // ---- cursor_navigation.cpp ----
  bool GoToEdge(bool last);
  bool SearchKeyList(const std::uint8_t* key, bool nearest, bool& found);
  bool SetToKeyListEntry(std::size_t entry);
  void HandleKeepFlags(bool wasBof, bool wasEof);
  void PhysicalMove(std::int32_t n);
  void KeyListMove(std::int32_t n);
  void IndexMove(std::int32_t n);
  // Whether a lookup of fieldCount fields (all for 0) and partialLength
  // bytes names a prefix of the current index's keys rather than one key.
  bool KeyPrefixLookup(std::int32_t fieldCount, std::uint16_t partialLength) const;
  // placeOwed: the resync of this read was put off (FindKey), its range
  // and filters are to be brought up to date first and the old place found
  // only where the search leaves the cursor on it.
  bool FindKeyLocal(std::vector<std::uint8_t>& key, std::int32_t fieldCount, bool nearest,
                    std::uint16_t partialLength, bool placeOwed = false);
  bool LocateByIndex(std::uint8_t indexNo, std::uint16_t fieldCount,
                     std::span<const std::uint8_t> values, std::uint16_t partialLength);
  bool LocateByScan(std::uint16_t fieldCount, std::span<const std::int16_t> fieldNumbers,
                    std::span<const std::uint8_t> values, std::uint16_t partialLength,
                    bool caseInsensitive);
  void TurnAtEof();
  bool KeyListActive() const noexcept;
  std::int32_t RecNoOfPosition(std::int64_t position) const;
  void BuildBoundKey(bool keyGiven, std::span<const std::uint8_t> source, std::int32_t fieldCount,
                     bool high, std::uint8_t* key) const;
  std::uint32_t CountReadAheadPhysical(std::uint32_t count, bool forward) const;
  std::uint32_t CountReadAheadIndexed(std::uint32_t count, bool forward) const;
  std::uint32_t CountReadAheadShown(const TReadAheadBounds& bounds, bool forward,
                                    std::uint32_t& taken) const;
  bool BarrenReadAhead() const noexcept;
  // The window of an index walk from the current entry's record over the
  // records the leaf's entries ahead point to. The first `taken` entries of
  // `offsets` hold, ascending, the offsets from the current record, in the
  // way given, of the slots it takes. Also gives the count of records it
  // takes.
  std::uint32_t CountReadAheadEntries(const TReadAheadBounds& bounds, bool forward, bool upward,
                                      std::vector<std::uint32_t>& offsets, std::uint32_t& taken,
                                      std::uint32_t& records);
  void GatherEntriesAhead(bool forward, bool onward, std::uint32_t wanted,
                          std::vector<std::uint32_t>& refs);
  // Marks the slots of the window chosen, which the walk takes.
  void MarkReadAhead(std::uint32_t current, bool upward, const std::vector<std::uint32_t>& offsets,
                     std::uint32_t taken, std::uint32_t result);

  // ---- Identity and state ----
  TDataDirectory* directory_;
  TDataTable* table_ = nullptr;
  std::int32_t remoteHandle_ = 0;
  std::string tableName_;
  std::string displayName_;
  bool open_ = false;

 public:
  // ---- Full-text index (text_index.h) ----
  TTextIndex& TextIndex() noexcept { return textIndex_; }
  const TTextIndex& TextIndex() const noexcept { return textIndex_; }
  // TEXTSEARCH and TEXTOCCURS over a column's value.
  bool TextSearch(std::int16_t fieldNumber, std::string_view columnName,
                  std::string_view columnValue, std::string_view words) override;
  std::int32_t TextOccurs(std::int16_t fieldNumber, std::string_view columnName,
                          std::string_view columnValue, std::string_view words) override;

 private:
  friend class TTextIndex;
  TTextIndex textIndex_{*this};

 public:
  // ---- Primary keys of a bulk append (bulk_primary_keys.h) ----
  TBulkPrimaryKeys& BulkPrimaryKeys() noexcept { return bulkPrimaryKeys_; }

 private:
  friend class TBulkPrimaryKeys;
  // Reading the primary index's root writes the keys held back first, from
  // const reads too.
  mutable TBulkPrimaryKeys bulkPrimaryKeys_{*this};
  // Keys of the secondary indexes an exclusive append holds back
  // (append_index_keys.h).
  friend class TAppendIndexKeys;
  TAppendIndexKeys appendIndexKeys_{*this};

 public:
  // ---- Backend (cursor_backend.h) ----
  // The local or the remote side, chosen when the cursor is made.
  TCursorBackend& Backend() const noexcept { return *backend_; }
  // On a remote session every operation is one request to the server,
  // which runs the local operation on its counterpart of this cursor.
  // The server's handle of that counterpart; 0 on a local session.
  std::int32_t RemoteHandle() const noexcept { return remoteHandle_; }
  // Records asked for with each remote read of the next or prior record;
  // those beyond the first are served from the kept reply.
  void SetRemoteReadSize(std::uint32_t count);
  // Server side: binds the columns of a filter tree that came over the
  // wire to this cursor's fields, by name.
  void BindWireTree(TExpToken* tree);

 private:
  friend class TLocalCursorBackend;
  friend class TRemoteCursorBackend;
  friend class TRemoteExchange;
  std::unique_ptr<TCursorBackend> backend_;
};

}  // namespace quarix
