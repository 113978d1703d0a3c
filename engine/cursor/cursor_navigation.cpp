// Positioning the cursor: first and last, moves by n records, record
// numbers, keys, bookmarks, field values, ranges and index changes, in
// index order through the B-tree (or the ordered key list that filters may
// build), in physical order through the visible-record bitmap.
//
// BOF set means the cursor stands before the first record, which is still
// its current entry; EOF likewise after the last. Both set is the empty
// state: no record qualifies.
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/core/data_table.h"
#include "engine/core/engine_error.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/remote/request_codes.h"
#include "engine/core/text/number_text.h"
#include "engine/core/util/scope_exit.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/local/local_cursor_backend.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_evaluator.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

// The cursor's place as a caller sees it, to come back to after a search
// that found nothing.
struct TSavedPlace {
  TIndexSpot Spot;
  std::int32_t PhysRecNo = 0;
  bool Bof = true;
  bool Eof = true;
  TKeyBuffer Key{};
  std::vector<std::uint8_t> Record;
};

}  // namespace

// ---- State ----

void TDataCursor::SelectIndex(std::uint8_t indexNo) {
  LoadIndexState(indexNo);
  UpdateFilterFlag();
}

void TDataCursor::SetEmpty() {
  bof_ = eof_ = true;
  spot_ = {};
  physRecNo_ = 0;
  currentKey_.fill(0);
  keyListPos_ = 0;
}

bool TDataCursor::KeyListActive() const noexcept {
  return !keyList_.empty() && keyListIndex_ == indexNo_ && indexNo_ < kIndexSlotCount;
}

std::int32_t TDataCursor::RecNoOfPosition(std::int64_t position) const {
  const std::int64_t first = filterActive_ ? 1 : rangeFirst_;
  return static_cast<std::int32_t>(position - first + 1);
}

std::int32_t TDataCursor::GetRecordCount() const {
  if (!open_) return 0;
  return backend_->RecordCount();
}

std::int32_t TLocalCursorBackend::RecordCount() const {
  if (c_.filterActive_) return c_.visibleCount_;
  if (c_.rangeFirst_ <= 0 || c_.rangeLast_ <= 0 || c_.rangeLast_ < c_.rangeFirst_) return 0;
  return c_.rangeLast_ - c_.rangeFirst_ + 1;
}

std::int32_t TDataCursor::GetRecNo() const { return backend_->RecNo(); }

std::int32_t TLocalCursorBackend::RecNo() const {
  if (c_.GetRecordCount() == 0 || c_.indexNo_ == kPhysicalOrder || !c_.spot_.Valid()) return 0;
  return c_.RecNoOfPosition(c_.spot_.Position);
}

std::int32_t TDataCursor::GetPhysicalRecNo() const { return backend_->PhysicalRecNo(); }

std::int32_t TLocalCursorBackend::PhysicalRecNo() const {
  if (c_.GetRecordCount() == 0) return 0;
  if (c_.indexNo_ == kPhysicalOrder) return c_.physRecNo_;
  return c_.spot_.Valid() ? static_cast<std::int32_t>(c_.spot_.RecordNo()) : 0;
}

std::int32_t TDataCursor::GetTotalRecordCount() const {
  return table_ == nullptr ? 0 : table_->GetRecordCount();
}

std::int32_t TDataCursor::GetPhysicalRecordCount() const {
  return table_ == nullptr ? 0 : static_cast<std::int32_t>(table_->GetPhysicalRecordCount());
}

void TDataCursor::GetCurrentKey(std::span<std::uint8_t> bookmark) const {
  const std::uint32_t length = GetKeyLength();
  if (bookmark.size() < length) RaiseCursorError(QUARIX_INVALIDKEY);
  if (indexNo_ == kPhysicalOrder) {
    StoreLE<std::int32_t>(bookmark.data(), physRecNo_);
    return;
  }
  std::copy_n(currentKey_.begin(), length, bookmark.begin());
}

int TDataCursor::CompareWithCurrentKey(std::span<const std::uint8_t> bookmark) const {
  const std::uint32_t length = GetKeyLength();
  if (bookmark.size() < length) RaiseCursorError(QUARIX_INVALIDKEY);
  TKeyBuffer current{};
  GetCurrentKey(current);
  return CompareKeys(bookmark.data(), current.data(), length);
}

// ---- First, last, moves ----

bool TDataCursor::GoToFirst() { return GoToEdge(false); }

bool TDataCursor::GoToLast() { return GoToEdge(true); }

bool TDataCursor::GoToEdge(bool last) {
  if (indexNo_ == kPhysicalOrder) {
    spot_ = {};
    std::uint32_t record = last ? visible_.Size() + 1 : 0;
    const bool found =
        GetRecordCount() > 0 && (last ? visible_.FindPrior(record) : visible_.FindNext(record));
    if (!found) {
      SetEmpty();
      return false;
    }
    physRecNo_ = static_cast<std::int32_t>(record);
    bof_ = eof_ = false;
    return true;
  }
  if (KeyListActive()) {
    if (SetToKeyListEntry(last ? keyList_.size() - 1 : 0)) return true;
    BuildOrderedKeyList();
    SetEmpty();
    return false;
  }
  return RetryOnReload([&] {
    TIndexSpot spot;
    bool ok = false;
    const std::uint8_t kind = CurrentStepKind();
    if (!rangeActive_) {
      spot = DescendToEdge(last);
      ok = spot.Valid();
    } else {
      ok = last ? UpperBoundSpot(rangeHigh_.data(), spot) : LowerBoundSpot(rangeLow_.data(), spot);
      ok = ok && InRange(spot.Key());
    }
    if (ok && !SpotAcceptable(spot, kind)) ok = Step(spot, !last, kind);
    if (!ok) {
      SetEmpty();
      return false;
    }
    TakeSpot(spot, false);
    return true;
  });
}

void TDataCursor::MoveCursor(std::int32_t n) {
  if (n == 0) return;
  if (GetRecordCount() == 0) {
    SetEmpty();
    return;
  }
  if (bof_ && eof_) {
    // From nowhere, the first step lands on the first (last) record.
    if (!(n > 0 ? GoToFirst() : GoToLast())) return;
    n += n > 0 ? -1 : 1;
    if (n == 0) return;
  }
  if (indexNo_ == kPhysicalOrder)
    PhysicalMove(n);
  else if (KeyListActive())
    KeyListMove(n);
  else
    IndexMove(n);
}

void TDataCursor::PhysicalMove(std::int32_t n) {
  std::uint32_t record = static_cast<std::uint32_t>(std::max(physRecNo_, 0));
  const std::uint32_t count = n > 0
                                  ? static_cast<std::uint32_t>(n)
                                  : static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(n));
  const bool moved = n > 0 ? visible_.FindNext(record, count) : visible_.FindPrior(record, count);
  if (moved) {
    physRecNo_ = static_cast<std::int32_t>(record);
    bof_ = eof_ = false;
  } else {
    eof_ = n > 0;
    bof_ = n < 0;
  }
}

void TDataCursor::KeyListMove(std::int32_t n) {
  const auto last = static_cast<std::int64_t>(keyList_.size()) - 1;
  const std::int64_t wanted = static_cast<std::int64_t>(keyListPos_) + n;
  const std::int64_t target = std::clamp<std::int64_t>(wanted, 0, last);
  if (!SetToKeyListEntry(static_cast<std::size_t>(target))) {
    BuildOrderedKeyList();
    SetEmpty();
    return;
  }
  bof_ = wanted < 0;
  eof_ = wanted > last;
}

