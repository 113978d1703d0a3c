/*
 * Exercises ConvertValue, which turns a field value of one type into another in place: the source
 * bytes are overwritten by the result in the same buffer. The tests load a buffer through TWork,
 * convert it, then check both the returned flag and the bytes left behind, because a refused
 * conversion usually leaves a defined empty value as well. CompareSign and NormalizeBoolean are
 * checked alongside. Decimal separators and the local day come from settings outside the buffer,
 * so the tests that change them put them back.
 */
#include "engine/expr/value_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/db/bcd.h"
#include "platform/db/date_time.h"
#include "platform/db/format_settings.h"

namespace quarix {
namespace {

// A work buffer as the evaluator gives it: 513 bytes and more.
class TWork {
 public:
  // The fill is nonzero so that a zero result, or a missing terminator, cannot come from bytes the
  // conversion never wrote.
  TWork() { bytes_.fill(0xAA); }

  // Overwrites just sizeof(T) bytes; what follows keeps its earlier content. T decides the stored
  // width, which is why integer callers spell it out, as in Set<std::int16_t>(-5).
  template <class T>
  TWork& Set(T value) {
    std::memcpy(bytes_.data(), &value, sizeof value);
    return *this;
  }
  // The terminator is copied too, so text may have at most 599 characters here.
  TWork& SetText(const std::string& text) {
    std::memcpy(bytes_.data(), text.c_str(), text.size() + 1);
    return *this;
  }
  // TCurrency counts ten-thousandths: 125'000 stands for 12.5, whatever scale the BCD is given.
  TWork& SetBcd(TCurrency value, int scale) {
    const TBcd bcd = CurrencyToBCD(value, scale);
    std::memcpy(bytes_.data(), bcd.data(), bcd.size());
    return *this;
  }

  // Read with the width of the target type: a wider T would mix in bytes beyond the result.
  template <class T>
  T Get() const {
    T v;
    std::memcpy(&v, bytes_.data(), sizeof v);
    return v;
  }
  std::string Text() const { return reinterpret_cast<const char*>(bytes_.data()); }
  // An undecodable BCD marks the test as failed but does not stop it.
  TCurrency Bcd() const {
    TCurrency c = 0;
    EXPECT_TRUE(BCDToCurrency(bytes_.data(), c));
    return c;
  }
  std::uint8_t At(std::size_t i) const { return bytes_[i]; }

  // The sizes are declared field sizes in bytes, for text including the terminator. The array is
  // passed whole, so its 600 bytes are the room ConvertValue has to work in.
  bool Convert(TFieldType from, std::uint16_t fromSize, TFieldType to, std::uint16_t toSize,
               std::uint8_t toScale = 0) {
    return ConvertValue(from, fromSize, 0, to, toSize, toScale, bytes_);
  }

 private:
  std::array<std::uint8_t, 600> bytes_{};
};

// Builds the expected ftDate value: the encoded date moved by kDateDelta to the day count that the
// buffer stores.
std::int32_t Day(int y, int m, int d) {
  TDateTime v = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, v));
  return static_cast<std::int32_t>(v) + kDateDelta;
}

// The stamp left by text that is no valid date: 693,594 days of 86,400,000 ms each.
constexpr double kZeroStamp = 59'926'521'600'000.0;

