/*
 * Checks how numbers, dates and currency become text and back under the shared format settings,
 * plus the quoting of SQL text literals. The fixture installs Spanish separators and a fixed clock
 * before each test and puts the previous state back afterwards. Typed input is handled strictly:
 * what does not fit the settings is refused, not guessed at.
 */
#include "platform/db/format_routines.h"

#include <gtest/gtest.h>

#include "platform/db/db_errors.h"

namespace quarix::db {
namespace {

// A constant "today" of 2026-06-15, since dates typed without a year or with a two-digit one are
// completed from the clock.
TDateTime FixedNow() {
  TDateTime d = 0;
  TryEncodeDate(2026, 6, 15, d);
  return d;
}

// The program's fixed Spanish formats, as the main window sets them.
class FormatRoutinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetFormatSettings();
    // Starts from the current settings, so whatever is not set here keeps its value.
    TFormatSettings s = saved_;
    s.decimal_separator = ',';
    s.thousand_separator = '.';
    s.date_separator = '/';
    s.short_date_format = "dd/mm/yy";
    SetFormatSettings(s);
    SetNowFunction(&FixedNow);
  }
  void TearDown() override {
    SetFormatSettings(saved_);
    // The clock is replaced for the whole process, so it must be released as well as the formats.
    SetNowFunction(nullptr);
  }
  TFormatSettings saved_;
};

