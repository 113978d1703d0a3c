/*
 * Pins down how variants behave in arithmetic, comparison and conversion, and how currency amounts
 * and number texts are made. The tests build values, combine them with the operators and check the
 * result and often its type too, since the operands decide the type. The format settings are
 * shared state, so the test that changes them saves them first and puts them back.
 */
#include "platform/db/variant.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/db/db_errors.h"
#include "platform/db/format_settings.h"

namespace quarix::db {
namespace {

TEST(VariantTest, NullAndUnassignedFollowThePlatformRules) {
  const Variant null = Variant::Null();
  const Variant empty;
  EXPECT_TRUE((null + Variant(5)).IsNull());
  EXPECT_TRUE((Variant(5) + null).IsNull());
  EXPECT_TRUE((null * Variant(2.5)).IsNull());
  EXPECT_FALSE(VarIsNull(empty));
  EXPECT_TRUE(VarIsEmpty(empty));
  EXPECT_EQ(VarType(empty), varEmpty);
  EXPECT_EQ(VarType(null), varNull);
  // An unassigned variant counts as zero in a sum, where NULL would make the whole result NULL.
  EXPECT_EQ((empty + Variant(5)).AsInteger(), 5);
  EXPECT_TRUE(null == Variant::Null());
  EXPECT_FALSE(null == Variant(0));
  EXPECT_FALSE(empty == null);
  // NULL sorts before -100, so it is not compared as if it were zero.
  EXPECT_EQ(VarCompare(null, Variant(-100)), -1);
  EXPECT_EQ(VarToStr(null), "");
  EXPECT_EQ(VarToStr(empty), "");
  EXPECT_THROW(null.AsInteger(), EConvertError);
}

TEST(VariantTest, CurrencyKeepsFourDecimalsExactly) {
  Variant sum = Variant::FromCurrency(0);
  // Each step adds one ten-thousandth, so a thousand steps give a scaled value of exactly 1000,
  // with no drift.
  for (int i = 0; i < 1000; ++i) sum = sum + Variant(Currency::FromDouble(0.0001));
  EXPECT_EQ(sum.VarType(), varCurrency);
  EXPECT_EQ(sum.AsCurrency().scaled, 1000);
  // 1000 + 2000 = 3000 holds on the scaled integers, while 0.1 + 0.2 == 0.3 is false for doubles.
  EXPECT_EQ(Currency::FromDouble(0.1).scaled + Currency::FromDouble(0.2).scaled,
            Currency::FromDouble(0.3).scaled);
  const Variant c = Variant(Currency::FromDouble(1234.5678));
  EXPECT_EQ(c.AsCurrency().scaled, 12345678);
  EXPECT_EQ((c - Variant(Currency::FromDouble(0.5678))).AsCurrency().scaled, 12340000);
  EXPECT_EQ((c * Variant(2)).AsCurrency().scaled, 24691356);
  // Halves go away from zero on both sides; rounding to even would give 2 and -2.
  EXPECT_EQ(Variant(Currency::FromDouble(2.5)).AsInt64(), 3);
  EXPECT_EQ(Variant(Currency::FromDouble(-2.5)).AsInt64(), -3);
  // One step above the largest scaled value must throw and not wrap round to a negative amount.
  EXPECT_THROW(Variant::FromCurrency(INT64_MAX) + Variant::FromCurrency(1), EConvertError);
}

// Amounts become ten-thousandths rounded half away from zero, as llround
// rounds the scaled value: around halves of both signs (the doubles just
// below a half are what a rounding by adding 0.5 gets wrong), past 2^53
// where every double is whole, and near the largest in range. Each value
// and the doubles next to it, so that the scaled values straddle the half.
TEST(VariantTest, CurrencyRoundsAsLlroundDoes) {
  for (const double scaled :
       {0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.4999, 12345678.5, -12345678.5, 4503599627370495.5,
        9007199254740993.0, -9007199254740995.0, 9.1e18, -9.1e18}) {
    double value = scaled / kCurrencyScale;
    // Three steps down and then seven visits upward put the starting value fourth, with three
    // neighbours on each side.
    for (int step = 0; step < 3; ++step) value = std::nextafter(value, -HUGE_VAL);
    for (int step = 0; step < 7; ++step, value = std::nextafter(value, HUGE_VAL)) {
      SCOPED_TRACE(value);
      EXPECT_EQ(Currency::FromDouble(value).scaled, std::llround(value * kCurrencyScale));
    }
  }
}

TEST(VariantTest, TextOfNumbersUsesTheSetDecimalSeparator) {
  const TFormatSettings saved = GetFormatSettings();
  TFormatSettings s = saved;
  s.decimal_separator = ',';
  SetFormatSettings(s);
  EXPECT_EQ(VarToStr(Variant(1234.5)), "1234,5");
  EXPECT_EQ(VarToStr(Variant(Currency::FromDouble(0.25))), "0,25");
  // The separator applies to reading text as well as to writing it.
  EXPECT_DOUBLE_EQ(Variant("2,75").AsDouble(), 2.75);
  s.decimal_separator = '.';
  SetFormatSettings(s);
  EXPECT_EQ(VarToStr(Variant(1234.5)), "1234.5");
  SetFormatSettings(saved);
}

TEST(VariantTest, ConversionsAndTypes) {
  struct Case {
    Variant v;
    TVarType type;
    std::string text;
  } cases[] = {
      {Variant(true), varBoolean, "True"},
      {Variant(static_cast<std::uint8_t>(200)), varByte, "200"},
      {Variant(static_cast<std::int16_t>(-5)), varSmallint, "-5"},
      {Variant(static_cast<std::uint16_t>(65535)), varWord, "65535"},
      {Variant(70000), varInteger, "70000"},
      {Variant(1LL << 40), varInt64, "1099511627776"},
      {Variant(0.1), varDouble, "0.1"},
      {Variant("texto"), varString, "texto"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.VarType(), c.type);
    EXPECT_EQ(VarToStr(c.v), c.text);
  }
  EXPECT_EQ(Variant(Variant::Bytes{1, 2}).VarType(), varArray | varByte);
  const Variant arr = VarArrayOf({Variant(1), Variant("a"), Variant::Null()});
  EXPECT_TRUE(VarIsArray(arr));
  EXPECT_EQ(arr.ArrayHighBound(), 2);
  EXPECT_TRUE(arr[2].IsNull());
  // Three elements give a high bound of 2, so 3 is the first index out of range.
  EXPECT_THROW(arr[3], EConvertError);
  EXPECT_EQ(Variant("12").AsInteger(), 12);
  EXPECT_THROW(Variant("12x").AsInteger(), EConvertError);
  EXPECT_THROW(Variant(1e30).AsInteger(), EConvertError);
  EXPECT_TRUE(Variant("TRUE").AsBoolean());
  EXPECT_EQ((Variant("ab") + Variant("cd")).AsString(), "abcd");
  EXPECT_EQ((Variant(2) + Variant(0.5)).VarType(), varDouble);
  EXPECT_EQ((Variant::FromDateTime(10) + Variant(1)).VarType(), varDate);
  // The sum does not fit in 32 bits, so the result widens to 64 bits.
  EXPECT_EQ((Variant(INT32_MAX) + Variant(1)).VarType(), varInt64);
  EXPECT_TRUE(Variant(3) == Variant(3.0));
  EXPECT_TRUE(Variant("a") != Variant("b"));
}

}  // namespace
}  // namespace quarix::db
