/*
 * Checks small numeric and text helpers against fixed expected values; the tests share no state
 * and can run in any order. Currency amounts are 64-bit integers counting ten-thousandths, so
 * 12345 means 1.2345. The BCD cases convert currency into a byte record and back, then damage
 * single bytes to see that decoding reports failure. Range errors in rounding surface as
 * exceptions, while BCD decoding returns false, so callers must handle the two differently.
 */
#include <gtest/gtest.h>

#include "platform/db/bcd.h"
#include "engine/core/text/char_classes.h"
#include "engine/core/format/counters.h"
#include "engine/core/text/display_names.h"
#include "engine/core/format/min_max.h"
#include "platform/db/rounding.h"
#include "engine/core/format/type_codes.h"

namespace quarix {
namespace {

TEST(Counters, WrapToOne) {
  EXPECT_EQ(NextCounter(2147483647), 1);
  EXPECT_EQ(NextCounter(0), 1);
  EXPECT_EQ(NextCounter(41), 42);
  EXPECT_EQ(NegateInt(5), -5);
  // INT32_MIN has no positive counterpart in 32 bits, so it must come back unchanged. A plain
  // minus would be signed overflow, which is undefined in C++.
  EXPECT_EQ(NegateInt(INT32_MIN), INT32_MIN);
}

TEST(Rounding, FloatsHalfAwayFromZero) {
  struct Case {
    double value;
    int decimals;
    double rounded, truncated;
  } cases[] = {
      {2.5, 0, 3, 2},
      {-2.5, 0, -3, -2},
      {1.2346, 3, 1.235, 1.234},
      {-1.2346, 3, -1.235, -1.234},
      {0, 5, 0, 0},
      {123.456, 2, 123.46, 123.45},
      {0.125, 2, 0.13, 0.12},
      {-0.125, 2, -0.13, -0.12},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(RoundFloat(c.value, c.decimals), c.rounded) << c.value;
    EXPECT_DOUBLE_EQ(TruncateFloat(c.value, c.decimals), c.truncated) << c.value;
  }
  EXPECT_THROW(RoundFloat(1e30, 0), EFloatRangeError);
  // The limit concerns the scaled value: 1e16 times 10^4 is 1e20, beyond the 64-bit integer limit
  // of about 9.22e18.
  EXPECT_THROW(TruncateFloat(1e16, 4), EFloatRangeError);
  EXPECT_THROW(RoundFloat(123.456, 25), EFloatRangeError);  // 25 decimals act as 20
  // NaN makes ordered comparisons false, so a range test that only asks whether the value is too
  // large would let it through.
  EXPECT_THROW(RoundFloat(std::numeric_limits<double>::quiet_NaN(), 0), EFloatRangeError);
}

TEST(Rounding, Currency) {
  EXPECT_EQ(RoundCurrency(12345, 3), 12350);
  EXPECT_EQ(RoundCurrency(-12345, 3), -12350);
  EXPECT_EQ(TruncateCurrency(12345, 2), 12300);
  EXPECT_EQ(TruncateCurrency(-12345, 2), -12300);
  EXPECT_EQ(RoundCurrency(25000, 0), 30000);
  EXPECT_EQ(RoundCurrency(-25000, 0), -30000);
  EXPECT_EQ(RoundCurrency(12344, 9), 12344);
  EXPECT_EQ(CurrIntPart(-25000), -20000);
  // The amount ends in .5807, so rounding to whole units goes up to 9223372036854780000, which is
  // past INT64_MAX.
  EXPECT_THROW(RoundCurrency(INT64_MAX, 0), EFloatRangeError);
  EXPECT_EQ(RoundUpToMultiple(17, 8), 24);
  EXPECT_EQ(RoundUpToMultiple(16, 8), 16);
  EXPECT_EQ(RoundUpToMultiple(0, 8), 0);
}

// Byte 0 holds the digit count, byte 1 the decimals with the sign in bit 0x80, and packed digits
// start at byte 2, two per byte. INT64_MIN is included because its magnitude does not fit a
// positive int64.
TEST(Bcd, CurrencyRoundTrip) {
  for (TCurrency v :
       {TCurrency{0}, TCurrency{12345}, TCurrency{-12345}, INT64_MAX, INT64_MIN, TCurrency{1}}) {
    const TBcd b = CurrencyToBCD(v, 4);
    EXPECT_EQ(b[0], 32);
    TCurrency back;
    ASSERT_TRUE(BCDToCurrency(b, back));
    EXPECT_EQ(back, v);
  }
  const TBcd two = CurrencyToBCD(12355, 2);  // 1.2355 -> 1.24
  EXPECT_EQ(two[1], 2);
  EXPECT_EQ(two[17], 0x24);  // 32 digits fill the first 16 digit bytes
  EXPECT_EQ(two[16], 0x01);
  TCurrency back;
  ASSERT_TRUE(BCDToCurrency(two, back));
  EXPECT_EQ(back, 12400);
  const TBcd neg = CurrencyToBCD(-5, 0);  // rounds to zero: no negative zero
  EXPECT_EQ(neg[1] & 0x80, 0);
}

TEST(Bcd, RefusesHostileBytes) {
  TBcd b{};
  // Starting from 99 shows that decoding an all-zero record really stores 0 instead of leaving the
  // variable alone.
  TCurrency v = 99;
  ASSERT_TRUE(BCDToCurrency(b, v));
  EXPECT_EQ(v, 0);
  b = CurrencyToBCD(12345, 4);
  b[10] = 0xAF;  // not a decimal digit
  EXPECT_FALSE(BCDToCurrency(b, v));
  b = CurrencyToBCD(12345, 4);
  b[0] = 65;  // more digits than the bytes hold
  EXPECT_FALSE(BCDToCurrency(b, v));
  b = TBcd{};
  b[0] = 32;
  b[2] = 0x99;  // 99 followed by 30 zeros: too large
  EXPECT_FALSE(BCDToCurrency(b, v));
  b = TBcd{};
  b[0] = 2;
  b[1] = 6;  // more decimals than digits
  EXPECT_FALSE(BCDToCurrency(b, v));
  b = TBcd{};
  b[0] = 6;
  b[1] = 6;
  b[2] = 0x12;
  b[3] = 0x34;
  b[4] = 0x55;  // 0.123455 rounds to 0.1235
  ASSERT_TRUE(BCDToCurrency(b, v));
  EXPECT_EQ(v, 1235);
}

// The last decimal digit is the number of decimals and the rest is the value: 123452 is 12345 with
// 2 decimals, 123.45, stored as 1234500. In the same way -52 is -0.05.
TEST(Bcd, OldDecimals) {
  struct Case {
    std::int64_t old;
    TCurrency value;
  } cases[] = {{123452, 1234500}, {-52, -500}, {0, 0},
               {10, 1 * 10000},   {7, 0},      {12345673, 12345670}};
  for (const auto& c : cases) {
    TCurrency v;
    ASSERT_TRUE(OldDecimalToCurrency(c.old, v)) << c.old;
    EXPECT_EQ(v, c.value) << c.old;
  }
  TCurrency v;
  EXPECT_FALSE(OldDecimalToCurrency(INT64_MAX - 7, v));  // 0 decimals: far beyond currency
  EXPECT_TRUE(OldDecimalToCurrency(INT64_MIN, v));       // 8 decimals
}

TEST(CharClasses, ClassesSetsAndBits) {
  EXPECT_TRUE(IsIdentStartChar('_'));
  EXPECT_TRUE(IsIdentStartChar(200));
  EXPECT_FALSE(IsIdentStartChar(255));
  EXPECT_FALSE(IsIdentStartChar('1'));
  EXPECT_TRUE(IsIdentChar('1'));
  EXPECT_TRUE(IsExtraNameChar('@'));
  EXPECT_TRUE(IsTextSpaceChar('`'));
  EXPECT_TRUE(IsTextSpaceChar('\\'));
  EXPECT_FALSE(IsTextSpaceChar('a'));
  const TCharSet set = StringToCharSet("cab\xE9");
  EXPECT_EQ(CharSetToString(set), "abc\xE9");
  // The explicit length 2 is needed because a plain literal would end at the NUL. The NUL itself
  // does not appear in the text that comes back.
  EXPECT_EQ(CharSetToString(StringToCharSet(std::string("\0x", 2))), "x");
  std::uint32_t v = 0;
  // Bit numbers wrap at 32, so bit 33 is bit 1 and the value becomes 2.
  SetBitState(v, 33, true);
  EXPECT_EQ(v, 2u);
  EXPECT_TRUE(IsBitSet(v, 1));
  SetBitState(v, 1, false);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(SmallIntMin(-3, 2), -3);
  EXPECT_EQ(WordMax(7, 7), 7);
}

TEST(DisplayNames, Texts) {
  EXPECT_EQ(OptimizeLevelName(1), "PARTIALLY-OPTIMIZED");
  EXPECT_EQ(OptimizeLevelName(3), "");
  EXPECT_EQ(JoinTypeName(2), "LEFT OUTER JOIN");
  EXPECT_EQ(SetOperatorName(6), "EXCEPT ALL");
  EXPECT_EQ(SetOperatorName(0), "");
  // For strings the size is one more than the length shown, so 31 gives CHAR(30), whereas VARBYTES
  // shows its size unchanged. Codes with no name give an empty text.
  EXPECT_EQ(SQLTypeName(ftString, fstFixed, 31, 0), "CHAR(30)");
  EXPECT_EQ(SQLTypeName(ftString, 0, 21, 0), "VARCHAR(20)");
  EXPECT_EQ(SQLTypeName(ftString, fstGUID, 39, 0), "GUID");
  EXPECT_EQ(SQLTypeName(ftBCD, 0, 34, 2), "DECIMAL(0,2)");
  EXPECT_EQ(SQLTypeName(ftVarBytes, 0, 16, 0), "VARBYTES(16)");
  EXPECT_EQ(SQLTypeName(ftInteger, fstAutoInc, 4, 0), "AUTOINC");
  EXPECT_EQ(SQLTypeName(13, 0, 4, 0), "");
}

}  // namespace
}  // namespace quarix