void TDataCursor::IndexMove(std::int32_t n) {
  RetryOnReload([&] {
    if (!RefreshSpot()) {
      SetEmpty();
      return;
    }
    if (bof_ && eof_) return;
    const bool forward = n > 0;
    const std::uint8_t kind = CurrentStepKind();
    const std::uint64_t steps = forward ? static_cast<std::uint64_t>(n)
                                        : static_cast<std::uint64_t>(-static_cast<std::int64_t>(n));
    TIndexSpot spot = spot_;
    std::uint64_t moved = 0;
    while (moved < steps && Step(spot, forward, kind)) ++moved;
    if (moved == steps) {
      TakeSpot(spot, false);
      return;
    }
    if (!SpotAcceptable(spot, kind) && !Step(spot, !forward, kind)) {
      SetEmpty();
      return;
    }
    TakeSpot(spot, forward);
    bof_ = !forward;
  });
}

void TDataCursor::MoveBy(std::int32_t n) { return backend_->MoveBy(n); }

void TLocalCursorBackend::MoveBy(std::int32_t n) {
  TReadAccess access(c_);
  c_.MoveCursor(n);
  const TReadDirection direction = n < 0 ? rdBackward : rdForward;
  c_.ReadCurrentRecord(direction);
  c_.SkipInvisible(direction);
  access.End();
}

// ---- The ordered key list ----

bool TDataCursor::SetToKeyListEntry(std::size_t entry) {
  if (entry >= keyList_.size()) return false;
  return RetryOnReload([&] {
    const TDescent d = Descend(keyList_[entry].data(), keySize_, TLeafRule::LastAtOrBelow);
    if (!d.Found) return false;
    TakeSpot(d.Spot, false);
    keyListPos_ = entry;
    return true;
  });
}

bool TDataCursor::SearchKeyList(const std::uint8_t* key, bool nearest, bool& found) {
  std::size_t at = 0;
  found = FindKeyInList(std::span<const std::uint8_t>(key, keySize_), at);
  if (found) {
    if (!SetToKeyListEntry(at)) {
      found = false;
      SetEmpty();
    }
    return found;
  }
  if (!nearest) return false;
  const bool above = at >= keyList_.size();
  if (!SetToKeyListEntry(above ? keyList_.size() - 1 : at)) {
    SetEmpty();
    return false;
  }
  eof_ = above;
  return true;
}

// ---- Searching a key ----

void TDataCursor::HandleKeepFlags(bool wasBof, bool wasEof) {
  if (bof_ && eof_) return;
  if (wasBof) {
    MoveCursor(-1);
    if (!bof_) MoveCursor(1);
  } else {
    bof_ = false;
  }
  if (wasEof) {
    MoveCursor(1);
    if (!eof_) MoveCursor(-1);
  } else {
    eof_ = false;
  }
}

bool TDataCursor::SearchKey(const std::uint8_t* key, bool nearest, bool keepFlags) {
  return RetryOnReload([&] {
    if (GetRecordCount() == 0) {
      SetEmpty();
      return false;
    }
    const bool wasBof = bof_;
    const bool wasEof = eof_;
    bool found = false;
    if (KeyListActive()) {
      SearchKeyList(key, nearest, found);
    } else if (rangeActive_ && CompareKeys(key, rangeLow_.data(), keySize_) < 0) {
      GoToFirst();
    } else if (rangeActive_ && CompareKeys(key, rangeHigh_.data(), keySize_) > 0) {
      GoToLast();
    } else {
      const std::uint8_t kind = CurrentStepKind();
      const TDescent d =
          Descend(key, keySize_, nearest ? TLeafRule::FirstAtOrAbove : TLeafRule::LastAtOrBelow);
      if (!d.Spot.Valid()) {
        SetEmpty();
        return false;
      }
      found = d.Found && SpotAcceptable(d.Spot, kind);
      if (found) {
        TakeSpot(d.Spot, false);
      } else if (nearest) {
        const TIndexSpot& reached = d.Spot;
        TIndexSpot spot = reached;
        if (CompareKeys(reached.Key().data(), key, keySize_) >= 0 &&
            SpotAcceptable(reached, kind)) {
          TakeSpot(reached, false);
        } else if (Step(spot, true, kind)) {
          TakeSpot(spot, false);
        } else if (SpotAcceptable(reached, kind)) {
          TakeSpot(reached, true);
        } else if (Step(spot, false, kind)) {
          TakeSpot(spot, true);
        } else {
          SetEmpty();
        }
      }
    }
    if (keepFlags) HandleKeepFlags(wasBof, wasEof);
    return found;
  });
}

// ---- Record numbers ----

void TDataCursor::GoToRecNo(std::int32_t recNo) {
  if (indexNo_ == kPhysicalOrder) {
    spot_ = {};
    if (GetRecordCount() == 0) {
      SetEmpty();
      return;
    }
    if (recNo < 1) {
      GoToFirst();
      bof_ = true;
      return;
    }
    std::uint32_t record = 0;
    if (visible_.FindNext(record, static_cast<std::uint32_t>(recNo))) {
      physRecNo_ = static_cast<std::int32_t>(record);
      bof_ = eof_ = false;
    } else {
      GoToLast();
      eof_ = true;
    }
    return;
  }
  if (!GoToFirst()) return;
  if (recNo < RecNoOfPosition(spot_.Position)) {
    bof_ = true;
    eof_ = false;
    return;
  }
  GoToLast();
  if (recNo > RecNoOfPosition(spot_.Position)) {
    eof_ = true;
    bof_ = false;
    return;
  }
  const std::int64_t target = std::int64_t{filterActive_ ? 1 : rangeFirst_} + recNo - 1;
  if (KeyListActive()) {
    // The list holds the visible keys in index order; their positions rise.
    std::size_t low = 0;
    std::size_t high = keyList_.size();
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (!SetToKeyListEntry(middle)) {
        BuildOrderedKeyList();
        SetEmpty();
        return;
      }
      if (spot_.Position < target)
        low = middle + 1;
      else
        high = middle;
    }
    if (low >= keyList_.size()) {
      SetToKeyListEntry(keyList_.size() - 1);
      eof_ = true;
    } else {
      SetToKeyListEntry(low);
    }
    return;
  }
  RetryOnReload([&] {
    const std::uint8_t kind = CurrentStepKind();
    TIndexSpot spot = DescendToPosition(target);
    if (SpotAcceptable(spot, kind)) {
      TakeSpot(spot, false);
    } else if (TIndexSpot next = spot; Step(next, true, kind)) {
      TakeSpot(next, false);
    } else if (Step(spot, false, kind)) {
      TakeSpot(spot, true);
    } else {
      SetEmpty();
    }
  });
}

bool TDataCursor::SetToRecNo(std::int32_t recNo) { return backend_->SetToRecNo(recNo); }

bool TLocalCursorBackend::SetToRecNo(std::int32_t recNo) {
  TReadAccess access(c_);
  c_.GoToRecNo(recNo);
  c_.ReadCurrentRecord(rdForward);
  c_.SkipInvisible(rdForward);
  const bool result = !c_.bof_ && !c_.eof_ && c_.GetRecNo() == recNo;
  access.End();
  return result;
}

