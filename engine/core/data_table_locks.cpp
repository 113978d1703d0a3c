// The shared table's locks and its part in the directory's transactions.
//
// Record, table and semaphore locks are byte-range locks on the data file,
// far past its end; read and write locks are taken in the directory's lock
// file through the table's lock slot. Taking a read lock, or a write lock
// with the transaction byte, is the moment another process's changes are
// noticed and the caches reloaded.
#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/format/data_format.h"
#include "engine/core/locks/directory_locks.h"
#include "engine/core/locks/lock_file.h"
#include "engine/core/locks/table_locks.h"
#include "engine/core/os/os_time.h"
#include "engine/core/storage/base_file.h"
#include "engine/core/storage/lock_timeline.h"
#include "engine/core/storage/table_file.h"

namespace quarix {

namespace {

void Pause(std::uint16_t milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Room for record n: doubled, so that a run of appends does not regrow the
// set each time, and never past the engine's record limit.
void MakeRoom(TRecordsBitmap& set, std::uint32_t n) {
  if (n <= set.Size()) return;
  const std::uint64_t limit = std::max<std::uint64_t>(GetEngineLimits().MaxRecordCount, n);
  const std::uint64_t doubled = std::uint64_t{set.Size()} * 2;
  set.SetSize(static_cast<std::uint32_t>(std::min(std::max<std::uint64_t>(doubled, n), limit)));
}

// Where the data file's record, table and semaphore bytes lie.
TDataLockPositions DataLockPositions() {
  const TLockPositions p = GetEngineLimits().LockPositions;
  return {.DataLockTop = p.DataLockRegionTop,
          .MaxRecordCount = p.MaxRecordCount,
          .SemaphoreCount = p.SemaphoreCount};
}

// Record, table and semaphore locks wait as long in all as their retries
// and the pauses between them would take.
TBaseFile::TLockDeadline LockDeadline(std::uint32_t retries, std::uint16_t wait) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(retries * wait);
}

bool LockWaitOver(TBaseFile::TLockDeadline deadline) {
  return TBaseFile::LockWaitsCancelled() || std::chrono::steady_clock::now() >= deadline;
}

// The list is emptied first: a watcher may register again from its call.
void TellTransactionEnded(std::vector<TTransactionWatcher*>& watchers, bool rolledBack) noexcept {
  std::vector<TTransactionWatcher*> told;
  told.swap(watchers);
  for (TTransactionWatcher* w : told) w->TransactionEnded(rolledBack);
}

}  // namespace

void TDataTable::WaitForDataUnlock(const std::optional<TLockRange>& range,
                                   TBaseFile::TLockDeadline deadline, std::uint16_t wait) {
  TBaseFile* file = dataFile_->File().FileObject();
  // Another session of this process gives the range back with a signal;
  // one of another process can only be asked again after the pause.
  if (file != nullptr && range && range->Offset <= INT64_MAX && range->Length <= INT64_MAX)
    file->WaitForUnlock(static_cast<std::int64_t>(range->Offset),
                        static_cast<std::int64_t>(range->Length), deadline, wait);
  else
    Pause(wait);
}

// ---- Read and write locks of the lock file ----

bool TDataTable::TakeReadLock(bool& changed) {
  changed = false;
  if (locks_ == nullptr || tableLocked_ || IsRemote()) return false;
  if (!WithNames([&] { return locks_->ReadLock(); })) return false;
  try {
    changed = ReloadIfChanged();
  } catch (...) {
    try {
      locks_->ReadUnlock();
    } catch (...) {
      // The reload's own error is the one worth keeping.
    }
    throw;
  }
  return true;
}

bool TDataTable::ReadLock() {
  bool changed = false;
  TakeReadLock(changed);
  return changed;
}

void TDataTable::ReadUnlock() {
  if (readHolds_ > 0) return;
  YieldReadLock();
}

void TDataTable::YieldReadLock() {
  if (locks_ == nullptr || tableLocked_ || IsRemote()) return;
  WithNames([&] { locks_->ReadUnlock(); });
}

bool TDataTable::WriterWaiting() {
  if (locks_ == nullptr || tableLocked_ || IsRemote() ||
      (locks_->HeldLocks() & (kWriteLockHeld | kTransLockHeld)) != 0)
    return false;
  TDataDirectoryLocks* owner = directory_->Locks();
  if (owner == nullptr) return false;
  // A session of this process waits in the queue for the region itself.
  if (owner->RangeWaitedFor(TableRegionRange(owner->Positions(), locks_->SlotNumber())))
    return true;
  return WriterWaitingElsewhere();
}

bool TDataTable::WriterWaitingElsewhere() {
  TDataDirectoryLocks* owner = directory_->Locks();
  // A writer of another process takes the table's transaction byte before
  // it polls for the write region (and a transaction holds it throughout).
  return owner != nullptr &&
         owner->RangeHeldByOtherProcess(TransByteRange(owner->Positions(), locks_->SlotNumber()));
}

void TDataTable::LetWaitingWritersIn() {
  if (locks_ == nullptr || tableLocked_ || IsRemote() || locks_->HeldLocks() != 0) return;
  // A writer of this process needs no pause: the next read lock waits in
  // the queue behind it. One of another process only tries again now and
  // then, and a reader that came straight back would find the region free
  // again before its next try, and shut it out for good.
  if (!WriterWaitingElsewhere()) return;
  Pause(static_cast<std::uint16_t>(GetEngine().TableWriteLockWaitTime + 1));
  // A waiting writer is in by now; a byte still taken is most likely a
  // transaction between its writes, which no pause of ours helps. Looking
  // again only after a while keeps a long transaction elsewhere from
  // slowing every query here to one pause each.
  if (WriterWaitingElsewhere()) {
    writersQuiet_ = true;
    writersQuietSince_ = OSGetTickCount();
  }
}

bool TDataTable::TimeToLookForWriters() {
  constexpr std::uint32_t kQuietTicks = 50;
  const std::uint32_t now = OSGetTickCount();
  if (now == lastWriterLook_) return false;
  if (writersQuiet_ && now - writersQuietSince_ < kQuietTicks) return false;
  writersQuiet_ = false;
  lastWriterLook_ = now;
  return true;
}

void TDataTable::BeforeFirstReadHold() {
  // A writer tries again every few milliseconds: looking for one once a
  // millisecond lets it in soon enough, and costs a run of lookups little.
  if (readHolds_ != 0 || !TimeToLookForWriters()) return;
  LetWaitingWritersIn();
}

bool TDataTable::WriterWaitingThisTick() { return TimeToLookForWriters() && WriterWaiting(); }

void TDataTable::DropReadHold() {
  if (readHolds_ == 0) return;
  if (--readHolds_ == 0) ReadUnlock();
}

bool TDataTable::WriteLock() {
  if (locks_ == nullptr || tableLocked_ || IsRemote()) return false;
  // The write region contains this session's own read byte, which a hold
  // may be keeping; WriteUnlock takes it back.
  if (readHolds_ > 0) YieldReadLock();
  // Inside a transaction the transaction byte is held already and nobody
  // else can have changed the table.
  if (!WithNames([&] { return locks_->WriteLock(!inTransaction_); })) return false;
  try {
    return ReloadIfChanged();
  } catch (...) {
    try {
      locks_->WriteUnlock(!inTransaction_);
    } catch (...) {
      // The reload's own error is the one worth keeping.
    }
    throw;
  }
}

void TDataTable::WriteUnlock() {
  if (locks_ == nullptr || tableLocked_ || IsRemote()) return;
  {
    // The region and the transaction byte go back before anyone waiting for
    // either is woken.
    TBaseFile::TWakeBatch batch;
    WithNames([&] { locks_->WriteUnlock(!inTransaction_); });
  }
  lock_timeline::RegionGapStage(lock_timeline::kGapWakesGiven);
  // A hold gave its read byte up for the write. Left to the next read's
  // change check, it would come back only at a cache miss, and the hold
  // would keep other writers out or not depending on what the cache held.
  if (readHolds_ > 0) {
    bool changed = false;
    TakeReadLock(changed);
  }
}

// ---- Record locks ----

bool TDataTable::IsRecordLocked(std::int32_t record) const noexcept {
  return record > 0 && recordLocks_.IsSet(static_cast<std::uint32_t>(record));
}

bool TDataTable::IsRecordTransLocked(std::int32_t record) const noexcept {
  return record > 0 && transRecordLocks_.IsSet(static_cast<std::uint32_t>(record));
}

bool TDataTable::LockRecord(std::int32_t record) {
  // The table lock covers every record.
  if (tableLocked_ || tableLockKept_) return false;
  // A record past the lock region could never be locked; waiting for it
  // would only delay the failure.
  if (record <= 0 || IsRecordLocked(record) ||
      (!IsRecordTransLocked(record) &&
       static_cast<std::uint32_t>(record) > GetEngineLimits().MaxRecordCount))
    RaiseTableError(QUARIX_RECLOCKFAILED);
  const auto n = static_cast<std::uint32_t>(record);
  MakeRoom(recordLocks_, n);

  bool result = false;
  if (!IsRecordTransLocked(record) && !IsRemote()) {
    const TDataSession& session = GetSession();
    const bool strict = session.StrictChangeDetection();
    const std::uint8_t retries = session.LockRetryCount();
    const std::uint16_t wait = session.LockWaitTime();
    bool readLocked = false;
    auto takeReadLock = [&] {
      // With strict change detection the caller holds the read lock around
      // its whole operation.
      if (strict) return;
      bool changed = false;
      readLocked = TakeReadLock(changed);
      result = result || changed;
    };
    takeReadLock();
    const auto deadline = LockDeadline(retries, wait);
    while (!dataFile_->LockRecord(record)) {
      // Writers of other processes must get through while this one waits.
      if (readLocked) {
        readLocked = false;
        locks_->ReadUnlock();
      }
      if (LockWaitOver(deadline)) RaiseTableError(QUARIX_RECLOCKFAILED);
      WaitForDataUnlock(RecordLockRange(DataLockPositions(), record), deadline, wait);
      takeReadLock();
    }
  }
  recordLocks_.SetBit(n);
  transRecordLocks_.ClearBit(n);
  return result;
}

void TDataTable::UnlockRecord(std::int32_t record) {
  if (tableLocked_ || tableLockKept_) return;
  // Kept for the transaction already, as a change locks its rows before it
  // starts: nothing moves, at every row of it.
  const bool locked = IsRecordLocked(record);
  if (inTransaction_ && !locked && IsRecordTransLocked(record)) return;
  if (locked || IsRecordTransLocked(record)) {
    const auto n = static_cast<std::uint32_t>(record);
    if (inTransaction_) {
      // Other processes must not see the record free before the
      // transaction ends.
      MakeRoom(transRecordLocks_, n);
      recordLocks_.ClearBit(n);
      transRecordLocks_.SetBit(n);
      return;
    }
    if (IsRemote() || dataFile_->UnlockRecord(record)) {
      recordLocks_.ClearBit(n);
      transRecordLocks_.ClearBit(n);
      return;
    }
  }
  RaiseTableError(QUARIX_UNLOCKFAILED);
}

void TDataTable::LockRecordsForTransaction(std::span<const std::int32_t> records) {
  if (!inTransaction_ || tableLocked_ || tableLockKept_ || IsRemote() || records.empty()) return;
  const std::uint32_t limit = GetEngineLimits().MaxRecordCount;
  const auto free = [&](std::int32_t n) {
    return n > 0 && static_cast<std::uint32_t>(n) <= limit && !IsRecordLocked(n) &&
           !IsRecordTransLocked(n);
  };
  for (std::size_t i = 0; i < records.size();) {
    const std::int32_t first = records[i++];
    if (!free(first)) continue;
    std::int32_t last = first;
    while (i < records.size() && records[i] == last + 1 && free(records[i])) last = records[i++];
    // A run that will not go at once is left whole to LockRecord: only it
    // knows how long to wait, and which record to name when it fails.
    if (!dataFile_->LockRecords(first, last)) continue;
    MakeRoom(transRecordLocks_, static_cast<std::uint32_t>(last));
    for (std::int32_t n = first; n <= last; ++n)
      transRecordLocks_.SetBit(static_cast<std::uint32_t>(n));
  }
}

void TDataTable::ReleaseRecordLocks(TRecordsBitmap& set, bool& failed) noexcept {
  // Highest record first, which is the lowest byte first: the system keeps
  // a file's locks in a list sorted by offset and walks it from the front
  // to find the one to release, so in this order each release costs the
  // same however many locks a long transaction holds. Neighbouring records
  // go together in one step, as the run of bytes they are. Other processes
  // see the whole set free once the release is done, in either order.
  std::uint32_t n = set.Size() + 1;
  while (set.FindPrior(n)) {
    if (IsRemote()) continue;
    std::uint32_t low = n;
    while (low > 1 && set.IsSet(low - 1)) --low;
    if (low == n ||
        !dataFile_->UnlockRecords(static_cast<std::int32_t>(low), static_cast<std::int32_t>(n))) {
      for (std::uint32_t r = n + 1; r-- > low;)
        if (!dataFile_->UnlockRecord(static_cast<std::int32_t>(r))) failed = true;
    }
    n = low;
  }
  set.ClearAll();
}

bool TDataTable::ReleaseTableLock() noexcept {
  const bool unlocked = IsRemote() || dataFile_->UnlockAllRecords();
  tableLocked_ = false;
  tableLockKept_ = false;
  return unlocked;
}

void TDataTable::UnlockAllRecords(bool transactionSet) {
  bool failed = false;
  if (transactionSet) {
    ReleaseRecordLocks(transRecordLocks_, failed);
    if (tableLockKept_ && !ReleaseTableLock()) failed = true;
  } else if (inTransaction_) {
    // Released inside a transaction, the locks are kept until it ends.
    std::uint32_t n = 0;
    while (recordLocks_.FindNext(n)) {
      MakeRoom(transRecordLocks_, n);
      transRecordLocks_.SetBit(n);
    }
    recordLocks_.ClearAll();
    if (tableLocked_) {
      tableLocked_ = false;
      tableLockKept_ = true;
    }
  } else {
    ReleaseRecordLocks(recordLocks_, failed);
    if (tableLocked_ && !ReleaseTableLock()) failed = true;
  }
  if (failed) RaiseTableError(QUARIX_UNLOCKFAILED);
}

// ---- Table lock ----

bool TDataTable::LockTable() {
  if (tableLocked_ || recordLocks_.CountSet() != 0 || transRecordLocks_.CountSet() != 0)
    RaiseTableError(QUARIX_LOCKED);
  bool result = false;
  if (!tableLockKept_ && !IsRemote()) {
    const TDataSession& session = GetSession();
    const std::uint8_t retries = session.LockRetryCount();
    const std::uint16_t wait = session.LockWaitTime();
    const auto deadline = LockDeadline(retries, wait);
    while (!dataFile_->LockAllRecords()) {
      if (LockWaitOver(deadline)) RaiseTableError(QUARIX_LOCKED);
      WaitForDataUnlock(AllRecordsLockRange(DataLockPositions()), deadline, wait);
    }
    // Held lock-file locks have reloaded already, or keep writers out.
    if (locks_ != nullptr && locks_->HeldLocks() == 0) {
      try {
        result = ReloadIfChanged();
      } catch (...) {
        dataFile_->UnlockAllRecords();
        throw;
      }
    }
  }
  tableLocked_ = true;
  tableLockKept_ = false;
  return result;
}

void TDataTable::UnlockTable() {
  if (!tableLocked_ && !tableLockKept_) RaiseTableError(QUARIX_UNLOCKFAILED);
  if (inTransaction_) {
    tableLocked_ = false;
    tableLockKept_ = true;
    return;
  }
  if (!ReleaseTableLock()) RaiseTableError(QUARIX_UNLOCKFAILED);
}

// ---- Semaphores ----

bool TDataTable::IsSemaphoreLocked(std::int32_t semaphore) const noexcept {
  return semaphore >= 1 && semaphore <= kSemaphoreCount &&
         semaphores_.IsSet(static_cast<std::uint32_t>(semaphore));
}

bool TDataTable::LockSemaphore(std::int32_t semaphore) {
  if (semaphore < 1 || semaphore > kSemaphoreCount) return false;
  const TDataSession& session = GetSession();
  const std::uint8_t retries = session.LockRetryCount();
  const std::uint16_t wait = session.LockWaitTime();
  const auto deadline = LockDeadline(retries, wait);
  while (!dataFile_->LockSemaphore(semaphore)) {
    if (LockWaitOver(deadline)) return false;
    WaitForDataUnlock(SemaphoreLockRange(DataLockPositions(), semaphore), deadline, wait);
  }
  semaphores_.SetBit(static_cast<std::uint32_t>(semaphore));
  return true;
}

bool TDataTable::UnlockSemaphore(std::int32_t semaphore) {
  // Within the process the byte is one lock for all sessions: only the
  // table object that took it may give it back.
  if (!IsSemaphoreLocked(semaphore)) return false;
  if (!dataFile_->UnlockSemaphore(semaphore)) return false;
  semaphores_.ClearBit(static_cast<std::uint32_t>(semaphore));
  return true;
}

void TDataTable::UnlockAllSemaphores() {
  std::uint32_t n = 0;
  while (semaphores_.FindNext(n)) dataFile_->UnlockSemaphore(static_cast<std::int32_t>(n));
  semaphores_.ClearAll();
}

void TDataTable::ReleaseAllLocks() noexcept {
  bool failed = false;
  ReleaseRecordLocks(recordLocks_, failed);
  ReleaseRecordLocks(transRecordLocks_, failed);
  if (tableLocked_ || tableLockKept_) ReleaseTableLock();
  std::uint32_t n = 0;
  while (semaphores_.FindNext(n)) dataFile_->UnlockSemaphore(static_cast<std::int32_t>(n));
  semaphores_.ClearAll();
  if (locks_ == nullptr) return;
  try {
    locks_->ReadUnlock();
  } catch (...) {
    // Closing goes on; the lock file's handle gives the byte back at last.
  }
  try {
    locks_->WriteUnlock(true);
  } catch (...) {
    // As above.
  }
}

// ---- Transactions ----

void TDataTable::StartTransaction() {
  if (readOnly_ || inTransaction_ || !open_) return;
  // Keys an exclusive load held back belong to records already stored: a
  // rollback must not take them out of the index.
  WritePendingKeys();
  restrictedTransaction_ = directory_->RestrictedTransaction();
  if (!IsRemote()) {
    // What an exclusive table cached before the transaction must survive
    // its rollback.
    if (exclusive_) FlushBuffers(false, false, false, false, false);
    if (locks_ != nullptr) {
      // A byte this table took for itself goes back if the reload fails;
      // the reload's own error is the one worth keeping.
      const auto reloadHolding = [this] {
        try {
          ReloadIfChanged();
        } catch (...) {
          try {
            locks_->TransUnlock();
          } catch (...) {
          }
          throw;
        }
      };
      if (restrictedTransaction_) {
        if (WithNames([&] { return locks_->TransLock(); })) reloadHolding();
      } else if (WithNames([&] { return locks_->JoinDirectoryTransaction(); })) {
        // The directory holds the byte already, unless the table was named
        // after the transaction began.
        reloadHolding();
      } else {
        ReloadIfChanged();
      }
    }
    // Only with the transaction byte held is the count on disk the one
    // held now until the commit.
    if (locks_ != nullptr) TransactionCounts(true);
  }
  inTransaction_ = true;
}

void TDataTable::Commit(bool osFlush, bool endTransaction) {
  if (readOnly_ || !inTransaction_) return;
  // Out of the transaction, the flush below writes for real.
  inTransaction_ = false;
  // In a whole-directory transaction the directory holds every write
  // region while it commits.
  const bool ownLocks = restrictedTransaction_ && locks_ != nullptr && !IsRemote();

  if (!endTransaction) {
    try {
      if (ownLocks) {
        WithNames([&] { locks_->WriteLock(false); });
        try {
          FlushCommit(false, osFlush);
        } catch (...) {
          try {
            locks_->WriteUnlock(false);
          } catch (...) {
            // The write's own error is the one worth keeping.
          }
          throw;
        }
        WithNames([&] { locks_->WriteUnlock(false); });
      } else {
        FlushCommit(false, osFlush);
      }
    } catch (...) {
      inTransaction_ = true;
      throw;
    }
    inTransaction_ = true;
    // What the transaction wrote so far is on disk now; a rollback no
    // longer takes it back.
    TellTransactionEnded(transactionWatchers_, false);
    return;
  }

  if (ownLocks) {
    try {
      WithNames([&] { locks_->WriteLock(false); });
    } catch (...) {
      inTransaction_ = true;
      throw;
    }
  }
  try {
    FlushCommit(true, osFlush);
  } catch (...) {
    // The table stays in its transaction with what it could not write, so
    // that the caller can retry the commit or roll back.
    if (ownLocks) {
      try {
        WithNames([&] { locks_->WriteUnlock(false); });
      } catch (...) {
        // The write's own error is the one worth keeping.
      }
    }
    inTransaction_ = true;
    throw;
  }
  TransactionCounts(false);
  std::exception_ptr failure;
  if (ownLocks) {
    try {
      WithNames([&] { locks_->WriteUnlock(false); });
    } catch (...) {
      failure = std::current_exception();
    }
    try {
      WithNames([&] { locks_->TransUnlock(); });
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  TellTransactionEnded(transactionWatchers_, false);
  try {
    UnlockAllRecords(true);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  restrictedTransaction_ = false;
  if (failure) std::rethrow_exception(failure);
}

void TDataTable::Rollback() {
  if (readOnly_ || !inTransaction_) return;
  inTransaction_ = false;
  TransactionCounts(false);
  std::exception_ptr failure;
  if (!IsRemote()) {
    try {
      // The headers on disk are those from before the transaction: nothing
      // of it was written.
      DiscardBuffers(true, true, false);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  TellTransactionEnded(transactionWatchers_, true);
  try {
    UnlockAllRecords(true);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (restrictedTransaction_ && locks_ != nullptr && !IsRemote()) {
    try {
      WithNames([&] { locks_->TransUnlock(); });
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  restrictedTransaction_ = false;
  if (failure) std::rethrow_exception(failure);
}

void TDataTable::WatchTransactionEnd(TTransactionWatcher& watcher) {
  if (!inTransaction_) return;
  if (std::find(transactionWatchers_.begin(), transactionWatchers_.end(), &watcher) ==
      transactionWatchers_.end())
    transactionWatchers_.push_back(&watcher);
}

void TDataTable::UnwatchTransactionEnd(TTransactionWatcher& watcher) noexcept {
  std::erase(transactionWatchers_, &watcher);
}

}  // namespace quarix
