// The backend of a cursor on a remote session: every operation is one
// request to the server, which runs the local operation on its
// counterpart of this cursor. The client keeps the table's mirror, its
// position and the records the server sent ahead.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/cursor/cursor_backend.h"

namespace quarix {

class TExpToken;
class TRemoteClient;
class TRemoteExchange;
class TRemoteSource;

class TRemoteCursorBackend final : public TCursorBackend {
 public:
  // With noServerCursor no counterpart is made on the server: the cursor is
  // a statement's result, whose counterpart the server made and names in
  // the statement's reply (ReadCursorInfo).
  TRemoteCursorBackend(TDataCursor& cursor, bool noServerCursor);
  ~TRemoteCursorBackend() override;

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
  // Records asked for with each read of the next or prior record; those
  // beyond the first are served from the kept reply.
  void SetReadSize(std::uint32_t count) noexcept { readSize_ = count == 0 ? 1 : count; }
  std::uint32_t ReadSize() const noexcept { return readSize_; }

  // ---- Result cursors of remote statements (remote_result.cpp) ----
  // The server's counterpart belongs to its statement: closing and freeing
  // the cursor send nothing, and the statement's free drops the
  // counterpart. Each reads its block from the statement's reply.
  // The counterpart's handle, table name and open flags; closed cursors only.
  void ReadCursorInfo(TRemoteClient& client);
  // Opens the cursor from the table structure (when the reply has it),
  // state block and index number that follow; a failure leaves it closed.
  void OpenFromReply(TRemoteClient& client);
  // The result's field list with the expressions of its computed fields.
  void ReadFieldDescriptors(TRemoteClient& client);
  // After the statement ran again: open BLOB values, filters and kept
  // records are dropped, and the state block that follows is read.
  void ResetRemoteResult(TRemoteClient& client);
  bool StatementResult() const noexcept { return statementResult_; }

  // The state block of a reply that may have moved the server's cursor.
  void ReadStateReply(TRemoteExchange& exchange);
  // The session's link to the server; 11280 when there is none.
  TRemoteClient& Client() const;
  // The position block: the client's key, BOF and EOF.
  void AddPosition(TRemoteClient& client) const;

 private:
  friend class TRemoteExchange;
  void Create();
  // The table structure (when sent), state block and index number of an
  // open's reply, on a cursor whose table is registered.
  void ReadOpenReply(TRemoteClient& client);
  void ReadCursorState(TRemoteSource& source);
  // A find's reply: whether it found, then the state and the current record.
  bool ReadFoundRecordReply(TRemoteExchange& exchange);
  // A simple positioned or unpositioned request whose reply is the state.
  void StateRequest(std::uint16_t code, bool positioned);
  TErrorCode CurRecordRequest(std::span<std::uint8_t> record, bool lock, bool clone);
  void WriteRecord(std::uint16_t code, std::span<std::uint8_t> record, bool first, bool second);
  void TableRequest(std::uint16_t code, std::int32_t number = 0, std::span<const bool> flags = {});
  void FilterRequest(std::uint16_t code, TFilter* filter);
  void KeepReply(TRemoteClient& client);
  void ReadClonedBlobs(TRemoteClient& client, std::span<const std::uint8_t> record);
  // The changed open values of the record, as a record write carries them.
  void AddChangedBlobs(TRemoteClient& client, std::span<const std::uint8_t> record);
  void ChangedBlobsStored(std::span<const std::uint8_t> record) noexcept;
  void FreeFieldTrees() noexcept;

  TDataCursor& c_;
  std::int32_t recNo_ = 0;
  std::int32_t recordCount_ = 0;
  // The last request sent that may have moved the server's cursor: a kept
  // reply is read on only while it is the request that brought it.
  std::uint16_t lastRequestCode_ = 0;
  std::vector<std::uint8_t> block_;
  std::size_t blockPos_ = 0;
  std::uint32_t readSize_ = 1;
  bool statementResult_ = false;
  // The trees of computed fields read from a statement's reply; the field
  // list points into them.
  std::vector<TExpToken*> fieldTrees_;
};

// The remote backend of a cursor of a remote session; 11280 (no link to
// the server) for a local cursor.
TRemoteCursorBackend& RemoteBackendOf(const TDataCursor& cursor);

}  // namespace quarix