// ---- Physical order ----

void TDataCursor::RepositionPhysical() {
  const auto slots = static_cast<std::uint32_t>(GetPhysicalRecordCount());
  if (GetRecordCount() == 0 || slots == 0) {
    SetEmpty();
    return;
  }
  const bool wasEmpty = bof_ && eof_;
  std::uint32_t record =
      std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::max(physRecNo_, 1)), 1, slots);
  if (!visible_.IsSet(record)) {
    std::uint32_t probe = record;
    if (visible_.FindNext(probe)) {
      record = probe;
    } else {
      probe = record;
      if (!visible_.FindPrior(probe)) {
        SetEmpty();
        return;
      }
      record = probe;
    }
  }
  physRecNo_ = static_cast<std::int32_t>(record);
  if (wasEmpty) {
    bof_ = true;
    eof_ = false;
  }
}

void TDataCursor::GoToPhysicalRecNo(std::int32_t recNo) {
  bof_ = eof_ = false;
  spot_ = {};
  if (recNo == 0) {
    SetEmpty();
    return;
  }
  const std::int32_t slots = GetPhysicalRecordCount();
  physRecNo_ = std::clamp(recNo, 1, std::max(slots, 1));
  RepositionPhysical();
}

void TDataCursor::ReadPhysicalRecord(std::int32_t record) {
  if (record >= 1 && record <= GetPhysicalRecordCount()) {
    physRecNo_ = record;
    bof_ = eof_ = false;
    ReadCurrentRecord(rdForward);
  } else {
    std::fill(currentRecord_.begin(), currentRecord_.end(), std::uint8_t{0});
  }
}

// ---- Re-finding the current record ----

void TDataCursor::RepositionByKey(const std::uint8_t* key) {
  if (GetRecordCount() == 0) {
    SetEmpty();
    return;
  }
  SearchKey(key, true, true);
}

void TDataCursor::Reposition() {
  if (indexNo_ == kPhysicalOrder) {
    spot_ = {};
    RepositionPhysical();
  } else if (GetRecordCount() == 0) {
    SetEmpty();
  } else if (bof_ && eof_) {
    if (GoToFirst()) bof_ = true;
  } else {
    TKeyBuffer key{};
    BuildKeyFromRecord(currentRecord_, key);
    SearchKey(key.data(), true, true);
  }
  ReadCurrentRecord(rdNone);
  SkipInvisible(rdForward);
}

void TDataCursor::ReadCurrentRecord(TReadDirection direction) {
  if (physRecNo_ <= 0 || (bof_ && eof_)) {
    std::fill(currentRecord_.begin(), currentRecord_.end(), std::uint8_t{0});
    CalculateFields(currentRecord_);
    return;
  }
  TRecord* record = ReadRecord(physRecNo_, true, direction);
  if (record == nullptr) {
    // Another process changed the table and the caches were reloaded: the
    // place the cursor reached may be gone, so it is found again first.
    if (!noResync_ && !resyncing_) {
      Resync();
      return;
    }
    while ((record = ReadRecord(physRecNo_, true, direction)) == nullptr) {
    }
  }
  const std::span<const std::uint8_t> data = record->Data();
  const std::size_t length = std::min<std::size_t>(data.size(), currentRecord_.size());
  std::copy_n(data.begin(), length, currentRecord_.begin());
  std::fill(currentRecord_.begin() + static_cast<std::ptrdiff_t>(length), currentRecord_.end(),
            std::uint8_t{0});
  ReleaseRecord(record);
  CalculateFields(currentRecord_);
}

void TDataCursor::SkipInvisible(TReadDirection direction) {
  if (bof_ && eof_) return;
  if (indexNo_ == kPhysicalOrder) {
    if (GetPhysicalRecordCount() == 0) {
      SetEmpty();
      ReadCurrentRecord(rdNone);
    }
    return;
  }
  const bool forward = direction != rdBackward;
  const TReadDirection back = forward ? rdBackward : rdForward;
  auto passes = [&] {
    return RecordPassesFilters(static_cast<std::uint32_t>(physRecNo_), currentRecord_);
  };
  if (passes()) return;
  while (!(forward ? eof_ : bof_)) {
    MoveCursor(forward ? 1 : -1);
    if (bof_ && eof_) break;
    if (forward ? eof_ : bof_) break;
    ReadCurrentRecord(direction);
    if (passes()) return;
  }
  while (!(bof_ && eof_) && !(forward ? bof_ : eof_)) {
    MoveCursor(forward ? -1 : 1);
    if (bof_ && eof_) break;
    const bool edge = forward ? bof_ : eof_;
    ReadCurrentRecord(back);
    if (passes()) {
      // Found while turning: the cursor stands past it in the direction it
      // was going.
      eof_ = forward;
      bof_ = !forward;
      return;
    }
    if (edge) break;
  }
  SetEmpty();
  ReadCurrentRecord(rdNone);
}

// ---- Begin, end, next, prior, bookmarks ----

void TDataCursor::SetToBegin() { return backend_->SetToBegin(); }

void TLocalCursorBackend::SetToBegin() {
  TReadAccess access(c_);
  c_.GoToFirst();
  c_.ReadCurrentRecord(rdForward);
  c_.SkipInvisible(rdForward);
  c_.MoveCursor(-1);
  c_.ReadCurrentRecord(rdBackward);
  c_.SkipInvisible(rdBackward);
  access.End();
}

void TDataCursor::SetToEnd() { return backend_->SetToEnd(); }

void TLocalCursorBackend::SetToEnd() {
  TReadAccess access(c_);
  c_.GoToLast();
  c_.ReadCurrentRecord(rdBackward);
  c_.SkipInvisible(rdBackward);
  c_.MoveCursor(1);
  c_.ReadCurrentRecord(rdForward);
  c_.SkipInvisible(rdForward);
  access.End();
}

TErrorCode TDataCursor::GetNextRecord(std::span<std::uint8_t> record) {
  return backend_->GetRecord(record, true);
}

TErrorCode TDataCursor::GetPriorRecord(std::span<std::uint8_t> record) {
  return backend_->GetRecord(record, false);
}

TErrorCode TLocalCursorBackend::GetRecord(std::span<std::uint8_t> record, bool forward) {
  TReadAccess access(c_);
  if (forward && c_.bof_)
    c_.GoToFirst();
  else if (!forward && c_.eof_)
    c_.GoToLast();
  else
    c_.MoveCursor(forward ? 1 : -1);
  const TReadDirection direction = forward ? rdForward : rdBackward;
  c_.ReadCurrentRecord(direction);
  c_.SkipInvisible(direction);
  TErrorCode result = QUARIX_NONE;
  if (forward && c_.eof_) result = QUARIX_EOF;
  if (!forward && c_.bof_) result = QUARIX_BOF;
  if (!record.empty()) {
    if (result == QUARIX_NONE)
      std::copy_n(c_.currentRecord_.begin(), std::min(record.size(), c_.currentRecord_.size()),
                  record.begin());
    else
      std::fill(record.begin(), record.end(), std::uint8_t{0});
  }
  access.End();
  return result;
}

