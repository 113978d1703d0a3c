// Appends of several sessions of this process to one shared table, stored
// under one write lock by the session that opened the group (see
// append_group.h). Only appends that would run the same steps in either
// session go in a group; every other one, and a record the leader could
// not take, is appended by its own session.
#include <algorithm>
#include <memory>
#include <optional>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/counters.h"
#include "engine/core/storage/base_file.h"
#include "engine/core/storage/data_file.h"
#include "engine/core/util/scope_exit.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/key_insert_places.h"
#include "engine/cursor/local/local_cursor_backend.h"

namespace quarix {

TAppendGroups* TLocalCursorBackend::AppendGroupsFor(bool keepRecordNumber, bool keepAutoInc) const {
  if (keepRecordNumber || keepAutoInc || c_.table_ == nullptr) return nullptr;
  if (c_.exclusive_ || c_.noLocking_ || c_.copyMode_ || c_.resultTable_ || c_.hasAutoInc_ ||
      c_.hasComputed_ || c_.InTransaction() || c_.BulkPrimaryKeys().Appending())
    return nullptr;
  const TDataTable& table = c_.Table();
  if (table.HasBlobFile()) return nullptr;
  if (!c_.noTriggers_ && c_.GetSession().Engine().HasTriggerHook()) return nullptr;
  // A session that has the system write its caches at every flush would
  // not have them written by a leader that does not.
  if (c_.GetSession().ForceBufferFlush()) return nullptr;
  const auto& words = table.GetIndexDesc(kFullTextIndexNo).FieldNumbers;
  if (!words.empty() && words.front() != 0) return nullptr;
  TBaseFile* object = table.DataFile().File().FileObject();
  return object == nullptr ? nullptr : &object->AppendGroups();
}

bool TLocalCursorBackend::AppendInGroup(TAppendGroups*& groups, TAppendGroups::TGroup& group,
                                        std::span<std::uint8_t> record, bool reposition,
                                        bool skipDuplicateCheck, bool computeHash) {
  std::fill(c_.oldRecord_.begin(), c_.oldRecord_.end(), std::uint8_t{0});
  // Built and checked here as the append alone builds and checks it: the
  // leader only numbers, hashes and stores it.
  c_.BuildNewRecord(record);
  c_.SetRecordNumber(c_.newRecord_, 0);
  c_.CheckConstraints(c_.newRecord_);
  const auto shared = std::make_shared<TAppendGroups::TMember>();
  TAppendGroups::TMember& member = *shared;
  member.Record.assign(c_.newRecord_.begin(), c_.newRecord_.end());
  member.SkipDuplicateCheck = skipDuplicateCheck;
  member.ComputeHash = computeHash;
  const TAppendGroups::TRole role = groups->JoinOrLead(shared, group);
  if (role == TAppendGroups::TRole::Leader) {
    // A member woken on a busy machine may take longer to run than a group
    // takes to write; given less, most of those that came late slept on
    // their read locks behind this group's write lock.
    groups->WaitForCatchUps(std::chrono::milliseconds(3));
    return false;
  }
  if (role == TAppendGroups::TRole::Alone || member.Outcome != TAppendGroups::TOutcome::Stored) {
    groups = nullptr;
    if (member.LockRefused != QUARIX_NONE) c_.RaiseCursorError(member.LockRefused);
    return false;
  }

  // The record is in the table. Another session wrote it, so this session's
  // caches are behind: the read access brings them up to date, and the
  // cursor then stands on the record as after an append of its own.
  const std::int32_t slot = member.Slot;
  std::copy_n(member.Record.begin(), std::min(member.Record.size(), c_.newRecord_.size()),
              c_.newRecord_.begin());
  const auto standOnIt = [&] {
    c_.currentRecord_ = c_.newRecord_;
    c_.physRecNo_ = slot;
    c_.SetRecordNumber(record, slot);
  };
  std::optional<TReadAccess> access;
  try {
    TAppendGroups& answeredBy = *groups;
    const TScopeExit caughtUp([&] { answeredBy.CaughtUp(); });
    c_.DeferResync(reposition);
    const TScopeExit stopDeferring([&] { c_.DeferResync(false); });
    access.emplace(c_);
  } catch (const EQuarixEngineError&) {
    // The record is stored, and an error now would have the caller append
    // it again: the cursor finds its place at its next read instead, by
    // the record's own key (the one it stood on before is long gone).
    standOnIt();
    c_.BuildKeyFromRecord(c_.newRecord_, c_.currentKey_);
    if (reposition) c_.bof_ = c_.eof_ = false;
    c_.OweResync();
    return true;
  }
  const bool resyncOwed = c_.TakeOwedResync();
  try {
    // After the read access: a resync it made reads the old place's record.
    standOnIt();
    if (resyncOwed) {
      c_.RefreshRange();
    } else {
      c_.ComputeRangeBounds();
      c_.FilterRecordWritten(static_cast<std::uint32_t>(slot), c_.newRecord_, {});
    }
    if (reposition) {
      c_.bof_ = c_.eof_ = false;
      c_.Reposition();
    }
  } catch (...) {
    if (resyncOwed) c_.OweResync();
    throw;
  }
  access->End();
  return true;
}

void TLocalCursorBackend::StoreGroupMembers(TAppendGroups::TGroup& group,
                                            std::vector<std::int32_t>& slots) {
  if (group.Members.empty()) return;
  TDataTable& table = c_.Table();
  // The cursor's own new record is looked at again once the pages are
  // written: the members' records pass through a copy's place and it is
  // put back.
  const std::vector<std::uint8_t> own = c_.newRecord_;
  const TScopeExit putBack([&] { std::copy(own.begin(), own.end(), c_.newRecord_.begin()); });
  for (const std::shared_ptr<TAppendGroups::TMember>& member : group.Members) {
    if (member->Record.size() != c_.newRecord_.size()) continue;
    std::int32_t slot = 0;
    try {
      slot = table.GetNextFreeRecord();
      c_.LockRecord(slot);
    } catch (const EQuarixEngineError&) {
      // The slot is locked by another session: the member appends alone,
      // and waits for it as it would have.
      continue;
    }
    std::copy(member->Record.begin(), member->Record.end(), c_.newRecord_.begin());
    c_.SetRecordID(c_.newRecord_, NextCounter(table.GetLastRecordID()));
    if (member->ComputeHash) c_.SetRecordHash(c_.newRecord_, c_.ComputeRecordHash(c_.newRecord_));
    TKeyInsertPlaces places;
    if (!member->SkipDuplicateCheck) {
      try {
        c_.CheckUniqueKeys(c_.newRecord_, {}, &places);
      } catch (const EQuarixEngineError&) {
        // A duplicate key: nothing is written yet, and the member meets the
        // same error appending alone, with its own message.
        c_.UnlockRecord(slot);
        continue;
      }
    }
    slots.push_back(slot);
    // From here a failure is the group's: the leader's append undoes all
    // that was written since it took the lock, and no member is stored.
    TDataCursor::TRecordUndo notes;
    c_.StoreRecord(slot, c_.newRecord_, true, nullptr);
    table.IncRecordCount();
    table.SetLastRecordID(c_.GetRecordID(c_.newRecord_));
    c_.InsertRecordKeys(slot, notes, &places);
    c_.SetRecordNumber(c_.newRecord_, slot);
    member->Record.assign(c_.newRecord_.begin(), c_.newRecord_.end());
    member->Slot = slot;
    member->Stored = true;
  }
}

void TLocalCursorBackend::NoteGroupMembersWritten(const TAppendGroups::TGroup& group) {
  for (const std::shared_ptr<TAppendGroups::TMember>& member : group.Members)
    if (member->Stored)
      c_.FilterRecordWritten(static_cast<std::uint32_t>(member->Slot), member->Record, {});
}

}  // namespace quarix
