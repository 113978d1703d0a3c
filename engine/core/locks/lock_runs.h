// The byte ranges locked in this process on one file: never overlapping,
// each held by one owner and released by its start.
//
// A transaction locks one byte per record it touches, downward from the top
// of the table's lock region, and may hold a million of them. Neighbouring
// ranges of one owner and one length are therefore kept as one run, so a
// transaction over consecutive records costs one entry. The runs lie in
// order in short arrays, the leaves, found through a tree by the lowest
// start each may hold: any lock or unlock, in any order, costs a search of
// the tree and one within a leaf, and scattered record locks cost a memory
// allocation per leaf rather than per lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

namespace quarix {

class TLockRuns {
 public:
  // Any value that tells owners apart; a list with one owner uses nullptr.
  using TOwner = const void*;

  // True when any byte of [offset, last] is held, by any owner.
  bool Overlaps(std::int64_t offset, std::int64_t last) const;
  // Adds `count` ranges of `length` bytes back to back from `offset`, each
  // a lock of its own, that overlap nothing held; the caller has checked.
  void Add(TOwner owner, std::int64_t offset, std::int64_t length, std::int64_t count = 1);
  // Adds them unless a byte of them is held (false, nothing added): the
  // check and the insertion share one search.
  bool TryAdd(TOwner owner, std::int64_t offset, std::int64_t length, std::int64_t count = 1);
  // The length of the range that `owner` holds starting at `offset`, or -1.
  std::int64_t Find(TOwner owner, std::int64_t offset) const;
  // Removes that range; its length, or -1 when there is none.
  std::int64_t Remove(TOwner owner, std::int64_t offset);
  // Whether `owner` holds every one of `count` ranges of `unit` bytes back
  // to back from `offset`.
  bool HoldsRun(TOwner owner, std::int64_t offset, std::int64_t unit, std::int64_t count) const;
  // Removes those ranges when it does (true); otherwise removes nothing.
  bool RemoveRun(TOwner owner, std::int64_t offset, std::int64_t unit, std::int64_t count);
  void RemoveOwner(TOwner owner);
  void Clear() noexcept {
    leaves_.clear();
    runCount_ = 0;
  }
  bool Empty() const noexcept { return runCount_ == 0; }
  // Entries kept, for the tests of the run merging.
  std::size_t RunCount() const noexcept { return runCount_; }
  // The lowest and the highest byte held; the list must not be empty.
  std::int64_t FirstByte() const { return leaves_.begin()->second.front().start; }
  std::int64_t LastByte() const { return leaves_.rbegin()->second.back().Last(); }
  // Calls visit(start, last, owner) for every run with a byte in
  // [offset, last], highest first; a run's bytes are back to back.
  template <typename TVisit>
  void ForEachRunDown(std::int64_t offset, std::int64_t last, TVisit visit) const {
    if (leaves_.empty()) return;
    auto leaf = std::prev(leaves_.upper_bound(last));
    std::size_t i = UpperIndex(leaf->second, last);
    for (;;) {
      while (i > 0) {
        const TRun& run = leaf->second[--i];
        if (run.Last() < offset) return;
        visit(run.start, run.Last(), run.owner);
      }
      if (leaf == leaves_.begin()) return;
      --leaf;
      i = leaf->second.size();
    }
  }

 private:
  // `count` ranges of `unit` bytes each, back to back from `start`.
  struct TRun {
    std::int64_t start;
    TOwner owner;
    std::int64_t unit;
    std::int64_t count;
    std::int64_t Last() const noexcept { return start + (unit * count - 1); }
  };
  // Never empty, but for a small first leaf left alone. A leaf holds the
  // runs that start from its key up to the next leaf's key; the first
  // leaf's key is below every offset.
  using TLeaf = std::vector<TRun>;
  using TLeafMap = std::map<std::int64_t, TLeaf>;
  struct TPlace {
    TLeafMap::iterator leaf;
    std::size_t index;
  };

  // The number of runs of `leaf` that start at or before `offset`.
  static std::size_t UpperIndex(const TLeaf& leaf, std::int64_t offset) noexcept;
  // The leaf whose runs would hold a run starting at `offset`; the list
  // must not be empty.
  TLeafMap::iterator LeafFor(std::int64_t offset) const;
  // The last run starting at or before `offset`; false when there is none.
  bool RunAtOrBefore(std::int64_t offset, TPlace& place) const;
  // The run in which `owner` holds a lock starting at `offset`.
  bool LockAt(TOwner owner, std::int64_t offset, TPlace& place) const;
  // The run `owner` holds that takes in the `count` ranges of `unit` bytes
  // from `offset`, each aligned as a lock of it.
  bool HoldingRun(TOwner owner, std::int64_t offset, std::int64_t unit, std::int64_t count,
                  TPlace& place) const;
  // Adds, unless `check` finds a byte held; joins neighbours of the same
  // owner and unit.
  bool Insert(TOwner owner, std::int64_t offset, std::int64_t length, std::int64_t count,
              bool check);
  // Takes those ranges out of the run at `place`, which holds them,
  // splitting it around them.
  void CutRun(TPlace place, std::int64_t offset, std::int64_t unit, std::int64_t count);
  // After the last run of `leaf` came to start at `start`: the next leaf's
  // key moves past it when needed.
  void KeepBelowNext(TLeafMap::iterator leaf, std::int64_t start);
  void SetKey(TLeafMap::iterator leaf, std::int64_t key);
  void SplitIfFull(TLeafMap::iterator leaf);
  // Removes the run at `place`, and its leaf when that empties; joins a
  // leaf left short with the next one.
  void EraseRun(TPlace place);

  TLeafMap leaves_;
  std::size_t runCount_ = 0;
};

}  // namespace quarix
