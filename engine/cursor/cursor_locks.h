// The locks a cursor takes on its table: the read and write locks around
// every operation, with the resynchronisation a change found under them
// sets off, the record and table locks a user asks for, and semaphores.
// The cursor is made of this part (as a base), so callers name the methods
// on the cursor; exclusive and unlocked cursors take no locks.
#pragma once

#include <cstdint>

namespace quarix {

class TDataCursor;
class TCursorReadHold;

class TCursorLocks {
 public:
  explicit TCursorLocks(TDataCursor& cursor) noexcept : cursor_(cursor) {}
  TCursorLocks(const TCursorLocks&) = delete;
  TCursorLocks& operator=(const TCursorLocks&) = delete;

  // 0 stands for the current record.
  void LockRecord(std::int32_t record);
  void UnlockRecord(std::int32_t record);
  void LockTable();
  void UnlockTable();
  void WriteLockTable();
  // Inside a transaction the table is already held: only resynchronises.
  // Outside one, takes the write lock; true when it must be released.
  bool BeginTableWrite(bool inTransaction);
  void WriteUnlockTable();
  void ReadLockTable();
  void ReadUnlockTable();
  void ReleaseChangeCheckLock() noexcept;
  // Keeps the table's read lock over a run of operations (read_hold.h).
  using TReadHold = TCursorReadHold;
  bool LockSemaphore(std::int32_t semaphore);
  bool UnlockSemaphore(std::int32_t semaphore);

 protected:
  // A change check took the read lock, to be given back when the operation
  // ends or before a stronger lock is taken.
  bool changeCheckLocked_ = false;

 private:
  TDataCursor& cursor_;
};

}  // namespace quarix
