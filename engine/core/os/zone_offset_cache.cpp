#include "engine/core/os/zone_offset_cache.h"

namespace quarix {

namespace {

constexpr std::int64_t kDaySeconds = 86400;

std::int64_t DayEnd(std::int64_t seconds) noexcept {
  // Rounded down for seconds before 1970 too, so that the day holds them.
  const std::int64_t day =
      seconds >= 0 ? seconds / kDaySeconds : -((-seconds - 1) / kDaySeconds) - 1;
  return (day + 1) * kDaySeconds;
}

}  // namespace

long TZoneOffsetCache::At(std::int64_t seconds) noexcept {
  // A clock set back lands before from_ and asks again.
  if (seconds >= from_ && seconds < until_) return offset_;
  const long offset = Ask(seconds);
  std::int64_t until = DayEnd(seconds);
  if (Ask(until - 1) != offset) {
    // The day of a change: the first second of the new offset ends the
    // span, found by halving (at most seventeen more asks, twice a year).
    std::int64_t same = seconds;
    std::int64_t other = until - 1;
    while (other - same > 1) {
      const std::int64_t middle = same + (other - same) / 2;
      if (Ask(middle) == offset)
        same = middle;
      else
        other = middle;
    }
    until = other;
  }
  from_ = seconds;
  until_ = until;
  offset_ = offset;
  return offset;
}

}  // namespace quarix
