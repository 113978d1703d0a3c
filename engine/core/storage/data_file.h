// The data file of a table on disk: its header and field descriptors, the
// records through the buffer cache, the free-record list, emptying,
// verification and repair of the header over the real file, and the
// byte-range lock positions of records, of the whole table and of
// semaphores.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/crypto/md5_lanes.h"
#include "engine/core/format/data_format.h"
#include "engine/core/storage/table_buffers.h"
#include "engine/core/storage/table_file.h"

namespace quarix {

class TDataFile final : public TTableFile {
 public:
  // Called on opening an enciphered table: it checks the session's
  // passwords against the header's password check and installs the cipher,
  // or raises.
  using TPasswordHook = std::function<void(TDataFile&)>;

  TDataFile(TCacheTable& table, std::string fileName, bool inMemory = false,
            TFileRegistry* registry = nullptr);
  ~TDataFile() override;

  // A new file, held exclusively until closed: the current version, the
  // engine's signature, no fields, no records, header changed. The table's
  // definition follows with SetFieldDescs and the table information.
  void CreateFile();
  // Reads and checks the header and the descriptors; anything a reader
  // would trust (counts, sizes, the record layout) is checked whatever the
  // verify setting says. The file is closed again when a check fails.
  void Open(const TPasswordHook& acceptPassword = {});
  // For verify and repair: only what reading the header and descriptors
  // needs is checked, so that a damaged file can be examined.
  void OpenForRepair(const TPasswordHook& acceptPassword = {});
  // Drops the descriptors, then the cache and the handle.
  void Close() override;

  // The header and descriptors in memory. The record layout (field list,
  // record length) and the next record number change only through this
  // file, which keeps the cache in step with them.
  TDataFileImage& Image() noexcept { return image_; }
  const TDataFileImage& Image() const noexcept { return image_; }
  const TDataHeader& Header() const noexcept { return image_.Header; }

  // Replaces the descriptors and the record layout. The cache starts again,
  // sized for the new record length.
  void SetFieldDescs(std::span<const TFieldDesc> descs);

  // The record of that number, pinned; none when the table was changed by
  // another session or process (the caches have then been dropped). The
  // next record number appends a cleared record.
  TRecord* GetRecord(TCacheCursor* cursor, std::int32_t number, bool readAhead = false,
                     TReadDirection direction = rdNone);
  // Inline: a walk releases every record it reads, and only an append to a
  // private memory table ever holds the staged record.
  void ReleaseRecord(TRecord* record) noexcept {
    ReleaseBuffer(record);
    if (record == stagedRecord_.get() && record != nullptr) [[unlikely]]
      StageReleased();
  }
  // The record of that number when the cache holds it, as GetRecord finds
  // it but not pinned: for a copy in or out done at once. None when it is
  // not cached, lies past the file's records, or appends wait staged apart
  // from the cache (GetRecord settles those first).
  TRecord* CachedRecord(std::int32_t number) noexcept;
  struct TRecordRun {
    // False when the table was changed by another session or process; the
    // caches have then been dropped and nothing was read.
    bool Success = false;
    // Whole records placed, from the first on.
    std::uint32_t Count = 0;
  };
  // Records first .. first + count - 1 one after another into records, as
  // GetRecord would give them (the cached buffer where there is one, else
  // the disk's bytes deciphered, the record's number put into a record in
  // use), in one read and without making them cached buffers: for a pass
  // that looks at each record once, the cache's upkeep per record costs
  // more than the look. Stops short at the file's end and before a record
  // that exists only in the cache past it.
  TRecordRun ReadRecordRun(TCacheCursor* cursor, std::uint32_t first, std::uint32_t count,
                           std::span<std::uint8_t> records);
  // The slot for a new record: the head of the free list, which moves on to
  // the record's link, or a new record at the end. Returned pinned, zeroed,
  // in use and dirty; none when the table was changed by someone else.
  // Before, when given, receives a slot's bytes from the free list as they
  // were before it was taken; it is left alone for a new record.
  TRecord* TakeFreeRecord(TCacheCursor* cursor, std::vector<std::uint8_t>* before = nullptr);
  // Marks the record deleted and puts it at the head of the free list.
  void FreeRecord(TRecord& record);
  // For a record TakeFreeRecord gave from its staged appends, with the
  // record's bytes in place: true when the file takes on computing its
  // record hash (a table hashed over its bytes as they lie, not
  // enciphered), which it does before anything can read the record: as
  // the record is read, as the run is written, or with records that
  // joined the run after it, several at once.
  bool LeaveRecordHash(const TRecord& record);
  // For repair: slot n's bytes as the disk holds them, enciphered or not,
  // with no cache in between; false when the file ends first.
  bool ReadStoredRecord(std::uint32_t number, std::span<std::uint8_t> bytes);
  std::int32_t GetFreeRecordNo() const noexcept { return image_.GetFreeRecordNo(); }
  void SetFreeRecordHead(std::int32_t number) { image_.SetFreeRecordHead(number); }

