// The shared table object: the one object of a table inside one directory
// object, shared by every cursor of the session that opens the table. It owns
// the table's data, index and BLOB files with their buffer caches, the
// password that deciphers them, its lock slot in the directory's lock file,
// the record, table and semaphore locks taken on the data file, and the
// table's part in the directory's transactions.
//
// Changes reach the disk only through FlushBuffers: dirty buffers first,
// headers after, and the data header's change counter moves whenever any of
// the three files was written, so that other sessions and processes notice
// the change at their next read or write lock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/crypto/data_password.h"
#include "engine/core/engine_error.h"
#include "engine/core/format/desc_stamp.h"
#include "engine/core/records_bitmap.h"
#include "engine/core/storage/blob_file.h"
#include "engine/core/storage/cache_callbacks.h"
#include "engine/core/storage/data_file.h"
#include "engine/core/storage/index_file.h"
#include "engine/core/storage/lost_index_defs.h"
#include "engine/core/transaction_watcher.h"

namespace quarix {

class TDataDirectory;
class TDataSession;
class TDataTableLocks;
class TRemoteClient;

// Names in engine errors are cut to this many characters.
inline constexpr std::size_t kMaxErrorTableNameLength = 60;
// Record-lock sets start with room for this many records and grow.
inline constexpr std::uint32_t kInitialRecordLockRoom = 8192;
inline constexpr std::int32_t kSemaphoreCount = 1024;

// Everything a new table is made from.
struct TTableDefinition {
  std::vector<TFieldDesc> Fields;
  // Primary first, then the secondary indexes; an empty list gives the
  // default RecordID primary. Key sizes are the caller's to compute.
  std::vector<TIndexDesc> Indexes;
  // None gives the unused full-text slot that every index file carries.
  std::optional<TIndexDesc> FullTextIndex;
  // The encrypted flag is Info.Encrypted; the password check is made here.
  TTableInfo Info;
  std::string Password;
  // The full-text word parameters: no list keeps the table's own (the
  // default list for a new table), and an empty set (all bits clear)
  // stands for the table's own or the default set in the same way.
  std::optional<std::vector<std::string>> StopWords;
  std::array<std::uint8_t, 32> SpaceChars{};
  std::array<std::uint8_t, 32> IncludeChars{};
};

struct THeaderCheckResult {
  bool DataSound = true;
  bool IndexSound = true;
  bool BlobSound = true;
};

class TDataTable final : public TCacheTable {
 public:
  TDataTable(TDataDirectory& directory, std::string name, std::string displayName = {});
  // Closes the table whoever still holds it: an exclusive table writes its
  // buffers first unless it is temporary, and every lock goes back.
  ~TDataTable() override;
  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;

  // ---- Identity and state ----
  TDataDirectory& Directory() const noexcept { return *directory_; }
  TDataSession& GetSession() const;
  // Always false while the engine has no remote client.
  bool IsRemote() const;
  const std::string& Name() const noexcept { return name_; }
  // For a closed table only: its files are named from it when they open.
  void SetName(std::string_view name);
  // Names the table in messages: the display name when there is one.
  const std::string& GetDisplayName() const noexcept;
  void SetDisplayName(std::string_view name);
  bool IsOpen() const noexcept { return open_; }
  bool Exclusive() const noexcept { return exclusive_; }
  void SetExclusive(bool on) noexcept { exclusive_ = on; }
  bool Temporary() const noexcept { return temporary_; }
  void SetTemporary(bool on) noexcept { temporary_ = on; }
  // Set as the wish before opening; afterwards what the files gave.
  bool ReadOnly() const noexcept { return readOnly_; }
  void SetReadOnly(bool on) noexcept { readOnly_ = on; }
  bool ReadOnlyAttribute() const noexcept { return readOnlyAttribute_; }
  // The index file was missing or unreadable and was made anew, empty: the
  // table's indexes must be rebuilt before they are used.
  bool IndexNeedsRepair() const noexcept { return indexNeedsRepair_; }
  // Any of the three files wrote or counted a change since it was opened.
  bool Changed() const noexcept { return changed_[0] || changed_[1] || changed_[2]; }
  // None for exclusive tables and tables with a read-only attribute.
  TDataTableLocks* LockSlot() const noexcept { return locks_; }

