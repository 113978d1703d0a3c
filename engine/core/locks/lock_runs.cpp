#include "engine/core/locks/lock_runs.h"

#include <iterator>
#include <utility>

namespace quarix {

// Ranges never reach the last 64-bit offset, so neither do runs of them,
// and start + unit * count does not overflow.

TLockRuns::TRunMap::const_iterator TLockRuns::RunAt(std::int64_t offset) const {
  auto after = runs_.upper_bound(offset);
  if (after == runs_.begin()) return runs_.end();
  const auto at = std::prev(after);
  const TRun& run = at->second;
  return offset - at->first < run.unit * run.count ? at : runs_.end();
}

bool TLockRuns::Overlaps(std::int64_t offset, std::int64_t last) const {
  // Runs do not overlap, so the last one starting at or before `last` ends
  // furthest along of all that start there.
  auto after = runs_.upper_bound(last);
  if (after == runs_.begin()) return false;
  const auto before = std::prev(after);
  return before->first + (before->second.unit * before->second.count - 1) >= offset;
}

TLockRuns::TRunMap::const_iterator TLockRuns::LockAt(TOwner owner, std::int64_t offset) const {
  const auto at = RunAt(offset);
  if (at == runs_.end() || at->second.owner != owner || (offset - at->first) % at->second.unit != 0)
    return runs_.end();
  return at;
}

TLockRuns::TRunMap::const_iterator TLockRuns::HoldingRun(TOwner owner, std::int64_t offset,
                                                         std::int64_t unit,
                                                         std::int64_t count) const {
  if (unit <= 0 || count <= 0) return runs_.end();
  // Touching ranges of one owner and one unit are always one run, so ranges
  // held back to back lie in the same one.
  const auto at = LockAt(owner, offset);
  if (at == runs_.end() || at->second.unit != unit ||
      count > at->second.count - (offset - at->first) / unit)
    return runs_.end();
  return at;
}

void TLockRuns::Add(TOwner owner, std::int64_t offset, std::int64_t length, std::int64_t count) {
  AddBefore(runs_.lower_bound(offset), owner, offset, length, count);
}

bool TLockRuns::TryAdd(TOwner owner, std::int64_t offset, std::int64_t length, std::int64_t count) {
  // When no byte of the new ranges is held, no run starts among them, so
  // the first run past their last byte is the first at or after `offset`.
  const auto next = runs_.upper_bound(offset + (length * count - 1));
  if (next != runs_.begin()) {
    const auto before = std::prev(next);
    if (before->first + (before->second.unit * before->second.count - 1) >= offset) return false;
  }
  AddBefore(next, owner, offset, length, count);
  return true;
}

void TLockRuns::AddBefore(TRunMap::iterator next, TOwner owner, std::int64_t offset,
                          std::int64_t length, std::int64_t count) {
  const std::int64_t end = offset + length * count;
  const bool joinsNext = next != runs_.end() && next->first == end && next->second.owner == owner &&
                         next->second.unit == length;
  if (next != runs_.begin()) {
    const auto prior = std::prev(next);
    TRun& run = prior->second;
    if (run.owner == owner && run.unit == length && prior->first + run.unit * run.count == offset) {
      run.count += count;
      if (joinsNext) {
        run.count += next->second.count;
        runs_.erase(next);
      }
      return;
    }
  }
  if (joinsNext) {
    // Its place in the tree stays the same; the hint saves the search.
    const auto hint = std::next(next);
    auto node = runs_.extract(next);
    node.key() = offset;
    node.mapped().count += count;
    runs_.insert(hint, std::move(node));
    return;
  }
  runs_.emplace_hint(next, offset, TRun{owner, length, count});
}

std::int64_t TLockRuns::Find(TOwner owner, std::int64_t offset) const {
  const auto at = LockAt(owner, offset);
  return at == runs_.end() ? -1 : at->second.unit;
}

std::int64_t TLockRuns::Remove(TOwner owner, std::int64_t offset) {
  const auto at = LockAt(owner, offset);
  if (at == runs_.end()) return -1;
  const std::int64_t unit = at->second.unit;
  CutRun(at, offset, unit, 1);
  return unit;
}

bool TLockRuns::HoldsRun(TOwner owner, std::int64_t offset, std::int64_t unit,
                         std::int64_t count) const {
  return HoldingRun(owner, offset, unit, count) != runs_.end();
}

bool TLockRuns::RemoveRun(TOwner owner, std::int64_t offset, std::int64_t unit,
                          std::int64_t count) {
  const auto at = HoldingRun(owner, offset, unit, count);
  if (at == runs_.end()) return false;
  CutRun(at, offset, unit, count);
  return true;
}

void TLockRuns::CutRun(TRunMap::const_iterator held, std::int64_t offset, std::int64_t unit,
                       std::int64_t count) {
  // An empty erase turns the search's iterator into one that may change
  // the run, without searching again.
  const auto at = runs_.erase(held, held);
  const std::int64_t before = (offset - at->first) / unit;
  const std::int64_t after = at->second.count - before - count;
  if (before == 0) {
    if (after == 0) {
      runs_.erase(at);
    } else {
      const auto hint = std::next(at);
      auto node = runs_.extract(at);
      node.key() = offset + unit * count;
      node.mapped().count = after;
      runs_.insert(hint, std::move(node));
    }
  } else {
    at->second.count = before;
    if (after > 0)
      runs_.emplace_hint(std::next(at), offset + unit * count, TRun{at->second.owner, unit, after});
  }
}

std::int64_t TLockRuns::LastByte() const {
  const auto& last = *runs_.rbegin();
  return last.first + (last.second.unit * last.second.count - 1);
}

void TLockRuns::RemoveOwner(TOwner owner) {
  std::erase_if(runs_, [owner](const auto& entry) { return entry.second.owner == owner; });
}

}  // namespace quarix
