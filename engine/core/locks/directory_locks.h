// The lock file manager of one local data directory object: it opens or
// creates the directory's lock file, keeps the tables' lock slots in the
// order of the names in the file, and takes the byte-range locks through
// which processes and sessions share the directory.
//
// While locking is off (a read-only lock file, or none that can be made)
// every lock and unlock succeeds at once without touching the file and the
// image is neither read nor written; the directory then counts as read-only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/storage/engine_file.h"
#include "engine/core/error_codes.h"
#include "engine/core/locks/lock_file.h"
#include "engine/core/locks/table_locks.h"

namespace quarix {

// Fills the list with the directory's table names (its data files without
// extension); the order gives the slots of a new lock file.
using TTableNameLister = std::function<void(std::vector<std::string>& names)>;

class TDataDirectoryLocks {
 public:
  // `directoryPath` may end in a delimiter; the in-memory database passes
  // inMemory. `databaseName` is the name its errors carry.
  TDataDirectoryLocks(std::string_view directoryPath, bool inMemory, std::string databaseName);
  // Gives back every lock still held, then closes the lock file, which stays
  // on disk.
  ~TDataDirectoryLocks();
  TDataDirectoryLocks(const TDataDirectoryLocks&) = delete;
  TDataDirectoryLocks& operator=(const TDataDirectoryLocks&) = delete;

  // Opens the lock file, creating it with the listed tables when there is
  // none, and loads the slots. Never raises: without a lock file that can
  // be opened locking goes off; one that opens but cannot be read keeps it
  // on, and the next read reports the damage.
  void OpenLockFile(const TTableNameLister& listTableNames);
  // Appends the names that other processes registered since the last read.
  // A damaged image raises QUARIX_HEADERCORRUPT, a short one QUARIX_READERR.
  void ReadLockFile();
  void WriteLockFile();
  // The table's slot; a new name is appended to the file. The 4097th name
  // raises QUARIX_DATABASEFULL. Names are kept to 255 characters.
  TDataTableLocks& RegisterTable(std::string_view tableName);
  // The list index of the name without regard to case, -1 when absent.
  std::int32_t FindTable(std::string_view tableName) const;

  // Non-blocking tries with `wait` ms between them, at most retries + 1.
  // A read lock locks the one byte base + readByte - 1, drawing a new
  // random byte for every try.
  bool LockRandomByte(std::uint16_t& readByte, std::uint16_t retries, std::uint16_t wait,
                      std::int64_t base);
  bool UnlockRandomByte(std::uint16_t readByte, std::int64_t base);
  bool LockRange(std::uint16_t retries, std::uint16_t wait, std::int64_t start,
                 std::int64_t length);
  bool UnlockRange(std::int64_t start, std::int64_t length);
  // Whether a session of this process waits for the whole range (or more),
  // and whether another process holds a byte of it; neither takes anything.
  bool RangeWaitedFor(const std::optional<TLockRange>& range);
  bool RangeHeldByOtherProcess(const std::optional<TLockRange>& range);

  // The lock file's own locks around reading and rewriting its image.
  void ReadLockLockFile();
  void ReadUnlockLockFile();
  void WriteLockLockFile();
  void WriteUnlockLockFile();

  // Directory-wide locks: all transaction bytes (a backup or a restore),
  // all write regions (while a whole-directory transaction commits).
  void TransLockAll();
  // A whole-directory transaction takes the transaction bytes of the tables
  // that exist when it begins (the listed ones get their slots first); a
  // table made later is not held by it, and takes its own byte only when
  // the transaction opens it (TDataTableLocks::JoinDirectoryTransaction).
  void TransLockExistingTables(const TTableNameLister& listTableNames);
  // Gives back the bytes of either, and those the tables took to join.
  void TransUnlockAll();
  void WriteLockAll();
  void WriteUnlockAll();

  bool LockingOff() const noexcept { return lockingOff_; }
  bool IsOpen() const noexcept { return lockFile_.IsOpen(); }
  std::int32_t LastChangeCounter() const noexcept { return lastCounter_; }
  std::size_t SlotCount() const noexcept { return slots_.size(); }
  // Slot index + 1 is the slot number.
  TDataTableLocks& Slot(std::size_t index) const { return *slots_.at(index); }
  const std::string& LockFileName() const noexcept { return lockFile_.Name(); }
  const std::string& DatabaseName() const noexcept { return databaseName_; }
  const TLockPositions& Positions() const noexcept { return positions_; }

 private:
  friend class TDataTableLocks;

  [[noreturn]] void Raise(TErrorCode code) const;
  // The lock calls on computed regions; a region that could not be computed
  // fails at once.
  bool LockRegion(std::uint16_t retries, std::uint16_t wait,
                  const std::optional<TLockRange>& range);
  bool UnlockRegion(const std::optional<TLockRange>& range);
  bool LockRegionByte(std::uint16_t& readByte, std::uint16_t retries, std::uint16_t wait,
                      const std::optional<TLockRange>& region);
  bool UnlockRegionByte(std::uint16_t readByte, const std::optional<TLockRange>& region);
  // Writes a complete new lock file under a temporary name and moves it to
  // the lock file's name without replacing one that another process made
  // meanwhile. True with the slots built when this object's file won; the
  // lister's own failures pass on.
  bool CreateLockFile(const TTableNameLister& listTableNames);
  // Writes a fresh image over a lock file whose image cannot be read (cut
  // or emptied), but only while no other handle, of this process or
  // another, holds the file open: a holder's slots must stay as it knows
  // them. True when the file was made anew or found readable again.
  bool RemakeUnreadableLockFile(const TTableNameLister& listTableNames);
  void AppendSlot(std::string name);
  // The transaction bytes of slots 1 to `covered`.
  void TransLockSlots(std::int64_t covered);
  std::optional<TLockRange> CoveredTransRange() const;

  std::string databaseName_;
  bool inMemory_;
  TLockPositions positions_;
  TEngineFile lockFile_;
  std::int32_t lastCounter_ = 0;
  std::uint16_t lockFileReadByte_ = 0;
  bool lockFileReadHeld_ = false;
  bool lockFileWriteHeld_ = false;
  bool allTransHeld_ = false;
  // The slots whose transaction bytes allTransHeld_ stands for.
  std::int64_t transCovered_ = 0;
  bool allWriteHeld_ = false;
  std::vector<std::unique_ptr<TDataTableLocks>> slots_;
  bool lockingOff_ = false;
};

}  // namespace quarix
