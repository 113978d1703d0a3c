// The shared file object behind every handle the engine holds on a file:
// its name and open flags, the handles with their own positions, and the
// in-process list of locked byte ranges. The registry creates these objects;
// everything above it works through handle ids.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/locks/lock_runs.h"
#include "engine/core/storage/append_group.h"
#include "engine/core/storage/write_journal.h"

namespace quarix {

// Seek origins of TBaseFile::Seek.
inline constexpr int kSeekFromStart = 0;
inline constexpr int kSeekFromCurrent = 1;
inline constexpr int kSeekFromEnd = 2;

class TBaseFile {
  struct TLockWaiter;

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
  // Transfers at an offset, as Read and Write (a count of 0 moves nothing
  // here). A file on disk leaves every position alone and needs no handle
  // section, so readers and writers of one file do not take turns; this
  // base moves the handle's position, under the section.
  virtual std::int32_t ReadAt(std::uint32_t handle, std::int64_t offset, void* buffer,
                              std::uint32_t count);
  virtual std::int32_t WriteAt(std::uint32_t handle, std::int64_t offset, const void* buffer,
                               std::uint32_t count);
  // Where the `count` bytes at `offset`, at or past the end, will lie once
  // written, for a writer that makes them there rather than in a buffer of
  // its own and then writes them from where they lie (WriteAt, with that
  // place as the buffer); nullptr where the file has no such place. The
  // file is unchanged until that write.
  virtual std::uint8_t* WriteRoom(std::int64_t offset, std::uint32_t count);
  // Never waits: false when any byte of the range is already locked.
  bool LockRange(std::int64_t offset, std::int64_t length);
  // Releases the lock that starts at `offset`, whatever its length.
  bool UnlockRange(std::int64_t offset, std::int64_t length);
  // `count` locks of `unit` bytes each, back to back from `offset`, taken or
  // given back in one step: each is a lock of its own afterwards, exactly as
  // if taken one by one, and may be given back alone. All or none: false
  // when a byte is taken (locking) or a lock is not held (unlocking).
  bool LockRangeRun(std::int64_t offset, std::int64_t unit, std::int64_t count);
  bool UnlockRangeRun(std::int64_t offset, std::int64_t unit, std::int64_t count);

  // Waiting for a range. Sessions of one process (the connections of the
  // database server) queue for each other's ranges: an unlock wakes the
  // first waiter whose range it frees, and the waiters after it that want
  // other bytes, never a whole crowd for one range. A newcomer does not take
  // a range that an earlier waiter of this process wants, for a while at
  // most, so a writer waiting for a table's region is not shut out by
  // readers that keep coming. A range held only by another process can only
  // be tried again, every `pollMs`.
  using TLockDeadline = std::chrono::steady_clock::time_point;
  // Takes the range, waiting until the deadline; false then, or when waits
  // are cancelled. The second form draws a new offset before every try.
  bool LockRangeWaiting(std::int64_t offset, std::int64_t length, TLockDeadline deadline,
                        std::uint16_t pollMs);
  bool LockRangeWaiting(const std::function<std::int64_t()>& drawOffset, std::int64_t length,
                        TLockDeadline deadline, std::uint16_t pollMs);
  // Readers' bytes of a region (`group`, 0 or more, names it): one
  // byte each, drawn and waited for as above, and each session of this
  // process still holds its own byte against the others. Other processes
  // need only see that some byte of the region is taken while any session
  // here reads, so the kind of file may lock a single byte with the system
  // for all of them at once.
  bool LockSharedByteWaiting(const std::function<std::int64_t()>& drawOffset, std::int64_t group,
                             TLockDeadline deadline, std::uint16_t pollMs);
  bool UnlockSharedByte(std::int64_t offset, std::int64_t group);
  // After a failed LockRange, for callers that must do something between
  // their tries: returns when a lock of this process on the range goes,
  // after `pollMs` when another process holds it, at once when it is free,
  // at the deadline, or when waits are cancelled.
  void WaitForUnlock(std::int64_t offset, std::int64_t length, TLockDeadline deadline,
                     std::uint16_t pollMs);
  // Whether a session of this process waits for a range that takes in the
  // whole of this one (a writer for a table's region, not a reader for one
  // of its bytes).
  bool HasLockWaiters(std::int64_t offset, std::int64_t length);
  // Whether another process holds a byte of the range; takes nothing.
  virtual bool LockedByOtherProcess(std::int64_t offset, std::int64_t length);
  // While one lives, the waiters that this thread's unlocks let in are woken
  // only when it ends (the outermost one, when they nest). A thread that
  // gives back several ranges in a row, a table's write region and then
  // its transaction byte, is otherwise put aside by the first waiter it
  // wakes while it still holds the rest, and every session waiting for
  // those waits with it.
  class TWakeBatch {
   public:
    TWakeBatch() noexcept;
    ~TWakeBatch();
    TWakeBatch(const TWakeBatch&) = delete;
    TWakeBatch& operator=(const TWakeBatch&) = delete;