bool TDataCursor::SetToBookmark(std::span<const std::uint8_t> bookmark, bool keepFlags,
                                bool insideAccess) {
  return backend_->SetToBookmark(bookmark, keepFlags, insideAccess);
}

bool TLocalCursorBackend::SetToBookmark(std::span<const std::uint8_t> bookmark, bool keepFlags,
                                        bool insideAccess) {
  std::unique_ptr<TReadAccess> access;
  if (!insideAccess) access = std::make_unique<TReadAccess>(c_);
  const std::uint32_t length = c_.GetKeyLength();
  if (bookmark.size() < length) c_.RaiseCursorError(QUARIX_INVALIDKEY);
  if (c_.indexNo_ == kPhysicalOrder)
    c_.GoToPhysicalRecNo(LoadLE<std::int32_t>(bookmark.data()));
  else
    c_.SearchKey(bookmark.data(), true, keepFlags);
  c_.ReadCurrentRecord(rdNone);
  c_.SkipInvisible(rdForward);
  const bool result =
      keepFlags || (!(c_.bof_ && c_.eof_) && c_.CompareWithCurrentKey(bookmark) == 0);
  if (access) access->End();
  return result;
}

// ---- Finding keys ----

void TDataCursor::TurnAtEof() {
  if (!eof_ || bof_) return;
  GoToLast();
  ReadCurrentRecord(rdBackward);
  SkipInvisible(rdBackward);
}

bool TDataCursor::KeyPrefixLookup(std::int32_t fieldCount, std::uint16_t partialLength) const {
  const auto fields = static_cast<std::int32_t>(keyFields_.size());
  return (fieldCount >= 1 && fieldCount < fields) || !index_.Unique ||
         (fieldCount <= 0 && partialLength > 0);
}

bool TDataCursor::FindKeyLocal(std::vector<std::uint8_t>& key, std::int32_t fieldCount,
                               bool nearest, std::uint16_t partialLength, bool placeOwed) {
  const bool prefix = KeyPrefixLookup(fieldCount, partialLength);
  std::uint32_t length = keySize_;
  bool found = false;
  if (placeOwed) {
    SaveChangeCounters();
    RefreshRange();
  }
  if (prefix) {
    length = PrefixLength(static_cast<std::uint32_t>(std::max(fieldCount, 0)), partialLength);
    FillLowKey(key, length);
    SearchKey(key.data(), true, false);
    found = GetRecordCount() != 0 && !(bof_ && eof_) &&
            CompareKeys(currentKey_.data(), key.data(), length) == 0;
  } else {
    found = SearchKey(key.data(), nearest, false);
    // A miss leaves the cursor on the record it stood on, whose place in
    // the changed table only the resync finds.
    if (placeOwed && !found && !nearest) Resync();
  }
  // A whole unique key names one record: reading ahead of it would fetch
  // records nobody asked for at every lookup. A prefix is walked on.
  ReadCurrentRecord(prefix || !found ? rdForward : rdNone);
  SkipInvisible(rdForward);
  TurnAtEof();
  if (!nearest && found) found = !(bof_ && eof_) && CurrentRecordMatchesKey(key, length);
  return found;
}

bool TDataCursor::FindKey(bool keyGiven, std::span<const std::uint8_t> keyOrRecord,
                          std::span<std::uint8_t> recordOut, std::int32_t fieldCount, bool nearest,
                          std::uint16_t partialLength) {
  return backend_->FindKey(keyGiven, keyOrRecord, recordOut, fieldCount, nearest, partialLength);
}

bool TLocalCursorBackend::FindKey(bool keyGiven, std::span<const std::uint8_t> keyOrRecord,
                                  std::span<std::uint8_t> recordOut, std::int32_t fieldCount,
                                  bool nearest, std::uint16_t partialLength) {
  if (keyOrRecord.empty() || c_.indexNo_ >= kIndexSlotCount) return false;
  // One key of a unique index is found from the root whatever the cursor
  // stood on: after another session's change, finding the old place first
  // (a descent and a record read, at nearly every lookup of a table that
  // many sessions write) would be thrown away. Only a miss keeps the old
  // place, and only then is it found. Within a range a miss may move the
  // cursor to an edge, which the old place found afterwards would undo, so
  // a ranged cursor resyncs first.
  const bool placeFound =
      !c_.noResync_ && !c_.KeyPrefixLookup(fieldCount, partialLength) && !c_.rangeActive_;
  c_.DeferResync(placeFound);
  const TScopeExit stopDeferring([&] { c_.DeferResync(false); });
  TReadAccess access(c_);
  c_.DeferResync(false);
  const bool placeOwed = placeFound && c_.TakeOwedResync();
  bool found = false;
  try {
    std::vector<std::uint8_t> key(kKeyBufferSize, 0);
    if (keyGiven) {
      if (keyOrRecord.size() < c_.keySize_) c_.RaiseCursorError(QUARIX_INVALIDKEY);
      std::copy_n(keyOrRecord.begin(), c_.keySize_, key.begin());
    } else {
      c_.BuildKeyFromRecord(keyOrRecord, key);
    }
    found = c_.FindKeyLocal(key, fieldCount, nearest, partialLength, placeOwed);
  } catch (...) {
    // The next read makes up for a resync this one did not finish.
    if (placeOwed) c_.OweResync();
    throw;
  }
  if (!recordOut.empty())
    std::copy_n(c_.currentRecord_.begin(), std::min(recordOut.size(), c_.currentRecord_.size()),
                recordOut.begin());
  access.End();
  return found;
}

bool TDataCursor::FindRecordKey(std::span<const std::uint8_t> record,
                                std::span<std::uint8_t> recordOut) {
  if (indexNo_ >= kIndexSlotCount) return false;
  TReadAccess access(*this);
  TKeyBuffer key{};
  BuildKeyFromRecord(record, key);
  const std::uint32_t length = index_.Unique ? keySize_ : keySize_ - kKeySuffixSize;
  const bool found = RetryOnReload([&] {
    const TDescent d = Descend(key.data(), length, TLeafRule::LastAtOrBelow);
    if (!d.Found) return false;
    TakeSpot(d.Spot, false);
    return true;
  });
  if (found) {
    ReadCurrentRecord(rdNone);
    if (!recordOut.empty())
      std::copy_n(currentRecord_.begin(), std::min(recordOut.size(), currentRecord_.size()),
                  recordOut.begin());
  }
  access.End();
  return found;
}

void TDataCursor::FindPartialKey(std::span<const std::uint8_t> record, std::int32_t fieldCount) {
  if (indexNo_ >= kIndexSlotCount) return;
  TReadAccess access(*this);
  TKeyBuffer key{};
  BuildKeyFromRecord(record, key);
  if (fieldCount >= 1 && fieldCount < static_cast<std::int32_t>(keyFields_.size()))
    FillLowKey(key, PrefixLength(static_cast<std::uint32_t>(fieldCount), 0));
  SearchKey(key.data(), true, false);
  if (eof_ && !bof_) GoToLast();
  ReadCurrentRecord(rdNone);
  access.End();
}

bool TDataCursor::KeyExists(std::span<const std::uint8_t> key) {
  if (indexNo_ >= kIndexSlotCount || key.size() < keySize_) return false;
  return RetryOnReload(
      [&] { return Descend(key.data(), keySize_, TLeafRule::LastAtOrBelow, false).Found; });
}