TEST(ConvertValue, TextToDatesAndTimes) {
  TWork w;
  EXPECT_TRUE(w.SetText("2024-02-29").Convert(ftString, 11, ftDate, 4));
  EXPECT_EQ(w.Get<std::int32_t>(), Day(2024, 2, 29));

  // February 2024 ends on the 29th. The date left behind is day 693594, not 0, so callers must go
  // by the returned flag rather than test for zero.
  EXPECT_FALSE(w.SetText("2024-02-30").Convert(ftString, 11, ftDate, 4));
  EXPECT_EQ(w.Get<std::int32_t>(), 693594);
  EXPECT_FALSE(w.SetText("2024-02-30").Convert(ftString, 11, ftTimeStamp, 8));
  EXPECT_EQ(w.Get<double>(), kZeroStamp);

  EXPECT_TRUE(w.SetText("2024-03-07 13:30:05").Convert(ftString, 20, ftTimeStamp, 8));
  // A stamp is milliseconds: the day number times the length of a day, plus 13:30:05, which is
  // 48,605,000 ms.
  EXPECT_EQ(w.Get<double>(),
            static_cast<double>(Day(2024, 3, 7)) * kMSecsPerDay + (13 * 3600 + 30 * 60 + 5) * 1000);
  EXPECT_TRUE(w.SetText("13:00").Convert(ftString, 6, ftTime, 4));
  EXPECT_EQ(w.Get<std::int32_t>(), 13 * 3600 * 1000);
  EXPECT_FALSE(w.SetText("25:00").Convert(ftString, 6, ftTime, 4));
  EXPECT_EQ(w.Get<std::int32_t>(), 0);
}

TEST(ConvertValue, TextToNumbers) {
  struct Case {
    const char* text;
    TFieldType target;
    bool ok;
    std::int64_t value;
  } cases[] = {
      {"-32768", ftSmallInt, true, -32768},
      {"70000", ftSmallInt, false, 0},  // narrowing: no low bits kept
      {"-1", ftWord, false, 0},
      {"65535", ftWord, true, 65535},
      {"2147483647", ftInteger, true, 2147483647},
      {"5000000000", ftInteger, false, 0},
      {"5000000000", ftLargeInt, true, 5000000000},
      {"-9223372036854775808", ftLargeInt, true, INT64_MIN},
      {"9223372036854775808", ftLargeInt, false, 0},
      {"12abc", ftInteger, false, 0},
      {"", ftInteger, false, 0},
  };
  // One source size, 30, and one target size, 8, serve all cases: reading text stops at its
  // terminator, and a target size larger than the type needs is accepted.
  for (const auto& c : cases) {
    TWork w;
    EXPECT_EQ(w.SetText(c.text).Convert(ftString, 30, c.target, 8), c.ok) << c.text;
    std::int64_t got = 0;
    // The result is read at the width of its own type, since the bytes after a short integer need
    // not be zero.
    switch (c.target) {
      case ftSmallInt:
        got = w.Get<std::int16_t>();
        break;
      case ftWord:
        got = w.Get<std::uint16_t>();
        break;
      case ftInteger:
        got = w.Get<std::int32_t>();
        break;
      default:
        got = w.Get<std::int64_t>();
        break;
    }
    EXPECT_EQ(got, c.value) << c.text;
  }

  TWork w;
  EXPECT_TRUE(w.SetText("12.5").Convert(ftString, 5, ftFloat, 8));
  EXPECT_EQ(w.Get<double>(), 12.5);
  // Text to ftFloat takes the point as separator, and the number before the comma is not kept.
  EXPECT_FALSE(w.SetText("12,5").Convert(ftString, 5, ftFloat, 8));
  EXPECT_EQ(w.Get<double>(), 0.0);
  // Text gives 1 for true, whereas a nonzero number gives 0xFFFF; NormalizeBoolean maps both to 1.
  EXPECT_TRUE(w.SetText("true").Convert(ftString, 5, ftBoolean, 2));
  EXPECT_EQ(w.Get<std::uint16_t>(), 1);
  EXPECT_FALSE(w.SetText("maybe").Convert(ftString, 6, ftBoolean, 2));
  EXPECT_EQ(w.Get<std::uint16_t>(), 0);
}

