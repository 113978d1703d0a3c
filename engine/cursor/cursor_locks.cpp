// The table's read and write locks around every operation, the record and
// table locks a user asks for, and semaphores.
#include "engine/cursor/cursor_locks.h"

#include "engine/core/data_table.h"
#include "engine/core/locks/table_locks.h"
#include "engine/core/util/quietly.h"
#include "engine/cursor/cursor_backend.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

// An exclusive or unlocked cursor returns before it reaches the backend. UnlockRecord, LockTable
// and UnlockTable test the same two flags, so a lock skipped here is skipped again on release.
void TCursorLocks::LockRecord(std::int32_t record) {
  TDataCursor& c = cursor_;
  if (c.exclusive_ || c.noLocking_) return;
  return c.backend_->LockRecord(record);
}

void TCursorLocks::UnlockRecord(std::int32_t record) {
  TDataCursor& c = cursor_;
  if (c.exclusive_ || c.noLocking_) return;
  return c.backend_->UnlockRecord(record);
}

void TCursorLocks::ReleaseChangeCheckLock() noexcept {
  TDataCursor& c = cursor_;
  if (!changeCheckLocked_) return;
  // The flag goes down before the unlock, so a second call does not give the same read lock back
  // twice.
  changeCheckLocked_ = false;
  if (c.table_ != nullptr) Quietly([&] { c.table_->ReadUnlock(); });
}

void TCursorLocks::LockTable() {
  TDataCursor& c = cursor_;
  if (c.exclusive_ || c.noLocking_) return;
  return c.backend_->LockTable();
}

void TCursorLocks::UnlockTable() {
  TDataCursor& c = cursor_;
  if (c.exclusive_ || c.noLocking_) return;
  return c.backend_->UnlockTable();
}

void TCursorLocks::WriteLockTable() {
  TDataCursor& c = cursor_;
  if (c.exclusive_ || c.noLocking_) return;
  TDataTable& table = c.Table();
  ReleaseChangeCheckLock();
  const bool changed = table.WriteLock();
  try {
    if (!c.noResync_ && (changed || c.CountersChanged())) c.Resync();
  } catch (...) {
    // The caller sees an exception instead of a held lock and will not call WriteUnlockTable, so
    // the lock is given back here.
    Quietly([&] { table.WriteUnlock(); });
    throw;
  }
}

void TCursorLocks::WriteUnlockTable() {
  TDataCursor& c = cursor_;
  if (c.exclusive_ || c.noLocking_) return;
  c.Table().WriteUnlock();
}

void TCursorLocks::ReadLockTable() {
  TDataCursor& c = cursor_;
  TDataTable& table = c.Table();
  if (c.exclusive_ || c.noLocking_) {
    // Without a lock the counters are still compared, and filters waiting for a rebuild force a
    // resync even when noResync_ is set.
    if ((!c.noResync_ && c.CountersChanged()) || c.FiltersNeedRebuild()) c.Resync();
    return;
  }
  const bool changed = table.ReadLock();
  try {
    if ((!c.noResync_ && (changed || c.CountersChanged())) || c.FiltersNeedRebuild()) c.Resync();
  } catch (...) {
    Quietly([&] { table.ReadUnlock(); });
    throw;
  }
}

void TCursorLocks::ReadUnlockTable() {
  TDataCursor& c = cursor_;
  if (c.exclusive_ || c.noLocking_ || c.table_ == nullptr) return;
  // This unlock also covers a lock left by a change check; clearing the flag keeps
  // ReleaseChangeCheckLock from unlocking once more.
  changeCheckLocked_ = false;
  c.table_->ReadUnlock();
}

bool TCursorLocks::LockSemaphore(std::int32_t semaphore) {
  TDataCursor& c = cursor_;
  if (semaphore < 1 || semaphore > kSemaphoreCount) return false;
  // Only noLocking_ skips the backend here: an exclusive cursor still asks for the semaphore,
  // unlike with record and table locks.
  if (c.noLocking_) return true;
  return c.backend_->Semaphore(true, semaphore);
}

bool TCursorLocks::UnlockSemaphore(std::int32_t semaphore) {
  TDataCursor& c = cursor_;
  if (semaphore < 1 || semaphore > kSemaphoreCount) return false;
  if (c.noLocking_) return true;
  return c.backend_->Semaphore(false, semaphore);
}

bool TCursorLocks::BeginTableWrite(bool inTransaction) {
  TDataCursor& c = cursor_;
  if (inTransaction) {
    c.ResyncIfChanged();
    return false;
  }
  WriteLockTable();
  // WriteLockTable took nothing for an exclusive or unlocked cursor, so the result repeats its
  // test and the caller releases only a real lock.
  return !c.exclusive_ && !c.noLocking_;
}

}  // namespace quarix