  void ReadFieldDescs();
  bool WriteFieldDescs();
  // Opened for repair: whether the first descriptor reads as one with the
  // cipher installed; and the password check the repair is to write.
  bool FirstFieldDescReadable();
  void SetRepairPasswordCheck(const TPasswordCheck& check);
  // Cuts the file after the descriptors; the counters start again, the
  // change counter moves on.
  void Empty();
  // Raises 15878 for a locale not installed and 8961 at the first problem.
  void VerifyHeader();
  // Logs every problem; unless verifying, fixes what can be fixed and cuts
  // a partial record off the end of the file. True when nothing was wrong.
  // The fixed header and descriptors are written by the next flush.
  bool RepairHeader(const TRepairLog& log, bool verifyOnly);

  // Byte-range locks between sessions and processes; none waits. False for
  // a number outside the range.
  bool LockRecord(std::int32_t number);
  bool UnlockRecord(std::int32_t number);
  // Records first..last, each locked as by LockRecord, in one step: all or
  // none.
  bool LockRecords(std::int32_t first, std::int32_t last);
  bool UnlockRecords(std::int32_t first, std::int32_t last);
  bool LockAllRecords();
  bool UnlockAllRecords();
  bool LockSemaphore(std::int32_t number);
  bool UnlockSemaphore(std::int32_t number);

  // The local time stamped into a written header.
  void SetClock(std::function<TDateTime()> clock) { clock_ = std::move(clock); }

  // --- kind operations ---
  std::unique_ptr<TBuffer> NewBuffer() override;
  void CheckCanGrow() override;
  void IncBufferCount() override;
  std::uint32_t GetMaxBufferCount() const override;
  std::uint32_t GetReadAheadLimit() const override;
  std::uint32_t GetDiskBufferSize() const override { return image_.Header.RecordLength; }
  std::uint32_t GetBufferSize() const override { return image_.Header.RecordLength; }
  std::uint64_t GetFirstBufferOffset() const override { return image_.FirstRecordOffset(); }
  std::uint32_t GetBufferCount() const override;
  std::uint32_t GetChangeCount() const override;
  std::uint32_t GetReadWindow(TCacheCursor& cursor, TReadDirection& direction) override;
  // The longest run of slots a read window reads through to reach the next
  // record it takes, rather than leave that record to a read of its own.
  std::uint32_t GetReadThroughSlots() const;
  bool ReadsScattered() const override;
  bool SpillsInTransaction() const override;
  std::uint32_t GetScatterGap() const override { return GetReadThroughSlots(); }
  bool GetReadAheadWanted(TCacheCursor& cursor, std::uint32_t first, std::uint32_t count,
                          std::vector<std::uint32_t>& wanted) override;
  // Reads the header again and checks it as on opening; a layout that no
  // longer matches the descriptors read raises 8961. A header that fails
  // leaves the one held before.
  void ReadHeader() override;
  bool StoreHeader(bool force) override;
  void IncChangeCount() override;
  std::uint32_t ReadDiskChangeCount() override;

 protected:
  bool TableEncrypted() const noexcept override { return image_.Header.Encrypted; }
  bool WriteDescs() override { return WriteFieldDescs(); }
  void TakeHeaderCopy(std::span<const std::uint8_t> header) override;