// ---- Locate ----

bool TDataCursor::LocateByIndex(std::uint8_t indexNo, std::uint16_t fieldCount,
                                std::span<const std::uint8_t> values, std::uint16_t partialLength) {
  const std::uint8_t previous = indexNo_;
  SelectIndex(indexNo);
  bool found = false;
  try {
    std::vector<std::uint8_t> key(kKeyBufferSize, 0);
    BuildKeyFromRecord(values, key);
    const std::int32_t fields = partialLength != 0 ? fieldCount - 1 : fieldCount;
    found = FindKeyLocal(key, fields, partialLength != 0, partialLength);
  } catch (...) {
    SelectIndex(previous);
    throw;
  }
  if (previous == indexNo) {
    SelectIndex(previous);
    return found;
  }
  // The record found must be found again in the cursor's own index.
  std::vector<std::uint8_t> values2(currentRecord_);
  SelectIndex(previous);
  if (!found) return false;
  TKeyBuffer key{};
  BuildKeyFromRecord(values2, key);
  found = SearchKey(key.data(), false, false);
  ReadCurrentRecord(rdNone);
  return found && CurrentRecordMatchesKey(key, keySize_);
}

bool TDataCursor::LocateByScan(std::uint16_t fieldCount, std::span<const std::int16_t> fieldNumbers,
                               std::span<const std::uint8_t> values, std::uint16_t partialLength,
                               bool caseInsensitive) {
  // The same condition a filter would test: field = value for each field,
  // joined with AND, evaluated over each record in the cursor's order.
  std::vector<std::unique_ptr<TExpToken>> nodes;
  auto make = [&nodes] {
    nodes.push_back(std::make_unique<TExpToken>());
    return nodes.back().get();
  };
  TExpToken* root = nullptr;
  const std::uint16_t count =
      std::min<std::uint16_t>(fieldCount, static_cast<std::uint16_t>(fieldNumbers.size()));
  for (std::uint16_t i = 0; i < count; ++i) {
    const TFieldDesc& field = TableFieldDescByNumber(fieldNumbers[i]);
    auto typed = [&](TExpToken* node) {
      node->fieldNumber = fieldNumbers[i];
      node->type = field.FieldType;
      node->subType = field.SubType;
      node->size = field.Size;
      node->scale = field.Scale;
    };
    TExpToken* column = make();
    column->kind = etColumnName;
    column->columnName = field.Name;
    typed(column);
    TExpToken* constant = make();
    constant->kind = etConstantValue;
    typed(constant);
    const TFieldValue value = ReadFieldValue(field, values);
    constant->isNull = value.IsNull;
    if (field.FieldType == ftString) {
      const auto* text = reinterpret_cast<const char*>(value.Bytes.data());
      const std::size_t length = value.IsNull ? 0 : strnlen(text, value.Bytes.size());
      // The constant keeps the size of its text: a token's size counts the
      // terminator, so the declared field size would cut the last character.
      constant->SetStringValue(std::string_view(text, length));
      constant->isNull = value.IsNull;
    } else {
      constant->ReserveValue(static_cast<std::int32_t>(value.Bytes.size()));
      if (!value.Bytes.empty())
        std::memcpy(constant->Value(), value.Bytes.data(), value.Bytes.size());
    }
    TExpToken* compare = make();
    compare->kind = etCompareOperator;
    compare->code = ocEqual;
    compare->caseInsensitive = caseInsensitive;
    if (partialLength != 0 && i + 1 == count && field.FieldType == ftString)
      compare->compareLength = partialLength;
    compare->left = column;
    compare->right = constant;
    column->parent = constant->parent = compare;
    if (root == nullptr) {
      root = compare;
    } else {
      TExpToken* join = make();
      join->kind = etBinaryOperator;
      join->code = ocAnd;
      join->left = root;
      join->right = compare;
      root->parent = compare->parent = join;
      root = join;
    }
  }
  if (root == nullptr) return false;
  auto matches = [&] {
    // Physical order walks deleted slots too; they match nothing.
    if (GetRecordStatus(currentRecord_) == kRecordDeleted) return false;
    EvaluateExpression(root, currentRecord_.data(), this, locale_,
                       &TDataCursor::GetFieldValueForEvaluation);
    return !root->isNull && root->ValueCapacity() >= 2 && LoadLE<std::uint16_t>(root->Value()) != 0;
  };
  if (!GoToFirst()) return false;
  ReadCurrentRecord(rdForward);
  SkipInvisible(rdForward);
  while (!eof_ && !(bof_ && eof_)) {
    if (matches()) {
      bof_ = eof_ = false;
      return true;
    }
    MoveCursor(1);
    if (eof_) break;
    ReadCurrentRecord(rdForward);
    SkipInvisible(rdForward);
  }
  return false;
}

bool TDataCursor::Locate(std::uint16_t fieldCount, std::span<const std::int16_t> fieldNumbers,
                         std::span<const std::uint8_t> values, std::span<std::uint8_t> recordOut,
                         std::uint16_t partialLength, bool caseInsensitive) {
  if (values.empty() || fieldCount == 0) return false;
  return backend_->Locate(fieldCount, fieldNumbers, values, recordOut, partialLength,
                          caseInsensitive);
}

bool TLocalCursorBackend::Locate(std::uint16_t fieldCount,
                                 std::span<const std::int16_t> fieldNumbers,
                                 std::span<const std::uint8_t> values,
                                 std::span<std::uint8_t> recordOut, std::uint16_t partialLength,
                                 bool caseInsensitive) {
  TReadAccess access(c_);
  TSavedPlace saved{c_.spot_, c_.physRecNo_, c_.bof_, c_.eof_, c_.currentKey_, c_.currentRecord_};
  std::uint8_t indexNo = 0;
  const bool byIndex =
      c_.FindIndexForFields(fieldCount, fieldNumbers, false, caseInsensitive, indexNo) &&
      (!c_.rangeActive_ || indexNo == c_.indexNo_) && c_.indexNo_ != kPhysicalOrder;
  const bool found =
      byIndex ? c_.LocateByIndex(indexNo, fieldCount, values, partialLength)
              : c_.LocateByScan(fieldCount, fieldNumbers, values, partialLength, caseInsensitive);
  if (!found && (!byIndex || indexNo != c_.indexNo_)) {
    c_.spot_ = saved.Spot;
    c_.physRecNo_ = saved.PhysRecNo;
    c_.bof_ = saved.Bof;
    c_.eof_ = saved.Eof;
    c_.currentKey_ = saved.Key;
    c_.currentRecord_ = saved.Record;
  }
  if (found && !recordOut.empty())
    std::copy_n(c_.currentRecord_.begin(), std::min(recordOut.size(), c_.currentRecord_.size()),
                recordOut.begin());
  access.End();
  return found;
}

// ---- Ranges ----