  std::int16_t RefCount() const noexcept { return refCount_; }
  void IncRefCount() noexcept { ++refCount_; }
  void DecRefCount() noexcept {
    if (refCount_ > 0) --refCount_;
  }
  std::int16_t OpenCount() const noexcept { return openCount_; }
  void IncOpenCount() noexcept { ++openCount_; }
  void DecOpenCount() noexcept {
    if (openCount_ > 0) --openCount_;
  }

  // ---- Files ----
  // Adds a reference unless asked not to; opens the files once.
  // For repair the files are opened through their repair opens, which take
  // whatever the header repair can mend.
  // A verify's repair open changes nothing on disk: an emptied or cut index
  // file is refused as a damaged index instead of being made anew.
  void Open(bool noReference, bool verifyHeaders, bool forRepair = false, bool verifyOnly = false);
  // Drops a reference unless asked to keep it; closes the files when the
  // last user leaves, unless the table is in a transaction or the
  // directory keeps its tables open (which keepReference overrides).
  void Close(bool discardTemporary, bool keepReference);
  // Creates the three files, held exclusively; the table is open with one
  // reference afterwards. Nothing created is left behind on failure.
  void CreateFiles(const TTableDefinition& definition);
  void DeleteFiles();
  // Renames the files into the target directory under the new name, or
  // under the backup extensions. A failure puts back what was renamed.
  void RenameFiles(const TDataDirectory& target, std::string_view newName, bool toBackupNames);
  void EmptyFiles();
  void EmptyIndexFile();
  void BackupIndexFile(const TDataDirectory& directory);
  void RestoreIndexFile(const TDataDirectory& directory, bool skipCopy, bool deleteBackup);
  // The names the files get: directory path + table name with each file's
  // extension.
  std::string DataFileName() const;
  std::string IndexFileName() const;
  std::string BlobFileName() const;
  std::string IndexBackupFileName(const TDataDirectory& directory) const;

  // The file objects for the record, index and BLOB code; raise 9217 when
  // the table has never been opened or has no such file.
  TDataFile& DataFile() const;
  TIndexFile& IndexFile() const;
  TBlobFile& BlobFile() const;
  bool HasBlobFile() const noexcept;
  // BLOB blocks given up since the data file was last written, kept out of
  // the free list until it is.
  std::size_t HeldBlobBlocks() const noexcept;

  // ---- Headers ----
  std::int32_t GetRecordCount() const;
  void SetRecordCount(std::int32_t count);
  void IncRecordCount();
  void DecRecordCount();
  std::uint16_t GetFieldCount() const;
  std::uint16_t GetBlobFieldCount() const;
  std::uint16_t GetRecordSize() const;
  std::int32_t GetBlobBlockSize() const;
  std::int32_t GetIndexPageSize() const;
  std::uint32_t GetLocaleId() const;
  std::uint16_t GetUserMajorVersion() const;
  std::uint16_t GetUserMinorVersion() const;
  std::uint8_t GetTableVersion() const;
  std::string GetDescription() const;
  TDateTime GetLastUpdated() const;
  bool IsEncrypted() const;
  std::int32_t GetLastRecordID() const;
  void SetLastRecordID(std::int32_t id);
  std::int32_t AllocateRecordID();
  std::int32_t GetLastAutoIncValue() const;
  void SetLastAutoIncValue(std::int32_t value);
  std::int32_t AllocateBlobID();
  std::int32_t GetNextFreeRecord() const;
  void SetNextFreeRecord(std::int32_t record);

  // -1 RecordID, -2 RecordHash, else the 1-based position; none outside.
  const TFieldDesc* GetFieldDesc(int position) const;
  // Only the attributes that leave the record layout alone change.
  bool SetFieldDesc(int position, const TFieldDesc& desc);
  const TFieldDesc* FindFieldByNumber(int number);
  const TFieldDesc* FindFieldByName(std::string_view name);
  // -1, -2, the 1-based position, or 0 when absent; case ignored.
  int GetFieldNumber(std::string_view name) const;

