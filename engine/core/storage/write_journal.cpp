#include "engine/core/storage/write_journal.h"

#include <algorithm>

namespace quarix {

namespace {

// Counts a session may lag behind and still drop only what changed.
constexpr std::size_t kKeptCounts = 256;
// Runs one count may hold before it counts as a whole-file change: a bulk
// write touches so much that dropping the whole cache costs no more.
constexpr std::size_t kMaxRuns = 256;

}  // namespace

void TWriteJournal::Add(TEntry& entry, std::uint64_t offset, std::uint64_t length) {
  if (entry.Whole || length == 0) return;
  // A flush writes its runs in ascending order and a commit often rewrites
  // the same buffers: joining touching and repeated runs keeps the list short.
  for (TRun& run : entry.Runs) {
    if (offset <= run.Offset + run.Length && run.Offset <= offset + length) {
      const std::uint64_t end = std::max(run.Offset + run.Length, offset + length);
      run.Offset = std::min(run.Offset, offset);
      run.Length = end - run.Offset;
      return;
    }
  }
  if (entry.Runs.size() >= kMaxRuns) {
    entry.Whole = true;
    entry.Runs.clear();
    return;
  }
  entry.Runs.push_back({offset, length});
}

void TWriteJournal::NoteWritten(std::uint64_t offset, std::uint64_t length) {
  const std::lock_guard guard(lock_);
  Add(pending_, offset, length);
}

void TWriteJournal::NoteWholeFile() {
  const std::lock_guard guard(lock_);
  pending_.Whole = true;
  pending_.Runs.clear();
}

void TWriteJournal::Seal(std::uint32_t count) {
  const std::lock_guard guard(lock_);
  pending_.Count = count;
  sealed_.push_back(std::move(pending_));
  pending_ = TEntry{};
  if (sealed_.size() > kKeptCounts) sealed_.pop_front();
}

bool TWriteJournal::WrittenSince(std::uint32_t held, std::uint32_t now,
                                 std::vector<TRun>& runs) const {
  runs.clear();
  const std::lock_guard guard(lock_);
  // Counts wrap around like the header's counter.
  const std::uint32_t missed = now - held;
  if (pending_.Whole) return false;
  if (missed == 0) {
    runs = pending_.Runs;
    return true;
  }
  if (missed > sealed_.size()) return false;
  // Every missed count must be there, once each, in the order written,
  // ending with the one on disk now.
  std::size_t last = sealed_.size();
  while (last > 0 && sealed_[last - 1].Count != now) --last;
  if (last < missed) return false;
  const std::size_t first = last - missed;
  for (std::size_t k = 0; k < missed; ++k) {
    const TEntry& entry = sealed_[first + k];
    if (entry.Count != held + 1 + static_cast<std::uint32_t>(k) || entry.Whole) return false;
    runs.insert(runs.end(), entry.Runs.begin(), entry.Runs.end());
  }
  // Whatever this process wrote after that count goes too: dropping a
  // buffer more than needed only costs a read.
  for (std::size_t k = last; k < sealed_.size(); ++k) {
    if (sealed_[k].Whole) return false;
    runs.insert(runs.end(), sealed_[k].Runs.begin(), sealed_[k].Runs.end());
  }
  runs.insert(runs.end(), pending_.Runs.begin(), pending_.Runs.end());
  return true;
}

}  // namespace quarix