void TDataCursor::BuildBoundKey(bool keyGiven, std::span<const std::uint8_t> source,
                                std::int32_t fieldCount, bool high, std::uint8_t* key) const {
  const std::span<std::uint8_t> out(key, kKeyBufferSize);
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  if (source.empty()) {
    // An open side of the range reaches the end of the index.
    if (high)
      SetHighestKey(out);
    else
      SetLowestKey(out);
    return;
  }
  if (keyGiven) {
    if (source.size() < keySize_) RaiseCursorError(QUARIX_INVALIDKEY);
    std::copy_n(source.begin(), keySize_, out.begin());
  } else {
    BuildKeyFromRecord(source, out);
  }
  const auto fields = static_cast<std::int32_t>(keyFields_.size());
  if ((fieldCount >= 1 && fieldCount < fields) || !index_.Unique) {
    const std::uint32_t length =
        PrefixLength(static_cast<std::uint32_t>(std::clamp(fieldCount, 0, fields)), 0);
    if (high)
      FillHighKey(out, length);
    else
      FillLowKey(out, length);
  }
}

void TDataCursor::SetRange(bool keyGiven, std::span<const std::uint8_t> low,
                           std::int32_t lowFieldCount, std::span<const std::uint8_t> high,
                           std::int32_t highFieldCount) {
  if (indexNo_ >= kIndexSlotCount) RaiseCursorError(QUARIX_INVALIDINDEXNAME);
  return backend_->SetRange(keyGiven, low, lowFieldCount, high, highFieldCount);
}

void TLocalCursorBackend::SetRange(bool keyGiven, std::span<const std::uint8_t> low,
                                   std::int32_t lowFieldCount, std::span<const std::uint8_t> high,
                                   std::int32_t highFieldCount) {
  TReadAccess access(c_);
  c_.BuildBoundKey(keyGiven, low, lowFieldCount, false, c_.rangeLow_.data());
  c_.BuildBoundKey(keyGiven, high, highFieldCount, true, c_.rangeHigh_.data());
  c_.rangeActive_ = true;
  c_.RefreshRange();
  c_.Reposition();
  access.End();
}

void TDataCursor::ClearRange() {
  rangeLow_.fill(0);
  rangeHigh_.fill(0);
  rangeActive_ = false;
  rangeFirst_ = 1;
  rangeLast_ = GetTotalRecordCount();
}

void TDataCursor::ResetRange() { return backend_->ResetRange(); }

void TLocalCursorBackend::ResetRange() {
  TReadAccess access(c_);
  c_.ClearRange();
  c_.RefreshRange();
  c_.Reposition();
  access.End();
}

// ---- Changing the index ----

void TDataCursor::SwitchToIndex(std::uint8_t indexNo) {
  if (indexNo == indexNo_) return;
  if (indexNo != kPhysicalOrder && indexNo > Table().GetIndexCount())
    RaiseCursorError(QUARIX_INVALIDINDEXNAME);
  TReadAccess access(*this);
  ClearRange();
  ClearKeyList();
  SelectIndex(indexNo);
  RefreshRange();
  Reposition();
  access.End();
}

void TDataCursor::SetIndexName(std::string_view name) { return backend_->SetIndexName(name); }

void TLocalCursorBackend::SetIndexName(std::string_view name) {
  const std::string_view wanted = TrimBlanks(name);
  if (c_.indexNo_ != kPhysicalOrder && c_.indexNo_ < kIndexSlotCount &&
      SameTextFold(TrimBlanks(c_.index_.Name), wanted))
    return;
  const TDataTable& table = c_.Table();
  for (std::uint32_t slot = 0; slot <= table.GetIndexCount(); ++slot) {
    if (SameTextFold(TrimBlanks(table.GetIndexDesc(slot).Name), wanted)) {
      c_.SwitchToIndex(static_cast<std::uint8_t>(slot));
      return;
    }
  }
  c_.RaiseCursorError(QUARIX_INVALIDINDEXNAME, {.IndexName = name});
}

// ---- Read-ahead advice ----

std::uint32_t TDataCursor::CountReadAheadPhysical(std::uint32_t count, bool forward) const {
  // The window is a run of consecutive slots, so it is measured in slots:
  // up to the last visible record found within `count` slots of the
  // current one, passing over short runs of invisible slots (they cost less
  // than a read of their own). Measured in visible records instead, a
  // sparse filter made every call walk count times its gaps, and a large
  // cache (a long window) made scans slower.
  const std::uint32_t start = static_cast<std::uint32_t>(std::max(physRecNo_, 0));
  const std::uint32_t size = visible_.Size();
  const std::uint32_t gapLimit = count / 4 + 2;
  std::uint32_t result = 1;
  std::uint32_t gap = 0;
  std::uint32_t next = start;
  for (std::uint32_t span = 2; span <= count; ++span) {
    if (forward ? next >= size : next <= 1) break;
    next = forward ? next + 1 : next - 1;
    if (visible_.IsSet(next)) {
      result = span;
      gap = 0;
    } else if (++gap > gapLimit) {
      break;
    }
  }
  return result;
}

std::uint32_t TDataCursor::CountReadAheadIndexed(std::uint32_t count, bool forward) const {
  // The window is the run of record slots from the current entry's record
  // on that the next entries of the leaf point into. Records of an index
  // rarely lie one after another (a book by date and VAT book holds the
  // other book's entries in between; a record that was deleted and
  // appended again sits elsewhere), and a window read over a few slots the
  // walk does not want, or one entry that points away, costs far less than
  // a read of its own for every short run.
  const TPage& page = *spot_.Page;
  std::uint32_t entry = spot_.Entry;
  const std::uint32_t first = page.GetEntryRef(entry);
  // Slots read and not wanted are wasted, so the gaps stay short: at least
  // one slot in four of the window is a record the walk reaches next.
  constexpr std::uint32_t kGapLimit = 3;
  std::uint32_t result = 1;
  std::uint32_t last = first;
  std::uint32_t strays = 0;
  while (forward ? entry < page.GetKeyCount() : entry > 1) {
    entry = forward ? entry + 1 : entry - 1;
    const std::uint32_t next = page.GetEntryRef(entry);
    // Unsigned: an entry behind the window wraps to a large step.
    const std::uint32_t step = forward ? next - last : last - next;
    if (step == 0 || step > kGapLimit + 1) {
      // One stray entry is passed over; two in a row end the run.
      if (++strays > 1) break;
      continue;
    }
    const std::uint32_t span = (forward ? next - first : first - next) + 1;
    if (span > count) break;
    strays = 0;
    last = next;
    result = span;
  }
  return result;
}

std::uint32_t TDataCursor::ReadAheadRecords(TReadDirection direction) {
  ++readAheadCalls_;
  std::uint32_t result = 1;
  const bool forward = direction != rdBackward;
  if (table_ != nullptr) {
    const std::uint32_t count =
        std::max<std::uint32_t>(table_->DataFile().GetReadAheadLimitValue(), 1);
    if (indexNo_ == kPhysicalOrder) {
      result = CountReadAheadPhysical(count, forward);
    } else if (spot_.Valid()) {
      result = CountReadAheadIndexed(count, forward);
    }
  }
  readAheadTotal_ += result;
  return result;
}

