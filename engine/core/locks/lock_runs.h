// The byte ranges locked in this process on one file: never overlapping,
// each held by one owner and released by its start.
//
// A transaction locks one byte per record it touches, downward from the top
// of the table's lock region, and may hold a million of them. Neighbouring
// ranges of one owner and one length are therefore kept as one run, so a
// transaction over consecutive records costs one entry, and the runs sit in
// a tree, so that any lock or unlock, in any order, costs a search.
#pragma once

#include <cstdint>
#include <map>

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
  // check and the insertion share one search of the tree.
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
  void Clear() noexcept { runs_.clear(); }
  bool Empty() const noexcept { return runs_.empty(); }
  // Entries kept, for the tests of the run merging.
  std::size_t RunCount() const noexcept { return runs_.size(); }
  // The lowest and the highest byte held; the list must not be empty.
  std::int64_t FirstByte() const { return runs_.begin()->first; }
  std::int64_t LastByte() const;
  // Calls visit(start, last, owner) for every run with a byte in
  // [offset, last], highest first; a run's bytes are back to back.
  template <typename TVisit>
  void ForEachRunDown(std::int64_t offset, std::int64_t last, TVisit visit) const {
    for (auto at = runs_.upper_bound(last); at != runs_.begin();) {
      --at;
      const std::int64_t runLast = at->first + (at->second.unit * at->second.count - 1);
      if (runLast < offset) break;
      visit(at->first, runLast, at->second.owner);
    }
  }

 private:
  // `count` ranges of `unit` bytes each, back to back from the key.
  struct TRun {
    TOwner owner;
    std::int64_t unit;
    std::int64_t count;
  };
  using TRunMap = std::map<std::int64_t, TRun>;

  // The run whose bytes include `offset`, or end().
  TRunMap::const_iterator RunAt(std::int64_t offset) const;
  // The run in which `owner` holds a lock starting at `offset`, or end().
  TRunMap::const_iterator LockAt(TOwner owner, std::int64_t offset) const;
  // The run `owner` holds that takes in the `count` ranges of `unit` bytes
  // from `offset`, each aligned as a lock of it, or end().
  TRunMap::const_iterator HoldingRun(TOwner owner, std::int64_t offset, std::int64_t unit,
                                     std::int64_t count) const;
  // Adds in front of `next`, the first run past the new ranges, joining
  // neighbours of the same owner and unit.
  void AddBefore(TRunMap::iterator next, TOwner owner, std::int64_t offset, std::int64_t length,
                 std::int64_t count);
  // Takes those ranges out of `at`, which holds them, splitting it around
  // them.
  void CutRun(TRunMap::const_iterator at, std::int64_t offset, std::int64_t unit,
              std::int64_t count);

  TRunMap runs_;
};

}  // namespace quarix