  std::uint32_t GetIndexCount() const;
  void SetIndexCount(std::uint32_t count);
  bool HasDefaultPrimaryIndex() const;
  const TIndexDesc& GetIndexDesc(std::uint32_t slot) const;
  TTableDescStamps GetDescStamps() const;
  void SetIndexDesc(std::uint32_t slot, const TIndexDesc& desc);
  void UpdateIndexDesc(std::uint32_t slot, const TIndexDesc& desc);
  bool IndexNameExists(std::string_view name) const;
  void AddPrimaryIndexDesc(const TIndexDesc& desc);
  void AddSecondaryIndexDesc(const TIndexDesc& desc);
  // Later descriptors move down; deleting the primary restores the default
  // RecordID primary.
  void DeleteIndexDesc(std::uint32_t slot);
  // Writes the keys an append holds back for that index first (see
  // HoldPendingKeys): whoever asks for a root reads or changes the tree.
  std::uint32_t GetIndexRootPage(std::uint32_t slot) const;
  void SetIndexRootPage(std::uint32_t slot, std::uint32_t page);
  std::uint32_t GetIndexDataRootPage(std::uint32_t slot) const;
  void SetIndexDataRootPage(std::uint32_t slot, std::uint32_t page);
  std::uint32_t GetNextFreeIndexPage() const;
  void SetNextFreeIndexPage(std::uint32_t page);
  std::uint32_t GetNextFreeBlobBlock() const;
  void SetNextFreeBlobBlock(std::uint32_t block);

  std::uint32_t GetDataChangeCount() const;
  std::uint32_t GetIndexChangeCount() const;
  // 0 for a table without BLOB fields, as are the BLOB size and count.
  std::uint32_t GetBlobChangeCount() const;
  std::uint32_t GetPhysicalRecordCount() const;
  std::uint32_t GetIndexPageCount() const;
  std::uint32_t GetBlobBlockCount() const;
  std::uint64_t GetDataFileSize() const;
  std::uint64_t GetIndexFileSize() const;
  std::uint64_t GetBlobFileSize() const;
  std::array<std::uint8_t, kDataHeaderSize> GetDataHeaderImage() const;
  std::array<std::uint8_t, kIndexHeaderSize> GetIndexHeaderImage() const;
  std::array<std::uint8_t, kBlobHeaderSize> GetBlobHeaderImage() const;
  // Header settings of the table; with Encrypted the password check of the
  // text is stored and the files encipher with it from now on.
  void SetHeaderInfo(const TTableInfo& info, std::string_view password);

  // ---- Buffers ----
  // Pinned; none when another session or process changed the table, whose
  // caches have then been dropped.
  TRecord* GetRecordBuffer(TCacheCursor* cursor, std::int32_t record, bool readAhead = false,
                           TReadDirection direction = rdNone);
  void ReleaseRecordBuffer(TRecord* record) noexcept;
  TPageBuffer* GetIndexPage(TCacheCursor* cursor, std::uint32_t kind, std::uint32_t page);
  void ReleaseIndexPage(TPageBuffer* page) noexcept;
  TBlockBuffer* GetBlobBlock(TCacheCursor* cursor, std::uint32_t block, bool readAhead = false);
  void ReleaseBlobBlock(TBlockBuffer* block) noexcept;
  // Cleared buffers of no cache, freed with their owner.
  std::unique_ptr<TRecord> NewRecordBuffer() const;
  std::unique_ptr<TPageBuffer> NewPageBuffer(std::uint32_t kind) const;

  // ---- Flushing and change detection ----
  void FlushBuffers(bool trimCaches, bool forceDataHeader, bool forceIndexHeader,
                    bool forceBlobHeader, bool osFlush);
  void IncChangeCounts(bool data, bool index, bool blob);
  // Starts or ends, for each open file, the counting of a transaction's
  // change counts for the other sessions of the process (see TTableFile).
  void TransactionCounts(bool begin) noexcept;
  // Drops every cached buffer, dirty ones included.
  void DiscardBuffers(bool trimCaches, bool reReadHeaders, bool reReadIndexDescs);
  // The write undo of the three files (see TBufferedFile). A failed undo
  // leaves the table refused as needing repair.
  void BeginWriteUndo() noexcept;
  void EndWriteUndo() noexcept;
  bool UndoWrites() noexcept;
  // A write undo could not put the table back: its index may be out of
  // step with its records until a repair.
  bool WritesLost() const noexcept { return writesLost_; }
  void FlushOSBuffers();
  // True when another session or process changed the table since its
  // headers were read; the caches of all three files are then dropped.
  bool ReloadIfChanged();
  // True when another session of this process committed to the table since
  // this object last looked at the header on disk: its next read must look
  // again, even where the caches would answer it.
  bool CommittedHereSinceLook() const noexcept { return ProcessSeals() != sealsSeen_; }
  void ReadHeaders();
  void VerifyHeadersOnOpen();
  // Reports each problem of the three headers to the log and fixes it when
  // repairing.
  THeaderCheckResult VerifyHeaders(const TRepairLog& log, bool repair);

