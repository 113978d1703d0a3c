// Change detection: the cursor compares the table's change counters with
// those it saw last, and finds its place again when another cursor, session
// or process changed the table.
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/util/scope_exit.h"
#include "engine/core/util/scoped_flag.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/local/local_cursor_backend.h"

namespace quarix {

void TDataCursor::SaveChangeCounters() {
  if (table_ == nullptr) return;
  savedCounters_[0] = table_->GetDataChangeCount();
  savedCounters_[1] = table_->GetIndexChangeCount();
  savedCounters_[2] = table_->GetBlobChangeCount();
}

bool TDataCursor::CountersChanged() const {
  // Nobody can change a table whose files cannot be written. A table held
  // exclusively changes only through this cursor, which saves the counters
  // after each change; a difference there means a rolled-back transaction
  // put the headers back.
  if (noLocking_ || table_ == nullptr) return false;
  return savedCounters_[0] != table_->GetDataChangeCount() ||
         savedCounters_[1] != table_->GetIndexChangeCount() ||
         savedCounters_[2] != table_->GetBlobChangeCount();
}

void TDataCursor::ResyncIfChanged() {
  if (!noResync_ && CountersChanged()) Resync();
}

void TDataCursor::BeginRead() {
  if (GetSession().StrictChangeDetection())
    ReadLockTable();
  else
    ResyncIfChanged();
}

void TDataCursor::Resync() {
  const TScopedFlag guard(resyncing_, true);
  SaveChangeCounters();
  RefreshRange();
  if (indexNo_ == kPhysicalOrder) {
    spot_ = {};
    RepositionPhysical();
  } else if (GetRecordCount() == 0) {
    SetEmpty();
  } else if (bof_ && eof_) {
    // A cursor that had no record stands before the first one now.
    if (GoToFirst()) bof_ = true;
  } else {
    const TKeyBuffer key = currentKey_;
    SearchKey(key.data(), true, true);
  }
  ReadCurrentRecord(rdNone);
  SkipInvisible(rdForward);
}

void TDataCursor::Refresh() { return backend_->Refresh(); }

void TLocalCursorBackend::Refresh() {
  c_.ReadLockTable();
  c_.ReadUnlockTable();
}

// ---- Position sync of the server's counterpart ----

void TDataCursor::SyncPosition(std::span<const std::uint8_t> clientKey, bool clientBof,
                               bool clientEof) {
  if (positionSynced_) return;
  TScopeExit mark([this] { positionSynced_ = true; });
  bof_ = clientBof;
  eof_ = clientEof;
  if (CompareWithCurrentKey(clientKey) != 0) SetToBookmark(clientKey, true, false);
}

}  // namespace quarix
