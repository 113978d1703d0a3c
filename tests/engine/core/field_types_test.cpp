/*
 * Checks the rules that tie a field type to its stored size, its index key bytes, its default text
 * and the table version names. The size and default tests are tables of cases in which a row is
 * one call and its expected answer. The key tests build keys from raw values and compare bytes,
 * because the byte order of a key is what makes an index sort correctly.
 */
#include "engine/core/format/field_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/db/bcd.h"

namespace quarix {
namespace {

TEST(FieldTypes, SizesPerType) {
  // A string stores one byte more than declared, 20 giving 21, and a wide one two bytes per
  // character plus one, 20 giving 41. A BCD takes 34 bytes in the record but 8 in a key. The last
  // three rows are types without special handling: the declared size is kept and the maximum value
  // size is 0.
  struct Case {
    TFieldType type;
    TFieldSubType sub;
    std::uint32_t declared, physical;
    std::uint16_t max_value;
    std::uint32_t key;
  } cases[] = {
      {ftString, 0, 20, 21, 513, 21},
      {ftString, fstWide, 20, 41, 256, 41},
      {ftString, fstGUID, 38, 39, 39, 39},
      {ftString, fstFixed, 30, 31, 513, 31},
      {ftDate, 0, 0, 4, 4, 4},
      {ftBlob, fstMemo, 0, 8, 513, 8},
      {ftBoolean, 0, 0, 2, 2, 2},
      {ftSmallInt, 0, 0, 2, 2, 2},
      {ftInteger, fstAutoInc, 0, 4, 4, 4},
      {ftFloat, fstMoney, 0, 8, 8, 8},
      {ftBCD, 0, 0, 34, 34, 8},
      {ftBytes, 0, 16, 16, 513, 16},
      {ftTime, 0, 0, 4, 4, 4},
      {ftTimeStamp, 0, 0, 8, 8, 8},
      {ftWord, 0, 0, 2, 2, 2},
      {ftVarBytes, 0, 100, 100, 513, 100},
      {ftLargeInt, 0, 0, 8, 8, 8},
      {13, 0, 7, 7, 0, 7},
      {0, 0, 5, 5, 0, 5},
      {200, 0, 3, 3, 0, 3},
  };
  for (const auto& c : cases) {
    const std::uint32_t physical = GetPhysicalFieldSize(c.type, c.sub, c.declared);
    // The unary plus promotes the type so that it prints as a number.
    EXPECT_EQ(physical, c.physical) << +c.type;
    EXPECT_EQ(GetMaxValueSize(c.type, c.sub), c.max_value) << +c.type;
    EXPECT_EQ(GetKeyFieldSize(c.type, physical), c.key) << +c.type;
  }
}

template <typename T>
std::vector<std::uint8_t> Raw(T v) {
  std::vector<std::uint8_t> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

TEST(FieldTypes, KeyBytes) {
  std::vector<std::uint8_t> key(8, 0);
  // The sign bit is flipped and the high byte goes first, so comparing bytes gives numeric order:
  // -1 becomes 7F FF FF FF and sorts before 1, which becomes 80 00 00 01.
  ASSERT_TRUE(BuildFieldKey(ftInteger, 4, Raw<std::int32_t>(-1), key, 0, false));
  EXPECT_EQ(std::vector<std::uint8_t>(key.begin(), key.begin() + 4),
            (std::vector<std::uint8_t>{0x7F, 0xFF, 0xFF, 0xFF}));
  ASSERT_TRUE(BuildFieldKey(ftInteger, 4, Raw<std::int32_t>(1), key, 0, false));
  EXPECT_EQ(std::vector<std::uint8_t>(key.begin(), key.begin() + 4),
            (std::vector<std::uint8_t>{0x80, 0, 0, 1}));
  // A boolean is also stored high byte first, but without the sign flip.
  ASSERT_TRUE(BuildFieldKey(ftBoolean, 2, Raw<std::uint16_t>(1), key, 0, false));
  EXPECT_EQ(key[0], 0);
  EXPECT_EQ(key[1], 1);

  const TBcd bcd = CurrencyToBCD(-15000, 2);
  std::vector<std::uint8_t> a(8), b(8);
  ASSERT_TRUE(BuildFieldKey(ftBCD, 34, bcd, a, 0, false));
  ASSERT_TRUE(BuildFieldKey(ftLargeInt, 8, Raw<std::int64_t>(-15000), b, 0, false));
  EXPECT_EQ(a, b);  // BCD keys are the currency's key
  TBcd bad = bcd;
  // BCD packs one decimal digit per half byte. F and A are both above 9, so no key can be built.
  bad[2] = 0xFA;
  EXPECT_FALSE(BuildFieldKey(ftBCD, 34, bad, a, 0, false));

  // A case-ignoring index holds the upper-cased text; the zero fill stays.
  std::vector<std::uint8_t> value(11, 0), skey(11, 0);
  // The literal is split because the hex escape would otherwise take the following a as another
  // digit.
  std::memcpy(value.data(),
              "ca\xF1"
              "a",
              4);
  ASSERT_TRUE(BuildFieldKey(ftString, 11, value, skey, 0, true));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(skey.data())),
            "CA\xD1"
            "A");
  EXPECT_EQ(skey[10], 0);
  ASSERT_TRUE(BuildFieldKey(ftString, 11, value, skey, 0, false));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(skey.data())),
            "ca\xF1"
            "a");
  // A string without its NUL is copied only up to its room.
  std::vector<std::uint8_t> full(4, 'x'), fkey(5, 0);
  // The text fills its 4 bytes with no NUL. The fifth byte of fkey is the zero that ends the
  // string read back below.
  ASSERT_TRUE(BuildFieldKey(ftString, 4, full, fkey, 0, true));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(fkey.data())), "XXXX");

  std::vector<std::uint8_t> bytes = {1, 2, 3}, bkey(3);
  ASSERT_TRUE(BuildFieldKey(ftBytes, 3, bytes, bkey, 0, false));
  EXPECT_EQ(bkey, bytes);
  // Spans smaller than the field are refused.
  EXPECT_FALSE(BuildFieldKey(ftLargeInt, 8, Raw<std::int32_t>(1), key, 0, false));
  std::vector<std::uint8_t> short_key(3);
  EXPECT_FALSE(BuildFieldKey(ftInteger, 4, Raw<std::int32_t>(1), short_key, 0, false));
}

