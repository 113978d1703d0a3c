#include "engine/core/locks/lock_runs.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

namespace quarix {
namespace {

// Ranges never reach the last 64-bit offset, so neither do runs of them,
// and start + unit * count does not overflow.

// Runs in a leaf before it splits in two; inserting into or removing from
// one moves at most this many, which costs less than an allocation.
constexpr std::size_t kLeafRuns = 64;
// A leaf this short joins the next one when both fit in half a leaf, so
// that unlocks spread over many leaves do not leave a tree of near-empty
// ones.
constexpr std::size_t kShortLeaf = kLeafRuns / 4;
constexpr std::size_t kKeptLeafRuns = 4;
constexpr std::int64_t kBelowAll = std::numeric_limits<std::int64_t>::min();

}  // namespace

std::size_t TLockRuns::UpperIndex(const TLeaf& leaf, std::int64_t offset) noexcept {
  return static_cast<std::size_t>(
      std::upper_bound(leaf.begin(), leaf.end(), offset,
                       [](std::int64_t at, const TRun& run) { return at < run.start; }) -
      leaf.begin());
}

TLockRuns::TLeafMap::iterator TLockRuns::LeafFor(std::int64_t offset) const {
  // The tree is not changed here; the iterator is for callers that may.
  auto& leaves = const_cast<TLeafMap&>(leaves_);
  return std::prev(leaves.upper_bound(offset));
}

bool TLockRuns::RunAtOrBefore(std::int64_t offset, TPlace& place) const {
  if (leaves_.empty()) return false;
  place.leaf = LeafFor(offset);
  place.index = UpperIndex(place.leaf->second, offset);
  if (place.index > 0) {
    --place.index;
    return true;
  }
  // Every run of the leaves before starts below this leaf's key.
  if (place.leaf == leaves_.begin()) return false;
  --place.leaf;
  place.index = place.leaf->second.size() - 1;
  return true;
}

bool TLockRuns::Overlaps(std::int64_t offset, std::int64_t last) const {
  // Runs do not overlap, so the last one starting at or before `last` ends
  // furthest along of all that start there.
  TPlace place;
  return RunAtOrBefore(last, place) && place.leaf->second[place.index].Last() >= offset;
}

bool TLockRuns::LockAt(TOwner owner, std::int64_t offset, TPlace& place) const {
  if (!RunAtOrBefore(offset, place)) return false;
  const TRun& run = place.leaf->second[place.index];
  return run.owner == owner && offset <= run.Last() && (offset - run.start) % run.unit == 0;
}

bool TLockRuns::HoldingRun(TOwner owner, std::int64_t offset, std::int64_t unit, std::int64_t count,
                           TPlace& place) const {
  if (unit <= 0 || count <= 0 || !LockAt(owner, offset, place)) return false;
  // Touching ranges of one owner and one unit are always one run, so ranges
  // held back to back lie in the same one.
  const TRun& run = place.leaf->second[place.index];
  return run.unit == unit && count <= run.count - (offset - run.start) / unit;
}

void TLockRuns::Add(TOwner owner, std::int64_t offset, std::int64_t length, std::int64_t count) {
  Insert(owner, offset, length, count, false);
}

bool TLockRuns::TryAdd(TOwner owner, std::int64_t offset, std::int64_t length, std::int64_t count) {
  return Insert(owner, offset, length, count, true);
}

bool TLockRuns::Insert(TOwner owner, std::int64_t offset, std::int64_t length, std::int64_t count,
                       bool check) {
  const std::int64_t end = offset + length * count;
  if (leaves_.empty()) {
    leaves_.emplace(kBelowAll, TLeaf{TRun{offset, owner, length, count}});
    runCount_ = 1;
    return true;
  }
  const auto leaf = LeafFor(offset);
  TLeaf& runs = leaf->second;
  const std::size_t at = UpperIndex(runs, offset);
  // The neighbours: the last run starting at or before `offset`, and the
  // first one after it.
  TRun* prior = nullptr;
  if (at > 0)
    prior = &runs[at - 1];
  else if (leaf != leaves_.begin())
    prior = &std::prev(leaf)->second.back();
  const auto nextLeaf = std::next(leaf);
  TRun* next = nullptr;
  if (at < runs.size())
    next = &runs[at];
  else if (nextLeaf != leaves_.end())
    next = &nextLeaf->second.front();
  // Only the run before can reach into the new ranges from below, and only
  // the run after can start among them.
  if (check &&
      ((prior != nullptr && prior->Last() >= offset) || (next != nullptr && next->start < end)))
    return false;

  const bool joinsNext =
      next != nullptr && next->start == end && next->owner == owner && next->unit == length;
  if (prior != nullptr && prior->owner == owner && prior->unit == length &&
      prior->start + prior->unit * prior->count == offset) {
    prior->count += count;
    if (joinsNext) {
      prior->count += next->count;
      if (at < runs.size())
        EraseRun({leaf, at});
      else
        EraseRun({nextLeaf, 0});
    }
    return true;
  }
  if (joinsNext) {
    next->start = offset;
    next->count += count;
    // The first run of the next leaf now starts in this leaf's part.
    if (at == runs.size()) SetKey(nextLeaf, offset);
    return true;
  }
  runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(at), TRun{offset, owner, length, count});
  ++runCount_;
  SplitIfFull(leaf);
  return true;
}

