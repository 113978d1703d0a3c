// One table's lock slot in its directory's lock file: the table's read,
// write and transaction locks between processes and sessions.
//
// A writer outside a transaction takes the transaction byte and then the
// write region; a transaction holds its tables' transaction bytes for its
// whole length and takes the write regions only while it commits; a reader
// takes one random byte of the write region while it reads.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/error_codes.h"

namespace quarix {

class TDataDirectoryLocks;

// Bits of TDataTableLocks::HeldLocks.
inline constexpr std::uint8_t kReadLockHeld = 1;
inline constexpr std::uint8_t kWriteLockHeld = 2;
inline constexpr std::uint8_t kTransLockHeld = 4;

class TDataTableLocks {
 public:
  // Made by the directory's lock manager, which owns every slot.
  TDataTableLocks(TDataDirectoryLocks& owner, std::int32_t slot, std::string tableName);
  TDataTableLocks(const TDataTableLocks&) = delete;
  TDataTableLocks& operator=(const TDataTableLocks&) = delete;

  // Each raises its engine error when the lock cannot be had or given back.
  // True when this call took the read lock; false, taking nothing, while
  // any lock of the table is held (a write or transaction lock already
  // keeps other writers out).
  bool ReadLock();
  void ReadUnlock();
  // True when this call took the transaction byte. A read lock of the same
  // table must be released first: the write region contains it.
  bool WriteLock(bool withTransaction);
  void WriteUnlock(bool releaseTransaction);
  // True when taken by this call.
  bool TransLock();
  void TransUnlock();

  // A table that joins a whole-directory transaction holds its transaction
  // lock through the directory's lock on the transaction bytes. Locks held
  // that way are given back only by the directory-wide unlocks; the
  // table's own unlocks leave them alone.
  void MarkHeld(std::uint8_t bits) noexcept { held_ |= bits & kAllLockBits; }
  // A table that joins a whole-directory transaction whose lock does not
  // cover its slot (the slot was named after the transaction began) takes
  // its own transaction byte, which the directory-wide unlock gives back.
  // True when this call took it.
  bool JoinDirectoryTransaction();

  std::int32_t SlotNumber() const noexcept { return slot_; }
  const std::string& TableName() const noexcept { return tableName_; }
  std::uint8_t HeldLocks() const noexcept { return held_; }
  // The random byte of the held read lock.
  std::uint16_t ReadByte() const noexcept { return readByte_; }

 private:
  friend class TDataDirectoryLocks;
  static constexpr std::uint8_t kAllLockBits = kReadLockHeld | kWriteLockHeld | kTransLockHeld;

  [[noreturn]] void Raise(TErrorCode code, bool withTableName) const;
  // The directory-wide unlocks clear what they covered, not what the table
  // took by itself.
  void ClearDirectoryHeld(std::uint8_t bits) noexcept { held_ &= ~(bits & ~taken_); }
  // Gives back every range the table took by itself; failures are ignored.
  void ReleaseOwnLocks() noexcept;

  TDataDirectoryLocks& owner_;
  std::int32_t slot_;
  std::string tableName_;
  std::uint8_t held_ = 0;
  // The subset of held_ taken on the table's own ranges.
  std::uint8_t taken_ = 0;
  std::uint16_t readByte_ = 0;
  // The transaction byte in taken_ belongs to a whole-directory transaction.
  bool joinedDirectory_ = false;
};

// Tables take transaction bytes in ascending slot order, so that two
// transactions over overlapping tables meet on their first common table;
// tables without a slot come first.
bool LockSlotBefore(const TDataTableLocks* a, const TDataTableLocks* b) noexcept;

}  // namespace quarix
