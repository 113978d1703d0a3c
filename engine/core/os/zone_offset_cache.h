// The local zone's offset from UTC, kept between clock readings. Every
// header store stamps the local time, and asking the zone each time costs
// more than the rest of the stamp; the offset moves only at the zone's
// changes, a few a year.
#pragma once

#include <cstdint>

namespace quarix {

class TZoneOffsetCache {
 public:
  // The zone's offset in seconds east of UTC at a second since 1970.
  using TOffsetOf = long (*)(std::int64_t seconds);

  explicit TZoneOffsetCache(TOffsetOf offsetOf) noexcept : offsetOf_(offsetOf) {}

  // The offset at the second, always the one the zone gives for it. The
  // zone is asked again only at the end of the UTC day, or at the second
  // its offset changes within that day, found when the day's last second
  // has another offset than the one asked. A day whose offset changed and
  // changed back would hide both changes; no zone does that.
  long At(std::int64_t seconds) noexcept;

  // How often the zone was asked.
  std::uint64_t Asked() const noexcept { return asked_; }

 private:
  long Ask(std::int64_t seconds) noexcept {
    ++asked_;
    return offsetOf_(seconds);
  }

  TOffsetOf offsetOf_;
  // The offset holds for [from_, until_); empty at first.
  std::int64_t from_ = 0;
  std::int64_t until_ = 0;
  long offset_ = 0;
  std::uint64_t asked_ = 0;
};

}  // namespace quarix