TEST(ConvertValue, BcdFollowsTheSystemSeparatorFloatDoesNot) {
  const TFormatSettings saved = GetFormatSettings();
  TFormatSettings comma = saved;
  // With a comma set, 12.5 is written "12,5" from a BCD but "12.5" from a float, so the two
  // numeric types must not share one formatting path.
  comma.decimal_separator = ',';
  SetFormatSettings(comma);
  TWork w;
  EXPECT_TRUE(w.SetBcd(125'000, 2).Convert(ftBCD, 34, ftString, 20));
  EXPECT_EQ(w.Text(), "12,5");
  EXPECT_TRUE(w.Set(12.5).Convert(ftFloat, 8, ftString, 20));
  EXPECT_EQ(w.Text(), "12.5");
  EXPECT_TRUE(w.SetText("3,25").Convert(ftString, 5, ftBCD, 34, 2));
  EXPECT_EQ(w.Bcd(), 32'500);
  EXPECT_FALSE(w.SetText("3.25x").Convert(ftString, 6, ftBCD, 34, 2));
  // A failed parse clears the whole BCD, leaving none of the digits read before the bad character.
  for (std::size_t i = 0; i < kBcdSize; ++i) EXPECT_EQ(w.At(i), 0) << i;
  // Reached even after a failed check, because EXPECT, unlike ASSERT, does not leave the test
  // body.
  SetFormatSettings(saved);
}

// The fraction is dropped towards zero before the range is checked: -32768.9 becomes -32768 and
// fits ftSmallInt, and -0.5 becomes 0 and fits ftWord. 2147483648.0 is one above the largest
// ftInteger. NaN has no integer value and fails with 0.
TEST(ConvertValue, FloatTruncatesAndRangeChecks) {
  struct Case {
    double value;
    TFieldType target;
    bool ok;
    std::int64_t result;
  } cases[] = {
      {2.7, ftInteger, true, 2},
      {-2.7, ftInteger, true, -2},
      {1e30, ftInteger, false, 0},
      {2147483648.0, ftInteger, false, 0},
      {-32768.9, ftSmallInt, true, -32768},
      {32768.0, ftSmallInt, false, 0},
      {-0.5, ftWord, true, 0},
      {65536.0, ftWord, false, 0},
      {9.3e18, ftLargeInt, false, 0},
      {-9223372036854775808.0, ftLargeInt, true, INT64_MIN},
      {std::nan(""), ftLargeInt, false, 0},
  };
  for (const auto& c : cases) {
    TWork w;
    EXPECT_EQ(w.Set(c.value).Convert(ftFloat, 8, c.target, 8), c.ok) << c.value;
    std::int64_t got = 0;
    switch (c.target) {
      case ftSmallInt:
        got = w.Get<std::int16_t>();
        break;
      case ftWord:
        got = w.Get<std::uint16_t>();
        break;
      case ftInteger:
        got = w.Get<std::int32_t>();
        break;
      default:
        got = w.Get<std::int64_t>();
        break;
    }
    EXPECT_EQ(got, c.result) << c.value;
  }
}

TEST(ConvertValue, ToBcdAsCurrency) {
  TWork w;
  // 1.23456 is 12,345.6 ten-thousandths and rounds to 12,346, unlike the conversion to integers,
  // which truncates.
  EXPECT_TRUE(w.Set(1.23456).Convert(ftFloat, 8, ftBCD, 34, 4));
  EXPECT_EQ(w.Bcd(), 12'346);
  // The low six bits of the second BCD byte hold the scale that was asked for.
  EXPECT_EQ(w.At(1) & 0x3F, 4);
  // Halves of a ten-thousandth go to even.
  EXPECT_TRUE(w.Set(0.00005).Convert(ftFloat, 8, ftBCD, 34, 4));
  EXPECT_EQ(w.Bcd(), 0);
  EXPECT_TRUE(w.Set<std::int32_t>(7).Convert(ftInteger, 4, ftBCD, 34, 2));
  EXPECT_EQ(w.Bcd(), 70'000);
  EXPECT_EQ(w.At(1) & 0x3F, 2);
  // About 9.2e15 fits an int64, but times 10,000 it does not, so the currency step refuses it.
  EXPECT_FALSE(w.Set<std::int64_t>(INT64_MAX / 1000).Convert(ftLargeInt, 8, ftBCD, 34, 2));
  EXPECT_FALSE(w.Set(1e300).Convert(ftFloat, 8, ftBCD, 34, 2));
  // Any nonzero boolean counts as one, so 9 becomes 1.0000 and not 9.
  EXPECT_TRUE(w.Set<std::uint16_t>(9).Convert(ftBoolean, 2, ftBCD, 34, 1));
  EXPECT_EQ(w.Bcd(), 10'000);

  // -2.75 truncates to -2; rounding down would give -3.
  EXPECT_TRUE(w.SetBcd(-27'500, 4).Convert(ftBCD, 34, ftInteger, 4));
  EXPECT_EQ(w.Get<std::int32_t>(), -2);
  EXPECT_TRUE(w.SetBcd(-27'500, 4).Convert(ftBCD, 34, ftFloat, 8));
  EXPECT_EQ(w.Get<double>(), -2.75);
  // 400'000'000 is 40,000, above the 32,767 that ftSmallInt can hold.
  EXPECT_FALSE(w.SetBcd(400'000'000, 4).Convert(ftBCD, 34, ftSmallInt, 2));
  EXPECT_EQ(w.Get<std::int16_t>(), 0);
  // 0.0001 is true: the test for zero looks at the whole value, not at its integer part.
  EXPECT_TRUE(w.SetBcd(1, 4).Convert(ftBCD, 34, ftBoolean, 2));
  EXPECT_EQ(w.Get<std::uint16_t>(), 0xFFFF);
  TWork zero;
  // The bytes after the first are still 0xAA, so they must not be read as digits in this case.
  zero.Set<std::uint8_t>(0);  // a precision byte of 0 is the value zero
  EXPECT_TRUE(zero.Convert(ftBCD, 34, ftLargeInt, 8));
  EXPECT_EQ(zero.Get<std::int64_t>(), 0);
}

TEST(ConvertValue, BetweenIntegerTypes) {
  TWork w;
  EXPECT_TRUE(w.Set<std::int16_t>(-5).Convert(ftSmallInt, 2, ftLargeInt, 8));
  EXPECT_EQ(w.Get<std::int64_t>(), -5);
  // An ftWord is unsigned: widened with its sign bit it would arrive as -1.
  EXPECT_TRUE(w.Set<std::uint16_t>(65535).Convert(ftWord, 2, ftInteger, 4));
  EXPECT_EQ(w.Get<std::int32_t>(), 65535);
  EXPECT_FALSE(w.Set<std::uint16_t>(40000).Convert(ftWord, 2, ftSmallInt, 2));
  EXPECT_FALSE(w.Set<std::int16_t>(-1).Convert(ftSmallInt, 2, ftWord, 2));
  EXPECT_FALSE(w.Set<std::int32_t>(70000).Convert(ftInteger, 4, ftSmallInt, 2));
  EXPECT_EQ(w.Get<std::int16_t>(), 0);
  // The low 32 bits of 1 << 32 are all zero, so a plain cast would yield a believable 0; the
  // returned false is what tells the overflow.
  EXPECT_FALSE(w.Set<std::int64_t>(1LL << 32).Convert(ftLargeInt, 8, ftInteger, 4));
  EXPECT_TRUE(w.Set<std::int64_t>(-123).Convert(ftLargeInt, 8, ftString, 20));
  EXPECT_EQ(w.Text(), "-123");
  EXPECT_TRUE(w.Set<std::int64_t>(INT64_MIN).Convert(ftLargeInt, 8, ftFloat, 8));
  EXPECT_EQ(w.Get<double>(), -9223372036854775808.0);
}

TEST(ConvertValue, Booleans) {
  TWork w;
  EXPECT_TRUE(w.Set<std::int16_t>(5).Convert(ftSmallInt, 2, ftBoolean, 2));
  EXPECT_EQ(w.Get<std::uint16_t>(), 0xFFFF);
  EXPECT_EQ(NormalizeBoolean(w.Get<std::uint16_t>()), 1);
  EXPECT_TRUE(w.Set(0.0).Convert(ftFloat, 8, ftBoolean, 2));
  EXPECT_EQ(w.Get<std::uint16_t>(), 0);
  EXPECT_TRUE(w.Set<std::uint16_t>(2).Convert(ftBoolean, 2, ftFloat, 8));
  EXPECT_EQ(w.Get<double>(), 1.0);
  // The low byte of 0x8000 is zero, so all 16 bits must be tested.
  EXPECT_TRUE(w.Set<std::uint16_t>(0x8000).Convert(ftBoolean, 2, ftString, 10));
  EXPECT_EQ(w.Text(), "True");
  EXPECT_TRUE(w.Set<std::uint16_t>(0).Convert(ftBoolean, 2, ftString, 10));
  EXPECT_EQ(w.Text(), "False");
  EXPECT_TRUE(w.Set<std::uint16_t>(7).Convert(ftBoolean, 2, ftWord, 2));
  EXPECT_EQ(w.Get<std::uint16_t>(), 1);
  // A pair with no conversion leaves plain zero, not the 693594 that unreadable date text leaves.
  EXPECT_FALSE(w.Set<std::uint16_t>(1).Convert(ftBoolean, 2, ftDate, 4));
  EXPECT_EQ(w.Get<std::int32_t>(), 0);

  EXPECT_EQ(NormalizeBoolean(0), 0);
  EXPECT_EQ(NormalizeBoolean(1), 1);
  EXPECT_EQ(NormalizeBoolean(0xFFFF), 1);
  EXPECT_EQ(NormalizeBoolean(0x100), 1);
}

TEST(ConvertValue, CompareSign) {
  EXPECT_EQ(CompareSign(-7), -1);
  EXPECT_EQ(CompareSign(0), 0);
  EXPECT_EQ(CompareSign(123), 1);
  // INT32_MIN has no positive counterpart in 32 bits, so the sign must not be found by negating.
  EXPECT_EQ(CompareSign(INT32_MIN), -1);
  EXPECT_EQ(CompareSign(INT32_MAX), 1);
}

// A constant day number, so that the expected stamp does not depend on when the test runs.
std::int32_t FixedDay() { return 739'000; }

TEST(ConvertValue, DatesTimesAndStamps) {
  TWork w;
  EXPECT_TRUE(w.Set(Day(2024, 3, 7)).Convert(ftDate, 4, ftString, 20));
  EXPECT_EQ(w.Text(), "2024-03-07");
  // Day 0 is no date; the target becomes empty text.
  EXPECT_FALSE(w.Set<std::int32_t>(0).Convert(ftDate, 4, ftString, 20));
  EXPECT_EQ(w.Text(), "");
  EXPECT_TRUE(w.Set(Day(2024, 3, 7)).Convert(ftDate, 4, ftTimeStamp, 8));
  EXPECT_EQ(w.Get<double>(), static_cast<double>(Day(2024, 3, 7)) * kMSecsPerDay);
  EXPECT_FALSE(w.Set(Day(2024, 3, 7)).Convert(ftDate, 4, ftTime, 4));

  // 49,530,250 ms is 13 h (46,800,000) + 45 min (2,700,000) + 30 s (30,000) + 250 ms.
  EXPECT_TRUE(w.Set<std::int32_t>(49'530'250).Convert(ftTime, 4, ftString, 20));
  EXPECT_EQ(w.Text(), "13:45:30.250");
  EXPECT_FALSE(w.Set<std::int32_t>(-1).Convert(ftTime, 4, ftString, 20));
  EXPECT_EQ(w.Text(), "");

  // A time has no day of its own, so its stamp takes the day from this function. It is reset to
  // nullptr below to keep later conversions from using the constant.
  SetConversionLocalDay(&FixedDay);
  EXPECT_TRUE(w.Set<std::int32_t>(13 * 3'600'000).Convert(ftTime, 4, ftTimeStamp, 8));
  EXPECT_EQ(w.Get<double>(), 739'000.0 * kMSecsPerDay + 13 * 3'600'000);
  SetConversionLocalDay(nullptr);
  // A full day of milliseconds is one past the last valid time, 86,399,999.
  EXPECT_FALSE(w.Set<std::int32_t>(kMSecsPerDay).Convert(ftTime, 4, ftTimeStamp, 8));
  EXPECT_EQ(w.Get<double>(), 0.0);

  // The extra 0.4 ms must round away: both the time and the text end in 250 ms.
  const double stamp = static_cast<double>(Day(2024, 3, 7)) * kMSecsPerDay + 49'530'250.4;
  EXPECT_TRUE(w.Set(stamp).Convert(ftTimeStamp, 8, ftDate, 4));
  EXPECT_EQ(w.Get<std::int32_t>(), Day(2024, 3, 7));
  EXPECT_TRUE(w.Set(stamp).Convert(ftTimeStamp, 8, ftTime, 4));
  EXPECT_EQ(w.Get<std::int32_t>(), 49'530'250);
  EXPECT_TRUE(w.Set(stamp).Convert(ftTimeStamp, 8, ftString, 40));
  EXPECT_EQ(w.Text(), "2024-03-07 13:45:30.250");
  // Milliseconds that round up across midnight belong to the next day.
  const double late = static_cast<double>(Day(2024, 3, 7) + 1) * kMSecsPerDay - 0.4;
  // The time part, 86,399,999.6 ms, rounds to 86,400,000, a full day, so truncating the day first
  // would answer March 7.
  EXPECT_TRUE(w.Set(late).Convert(ftTimeStamp, 8, ftDate, 4));
  EXPECT_EQ(w.Get<std::int32_t>(), Day(2024, 3, 8));
  EXPECT_FALSE(w.Set(1e300).Convert(ftTimeStamp, 8, ftDate, 4));
  // 100 ms falls on day 0, which is refused just as a date of 0 is.
  EXPECT_FALSE(w.Set(100.0).Convert(ftTimeStamp, 8, ftString, 40));
  EXPECT_EQ(w.Text(), "");
}

TEST(ConvertValue, SameTypeAndUnconvertedSources) {
  TWork w;
  w.SetText("abcdefghijklmnopqrst");
  // Shortening text counts as success: a target of 11 bytes keeps ten characters and the
  // terminator.
  EXPECT_TRUE(w.Convert(ftString, 21, ftString, 11));
  EXPECT_EQ(w.Text(), "abcdefghij");

  w.SetBcd(12'345, 4);
  // Equal types skip the rescaling: 1.2345 keeps its four decimals though scale 2 is asked for.
  EXPECT_TRUE(w.Convert(ftBCD, 34, ftBCD, 34, 2));
  EXPECT_EQ(w.Bcd(), 12'345);

  // These source types are passed over: the answer is true and the bytes stay, even though 70000
  // would not fit ftSmallInt. True therefore does not prove that the buffer now holds the target
  // type.
  w.Set<std::int32_t>(70000);
  EXPECT_TRUE(w.Convert(ftBlob, 8, ftSmallInt, 2));
  EXPECT_TRUE(w.Convert(13, 4, ftSmallInt, 2));
  EXPECT_EQ(w.Get<std::int32_t>(), 70000);

  // As a target, ftBlob is refused, and all eight bytes of its declared size are cleared.
  EXPECT_FALSE(w.Set<std::int32_t>(1).Convert(ftInteger, 4, ftBlob, 8));
  EXPECT_EQ(w.Get<std::int64_t>(), 0);
}

TEST(ConvertValue, BytesKeepTheirContentOrFail) {
  TWork w;
  w.Set<std::uint64_t>(0x0000000000030201ULL);
  // The five bytes after 01 02 03 are zero, so cutting eight bytes down to four loses nothing.
  EXPECT_TRUE(w.Convert(ftBytes, 8, ftInteger, 4));
  EXPECT_EQ(w.Get<std::uint32_t>(), 0x030201u);

  // Bytes that do not fit the shorter target are not silently dropped.
  w.Set<std::uint64_t>(0x0807060504030201ULL);
  EXPECT_FALSE(w.Convert(ftBytes, 8, ftInteger, 4));
  EXPECT_EQ(w.Get<std::uint32_t>(), 0u);
  w.Set<std::uint64_t>(0x0000000004030201ULL);
  EXPECT_FALSE(w.Convert(ftVarBytes, 8, ftInteger, 4));

  w.Set<std::uint64_t>(0x0807060504030201ULL);
  EXPECT_TRUE(w.Convert(ftBytes, 8, ftLargeInt, 8));
  EXPECT_EQ(w.Get<std::uint64_t>(), 0x0807060504030201ULL);
  EXPECT_FALSE(w.Convert(ftBytes, 8, ftBlob, 8));
  EXPECT_EQ(w.Get<std::uint64_t>(), 0u);

  w.SetText("abc");
  EXPECT_TRUE(w.Convert(ftString, 10, ftBytes, 6));
  EXPECT_EQ(w.Text(), "abc");
  // Runs to index 9, covering the source's ten bytes and not just the six of the target.
  for (std::size_t i = 3; i < 10; ++i) EXPECT_EQ(w.At(i), 0) << i;
  w.SetText("abcdefgh");
  EXPECT_FALSE(w.Convert(ftString, 9, ftBytes, 6));

  // The upper two bytes of 0x1234 are zero, so two bytes hold it; 0x12345 needs a third and is
  // refused.
  w.Set<std::int32_t>(0x1234);
  EXPECT_TRUE(w.Convert(ftInteger, 4, ftVarBytes, 2));
  EXPECT_EQ(w.Get<std::uint16_t>(), 0x1234);
  w.Set<std::int32_t>(0x12345);
  EXPECT_FALSE(w.Convert(ftInteger, 4, ftVarBytes, 2));
}

TEST(ConvertValue, RefusesBuffersAndSizesThatCannotHoldTheValue) {
  std::array<std::uint8_t, 4> small{1, 2, 3, 4};
  // The buffer itself is too short for the eight-byte result, so nothing is written and the first
  // byte stays 1.
  EXPECT_FALSE(ConvertValue(ftInteger, 4, 0, ftLargeInt, 8, 0, small));
  EXPECT_EQ(small[0], 1);
  EXPECT_FALSE(ConvertValue(ftInteger, 8, 0, ftSmallInt, 2, 0, small));
  // 11 characters and the terminator do not fit 4 bytes.
  EXPECT_FALSE(ConvertValue(ftInteger, 4, 0, ftString, 4, 0, small));
  // Here the buffer does cover the four-byte target, so the refusal leaves empty text instead of
  // the old bytes.
  EXPECT_EQ(small[0], 0);

  TWork w;
  // A declared size below what the type needs is refused on either side, although the real buffer
  // has plenty of room.
  EXPECT_FALSE(w.Set<std::int32_t>(5).Convert(ftInteger, 2, ftLargeInt, 8));
  EXPECT_FALSE(w.Set<std::int32_t>(5).Convert(ftInteger, 4, ftLargeInt, 4));
  EXPECT_FALSE(w.Set(1.0).Convert(ftFloat, 8, ftBCD, 20, 2));
  // A string without terminator is read within its size only.
  w.SetText("12345");
  EXPECT_TRUE(w.Convert(ftString, 3, ftInteger, 4));
  EXPECT_EQ(w.Get<std::int32_t>(), 123);
}

}  // namespace
}  // namespace quarix