 private:
  void OpenFile(const TPasswordHook& acceptPassword, bool forRepair);
  void TakeRepairableHeader();
  std::uint16_t LocateFieldDescs();
  bool FieldDescReadable(bool decrypt);
  void SetErrorNames();
  bool SetRangeLock(bool lock, const std::optional<TLockRange>& range);
  bool SetRecordsLock(bool lock, std::int32_t first, std::int32_t last);
  TDataLockPositions LockPositions() const;

  TDataFileImage image_;
  // Open for repair: the header checks of a normal open are left out.
  bool repairOpen_ = false;
  // What the repair open found wrong in the header and mended in memory,
  // for the header repair to report; the field count it settled on.
  std::vector<TLogMessage> repairFaults_;
  std::optional<std::uint16_t> repairFieldCount_;
  std::optional<TPasswordCheck> repairPasswordCheck_;
  bool descsLoaded_ = false;
  std::function<TDateTime()> clock_;
  // The slot last taken from the free list: only a hint of which way the
  // list runs, so never trusted for what a slot holds.
  std::int32_t freeTakenLast_ = 0;
  // A record read alone that the cache lacks: when the last such read was
  // a few slots away, the slots further along that way come in the same
  // read. A delete or a change by key in key order finds its records so,
  // every one a system call of its own before.
  TGetBufferResult GetPointRecord(TCacheCursor* cursor, std::uint32_t number);
  // The furthest slot the last read of GetPointRecord kept: only a hint of
  // which way the reads run and how far apart, never trusted for what a
  // slot holds.
  std::uint32_t pointReadEdge_ = 0;
  // Before a record is appended at number: an exclusive table writes the
  // run of records it appended before it once the run is long enough, and
  // gives their buffers to the next ones.
  void PassAppendedRecords(std::uint32_t number);
  // The run of records appended one after another by an exclusive table
  // since its last write: its first number and the number it expects next.
  std::uint32_t appendRunFirst_ = 0;
  std::uint32_t appendRunNext_ = 0;

  // A memory table that only this table object can reach (in memory, held
  // exclusively, outside a transaction) appends through one record of its
  // own, kept out of the cache, and the records it releases gather in a run
  // that goes into the memory file in one write: the cache's upkeep of a
  // buffer, a dirty mark and a victim per record cost more than the record.
  // Anything else that reads or writes the file writes the run first.
  bool StagesAppends() noexcept;
  // The new record at number through the staged record, or none when that
  // record is still held (the cache then takes the append).
  TRecord* TakeStagedRecord(std::uint32_t number);
  // GetRecord's answer while appends are staged: the record just appended
  // where it is, else none once the run is written, for the cache to read.
  TRecord* GetStagedRecord(std::uint32_t number);
  // The staged record, released by all its holders, joins the run.
  void StageReleased() noexcept;
  // Writes the run, and the staged record when released, into the file.
  void WriteStagedRun();
  // Forgets the run and the staged record: the file was emptied or its
  // records took another layout.
  void DropStaged() noexcept;
  // The staged record's hash, when left to the file, put into it.
  void SealStagedRecord() noexcept;
  // The hashes of the records of the run left to the file, put into them.
  void SealRun() noexcept;
  // How many records the file may count before an append is refused.
  std::uint32_t RecordRoom(const TEngineLimits& limits) const;
  std::unique_ptr<TRecord> stagedRecord_;
  // Handed out and not yet in the run.
  bool stagedOpen_ = false;
  std::unique_ptr<std::uint8_t[]> stagedRun_;
  std::uint32_t stagedSlots_ = 0;
  std::uint32_t stagedFirst_ = 0;
  std::uint32_t stagedCount_ = 0;
  // RecordRoom of the engine's limits for the run being staged.
  std::optional<std::uint32_t> stagedRoom_;
  // The staged record's hash is left to the file.
  bool stagedUnsealed_ = false;
  // Places in the run of records whose hash is left to the file; they are
  // hashed together once there are as many as the digest takes at once.
  std::array<std::uint32_t, kMD5Lanes> unsealedAt_{};
  std::size_t unsealedCount_ = 0;
  // Whether the record hash of the current descriptors is that of the
  // bytes as they lie, and for which descriptors that was answered.
  bool hashPlain_ = false;
  TDescStamp hashPlainFrom_ = 0;
};

}  // namespace quarix
