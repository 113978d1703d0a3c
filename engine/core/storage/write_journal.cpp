#include "engine/core/storage/write_journal.h"

#include <algorithm>

namespace quarix {

namespace {

// Counts a session may lag behind and still drop only what changed.
constexpr std::size_t kKeptCounts = 256;
// Runs one count may hold before it counts as a whole-file change: a bulk
// write touches so much that dropping the whole cache costs no more.
constexpr std::size_t kMaxRuns = 256;

bool SameRuns(const std::vector<TWriteJournal::TRun>& a,
              const std::vector<TWriteJournal::TRun>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.Offset == y.Offset && x.Length == y.Length;
  });
}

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

void TWriteJournal::Fold(std::vector<TRun>& runs, const std::vector<TRun>& more) {
  // A session that lags behind many commits of others sees mostly the same
  // bytes again (the table's last record page, the leaf that takes the new
  // keys, the headers): a run that falls in or beside one already taken
  // widens it, so the list stays as short as the regions written and each
  // missed commit costs a few comparisons, not a longer list to sort.
  for (const TRun& run : more) {
    if (run.Length == 0) continue;
    bool joined = false;
    for (TRun& taken : runs) {
      if (run.Offset <= taken.Offset + taken.Length && taken.Offset <= run.Offset + run.Length) {
        const std::uint64_t end = std::max(taken.Offset + taken.Length, run.Offset + run.Length);
        taken.Offset = std::min(taken.Offset, run.Offset);
        taken.Length = end - taken.Offset;
        joined = true;
        break;
      }
    }
    if (!joined) runs.push_back(run);
  }
}

void TWriteJournal::MergeRuns(std::vector<TRun>& runs) {
  // Sessions that lag behind many commits of others see mostly the same
  // pages again and again (the table's last record page, the leaf that
  // takes the new keys); each is dropped once.
  if (runs.size() < 2) return;
  std::sort(runs.begin(), runs.end(),
            [](const TRun& a, const TRun& b) { return a.Offset < b.Offset; });
  std::size_t kept = 0;
  for (std::size_t k = 1; k < runs.size(); ++k) {
    TRun& last = runs[kept];
    if (runs[k].Offset <= last.Offset + last.Length) {
      last.Length =
          std::max(last.Offset + last.Length, runs[k].Offset + runs[k].Length) - last.Offset;
    } else {
      runs[++kept] = runs[k];
    }
  }
  runs.resize(kept + 1);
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

void TWriteJournal::Seal(std::uint32_t count, std::shared_ptr<const THeaders> headers) {
  const std::lock_guard guard(lock_);
  pending_.Count = count;
  pending_.Headers = std::move(headers);
  sealed_.push_back(std::move(pending_));
  pending_ = TEntry{};
  if (sealed_.size() > kKeptCounts) sealed_.pop_front();
  seals_.fetch_add(1, std::memory_order_release);
}

bool TWriteJournal::WrittenSince(std::uint32_t held, std::uint32_t now, std::vector<TRun>& runs,
                                 std::shared_ptr<const THeaders>* headers) const {
  runs.clear();
  if (headers != nullptr) headers->reset();
  if (!Collect(held, now, runs, headers)) return false;
  MergeRuns(runs);
  return true;
}

bool TWriteJournal::Collect(std::uint32_t held, std::uint32_t now, std::vector<TRun>& runs,
                            std::shared_ptr<const THeaders>* headers) const {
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
  // Commits of the same kind in a row (appends that fill one page) write
  // the same runs; they are taken once.
  const std::vector<TRun>* previous = nullptr;
  for (std::size_t k = 0; k < missed; ++k) {
    const TEntry& entry = sealed_[first + k];
    if (entry.Count != held + 1 + static_cast<std::uint32_t>(k) || entry.Whole) return false;
    if (previous != nullptr && SameRuns(*previous, entry.Runs)) continue;
    Fold(runs, entry.Runs);
    previous = &entry.Runs;
  }
  // Whatever this process wrote after that count goes too: dropping a
  // buffer more than needed only costs a read.
  for (std::size_t k = last; k < sealed_.size(); ++k) {
    if (sealed_[k].Whole) return false;
    Fold(runs, sealed_[k].Runs);
  }
  Fold(runs, pending_.Runs);
  if (headers != nullptr && last == sealed_.size() && pending_.Runs.empty())
    *headers = sealed_[last - 1].Headers;
  return true;
}

}  // namespace quarix
