#include "engine/core/storage/write_journal.h"

#include <algorithm>
#include <iterator>

#include "engine/core/util/short_section.h"

namespace quarix {

namespace {

// Counts a session may lag behind and still drop only what changed. A
// server session that waits its turn for the write lock behind 32 busy
// connections misses several hundred; each kept count costs only its entry
// and the runs it alone wrote.
constexpr std::size_t kKeptCounts = 1024;
// Runs one count may hold before it counts as a whole-file change: a bulk
// write touches so much that dropping the whole cache costs no more.
constexpr std::size_t kMaxRuns = 256;
// Pages kept for sessions to take. Appends and key changes rewrite a few
// pages of each index again and again; a bulk write's pages would only hold
// memory that the sessions catching up read once anyway.
constexpr std::size_t kMaxPages = 64;
// Headers kept for reuse. A session holds the ones it took only while it
// copies them, so two or three cover the sessions catching up at once.
constexpr std::size_t kSpareHeaders = 4;
// Counts one seal may span: a stretch of every kept seal then stays well
// inside the counter's range.
constexpr std::uint32_t kMaxSealCounts = 1u << 20;
static_assert(kKeptCounts * std::uint64_t{kMaxSealCounts} <= (std::uint64_t{1} << 30));

}  // namespace

void TWriteJournal::Add(TPending& entry, std::uint64_t offset, std::uint64_t length) {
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
  const auto guard = TakeShortSection(lock_);
  Add(pending_, offset, length);
  DropPages(offset, length);
}

void TWriteJournal::NoteWholeFile() {
  const auto guard = TakeShortSection(lock_);
  pending_.Whole = true;
  pending_.Runs.clear();
  pages_.clear();
  unsealedPages_ = 0;
}

void TWriteJournal::DropPages(std::uint64_t offset, std::uint64_t length) {
  if (pages_.empty() || length == 0) return;
  const auto before = [](const TNoted& p, std::uint64_t at) { return p.Offset < at; };
  const std::uint64_t from = offset >= longestPage_ ? offset - longestPage_ + 1 : 0;
  const auto first = std::lower_bound(pages_.begin(), pages_.end(), from, before);
  const auto last = std::lower_bound(first, pages_.end(), offset + length, before);
  // The entries stay where they are, empty: the write of a page is followed
  // by the note of its new image at the same place, which then takes the
  // entry back without moving the ones after it.
  for (auto p = first; p != last; ++p) {
    if (p->Page == nullptr || p->Offset + p->Length <= offset) continue;
    if (p->Seal == kUnsealed) --unsealedPages_;
    p->Page.reset();
    p->Seal = 0;
  }
}

void TWriteJournal::NotePage(std::uint64_t offset, std::uint64_t length,
                             std::shared_ptr<const TPage> page) {
  if (page == nullptr || length == 0) return;
  const auto guard = TakeShortSection(lock_);
  // Only bytes the pending writes cover: a page noted for bytes nobody
  // wrote would stand for what it never was.
  if (pending_.Whole) return;
  const bool written = std::any_of(pending_.Runs.begin(), pending_.Runs.end(), [&](const TRun& r) {
    return r.Offset <= offset && offset + length <= r.Offset + r.Length;
  });
  if (!written) return;
  // Whatever overlaps it was written over by this very write.
  DropPages(offset, length);
  const auto before = [](const TNoted& p, std::uint64_t o) { return p.Offset < o; };
  auto at = std::lower_bound(pages_.begin(), pages_.end(), offset, before);
  if (at != pages_.end() && at->Offset == offset && at->Length == length) {
    // The page written last time at this place, emptied by this write.
    at->Page = std::move(page);
    at->Seal = kUnsealed;
    ++unsealedPages_;
    return;
  }
  if (pages_.size() >= kMaxPages) {
    std::erase_if(pages_, [](const TNoted& p) { return p.Page == nullptr; });
    if (pages_.size() >= kMaxPages) {
      // The page sealed longest ago makes room; pages of the commit under
      // way are all wanted, and when they alone fill the table this one
      // waits for the file.
      auto oldest =
          std::min_element(pages_.begin(), pages_.end(),
                           [](const TNoted& a, const TNoted& b) { return a.Seal < b.Seal; });
      if (oldest->Seal == kUnsealed) return;
      pages_.erase(oldest);
    }
    at = std::lower_bound(pages_.begin(), pages_.end(), offset, before);
  }
  pages_.insert(at, TNoted{offset, length, kUnsealed, std::move(page)});
  ++unsealedPages_;
  longestPage_ = std::max(longestPage_, length);
}

std::shared_ptr<TWriteJournal::THeaders> TWriteJournal::HeadersRoom() {
  {
    const auto guard = TakeShortSection(lock_);
    // Headers no longer the newest are never handed out again, so a use
    // count of one stays one. The fence pairs with the release of the
    // last other holder: its reads of them come before the caller's writes.
    for (std::size_t k = 0; k < spareHeaders_.size(); ++k) {
      if (spareHeaders_[k].use_count() != 1) continue;
      std::atomic_thread_fence(std::memory_order_acquire);
      std::shared_ptr<THeaders> room = std::move(spareHeaders_[k]);
      spareHeaders_.erase(spareHeaders_.begin() + static_cast<std::ptrdiff_t>(k));
      return room;
    }
  }
  return std::make_shared<THeaders>();
}

void TWriteJournal::Seal(std::uint32_t count, std::shared_ptr<THeaders> headers,
                         std::uint32_t counts) {
  const auto guard = TakeShortSection(lock_);
  const std::uint64_t seal = next_++;
  TEntry entry;
  entry.Count = count;
  entry.From = count - std::max<std::uint32_t>(counts, 1);
  // A count so far back would let a stretch wrap around the counter,
  // where no order of counts holds.
  const bool linkable = counts <= kMaxSealCounts;
  entry.Whole = pending_.Whole;
  // Headers nobody else holds are taken back for the next seal's copy.
  if (headers_ != nullptr && spareHeaders_.size() < kSpareHeaders)
    spareHeaders_.push_back(std::move(headers_));
  headers_ = std::move(headers);
  if (entry.Whole || !linkable) {
    entry.Stretch = seal + 1;  // no stretch reaches past it
    if (entry.Whole) wholeEnd_ = seal + 1;
  } else if (!sealed_.empty() && !sealed_.back().Whole && sealed_.back().Count == entry.From) {
    entry.Stretch = sealed_.back().Stretch;
  } else {
    entry.Stretch = seal;
  }
  // Commits of the same kind in a row write the same runs again: each only
  // moves to the front.
  for (const TRun& run : pending_.Runs) {
    const auto found = where_.find(run);
    if (found != where_.end()) {
      found->second->Seal = seal;
      latest_.splice(latest_.begin(), latest_, found->second);
    } else if (!spare_.empty()) {
      // Each append writes a record no seal wrote before: the nodes of the
      // runs that aged out are used again rather than freed and allocated.
      latest_.splice(latest_.begin(), spare_, spare_.begin());
      latest_.front() = {run, seal};
      auto node = std::move(spareKeys_.back());
      spareKeys_.pop_back();
      node.key() = run;
      node.mapped() = latest_.begin();
      where_.insert(std::move(node));
    } else {
      latest_.push_front({run, seal});
      where_.emplace(run, latest_.begin());
    }
  }
  if (unsealedPages_ != 0) {
    for (TNoted& noted : pages_) {
      if (noted.Seal == kUnsealed) noted.Seal = seal;
    }
    unsealedPages_ = 0;
  }
  sealed_.push_back(std::move(entry));
  // Cleared, not replaced: the next commit's runs take the same room.
  pending_.Whole = false;
  pending_.Runs.clear();
  if (sealed_.size() > kKeptCounts) sealed_.pop_front();
  const std::uint64_t oldest = next_ - sealed_.size();
  while (!latest_.empty() && latest_.back().Seal < oldest) {
    spareKeys_.push_back(where_.extract(latest_.back().Run));
    spare_.splice(spare_.begin(), latest_, std::prev(latest_.end()));
  }
  seals_.fetch_add(1, std::memory_order_release);
}

bool TWriteJournal::WrittenSince(std::uint32_t held, std::uint32_t now, std::vector<TRun>& runs,
                                 std::shared_ptr<const THeaders>* headers,
                                 std::vector<TImage>* images) const {
  runs.clear();
  if (headers != nullptr) headers->reset();
  if (images != nullptr) images->clear();
  if (!Collect(held, now, runs, headers, images)) return false;
  MergeRuns(runs);
  return true;
}

bool TWriteJournal::Collect(std::uint32_t held, std::uint32_t now, std::vector<TRun>& runs,
                            std::shared_ptr<const THeaders>* headers,
                            std::vector<TImage>* images) const {
  const auto guard = TakeShortSection(lock_);
  // Counts wrap around like the header's counter.
  const std::uint32_t missed = now - held;
  if (pending_.Whole) return false;
  if (missed == 0) {
    runs = pending_.Runs;
    return true;
  }
  // The newest seal of the count on disk ends the missed ones.
  std::size_t last = sealed_.size();
  while (last > 0 && sealed_[last - 1].Count != now) --last;
  if (last == 0) return false;
  const std::uint64_t base = next_ - sealed_.size();
  const std::uint64_t lastSeal = base + last - 1;
  // Every missed count sealed here, in the order written: one stretch
  // holds them all, and `held` is where one of its seals started. A count
  // a seal passed over was never on disk through this process, so whoever
  // holds it got it elsewhere. A whole-file change after them leaves
  // nothing a list could name either.
  const std::uint64_t stretch = sealed_[last - 1].Stretch;
  if (stretch > lastSeal || wholeEnd_ > lastSeal + 1) return false;
  // Counts fall behind `now` further at each older seal of the stretch.
  const auto first = std::partition_point(
      sealed_.begin() + static_cast<std::ptrdiff_t>(std::max(stretch, base) - base),
      sealed_.begin() + static_cast<std::ptrdiff_t>(last),
      [&](const TEntry& e) { return now - e.Count >= missed; });
  if (first->From != held) return false;
  const std::uint64_t firstSeal = base + static_cast<std::uint64_t>(first - sealed_.begin());
  // Whatever this process wrote after that count goes too: dropping a
  // buffer more than needed only costs a read.
  for (const TLatest& latest : latest_) {
    if (latest.Seal < firstSeal) break;
    // Appends write the record after the last, so the runs met here often
    // touch the one before: joined at once, the list to sort stays short.
    const TRun& run = latest.Run;
    if (!runs.empty() && run.Offset <= runs.back().Offset + runs.back().Length &&
        runs.back().Offset <= run.Offset + run.Length) {
      TRun& taken = runs.back();
      const std::uint64_t end = std::max(taken.Offset + taken.Length, run.Offset + run.Length);
      taken.Offset = std::min(taken.Offset, run.Offset);
      taken.Length = end - taken.Offset;
    } else {
      runs.push_back(run);
    }
  }
  runs.insert(runs.end(), pending_.Runs.begin(), pending_.Runs.end());
  const bool onDisk = last == sealed_.size() && pending_.Runs.empty();
  if (headers != nullptr && onDisk) *headers = headers_;
  if (images != nullptr && onDisk) {
    // A page noted under an older count was read already by whoever holds
    // `held`, or written over by another process since.
    for (const TNoted& noted : pages_) {
      if (noted.Page != nullptr && noted.Seal >= firstSeal && noted.Seal <= lastSeal)
        images->push_back({noted.Offset, noted.Page});
    }
  }
  return true;
}

}  // namespace quarix
