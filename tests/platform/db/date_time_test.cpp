/*
 * Checks the date and time core: encoding and decoding calendar parts, the integer and double
 * forms used for storage, whole-unit differences, ISO weeks and the splitting of millisecond
 * durations. A TDateTime counts days from 1899-12-30, with the time of day as its fraction. The
 * helpers D and T build the inputs, so a failure in encoding also shows up in the tests that rest
 * on them.
 */
#include "platform/db/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

namespace quarix {
namespace {

// The failed expectation does not stop the test; it prints the date, and the caller goes on with
// whatever r then holds.
TDateTime D(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r)) << y << "-" << m << "-" << d;
  return r;
}

TDateTime T(int h, int n, int s, int z) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeTime(h, n, s, z, r));
  return r;
}

TEST(DateTime, EncodeDecodeAndValidity) {
  // Day zero is 1899-12-30, so 1900-01-01 is 2 and dates before it are negative, down to -693593
  // for the first day of year 1.
  EXPECT_EQ(D(1899, 12, 30), 0);
  EXPECT_EQ(D(1900, 1, 1), 2);
  EXPECT_EQ(D(1, 1, 1), -693593);
  TDateTime r;
  EXPECT_FALSE(TryEncodeDate(2024, 2, 30, r));
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, r));
  // A century year is a leap year only when 400 divides it: 1900 is not, 2000 is.
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, r));
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, r));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, r));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, r));
  EXPECT_FALSE(TryEncodeDate(2024, 13, 1, r));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, r));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, r));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, r));
  int y, m, d;
  // NaN and 1e300 have no integer day number, so they must be refused before any conversion to an
  // integer, which C++ leaves undefined for such values.
  EXPECT_FALSE(TryDecodeDate(std::numeric_limits<double>::quiet_NaN(), y, m, d));
  EXPECT_FALSE(TryDecodeDate(1e300, y, m, d));
  EXPECT_FALSE(TryDecodeDate(D(1, 1, 1) - 1, y, m, d));
  // Before 1899-12-30 the fraction still counts forward from midnight.
  int h, n, s, z;
  // The whole part -1 is 1899-12-29 and the fraction 0.25 is 6:00 on that day, so -1.25 is later
  // than -1.0.
  ASSERT_TRUE(TryDecodeTime(-1.25, h, n, s, z));
  EXPECT_EQ(h, 6);
  ASSERT_TRUE(TryDecodeDate(-1.25, y, m, d));
  EXPECT_EQ(d, 29);
  // With a negative date the time is taken away, not added: -1 and 0.25 give -1.25, where a plain
  // sum would give -0.75.
  EXPECT_EQ(CombineDateTime(-1, 0.25), -1.25);
}

TEST(DateTime, StoredFormsRoundTrip) {
  // The stored date numbers 0001-01-01 as 1, which puts 1899-12-30 at 693594.
  struct Case {
    int y, m, d;
    std::int32_t stored;
  } cases[] = {
      {1, 1, 1, 1}, {1899, 12, 30, 693594}, {2024, 2, 29, 738945}, {9999, 12, 31, 3652059}};
  for (const auto& c : cases) {
    const TDateTime date = D(c.y, c.m, c.d);
    std::int32_t sd;
    ASSERT_TRUE(DateTimeToStoredDate(date, sd));
    EXPECT_EQ(sd, c.stored);
    TDateTime back;
    ASSERT_TRUE(StoredDateToDateTime(sd, back));
    EXPECT_EQ(back, date);

    const TDateTime ts = CombineDateTime(date, T(13, 45, 12, 345));
    double stored_ts;
    ASSERT_TRUE(DateTimeToStoredTimeStamp(ts, stored_ts));
    // 13:45:12.345 is 46,800,000 + 2,700,000 + 12,345 = 49,512,345 ms, added to the stored day
    // times the milliseconds of a day.
    EXPECT_EQ(stored_ts, static_cast<double>(c.stored) * 86'400'000.0 + 49'512'345.0);
    ASSERT_TRUE(StoredTimeStampToDateTime(stored_ts, back));
    int y, m, d, h, n, s, z;
    ASSERT_TRUE(TryDecodeDate(back, y, m, d));
    ASSERT_TRUE(TryDecodeTime(back, h, n, s, z));
    // Compared part by part, because a millisecond is rarely an exact binary fraction of a day and
    // the two doubles may differ in their last bits.
    EXPECT_EQ(std::make_tuple(y, m, d, h, n, s, z),
              std::make_tuple(c.y, c.m, c.d, 13, 45, 12, 345));
  }
  std::int32_t st;
  ASSERT_TRUE(DateTimeToStoredTime(T(23, 59, 59, 999), st));
  EXPECT_EQ(st, 86'399'999);
  TDateTime back;
  ASSERT_TRUE(StoredTimeToDateTime(st, back));
  EXPECT_EQ(back, T(23, 59, 59, 999));
}

TEST(DateTime, StoredFormsRefuseHostileValues) {
  TDateTime v;
  std::int32_t s;
  double ts;
  EXPECT_FALSE(StoredDateToDateTime(0, v));
  EXPECT_FALSE(StoredDateToDateTime(-5, v));
  // One past 3652059, the stored form of 9999-12-31.
  EXPECT_FALSE(StoredDateToDateTime(3652060, v));
  EXPECT_FALSE(StoredTimeToDateTime(-1, v));
  EXPECT_FALSE(StoredTimeToDateTime(86'400'000, v));
  EXPECT_FALSE(StoredTimeStampToDateTime(std::numeric_limits<double>::quiet_NaN(), v));
  EXPECT_FALSE(StoredTimeStampToDateTime(-1, v));
  EXPECT_FALSE(StoredTimeStampToDateTime(1e300, v));
  EXPECT_FALSE(DateTimeToStoredDate(std::numeric_limits<double>::infinity(), s));
  // 5e6 would fit the 32-bit result, but it lies past the year 9999, so the calendar range is what
  // refuses it.
  EXPECT_FALSE(DateTimeToStoredDate(5e6, s));
  EXPECT_FALSE(DateTimeToStoredTimeStamp(-1e9, ts));
}

