// Walking the B-tree of the current index: descents from the root by key,
// to either edge or by position, and steps from one leaf entry to the next
// through the leaf links. Node entries carry the lowest key of their child's
// subtree and the number of keys in it, so a descent knows the absolute
// position of the leaf entry it reaches.
#include <memory>

#include "engine/core/byte_routines.h"
#include "engine/core/data_table.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

namespace {

bool IsRootType(TPageType type) noexcept { return type == ptRootNode || type == ptRootLeaf; }

}  // namespace

std::uint32_t TDataCursor::SearchPage(const TPage& page, const std::uint8_t* key, std::uint32_t n,
                                      TLeafRule rule, bool leaf) const {
  const std::uint32_t count = page.GetKeyCount();
  const bool firstAtOrAbove = leaf && rule == TLeafRule::FirstAtOrAbove;
  // Entries below the key (first at or above), or at or below it (last at
  // or below), counted by binary search.
  std::uint32_t low = 1;
  std::uint32_t high = count;
  std::uint32_t below = 0;
  while (low <= high) {
    const std::uint32_t middle = (low + high) / 2;
    const int c = CompareKeys(page.GetEntryKey(middle).data(), key, n);
    if (c < 0 || (c == 0 && !firstAtOrAbove)) {
      below = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  if (firstAtOrAbove) return below < count ? below + 1 : count;
  return below > 0 ? below : 1;
}

TDataCursor::TDescent TDataCursor::Descend(const std::uint8_t* key, std::uint32_t n, TLeafRule rule,
                                           bool keepLeaf) {
  TDescent result;
  std::uint32_t page = GetRootPage();
  if (page == 0) return result;
  std::int64_t position = 1;
  for (std::uint32_t level = 1;; ++level) {
    if (level > kMaxIndexLevels) RaiseCursorError(QUARIX_INDEXCORRUPT);
    TPagePin pin(*this, PinPage(page));
    const TPage& p = pin.Page();
    if (p.GetKeyCount() == 0 || IsRootType(p.GetPageType()) != (level == 1) ||
        p.GetPageType() == ptData)
      RaiseCursorError(QUARIX_INDEXCORRUPT);
    if (p.IsNode()) {
      const std::uint32_t entry = SearchPage(p, key, n, rule, false);
      position += static_cast<std::int64_t>(p.GetCountBefore(entry));
      page = p.GetEntryRef(entry);
      continue;
    }
    const std::uint32_t entry = SearchPage(p, key, n, rule, true);
    result.Found = CompareKeys(p.GetEntryKey(entry).data(), key, n) == 0;
    if (!keepLeaf) return result;
    result.Spot.Page = std::make_shared<const TPage>(p);
    result.Spot.PageNo = page;
    result.Spot.Entry = entry;
    result.Spot.Position = position + entry - 1;
    return result;
  }
}

TIndexSpot TDataCursor::DescendToEdge(bool last) {
  std::uint32_t page = GetRootPage();
  if (page == 0) return {};
  std::int64_t position = 1;
  for (std::uint32_t level = 1;; ++level) {
    if (level > kMaxIndexLevels) RaiseCursorError(QUARIX_INDEXCORRUPT);
    TPagePin pin(*this, PinPage(page));
    const TPage& p = pin.Page();
    if (p.GetKeyCount() == 0 || IsRootType(p.GetPageType()) != (level == 1) ||
        p.GetPageType() == ptData)
      RaiseCursorError(QUARIX_INDEXCORRUPT);
    const std::uint32_t entry = last ? p.GetKeyCount() : 1;
    if (p.IsNode()) {
      position += static_cast<std::int64_t>(p.GetCountBefore(entry));
      page = p.GetEntryRef(entry);
      continue;
    }
    TIndexSpot spot;
    spot.Page = std::make_shared<const TPage>(p);
    spot.PageNo = page;
    spot.Entry = entry;
    spot.Position = position + entry - 1;
    return spot;
  }
}

TIndexSpot TDataCursor::DescendToPosition(std::int64_t target) {
  std::uint32_t page = GetRootPage();
  if (page == 0) return {};
  std::int64_t position = 1;
  for (std::uint32_t level = 1;; ++level) {
    if (level > kMaxIndexLevels) RaiseCursorError(QUARIX_INDEXCORRUPT);
    TPagePin pin(*this, PinPage(page));
    const TPage& p = pin.Page();
    const std::uint32_t count = p.GetKeyCount();
    if (count == 0 || IsRootType(p.GetPageType()) != (level == 1) || p.GetPageType() == ptData)
      RaiseCursorError(QUARIX_INDEXCORRUPT);
    if (p.IsNode()) {
      std::uint32_t entry = 1;
      for (; entry < count; ++entry) {
        const std::int64_t subtree = p.GetEntryCount(entry);
        if (target < position + subtree) break;
        position += subtree;
      }
      page = p.GetEntryRef(entry);
      continue;
    }
    const std::int64_t wanted = target - position + 1;
    const std::uint32_t entry =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(wanted, 1, count));
    TIndexSpot spot;
    spot.Page = std::make_shared<const TPage>(p);
    spot.PageNo = page;
    spot.Entry = entry;
    spot.Position = position + entry - 1;
    return spot;
  }
}

bool TDataCursor::LoadLeaf(std::uint32_t pageNo, TIndexSpot& spot, bool last) {
  TPagePin pin(*this, PinPage(pageNo));
  const TPage& p = pin.Page();
  if (!p.IsLeaf()) RaiseCursorError(QUARIX_INDEXCORRUPT);
  // A leaf emptied under the link belongs to a tree that another process
  // is changing: walk again once the caches hold its new state.
  if (p.GetKeyCount() == 0) throw TRetryRead{};
  spot.Page = std::make_shared<const TPage>(p);
  spot.PageNo = pageNo;
  spot.Entry = last ? p.GetKeyCount() : 1;
  return true;
}

// ---- Steps ----

bool TDataCursor::StepNext(TIndexSpot& spot) {
  if (!spot.Valid()) return false;
  if (spot.Entry < spot.Page->GetKeyCount()) {
    ++spot.Entry;
    ++spot.Position;
    return true;
  }
  const std::uint32_t next = spot.Page->GetNextPage();
  if (next == 0) return false;
  TIndexSpot moved;
  LoadLeaf(next, moved, false);
  moved.Position = spot.Position + 1;
  spot = std::move(moved);
  return true;
}

bool TDataCursor::StepPrior(TIndexSpot& spot) {
  if (!spot.Valid()) return false;
  if (spot.Entry > 1) {
    --spot.Entry;
    --spot.Position;
    return true;
  }
  const std::uint32_t prior = spot.Page->GetPrevPage();
  if (prior == 0) return false;
  TIndexSpot moved;
  LoadLeaf(prior, moved, true);
  moved.Position = spot.Position - 1;
  spot = std::move(moved);
  return true;
}

std::uint8_t TDataCursor::CurrentStepKind() const noexcept {
  std::uint8_t kind = skPlain;
  if (rangeActive_) kind |= skRange;
  if (filterActive_) kind |= skVisible;
  return kind;
}

bool TDataCursor::InRange(std::span<const std::uint8_t> key) const {
  return CompareKeys(key.data(), rangeLow_.data(), keySize_) >= 0 &&
         CompareKeys(key.data(), rangeHigh_.data(), keySize_) <= 0;
}

bool TDataCursor::SpotVisible(const TIndexSpot& spot) const {
  return !filterActive_ || visible_.IsSet(spot.RecordNo());
}

bool TDataCursor::SpotAcceptable(const TIndexSpot& spot, std::uint8_t kind) const {
  if (!spot.Valid()) return false;
  if ((kind & skRange) != 0 && !InRange(spot.Key())) return false;
  if ((kind & skVisible) != 0 && !SpotVisible(spot)) return false;
  return true;
}

// Leaves the spot alone when no entry of the kind lies in that direction.
bool TDataCursor::Step(TIndexSpot& spot, bool forward, std::uint8_t kind) {
  TIndexSpot trial = spot;
  for (;;) {
    if (!(forward ? StepNext(trial) : StepPrior(trial))) return false;
    if ((kind & skRange) != 0) {
      const int c = forward ? CompareKeys(trial.Key().data(), rangeHigh_.data(), keySize_)
                            : -CompareKeys(trial.Key().data(), rangeLow_.data(), keySize_);
      if (c > 0) return false;
    }
    if ((kind & skVisible) != 0 && !SpotVisible(trial)) continue;
    spot = std::move(trial);
    return true;
  }
}

void TDataCursor::TakeSpot(const TIndexSpot& spot, bool eof) {
  const std::uint32_t record = spot.RecordNo();
  CheckRecordNo(record);
  spot_ = spot;
  physRecNo_ = static_cast<std::int32_t>(record);
  const std::span<const std::uint8_t> key = spot.Key();
  std::copy(key.begin(), key.end(), currentKey_.begin());
  bof_ = false;
  eof_ = eof;
}

bool TDataCursor::RefreshSpot() {
  if (!spot_.Valid()) return false;
  {
    TPagePin pin(*this, PinPage(spot_.PageNo));
    const TPage& p = pin.Page();
    if (p.IsLeaf() && p.GetKeyCount() > 0) {
      const std::uint32_t entry = std::min<std::uint32_t>(spot_.Entry, p.GetKeyCount());
      const bool same =
          CompareBytes(p.GetEntryKey(entry).data(), currentKey_.data(), keySize_, false) == 0;
      if (same) {
        // Another cursor may have changed the rest of the page meanwhile.
        if (p.GetKeyCount() != spot_.Page->GetKeyCount() ||
            p.GetNextPage() != spot_.Page->GetNextPage() ||
            p.GetPrevPage() != spot_.Page->GetPrevPage() || entry != spot_.Entry)
          spot_.Page = std::make_shared<const TPage>(p);
        spot_.Entry = entry;
        return true;
      }
    }
  }
  const TKeyBuffer key = currentKey_;
  RepositionByKey(key.data());
  return spot_.Valid();
}

// ---- Bounds ----

bool TDataCursor::LowerBoundSpot(const std::uint8_t* key, TIndexSpot& spot) {
  TDescent d = Descend(key, keySize_, TLeafRule::FirstAtOrAbove);
  if (!d.Spot.Valid()) return false;
  if (CompareKeys(d.Spot.Key().data(), key, keySize_) < 0) {
    if (!StepNext(d.Spot)) return false;
    if (CompareKeys(d.Spot.Key().data(), key, keySize_) < 0) return false;
  }
  spot = std::move(d.Spot);
  return true;
}

bool TDataCursor::UpperBoundSpot(const std::uint8_t* key, TIndexSpot& spot) {
  TDescent d = Descend(key, keySize_, TLeafRule::LastAtOrBelow);
  if (!d.Spot.Valid()) return false;
  if (CompareKeys(d.Spot.Key().data(), key, keySize_) > 0) {
    if (!StepPrior(d.Spot)) return false;
    if (CompareKeys(d.Spot.Key().data(), key, keySize_) > 0) return false;
  }
  spot = std::move(d.Spot);
  return true;
}

void TDataCursor::ComputeRangeBounds() {
  if (indexNo_ == kPhysicalOrder || !rangeActive_ || filterActive_) {
    rangeFirst_ = 1;
    rangeLast_ = GetTotalRecordCount();
    return;
  }
  RetryOnReload([&] {
    rangeFirst_ = rangeLast_ = 0;
    if (CompareKeys(rangeLow_.data(), rangeHigh_.data(), keySize_) > 0) return;
    TIndexSpot spot;
    if (LowerBoundSpot(rangeLow_.data(), spot))
      rangeFirst_ = static_cast<std::int32_t>(spot.Position);
    if (UpperBoundSpot(rangeHigh_.data(), spot))
      rangeLast_ = static_cast<std::int32_t>(spot.Position);
  });
}

std::int32_t TDataCursor::CountKeyRange(std::span<const std::uint8_t> low,
                                        std::span<const std::uint8_t> high) {
  if (indexNo_ >= kIndexSlotCount || low.size() < keySize_ || high.size() < keySize_) return 0;
  return RetryOnReload([&]() -> std::int32_t {
    if (CompareKeys(low.data(), high.data(), keySize_) > 0) return 0;
    TIndexSpot first;
    TIndexSpot last;
    if (!LowerBoundSpot(low.data(), first) || !UpperBoundSpot(high.data(), last)) return 0;
    const std::int64_t count = last.Position - first.Position + 1;
    return count > 0 ? static_cast<std::int32_t>(count) : 0;
  });
}

void TDataCursor::CollectKeyRange(TIndexSpot spot, std::span<const std::uint8_t> high,
                                  TRecordsBitmap& bitmap) {
  while (spot.Valid()) {
    const TPage& page = *spot.Page;
    const std::uint32_t count = page.GetKeyCount();
    if (CompareKeys(spot.Key().data(), high.data(), keySize_) > 0) return;
    const std::uint32_t last =
        CompareKeys(page.GetEntryKey(count).data(), high.data(), keySize_) > 0
            ? SearchPage(page, high.data(), keySize_, TLeafRule::LastAtOrBelow, true)
            : count;
    for (std::uint32_t entry = spot.Entry; entry <= last; ++entry)
      bitmap.SetBit(page.GetEntryRef(entry));
    if (last != count || page.GetNextPage() == 0) return;
    TIndexSpot next;
    try {
      LoadLeaf(page.GetNextPage(), next, false);
    } catch (const TRetryRead&) {
      return;
    }
    spot = std::move(next);
  }
}

}  // namespace quarix
