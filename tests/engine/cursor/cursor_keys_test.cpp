// Index keys: how they are built from records and compared (descending,
// case-insensitive, NULLs, locales), the lowest and highest keys and partial
// fills, the key ranges of conditions against a count made by hand, and the
// choice of an index for a list of fields.
#include <climits>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "cursor_test_helpers.h"
#include "engine/core/format/field_types.h"
#include "engine/core/format/key_bytes.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/os/os_locale.h"
#include "engine/expr/exp_token.h"

namespace quarix {

namespace {

// Only the cases that test sorting by letters use this locale. The other cases pass 0, under which
// strings sort as bytes.
constexpr TLocaleId kSpanish = 0x0C0A;
// A marker in the value lists, so that integers, text and NULL can all be written as strings. It
// is matched by content in Put and in the condition test, so a text with exactly these characters
// cannot be used as an ordinary value.
const char* const kNull = "<null>";

// Field numbers start at 1, so an index over {1} covers N and one over {2} covers T. The index
// under test is always second in the list, after the unnamed one over field -1, which is why the
// tests switch to index 1.
TTableDefinition KeyTable(const TIndexDef& index, TLocaleId locale) {
  return MakeDefinition({{"N", ftInteger}, {"T", ftString, 12}}, {{"", {-1}, true}, index}, 4096,
                        locale);
}

// The NULL marker has to be tested first, because std::stoi would throw on it. An empty string is
// still written as text and not as NULL, which lets a case check that both give the same key.
void Put(TRecordBuffer& r, const std::string& field, const std::string& value) {
  if (value == kNull)
    r.Null(field);
  else if (field == "N")
    r.Int(field, std::stoi(value));
  else
    r.Text(field, value);
}

}  // namespace

// The values must be listed in the order the index gives them, so a descending case lists the
// largest first. The relations string is one character shorter than the list, and the field must
// be the one the index covers.
struct TOrderCase {
  const char* what;
  TIndexDef index;
  TLocaleId locale;
  const char* field;
  std::vector<std::string> values;
  // '<' or '=' between each value and the next, in index order.
  std::string relations;
};

class KeyOrderTest : public CursorTest, public ::testing::WithParamInterface<TOrderCase> {};

// No record is appended here: the keys come from a record image in memory that is cleared and
// refilled for each value. Each key is then compared with its neighbour in both directions.
TEST_P(KeyOrderTest, KeysSortAsTheIndexOrders) {
  const TOrderCase& c = GetParam();
  CreateTable("Claves", KeyTable(c.index, c.locale));
  auto cursor = Open("Claves");
  cursor->SwitchToIndex(1);
  TRecordBuffer r(*cursor);
  std::vector<TKeyBuffer> keys;
  for (const std::string& value : c.values) {
    r.Clear();
    Put(r, c.field, value);
    keys.emplace_back();
    cursor->BuildKeyFromRecord(r.Span(), keys.back());
  }
  const std::uint32_t n = cursor->GetKeyLength();
  for (std::size_t i = 1; i < keys.size(); ++i) {
    // For the values apple, APPLE, Banana with relations "=<", the first pair expects 0 and the
    // second -1. The check is for the exact number and not just its sign, so CompareKeys has to
    // return -1, 0 or 1 in this test.
    const int expected = c.relations[i - 1] == '=' ? 0 : -1;
    EXPECT_EQ(cursor->CompareKeys(keys[i - 1].data(), keys[i].data(), n), expected)
        << c.values[i - 1] << " then " << c.values[i];
    // Swapping the arguments must flip the sign, so -1 becomes 1 and 0 stays 0.
    EXPECT_EQ(cursor->CompareKeys(keys[i].data(), keys[i - 1].data(), n), -expected);
  }
}

// Every index here is unique, so no RecordID follows the fields and an "=" rests on the field
// bytes alone. In an index definition the fourth value is the case-insensitivity and the list
// after it holds one descending flag per field. The text with n-tilde is split into two literals
// because a hex escape would otherwise take the following "a" as another digit.
INSTANTIATE_TEST_SUITE_P(
    Orders, KeyOrderTest,
    ::testing::Values(
        TOrderCase{"ascending integers put NULL first",
                   {"I", {1}, true},
                   0,
                   "N",
                   {kNull, "-5", "0", "7", std::to_string(INT32_MAX)},
                   "<<<<"},
        TOrderCase{"descending integers put NULL last",
                   {"I", {1}, true, false, {true}},
                   0,
                   "N",
                   {"7", "0", "-5", kNull},
                   "<<<"},
        TOrderCase{"without a locale strings sort as bytes",
                   {"I", {2}, true},
                   0,
                   "T",
                   {kNull, "B", "a", "b", "ba"},
                   "<<<<"},
        TOrderCase{"an empty string keys as NULL", {"I", {2}, true}, 0, "T", {kNull, ""}, "="},
        TOrderCase{"a case-insensitive index ignores case",
                   {"I", {2}, true, true},
                   0,
                   "T",
                   {"apple", "APPLE", "Banana"},
                   "=<"},
        TOrderCase{"a locale sorts by letters before case",
                   {"I", {2}, true},
                   kSpanish,
                   "T",
                   {"a", "b", "B", "c"},
                   "<<<"},
        TOrderCase{"Spanish puts n-tilde after n",
                   {"I", {2}, true},
                   kSpanish,
                   "T",
                   {"cana", "cano",
                    "ca\xF1"
                    "a",
                    "cena"},
                   "<<<"},
        TOrderCase{"a locale ignores accents",
                   {"I", {2}, true},
                   kSpanish,
                   "T",
                   {"canci\xF3n", "cancion", "canciones"},
                   "=<"},
        TOrderCase{"descending strings put NULL last",
                   {"I", {2}, true, false, {true}},
                   0,
                   "T",
                   {"b", "a", kNull},
                   "<<"}),
    [](const auto& info) {
      // Test names may hold only letters and digits here, so spaces and hyphens are dropped. Two
      // descriptions must therefore differ in more than their punctuation, or their test names
      // would clash.
      std::string name;
      // The cast matters because isalnum is undefined for negative values, which a plain char can
      // hold.
      for (const char* p = info.param.what; *p != 0; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

TEST_F(CursorTest, EqualValuesOfANonUniqueIndexOrderByRecordID) {
  CreateTable("Claves", KeyTable({"PorN", {1}}, 0));
  auto cursor = Open("Claves");
  cursor->SwitchToIndex(1);
  TRecordBuffer r(*cursor);
  std::vector<TKeyBuffer> keys(3);
  for (int i = 0; i < 3; ++i) {
    r.Clear();
    r.Int("N", 5);
    // The RecordIDs run 3, 2, 1 while the field value stays 5, so each key must sort after the one
    // built next, and only the RecordID can cause that.
    TDataCursor::SetRecordID(r.Span(), 3 - i);
    cursor->BuildKeyFromRecord(r.Span(), keys[static_cast<std::size_t>(i)]);
  }
  // The length includes the four bytes of the RecordID at the end of the key, so comparing n - 4
  // bytes leaves the field part alone.
  const std::uint32_t n = cursor->GetKeyLength();
  EXPECT_GT(cursor->CompareKeys(keys[0].data(), keys[1].data(), n), 0);
  EXPECT_GT(cursor->CompareKeys(keys[1].data(), keys[2].data(), n), 0);
  // Over the field part alone the keys are equal.
  EXPECT_EQ(cursor->CompareKeys(keys[0].data(), keys[2].data(), n - 4), 0);
}

// Keys of the plain field types are read straight from the record, the
// others through the field's descriptor. Either way a key field must hold
// the NULL flag and the bytes BuildFieldKey gives for the field's value,
// and a key of an index that is not unique the RecordID after them. The
// records are random bytes (text without its end, any bits of a double,
// NULL flags of any value) and some are cut short, which leaves the fields
// past the cut NULL.
TEST_F(CursorTest, KeysHoldTheFieldKeyBytesOfEveryFieldType) {
  const std::vector<TFieldDef> fields{{"S", ftString, 10},
                                      {"I", ftInteger},
                                      {"M", ftSmallInt},
                                      {"W", ftWord},
                                      {"B", ftBoolean},
                                      {"F", ftFloat},
                                      {"D", ftDate},
                                      {"T", ftTime},
                                      {"TS", ftTimeStamp},
                                      {"L", ftLargeInt},
                                      TFieldDef("C", ftBCD).WithScale(2)};
  std::vector<TIndexDef> indexes{{"", {kRecordIDFieldNo}, true}};
  for (std::int16_t f = 1; f <= static_cast<std::int16_t>(fields.size()); ++f)
    indexes.push_back({"Solo" + fields[static_cast<std::size_t>(f - 1)].Name, {f}});
  indexes.push_back({"SinCaso", {1}, false, true});
  // A unique index has no RecordID at its end. This one mixes plain fields with the BCD field 11,
  // and that one field is enough to rule out a key plan for the whole index.
  indexes.push_back({"UnicoMezcla", {2, 1, 11, 6}, true});
  // The descending flags do not change the bytes of a key, only how keys compare. The expected key
  // below is therefore worked out without looking at them.
  indexes.push_back({"Descendente", {6, 7, kRecordIDFieldNo}, false, false, {true, false, true}});
  CreateTable("Tipos", MakeDefinition(fields, indexes));
  auto cursor = Open("Tipos");
  const std::size_t size = cursor->GetRecordSize();
  // The seed is fixed and the generator's sequence is set by the standard, so a failing record
  // number means the same record on the next run. Adding or removing a draw anywhere below changes
  // all the data after it.
  std::mt19937 random(20260);
  std::vector<std::vector<std::uint8_t>> records;
  for (int i = 0; i < 400; ++i) {
    std::vector<std::uint8_t> r(size, 0);
    for (std::uint8_t& b : r) b = static_cast<std::uint8_t>(random());
    // This must follow the random fill, which would otherwise overwrite the status.
    SetRecordStatus(r, kRecordInUse);
    for (const TFieldDef& def : fields) {
      const TFieldDesc& d = cursor->FieldDescByName(def.Name);
      // Picks 0 and 1 set the flag byte to 0 and 1. Picks 2 and 3 set it to a random odd byte,
      // which can never be zero, and pick 3 also clears part of the value.
      const unsigned pick = random() % 4;
      // NULL, "not NULL" as 1 or as any other non-zero byte, or a value
      // of mostly zeros (short text, small numbers, zero).
      r[d.RecordOffset] = pick == 0 ? 0 : pick == 1 ? 1 : static_cast<std::uint8_t>(random() | 1);
      // The zeros start zero to two bytes into the value and cover half its size, so an 8-byte
      // value gets 4 of them.
      if (pick == 3)
        std::fill_n(r.begin() + d.RecordOffset + 1 + random() % 3, d.PhysicalSize / 2,
                    std::uint8_t{0});
    }
    records.push_back(std::move(r));
  }
  // The indexes for which no key plan may exist: the BCD field alone, the text without case, and
  // the mix that contains the BCD field.
  const std::set<std::string> byDescriptor{"SoloC", "SinCaso", "UnicoMezcla"};
  for (std::uint8_t n = 0; n <= cursor->GetIndexCount(); ++n) {
    cursor->SwitchToIndex(n);
    const TIndexDesc& index = cursor->GetCurrentIndexDesc();
    SCOPED_TRACE(index.Name);
    const std::uint32_t length = cursor->GetKeyLength();
    for (std::size_t i = 0; i < records.size(); ++i) {
      // Cutting shortens only this view, so the stored record stays whole for the next index. The
      // length left runs from the bare header to one byte less than a full record, and keeping the
      // header means the RecordID can still be read.
      std::span<const std::uint8_t> record = records[i];
      // Every fifth record cut somewhere past its header.
      if (i % 5 == 4)
        record = record.first(kRecordHeaderSize + random() % (size - kRecordHeaderSize));
      // A NULL field is a zero flag followed by zero bytes, so starting from zeros makes skipping
      // such a field enough to get its part right.
      std::vector<std::uint8_t> expected(length, 0);
      for (std::size_t k = 0; k < cursor->GetKeyFieldCount(); ++k) {
        const TKeyField& field = cursor->GetKeyField(k);
        const TFieldDesc& d = field.Desc;
        // The RecordID has no NULL flag in the record, so its value starts right at its offset.
        // Other fields start one byte later, behind their flag.
        const bool hidden = static_cast<std::int16_t>(d.FieldNo) == kRecordIDFieldNo;
        const std::size_t at = d.RecordOffset + (hidden ? 0u : 1u);
        // The length is tested before the flag is read, so a field beyond the cut is never
        // touched. A field cut in the middle counts as NULL too.
        if (at + d.PhysicalSize > record.size() || (!hidden && record[d.RecordOffset] == 0))
          continue;
        // The key's flag is 1 whatever non-zero byte the record holds. Otherwise two records with
        // the same value could get different keys.
        expected[field.Offset] = 1;
        const std::span<std::uint8_t> out(expected.data() + field.Offset + 1, field.Size);
        // When no key can be made from the value, its bytes become zero but the flag stays 1, so
        // the field still differs from a NULL one.
        if (!BuildFieldKey(d.FieldType, d.PhysicalSize, record.subspan(at, d.PhysicalSize), out, 0,
                           index.CaseInsensitive && d.FieldType == ftString))
          std::fill(out.begin(), out.end(), std::uint8_t{0});
      }
      if (!index.Unique) IntToKeyBytes(GetRecordID(record), expected.data() + length - 4);
      TKeyBuffer key;
      // Filling the buffer with a non-zero byte exposes any byte the builder leaves unwritten,
      // above all where zeros are expected. Only the first bytes, up to the key length, are
      // compared.
      key.fill(0xEE);
      cursor->BuildKeyFromRecord(record, key);
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), key.begin()))
          << "record " << i << " of " << record.size() << " bytes";
      // The index build's plan, for records of this one's length, makes
      // the same key; only a text without case or a BCD field, or a field
      // past a cut, is left to the descriptor's path.
      const TRecordKeyPlan plan = cursor->PlanRecordKeys(static_cast<std::uint32_t>(record.size()));
      // Only a full-length record fixes whether a plan must exist. With a cut one it depends on
      // where the cut falls, so the test just uses the plan if there is one.
      if (record.size() == size)
        EXPECT_EQ(plan.Valid(), !byDescriptor.contains(index.Name)) << "record " << i;
      if (!plan.Valid()) continue;
      // The buffer still holds the correct key from the call above, so without this refill a plan
      // that wrote nothing would pass.
      key.fill(0xEE);
      plan.Build(record.data(), key.data());
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), key.begin()))
          << "planned key of record " << i << " of " << record.size() << " bytes";
    }
  }
}

