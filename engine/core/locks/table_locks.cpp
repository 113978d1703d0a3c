/*
 * Takes and gives back one table's read, write and transaction locks by asking the owning
 * directory for byte ranges worked out from the table's slot. Two bit sets carry the state: held_
 * says which locks count as held, taken_ which of them this object locked itself and so has to
 * unlock. A writer takes the transaction byte before the table's region and gives the region back
 * first. The lock methods return false when the lock is already held and raise an error when it
 * cannot be had, while ReleaseOwnLocks drops everything without raising.
 */
#include "engine/core/locks/table_locks.h"

#include <utility>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/locks/directory_locks.h"
#include "engine/core/locks/lock_file.h"
#include "engine/core/locks/lock_wait_cap.h"
#include "engine/core/storage/base_file.h"
#include "engine/core/storage/lock_timeline.h"

namespace quarix {

TDataTableLocks::TDataTableLocks(TDataDirectoryLocks& owner, std::int32_t slot,
                                 std::string tableName)
    : owner_(owner), slot_(slot), tableName_(std::move(tableName)) {}

// Callers rely on this not returning: the lines after a failed lock call record the lock as held.
void TDataTableLocks::Raise(TErrorCode code, bool withTableName) const {
  RaiseError(code,
             {.DatabaseName = owner_.DatabaseName(),
              .TableName = withTableName ? std::string_view(tableName_) : std::string_view()});
}

bool TDataTableLocks::ReadLock() {
  // False means that nothing was taken by this call, so the caller has no read lock of its own to
  // give back.
  if ((held_ & kAllLockBits) != 0) return false;
  const TDataEngine& engine = GetEngine();
  const std::optional<TLockRange> region = TableRegionRange(owner_.Positions(), slot_);
  std::uint16_t readByte = 0;
  const auto askedAt =
      lock_timeline::On() ? lock_timeline::TClock::now() : lock_timeline::TClock::time_point{};
  if (!owner_.LockRegionByte(readByte, engine.TableReadLockRetryCount, engine.TableReadLockWaitTime,
                             region))
    Raise(QUARIX_READLOCK, true);
  if (lock_timeline::On()) {
    lock_timeline::Add(lock_timeline::kReadWait, lock_timeline::TClock::now() - askedAt);
    lock_timeline::BeginHold(false);
  }
  // The unlock must name the same byte, so the one LockRegionByte chose is kept.
  readByte_ = readByte;
  held_ |= kReadLockHeld;
  taken_ |= kReadLockHeld;
  return true;
}

void TDataTableLocks::ReadUnlock() {
  if ((held_ & kReadLockHeld) == 0) return;
  lock_timeline::EndHold(false);
  if (!owner_.UnlockRegionByte(readByte_, TableRegionRange(owner_.Positions(), slot_)))
    Raise(QUARIX_READUNLOCK, true);
  held_ &= ~kReadLockHeld;
  taken_ &= ~kReadLockHeld;
}

// The result tells whether this call took the transaction byte, not whether the write lock was
// had. It is false too when the region was locked without a transaction or under a transaction
// byte already held.
bool TDataTableLocks::WriteLock(bool withTransaction) {
  if ((held_ & kWriteLockHeld) != 0) return false;
  const TDataEngine& engine = GetEngine();
  const std::uint16_t retries = engine.TableWriteLockRetryCount;
  const std::uint16_t wait = engine.TableWriteLockWaitTime;
  const std::optional<TLockRange> trans = TransByteRange(owner_.Positions(), slot_);
  bool tookTrans = false;
  // The writer that will come next is woken ahead as the transaction byte
  // is taken; that wake waits until the region is taken too, so that the
  // region, free meanwhile, does not wait for the waking, nor for the one
  // woken taking this processor.
  TBaseFile::TWakeBatch wakeAfterRegion;
  auto askedAt =
      lock_timeline::On() ? lock_timeline::TClock::now() : lock_timeline::TClock::time_point{};
  if (withTransaction && (held_ & kTransLockHeld) == 0) {
    // Another session's transaction keeps this byte for as long as it
    // lasts: the wait for it is the one a request's thread cuts short.
    if (!owner_.LockRegion(CappedLockRetries(retries, wait), wait, trans))
      Raise(QUARIX_WRITELOCK, true);
    if (lock_timeline::On()) {
      const auto at = lock_timeline::TClock::now();
      lock_timeline::Add(lock_timeline::kTransWait, at - askedAt);
      // Restarting the clock here keeps the wait for the transaction byte out of kWriteWait, which
      // then covers the region alone.
      askedAt = at;
      const lock_timeline::TTakeKind kind = lock_timeline::LastTake();
      lock_timeline::RegionGapStage(
          kind == lock_timeline::kTakeAhead   ? lock_timeline::kGapTransAhead
          : kind == lock_timeline::kTakeSlept ? lock_timeline::kGapTransSlept
                                              : lock_timeline::kGapTransFresh);
    }
    held_ |= kTransLockHeld;
    taken_ |= kTransLockHeld;
    tookTrans = true;
  }
  lock_timeline::RegionGapStage(lock_timeline::kGapRegionAsked);
  if (tookTrans && lock_timeline::On())
    lock_timeline::Add(lock_timeline::kTransToRegion,
                       lock_timeline::TClock::now() - lock_timeline::LastTakeAt());
  // The region is asked for with the full retry count; the thread's cap applies to the transaction
  // byte only.
  if (!owner_.LockRegion(retries, wait, TableRegionRange(owner_.Positions(), slot_))) {
    // Only the byte taken here goes back: one held from before belongs to
    // the caller's transaction.
    if (tookTrans && owner_.UnlockRegion(trans)) {
      held_ &= ~kTransLockHeld;
      taken_ &= ~kTransLockHeld;
    }
    Raise(QUARIX_WRITELOCK, true);
  }
  if (lock_timeline::On()) {
    lock_timeline::Add(lock_timeline::kWriteWait, lock_timeline::TClock::now() - askedAt);
    lock_timeline::BeginHold(true);
  }
  held_ |= kWriteLockHeld;
  taken_ |= kWriteLockHeld;
  return tookTrans;
}

void TDataTableLocks::WriteUnlock(bool releaseTransaction) {
  // Without a write lock the call ends here, so releaseTransaction has no effect then.
  if ((held_ & kWriteLockHeld) == 0) return;
  if ((taken_ & kWriteLockHeld) != 0) {
    lock_timeline::EndHold(true);
    if (!owner_.UnlockRegion(TableRegionRange(owner_.Positions(), slot_)))
      Raise(QUARIX_WRITEUNLOCK, true);
    held_ &= ~kWriteLockHeld;
    taken_ &= ~kWriteLockHeld;
  }
  // The region is already free at this point, so a writer that was waiting for the transaction
  // byte does not go on to meet this writer's region lock.
  if (releaseTransaction && (taken_ & kTransLockHeld) != 0) {
    if (!owner_.UnlockRegion(TransByteRange(owner_.Positions(), slot_)))
      Raise(QUARIX_WRITEUNLOCK, true);
    lock_timeline::RegionGapStage(lock_timeline::kGapTransGiven);
    held_ &= ~kTransLockHeld;
    taken_ &= ~kTransLockHeld;
  }
}

bool TDataTableLocks::TransLock() {
  if ((held_ & kTransLockHeld) != 0) return false;
  const TDataEngine& engine = GetEngine();
  // This byte may stay locked for the length of another session's transaction, so the thread's cap
  // applies here as in WriteLock.
  if (!owner_.LockRegion(
          CappedLockRetries(engine.TableTransLockRetryCount, engine.TableTransLockWaitTime),
          engine.TableTransLockWaitTime, TransByteRange(owner_.Positions(), slot_)))
    Raise(QUARIX_TRANSLOCK, false);
  held_ |= kTransLockHeld;
  taken_ |= kTransLockHeld;
  return true;
}

bool TDataTableLocks::JoinDirectoryTransaction() {
  if ((held_ & kTransLockHeld) != 0) return false;
  const bool taken = TransLock();
  // The flag is set only when the byte was taken for the directory's transaction. A byte held from
  // before returns earlier and leaves the flag as it was.
  joinedDirectory_ = taken;
  return taken;
}

void TDataTableLocks::TransUnlock() {
  // Testing taken_ rather than held_ leaves alone a transaction lock that is marked held but was
  // not locked by this object.
  if ((taken_ & kTransLockHeld) == 0) return;
  if (!owner_.UnlockRegion(TransByteRange(owner_.Positions(), slot_)))
    Raise(QUARIX_TRANSUNLOCK, false);
  held_ &= ~kTransLockHeld;
  taken_ &= ~kTransLockHeld;
  joinedDirectory_ = false;
}

// Unlock results are ignored and the bits cleared regardless, since a noexcept method cannot
// report a failure by throwing.
void TDataTableLocks::ReleaseOwnLocks() noexcept {
  const std::optional<TLockRange> region = TableRegionRange(owner_.Positions(), slot_);
  if ((taken_ & kReadLockHeld) != 0) owner_.UnlockRegionByte(readByte_, region);
  if ((taken_ & kWriteLockHeld) != 0) owner_.UnlockRegion(region);
  if ((taken_ & kTransLockHeld) != 0)
    owner_.UnlockRegion(TransByteRange(owner_.Positions(), slot_));
  // Bits that are in held_ but not in taken_ survive. This must run before taken_ is zeroed, or
  // nothing would be cleared.
  held_ &= ~taken_;
  taken_ = 0;
  joinedDirectory_ = false;
}

bool LockSlotBefore(const TDataTableLocks* a, const TDataTableLocks* b) noexcept {
  // Null sorts before any table, and two nulls compare as equal, which keeps this a strict
  // ordering fit for sorting.
  if (a == nullptr || b == nullptr) return a == nullptr && b != nullptr;
  return a->SlotNumber() < b->SlotNumber();
}

}  // namespace quarix
