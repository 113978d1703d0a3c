// Operations on the whole table: flushing, index descriptors, the local side
// of record and table locks, semaphores and sizes (cursor_locks.h and
// cursor_table_facts.h hold the cursor's side), and following another
// cursor.
#include <vector>

#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/remote/request_codes.h"
#include "engine/core/locks/table_locks.h"
#include "engine/core/util/quietly.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/local/local_cursor_backend.h"

namespace quarix {

namespace {

constexpr std::size_t kHeldBlobBlockLimit = 4096;

}  // namespace

void TDataCursor::DiscardBuffers(bool trim, bool reReadHeaders, bool reReadIndexDescs) {
  Table().DiscardBuffers(trim, reReadHeaders, reReadIndexDescs);
}

void TDataCursor::FlushBuffers(bool force, bool trim, bool dataChanged, bool indexChanged,
                               bool blobChanged) {
  return backend_->FlushBuffers(force, trim, dataChanged, indexChanged, blobChanged);
}

void TLocalCursorBackend::FlushBuffers(bool force, bool trim, bool dataChanged, bool indexChanged,
                                       bool blobChanged) {
  TDataTable& table = c_.Table();
  // An exclusive table writes when it is closed; blocks its records gave up
  // wait for that write, so a long session writes sooner rather than let
  // the BLOB file grow without bound.
  if (!c_.exclusive_ || force || table.HeldBlobBlocks() > kHeldBlobBlockLimit)
    table.FlushBuffers(trim, dataChanged, indexChanged, blobChanged, false);
  else
    // Nothing is written, but other cursors of this process must still
    // notice the change.
    table.IncChangeCounts(dataChanged, indexChanged, blobChanged);
  c_.SaveChangeCounters();
}

void TDataCursor::FlushOSBuffers() { return backend_->FlushOSBuffers(); }

void TLocalCursorBackend::FlushOSBuffers() { c_.Table().FlushOSBuffers(); }

void TLocalCursorBackend::LockRecord(std::int32_t record) {
  TDataTable& table = c_.Table();
  if (record == 0) record = c_.physRecNo_;
  const bool changed = table.LockRecord(record);
  try {
    if (changed || c_.CountersChanged()) c_.Resync();
  } catch (...) {
    Quietly([&] { table.UnlockRecord(record); });
    if (!c_.GetSession().StrictChangeDetection()) Quietly([&] { table.ReadUnlock(); });
    throw;
  }
}

void TLocalCursorBackend::UnlockRecord(std::int32_t record) {
  if (record == 0) record = c_.physRecNo_;
  c_.Table().UnlockRecord(record);
}

void TLocalCursorBackend::LockTable() {
  TDataTable& table = c_.Table();
  // The read lock of a change check would stand in the way of this one.
  c_.ReleaseChangeCheckLock();
  const bool changed = table.LockTable();
  try {
    if (changed || c_.CountersChanged()) c_.Resync();
  } catch (...) {
    Quietly([&] { table.UnlockTable(); });
    throw;
  }
}

void TLocalCursorBackend::UnlockTable() { c_.Table().UnlockTable(); }

bool TDataCursor::CheckTableChanged() {
  if (exclusive_ || noLocking_ || table_ == nullptr) return false;
  // A lock held already has reloaded what changed, and keeps writers out.
  const TDataTableLocks* slot = table_->LockSlot();
  if (slot == nullptr || slot->HeldLocks() != 0 || table_->TableLocked()) return false;
  // The read lock stays until the operation ends (ReadUnlockTable): the
  // read that follows must not meet another process's writer half-way.
  const bool changed = table_->ReadLock();
  changeCheckLocked_ = true;
  if (testPointHook_) testPointHook_(TCursorTestPoint::AfterChangeCheck);
  return changed;
}

bool TLocalCursorBackend::Semaphore(bool lock, std::int32_t semaphore) {
  return lock ? c_.Table().LockSemaphore(semaphore) : c_.Table().UnlockSemaphore(semaphore);
}

std::int64_t TLocalCursorBackend::TableSize() const {
  return c_.GetDataFileSize() + c_.GetIndexFileSize() + c_.GetBlobFileSize();
}

void TDataCursor::SetToCursor(TDataCursor& other) {
  if (!open_ || !other.open_ || other.table_ != table_) RaiseCursorError(QUARIX_RECNOTFOUND);
  return backend_->SetToCursor(other);
}

void TLocalCursorBackend::SetToCursor(TDataCursor& other) {
  TReadAccess access(c_);
  bool found = false;
  if (c_.indexNo_ == kPhysicalOrder) {
    const std::int32_t target = other.GetPhysicalRecNo();
    if (target > 0) {
      c_.GoToPhysicalRecNo(target);
      c_.ReadCurrentRecord(rdNone);
      c_.SkipInvisible(rdForward);
      found = !c_.bof_ && !c_.eof_ && c_.physRecNo_ == target;
    }
  } else {
    std::vector<std::uint8_t> key(kKeyBufferSize, 0);
    c_.BuildKeyFromRecord(other.currentRecord_, key);
    found = c_.SearchKey(key.data(), true, false);
    c_.ReadCurrentRecord(rdNone);
    c_.SkipInvisible(rdForward);
    found = found && !c_.bof_ && !c_.eof_ &&
            c_.CompareKeys(c_.currentKey_.data(), key.data(), c_.keySize_) == 0;
  }
  if (!found) c_.RaiseCursorError(QUARIX_RECNOTFOUND);
  access.End();
}

}  // namespace quarix
