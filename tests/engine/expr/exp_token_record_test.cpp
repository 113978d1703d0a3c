/*
 * Pins the byte form in which an expression node is stored and read back. Sample nodes of varied
 * kinds and value types go through WriteRecord and ReadRecord and are then compared field by
 * field. Further tests fix the leading bytes, cut a record at every length and damage one item at
 * a time. A refused record must give one particular error code and leave the target node as it
 * was, and the writer must refuse nodes that break the limits the reader enforces.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/db/bcd.h"
#include "engine/core/engine_error.h"
#include "engine/expr/exp_token.h"

namespace quarix {
namespace {

// Reads into a fresh node and turns the outcome into a code, with 0 meaning that the record was
// accepted. Only engine errors are caught, so an exception of another type still fails the calling
// test.
TErrorCode ReadError(const std::vector<std::uint8_t>& bytes, std::size_t position = 0) {
  TExpToken node;
  try {
    node.ReadRecord(bytes, position);
  } catch (const EQuarixEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

void ExpectSameRecordFields(const TExpToken& a, const TExpToken& b) {
  EXPECT_TRUE(TExpToken::SameNode(a, b));
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.optimizeLevel, b.optimizeLevel);
  EXPECT_EQ(a.fieldNumber, b.fieldNumber);
  EXPECT_EQ(a.isNull, b.isNull);
  EXPECT_EQ(a.leftPosition, b.leftPosition);
  EXPECT_EQ(a.rightPosition, b.rightPosition);
  EXPECT_EQ(a.argumentsPosition, b.argumentsPosition);
  // Only the number of arguments is compared, because reading one record sizes the list but leaves
  // its slots null.
  EXPECT_EQ(a.arguments.size(), b.arguments.size());
  // The size check has to be an ASSERT: with unequal sizes the memcmp below could run past the end
  // of the smaller value.
  ASSERT_EQ(a.size, b.size);
  EXPECT_EQ(std::memcmp(a.Value(), b.Value(), static_cast<std::size_t>(a.size)), 0);
}

// One node of each kind, each with another value type.
std::vector<std::unique_ptr<TExpToken>> SampleNodes() {
  std::vector<std::unique_ptr<TExpToken>> nodes;
  // The nodes live on the heap, so the returned reference stays valid while later calls make the
  // vector grow.
  const auto add = [&](TExpKind kind, TExpCode code) -> TExpToken& {
    nodes.push_back(std::make_unique<TExpToken>());
    TExpToken& n = *nodes.back();
    n.kind = kind;
    n.code = code;
    return n;
  };
  add(etUnaryOperator, ocNegate).SetInt32Value(-7);
  add(etBinaryOperator, ocAdd).SetInt64Value(-5'000'000'000);
  TExpToken& cmp = add(etCompareOperator, ocEqual);
  cmp.SetStringValue("Fernández");
  cmp.compareLength = 4;
  cmp.caseInsensitive = true;
  TExpToken& like = add(etExtendedOperator, ocNotLike);
  like.SetBooleanValue(true);
  like.arguments.resize(2);
  // Positions must lie past the node's own record and within the data. Two argument records of at
  // least 111 bytes from 200 reach 422, which fits the 1000 bytes the round-trip test provides;
  // three from 500 reach 833.
  like.argumentsPosition = 200;
  like.optimizeLevel = 2;
  TExpToken& column = add(etColumnName, ocNone);
  column.columnName = std::string(255, 'c');
  column.text = "Diario." + column.columnName;
  column.fieldNumber = -2;
  column.type = ftDate;
  column.SetValueSize(4);
  TExpToken& constant = add(etConstantValue, ocNone);
  constant.SetFloatValue(2.5);
  constant.subType = fstMoney;
  constant.reserved = 9;
  add(etUnnamed, ocNone).isNull = true;
  TExpToken& function = add(etFunctionName, fcCase);
  function.text = "CASE";
  function.type = ftBCD;
  function.scale = 2;
  function.SetValueSize(kBcdSize);
  const TBcd bcd = CurrencyToBCD(12'345, 2);
  std::memcpy(function.Value(), bcd.data(), bcd.size());
  function.leftPosition = 300;
  function.rightPosition = 400;
  function.arguments.resize(3);
  function.argumentsPosition = 500;
  // The remaining value types on constants.
  const TFieldType more[] = {ftSmallInt, ftWord, ftTime, ftTimeStamp, ftBytes, ftVarBytes, ftBlob};
  for (const TFieldType t : more) {
    TExpToken& n = add(etConstantValue, ocNone);
    n.type = t;
    n.SetValueSize(t == ftSmallInt || t == ftWord ? 2 : t == ftTime ? 4 : 8);
    // Each byte of a value differs from its neighbours, so a shifted or shortened copy shows up in
    // the comparison.
    for (std::int32_t i = 0; i < n.size; ++i) n.Value()[i] = static_cast<std::uint8_t>(0xF0 + i);
  }
  return nodes;
}

TEST(ExpTokenRecord, EveryKindAndValueTypeRoundTrips) {
  for (const auto& node : SampleNodes()) {
    std::vector<std::uint8_t> buffer(3, 0xEE);  // a record need not start at 0
    const std::size_t end = node->WriteRecord(buffer, 3);
    EXPECT_EQ(end, 3 + node->RecordSize());
    // 111 is the size with empty text, column name and value: 19 items with a 4-byte length prefix
    // make 76 bytes, and the fixed-size contents make the other 35.
    EXPECT_EQ(node->RecordSize(), 111 + node->text.size() + node->columnName.size() +
                                      static_cast<std::size_t>(node->size));
    buffer.resize(1000, 0);  // room for the sub-trees the positions point at
    TExpToken back;
    EXPECT_EQ(back.ReadRecord(buffer, 3), end);
    ExpectSameRecordFields(*node, back);
  }
}

TEST(ExpTokenRecord, LayoutIsLengthPrefixedLittleEndian) {
  TExpToken n;
  n.kind = etConstantValue;
  n.text = "7";
  n.SetInt32Value(0x01020304);
  std::vector<std::uint8_t> b;
  // 111 fixed bytes, 1 for the text "7", none for the column name and 4 for the integer give 116.
  ASSERT_EQ(n.WriteRecord(b, 0), 116u);
  // Covers the first eight items, 46 bytes in all. The integer 0x01020304 appears as 4, 3, 2, 1,
  // so the value item also shows the byte order.
  const std::vector<std::uint8_t> head = {1, 0, 0, 0, '7', 1, 0, 0, 0, etConstantValue,
                                          1, 0, 0, 0, 0,   1, 0, 0, 0, 0,
                                          0, 0, 0, 0,                 // column name
                                          2, 0, 0, 0, 0,   0,         // field number
                                          4, 0, 0, 0, 4,   0, 0, 0,   // value size
                                          4, 0, 0, 0, 4,   3, 2, 1};  // value
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + head.size()), head);
}

TEST(ExpTokenRecord, EveryCutRecordIsRefused) {
  for (const auto& node : SampleNodes()) {
    // The buffer will hold this one record and nothing after it, so positions pointing at
    // sub-trees would be refused by themselves and hide the effect of the cut.
    node->leftPosition = node->rightPosition = node->argumentsPosition = 0;
    node->arguments.clear();
    std::vector<std::uint8_t> full;
    node->WriteRecord(full, 0);
    for (std::size_t n = 0; n < full.size(); ++n) {
      // The copy is exactly n bytes long, so the reader is told the true end of the data and
      // cannot find the missing bytes behind it.
      const std::vector<std::uint8_t> cut(full.begin(), full.begin() + n);
      EXPECT_EQ(ReadError(cut), QUARIX_REMOTEINVREQUEST) << node->text << " cut at " << n;
    }
    EXPECT_EQ(ReadError(full), 0);
  }
  EXPECT_EQ(ReadError({}, 5), QUARIX_REMOTEINVREQUEST);
}

// A well-formed record of a constant, with the byte offset of each item's
// length prefix so that tests can corrupt one item.
struct TSample {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> items;
};

TSample Sample() {
  TExpToken n;
  n.kind = etConstantValue;
  n.text = "'ab'";
  n.SetStringValue("ab");
  TSample s;
  n.WriteRecord(s.bytes, 0);
  // Steps from prefix to prefix. The text 'ab' with its quotes has 4 bytes, so the first item
  // starts at 0 and the second at 0 + 4 + 4 = 8.
  for (std::size_t p = 0; p < s.bytes.size();) {
    s.items.push_back(p);
    std::uint32_t len = 0;
    std::memcpy(&len, &s.bytes[p], 4);
    p += 4 + len;
  }
  EXPECT_EQ(s.items.size(), 19u);
  return s;
}

// Overwrites four bytes in place. At an item's offset this changes its length prefix, and at
// offset + 4 it changes the content.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  std::memcpy(&b[at], &v, 4);
}

TEST(ExpTokenRecord, HostileItemsAreRefusedAndLeaveTheNodeAlone) {
  // Indexes into TSample::items, in the order the items are written. The gaps are items that no
  // case here corrupts.
  enum {
    kText = 0,
    kKind = 1,
    kCode = 2,
    kLevel = 3,
    kName = 4,
    kField = 5,
    kSize = 6,
    kValue = 7,
    kNull = 8,
    kCompare = 9,
    kType = 12,
    kLeft = 15,
    kCount = 17,
    kArgs = 18
  };
  const struct Case {
    const char* what;
    void (*corrupt)(TSample&);
  } cases[] = {
      {"text longer than the data",
       [](TSample& s) { Put32(s.bytes, s.items[kText], 0xFFFFFFF0u); }},
      {"kind with a wrong item length", [](TSample& s) { Put32(s.bytes, s.items[kKind], 2); }},
      {"unknown kind", [](TSample& s) { s.bytes[s.items[kKind] + 4] = 9; }},
      {"kind 0", [](TSample& s) { s.bytes[s.items[kKind] + 4] = 0; }},
      {"unused code", [](TSample& s) { s.bytes[s.items[kCode] + 4] = 103; }},
      {"optimisation level 3", [](TSample& s) { s.bytes[s.items[kLevel] + 4] = 3; }},
      {"column name of 256", [](TSample& s) { Put32(s.bytes, s.items[kName], 256); }},
      {"field number of 4 bytes", [](TSample& s) { Put32(s.bytes, s.items[kField], 4); }},
      {"negative value size", [](TSample& s) { Put32(s.bytes, s.items[kSize] + 4, 0xFFFFFFFFu); }},
      {"value size not the value length",
       [](TSample& s) { Put32(s.bytes, s.items[kSize] + 4, 2); }},
      {"huge value", [](TSample& s) { Put32(s.bytes, s.items[kValue], 0x7FFFFFFFu); }},
      {"string without terminator", [](TSample& s) { s.bytes[s.items[kValue] + 4 + 2] = 'c'; }},
      {"NULL flag 2", [](TSample& s) { s.bytes[s.items[kNull] + 4] = 2; }},
      {"negative compare length",
       [](TSample& s) { Put32(s.bytes, s.items[kCompare] + 4, 0x80000000u); }},
      {"unknown type", [](TSample& s) { s.bytes[s.items[kType] + 4] = 13; }},
      {"left position past the data", [](TSample& s) { Put32(s.bytes, s.items[kLeft] + 4, 5000); }},
      {"left position inside the record",
       [](TSample& s) { Put32(s.bytes, s.items[kLeft] + 4, 4); }},
      {"two billion arguments",
       [](TSample& s) {
         Put32(s.bytes, s.items[kCount] + 4, 0x7FFFFFFFu);
         // The position is made valid and spare bytes are added so that only the count can be at
         // fault: 1000 bytes have room for 9 records of 111 bytes. The size must be taken before
         // the resize, as it marks the end of the record.
         Put32(s.bytes, s.items[kArgs] + 4, static_cast<std::uint32_t>(s.bytes.size()));
         s.bytes.resize(s.bytes.size() + 1000);
       }},
      {"arguments without a position",
       [](TSample& s) {
         Put32(s.bytes, s.items[kCount] + 4, 1);
         s.bytes.resize(s.bytes.size() + 200);
       }},
  };
  for (const Case& c : cases) {
    TSample s = Sample();
    c.corrupt(s);
    TExpToken node;
    // Preset contents reveal a reader that fills in fields before it has checked the whole record.
    node.text = "untouched";
    node.SetInt32Value(42);
    try {
      node.ReadRecord(s.bytes, 0);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QUARIX_REMOTEINVREQUEST) << c.what;
      EXPECT_NE(e.ErrorInfo().Message.find("expression node record"), std::string::npos);
    }
    EXPECT_EQ(node.text, "untouched") << c.what;
    EXPECT_EQ(node.type, ftInteger) << c.what;
  }
}

TEST(ExpTokenRecord, ArgumentCountWithinTheDataAndLegacyKindsAreRead) {
  TSample s = Sample();
  Put32(s.bytes, s.items[17] + 4, 2);
  Put32(s.bytes, s.items[18] + 4, static_cast<std::uint32_t>(s.bytes.size()));
  s.bytes[s.items[1] + 4] = 12;  // extended operator as peers of 4.05 number it
  // Room for two records of the smallest size, starting where the position written above points.
  s.bytes.resize(s.bytes.size() + 2 * 111, 0);
  TExpToken node;
  EXPECT_NO_THROW(node.ReadRecord(s.bytes, 0));
  EXPECT_EQ(node.kind, 12);
  ASSERT_EQ(node.arguments.size(), 2u);
  EXPECT_EQ(node.arguments[0], nullptr);
}

TEST(ExpTokenRecord, WriterRefusesWhatTheReaderWouldRefuse) {
  TExpToken n;
  n.kind = etColumnName;
  n.columnName = std::string(256, 'x');
  std::vector<std::uint8_t> b;
  EXPECT_THROW(n.WriteRecord(b, 0), EQuarixEngineError);
  // With the name valid again, only the size, one byte more than the value buffer holds, can cause
  // the second refusal.
  n.columnName = "x";
  n.size = n.ValueCapacity() + 1;
  EXPECT_THROW(n.WriteRecord(b, 0), EQuarixEngineError);
}

}  // namespace
}  // namespace quarix