std::uint32_t TDataCursor::CountReadAheadShown(const TReadAheadBounds& bounds, bool forward,
                                               std::uint32_t& taken) const {
  // Measured in the records the walk shows: a window takes up to the
  // cache's read-ahead limit of them, however sparse the filter, and ends
  // before a run of hidden slots that costs more to read through than a
  // read of its own. The hidden slots inside are read but not cached.
  const std::uint32_t start = static_cast<std::uint32_t>(std::max(physRecNo_, 0));
  taken = 1;
  if (start == 0) return 1;
  std::uint32_t result = 1;
  std::uint32_t wanted = 1;
  std::uint32_t last = start;
  std::uint32_t next = start;
  const std::uint32_t size = visible_.Size();
  // The next shown slot, found at once where shown slots follow one another.
  const auto step = [&]() {
    const std::uint32_t adjacent = forward ? next + 1 : next - 1;
    if (adjacent >= 1 && adjacent <= size && visible_.IsSet(adjacent)) {
      next = adjacent;
      return true;
    }
    return forward ? visible_.FindNext(next) : visible_.FindPrior(next);
  };
  while (wanted < bounds.Wanted && step()) {
    const std::uint32_t span = (forward ? next - start : start - next) + 1;
    const std::uint32_t gap = (forward ? next - last : last - next) - 1;
    if (gap > bounds.Gap || span > bounds.Span) break;
    result = span;
    last = next;
    ++wanted;
  }
  taken = wanted;
  return result;
}

std::uint32_t TDataCursor::CountReadAheadEntries(const TReadAheadBounds& bounds, bool forward,
                                                 bool upward, std::vector<std::uint32_t>& offsets,
                                                 std::uint32_t& taken, std::uint32_t& records) {
  // The records of an index seldom follow one another: a book by date holds
  // records appended later, far away, every few entries, and the other
  // book's records lie between. The window takes, in slot order from the
  // current record on, the records the leaf's entries ahead point to, in
  // whatever order the walk meets them, up to a run of other slots too
  // long to read through; only those become cached buffers. The records
  // stored far away are read together too, in a window of their own, which
  // runs down the slots where they were put into freed slots one after
  // another (upward false).
  const std::uint32_t current = spot_.Page->GetEntryRef(spot_.Entry);
  // Leaves hold a hundred or two entries: a window that stopped at the
  // leaf's end made every leaf start a short one of its own. It runs on
  // where the leaf's last record lies inside the span ahead. Records put
  // into freed slots (the other way) are not looked for on the leaves
  // ahead: the walk reaches them only windows later, after the cache has
  // let the untaken ones of this window go.
  const TPage& page = *spot_.Page;
  const std::uint32_t edge = page.GetEntryRef(forward ? page.GetKeyCount() : 1);
  const std::uint32_t edgeOffset = upward ? edge - current : current - edge;
  const bool onward = upward == forward && edgeOffset - 1u < bounds.Span - 1u;
  // Kept from window to window; a cursor is used by one thread at a time.
  thread_local std::vector<std::uint32_t> refs;
  refs.clear();
  GatherEntriesAhead(forward, onward, bounds.Wanted, refs);
  const auto ahead = static_cast<std::uint32_t>(refs.size());
  const std::uint64_t width = std::uint64_t{bounds.Gap} + 1;
  // No slot farther than this can be reached over runs of allowed gaps.
  const std::uint64_t reach =
      std::min<std::uint64_t>(bounds.Span, std::uint64_t{ahead} * width + 1);
  // Cut into lengths of at least half an allowed gap, the run cannot cross
  // two lengths in a row that no record of the leaf falls in, so only the
  // records before the first such pair are sorted: where the leaf points
  // all over the file that is next to none, instead of all of them.
  unsigned shift = 0;
  while ((std::uint64_t{2} << shift) <= width) ++shift;
  const std::uint64_t lengths = ((reach - 1) >> shift) + 2;
  std::vector<std::uint64_t>& seen = readAheadLengths_;
  seen.assign(static_cast<std::size_t>((lengths + 63) / 64), 0);
  std::uint64_t* const bits = seen.data();
  // Only grown: what lies past the offsets kept is of no use.
  if (offsets.size() < ahead) offsets.resize(ahead);
  std::uint32_t* const kept = offsets.data();
  std::size_t within = 0;
  for (const std::uint32_t ref : refs) {
    // Unsigned: a record behind the window wraps to a large offset, and
    // the current record's own to the largest.
    const std::uint32_t offset = upward ? ref - current : current - ref;
    if (offset - 1u < reach - 1) {
      kept[within++] = offset;
      const std::uint32_t length = offset >> shift;
      bits[length / 64] |= std::uint64_t{1} << (length % 64);
    }
  }
  const auto filled = [bits](std::uint64_t length) {
    return (bits[length / 64] >> (length % 64) & 1) != 0;
  };
  std::uint64_t open = 1;
  while (open + 1 < lengths && (filled(open) || filled(open + 1))) ++open;
  const std::uint64_t limit = std::min(reach, open << shift);
  // Mostly in order already: an insertion sort costs little.
  std::size_t sorted = 0;
  for (std::size_t k = 0; k < within; ++k) {
    const std::uint32_t offset = kept[k];
    if (offset >= limit) continue;
    std::size_t at = sorted++;
    for (; at > 0 && kept[at - 1] > offset; --at) kept[at] = kept[at - 1];
    kept[at] = offset;
  }
  std::uint32_t last = 0;
  std::uint32_t wanted = 1;
  std::size_t k = 0;
  for (; k < sorted && wanted < bounds.Wanted; ++k) {
    const std::uint32_t offset = kept[k];
    if (offset == last) continue;
    if (offset - last - 1 > bounds.Gap) break;
    last = offset;
    ++wanted;
  }
  taken = static_cast<std::uint32_t>(k);
  records = wanted;
  return last + 1;
}

// The records of the entries after the current one in the walk's
// direction, inside the range: those of the whole leaf, and with `onward`
// those of the leaves that follow, until `wanted` are gathered.
void TDataCursor::GatherEntriesAhead(bool forward, bool onward, std::uint32_t wanted,
                                     std::vector<std::uint32_t>& refs) {
  const TPage& page = *spot_.Page;
  // Enough leaves of 4 KiB pages, a hundred entries or more each, for the
  // largest scattered window (4096 records); a bound on the pages one
  // window's look reads.
  constexpr std::uint32_t kMaxLeavesAhead = 48;
  // The entries of one leaf from `from` on, as far as the range reaches;
  // false where the range ends on the leaf. Entries past the range would
  // be read for nothing: the walk stops before them.
  const auto take = [&](const TPage& leaf, std::uint32_t from) {
    const std::uint32_t count = leaf.GetKeyCount();
    if (count == 0) return false;
    std::uint32_t last = forward ? count : 1;
    bool ends = false;
    if (rangeActive_ && forward &&
        CompareKeys(leaf.GetEntryKey(count).data(), rangeHigh_.data(), keySize_) > 0) {
      ends = true;
      last = SearchPage(leaf, rangeHigh_.data(), keySize_, TLeafRule::LastAtOrBelow, true);
      if (CompareKeys(leaf.GetEntryKey(last).data(), rangeHigh_.data(), keySize_) > 0) return false;
    } else if (rangeActive_ && !forward &&
               CompareKeys(leaf.GetEntryKey(1).data(), rangeLow_.data(), keySize_) < 0) {
      ends = true;
      last = SearchPage(leaf, rangeLow_.data(), keySize_, TLeafRule::FirstAtOrAbove, true);
      if (CompareKeys(leaf.GetEntryKey(last).data(), rangeLow_.data(), keySize_) < 0) return false;
    }
    if (forward) {
      for (std::uint32_t entry = from; entry <= last; ++entry)
        refs.push_back(leaf.GetEntryRef(entry));
    } else {
      for (std::uint32_t entry = std::min(from, count); entry >= last && entry >= 1; --entry)
        refs.push_back(leaf.GetEntryRef(entry));
    }
    return !ends;
  };
  if (!take(page, forward ? spot_.Entry + 1 : spot_.Entry - 1) || !onward) return;
  // The leaves ahead are read now, under the change check this window's
  // read made, so the window and the pages the walk steps onto next show
  // the table as it was at one moment. Only advice: a leaf that cannot be
  // followed ends the look, and the walk meets it itself.
  std::shared_ptr<const TPage> at = spot_.Page;
  std::uint32_t atNo = spot_.PageNo;
  for (std::uint32_t leaves = 0; refs.size() < wanted && leaves < kMaxLeavesAhead; ++leaves) {
    TIndexSpot next;
    try {
      if (!TryLeafLink(*at, atNo, forward, next)) return;
    } catch (const TRetryRead&) {
      return;
    } catch (const EQuarixEngineError&) {
      return;
    }
    at = std::move(next.Page);
    atNo = next.PageNo;
    if (!take(*at, forward ? 1 : at->GetKeyCount())) return;
  }
}

