/*
 * Converts date-times to and from calendar parts and stored day and millisecond numbers, and
 * builds differences, week numbers and duration parts on top. Nearly all reading of a date-time
 * goes through DateTimeToTimeStamp, which rounds to a whole millisecond once, so the functions
 * that use it agree on the day near midnight. Calendar work is then done on integer day numbers by
 * StoredDayOf and its inverse SplitStoredDay. Apart from constant tables there is no shared state,
 * and failure is reported by a false or zero result, not by an exception.
 */
#include "platform/db/date_time.h"

#include <cmath>

namespace quarix {

namespace {

constexpr std::int32_t kMinStoredDate = 1;        // 0001-01-01
constexpr std::int32_t kMaxStoredDate = 3652059;  // 9999-12-31
constexpr int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Day number of a valid date, 1 January of year 1 being day 1.
std::int32_t StoredDayOf(int year, int month, int day) {
  const int leap = IsLeapYear(year) ? 1 : 0;
  for (int m = 1; m < month; ++m) day += kMonthDays[leap][m - 1];
  const std::int32_t y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + day;
}

// Peels off 400-, 100-, 4- and 1-year blocks from a zero-based day count. The input must be in the
// stored date range.
void SplitStoredDay(std::int32_t stored, int& year, int& month, int& day) {
  constexpr std::int32_t d1 = 365, d4 = d1 * 4 + 1, d100 = d4 * 25 - 1, d400 = d100 * 4 + 1;
  std::int32_t t = stored - 1;
  std::int32_t y = 1;
  y += (t / d400) * 400;
  t %= d400;
  std::int32_t i = t / d100;
  std::int32_t d = t % d100;
  // The last day of a 400-year cycle divides into a fifth century that does not exist, so it is
  // put back into the fourth. Stored day 146097 gives t = 146096, i = 4 and d = 0, corrected to i
  // = 3 and d = 36524, which ends as 31 December 400.
  if (i == 4) {
    --i;
    d += d100;
  }
  y += i * 100;
  i = d / d4;
  d %= d4;
  y += i * 4;
  i = d / d1;
  d %= d1;
  // The same correction for 31 December of a leap year: 1460 / 365 is 4, but the day belongs to
  // the fourth year as its zero-based day 365.
  if (i == 4) {
    --i;
    d += d1;
  }
  y += i;
  const int leap = IsLeapYear(y) ? 1 : 0;
  int m = 1;
  // d is zero-based, so a value equal to the month's length is already the first of the next
  // month.
  while (d >= kMonthDays[leap][m - 1]) {
    d -= kMonthDays[leap][m - 1];
    ++m;
  }
  year = y;
  month = m;
  day = d + 1;
}

bool StoredDateInRange(std::int32_t d) { return d >= kMinStoredDate && d <= kMaxStoredDate; }

// Total milliseconds of a date-time counted from day 0 of the stored scale.
bool TotalMSecs(TDateTime value, std::int64_t& ms) {
  TTimeStamp ts;
  if (!DateTimeToTimeStamp(value, ts)) return false;
  ms = static_cast<std::int64_t>(ts.date) * kMSecsPerDay + ts.time;
  return true;
}

std::int64_t MSecsBetween(TDateTime first, TDateTime second, bool& ok) {
  std::int64_t a = 0, b = 0;
  ok = TotalMSecs(first, a) && TotalMSecs(second, b);
  return ok ? b - a : 0;
}

}  // namespace

bool IsLeapYear(int year) noexcept { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) noexcept {
  // The check keeps the table index within bounds for callers that have not validated the month.
  if (month < 1 || month > 12) return 0;
  return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool IsValidDate(int year, int month, int day) noexcept {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second, int msec) noexcept {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
         msec >= 0 && msec < 1000;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) noexcept {
  if (!IsValidDate(year, month, day)) return false;
  result = static_cast<double>(StoredDayOf(year, month, day) - kDateDelta);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) noexcept {
  if (!IsValidTime(hour, minute, second, msec)) return false;
  // The 60LL makes the whole sum 64-bit. 06:00 gives 21,600,000 ms, which is stored as 0.25.
  const std::int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + msec;
  result = static_cast<double>(ms) / static_cast<double>(kMSecsPerDay);
  return true;
}

TDateTime CombineDateTime(TDateTime date, TDateTime time) noexcept {
  return date < 0 ? date - time : date + time;
}

bool DateTimeToTimeStamp(TDateTime value, TTimeStamp& result) noexcept {
  // Beyond this the millisecond count would not fit the day range anyway.
  constexpr double kLimit = 2.0e9 * 86'400'000.0;
  if (!std::isfinite(value)) return false;
  // Rounding comes before the split so that a time within half a millisecond of midnight carries
  // into the next day instead of giving a time of 86,400,000.
  const double scaled = std::round(value * static_cast<double>(kMSecsPerDay));
  // Written as a negated comparison, it also refuses an infinity produced by the multiplication,
  // and it keeps the cast to 64 bits defined.
  if (!(std::fabs(scaled) < kLimit)) return false;
  const auto ms = static_cast<std::int64_t>(scaled);
  // Division truncates toward zero and the time takes the absolute remainder, which fits the
  // forward-counting fraction: -1.25 gives day 693593 and 21,600,000 ms. Both -0.25 and 0.25 give
  // 06:00 on 30 December 1899.
  const std::int64_t day = ms / kMSecsPerDay + kDateDelta;
  if (day < INT32_MIN || day > INT32_MAX) return false;
  result.date = static_cast<std::int32_t>(day);
  result.time = static_cast<std::int32_t>((ms < 0 ? -ms : ms) % kMSecsPerDay);
  return true;
}

TDateTime TimeStampToDateTime(const TTimeStamp& ts) noexcept {
  // Widened before subtracting, because a date near the lowest 32-bit value would overflow.
  const double day = static_cast<double>(static_cast<std::int64_t>(ts.date) - kDateDelta);
  const double frac = static_cast<double>(ts.time) / static_cast<double>(kMSecsPerDay);
  return day < 0 ? day - frac : day + frac;
}

bool TryDecodeDate(TDateTime value, int& year, int& month, int& day) noexcept {
  TTimeStamp ts;
  if (!DateTimeToTimeStamp(value, ts) || !StoredDateInRange(ts.date)) return false;
  SplitStoredDay(ts.date, year, month, day);
  return true;
}

bool TryDecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) noexcept {
  TTimeStamp ts;
  // Only the time of day is wanted, so the day is not held to years 1 to 9999.
  if (!DateTimeToTimeStamp(value, ts)) return false;
  std::int32_t t = ts.time;
  msec = t % 1000;
  t /= 1000;
  second = t % 60;
  t /= 60;
  minute = t % 60;
  hour = t / 60;
  return true;
}

bool DateTimeToStoredDate(TDateTime value, std::int32_t& stored) noexcept {
  TTimeStamp ts;
  if (!DateTimeToTimeStamp(value, ts) || !StoredDateInRange(ts.date)) return false;
  stored = ts.date;
  return true;
}

bool DateTimeToStoredTime(TDateTime value, std::int32_t& stored) noexcept {
  TTimeStamp ts;
  if (!DateTimeToTimeStamp(value, ts)) return false;
  stored = ts.time;
  return true;
}

bool DateTimeToStoredTimeStamp(TDateTime value, double& stored) noexcept {
  TTimeStamp ts;
  if (!DateTimeToTimeStamp(value, ts) || !StoredDateInRange(ts.date)) return false;
  stored = static_cast<double>(static_cast<std::int64_t>(ts.date) * kMSecsPerDay + ts.time);
  return true;
}

bool StoredDateToDateTime(std::int32_t stored, TDateTime& value) noexcept {
  if (!StoredDateInRange(stored)) return false;
  value = static_cast<double>(stored - kDateDelta);
  return true;
}

bool StoredTimeToDateTime(std::int32_t stored, TDateTime& value) noexcept {
  if (stored < 0 || stored >= kMSecsPerDay) return false;
  value = static_cast<double>(stored) / static_cast<double>(kMSecsPerDay);
  return true;
}

bool StoredTimeStampToDateTime(double stored, TDateTime& value) noexcept {
  constexpr double kMax = static_cast<double>((kMaxStoredDate + 1LL) * kMSecsPerDay);
  if (!std::isfinite(stored) || stored < static_cast<double>(kMSecsPerDay) || stored >= kMax)
    return false;
  const auto ms = static_cast<std::int64_t>(std::round(stored));
  TTimeStamp ts;
  ts.date = static_cast<std::int32_t>(ms / kMSecsPerDay);
  ts.time = static_cast<std::int32_t>(ms % kMSecsPerDay);
  // Checked again because rounding can lift a value just below kMax to midnight of the day after
  // the last one.
  if (!StoredDateInRange(ts.date)) return false;
  value = TimeStampToDateTime(ts);
  return true;
}

std::int64_t SecondsBetween(TDateTime first, TDateTime second) noexcept {
  bool ok;
  // ok can be ignored because MSecsBetween returns 0 when either value fails to convert.
  return MSecsBetween(first, second, ok) / 1000;
}

std::int64_t HoursBetween(TDateTime first, TDateTime second) noexcept {
  bool ok;
  return MSecsBetween(first, second, ok) / 3'600'000;
}

std::int64_t DaysBetween(TDateTime first, TDateTime second) noexcept {
  bool ok;
  return MSecsBetween(first, second, ok) / kMSecsPerDay;
}

std::int64_t WeeksBetween(TDateTime first, TDateTime second) noexcept {
  bool ok;
  return MSecsBetween(first, second, ok) / (7 * kMSecsPerDay);
}

int DayOfWeekISO(TDateTime date) noexcept {
  TTimeStamp ts;
  if (!DateTimeToTimeStamp(date, ts)) return 0;
  // Day 1 (1 January of year 1) was a Monday.
  std::int64_t r = (static_cast<std::int64_t>(ts.date) - 1) % 7;
  // The day number may be zero or negative here, and the remainder takes its sign. Day 0 gives -1,
  // then 6, so Sunday.
  if (r < 0) r += 7;
  return static_cast<int>(r) + 1;
}

std::int64_t DayOfYear(TDateTime date) noexcept {
  int y, m, d;
  if (!TryDecodeDate(date, y, m, d)) return 0;
  return StoredDayOf(y, m, d) - StoredDayOf(y, 1, 1) + 1;
}

TDateTime FirstISOWeekMonday(int year) noexcept {
  if (year < 1 || year > 9999) return 0;
  const std::int32_t jan1 = StoredDayOf(year, 1, 1);
  const std::int32_t iso = (jan1 - 1) % 7 + 1;  // stored days here are positive
  // Finds the first Monday on or after 1 January. If that is a Thursday, the Monday is 5 January
  // and the week before, from 29 December, is week 1; if a Friday, 4 January stands.
  std::int32_t monday = jan1 + (8 - iso) % 7;
  if (monday - jan1 > 3) monday -= 7;  // later than 4 January
  return static_cast<double>(monday - kDateDelta);
}

std::uint16_t WeekOfYearISO(TDateTime date) noexcept {
  int y, m, d;
  if (!TryDecodeDate(date, y, m, d)) return 0;
  const double day = std::floor(date);
  const double m1 = FirstISOWeekMonday(y);
  std::int64_t days;
  // Late December may belong to next year's week 1, as 30 December 2024 does, and early January to
  // the previous year's last week, as 1 January 2021 falls in week 53. Year 9999 is excluded
  // because FirstISOWeekMonday returns 0 for 10000, which would compare as an early date.
  if (y < 9999 && day >= FirstISOWeekMonday(y + 1)) {
    days = static_cast<std::int64_t>(day - FirstISOWeekMonday(y + 1)) + 1;
  } else if (day >= m1 || y == 1) {
    days = static_cast<std::int64_t>(day - m1) + 1;
  } else {
    days = static_cast<std::int64_t>(day - FirstISOWeekMonday(y - 1)) + 1;
  }
  if (days < 1) days = 1;
  return static_cast<std::uint16_t>((days + 6) / 7);
}

bool IsWeekdayOccurrence(int occurrence, int weekday, TDateTime date) noexcept {
  if (occurrence < 32 || occurrence > 36 || weekday < 1 || weekday > 7) return false;
  int y, m, d;
  if (!TryDecodeDate(date, y, m, d)) return false;
  const int iso_wanted = weekday == 1 ? 7 : weekday - 1;
  auto iso_of = [&](int day) { return static_cast<int>((StoredDayOf(y, m, day) - 1) % 7) + 1; };
  int target;
  if (occurrence == 36) {
    target = DaysInMonth(y, m);
    while (iso_of(target) != iso_wanted) --target;
  } else {
    target = 1;
    while (iso_of(target) != iso_wanted) ++target;
    // The first match is at most day 7, so adding up to 21 stays within every month. In a month
    // starting on a Friday, the second Tuesday is 5 + 7 = 12.
    target += (occurrence - 32) * 7;
  }
  return target == d;
}

namespace {
constexpr std::int64_t kMSecsPerYear = 365 * kMSecsPerDay;
}

// Each part is what the larger units leave over, so 366 days give 1 year and 1 day.
std::int64_t YearsFromMSecs(std::int64_t ms) noexcept { return ms / kMSecsPerYear; }
std::int64_t DaysFromMSecs(std::int64_t ms) noexcept { return ms % kMSecsPerYear / kMSecsPerDay; }
std::int64_t HoursFromMSecs(std::int64_t ms) noexcept { return ms % kMSecsPerDay / 3'600'000; }
std::int64_t MinutesFromMSecs(std::int64_t ms) noexcept { return ms % 3'600'000 / 60'000; }
std::int64_t SecondsFromMSecs(std::int64_t ms) noexcept { return ms % 60'000 / 1000; }
std::int64_t MSecsFromMSecs(std::int64_t ms) noexcept { return ms % 1000; }

}  // namespace quarix
