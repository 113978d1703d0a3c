// Change detection: the cursor compares the table's change counters with
// those it saw last, and finds its place again when another cursor, session
// or process changed the table.
#include "engine/cursor/cursor_sync.h"

#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/util/scope_exit.h"
#include "engine/core/util/scoped_flag.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/local/local_cursor_backend.h"

namespace quarix {

void TCursorSync::SaveChangeCounters() {
  if (cursor_.table_ == nullptr) return;
  savedCounters_[0] = cursor_.table_->GetDataChangeCount();
  savedCounters_[1] = cursor_.table_->GetIndexChangeCount();
  savedCounters_[2] = cursor_.table_->GetBlobChangeCount();
}

bool TCursorSync::CountersChanged() const {
  // Nobody can change a table whose files cannot be written. A table held
  // exclusively changes only through this cursor, which saves the counters
  // after each change; a difference there means a rolled-back transaction
  // put the headers back.
  if (cursor_.noLocking_ || cursor_.table_ == nullptr) return false;
  return owed_ || savedCounters_[0] != cursor_.table_->GetDataChangeCount() ||
         savedCounters_[1] != cursor_.table_->GetIndexChangeCount() ||
         savedCounters_[2] != cursor_.table_->GetBlobChangeCount();
}

void TCursorSync::ResyncIfChanged() {
  if (!cursor_.noResync_ && CountersChanged()) Resync();
}

void TCursorSync::BeginRead() {
  // Without strict detection another process's change shows at the next
  // cache miss; another session of this process, a user whose commit was
  // answered, must show at once, and noticing it costs no system call.
  if (cursor_.GetSession().StrictChangeDetection() ||
      (cursor_.table_ != nullptr && cursor_.table_->CommittedHereSinceLook()))
    cursor_.ReadLockTable();
  else
    ResyncIfChanged();
}

void TCursorSync::Resync() {
  if (deferring_) {
    owed_ = true;
    return;
  }
  owed_ = false;
  const TScopedFlag guard(cursor_.resyncing_, true);
  SaveChangeCounters();
  cursor_.RefreshRange();
  if (cursor_.indexNo_ == kPhysicalOrder) {
    cursor_.spot_ = {};
    cursor_.RepositionPhysical();
  } else if (cursor_.GetRecordCount() == 0) {
    cursor_.SetEmpty();
  } else if (cursor_.bof_ && cursor_.eof_) {
    // A cursor that had no record stands before the first one now.
    if (cursor_.GoToFirst()) cursor_.bof_ = true;
  } else {
    const TKeyBuffer key = cursor_.currentKey_;
    cursor_.SearchKey(key.data(), true, true);
  }
  cursor_.ReadCurrentRecord(rdNone);
  cursor_.SkipInvisible(rdForward);
}

void TCursorSync::Refresh() { return cursor_.backend_->Refresh(); }

void TLocalCursorBackend::Refresh() {
  c_.ReadLockTable();
  c_.ReadUnlockTable();
}

// ---- Position sync of the server's counterpart ----

void TCursorSync::SyncPosition(std::span<const std::uint8_t> clientKey, bool clientBof,
                               bool clientEof) {
  if (cursor_.positionSynced_) return;
  TScopeExit mark([this] { cursor_.positionSynced_ = true; });
  cursor_.bof_ = clientBof;
  cursor_.eof_ = clientEof;
  if (cursor_.CompareWithCurrentKey(clientKey) != 0) cursor_.SetToBookmark(clientKey, true, false);
}

}  // namespace quarix