TEST_F(CursorTest, LowestAndHighestKeysAndPartialFillsBoundTheKeys) {
  // T ascending then N descending.
  CreateTable("Claves", KeyTable({"TN", {2, 1}, true, false, {false, true}}, 0));
  auto cursor = Open("Claves");
  cursor->SwitchToIndex(1);
  TRecordBuffer r(*cursor);
  const std::uint32_t n = cursor->GetKeyLength();
  // All keys share one record image, which is cleared first so that nothing of the previous key's
  // fields remains.
  auto keyOf = [&](const std::string& t, const std::string& num) {
    r.Clear();
    Put(r, "T", t);
    Put(r, "N", num);
    TKeyBuffer key{};
    cursor->BuildKeyFromRecord(r.Span(), key);
    return key;
  };
  TKeyBuffer lowest{}, highest{};
  cursor->SetLowestKey(lowest);
  cursor->SetHighestKey(highest);
  // The comparisons are strict: even a key with both fields NULL must lie above the lowest key,
  // and text of 0xFF bytes must lie below the highest.
  for (const auto& [t, num] : std::vector<std::pair<std::string, std::string>>{
           {kNull, kNull}, {kNull, "0"}, {"a", kNull}, {"zz", "-9"}, {"\xFF\xFF", "9"}}) {
    const TKeyBuffer key = keyOf(t, num);
    EXPECT_LT(cursor->CompareKeys(lowest.data(), key.data(), n), 0) << t << "/" << num;
    EXPECT_GT(cursor->CompareKeys(highest.data(), key.data(), n), 0) << t << "/" << num;
  }

  // A search for T starting "ab": two characters of the first field.
  const std::uint32_t prefix = cursor->PrefixLength(0, 2);
  // One byte for the NULL flag plus two for the characters.
  EXPECT_EQ(prefix, 3u);
  // Both bounds start as the key of "ab" with N 0, and the fills settle what follows the 3 prefix
  // bytes. The N given here must not matter: "abc" with N 5 has to fall between them even though N
  // is descending.
  TKeyBuffer low = keyOf("ab", "0");
  TKeyBuffer high = low;
  cursor->FillLowKey(low, prefix);
  cursor->FillHighKey(high, prefix);
  for (const std::string t : {"ab", "abc", "ab\xFF"}) {
    const TKeyBuffer key = keyOf(t, "5");
    EXPECT_LE(cursor->CompareKeys(low.data(), key.data(), n), 0) << t;
    EXPECT_GE(cursor->CompareKeys(high.data(), key.data(), n), 0) << t;
  }
  // These may fall on either side: "aa" and the shorter "a" belong below the range and "ac" above
  // it.
  for (const std::string t : {"aa", "ac", "a"}) {
    const TKeyBuffer key = keyOf(t, "5");
    EXPECT_TRUE(cursor->CompareKeys(low.data(), key.data(), n) > 0 ||
                cursor->CompareKeys(high.data(), key.data(), n) < 0)
        << t;
  }
}