TEST(DateTime, Differences) {
  const TDateTime a = D(2024, 1, 1);
  EXPECT_EQ(SecondsBetween(a, a + 1), 86400);
  // Far beyond 24,855 days the 64-bit product still holds.
  EXPECT_EQ(SecondsBetween(D(1, 1, 1), D(9999, 12, 31)), 3652058LL * 86400);
  EXPECT_EQ(SecondsBetween(D(9999, 12, 31), D(1, 1, 1)), -3652058LL * 86400);
  // Half a second short of a day is not a whole day of seconds.
  const TDateTime almost = CombineDateTime(a, T(23, 59, 59, 500));
  // Differences drop the unfinished unit: 86399.5 seconds count as 86399, and the same span is 23
  // hours and 0 days.
  EXPECT_EQ(SecondsBetween(a, almost), 86399);
  EXPECT_EQ(HoursBetween(a, almost), 23);
  EXPECT_EQ(DaysBetween(a, almost), 0);
  EXPECT_EQ(DaysBetween(a, a + 10.5), 10);
  EXPECT_EQ(WeeksBetween(a, a + 13.9), 1);
  EXPECT_EQ(WeeksBetween(a, a + 14), 2);
  // NaN yields 0 here, so a zero result does not prove that both dates were valid.
  EXPECT_EQ(SecondsBetween(std::numeric_limits<double>::quiet_NaN(), a), 0);
}

TEST(DateTime, IsoWeeksAndWeekdays) {
  // An ISO week belongs to the year of its Thursday: Friday 2010-01-01 falls in week 53 of 2009,
  // and Wednesday 2008-12-31 in week 1 of 2009.
  EXPECT_EQ(WeekOfYearISO(D(2010, 1, 1)), 53);
  EXPECT_EQ(WeekOfYearISO(D(2008, 12, 31)), 1);
  EXPECT_EQ(WeekOfYearISO(D(2024, 12, 30)), 1);
  EXPECT_EQ(WeekOfYearISO(D(2020, 12, 31)), 53);
  EXPECT_EQ(WeekOfYearISO(D(2024, 6, 15)), 24);
  // 4 January is in week 1 by definition. In 2009 it was a Sunday, so that week's Monday lies in
  // the previous year.
  EXPECT_EQ(FirstISOWeekMonday(2010), D(2010, 1, 4));
  EXPECT_EQ(FirstISOWeekMonday(2009), D(2008, 12, 29));
  EXPECT_EQ(DayOfWeekISO(D(2024, 3, 4)), 1);  // Monday
  EXPECT_EQ(DayOfWeekISO(D(1899, 12, 30)), 6);
  EXPECT_EQ(DayOfWeekISO(D(1, 1, 1)), 1);
  EXPECT_EQ(DayOfYear(D(2024, 12, 31)), 366);
  EXPECT_EQ(DayOfYear(D(2023, 3, 1) + 0.75), 60);
  EXPECT_GE(WeekOfYearISO(D(1, 1, 1)), 1);
  EXPECT_GE(WeekOfYearISO(D(9999, 12, 31)), 1);
}

TEST(DateTime, WeekdayOccurrence) {
  // March 2024: Mondays are 4, 11, 18, 25.
  for (int day = 1; day <= 31; ++day) {
    const TDateTime d = D(2024, 3, day);
    // The weekday argument counts from Sunday as 1, so 2 is Monday, unlike DayOfWeekISO, where
    // Monday is 1. The 25th is both the fourth and the last Monday of this month, so 35 and 36
    // agree.
    EXPECT_EQ(IsWeekdayOccurrence(36, 2, d), day == 25) << day;
    EXPECT_EQ(IsWeekdayOccurrence(32, 2, d), day == 4) << day;
    EXPECT_EQ(IsWeekdayOccurrence(35, 2, d), day == 25) << day;
    EXPECT_EQ(IsWeekdayOccurrence(33, 1, d), day == 10) << day;  // second Sunday
  }
  EXPECT_FALSE(IsWeekdayOccurrence(37, 2, D(2024, 3, 25)));
  EXPECT_FALSE(IsWeekdayOccurrence(36, 0, D(2024, 3, 25)));
}

TEST(DateTime, DurationParts) {
  // A year here is a fixed 365 days, 31,536,000,000 ms. Each function returns what is left after
  // the larger units are taken out, and a negative duration gives negative parts.
  const std::int64_t ms =
      2 * 31'536'000'000LL + 3 * 86'400'000LL + 4 * 3'600'000LL + 5 * 60'000LL + 6'000 + 7;
  EXPECT_EQ(YearsFromMSecs(ms), 2);
  EXPECT_EQ(DaysFromMSecs(ms), 3);
  EXPECT_EQ(HoursFromMSecs(ms), 4);
  EXPECT_EQ(MinutesFromMSecs(ms), 5);
  EXPECT_EQ(SecondsFromMSecs(ms), 6);
  EXPECT_EQ(MSecsFromMSecs(ms), 7);
  EXPECT_EQ(YearsFromMSecs(-ms), -2);
  EXPECT_EQ(MSecsFromMSecs(-ms), -7);
}

}  // namespace
}  // namespace quarix
