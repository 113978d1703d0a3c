/*
 * Decides whether an event should run now and which time its run is recorded under. Date-times are
 * doubles that Split turns into a day number and milliseconds, so that the comparisons use whole
 * numbers. IsEventDue first applies the rule of the run kind to LastRun, then requires the time
 * and date windows to hold as well. The stamp from PendingRunStamp is meant to come back as
 * LastRun, which is how one run sets when the next is due.
 */
#include "engine/server/scheduled_events.h"

#include <cmath>
#include <cstdint>

#include "platform/db/date_time.h"

namespace quarix::server {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// The day number and the milliseconds of the day, as the date-time's two
// parts count them.
struct TSplit {
  std::int64_t Day;
  std::int64_t Ms;
};

// The fraction counts forward from midnight even for negative values: -1.25 is day -1 at 06:00, or
// 21600000 ms. Rounding is needed because most times have no exact double.
TSplit Split(double value) noexcept {
  const double day = std::trunc(value);
  const double fraction = std::fabs(value - day);
  return {static_cast<std::int64_t>(day),
          static_cast<std::int64_t>(std::llround(fraction * kMsPerDay))};
}

// Differences of the day numbers and of the times of day, counted apart.
TSplit Difference(double later, double earlier) noexcept {
  const TSplit a = Split(later);
  const TSplit b = Split(earlier);
  std::int64_t days = a.Day - b.Day;
  std::int64_t ms = a.Ms - b.Ms;
  // Borrows a day when the later time of day is the smaller one. From day 9 at 18:00 to day 10 at
  // 06:00 gives 1 day and -43200000 ms, which becomes 0 days and 12 hours.
  if (ms < 0 && days > 0) {
    --days;
    ms += kMsPerDay;
  }
  return {days, ms};
}

std::int64_t TimeOfDayMs(double value) noexcept { return Split(value).Ms; }
std::int64_t DayOf(double value) noexcept { return Split(value).Day; }

// 0 Sunday .. 6 Saturday; day 0 (30 December 1899) was a Saturday.
int WeekdayIndex(std::int64_t day) noexcept { return static_cast<int>(((day + 6) % 7 + 7) % 7); }

bool InTimeWindow(const TConfigEventSchedule& s, double now) noexcept {
  const std::int64_t t = TimeOfDayMs(now);
  return TimeOfDayMs(s.StartTime) <= t && t <= TimeOfDayMs(s.EndTime);
}

bool InDateWindow(const TConfigEventSchedule& s, double now) noexcept {
  const std::int64_t today = DayOf(now);
  // Whole days are compared, so the end date counts until its midnight. A start date of 0 means
  // the event is never due.
  return DayOf(s.StartDate) <= today && today <= DayOf(s.EndDate) && s.StartDate != 0;
}

bool MonthDayMatches(const TConfigEventSchedule& s, double now) noexcept {
  int year = 0, month = 0, day = 0;
  if (!TryDecodeDate(now, year, month, day)) return false;
  if (s.Months[static_cast<std::size_t>(month - 1)] == 0) return false;
  // Codes 1 to 31 are a day of the month. Codes 32 to 35 are the first to fourth given weekday and
  // 36 is the last one, with Weekday counted from 1 for Sunday.
  const std::uint8_t code = s.DayOfMonth;
  if (code >= 1 && code <= 31) return code == day;
  if (code < 32 || code > 36 || s.Weekday < 1 || s.Weekday > 7) return false;
  if (WeekdayIndex(DayOf(now)) != s.Weekday - 1) return false;
  // Days 1 to 7 hold the first occurrence and 15 to 21 the third, so day 15 matches code 34.
  const int occurrence = (day - 1) / 7 + 1;
  if (code <= 35) return occurrence == code - 31;
  // The last one: a week later is another month.
  int y2 = 0, m2 = 0, d2 = 0;
  return TryDecodeDate(now + 7, y2, m2, d2) && m2 != month;
}

}  // namespace

std::int64_t HoursBetween(double later, double earlier) noexcept {
  const TSplit d = Difference(later, earlier);
  return d.Day * 24 + d.Ms / 3'600'000;
}

std::int64_t DaysBetween(double later, double earlier) noexcept {
  const TSplit d = Difference(later, earlier);
  return d.Day + d.Ms / kMsPerDay;
}

std::int64_t WeeksBetween(double later, double earlier) noexcept {
  const TSplit d = Difference(later, earlier);
  return d.Day / 7 + d.Ms / (7 * kMsPerDay);
}

bool IsEventDue(const TConfigEvent& event, double now) noexcept {
  const TConfigEventSchedule& s = event.Schedule;
  bool due = false;
  switch (s.RunKind) {
    case kEventOnce:
      due = event.LastRun == 0;
      break;
    case kEventHourly:
      // An event that has never run has LastRun 0, so the difference counts from day 0.
      due = HoursBetween(now, event.LastRun) >= s.Interval;
      break;
    case kEventDaily:
      due = DaysBetween(now, event.LastRun) >= s.Interval;
      break;
    case kEventWeekly:
      due = WeeksBetween(now, event.LastRun) >= s.Interval &&
            s.Days[static_cast<std::size_t>(WeekdayIndex(DayOf(now)))] != 0;
      break;
    case kEventMonthly:
      // Started at every check of a matching day would run it all through
      // the window: a run completed today already counts for today.
      due = MonthDayMatches(s, now) && !(event.LastRun != 0 && DayOf(event.LastRun) == DayOf(now));
      break;
    default:
      return false;
  }
  return due && InTimeWindow(s, now) && InDateWindow(s, now);
}

// Stamps the window's start instead of the moment of the run. A daily event starting at 02:00 but
// run at 02:10 is due again at 02:00 the next day; stamping 02:10 would make it drift later.
// Hourly events count from the actual run.
double PendingRunStamp(const TConfigEventSchedule& schedule, double now) noexcept {
  if (schedule.RunKind == kEventHourly) return now;
  std::int64_t day = DayOf(now);
  const std::int64_t start = TimeOfDayMs(schedule.StartTime);
  // Before today's start time, the latest start was yesterday's.
  if (TimeOfDayMs(now) < start) --day;
  return static_cast<double>(day) + static_cast<double>(start) / kMsPerDay;
}

}  // namespace quarix::server
