/*
 * Checks the conversions between text and the binary values kept in record buffers, and the
 * parsers and validity checks for such texts. The buffer conversions work in place: the text goes
 * in, the stored form replaces it, and formatting turns it back into text in the same bytes.
 * Failures are therefore checked for what they leave in the buffer as well as for the result.
 */
#include "engine/core/text/stored_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/db/bcd.h"
#include "engine/core/text/convert_error.h"
#include "platform/db/date_time.h"
#include "engine/core/text/formatted_parse.h"

namespace quarix {
namespace {

// The 0xEE filling makes leftover bytes differ from zero, so a conversion that forgets its own NUL
// is noticed. A text of `size` bytes or more is cut and left without a NUL.
std::vector<std::uint8_t> Buffer(const std::string& text, std::size_t size = 64) {
  std::vector<std::uint8_t> b(size, 0xEE);
  std::memcpy(b.data(), text.c_str(), std::min(size, text.size() + 1));
  return b;
}

// Reads up to the first NUL, so the buffer must hold one.
std::string Text(const std::vector<std::uint8_t>& b) {
  return std::string(reinterpret_cast<const char*>(b.data()));
}

TEST(TextValidity, Table) {
  EXPECT_TRUE(IsWordText("65535"));
  EXPECT_FALSE(IsWordText("65536"));
  EXPECT_FALSE(IsWordText("-1"));
  EXPECT_TRUE(IsSmallIntText("-32768"));
  EXPECT_FALSE(IsSmallIntText("70000"));
  EXPECT_TRUE(IsIntegerText("70000"));
  EXPECT_TRUE(IsIntegerText(" -2147483648"));
  EXPECT_FALSE(IsIntegerText("2147483648"));
  EXPECT_TRUE(IsLargeIntText("-9223372036854775808"));
  EXPECT_FALSE(IsLargeIntText("9223372036854775808"));
  for (const char* bad : {"", "-", "+", "1x", "1 ", "1.0", "0x10", "\xB9"}) {
    EXPECT_FALSE(IsIntegerText(bad)) << bad;
    EXPECT_FALSE(IsLargeIntText(bad)) << bad;
  }
  EXPECT_TRUE(IsAnsiDateText("2024-02-29"));
  EXPECT_FALSE(IsAnsiDateText("2023-02-29"));
  EXPECT_TRUE(IsAnsiTimeText("10:00:01.5"));
  // Hours alone are no time; minutes are needed too, as in the 13:45 accepted below.
  EXPECT_FALSE(IsAnsiTimeText("10"));
  EXPECT_TRUE(IsAnsiDateTimeText("2024-03-07 13:45"));
  EXPECT_TRUE(IsAnsiBoolText("FALSE"));
  EXPECT_TRUE(IsAnsiFloatText("1e10"));
  EXPECT_FALSE(IsAnsiCurrText("1e20"));
  EXPECT_TRUE(IsDateText("07/03/2024"));
  EXPECT_FALSE(IsDateText("2024-03-07"));
  EXPECT_TRUE(IsTimeText("13:45:10"));
  EXPECT_TRUE(IsDateTimeText("07/03/2024 13:45:10"));
  EXPECT_FALSE(IsDateTimeText("07/03/2024"));
}

TEST(FormattedParse, DatesTimesAndWindow) {
  TDateTime d;
  ASSERT_TRUE(TryEncodeDate(2024, 3, 7, d));
  EXPECT_EQ(FormattedTextToDate("07/03/2024", "dd/mm/yyyy"), d);
  EXPECT_EQ(FormattedTextToDate("2024.3.7", "yyyy.m.d"), d);
  EXPECT_EQ(FormattedTextToDate("3-7-2024", "MM-DD-YYYY"), d);
  // With 50 the results fit a hundred years starting at 2025 - 50 = 1975, so 30 is 2030 and 80 is
  // 1980. With 0, 80 stays in the base year's century.
  EXPECT_EQ(WidenTwoDigitYear(30, 2025, 50), 2030);
  EXPECT_EQ(WidenTwoDigitYear(80, 2025, 50), 1980);
  EXPECT_EQ(WidenTwoDigitYear(80, 2025, 0), 2080);
  for (const char* bad : {"", "07/03", "30/02/2024", "07-03-2024", "aa/03/2024", "07/03/2024/1"})
    EXPECT_THROW(FormattedTextToDate(bad, "dd/mm/yyyy"), EConvertError) << bad;
  EXPECT_THROW(FormattedTextToDate("07/03/2024", "dd/mm"), EConvertError);

  TDateTime t;
  ASSERT_TRUE(TryEncodeTime(13, 5, 9, 250, t));
  EXPECT_EQ(FormattedTextToTime("13:05:09.250", "hh:mm:ss.zzz"), t);
  EXPECT_EQ(FormattedTextToTime("1:05:09.250 PM", "h:mm:ss.zzz am/pm"), t);
  TDateTime noon, midnight_half;
  ASSERT_TRUE(TryEncodeTime(12, 30, 0, 0, noon));
  ASSERT_TRUE(TryEncodeTime(0, 30, 0, 0, midnight_half));
  // On the twelve-hour clock 12 PM stays hour 12, while 12 AM becomes hour 0.
  EXPECT_EQ(FormattedTextToTime("12:30 PM", "hh:mm am/pm"), noon);
  EXPECT_EQ(FormattedTextToTime("12:30 AM", "hh:mm am/pm"), midnight_half);
  for (const char* bad : {"", "25:00", "10:xx", "10:00:00:00:00"})
    EXPECT_THROW(FormattedTextToTime(bad, "hh:mm"), EConvertError) << bad;

  EXPECT_EQ(FormattedTextToDateTime("07/03/2024 13:05:09.250", "dd/mm/yyyy", "hh:mm:ss.zzz"),
            d + t);
  try {
    FormattedTextToDateTime("07/03/2024", "dd/mm/yyyy", "hh:mm");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'07/03/2024' is not a valid date and time");
  }
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss.zzz", d + t), "07/03/2024 13:05:09.250");
  // The same letter has two readings: `m` after the day is the month, 3, but `mm` after the hour
  // is the minutes, 05.
  EXPECT_EQ(FormatDateTime("d/m/yy h:mm AM/PM", d + t), "7/3/24 1:05 PM");
  EXPECT_EQ(FormatDateTime("'day' d", d), "day 7");
}

TEST(StoredValues, DateTimeTextInBuffers) {
  auto b = Buffer("2024-02-29");
  ASSERT_TRUE(AnsiTextToStoredDateTime(b, ftDate));
  std::int32_t stored;
  std::memcpy(&stored, b.data(), 4);
  // The stored date counts days with 1 January of year 1 as day 1, which makes 29 February 2024
  // day 738945.
  EXPECT_EQ(stored, 738945);
  ASSERT_TRUE(StoredDateTimeToFormattedText(b, ftDate, "dd/mm/yyyy", "hh:nn"));
  EXPECT_EQ(Text(b), "29/02/2024");

  b = Buffer("2024-02-29 13:45:07.5");
  ASSERT_TRUE(AnsiTextToStoredDateTime(b, ftTimeStamp));
  ASSERT_TRUE(StoredDateTimeToFormattedText(b, ftTimeStamp, "yyyy-mm-dd", "hh:nn:ss.zzz"));
  // The digits after the point are read as a count of milliseconds, so .5 comes back as .005 and
  // not as half a second.
  EXPECT_EQ(Text(b), "2024-02-29 13:45:07.005");

  b = Buffer("13:45");
  ASSERT_TRUE(FormattedTextToStoredDateTime(b, ftTime, "dd/mm/yyyy", "hh:mm"));
  std::memcpy(&stored, b.data(), 4);
  // A stored time is milliseconds since midnight: 825 minutes times 60000 is 49500000.
  EXPECT_EQ(stored, (13 * 60 + 45) * 60000);

  // A failed parse stores 30 December 1899 at midnight.
  b = Buffer("2024-02-30");
  EXPECT_FALSE(AnsiTextToStoredDateTime(b, ftDate));
  std::memcpy(&stored, b.data(), 4);
  EXPECT_EQ(stored, kDateDelta);

  // No NUL at all: the text is the whole buffer.
  std::vector<std::uint8_t> raw = {'1', '2', ':', '0', '0'};
  EXPECT_TRUE(AnsiTextToStoredDateTime(raw, ftTime));
  // Two bytes cannot hold a timestamp, and the refused buffer keeps its text.
  std::vector<std::uint8_t> tiny = {'1', 0};
  EXPECT_FALSE(AnsiTextToStoredDateTime(tiny, ftTimeStamp));
  EXPECT_EQ(tiny[0], '1');

  b = Buffer("xx");
  // A field type that is neither date nor time succeeds and leaves the buffer alone.
  EXPECT_TRUE(AnsiTextToStoredDateTime(b, ftString));
  EXPECT_EQ(Text(b), "xx");

  // Hostile stored values give an empty text.
  std::vector<std::uint8_t> bad(64, 0xFF);
  EXPECT_FALSE(StoredDateTimeToFormattedText(bad, ftDate, "dd/mm/yyyy", "hh:nn"));
  EXPECT_EQ(bad[0], 0);
  std::vector<std::uint8_t> small(8, 0);
  // The day is a good one, so the failure comes from the room: "/mm/yyyy" alone fills the 8 bytes
  // before the day and the NUL are added.
  std::int32_t day = 738945;
  std::memcpy(small.data(), &day, 4);
  EXPECT_FALSE(StoredDateTimeToFormattedText(small, ftDate, "dddddddddd/mm/yyyy", ""));
  EXPECT_EQ(small[0], 0);
}

TEST(StoredValues, NumbersInBuffers) {
  auto b = Buffer("1234,5");
  ASSERT_TRUE(FormattedTextToStoredNumber(b, ftFloat, 0, ','));
  double f;
  std::memcpy(&f, b.data(), 8);
  EXPECT_EQ(f, 1234.5);
  ASSERT_TRUE(StoredNumberToFormattedText(b, ftFloat, ','));
  EXPECT_EQ(Text(b), "1234,5");

  b = Buffer("-12.345");
  ASSERT_TRUE(FormattedTextToStoredNumber(b, ftBCD, 2, '.'));
  TCurrency c;
  ASSERT_TRUE(BCDToCurrency(b.data(), c));
  // Two decimals round -12.345 away from zero to -12.35, and a currency counts ten-thousandths,
  // hence -123500.
  EXPECT_EQ(c, -123500);
  ASSERT_TRUE(StoredNumberToFormattedText(b, ftBCD, ','));
  EXPECT_EQ(Text(b), "-12,35");

  b = Buffer("12x");
  EXPECT_FALSE(FormattedTextToStoredNumber(b, ftFloat, 0, '.'));
  // The number is good, but 16 bytes are too few for a stored BCD.
  auto small = Buffer("1.5", 16);
  EXPECT_FALSE(FormattedTextToStoredNumber(small, ftBCD, 2, '.'));
  std::vector<std::uint8_t> garbage(64, 0xFF);
  EXPECT_FALSE(StoredNumberToFormattedText(garbage, ftBCD, '.'));
  EXPECT_EQ(garbage[0], 0);
}

}  // namespace
}  // namespace quarix
