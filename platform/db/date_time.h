// Date-time values and their stored record forms.
//
// A date-time is a double counting days from 30 December 1899, the fraction
// being the time of day (for days before that date the fraction still counts
// forward from midnight: -1.25 is 29 December 1899 at 06:00). Records hold a
// date as a day number with 1 January of year 1 as day 1, a time as
// milliseconds since midnight and a timestamp as a double of
// date * 86,400,000 + time milliseconds. Only years 1 to 9999 exist.
#pragma once

#include <cstdint>

namespace quarix {

using TDateTime = double;

inline constexpr std::int32_t kDateDelta = 693594;  // stored day of 30 December 1899
inline constexpr std::int64_t kMSecsPerDay = 86'400'000;

struct TTimeStamp {
  std::int32_t time = 0;  // milliseconds since midnight
  std::int32_t date = 0;  // stored day number
};

bool IsLeapYear(int year) noexcept;
int DaysInMonth(int year, int month) noexcept;  // 0 for a month outside 1..12
bool IsValidDate(int year, int month, int day) noexcept;
bool IsValidTime(int hour, int minute, int second, int msec) noexcept;

bool TryEncodeDate(int year, int month, int day, TDateTime& result) noexcept;
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) noexcept;
// False for values outside years 1..9999 or not finite.
bool TryDecodeDate(TDateTime value, int& year, int& month, int& day) noexcept;
bool TryDecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) noexcept;

// A date plus a time of day. For days before 30 December 1899 the time is
// subtracted, so that the fraction still counts forward from midnight.
TDateTime CombineDateTime(TDateTime date, TDateTime time) noexcept;

// Date-time <-> day number and milliseconds. False when the value is not
// finite or its day number leaves the 32-bit range.
bool DateTimeToTimeStamp(TDateTime value, TTimeStamp& result) noexcept;
TDateTime TimeStampToDateTime(const TTimeStamp& ts) noexcept;

// Stored record forms. The writers fail for values outside years 1..9999;
// the readers fail for stored values that are not a date, time or
// timestamp of those years.
bool DateTimeToStoredDate(TDateTime value, std::int32_t& stored) noexcept;
bool DateTimeToStoredTime(TDateTime value, std::int32_t& stored) noexcept;
bool DateTimeToStoredTimeStamp(TDateTime value, double& stored) noexcept;
bool StoredDateToDateTime(std::int32_t stored, TDateTime& value) noexcept;
bool StoredTimeToDateTime(std::int32_t stored, TDateTime& value) noexcept;
bool StoredTimeStampToDateTime(double stored, TDateTime& value) noexcept;

// Whole differences of second - first, truncated toward zero. The whole
// difference is taken in milliseconds first, so that a fraction of a day
// counts against the day difference. Values that are not finite give 0.
std::int64_t SecondsBetween(TDateTime first, TDateTime second) noexcept;
std::int64_t HoursBetween(TDateTime first, TDateTime second) noexcept;
std::int64_t DaysBetween(TDateTime first, TDateTime second) noexcept;
std::int64_t WeeksBetween(TDateTime first, TDateTime second) noexcept;

// occurrence: 32 first .. 35 fourth, 36 last; weekday: 1 Sunday .. 7 Saturday.
bool IsWeekdayOccurrence(int occurrence, int weekday, TDateTime date) noexcept;

int DayOfWeekISO(TDateTime date) noexcept;  // Monday 1 .. Sunday 7; 0 for an invalid value
std::int64_t DayOfYear(TDateTime date) noexcept;
TDateTime FirstISOWeekMonday(int year) noexcept;
std::uint16_t WeekOfYearISO(TDateTime date) noexcept;

// Parts of a signed millisecond duration (365-day years), truncated toward
// zero, so negative durations give negative parts.
std::int64_t YearsFromMSecs(std::int64_t ms) noexcept;
std::int64_t DaysFromMSecs(std::int64_t ms) noexcept;
std::int64_t HoursFromMSecs(std::int64_t ms) noexcept;
std::int64_t MinutesFromMSecs(std::int64_t ms) noexcept;
std::int64_t SecondsFromMSecs(std::int64_t ms) noexcept;
std::int64_t MSecsFromMSecs(std::int64_t ms) noexcept;

}  // namespace quarix