void TDataCursor::MarkReadAhead(std::uint32_t current, bool upward,
                                const std::vector<std::uint32_t>& offsets, std::uint32_t taken,
                                std::uint32_t result) {
  readAheadMarked_ = result > 1;
  if (result <= 1) return;
  const std::uint32_t last = result - 1;
  readAheadMarkFirst_ = upward ? current : current - last;
  readAheadMarks_.assign(result, 0);
  readAheadMarks_[upward ? 0 : last] = 1;
  for (std::uint32_t k = 0; k < taken; ++k)
    readAheadMarks_[upward ? offsets[k] : last - offsets[k]] = 1;
}

// A leaf whose entries point all over the file gives windows of a record
// or two. Looking through all its entries again at every record of the
// walk would cost more than the reads it could save, so a look that found
// next to nothing to take holds for the entries near it on the same leaf,
// except where NextRecordClose.
bool TDataCursor::BarrenReadAhead() const noexcept {
  constexpr std::uint32_t kBarrenEntries = 64;
  if (readAheadBarrenPage_ == nullptr || spot_.Page.get() != readAheadBarrenPage_) return false;
  const std::uint32_t entry = spot_.Entry;
  const std::uint32_t from = readAheadBarrenEntry_;
  return (entry >= from ? entry - from : from - entry) < kBarrenEntries;
}

// Whether the record of the leaf's next entry in the walk lies within the
// gap of the entry's own. A leaf whose records mostly follow one another,
// with some stored far away between them, finds next to nothing at each of
// those; once the walk is back among the others a look finds a full window
// again, and is worth its cost.
static bool NextRecordClose(const TPage& page, std::uint32_t entry, bool forward,
                            std::uint32_t gap) {
  const std::uint32_t next = forward ? entry + 1 : entry - 1;
  if (next < 1 || next > page.GetKeyCount()) return false;
  const std::uint32_t here = page.GetEntryRef(entry);
  const std::uint32_t there = page.GetEntryRef(next);
  return (here > there ? here - there : there - here) <= std::uint64_t{gap} + 1;
}

std::uint32_t TDataCursor::ReadAheadWindow(TReadDirection& direction,
                                           const TReadAheadBounds& bounds) {
  ++readAheadCalls_;
  readAheadMarked_ = false;
  readAheadDense_ = false;
  std::uint32_t result = 1;
  const bool forward = direction != rdBackward;
  if (table_ != nullptr) {
    if (judgingFilter_) {
      // A filter being judged reads its candidates in slot order, and reads
      // ahead only where they lie close together: it takes every slot of
      // the window, whatever the cursor's position and shown records.
      result = bounds.Wanted;
      readAheadDense_ = true;
    } else if (indexNo_ == kPhysicalOrder) {
      std::uint32_t taken = 0;
      result = CountReadAheadShown(bounds, forward, taken);
      readAheadDense_ = taken == result;
    } else if (spot_.Valid() && (!BarrenReadAhead() ||
                                 NextRecordClose(*spot_.Page, spot_.Entry, forward, bounds.Gap))) {
      // Records put into freed slots, last freed first, run down the file
      // while the walk goes up: the window goes the way that takes more.
      std::uint32_t taken = 0;
      std::uint32_t other = 0;
      std::uint32_t marks = 0;
      result = CountReadAheadEntries(bounds, forward, forward, readAheadOffsets_, marks, taken);
      bool upward = forward;
      if (taken < bounds.Wanted) {
        std::uint32_t turnedMarks = 0;
        const std::uint32_t turned =
            CountReadAheadEntries(bounds, forward, !forward, readAheadTurned_, turnedMarks, other);
        if (other > taken) {
          result = turned;
          marks = turnedMarks;
          upward = !forward;
          readAheadOffsets_.swap(readAheadTurned_);
          direction = forward ? rdBackward : rdForward;
        }
      }
      MarkReadAhead(spot_.Page->GetEntryRef(spot_.Entry), upward, readAheadOffsets_, marks, result);
      // A window of a record or two is barely worth the look that found it.
      constexpr std::uint32_t kFewRecords = 3;
      readAheadBarrenPage_ = std::max(taken, other) < kFewRecords ? spot_.Page.get() : nullptr;
      readAheadBarrenEntry_ = spot_.Entry;
    }
  }
  readAheadTotal_ += result;
  return result;
}

void TDataCursor::WalkAhead(TReadDirection direction, std::uint32_t limit,
                            std::vector<std::uint32_t>& records) {
  // A filter being judged reads its candidates in slot order, and a walk
  // in physical order reads its windows as they lie.
  if (table_ == nullptr || judgingFilter_ || indexNo_ == kPhysicalOrder || !spot_.Valid() ||
      limit == 0)
    return;
  const std::size_t from = records.size();
  GatherEntriesAhead(direction != rdBackward, true, limit, records);
  if (records.size() - from > limit) records.resize(from + limit);
  // Records a filter hides are passed over by the walk.
  if (filterActive_)
    records.erase(std::remove_if(records.begin() + static_cast<std::ptrdiff_t>(from), records.end(),
                                 [this](std::uint32_t n) { return !visible_.IsSet(n); }),
                  records.end());
}

bool TDataCursor::ReadAheadWanted(std::uint32_t first, std::uint32_t count,
                                  std::vector<std::uint32_t>& wanted) {
  const bool filtered = filterActive_;
  if (readAheadMarked_) {
    for (std::uint32_t i = 0; i < readAheadMarks_.size(); ++i) {
      const std::uint32_t n = readAheadMarkFirst_ + i;
      if (readAheadMarks_[i] != 0 && n - first < count && (!filtered || visible_.IsSet(n)))
        wanted.push_back(n);
    }
    return true;
  }
  // Without a hidden slot in it the window keeps every buffer.
  if (indexNo_ != kPhysicalOrder || !filtered || readAheadDense_) return false;
  std::uint32_t n = first - 1;
  while (visible_.FindNext(n) && n - first < count) wanted.push_back(n);
  return true;
}

std::uint32_t TDataCursor::LimitBlobReadAhead(std::uint32_t limit) {
  return std::min(limit, std::max<std::uint32_t>(blobReadAheadLimit_, 1));
}

}  // namespace quarix