   private:
    friend class TBaseFile;
    std::vector<std::shared_ptr<TLockWaiter>> held_;
    bool outermost_;
  };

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
  // What this process's handles wrote, for the caches of its other
  // sessions.
  TWriteJournal& Journal() noexcept { return journal_; }
  // Appends of this process's sessions gathered under one write lock.
  TAppendGroups& AppendGroups() noexcept { return appendGroups_; }

 protected:
  struct THandleEntry {
    std::uint32_t id;
    std::int64_t position;
  };

  // Callers hold the handle section, or the handle list shared.
  THandleEntry* FindHandle(std::uint32_t handle) noexcept;
  // New handle at position 0, or a negated engine code when ids or handle
  // slots are used up.
  std::int32_t AddHandle();
  std::size_t OpenHandles() const noexcept { return handles_.size(); }

  // Callers hold lockListLock_. The lock itself: in the list, and wherever
  // else the kind of file keeps it; false when any byte is taken.
  virtual bool TakeRange(std::int64_t offset, std::int64_t length);
  // Gives back the lock that starts at `offset`: its length, or -1 when
  // there is none or it will not go.
  virtual std::int64_t GiveBackRange(std::int64_t offset);
  // The same for a run of locks (see LockRangeRun); the kind of file may
  // refuse a run it cannot give back at once, which then goes lock by lock.
  virtual bool TakeRangeRun(std::int64_t offset, std::int64_t unit, std::int64_t count);
  virtual bool GiveBackRangeRun(std::int64_t offset, std::int64_t unit, std::int64_t count);
  // A reader's byte of `group` (see LockSharedByteWaiting).
  virtual bool TakeSharedByte(std::int64_t offset, std::int64_t group);
  virtual bool GiveBackSharedByte(std::int64_t offset, std::int64_t group);

  // The lock-list rules, for callers that hold lockListLock_.
  bool InsertLock(std::int64_t offset, std::int64_t length);
  // The removed entry's length, or -1 when no lock starts at `offset`.
  std::int64_t RemoveLock(std::int64_t offset);
  using TWakeList = std::vector<std::shared_ptr<TLockWaiter>>;
  // Marks the waiters that [first, last] may let in; callers hold
  // lockListLock_ and wake them once they let it go, so that a woken waiter
  // does not at once find the section taken.
  void SignalUnlock(std::int64_t first, std::int64_t last, TWakeList& wake);
  void SignalUnlockAll(TWakeList& wake);
  static void Wake(const TWakeList& wake) noexcept;

  std::recursive_mutex handleLock_;
  // Changes to the list of handles take it as well, exclusively, so that a
  // transfer that holds it shared keeps its handle, and the file open,
  // without the handle section.
  std::shared_mutex handleListLock_;
  std::mutex lockListLock_;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool readOnlyAttribute_ = false;
  bool temporary_ = false;
  bool hidden_ = false;
  std::string name_;
  std::int64_t size_ = 0;
  TLockRuns locks_;

 private:
  // Whether a waiter queued before `self` (any waiter, for a newcomer)
  // wants more than [first, last] and a byte of it.
  bool DeferTo(const TLockWaiter* self, std::int64_t first, std::int64_t last) const;
  // Leaves the queue; a waiter that leaves without the lock hands its turn
  // on to those behind it.
  void LeaveQueue(const TLockWaiter& self, bool withLock, TWakeList& wake);
  // Both waiting forms; a `group` of kNoGroup takes plain ranges.
  static constexpr std::int64_t kNoGroup = -1;
  bool LockWaiting(const std::function<std::int64_t()>& drawOffset, std::int64_t length,
                   std::int64_t group, TLockDeadline deadline, std::uint16_t pollMs);

  // Waiting sessions in the order they came.
  std::vector<std::shared_ptr<TLockWaiter>> waiters_;
  std::vector<THandleEntry> handles_;
  std::uint32_t lastHandleId_ = 0;
  TWriteJournal journal_;
  TAppendGroups appendGroups_;
};

}  // namespace quarix
