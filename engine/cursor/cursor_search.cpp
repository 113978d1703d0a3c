// Walking the B-tree of the current index: descents from the root by key,
// to either edge or by position, and steps from one leaf entry to the next
// through the leaf links. Node entries carry the lowest key of their child's
// subtree and the number of keys in it, so a descent knows the absolute
// position of the leaf entry it reaches.
#include "engine/cursor/cursor_search.h"

#include <algorithm>
#include <memory>
#include <string>

#include "engine/core/format/byte_routines.h"
#include "engine/core/data_table.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

namespace {

bool IsRootType(TPageType type) noexcept { return type == ptRootNode || type == ptRootLeaf; }

}  // namespace

std::uint32_t TCursorSearch::SearchPage(const TPage& page, const std::uint8_t* key, std::uint32_t n,
                                      TLeafRule rule, bool leaf, bool tailFirst) const {
  const std::uint32_t count = page.GetKeyCount();
  const bool firstAtOrAbove = leaf && rule == TLeafRule::FirstAtOrAbove;
  // Entries below the key (first at or above), or at or below it (last at
  // or below), counted by binary search.
  std::uint32_t low = 1;
  std::uint32_t high = count;
  std::uint32_t below = 0;
  if (tailFirst && count != 0) {
    const int c = CompareKeys(page.GetEntryKey(count).data(), key, n);
    if (c < 0 || (c == 0 && !firstAtOrAbove)) {
      below = count;
      low = count + 1;
    }
  }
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

TCursorSearch::TDescent TCursorSearch::Descend(const std::uint8_t* key, std::uint32_t n, TLeafRule rule,
                                           bool keepLeaf) {
  TDescent result;
  std::uint32_t page = cursor_.GetRootPage();
  if (page == 0) return result;
  std::int64_t position = 1;
  // In a large cache a page found there is as cold as one read from the
  // disk; its lines are asked for at once rather than one probe at a time.
  const bool prefetch = cursor_.Table().IndexFile().ExceedsProcessorCaches();
  // A descent that keeps no leaf checks a key about to be added, and keys
  // are mostly added past every key of the tree: each page's last entry is
  // looked at first.
  const bool tailFirst = !keepLeaf;
  for (std::uint32_t level = 1;; ++level) {
    if (level > kMaxIndexLevels) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
    TPagePin pin(cursor_, cursor_.PinPage(page));
    const TPage& p = pin.Page();
    if (prefetch) p.PrefetchEntries();
    if (p.GetKeyCount() == 0 || IsRootType(p.GetPageType()) != (level == 1) ||
        p.GetPageType() == ptData)
      cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
    if (p.IsNode()) {
      const std::uint32_t entry = SearchPage(p, key, n, rule, false, tailFirst);
      // Only a leaf kept as a place needs its position: summing the counts
      // before the entry is most of a check's look at a node.
      if (keepLeaf) position += static_cast<std::int64_t>(p.GetCountBefore(entry));
      page = p.GetEntryRef(entry);
      continue;
    }
    const std::uint32_t entry = SearchPage(p, key, n, rule, true, tailFirst);
    result.Found = CompareKeys(p.GetEntryKey(entry).data(), key, n) == 0;
    if (!keepLeaf) return result;
    result.Spot.Page = pin.SharedPage();
    result.Spot.PageNo = page;
    result.Spot.Entry = entry;
    result.Spot.Position = position + entry - 1;
    return result;
  }
}

TIndexSpot TCursorSearch::DescendToEdge(bool last) {
  std::uint32_t page = cursor_.GetRootPage();
  if (page == 0) return {};
  std::int64_t position = 1;
  for (std::uint32_t level = 1;; ++level) {
    if (level > kMaxIndexLevels) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
    TPagePin pin(cursor_, cursor_.PinPage(page));
    const TPage& p = pin.Page();
    if (p.GetKeyCount() == 0 || IsRootType(p.GetPageType()) != (level == 1) ||
        p.GetPageType() == ptData)
      cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
    // The edge of every level has no sibling beyond it; a page that has one
    // stands where another page belongs.
    if (level > 1 && (last ? p.GetNextPage() : p.GetPrevPage()) != 0) RaiseLeafChainCorrupt();
    const std::uint32_t entry = last ? p.GetKeyCount() : 1;
    if (p.IsNode()) {
      position += static_cast<std::int64_t>(p.GetCountBefore(entry));
      page = p.GetEntryRef(entry);
      continue;
    }
    TIndexSpot spot;
    spot.Page = pin.SharedPage();
    spot.PageNo = page;
    spot.Entry = entry;
    spot.Position = position + entry - 1;
    return spot;
  }
}

TIndexSpot TCursorSearch::DescendToPosition(std::int64_t target) {
  std::uint32_t page = cursor_.GetRootPage();
  if (page == 0) return {};
  std::int64_t position = 1;
  for (std::uint32_t level = 1;; ++level) {
    if (level > kMaxIndexLevels) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
    TPagePin pin(cursor_, cursor_.PinPage(page));
    const TPage& p = pin.Page();
    const std::uint32_t count = p.GetKeyCount();
    if (count == 0 || IsRootType(p.GetPageType()) != (level == 1) || p.GetPageType() == ptData)
      cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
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
    spot.Page = pin.SharedPage();
    spot.PageNo = page;
    spot.Entry = entry;
    spot.Position = position + entry - 1;
    return spot;
  }
}

// A damaged index must end a walk rather than send it round in circles or
// through another index's pages. The sibling is read anyway to step onto
// it, so checking it costs no page read on a sound tree: it must be a leaf
// inside the file that links back, whose keys continue the order.
void TCursorSearch::FollowLeafLink(const TIndexSpot& from, bool forward, TIndexSpot& moved) {
  if (TryLeafLink(*from.Page, from.PageNo, forward, moved)) {
    cursor_.PassedLeaf(from.PageNo);
    return;
  }
  // The spot may hold a state of the page older than what another process
  // has stored since; only links the stored page still holds are damage.
  std::shared_ptr<const TPage> stored;
  {
    TPagePin pin(cursor_, cursor_.PinPage(from.PageNo));
    stored = pin.SharedPage();
  }
  const std::span<const std::uint8_t> a = stored->RawData();
  const std::span<const std::uint8_t> b = from.Page->RawData();
  const bool same = stored->GetKeyCount() == from.Page->GetKeyCount() &&
                    stored->GetNextPage() == from.Page->GetNextPage() &&
                    stored->GetPrevPage() == from.Page->GetPrevPage() &&
                    std::equal(a.begin(), a.end(), b.begin(), b.end());
  if (!same) {
    // A page that no longer links on, or is no leaf, means the tree changed
    // under the walk: it starts again from the stored state.
    if (!stored->IsLeaf() || stored->GetKeyCount() == 0 ||
        (forward ? stored->GetNextPage() : stored->GetPrevPage()) == 0)
      throw TRetryRead{};
    if (TryLeafLink(*stored, from.PageNo, forward, moved)) {
      cursor_.PassedLeaf(from.PageNo);
      return;
    }
  }
  RaiseLeafChainCorrupt();
}

bool TCursorSearch::TryLeafLink(const TPage& page, std::uint32_t pageNo, bool forward,
                              TIndexSpot& moved) {
  const std::uint32_t link = forward ? page.GetNextPage() : page.GetPrevPage();
  if (link == pageNo || link == 0 || link > cursor_.Table().GetIndexPageCount()) return false;
  TPagePin pin(cursor_, cursor_.PinWalkPage(link));
  const TPage& p = pin.Page();
  const std::uint32_t count = p.GetKeyCount();
  if (!p.IsLeaf() || count == 0 || (forward ? p.GetPrevPage() : p.GetNextPage()) != pageNo)
    return false;
  const int order =
      forward ? CompareKeys(page.GetEntryKey(page.GetKeyCount()).data(), p.GetEntryKey(1).data(),
                            keySize_)
              : CompareKeys(p.GetEntryKey(count).data(), page.GetEntryKey(1).data(), keySize_);
  if (order >= 0) return false;
  moved.Page = pin.SharedPage();
  moved.PageNo = link;
  moved.Entry = forward ? 1 : count;
  return true;
}

void TCursorSearch::RaiseLeafChainCorrupt() const {
  const std::string name = index_.Name.empty() ? std::string("Primary") : index_.Name;
  cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT, {.IndexName = name});
}