TEST_F(FormatRoutinesTest, FormatFloatMasks) {
  // In a mask '.' and ',' are symbols, and the output uses the set separators. Sections are
  // positive;negative;zero, and an empty negative section falls back to the first with a minus
  // sign. Rounding comes before the choice of section: 0.2 becomes 0 and selects "cero", and -0.4
  // loses its sign. Ties follow the decimal digits: 2.675 gives 2,68 although its binary value
  // lies slightly below.
  struct Case {
    const char* mask;
    double value;
    const char* expected;
  } cases[] = {
      {",0.00;-,0.00", 1234.5, "1.234,50"},
      {",0.00;-,0.00", -3, "-3,00"},
      {",0. ;-,0. ", 1500, "1.500 "},
      {"00000000000.00", 1234.5, "00000001234,50"},
      {"0000", 12, "0012"},
      {"0000000000.00", -1234.5, "-0000001234,50"},
      {",0.00", 1234567.891, "1.234.567,89"},
      {",0.00", 0.005, "0,01"},
      {",0.00", 2.675, "2,68"},
      {"#.##", 0.5, ",5"},
      {"#,##0.00 €", 1234.5, "1.234,50 €"},
      {"0.00 %", 21, "21,00 %"},
      {"\"N\"0", 7, "N7"},
      {"0;(0);\"cero\"", -4, "(4)"},
      {"0;(0);\"cero\"", 0.2, "cero"},
      {"0.00;;", -1.5, "-1,50"},
      {"0", 0.5, "1"},
      {"0", -0.4, "0"},
      {",0", 999999999999, "999.999.999.999"},
      {",0.00;-,0.00", 99999999999.99, "99.999.999.999,99"},
      {",0.00;-,0.00", -999999999999.99, "-999.999.999.999,99"},
      {"", 1.5, "1,5"},
      {"#,0.00;(#,0.00)", -1234.5, "(1.234,50)"},
      {"$#,0.00;($#,0.00)", 5, "$5,00"},
      {"#,0,", 1234567, "1.234.567"},  // ',' is a thousands flag, never a scale
      {",0.##", 2.5, "2,5"},
      {",0.##", 3, "3"},
      {"#,##0.00", 0, "0,00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.mask, c.value), c.expected) << c.mask << " " << c.value;
  }
}

TEST_F(FormatRoutinesTest, FormatDateTimePictures) {
  TDateTime d = 0, t = 0;
  ASSERT_TRUE(TryEncodeDate(2009, 3, 7, d));
  ASSERT_TRUE(TryEncodeTime(14, 5, 9, 30, t));
  const TDateTime dt = CombineDateTime(d, t);
  EXPECT_EQ(FormatDateTime("dd/mm/yy", d), "07/03/09");
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy", d), "07/03/2009");
  EXPECT_EQ(FormatDateTime("yyyymmdd", d), "20090307");
  EXPECT_EQ(FormatDateTime("hh:nn:ss", dt), "14:05:09");
  // The same "mm" is a month in the date and minutes after the hours. March and minute 5 differ,
  // so a mix-up would show.
  EXPECT_EQ(FormatDateTime("ddd, d mmm yyyy hh:mm:ss", dt), "Sat, 7 Mar 2009 14:05:09");
  EXPECT_EQ(FormatDateTime("dddd d mmmm", d), "Saturday 7 March");
  // The am/pm mark turns "h" into a 12-hour count: 14 becomes 2.
  EXPECT_EQ(FormatDateTime("h:nn am/pm", dt), "2:05 pm");
  EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", dt), "14:05:09.030");
  // Quoted text is copied as it stands; without the quotes its D would be read as a day.
  EXPECT_EQ(FormatDateTime("'Día' d", d), "Día 7");
  EXPECT_EQ(DateToStr(d), "07/03/09");
}

TEST_F(FormatRoutinesTest, StrToDateUsesTheShortPictureAndTheYearWindow) {
  TDateTime expected = 0;
  ASSERT_TRUE(TryEncodeDate(2009, 3, 7, expected));
  EXPECT_EQ(StrToDate("7/3/09"), expected);
  EXPECT_EQ(StrToDate("07/03/2009"), expected);
  // Outer spaces, a dash as separator and a one-digit year are accepted: 9 means 2009.
  EXPECT_EQ(StrToDate(" 7-3-9 "), expected);
  TDateTime v = 0;
  ASSERT_TRUE(TryEncodeDate(1980, 1, 1, expected));
  EXPECT_EQ(StrToDate("1/1/80"), expected);  // 2080 is past the window around 2026
  ASSERT_TRUE(TryEncodeDate(2026, 12, 25, expected));
  EXPECT_EQ(StrToDate("25/12"), expected);  // no year: the current one
  // In turn: nothing, a day that does not exist, month 13, a letter, an empty part, four parts and
  // a day of five digits.
  for (const char* bad : {"", "31/2/09", "1/13/09", "a/1/09", "1//09", "1/1/1/1", "12345/1/1"}) {
    EXPECT_FALSE(TryStrToDate(bad, v)) << bad;
  }
  try {
    StrToDate("30/2/09");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'30/2/09' no es una fecha válida");
  }
}

// The program's settings: two-digit years in 1950-2049 whatever the clock
// says, and a date without a year in the open year (2025 while the clock is
// in 2026).
TEST_F(FormatRoutinesTest, TypedDatesFollowTheOpenYearAndOneWindow) {
  TFormatSettings s = GetFormatSettings();
  // The window starts at 1950, so 50 is 1950 and 49 is 2049; the default year takes precedence
  // over the clock's 2026.
  s.two_digit_year_start = 1950;
  s.default_year = 2025;
  SetFormatSettings(s);
  struct TCaso {
    const char* texto;
    int anio, mes, dia;  // anio 0: refused
  };
  // 29/2 is refused because the default year 2025 is not a leap year. Years of three digits and
  // days or months with more than two are refused, as are digits outside ASCII.
  const TCaso casos[] = {
      {"15/6", 2025, 6, 15},      {"15/06", 2025, 6, 15},   {"29/2", 0, 0, 0},
      {"19/03/60", 1960, 3, 19},  {"1/1/50", 1950, 1, 1},   {"31/12/49", 2049, 12, 31},
      {"1/2/25", 2025, 2, 1},     {"1/2/5", 2005, 2, 1},    {"1/2/2025", 2025, 2, 1},
      {"1/2/1960", 1960, 2, 1},   {"1/2/025", 0, 0, 0},     {"1/2/202", 0, 0, 0},
      {"1/2/\uFF12\uFF15", 0, 0, 0}, {"1/2/\u0662\u0665", 0, 0, 0}, {"001/2/2025", 0, 0, 0},
      {"1/002/2025", 0, 0, 0},
  };
  for (const TCaso& c : casos) {
    TDateTime v = -1;
    if (c.anio == 0) {
      EXPECT_FALSE(TryStrToDate(c.texto, v)) << c.texto;
      continue;
    }
    TDateTime esperada = 0;
    ASSERT_TRUE(TryEncodeDate(c.anio, c.mes, c.dia, esperada));
    EXPECT_TRUE(TryStrToDate(c.texto, v)) << c.texto;
    EXPECT_EQ(v, esperada) << c.texto;
  }
}

TEST_F(FormatRoutinesTest, StrToFloatTakesTheSetSeparatorOnly) {
  EXPECT_DOUBLE_EQ(StrToFloat("1234,5"), 1234.5);
  EXPECT_DOUBLE_EQ(StrToFloat(" -0,25 "), -0.25);
  EXPECT_DOUBLE_EQ(StrToFloat("1,5E3"), 1500);
  double v = 0;
  // Grouping separators are not accepted in typed numbers, and 1e999 is beyond the range of a
  // double.
  for (const char* bad : {"", "1.234,5", "1,2,3", "abc", "1e999", "--1"}) {
    EXPECT_FALSE(TryStrToFloat(bad, v)) << bad;
  }
  EXPECT_THROW(StrToFloat("x"), EConvertError);
}

TEST_F(FormatRoutinesTest, FloatToStrShowsFifteenDigits) {
  // The sum is 0.30000000000000004 as a double; fifteen significant digits hide the error.
  EXPECT_EQ(FloatToStr(0.1 + 0.2), "0,3");
  EXPECT_EQ(FloatToStr(-1234.5), "-1234,5");
  // 1e20 has more than fifteen digits before the point and switches to an exponent, while the
  // fifteen-digit number below stays plain.
  EXPECT_EQ(FloatToStr(1e20), "1E20");
  EXPECT_EQ(FloatToStr(123456789012345.0), "123456789012345");
  EXPECT_EQ(FloatToStr(0.0001), "0,0001");
  // The argument counts ten-thousandths, so -12345 is -1,2345; trailing zeros are dropped, which
  // leaves "1" for 10000.
  EXPECT_EQ(CurrToStr(-12345), "-1,2345");
  EXPECT_EQ(CurrToStr(10000), "1");
}

}  // namespace
}  // namespace quarix::db

namespace quarix::db {
namespace {

TEST(QuotedStrTest, InnerQuotesAreDoubledSoTheLiteralEndsWhereTheTextEnds) {
  EXPECT_EQ(QuotedStr("O'NEILL"), "'O''NEILL'");
  EXPECT_EQ(QuotedStr(""), "''");
  // Two outer quotes plus the inner one doubled make four.
  EXPECT_EQ(QuotedStr("'"), "''''");
  EXPECT_EQ(QuotedStr("A' OR '1'='1"), "'A'' OR ''1''=''1'");
}

}  // namespace
}  // namespace quarix::db
