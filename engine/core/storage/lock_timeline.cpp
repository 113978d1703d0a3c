/*
 * Collects durations from probes in the locking code and prints one line of totals per metric when
 * the process exits. The region and hold probes work out a duration and pass it to Add, which
 * feeds a process-wide table of atomic sums. The gap between a region's release and its next
 * taking is measured from one shared time stamp: RegionFreed sets it, RegionGapStage reads it and
 * RegionTaken clears it. Hold starts and the last take are kept per thread, so BeginHold and
 * EndHold must run on the same thread.
 */
#include "engine/core/storage/lock_timeline.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace quarix::lock_timeline {
namespace {

struct TSum {
  std::atomic<std::int64_t> count{0};
  std::atomic<std::int64_t> nanoseconds{0};
  std::atomic<std::int64_t> longest{0};
};

// Indexed by TMetric, so the order must follow the enum: entry 5 is region_idle because
// kRegionIdle is 5. The assert below compares only the counts and would not notice two names
// swapped.
const char* const kNames[] = {
    "trans_wait",      "write_wait",         "write_hold",      "read_wait",
    "read_hold",       "region_idle",        "region_pause",    "signal_to_wake",
    "wake_to_run",     "wake_to_run_byte",   "run_to_take",     "run_to_take_byte",
    "sleeps_region",   "sleeps_byte",        "slept_in_vain",   "slice_ends",
    "ahead_spin",      "ahead_spin_in_vain", "gap_trans_given", "gap_wakes_given",
    "gap_trans_ahead", "gap_trans_slept",    "gap_trans_fresh", "gap_region_asked",
    "ahead_lag",       "ahead_relock",       "take_call",       "section_wait",
    "trans_to_region"};

static_assert(std::size(kNames) == kMetricCount);

class TTimeline {
 public:
  TTimeline() : on_(std::getenv("QUARIX_LOCK_TIMELINE") != nullptr) {}
  ~TTimeline() {
    if (!on_) return;
    std::fprintf(stderr, "lock timeline: metric count total_us mean_us longest_us\n");
    for (int i = 0; i < kMetricCount; ++i) {
      const std::int64_t n = sums_[i].count.load();
      const double total = static_cast<double>(sums_[i].nanoseconds.load()) / 1e3;
      // A total of 6000 ns over 4 calls prints as 6 and a mean of 1.5; a metric that never
      // occurred prints zeros instead of dividing by 0.
      std::fprintf(stderr, "lock timeline: %s %lld %.0f %.1f %.0f\n", kNames[i],
                   static_cast<long long>(n), total, n > 0 ? total / static_cast<double>(n) : 0.0,
                   static_cast<double>(sums_[i].longest.load()) / 1e3);
    }
  }
  bool On() const noexcept { return on_; }
  void Add(TMetric metric, std::int64_t ns) noexcept {
    TSum& sum = sums_[metric];
    sum.count.fetch_add(1, std::memory_order_relaxed);
    sum.nanoseconds.fetch_add(ns, std::memory_order_relaxed);
    std::int64_t longest = sum.longest.load(std::memory_order_relaxed);
    // A failed exchange reloads longest: with 500 stored and 800 offered, another thread storing
    // 900 first ends the loop and 900 stays.
    while (ns > longest && !sum.longest.compare_exchange_weak(longest, ns)) {
    }
  }

 private:
  bool on_;
  TSum sums_[kMetricCount];
};

// Built by the first probe and destroyed at normal exit, which prints the report.
TTimeline& Timeline() {
  static TTimeline timeline;
  return timeline;
}

thread_local TClock::time_point tWriteSince{};
thread_local TClock::time_point tReadSince{};

}  // namespace

bool On() noexcept { return Timeline().On(); }

void Add(TMetric metric, TClock::duration time) noexcept {
  if (On())
    Timeline().Add(metric, std::chrono::duration_cast<std::chrono::nanoseconds>(time).count());
}

namespace {
// Clock ticks of the latest release; 0 means that no release is waiting for its taker.
std::atomic<TClock::rep> regionFreedAt{0};
// A region idle for longer waited for work, not for the next writer.
constexpr std::chrono::milliseconds kLongestHandOver{100};
}  // namespace

void RegionFreed() noexcept {
  if (On()) regionFreedAt.store(TClock::now().time_since_epoch().count());
}

void RegionTaken() noexcept {
  if (!On()) return;
  // The exchange lets one taker count the gap; a second one finds 0 and adds nothing.
  const TClock::rep freed = regionFreedAt.exchange(0);
  if (freed == 0) return;
  // The wait before the first write of a run would otherwise be spread over
  // every hand-over in the mean.
  const auto idle = TClock::now().time_since_epoch() - TClock::duration(freed);
  Add(idle < kLongestHandOver ? kRegionIdle : kRegionPause, idle);
}

void RegionGapStage(TMetric stage) noexcept {
  if (!On()) return;
  // Read without clearing, so that several stages can measure from the same release.
  const TClock::rep freed = regionFreedAt.load();
  if (freed == 0) return;
  const auto gap = TClock::now().time_since_epoch() - TClock::duration(freed);
  if (gap < kLongestHandOver) Add(stage, gap);
}

namespace {
thread_local TTakeKind tLastTake = kTakeFresh;
thread_local TClock::time_point tLastTakeAt{};
}  // namespace

void NoteTake(TTakeKind kind) noexcept {
  tLastTake = kind;
  tLastTakeAt = TClock::now();
}

TTakeKind LastTake() noexcept { return tLastTake; }

TClock::time_point LastTakeAt() noexcept { return tLastTakeAt; }

void BeginHold(bool write) noexcept {
  if (On()) (write ? tWriteSince : tReadSince) = TClock::now();
}

void EndHold(bool write) noexcept {
  if (!On()) return;
  TClock::time_point& since = write ? tWriteSince : tReadSince;
  // Without a start noted by BeginHold, the duration would run from the clock's epoch.
  if (since == TClock::time_point{}) return;
  Add(write ? kWriteHold : kReadHold, TClock::now() - since);
  since = {};
}

}  // namespace quarix::lock_timeline