// ---- Steps ----

bool TCursorSearch::StepNext(TIndexSpot& spot) {
  if (!spot.Valid()) return false;
  if (spot.Entry < spot.Page->GetKeyCount()) {
    ++spot.Entry;
    ++spot.Position;
    return true;
  }
  if (spot.Page->GetNextPage() == 0) return false;
  TIndexSpot moved;
  FollowLeafLink(spot, true, moved);
  moved.Position = spot.Position + 1;
  spot = std::move(moved);
  return true;
}

bool TCursorSearch::StepPrior(TIndexSpot& spot) {
  if (!spot.Valid()) return false;
  if (spot.Entry > 1) {
    --spot.Entry;
    --spot.Position;
    return true;
  }
  if (spot.Page->GetPrevPage() == 0) return false;
  TIndexSpot moved;
  FollowLeafLink(spot, false, moved);
  moved.Position = spot.Position - 1;
  spot = std::move(moved);
  return true;
}

std::uint8_t TCursorSearch::CurrentStepKind() const noexcept {
  std::uint8_t kind = skPlain;
  if (rangeActive_) kind |= skRange;
  if (cursor_.filterActive_) kind |= skVisible;
  return kind;
}

bool TCursorSearch::InRange(std::span<const std::uint8_t> key) const {
  return CompareKeys(key.data(), rangeLow_.data(), keySize_) >= 0 &&
         CompareKeys(key.data(), rangeHigh_.data(), keySize_) <= 0;
}

