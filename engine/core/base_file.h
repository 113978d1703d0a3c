// The shared file object behind every handle the engine holds on a file:
// its name and open flags, the handles with their own positions, and the
// in-process list of locked byte ranges. The registry creates these objects;
// everything above it works through handle ids.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/lock_runs.h"

namespace quarix {

// Seek origins of TBaseFile::Seek.
inline constexpr int kSeekFromStart = 0;
inline constexpr int kSeekFromCurrent = 1;
inline constexpr int kSeekFromEnd = 2;

class TBaseFile {
 public:
  TBaseFile();
  virtual ~TBaseFile();
  TBaseFile(const TBaseFile&) = delete;
  TBaseFile& operator=(const TBaseFile&) = delete;

  virtual std::int64_t GetSize();
  // A handle id (> 0) on an empty file, or a negated engine error code.
  virtual std::int32_t CreateFile();
  // A handle id (> 0), or a negated engine error code.
  virtual std::int32_t Open();
  // An unknown id is ignored.
  virtual void Close(std::uint32_t handle);
  // 0, or a negated engine error code.
  virtual std::int32_t Rename(std::string_view newName);
  virtual std::int32_t Delete();
  // Bytes transferred; a shortfall is the caller's to judge. Negative on a
  // failure.
  virtual std::int32_t Read(std::uint32_t handle, void* buffer, std::uint32_t count);
  // A count of 0 ends the file at the handle's position.
  virtual std::int32_t Write(std::uint32_t handle, const void* buffer, std::uint32_t count);
  virtual bool Flush(std::uint32_t handle);
  // The new position; an unknown origin leaves it unchanged.
  virtual std::int64_t Seek(std::uint32_t handle, int origin, std::int64_t offset);
  // Never waits: false when any byte of the range is already locked.
  virtual bool LockRange(std::int64_t offset, std::int64_t length);
  // Releases the lock that starts at `offset`, whatever its length.
  virtual bool UnlockRange(std::int64_t offset, std::int64_t length);

  // Waiting for a range. Sessions of one process (the connections of the
  // database server) wait for each other's ranges on a condition that every
  // unlock of this file signals, so a waiter takes the range as soon as it is
  // free and burns no processor meanwhile; a range held only by another
  // process can only be tried again, every `pollMs`.
  using TLockDeadline = std::chrono::steady_clock::time_point;
  // Counts the unlocks of this file; taken before a lock attempt, it lets
  // WaitForUnlock miss none that come after the attempt.
  std::uint64_t UnlockCount();
  // Returns on an unlock after `seen`, at the deadline, after `pollMs` when
  // no lock of this process overlaps the range, or when waits are
  // cancelled.
  void WaitForUnlock(std::uint64_t seen, std::int64_t offset, std::int64_t length,
                     TLockDeadline deadline, std::uint16_t pollMs);
  // LockRange, tried again until `totalMs` have passed; false then, or
  // when waits are cancelled.
  bool LockRangeWaiting(std::int64_t offset, std::int64_t length, std::uint32_t totalMs,
                        std::uint16_t pollMs);
  // Every lock wait of the process gives up at once, now and from now on: a
  // stopping server must not keep threads waiting for locks that sessions
  // it has cut off still hold.
  static void CancelLockWaits() noexcept;
  static bool LockWaitsCancelled() noexcept;

  // The handle section: a seek and the transfer after it, or a whole copy,
  // are kept together by holding it. Re-entrant.
  std::recursive_mutex& Access() noexcept { return handleLock_; }

  const std::string& Name() const noexcept { return name_; }
  void SetName(std::string_view name) { name_ = name; }
  bool Exclusive() const noexcept { return exclusive_; }
  void SetExclusive(bool value) noexcept { exclusive_ = value; }
  // In: the opener's wish; out: the mode actually used.
  bool ReadOnly() const noexcept { return readOnly_; }
  void SetReadOnly(bool value) noexcept { readOnly_ = value; }
  // The file carries the read-only attribute and was opened read-only.
  bool ReadOnlyAttribute() const noexcept { return readOnlyAttribute_; }
  bool Temporary() const noexcept { return temporary_; }
  void SetTemporary(bool value) noexcept { temporary_ = value; }
  bool Hidden() const noexcept { return hidden_; }
  void SetHidden(bool value) noexcept { hidden_ = value; }
  std::uint16_t HandleCount();

 protected:
  struct THandleEntry {
    std::uint32_t id;
    std::int64_t position;
  };

  // Callers hold the handle section.
  THandleEntry* FindHandle(std::uint32_t handle) noexcept;
  // New handle at position 0, or a negated engine code when ids or handle
  // slots are used up.
  std::int32_t AddHandle();
  std::size_t OpenHandles() const noexcept { return handles_.size(); }

  // The lock-list rules, for callers that hold lockListLock_.
  bool InsertLock(std::int64_t offset, std::int64_t length);
  // The length of the lock that starts at `offset`, or -1 when none does.
  std::int64_t LockedLength(std::int64_t offset) const;
  // The removed entry's length, or -1 when no lock starts at `offset`.
  std::int64_t RemoveLock(std::int64_t offset);
  // Wakes the lock waiters; callers hold lockListLock_.
  void SignalUnlock() noexcept;

  std::recursive_mutex handleLock_;
  std::mutex lockListLock_;
  std::condition_variable unlocked_;
  std::uint64_t unlocks_ = 0;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool readOnlyAttribute_ = false;
  bool temporary_ = false;
  bool hidden_ = false;
  std::string name_;
  std::int64_t size_ = 0;
  TLockRuns locks_;

 private:
  std::vector<THandleEntry> handles_;
  std::uint32_t lastHandleId_ = 0;
};

}  // namespace quarix
