/*
 * Checks the conversions between text and dates, times, booleans, floats and currency in both
 * directions: writers against literal text, readers against encoded values, then writer and reader
 * chained. Readers report bad text by throwing EConvertError, and MessageOf captures its wording.
 * The last test also swaps the shared format settings and puts them back.
 */
#include "engine/core/text/text_forms.h"

#include <gtest/gtest.h>

#include "engine/core/text/convert_error.h"
#include "platform/db/format_settings.h"

namespace quarix {
namespace {

TDateTime D(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}

// A time is a fraction of a day, so 06:00 is 0.25, and it can be added to the whole day number
// that D returns.
TDateTime T(int h, int n, int s, int z) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeTime(h, n, s, z, r));
  return r;
}

// Takes a plain function pointer, so only lambdas without captures fit. If nothing is thrown, "no
// error" makes the comparison fail visibly.
std::string MessageOf(void (*f)(std::string_view), std::string_view text) {
  try {
    f(text);
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "no error";
}

TEST(TextForms, Writers) {
  EXPECT_EQ(AnsiDateToStr(D(812, 3, 5)), "0812-03-05");
  EXPECT_EQ(AnsiDateToStr(D(2024, 3, 7)), "2024-03-07");
  // Flag 1 expects the 24-hour form, 0 and 2 the AM/PM form. Seconds appear only if seconds or
  // milliseconds are nonzero, so 500 ms alone still gives "09:05:00.500".
  struct Case {
    int h, n, s, z, flag;
    const char* text;
  } times[] = {
      {9, 5, 0, 0, 1, "09:05"},         {9, 5, 7, 0, 1, "09:05:07"},
      {9, 5, 7, 45, 1, "09:05:07.045"}, {9, 5, 0, 500, 1, "09:05:00.500"},
      {0, 30, 0, 0, 0, "12:30 AM"},     {12, 0, 0, 0, 0, "12:00 PM"},
      {23, 59, 0, 0, 2, "11:59 PM"},    {11, 59, 0, 0, 0, "11:59 AM"},
  };
  for (const auto& c : times) EXPECT_EQ(AnsiTimeToStr(c.flag, T(c.h, c.n, c.s, c.z)), c.text);
  EXPECT_EQ(AnsiDateTimeToStr(1, D(2024, 2, 29) + T(13, 45, 0, 0)), "2024-02-29 13:45");
  EXPECT_EQ(AnsiBoolToStr(true), "True");
  EXPECT_EQ(AnsiBoolToStr(false), "False");
  EXPECT_EQ(AnsiFloatToStr(1.5), "1.5");
  EXPECT_EQ(AnsiFloatToStr(-0.1), "-0.1");
  // Fifteen significant digits are written, so 1/3 is cut after fifteen threes.
  EXPECT_EQ(AnsiFloatToStr(1.0 / 3), "0.333333333333333");
  EXPECT_EQ(AnsiFloatToStr(1e20), "1E20");
  EXPECT_EQ(AnsiFloatToStr(1.5e-6), "1.5E-6");
  EXPECT_EQ(AnsiFloatToStr(123456789012345.0), "123456789012345");
  EXPECT_EQ(AnsiFloatToStr(0.0001), "0.0001");
  // Currency is an integer count of ten-thousandths: 12345 is 1.2345, and trailing zeros are
  // dropped, so -15000 becomes "-1.5".
  EXPECT_EQ(AnsiCurrToStr(12345), "1.2345");
  EXPECT_EQ(AnsiCurrToStr(-15000), "-1.5");
  EXPECT_EQ(AnsiCurrToStr(10000000), "1000");
  // The magnitude of INT64_MIN does not fit in int64, so a writer that simply negates the value
  // would break here.
  EXPECT_EQ(AnsiCurrToStr(INT64_MIN), "-922337203685477.5808");
}

TEST(TextForms, TimeReader) {
  // Digits after the point are a count of milliseconds, not a decimal fraction: ".5" is 5 ms. That
  // is why the writer pads 45 ms to ".045".
  struct Case {
    const char* text;
    int h, n, s, z;
  } cases[] = {
      {"12:00 AM", 0, 0, 0, 0},      {"12:15 PM", 12, 15, 0, 0},
      {"1:2", 1, 2, 0, 0},           {"10:00:01.5", 10, 0, 1, 5},
      {"3:04 pm", 15, 4, 0, 0},      {"am 7:00", 7, 0, 0, 0},
      {"09:05:07.045", 9, 5, 7, 45}, {" 23:59:59.999 ", 23, 59, 59, 999},
  };
  for (const auto& c : cases) EXPECT_EQ(AnsiStrToTime(c.text), T(c.h, c.n, c.s, c.z)) << c.text;
  // Minutes are mandatory, four-digit milliseconds are refused, and an hour too large for an int
  // must be an error rather than wrap around.
  for (const char* bad : {"25:00", "", ":", "10", "10:60", "10:00:60", "10:00:00.1000", "a:b",
                          "10:-1", "13:00 PM", "10:00:00:00", "99999999999:00"})
    EXPECT_THROW(AnsiStrToTime(bad), EConvertError) << bad;
  EXPECT_EQ(MessageOf([](std::string_view t) { AnsiStrToTime(t); }, "25:00"),
            "'25:00' is not a valid time");
}

TEST(TextForms, DateAndDateTimeReaders) {
  EXPECT_EQ(AnsiStrToDate("2024-03-07"), D(2024, 3, 7));
  // A leading blank and unpadded parts are accepted, but a trailing blank is refused below.
  EXPECT_EQ(AnsiStrToDate(" 812-3-5"), D(812, 3, 5));
  for (const char* bad :
       {"2024/03/07", "2024-02-30", "", "-", "--", "2024-03", "0-01-01", "10000-01-01",
        "2024-03-07x", "x-03-07", "2024-03-07 ", "99999999999999-1-1"})
    EXPECT_THROW(AnsiStrToDate(bad), EConvertError) << bad;
  EXPECT_EQ(MessageOf([](std::string_view t) { AnsiStrToDate(t); }, "2024-02-30"),
            "'2024-02-30' is not a valid date");

  EXPECT_EQ(AnsiStrToDateTime("2024-03-07"), D(2024, 3, 7));
  EXPECT_EQ(AnsiStrToDateTime("13:45"), T(13, 45, 0, 0));
  EXPECT_EQ(AnsiStrToDateTime("2024-03-07 13:45"), D(2024, 3, 7) + T(13, 45, 0, 0));
  // Before 1899-12-30 the time still counts forward from midnight.
  EXPECT_EQ(AnsiStrToDateTime("1899-12-29 06:00"), -1.25);
  for (const char* bad : {"2024-03-07 25:00", "2024-02-30 10:00", "", "x", "2024-03-07 "})
    EXPECT_THROW(AnsiStrToDateTime(bad), EConvertError) << bad;
  // The message quotes the whole text even though only the time half is wrong.
  EXPECT_EQ(MessageOf([](std::string_view t) { AnsiStrToDateTime(t); }, "2024-03-07 25:00"),
            "'2024-03-07 25:00' is not a valid date and time");
}

TEST(TextForms, RoundTrips) {
  for (TDateTime d : {D(1, 1, 1), D(1899, 12, 30), D(2024, 2, 29), D(9999, 12, 31)}) {
    EXPECT_EQ(AnsiStrToDate(AnsiDateToStr(d)), d);
    for (TDateTime t : {T(0, 0, 0, 0), T(9, 5, 0, 500), T(9, 5, 7, 45), T(23, 59, 59, 999)}) {
      for (int flag : {0, 1}) {
        EXPECT_EQ(AnsiStrToTime(AnsiTimeToStr(flag, t)), t) << AnsiTimeToStr(flag, t);
        // Before day 0 the time must be subtracted: day -1 at 06:00 is -1.25, while plain addition
        // would give -0.75. D(1, 1, 1) exercises this.
        const TDateTime ts = CombineDateTime(d, t);
        EXPECT_EQ(AnsiStrToDateTime(AnsiDateTimeToStr(flag, ts)), ts)
            << AnsiDateTimeToStr(flag, ts);
      }
    }
  }
  // These values need at most fifteen significant digits; 1/3 would not survive the trip.
  for (double v : {0.0, 1.5, -2.25, 1e-300, 123456.789, 1e15, -9.87654321e-7})
    EXPECT_DOUBLE_EQ(AnsiStrToFloat(AnsiFloatToStr(v)), v);
  for (std::int64_t c :
       {std::int64_t{0}, std::int64_t{1}, std::int64_t{-12345}, INT64_MAX, INT64_MIN})
    EXPECT_EQ(AnsiStrToCurr(AnsiCurrToStr(c)), c);
}

TEST(TextForms, BoolFloatAndCurrencyReaders) {
  EXPECT_TRUE(AnsiStrToBool("true"));
  EXPECT_FALSE(AnsiStrToBool("False"));
  // Unlike the float reader, this one does not trim blanks.
  for (const char* bad : {"T", "1", "", "truee", " true"})
    EXPECT_THROW(AnsiStrToBool(bad), EConvertError) << bad;
  EXPECT_EQ(MessageOf([](std::string_view t) { AnsiStrToBool(t); }, "T"),
            "'T' is not a valid boolean");

  EXPECT_EQ(AnsiStrToFloat("1.5"), 1.5);
  EXPECT_EQ(AnsiStrToFloat(" -2.5e3 "), -2500);
  EXPECT_EQ(AnsiStrToFloat(".5"), 0.5);
  for (const char* bad :
       {"", ".", "1,5", "1.5.5", "1e", "1e400", "abc", "1 2", "inf", "nan", "--1"})
    EXPECT_THROW(AnsiStrToFloat(bad), EConvertError) << bad;

  EXPECT_EQ(AnsiStrToCurr("1.2345"), 12345);
  // The fifth decimal is rounded half away from zero: 1.23456 gives 12346 and -1.23455 gives
  // -12346.
  EXPECT_EQ(AnsiStrToCurr("1.23456"), 12346);
  EXPECT_EQ(AnsiStrToCurr("-1.23455"), -12346);
  EXPECT_EQ(AnsiStrToCurr("1e2"), 1000000);
  // A double cannot hold INT64_MAX exactly, so this fails if the digits pass through one. One
  // ten-thousandth more must be refused.
  EXPECT_EQ(AnsiStrToCurr("922337203685477.5807"), INT64_MAX);
  for (const char* bad : {"", "922337203685477.5808", "1e20", "1,5", "x"})
    EXPECT_THROW(AnsiStrToCurr(bad), EConvertError) << bad;

  // A text in the system's own separator is read as well.
  TFormatSettings comma;
  comma.decimal_separator = ',';
  // EXPECT checks continue after a mismatch, so the restore below is still reached; an ASSERT
  // would return early and leave the comma set for later tests.
  const TFormatSettings saved = GetFormatSettings();
  SetFormatSettings(comma);
  EXPECT_EQ(AnsiStrToFloat("1,5"), 1.5);
  EXPECT_EQ(AnsiStrToFloat("1.5"), 1.5);
  EXPECT_EQ(AnsiStrToCurr("2,5"), 25000);
  SetFormatSettings(saved);
}

}  // namespace
}  // namespace quarix