TEST(FieldTypes, DefaultTexts) {
  // Keywords match in either case but must suit the type: a timestamp takes current_date, a date
  // refuses CURRENT_TIMESTAMP. Numbers are held to the range of the type, so 70000 fails as a
  // small integer and passes as an integer. A blob accepts just the empty text, while the unlisted
  // type 99 accepts what it is given.
  struct Case {
    const char* text;
    std::uint16_t type;
    bool ok;
  } cases[] = {
      {"", ftBlob, true},
      {"x", ftBlob, false},
      {"current_date", ftDate, true},
      {"Current_Date", ftTimeStamp, true},
      {"current_date", ftTime, false},
      {"CURRENT_TIME", ftTime, true},
      {"current_timestamp", ftTimeStamp, true},
      {"CURRENT_TIMESTAMP", ftDate, false},
      {"2024-02-29", ftDate, true},
      {"2024-02-30", ftDate, false},
      {"2024-02-29 10:00", ftTimeStamp, true},
      {"10:00", ftTimeStamp, true},
      {"10:00", ftTime, true},
      {"25:00", ftTime, false},
      {"70000", ftSmallInt, false},
      {"70000", ftInteger, true},
      {"-1", ftWord, false},
      {"65535", ftWord, true},
      {"9223372036854775807", ftLargeInt, true},
      {"9223372036854775808", ftLargeInt, false},
      {"true", ftBoolean, true},
      {"1", ftBoolean, false},
      {"1.5", ftFloat, true},
      {"1.5x", ftFloat, false},
      {"12.3456", ftBCD, true},
      {"abc", ftBCD, false},
      {"anything", ftString, true},
      {"anything", ftBytes, true},
      {"anything", ftVarBytes, true},
      {"anything", 99, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsValidDefaultText(c.text, c.type), c.ok) << c.text << " type " << c.type;
}

TEST(FieldTypes, TableVersions) {
  EXPECT_EQ(GetTableVersionText(0), "1.00");
  EXPECT_EQ(GetTableVersionText(3), "1.08");
  EXPECT_EQ(GetTableVersionText(6), "4.00");
  // Version 6 is the last known one; beyond it the text is empty and nothing is raised.
  EXPECT_EQ(GetTableVersionText(7), "");
  EXPECT_EQ(GetTableVersionText(255), "");
  EXPECT_TRUE(IsKnownTableVersion(6));
  EXPECT_FALSE(IsKnownTableVersion(7));
}

}  // namespace
}  // namespace quarix