  // ---- Passwords ----
  // Called while the data file of an encrypted table opens: finds the
  // session password of the header's check or raises 10498.
  void CheckPassword(const TPasswordCheck& check);
  // For a repair: when no session password fits the header's check, the
  // check itself may be what is damaged; a session password that reads
  // the descriptors is taken, and the check is mended by the repair.
  void CheckRepairPassword(TDataFile& file);
  // The header check of a new encrypted table for the password text.
  TPasswordCheck GetPasswordDigest(std::string_view text);
  const std::string& GetPassword() const noexcept { return password_.Text(); }
  void EncryptBuffer(std::span<std::uint8_t> bytes) const;
  void DecryptBuffer(std::span<std::uint8_t> bytes) const;

  // ---- Locks (data_table_locks.cpp) ----
  // True when the files changed and the caches were reloaded while the
  // table read lock was taken; that lock stays held for the caller unless
  // the session's StrictChangeDetection has the caller hold it already.
  bool LockRecord(std::int32_t record);
  void UnlockRecord(std::int32_t record);
  void UnlockAllRecords(bool transactionSet);
  // Inside a transaction, locks the given records (ascending, unique) for
  // the rest of it at once, as LockRecord and UnlockRecord would one by
  // one: each lands in the transaction-kept set, so that locking it again
  // costs no byte lock. Runs of neighbours take one step each. Records
  // held already, or in a run that another session or process holds a
  // byte of, are left to LockRecord, which waits and fails as it does.
  void LockRecordsForTransaction(std::span<const std::int32_t> records);
  bool IsRecordLocked(std::int32_t record) const noexcept;
  bool IsRecordTransLocked(std::int32_t record) const noexcept;
  bool LockTable();
  void UnlockTable();
  bool TableLocked() const noexcept { return tableLocked_; }
  bool TableLockKept() const noexcept { return tableLockKept_; }
  bool LockSemaphore(std::int32_t semaphore);
  bool UnlockSemaphore(std::int32_t semaphore);
  void UnlockAllSemaphores();
  bool IsSemaphoreLocked(std::int32_t semaphore) const noexcept;
  // Something of this table object keeps other sessions out: a transaction,
  // a record or table lock, or a semaphore.
  bool HoldsLocks() const noexcept {
    return inTransaction_ || tableLocked_ || tableLockKept_ || recordLocks_.CountSet() != 0 ||
           transRecordLocks_.CountSet() != 0 || semaphores_.CountSet() != 0;
  }
  bool ReadLock();
  // Leaves the read lock in place while a hold lasts.
  void ReadUnlock();
  // A hold keeps the read lock from one cursor operation to the next, so
  // that a run of reads pays for one lock instead of one per cache miss.
  // Holds of all cursors on the table count together: the lock goes when
  // the last one is dropped. A hold takes nothing by itself.
  void AddReadHold() noexcept { ++readHolds_; }
  void DropReadHold();
  std::int32_t ReadHolds() const noexcept { return readHolds_; }
  // Gives the read lock back even under a hold, so that a long scan lets
  // other processes' writers in; the scan takes it again with ReadLock.
  void YieldReadLock();
  // Whether another session or process waits to write the table, or is in
  // a transaction on it.
  bool WriterWaiting();
  // The same, asked at most once a millisecond, and not for a while after
  // a pause found the byte still taken: false when not asked.
  bool WriterWaitingThisTick();
  // Between two holds, the read lock given up: when a writer of another
  // process waits, pauses long enough for its next try to find the table
  // free (one of this process is let in by the lock queue).
  void LetWaitingWritersIn();
  // Before a first hold: runs of short holds (one query after another)
  // leave only short gaps too, so now and then one lets writers in.
  void BeforeFirstReadHold();
  bool WriteLock();
  void WriteUnlock();