bool TCursorSearch::SpotVisible(const TIndexSpot& spot) const {
  return !cursor_.filterActive_ || cursor_.visible_.IsSet(spot.RecordNo());
}

bool TCursorSearch::SpotAcceptable(const TIndexSpot& spot, std::uint8_t kind) const {
  if (!spot.Valid()) return false;
  if ((kind & skRange) != 0 && !InRange(spot.Key())) return false;
  if ((kind & skVisible) != 0 && !SpotVisible(spot)) return false;
  return true;
}

// Leaves the spot alone when no entry of the kind lies in that direction.
bool TCursorSearch::Step(TIndexSpot& spot, bool forward, std::uint8_t kind) {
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
          spot_.Page = pin.SharedPage();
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

bool TCursorSearch::LowerBoundSpot(const std::uint8_t* key, TIndexSpot& spot) {
  TDescent d = Descend(key, keySize_, TLeafRule::FirstAtOrAbove);
  if (!d.Spot.Valid()) return false;
  if (CompareKeys(d.Spot.Key().data(), key, keySize_) < 0) {
    if (!StepNext(d.Spot)) return false;
    if (CompareKeys(d.Spot.Key().data(), key, keySize_) < 0) return false;
  }
  spot = std::move(d.Spot);
  return true;
}

bool TCursorSearch::UpperBoundSpot(const std::uint8_t* key, TIndexSpot& spot) {
  TDescent d = Descend(key, keySize_, TLeafRule::LastAtOrBelow);
  if (!d.Spot.Valid()) return false;
  if (CompareKeys(d.Spot.Key().data(), key, keySize_) > 0) {
    if (!StepPrior(d.Spot)) return false;
    if (CompareKeys(d.Spot.Key().data(), key, keySize_) > 0) return false;
  }
  spot = std::move(d.Spot);
  return true;
}

void TCursorSearch::ComputeRangeBounds() {
  if (indexNo_ == kPhysicalOrder || !rangeActive_ || cursor_.filterActive_) {
    rangeFirst_ = 1;
    rangeLast_ = cursor_.GetTotalRecordCount();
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

std::int32_t TCursorSearch::CountKeyRange(std::span<const std::uint8_t> low,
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

void TCursorSearch::CollectKeyRange(TIndexSpot spot, std::span<const std::uint8_t> high,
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
      FollowLeafLink(spot, true, next);
    } catch (const TRetryRead&) {
      return;
    }
    spot = std::move(next);
  }
}

}  // namespace quarix
