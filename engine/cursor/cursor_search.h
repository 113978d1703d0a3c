// Walking the B-tree of a cursor's current index: descents from the root by
// key, to either edge or by position, binary searches of a page, steps from
// one leaf entry to the next through the checked leaf links, the steps that
// keep to the range and the visible records, and the bounds and counts of
// key ranges. The cursor is made of this part (as a base), so callers name
// these methods on the cursor. It builds on the keys (whose comparison
// every descent and step uses) and holds the range set on the index.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/records_bitmap.h"
#include "engine/core/storage/index_page.h"
#include "engine/cursor/cursor_keys.h"
#include "engine/cursor/cursor_state.h"
#include "engine/cursor/cursor_types.h"

namespace quarix {

class TDataCursor;

class TCursorSearch : public TCursorKeys, public TCursorRangeState {
 public:
  explicit TCursorSearch(TDataCursor& cursor) noexcept : TCursorKeys(cursor), cursor_(cursor) {}
  TCursorSearch(const TCursorSearch&) = delete;
  TCursorSearch& operator=(const TCursorSearch&) = delete;

  // Records whose keys lie between the two, both included.
  std::int32_t CountKeyRange(std::span<const std::uint8_t> low, std::span<const std::uint8_t> high);

 protected:
  enum class TLeafRule { LastAtOrBelow, FirstAtOrAbove };
  struct TDescent {
    TIndexSpot Spot;
    bool Found = false;
  };
  enum TStepKind : std::uint8_t { skPlain = 0, skRange = 1, skVisible = 2 };

  // ---- Bounds, inside read access ----
  bool LowerBoundSpot(const std::uint8_t* key, TIndexSpot& spot);
  bool UpperBoundSpot(const std::uint8_t* key, TIndexSpot& spot);
  void ComputeRangeBounds();
  // Sets the bit of every record from the spot up to the high key (the
  // filters' key ranges).
  void CollectKeyRange(TIndexSpot spot, std::span<const std::uint8_t> high, TRecordsBitmap& bitmap);

  // ---- Descents and steps (cursor_search.cpp) ----
  // Without keepLeaf only Found is answered: the leaf is not copied.
  TDescent Descend(const std::uint8_t* key, std::uint32_t n, TLeafRule rule, bool keepLeaf = true);
  TIndexSpot DescendToEdge(bool last);
  TIndexSpot DescendToPosition(std::int64_t position);
  // Moves to the leaf that the spot's page links to in that direction,
  // checking that the two pages agree on the link and on key order.
  void FollowLeafLink(const TIndexSpot& from, bool forward, TIndexSpot& moved);
  bool TryLeafLink(const TPage& page, std::uint32_t pageNo, bool forward, TIndexSpot& moved);
  [[noreturn]] void RaiseLeafChainCorrupt() const;
  // With tailFirst the page's last entry is compared first, which settles
  // a key past every entry at once.
  std::uint32_t SearchPage(const TPage& page, const std::uint8_t* key, std::uint32_t n,
                           TLeafRule rule, bool leaf, bool tailFirst = false) const;
  bool StepNext(TIndexSpot& spot);
  bool StepPrior(TIndexSpot& spot);
  bool Step(TIndexSpot& spot, bool forward, std::uint8_t kind);
  std::uint8_t CurrentStepKind() const noexcept;
  bool InRange(std::span<const std::uint8_t> key) const;
  bool SpotVisible(const TIndexSpot& spot) const;
  bool SpotAcceptable(const TIndexSpot& spot, std::uint8_t kind) const;

 private:
  TDataCursor& cursor_;
};

}  // namespace quarix