  // ---- Transactions (data_table_locks.cpp) ----
  void StartTransaction();
  void Commit(bool osFlush, bool endTransaction);
  void Rollback();
  // The watcher is told how the current transaction ends: by a commit
  // (also one that writes and goes on) or a rollback. Outside a transaction
  // it is not kept. A watcher that goes away first takes itself off.
  void WatchTransactionEnd(TTransactionWatcher& watcher);
  void UnwatchTransactionEnd(TTransactionWatcher& watcher) noexcept;

  // ---- Keys held back by an append ----
  // An exclusive load may hold the keys of some indexes (a bit per index
  // slot in `indexes`) outside their pages and write them sorted later.
  // The table has them written before anything reads or changes one of
  // those indexes, through any cursor, and before a transaction starts,
  // whose rollback must not take them back. The holder is forgotten before
  // it writes; null forgets it.
  void HoldPendingKeys(TPendingIndexKeys* holder, std::uint32_t indexes) noexcept {
    pendingKeys_ = holder;
    pendingIndexes_ = holder != nullptr ? indexes : 0;
  }
  TPendingIndexKeys* PendingKeysHolder() const noexcept { return pendingKeys_; }
  // Forgets the holder when it is this one.
  void ForgetPendingKeys(const TPendingIndexKeys* holder) noexcept {
    if (pendingKeys_ != holder) return;
    pendingKeys_ = nullptr;
    pendingIndexes_ = 0;
  }
  void WritePendingKeys() const;

  // ---- Remote tables (data_table_remote.cpp) ----
  // A remote table opens no files: it mirrors the headers and descriptors
  // that the server sent with an open and keeps its lock bookkeeping. With
  // `apply` clear the structure block is only read past.
  void ReadRemoteInfo(TRemoteClient& client, bool withPassword, bool apply);
  void ReadRemoteHeaderInfo(std::int32_t physicalRecordCount, std::int32_t lastAutoInc,
                            TDateTime lastUpdated, std::int32_t recordCount);
  bool HasRemoteInfo() const noexcept { return remoteInfo_; }

  // ---- TCacheTable ----
  std::string GetTableName() const override;
  std::string GetDatabaseName() const override;
  bool InTransaction() const override { return inTransaction_; }
  bool IsExclusive() const override { return exclusive_; }
  bool StrictChangeDetection() const override;
  bool ForceBufferFlush() const override;
  std::string SpillFolder() const override;
  bool IsChanged(const TBufferedFile& file) const override;
  void SetChanged(const TBufferedFile& file) override;

 private:
  enum TFileSlot : std::size_t { kDataSlot = 0, kIndexSlot = 1, kBlobSlot = 2 };

  std::string FileName(std::string_view extension) const;
  bool BlobFieldsPresent() const noexcept;
  bool IndexOpen() const noexcept { return indexFile_ != nullptr && indexFile_->IsOpen(); }
  bool BlobOpen() const noexcept;
  std::size_t SlotOf(const TBufferedFile& file) const noexcept;
  void SetFileFlags(TTableFile& file, bool forOpen) const;
  void InstallCipher(TTableFile& file);
  // The lock slot under whose read lock a shared open reads the files;
  // none for an open that takes no slot.
  TDataTableLocks* SharedOpenSlot(bool forRepair);
  void OpenFiles(bool verifyHeaders, bool forRepair, bool verifyOnly);
  void OpenIndexFile(bool forRepair, bool verifyOnly);
  // The start of the index file as it stands on disk (up to its first
  // page), read through a handle of its own; empty when it cannot be read.
  std::vector<std::uint8_t> ReadIndexFileStart(const std::string& name);
  TImageDecrypt IndexDecrypt() const;
  void ReportLostIndexDefs(const TRepairLog& log);
  std::uint32_t RepairPageSize();
  std::uint32_t RepairBlockSize();
  void RecreateIndexFile(bool keepOldAsBackup);
  // Releases every lock and closes the three files whatever fails on the
  // way; the table counts as closed afterwards.
  void CloseFiles() noexcept;
  // Tells the engine's error hook of a write lost where nothing can raise.
  void ReportLostWrite() const noexcept;
  // Writes one file: dirty buffers, descriptors, then the header. True when
  // the header was written.
  bool FlushFile(TTableFile& file, std::size_t slot, bool forceHeader, bool osFlush, bool trim);
  // A commit's flush, whose writes are put back when one fails.
  void FlushCommit(bool trimCaches, bool osFlush);
  void BeginTableUndo() noexcept;
  void EndTableUndo() noexcept;
  // All the table holds is on disk: its undo starts again from here.
  void TableWholeOnDisk() noexcept;
  // Puts back what an exclusive table wrote since it was last whole on
  // disk, when it goes without writing the rest.
  void RestoreTableUndo() noexcept;
  // Stores the data header and files it with the headers of all three
  // files, for the other sessions of the process.
  bool StoreDataHeader(bool force);
  // After a change that the data file's journal proves was written by this
  // process alone, up to the count `now` on disk: takes the headers the
  // writer left instead of reading the files. False, with nothing changed,
  // when the journal has no such headers.
  bool ReloadFromWriter(std::uint32_t now);
  // The data file's seal count in this process (TWriteJournal::Seals).
  std::uint64_t ProcessSeals() const noexcept;
  // Engine errors of the file and lock layers name the file, the lock slot
  // or nothing: the database and the table's name, cut to 60 characters,
  // are put in before they go on. Called only inside a handler, whose
  // exception goes on unchanged when it names both already.
  [[noreturn]] void RaiseNamed(const EQuarixEngineError& error) const;
  [[noreturn]] void RaiseTableError(TErrorCode code) const;
  template <typename F>
  decltype(auto) WithNames(F&& action) {
    try {
      return std::forward<F>(action)();
    } catch (const EQuarixEngineError& e) {
      RaiseNamed(e);
    }
  }