// The estimate of "field operator constant" over an index counts the
// records the key range of the condition holds; it must agree with a count
// made record by record.
struct TConditionCase {
  const char* what;
  bool descending;
  TLocaleId locale;
  const char* field;
  // The values serve twice, as the records of the table and as the constants they are compared
  // with. A value listed twice makes two records, and both must be counted.
  std::vector<std::string> values;
};

class ConditionRangeTest : public CursorTest,
                           public ::testing::WithParamInterface<TConditionCase> {};

// The same condition is answered in two ways, by the index through EstimateCondition and by the
// accepts function over the plain value list, for each operator and constant.
TEST_P(ConditionRangeTest, RangesHoldTheRecordsTheConditionsAccept) {
  const TConditionCase& c = GetParam();
  const bool text = std::string(c.field) == "T";
  const std::int16_t fieldNo = text ? 2 : 1;
  // The index is not unique, because a list can hold the same value twice, like the two zeros, or
  // texts that the locale treats as equal.
  CreateTable("Claves", KeyTable({"I", {fieldNo}, false, false, {c.descending}}, c.locale));
  auto cursor = Open("Claves");
  TRecordBuffer r(*cursor);
  for (const std::string& value : c.values) {
    r.Clear();
    Put(r, c.field, value);
    cursor->AppendRecord(r.Span());
  }
  cursor->SwitchToIndex(1);
  const TFieldDesc& field = cursor->FieldAt(static_cast<std::size_t>(fieldNo));
  // The tokens are filled in by hand, so the estimate is tested without parsing an expression.
  TExpToken column;
  column.kind = etColumnName;
  column.fieldNumber = fieldNo;
  column.type = field.FieldType;

  // Integers are compared and not subtracted, since the lists hold both ends of the 32-bit range.
  // Text goes through the table's locale so that the count follows the same order as the index.
  auto compare = [&](const std::string& a, const std::string& b) {
    if (!text) {
      const long long x = std::stoll(a), y = std::stoll(b);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    const int result = LocaleCompareText(c.locale, a.c_str(), b.c_str(), false);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
  };
  // What the index ranges promise: NULL only meets "=" and "<>" NULL, and a
  // value "<>" a constant keeps the NULL records.
  auto accepts = [&](std::uint8_t op, std::string v, std::string k) {
    // A NULL string is the empty string; other NULLs only meet "=" NULL
    // (and ">=", "<=" NULL, which mean it) and "<>", which keeps them.
    if (text) {
      // The parameters are copies, so clearing them leaves the case's value list alone.
      if (v == kNull) v.clear();
      if (k == kNull) k.clear();
    } else if (k == kNull) {
      if (op == ocEqual || op == ocGreaterEqual || op == ocLessEqual) return v == kNull;
      if (op == ocNotEqual) return v != kNull;
      return false;
    } else if (v == kNull) {
      return op == ocNotEqual;
    }
    // Empty strings are settled before the locale is asked: empty against empty gives 0, empty
    // against "a" gives -1, and "a" against empty gives 1.
    const int r =
        text && (v.empty() || k.empty()) ? (v.empty() ? (k.empty() ? 0 : -1) : 1) : compare(v, k);
    // The record's value stands on the left, so ocGreater means value > constant. The default
    // branch is ocLessEqual, the only one left of the six operators tried below.
    switch (op) {
      case ocEqual:
        return r == 0;
      case ocNotEqual:
        return r != 0;
      case ocGreater:
        return r > 0;
      case ocLess:
        return r < 0;
      case ocGreaterEqual:
        return r >= 0;
      default:
        return r <= 0;
    }
  };
  std::vector<std::string> constants = c.values;
  constants.push_back(kNull);
  for (std::uint8_t op : {ocEqual, ocNotEqual, ocGreater, ocLess, ocGreaterEqual, ocLessEqual}) {
    for (const std::string& k : constants) {
      // For text, a NULL constant is tried only with "=", ">=" and "<=".
      if (k == kNull && text && (op == ocGreater || op == ocLess || op == ocNotEqual)) continue;
      TExpToken constant;
      constant.kind = etConstantValue;
      if (k == kNull) {
        constant.isNull = true;
      } else if (text) {
        constant.SetStringValue(k);
      } else {
        constant.SetInt32Value(std::stoi(k));
      }
      std::int32_t expected = 0;
      // In the "integers" case, "=" 0 expects 2 because zero is stored twice, and ">" 5 expects 2,
      // for 12 and the largest integer. "<>" 5 expects 7 of the 8 records, the NULL one included.
      for (const std::string& v : c.values) expected += accepts(op, v, k) ? 1 : 0;
      // Although it is called an estimate, the number must match exactly here.
      EXPECT_EQ(cursor->EstimateCondition(op, column, 0, &constant), expected)
          << "operator " << int(op) << " constant " << k;
    }
  }
}

// The integer limits test conditions with nothing beyond them, such as ">" the largest value. The
// descending case checks that the ranges still hold when the larger values come first in the
// index. The locale case mixes accents and case, so that one constant can match several different
// texts.
INSTANTIATE_TEST_SUITE_P(
    Conditions, ConditionRangeTest,
    ::testing::Values(TConditionCase{"integers",
                                     false,
                                     0,
                                     "N",
                                     {"-3", "0", "0", "5", "12", kNull, std::to_string(INT32_MAX),
                                      std::to_string(INT32_MIN)}},
                      TConditionCase{"descending integers",
                                     true,
                                     0,
                                     "N",
                                     {"-3", "0", "5", "12", kNull, std::to_string(INT32_MAX)}},
                      TConditionCase{"bytes", false, 0, "T", {"a", "ab", "b", "B", "abc", "\xE1"}},
                      TConditionCase{"a locale with equal characters",
                                     false,
                                     kSpanish,
                                     "T",
                                     {"a", "\xE1", "A", "ab", "aB", "Ab", "AB", "b",
                                      "\xE0"
                                      "b",
                                      "c"}}),
    [](const auto& info) {
      // The same stripping as for the ordering cases, so these descriptions must also stay
      // distinct without their spaces.
      std::string name;
      for (const char* p = info.param.what; *p != 0; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

TEST_F(CursorTest, GreaterThanTheLargestIntegerIsEmpty) {
  CreateTable("Claves", KeyTable({"I", {1}, true}, 0));
  auto cursor = Open("Claves");
  cursor->SwitchToIndex(1);
  TKeyBuffer key{};
  TRecordBuffer r(*cursor);
  r.Int("N", INT32_MAX);
  cursor->BuildKeyFromRecord(r.Span(), key);
  TKeyBuffer highest{};
  cursor->SetHighestKey(highest);
  // Steps the 4-byte integer in the key to the next one, which is where a range for ">" would
  // begin. The flag byte in front of it is 1 for a value that is not NULL, so finding 2 there
  // shows that the step overflowed all four bytes.
  cursor->NextKey(key, 4, ftInteger);
  // The step carried into the null flag, above every key.
  EXPECT_EQ(key[0], 2);
  // A range that starts above the highest key can hold no record, so the condition is empty and
  // does not wrap round to the smallest values.
  EXPECT_GT(cursor->CompareKeys(key.data(), highest.data(), cursor->GetKeyLength()), 0);
}

// The indexes are numbered by their place in the definition: 0 is the unnamed one, AB is 1, BA is
// 2 and CSinCaso is 3. The number returned is checked only after the call has succeeded.
TEST_F(CursorTest, AnIndexServesTheFieldsItStartsWith) {
  CreateTable(
      "Claves",
      MakeDefinition(
          {{"A", ftInteger}, {"B", ftInteger}, {"C", ftString, 8}},
          {{"", {-1}, true}, {"AB", {1, 2}}, {"BA", {2, 1}}, {"CSinCaso", {3}, false, true}}));
  auto cursor = Open("Claves");
  std::uint8_t index = 0;
  const std::vector<std::int16_t> a{1}, ba{2, 1}, ab{1, 2}, abc{1, 2, 3}, c{3};
  // A alone is served by AB, which starts with it, although the index has a second field.
  ASSERT_TRUE(cursor->FindIndexForFields(1, a, false, false, index));
  EXPECT_EQ(index, 1);
  // The order of the fields counts: {2, 1} finds BA, while {1, 2} finds AB.
  ASSERT_TRUE(cursor->FindIndexForFields(2, ba, false, false, index));
  EXPECT_EQ(index, 2);
  ASSERT_TRUE(cursor->FindIndexForFields(2, ab, false, false, index));
  EXPECT_EQ(index, 1);
  // AB covers only the first two of the three fields, and that is not enough.
  EXPECT_FALSE(cursor->FindIndexForFields(3, abc, false, false, index));
  // A string field needs the case-insensitivity asked for.
  EXPECT_FALSE(cursor->FindIndexForFields(1, c, false, false, index));
  ASSERT_TRUE(cursor->FindIndexForFields(1, c, false, true, index));
  EXPECT_EQ(index, 3);
  // Index names are matched without regard to case.
  EXPECT_TRUE(cursor->IndexExists("csincaso"));
  EXPECT_FALSE(cursor->IndexExists("CA"));
}

}  // namespace quarix