std::int64_t TLockRuns::Find(TOwner owner, std::int64_t offset) const {
  TPlace place;
  return LockAt(owner, offset, place) ? place.leaf->second[place.index].unit : -1;
}

std::int64_t TLockRuns::Remove(TOwner owner, std::int64_t offset) {
  TPlace place;
  if (!LockAt(owner, offset, place)) return -1;
  const std::int64_t unit = place.leaf->second[place.index].unit;
  CutRun(place, offset, unit, 1);
  return unit;
}

bool TLockRuns::HoldsRun(TOwner owner, std::int64_t offset, std::int64_t unit,
                         std::int64_t count) const {
  TPlace place;
  return HoldingRun(owner, offset, unit, count, place);
}

bool TLockRuns::RemoveRun(TOwner owner, std::int64_t offset, std::int64_t unit,
                          std::int64_t count) {
  TPlace place;
  if (!HoldingRun(owner, offset, unit, count, place)) return false;
  CutRun(place, offset, unit, count);
  return true;
}

void TLockRuns::CutRun(TPlace place, std::int64_t offset, std::int64_t unit, std::int64_t count) {
  TLeaf& runs = place.leaf->second;
  TRun& run = runs[place.index];
  const std::int64_t before = (offset - run.start) / unit;
  const std::int64_t after = run.count - before - count;
  const std::int64_t rest = offset + unit * count;
  const bool lastOfLeaf = place.index + 1 == runs.size();
  if (before == 0 && after == 0) {
    EraseRun(place);
  } else if (before == 0) {
    run.start = rest;
    run.count = after;
    if (lastOfLeaf) KeepBelowNext(place.leaf, rest);
  } else {
    run.count = before;
    if (after > 0) {
      const TRun tail{rest, run.owner, unit, after};
      runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(place.index + 1), tail);
      ++runCount_;
      if (lastOfLeaf) KeepBelowNext(place.leaf, rest);
      SplitIfFull(place.leaf);
    }
  }
}

void TLockRuns::KeepBelowNext(TLeafMap::iterator leaf, std::int64_t start) {
  // The run ends before the next leaf's first run starts, so the key can
  // always move up past its start.
  const auto next = std::next(leaf);
  if (next != leaves_.end() && start >= next->first) SetKey(next, start + 1);
}

void TLockRuns::SetKey(TLeafMap::iterator leaf, std::int64_t key) {
  // Its place in the tree stays the same; the hint saves the search.
  const auto hint = std::next(leaf);
  auto node = leaves_.extract(leaf);
  node.key() = key;
  leaves_.insert(hint, std::move(node));
}

void TLockRuns::SplitIfFull(TLeafMap::iterator leaf) {
  TLeaf& runs = leaf->second;
  if (runs.size() <= kLeafRuns) return;
  const auto half = runs.begin() + static_cast<std::ptrdiff_t>(runs.size() / 2);
  TLeaf upper;
  upper.reserve(kLeafRuns + 1);
  upper.assign(half, runs.end());
  runs.erase(half, runs.end());
  const std::int64_t key = upper.front().start;
  leaves_.emplace_hint(std::next(leaf), key, std::move(upper));
}

void TLockRuns::EraseRun(TPlace place) {
  TLeaf& runs = place.leaf->second;
  runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(place.index));
  --runCount_;
  const auto next = std::next(place.leaf);
  if (runs.empty()) {
    const bool first = place.leaf == leaves_.begin();
    // A small leaf left alone stays, empty, so that a list that mostly
    // holds one lock at a time, a table's read lock taken and given back,
    // allocates nothing for it; searches find no run in it.
    if (first && next == leaves_.end() && runs.capacity() <= kKeptLeafRuns) return;
    // The leaf before takes over its part; the first leaf's part is
    // everything below the next key, which the next leaf then takes.
    leaves_.erase(place.leaf);
    if (first && next != leaves_.end()) SetKey(next, kBelowAll);
    return;
  }
  if (runs.size() <= kShortLeaf && next != leaves_.end() &&
      runs.size() + next->second.size() <= kLeafRuns / 2) {
    runs.insert(runs.end(), next->second.begin(), next->second.end());
    leaves_.erase(next);
  }
}

void TLockRuns::RemoveOwner(TOwner owner) {
  TLeaf kept;
  kept.reserve(runCount_);
  for (const auto& [key, runs] : leaves_)
    for (const TRun& run : runs)
      if (run.owner != owner) kept.push_back(run);
  Clear();
  for (std::size_t at = 0; at < kept.size(); at += kLeafRuns / 2) {
    const auto from = kept.begin() + static_cast<std::ptrdiff_t>(at);
    const auto to =
        kept.begin() + static_cast<std::ptrdiff_t>(std::min(kept.size(), at + kLeafRuns / 2));
    leaves_.emplace_hint(leaves_.end(), at == 0 ? kBelowAll : from->start, TLeaf(from, to));
  }
  runCount_ = kept.size();
}

}  // namespace quarix