  // Lock helpers (data_table_locks.cpp).
  bool TakeReadLock(bool& changed);
  void ReleaseRecordLocks(TRecordsBitmap& set, bool& failed) noexcept;
  bool ReleaseTableLock() noexcept;
  void ReleaseAllLocks() noexcept;

  TDataDirectory* directory_;
  std::int16_t refCount_ = 0;
  std::int16_t openCount_ = 0;
  std::string name_;
  std::string displayName_;
  bool open_ = false;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool readOnlyAttribute_ = false;
  bool temporary_ = false;
  TDataTableLocks* locks_ = nullptr;
  std::int32_t readHolds_ = 0;
  // ProcessSeals as read before the header on disk was last looked at, or
  // after this object's own seal when nobody sealed in between.
  std::uint64_t sealsSeen_ = 0;
  // The tick count of the last look for a waiting writer.
  std::uint32_t lastWriterLook_ = 0;
  bool writersQuiet_ = false;
  std::uint32_t writersQuietSince_ = 0;
  bool TimeToLookForWriters();
  // Whether a writer of another process holds the table's transaction byte.
  bool WriterWaitingElsewhere();
  // Between two tries of a record, table or semaphore lock of the data file.
  void WaitForDataUnlock(const std::optional<TLockRange>& range,
                         std::chrono::steady_clock::time_point deadline, std::uint16_t wait);
  TRecordsBitmap recordLocks_;
  TRecordsBitmap transRecordLocks_;
  bool tableLocked_ = false;
  bool tableLockKept_ = false;
  TRecordsBitmap semaphores_;
  std::unique_ptr<TDataFile> dataFile_;
  std::unique_ptr<TIndexFile> indexFile_;
  std::unique_ptr<TBlobFile> blobFile_;
  bool indexNeedsRepair_ = false;
  bool writesLost_ = false;
  // An exclusive table's undo of every write since it was last whole on
  // disk is open (see BeginTableUndo).
  bool tableUndo_ = false;
  bool openedForRepair_ = false;
  // What the index file the repair open made anew lost, for the header
  // repair to report.
  std::optional<TLostIndexDefs> lostIndexDefs_;
  bool inTransaction_ = false;
  // Whether the transaction joined covers a list of tables, each holding
  // its own transaction byte, or the whole directory.
  bool restrictedTransaction_ = false;
  std::vector<TTransactionWatcher*> transactionWatchers_;
  // Read and written from const reads of the index roots.
  mutable TPendingIndexKeys* pendingKeys_ = nullptr;
  mutable std::uint32_t pendingIndexes_ = 0;
  bool changed_[3] = {false, false, false};
  TDataPassword password_;
  bool remoteInfo_ = false;
};

}  // namespace quarix
