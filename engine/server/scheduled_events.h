// When a scheduled event is due, and the stamp its run records: pure
// functions of the schedule, the last run and "now", so that the server's
// check and the tests agree on them.
#pragma once

#include "engine/server/configuration_data.h"

namespace quarix::server {

inline constexpr std::uint8_t kEventOnce = 0;
inline constexpr std::uint8_t kEventHourly = 1;
inline constexpr std::uint8_t kEventDaily = 2;
inline constexpr std::uint8_t kEventWeekly = 3;
inline constexpr std::uint8_t kEventMonthly = 4;

// Whole units between a later and an earlier date-time, each part
// truncated toward zero.
std::int64_t HoursBetween(double later, double earlier) noexcept;
std::int64_t DaysBetween(double later, double earlier) noexcept;
std::int64_t WeeksBetween(double later, double earlier) noexcept;

bool IsEventDue(const TConfigEvent& event, double now) noexcept;
// What the run started now records as the last run once it completes.
double PendingRunStamp(const TConfigEventSchedule& schedule, double now) noexcept;

}  // namespace quarix::server
