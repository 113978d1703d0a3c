#include "engine/core/os/zone_offset_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace quarix {
namespace {

constexpr std::int64_t kDay = 86400;
// Sunday 29 March 2026, 00:00 UTC.
constexpr std::int64_t kSpringDay = 1774742400;

// The zone of the test: its offset before the first change, and each
// change as (first second of the new offset, new offset).
long gFirstOffset = 0;
std::vector<std::pair<std::int64_t, long>> gChanges;

long FakeZone(std::int64_t seconds) {
  long offset = gFirstOffset;
  for (const auto& [at, to] : gChanges)
    if (seconds >= at) offset = to;
  return offset;
}

TEST(ZoneOffsetCacheTest, GivesTheZonesOffsetAtEverySecondAroundItsChanges) {
  struct TZone {
    const char* Name;
    long First;
    std::vector<std::pair<std::int64_t, long>> Changes;
  };
  const std::vector<TZone> zones{
      {"summer time, at 01:00 UTC", 3600, {{kSpringDay + 3600, 7200}}},
      {"winter time", 7200, {{kSpringDay + 3600, 3600}}},
      {"at a day's first second", 0, {{kSpringDay, -3600}}},
      {"at a day's last second", 0, {{kSpringDay + kDay - 1, 1800}}},
      {"at an odd second", -16200, {{kSpringDay + 45307, -14400}}},
      {"twice in a day", 0, {{kSpringDay + 3 * 3600, 3600}, {kSpringDay + 20 * 3600, 5400}}},
      {"before 1970", 3600, {{-kDay / 2 + 17, 7200}}},
  };
  for (const TZone& zone : zones) {
    SCOPED_TRACE(zone.Name);
    gFirstOffset = zone.First;
    gChanges = zone.Changes;
    for (const auto& [at, to] : zone.Changes) {
      // Read as a clock reads, forwards: near the change every second, the
      // rest of the two days around it in strides.
      TZoneOffsetCache cache(&FakeZone);
      for (std::int64_t s = at - kDay; s < at + kDay; s += (s > at - 5 && s < at + 5) ? 1 : 97)
        ASSERT_EQ(cache.At(s), FakeZone(s)) << "second " << s;
      // And each second across the change, from a cache filled before it.
      for (std::int64_t s = at - 3; s <= at + 3; ++s) {
        TZoneOffsetCache fresh(&FakeZone);
        fresh.At(at - kDay / 3);
        ASSERT_EQ(fresh.At(s), FakeZone(s)) << "second " << s;
      }
    }
  }
}

TEST(ZoneOffsetCacheTest, AsksTheZoneAboutTwiceADayAndAgainWhenTheClockGoesBack) {
  gFirstOffset = 3600;
  gChanges = {{kSpringDay + 3600, 7200}};
  TZoneOffsetCache cache(&FakeZone);
  // Three quiet days read every second.
  const std::int64_t start = kSpringDay - 3 * kDay;
  for (std::int64_t s = start; s < kSpringDay; ++s) ASSERT_EQ(cache.At(s), 3600);
  EXPECT_LE(cache.Asked(), 6u);
  // The day of the change finds it once; the rest of that day asks nothing.
  const std::uint64_t before = cache.Asked();
  for (std::int64_t s = kSpringDay; s < kSpringDay + kDay; ++s) ASSERT_EQ(cache.At(s), FakeZone(s));
  EXPECT_LE(cache.Asked() - before, 2u + 17u + 2u);
  // A clock set back an hour before the change gets the old offset again.
  EXPECT_EQ(cache.At(kSpringDay + 3599), 3600);
  EXPECT_EQ(cache.At(kSpringDay + 3600), 7200);
}

}  // namespace
}  // namespace quarix
