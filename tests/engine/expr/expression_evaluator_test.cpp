/*
 * Fixes what expressions evaluate to, from single operators up to whole filters. The first tests
 * call the operator functions directly on constant nodes. The fixture then parses text and binds
 * columns by hand, without the verifier, while the pipeline tests take the full path of parsing,
 * verifying, preparing and evaluating over the test record. Evaluation writes each result into a
 * node, so many tests preset that node to tell a written result from an untouched one. The last
 * tests feed in damaged or incomplete nodes that the parser would not build.
 */
#include "engine/expr/expression_evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "engine/core/engine_error.h"
#include "engine/expr/expression_eval_support.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_sources.h"
#include "engine/expr/expression_values.h"

namespace quarix {
namespace {

using namespace quarix::testing;

constexpr TLocaleId kSpanish = 0x0C0A;
using Make = std::function<TExpressionPtr()>;

// Comparisons write TRUE as all 16 bits set; a result node of a type other
// than BOOLEAN keeps that, and a preset value shows an untouched node.
constexpr std::uint16_t kTrue = 0xFFFF;
constexpr std::uint16_t kUntouched = 0x1234;

// Operands are given as functions, so each case builds its own nodes when it runs and the table
// holds no node ownership.
struct TCompareCase {
  const char* name;
  Make left;
  TExpCode code;
  Make right;
  std::uint16_t expected;
};

// Operands of different types are brought to a common form first. WORD 65000 read as a signed
// 16-bit number would be -536 and lose against -1. A date equals the timestamp day * 86'400'000,
// and one millisecond more makes the timestamp later. Pairs that have no comparison leave the
// result node as it was.
TEST(EvaluateOperator, ComparesTheTypePairsOfTheEngine) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::int32_t day = Day(2024, 3, 1);
  const TCompareCase cases[] = {
      {"int = smallint", [] { return IntNode(5); }, ocEqual, [] { return SmallNode(5); }, kTrue},
      {"int < largeint", [] { return IntNode(5); }, ocLess, [] { return LargeNode(5'000'000'000); },
       kTrue},
      {"word is unsigned", [] { return WordNode(65000); }, ocGreater, [] { return SmallNode(-1); },
       kTrue},
      {"int < float", [] { return IntNode(3); }, ocLess, [] { return FloatNode(3.5); }, kTrue},
      {"int = bcd", [] { return IntNode(12); }, ocEqual, [] { return BcdNode(120'000, 4); }, kTrue},
      {"bcd > int", [] { return BcdNode(15'000, 4); }, ocGreater, [] { return IntNode(1); }, kTrue},
      {"float = bcd", [] { return FloatNode(0.5); }, ocEqual, [] { return BcdNode(5'000, 4); },
       kTrue},
      {"bcd <= bcd", [] { return BcdNode(1, 4); }, ocLessEqual, [] { return BcdNode(1, 4); },
       kTrue},
      {"largeint = largeint", [] { return LargeNode(-(std::int64_t{1} << 62)); }, ocNotEqual,
       [] { return LargeNode(-(std::int64_t{1} << 62) + 1); }, kTrue},
      {"date = timestamp", [day] { return DateNode(day); }, ocEqual,
       [day] { return StampNode(day * 86'400'000.0); }, kTrue},
      {"date < timestamp", [day] { return DateNode(day); }, ocLess,
       [day] { return StampNode(day * 86'400'000.0 + 1); }, kTrue},
      {"timestamp >= date", [day] { return StampNode(day * 86'400'000.0); }, ocGreaterEqual,
       [day] { return DateNode(day + 1); }, 0},
      {"time < time", [] { return TimeNode(1000); }, ocLess, [] { return TimeNode(2000); }, kTrue},
      {"boolean = integer by zero-ness", [] { return BoolNode(true); }, ocEqual,
       [] { return IntNode(7); }, kTrue},
      {"integer <> boolean", [] { return IntNode(0); }, ocNotEqual, [] { return BoolNode(false); },
       0},
      {"booleans have no order", [] { return BoolNode(true); }, ocGreater,
       [] { return BoolNode(false); }, kUntouched},
      {"texts", [] { return StrNode("abc"); }, ocLess, [] { return StrNode("abd"); }, kTrue},
      {"trailing blanks count", [] { return StrNode("abc"); }, ocEqual,
       [] { return StrNode("abc "); }, 0},
      {"text against integer", [] { return StrNode("5"); }, ocEqual, [] { return IntNode(5); },
       kUntouched},
      {"text >= untyped NULL", [] { return StrNode("a"); }, ocGreaterEqual,
       [] { return NullNode(); }, kTrue},
      {"text > untyped NULL as an empty text", [] { return StrNode("a"); }, ocGreater,
       [] { return NullNode(); }, kTrue},
      {"text < untyped NULL", [] { return StrNode("a"); }, ocLess, [] { return NullNode(); }, 0},
      {"date against integer", [day] { return DateNode(day); }, ocEqual, [] { return IntNode(5); },
       kUntouched},
      {"NaN is not equal", [nan] { return FloatNode(nan); }, ocEqual,
       [nan] { return FloatNode(nan); }, 0},
      {"NaN is unequal", [nan] { return FloatNode(nan); }, ocNotEqual,
       [nan] { return FloatNode(nan); }, kTrue},
      {"NaN has no order", [nan] { return FloatNode(nan); }, ocLessEqual,
       [] { return FloatNode(1); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto l = c.left();
    const auto r = c.right();
    TExpToken result;
    // The type is deliberately not BOOLEAN, so the raw 0xFFFF or the preset value can be seen
    // after the call.
    result.type = ftInteger;
    WriteValue<std::uint16_t>(result, kUntouched);
    EvaluateOperator(c.code, *l, *r, 0, result);
    EXPECT_EQ(As<std::uint16_t>(result), c.expected);
  }
}

TEST(EvaluateOperator, BytesCompareOverTheLeftSize) {
  auto a = Constant(ftBytes, std::uint32_t{0x04030201});
  auto b = Constant(ftBytes, std::uint32_t{0x04030201});
  TExpToken result;
  result.type = ftBoolean;
  EvaluateOperator(ocEqual, *a, *b, 0, result);
  EXPECT_EQ(As<std::uint16_t>(result), 1);  // a BOOLEAN node is normalised
  // Only the fourth byte now differs. The operands are unequal while the left size is 4 and equal
  // again once it is cut to 3.
  b->Value()[3] = 9;
  EvaluateOperator(ocEqual, *a, *b, 0, result);
  EXPECT_EQ(As<std::uint16_t>(result), 0);
  a->size = 3;  // only the left size counts
  EvaluateOperator(ocEqual, *a, *b, 0, result);
  EXPECT_EQ(As<std::uint16_t>(result), 1);
}

// Equality treats NULL as a value of its own: it equals NULL and differs from 5. Of the ordering
// operators, >= and <= hold between two NULLs, and an order against a number is FALSE when one
// side is NULL. The result is always TRUE or FALSE here, never NULL.
TEST(EvaluateOperator, NullRules) {
  struct TNullCase {
    const char* name;
    Make left;
    TExpCode code;
    Make right;
    bool expected;
  };
  const auto nullInt = [] { return NullNode(ftInteger); };
  // Shows that = and > treat a NULL text differently: > compares the bytes left in the node, so
  // "abc" is above "a", while = goes by the flag and finds it different from "abc".
  const auto nullText = [] {
    // A NULL text whose bytes still hold a value: no NULL rule for '>'.
    auto n = StrNode("abc");
    n->isNull = true;
    return n;
  };
  const TNullCase cases[] = {
      {"NULL = NULL", [] { return NullNode(); }, ocEqual, [] { return NullNode(); }, true},
      {"NULL <> NULL", [] { return NullNode(); }, ocNotEqual, [] { return NullNode(); }, false},
      {"5 = NULL", [] { return IntNode(5); }, ocEqual, [] { return NullNode(); }, false},
      {"5 <> NULL", [] { return IntNode(5); }, ocNotEqual, [] { return NullNode(); }, true},
      {"NULL col > 3", nullInt, ocGreater, [] { return IntNode(3); }, false},
      {"NULL col < 3", nullInt, ocLess, [] { return IntNode(3); }, false},
      {"NULL col >= 3", nullInt, ocGreaterEqual, [] { return IntNode(3); }, false},
      {"NULL >= NULL", nullInt, ocGreaterEqual, nullInt, true},
      {"NULL <= NULL", nullInt, ocLessEqual, nullInt, true},
      {"NULL > NULL", nullInt, ocGreater, nullInt, false},
      {"NULL < NULL", nullInt, ocLess, nullInt, false},
      {"empty NULL text > 'a'", [] { return NullNode(ftString); }, ocGreater,
       [] { return StrNode("a"); }, false},
      {"NULL text compares its bytes", nullText, ocGreater, [] { return StrNode("a"); }, true},
      {"NULL text = 'abc' by the rule", nullText, ocEqual, [] { return StrNode("abc"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto l = c.left();
    const auto r = c.right();
    TExpToken result;
    result.type = ftBoolean;
    EvaluateOperator(c.code, *l, *r, 0, result);
    EXPECT_EQ(As<std::uint16_t>(result), c.expected ? 1 : 0);
    EXPECT_FALSE(result.isNull);
  }
}

TEST(EvaluateOperator, ArithmeticWithNullIsNullAndZeroed) {
  for (const TExpCode code : {ocAdd, ocSubtract, ocMultiply, ocDivide, fcMod}) {
    TExpToken result;
    result.type = ftInteger;
    result.size = 4;
    // The 99 proves that a NULL operand clears the value bytes as well as setting the flag.
    // Division by zero sets only the flag, as IsNullKeeping checks further down.
    WriteValue<std::int32_t>(result, 99);
    EvaluateOperator(code, *IntNode(5), *NullNode(ftInteger), 0, result);
    EXPECT_TRUE(result.isNull);
    EXPECT_EQ(As<std::int32_t>(result), 0);
  }
  // Texts are joined as they stand, NULL or not.
  auto nullText = StrNode("x");
  nullText->isNull = true;
  TExpToken joined;
  joined.type = ftString;
  EvaluateOperator(ocAdd, *StrNode("ab"), *nullText, 0, joined);
  EXPECT_FALSE(joined.isNull);
  EXPECT_EQ(joined.StringValue(), "abx");
}

struct TArithmeticCase {
  const char* name;
  Make left;
  TExpCode code;
  Make right;
  std::function<void(const TExpToken&)> check;
};

// T must be the type the operator is expected to write. Reading another width would look at the
// wrong bytes, since the result node's declared type is not consulted.
template <class T>
std::function<void(const TExpToken&)> Is(T expected) {
  return [expected](const TExpToken& r) {
    EXPECT_FALSE(r.isNull);
    EXPECT_EQ(As<T>(r), expected);
  };
}
std::function<void(const TExpToken&)> IsAmount(TCurrency expected) {
  return [expected](const TExpToken& r) {
    EXPECT_FALSE(r.isNull);
    EXPECT_EQ(AmountOf(r), expected);
  };
}
// For a divisor of zero: the result is flagged NULL but its value bytes keep what was there
// before.
std::function<void(const TExpToken&)> IsNullKeeping(std::int32_t bytes) {
  return [bytes](const TExpToken& r) {
    EXPECT_TRUE(r.isNull);
    EXPECT_EQ(As<std::int32_t>(r), bytes);
  };
}

// Integer results wrap to their width: 65536 * 65536 is 2^32, whose low 32 bits are 0. MOD takes
// the sign of the left operand, so -7 MOD 2 is -1 and 7 MOD -2 is 1. Dates use only the low 32
// bits of a large integer, so adding 2^32 + 2 moves the date by 2 days.
TEST(EvaluateOperator, ArithmeticByOperandTypes) {
  // 2024 is a leap year, so the two dates are 29 days apart.
  const std::int32_t feb1 = Day(2024, 2, 1);
  const std::int32_t mar1 = Day(2024, 3, 1);
  // The smallest integer MOD -1 needs care in the evaluator, because the matching C++ division
  // overflows. The expected remainder is 0 in both widths.
  const std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
  // Decimal amounts are in ten-thousandths. 0.0003 * 0.5 is 0.00015, a tie that goes to the even
  // 0.0002, while 0.0001 * 0.5 goes to 0. A product is rounded to the left operand's scale: 1.25 *
  // 1.25 is 1.5625 and becomes 1.56, that is 15'600. Mixing a decimal with a float gives a float.
  const TArithmeticCase cases[] = {
      {"smallint sums widen", [] { return SmallNode(30000); }, ocAdd,
       [] { return SmallNode(30000); }, Is<std::int32_t>(60000)},
      {"integer sum wraps", [] { return IntNode(2147483647); }, ocAdd, [] { return IntNode(1); },
       Is<std::int32_t>(-2147483647 - 1)},
      {"word widens unsigned", [] { return WordNode(65535); }, ocAdd, [] { return IntNode(1); },
       Is<std::int32_t>(65536)},
      {"largeint sum wraps", [] { return LargeNode(std::numeric_limits<std::int64_t>::max()); },
       ocAdd, [] { return SmallNode(1); }, Is<std::int64_t>(min64)},
      {"integer product wraps", [] { return IntNode(65536); }, ocMultiply,
       [] { return IntNode(65536); }, Is<std::int32_t>(0)},
      {"largeint product", [] { return LargeNode(3'000'000'000); }, ocMultiply,
       [] { return IntNode(-3); }, Is<std::int64_t>(-9'000'000'000)},
      {"integer difference", [] { return IntNode(-2147483647 - 1); }, ocSubtract,
       [] { return IntNode(1); }, Is<std::int32_t>(2147483647)},
      {"7 / 2", [] { return IntNode(7); }, ocDivide, [] { return IntNode(2); }, Is<double>(3.5)},
      {"7 / 0", [] { return IntNode(7); }, ocDivide, [] { return IntNode(0); },
       IsNullKeeping(0x5555)},
      {"7 / 0.0", [] { return IntNode(7); }, ocDivide, [] { return FloatNode(0.0); },
       IsNullKeeping(0x5555)},
      {"7 MOD 0", [] { return IntNode(7); }, fcMod, [] { return IntNode(0); },
       IsNullKeeping(0x5555)},
      {"7 MOD -2", [] { return IntNode(7); }, fcMod, [] { return IntNode(-2); },
       Is<std::int32_t>(1)},
      {"-7 MOD 2", [] { return IntNode(-7); }, fcMod, [] { return IntNode(2); },
       Is<std::int32_t>(-1)},
      {"min MOD -1", [] { return IntNode(-2147483647 - 1); }, fcMod, [] { return IntNode(-1); },
       Is<std::int32_t>(0)},
      {"min64 MOD -1", [min64] { return LargeNode(min64); }, fcMod, [] { return IntNode(-1); },
       Is<std::int64_t>(0)},
      {"largeint MOD", [] { return LargeNode(10'000'000'001); }, fcMod, [] { return IntNode(10); },
       Is<std::int64_t>(1)},
      {"date - date", [mar1] { return DateNode(mar1); }, ocSubtract,
       [feb1] { return DateNode(feb1); }, Is<std::int32_t>(29)},
      {"date + 1", [feb1] { return DateNode(feb1); }, ocAdd, [] { return IntNode(1); },
       Is<std::int32_t>(feb1 + 1)},
      {"1 + date", [] { return IntNode(1); }, ocAdd, [feb1] { return DateNode(feb1); },
       Is<std::int32_t>(feb1 + 1)},
      {"date + low bits of a largeint", [feb1] { return DateNode(feb1); }, ocAdd,
       [] { return LargeNode((std::int64_t{1} << 32) + 2); }, Is<std::int32_t>(feb1 + 2)},
      {"date - integer", [mar1] { return DateNode(mar1); }, ocSubtract, [] { return SmallNode(1); },
       Is<std::int32_t>(mar1 - 1)},
      {"time - time", [] { return TimeNode(5000); }, ocSubtract, [] { return TimeNode(7000); },
       Is<std::int32_t>(-2000)},
      {"timestamp - timestamp", [] { return StampNode(1e9 + 250); }, ocSubtract,
       [] { return StampNode(1e9); }, Is<double>(250)},
      {"timestamp - date", [mar1] { return StampNode(mar1 * 86'400'000.0 + 10); }, ocSubtract,
       [mar1] { return DateNode(mar1); }, Is<double>(10)},
      {"timestamp + integer", [] { return StampNode(1000); }, ocAdd, [] { return IntNode(5); },
       Is<double>(1005)},
      {"float + integer", [] { return FloatNode(0.25); }, ocAdd, [] { return IntNode(2); },
       Is<double>(2.25)},
      {"float + bcd", [] { return FloatNode(0.5); }, ocAdd, [] { return BcdNode(12'500, 4); },
       Is<double>(1.75)},
      {"bcd - float", [] { return BcdNode(12'500, 4); }, ocSubtract, [] { return FloatNode(0.25); },
       Is<double>(1.0)},
      {"float * bcd", [] { return FloatNode(2); }, ocMultiply, [] { return BcdNode(12'500, 4); },
       Is<double>(2.5)},
      {"bcd + integer", [] { return BcdNode(12'500, 2); }, ocAdd, [] { return IntNode(2); },
       IsAmount(32'500)},
      {"integer - bcd", [] { return IntNode(2); }, ocSubtract, [] { return BcdNode(12'500, 2); },
       IsAmount(7'500)},
      {"bcd * integer", [] { return BcdNode(12'500, 4); }, ocMultiply, [] { return LargeNode(3); },
       IsAmount(37'500)},
      {"bcd * bcd halves to even", [] { return BcdNode(1, 4); }, ocMultiply,
       [] { return BcdNode(5'000, 4); }, IsAmount(0)},
      {"bcd * bcd halves to even, odd", [] { return BcdNode(3, 4); }, ocMultiply,
       [] { return BcdNode(5'000, 4); }, IsAmount(2)},
      {"bcd * bcd at the left scale", [] { return BcdNode(12'500, 2); }, ocMultiply,
       [] { return BcdNode(12'500, 4); }, IsAmount(15'600)},
      {"bcd / integer", [] { return BcdNode(10'000, 4); }, ocDivide, [] { return IntNode(3); },
       IsAmount(3'333)},
      {"integer / bcd", [] { return IntNode(2); }, ocDivide, [] { return BcdNode(30'000, 4); },
       IsAmount(6'667)},
      {"bcd / bcd", [] { return BcdNode(20'000, 4); }, ocDivide, [] { return BcdNode(30'000, 4); },
       IsAmount(6'667)},
      {"bcd / zero bcd", [] { return BcdNode(20'000, 4); }, ocDivide, [] { return BcdNode(0, 4); },
       IsNullKeeping(0x5555)},
      {"bcd / float", [] { return BcdNode(10'000, 4); }, ocDivide, [] { return FloatNode(4); },
       Is<double>(0.25)},
      {"text + integer is no pair", [] { return StrNode("a"); }, ocAdd, [] { return IntNode(1); },
       Is<std::int32_t>(0x5555)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto l = c.left();
    const auto r = c.right();
    TExpToken result;
    result.type = ftInteger;
    result.size = 4;
    // A recognisable preset: if the operand types form no pair, as with a text and an integer, it
    // must still be there afterwards.
    WriteValue<std::int32_t>(result, 0x5555);
    EvaluateOperator(c.code, *l, *r, 0, result);
    c.check(result);
  }
}

TEST(EvaluateOperator, CurrencyOverflowIsAFloatingPointError) {
  // This is 2^62. Doubled it is 2^63, one more than TCurrency can hold, and tripled it is further
  // beyond. Unlike plain integers, currency amounts must not wrap but raise EFloatRangeError.
  const TCurrency huge = std::numeric_limits<TCurrency>::max() / 2 + 1;
  TExpToken result;
  result.type = ftBCD;
  EXPECT_THROW(EvaluateOperator(ocMultiply, *BcdNode(huge, 4), *IntNode(3), 0, result),
               EFloatRangeError);
  EXPECT_THROW(EvaluateOperator(ocAdd, *BcdNode(huge, 4), *BcdNode(huge, 4), 0, result),
               EFloatRangeError);
  EXPECT_THROW(EvaluateOperator(ocDivide, *LargeNode(std::numeric_limits<std::int64_t>::max()),
                                *BcdNode(1, 4), 0, result),
               EFloatRangeError);
}

// Each operand type keeps its own width, so the smallest SMALLINT and INTEGER negate to
// themselves. The one result node is used for all types in turn, which shows that the operator
// does not depend on what the node held before.
TEST(EvaluateUnary, NegationAndPlusByType) {
  TExpToken r;
  EvaluateUnary(ocNegate, *SmallNode(-32768), r);
  EXPECT_EQ(As<std::int16_t>(r), -32768);  // 16 bits wrap
  EvaluateUnary(ocNegate, *IntNode(-2147483647 - 1), r);
  EXPECT_EQ(As<std::int32_t>(r), -2147483647 - 1);
  EvaluateUnary(ocNegate, *LargeNode(5), r);
  EXPECT_EQ(As<std::int64_t>(r), -5);
  EvaluateUnary(ocNegate, *FloatNode(2.5), r);
  EXPECT_EQ(As<double>(r), -2.5);
  // The amount is 1.2345 but the scale is 2, so the result is -1.23, or -12'300 ten-thousandths.
  EvaluateUnary(ocNegate, *BcdNode(12'345, 2), r);
  EXPECT_EQ(AmountOf(r), -12'300);  // written at the operand's scale
  EvaluateUnary(ocUnaryPlus, *TimeNode(77), r);
  EXPECT_EQ(As<std::int32_t>(r), 77);
  EvaluateUnary(ocNegate, *NullNode(ftInteger), r);
  EXPECT_TRUE(r.isNull);

  TExpToken b;
  b.type = ftBoolean;
  EvaluateUnary(ocNot, *NullNode(), b);  // the value bytes count, not the flag
  EXPECT_FALSE(b.isNull);
  EXPECT_EQ(As<std::uint16_t>(b), 1);
  EvaluateUnary(ocNot, *BoolNode(true), b);
  EXPECT_EQ(As<std::uint16_t>(b), 0);
}

// A length above 0 compares at most that many characters, so "abcdef" equals "abc" at 3 but "ab"
// does not. A length of 0 compares the whole texts.
TEST(EvaluateStringCompare, LengthCaseAndLocale) {
  TExpToken r;
  r.type = ftBoolean;
  EvaluateStringCompare(ocEqual, *StrNode("abcdef"), *StrNode("abc"), 3, false, 0, r);
  EXPECT_EQ(As<std::uint16_t>(r), 1);
  EvaluateStringCompare(ocEqual, *StrNode("ab"), *StrNode("abc"), 3, false, 0, r);
  EXPECT_EQ(As<std::uint16_t>(r), 0);
  EvaluateStringCompare(ocEqual, *StrNode("abc"), *StrNode("ABC"), 0, false, 0, r);
  EXPECT_EQ(As<std::uint16_t>(r), 0);
  EvaluateStringCompare(ocEqual, *StrNode("abc"), *StrNode("ABC"), 0, true, 0, r);
  EXPECT_EQ(As<std::uint16_t>(r), 1);
  EvaluateStringCompare(ocNotEqual, *StrNode("cafe"), *StrNode("caf\xE9"), 0, false, 0, r);
  EXPECT_EQ(As<std::uint16_t>(r), 1);
  // With locale 0 the accented letter is a different byte and the texts differ. Under the Spanish
  // locale the accent is ignored for equality.
  EvaluateStringCompare(ocEqual, *StrNode("cafe"), *StrNode("caf\xE9"), 0, false, kSpanish, r);
  EXPECT_EQ(As<std::uint16_t>(r), 1);
  EvaluateStringCompare(ocEqual, *NullNode(ftString), *NullNode(ftString), 0, false, 0, r);
  EXPECT_EQ(As<std::uint16_t>(r), 1);
  // The node held 1 from the line before, so 0 means the function wrote FALSE for a pair that is
  // not two texts. EvaluateOperator leaves its result alone in the same situation.
  EvaluateStringCompare(ocEqual, *StrNode("5"), *IntNode(5), 0, false, 0, r);
  EXPECT_EQ(As<std::uint16_t>(r), 0);
}

// Parses a filter over constants (and, when given, the test table's
// columns bound by hand) and evaluates it.
class EvaluateParsed : public ::testing::Test {
 protected:
  // Columns must be bound before evaluation, because the value callback finds a field by the
  // number that Bind stores. The returned node belongs to tree_ and is replaced by the next call.
  TExpToken& Run(const std::string& text, TLocaleId locale = 0) {
    TExpressionParser p;
    p.SetText(text);
    p.NextToken();
    tree_.reset(p.ParseExpression(pfPredicates));
    BindColumns(tree_.get());
    EvaluateExpression(tree_.get(), table_.record.data(), &table_, locale, &TTestTable::Value);
    return *tree_;
  }
  // Insists on a result that is not NULL and is exactly 0 or 1, so each predicate tested through
  // it also proves that it yields a normalised boolean.
  bool IsTrue(const std::string& text, TLocaleId locale = 0) {
    const TExpToken& r = Run(text, locale);
    EXPECT_FALSE(r.isNull) << text;
    const auto v = As<std::uint16_t>(r);
    EXPECT_TRUE(v == 0 || v == 1) << text;
    return v != 0;
  }
  // Walks the operands and the argument list, since a column may sit in either. Null children end
  // the recursion, so nodes with missing operands are fine.
  void BindColumns(TExpToken* n) {
    if (n == nullptr) return;
    if (n->kind == etColumnName) {
      EXPECT_TRUE(TTestTable::Bind(&table_, *n));
    }
    BindColumns(n->left);
    BindColumns(n->right);
    for (TExpToken* a : n->arguments) BindColumns(a);
  }

  TTestTable table_;
  TExpressionPtr tree_;
};

// There is no third truth value: a NULL text fails LIKE and therefore satisfies NOT LIKE. IN uses
// the same equality as =, so NULL is found in a list that contains NULL, and 2 NOT IN (1, NULL, 3)
// is TRUE.
TEST_F(EvaluateParsed, Predicates) {
  EXPECT_TRUE(IsTrue("'abc' LIKE 'a%'"));
  EXPECT_TRUE(IsTrue("'abc' LIKE 'a_c'"));
  EXPECT_FALSE(IsTrue("'abc' LIKE 'A%'"));
  // After C++ unescaping the pattern is 50\% with a backslash as the escape character, so the
  // percent sign matches only itself and '50x' fails.
  EXPECT_TRUE(IsTrue("'50%' LIKE '50\\%' ESCAPE '\\'"));
  EXPECT_FALSE(IsTrue("'50x' LIKE '50\\%' ESCAPE '\\'"));
  EXPECT_TRUE(IsTrue("'caf\xE9' LIKE 'cafe'", kSpanish));
  EXPECT_FALSE(IsTrue("'caf\xE9' LIKE 'cafe'"));
  EXPECT_FALSE(IsTrue("NULL LIKE 'a%'"));
  EXPECT_TRUE(IsTrue("NULL NOT LIKE 'a%'"));
  EXPECT_FALSE(IsTrue("'abc' LIKE NULL"));
  EXPECT_TRUE(IsTrue("NULL IN (1, NULL, 3)"));
  EXPECT_FALSE(IsTrue("2 IN (1, NULL, 3)"));
  EXPECT_TRUE(IsTrue("2 NOT IN (1, NULL, 3)"));
  EXPECT_TRUE(IsTrue("3 IN (1, NULL, 3)"));
  EXPECT_TRUE(IsTrue("'b' IN ('a', 'b')"));
  EXPECT_TRUE(IsTrue("5 BETWEEN 1 AND 10"));
  EXPECT_FALSE(IsTrue("11 BETWEEN 1 AND 10"));
  EXPECT_TRUE(IsTrue("11 NOT BETWEEN 1 AND 10"));
  EXPECT_TRUE(IsTrue("'b' BETWEEN 'a' AND 'c'"));
  EXPECT_TRUE(IsTrue("NoInt IS NULL"));
  EXPECT_FALSE(IsTrue("Id IS NULL"));
  EXPECT_TRUE(IsTrue("Id IS NOT NULL"));
  EXPECT_TRUE(IsTrue("NoInt = NULL"));
  EXPECT_FALSE(IsTrue("NoInt > 3 OR NoInt < 3"));
  EXPECT_TRUE(IsTrue("NoInt <= NoInt"));
  EXPECT_FALSE(IsTrue("NoInt < NoInt"));
}

// The read counter is never reset, so the expected values add up: 0 and 0 for the skipped
// operands, 1 once the right side of AND is needed, and 3 after an OR whose left side is FALSE and
// which therefore reads both columns.
TEST_F(EvaluateParsed, AndOrSkipTheirRightOperand) {
  EXPECT_FALSE(IsTrue("FALSE AND Id = 7"));
  EXPECT_EQ(table_.columnReads, 0);
  EXPECT_TRUE(IsTrue("TRUE OR Id = 7"));
  EXPECT_EQ(table_.columnReads, 0);
  EXPECT_TRUE(IsTrue("TRUE AND Id = 7"));
  EXPECT_EQ(table_.columnReads, 1);
  EXPECT_FALSE(IsTrue("Id = 8 OR Id = 9"));
  EXPECT_EQ(table_.columnReads, 3);
}

// Qty is 3 and Id is 7, so the second item matches and Code and Big are not read. Besides the
// speed, this keeps later items from being evaluated at all.
TEST_F(EvaluateParsed, InListStopsAtTheFirstMatch) {
  EXPECT_TRUE(IsTrue("7 IN (Qty, Id, Code, Big)"));
  EXPECT_EQ(table_.columnReads, 2);
}

TEST_F(EvaluateParsed, StringJoinSizesItsNode) {
  const TExpToken& r = Run("'ab' + 'c' || 'de'");
  EXPECT_EQ(r.StringValue(), "abcde");
  // Sizes include the terminating zero: 3 for 'ab', 2 for 'c' and 3 for 'de'. Each join drops one
  // of the two zeros, which leaves 6 for the five characters.
  EXPECT_EQ(r.size, (3 + 2 - 1) + 3 - 1);
}

// Without a value callback a column cannot be evaluated. The call must end in an engine error that
// names the column, not in a call through a null pointer.
TEST(EvaluateExpression, ColumnWithoutCallback) {
  TExpressionParser p;
  p.SetText("Amount > 5");
  p.NextToken();
  TExpressionPtr tree(p.ParseExpression(pfPredicates));
  try {
    EvaluateExpression(tree.get(), nullptr, nullptr, 0, nullptr);
    FAIL() << "no error";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_SQLPARSE);
    EXPECT_EQ(e.ErrorInfo().Message, "Internal error: Column \"Amount\" specified illegally");
  }
}

// Answers with a preset number of records and remembers the predicate node it was asked about, so
// that the test can check both the call and how the count is used.
class TFakeSubQuery : public TExpressionSubQuery {
 public:
  std::int64_t ExecuteSubQuery(TExpToken& predicate) override {
    ++runs;
    seen = &predicate;
    return records;
  }
  std::int64_t records = 0;
  int runs = 0;
  TExpToken* seen = nullptr;
};

TEST(EvaluateExpression, InSelectAsksTheSubQuery) {
  TFakeSubQuery sub;
  // For IN the predicate is TRUE when the sub-query finds records, and for NOT IN when it finds
  // none. With 3 records IN gives 1 and NOT IN gives 0; with none it is the other way round.
  for (const TExpCode code : {ocInSelect, ocNotInSelect}) {
    TExpressionPtr node(new TExpToken());
    node->kind = etExtendedOperator;
    node->code = code;
    node->type = ftBoolean;
    node->arguments.push_back(IntNode(1).release());
    auto* select = new TExpToken();
    select->kind = etColumnName;
    select->query = static_cast<TExpressionSubQuery*>(&sub);
    // The SELECT is the second argument, after the value that is looked for. Its query pointer
    // refers to sub, which is declared outside the loop and outlives the tree.
    node->arguments.push_back(select);
    for (const std::int64_t records : {0, 3}) {
      sub.records = records;
      EvaluateExpression(node.get(), nullptr, nullptr, 0, nullptr);
      EXPECT_EQ(sub.seen, node.get());
      EXPECT_EQ(As<std::uint16_t>(*node), (records > 0) == (code == ocInSelect) ? 1 : 0);
    }
    // Without a sub-query the predicate cannot be answered, so evaluation has to throw. These
    // calls do not reach sub, which is why the final count is 2 codes times 2 record counts, or 4.
    select->query = nullptr;
    EXPECT_THROW(EvaluateExpression(node.get(), nullptr, nullptr, 0, nullptr), EQuarixEngineError);
  }
  EXPECT_EQ(sub.runs, 4);
}

TEST(EvaluateExpression, HostileNodesStayInTheirBuffers) {
  // Sizes that claim more than the buffers hold, and operands whose buffers
  // were freed by a zero size.
  auto text = StrNode("abc");
  text->size = 1'000'000;
  text->Value()[3] = 'd';
  // Fills the whole buffer, so there is no terminating zero left and the claimed size of 1'000'000
  // is wrong too. Reading must stop at the real capacity; the text then starts with x and sorts
  // before "y".
  std::memset(text->Value(), 'x', static_cast<std::size_t>(text->ValueCapacity()));
  auto empty = IntNode(1);
  // A size of zero releases the value buffer, so the integer has no bytes to read. The comparison
  // below expects such an operand to count as 0.
  empty->SetValueSize(0);
  ASSERT_EQ(empty->ValueCapacity(), 0);
  TExpToken r;
  r.type = ftBoolean;
  EvaluateOperator(ocLess, *text, *StrNode("y"), 0, r);
  EXPECT_EQ(As<std::uint16_t>(r), 1);
  EvaluateOperator(ocEqual, *empty, *IntNode(0), 0, r);
  EXPECT_EQ(As<std::uint16_t>(r), 1);
  auto bytes = Constant(ftBytes, std::uint32_t{1});
  // The left size controls how many bytes are compared, and here it claims far more than the 4
  // that exist. The results of the next two calls are not checked; the point is the reading
  // itself.
  bytes->size = 100'000;
  EvaluateOperator(ocEqual, *bytes, *empty, 0, r);
  EvaluateOperator(ocEqual, *bytes, *Constant(ftBytes, std::uint32_t{1}), 0, r);
  auto bad = BcdNode(5, 4);
  std::memset(bad->Value(), 0xFF, 34);  // not a decimal: reads as 0
  EvaluateOperator(ocEqual, *bad, *IntNode(0), 0, r);
  EXPECT_EQ(As<std::uint16_t>(r), 1);
}

}  // namespace
}  // namespace quarix

namespace quarix {
namespace {

using namespace quarix::testing;

// Every operator and predicate over the test record, through parsing and
// verification, and again through the prepared copy.
TEST(ExpressionPipeline, OperatorsAndPredicatesOverTheRecord) {
  // One harness serves all cases. That works because evaluation writes to the trees and the cases
  // leave the table's record unchanged.
  TExpressionHarness h;
  // The declared types decide the form of the result: Amount / 2 stays a decimal, 617.25 or
  // 6'172'500, while Amount + Price becomes a float, 1234.5 + 12.5 = 1247. Joining with NULL keeps
  // the text, so Name || NULL is still "Smith". Fixed holds "ab", so the escaped underscore, which
  // matches only itself, fails where the plain one succeeds. Times count in milliseconds, so At -
  // 1000 is one second earlier.
  RunCases(h, {
                  {"Id + Qty", Int(10)},
                  {"Big - Id", Large(4'999'999'993)},
                  {"Id * Qty", Int(21)},
                  {"Code + 1", Int(65001)},
                  {"Price * 2", Float(25)},
                  {"Fee * 2", Float(5)},
                  {"Amount / 2", Amount(6'172'500, 2)},
                  {"Amount * Qty", Amount(37'035'000, 2)},
                  {"Amount + Price", Float(1247)},
                  {"Id / 2", Float(3.5)},
                  {"Id / 0", Null()},
                  {"Id MOD 4", Int(3)},
                  {"Id MOD 0", Null()},
                  {"NoInt + 1", Null()},
                  {"Born + 1", Of(ftDate, Day(1990, 5, 18))},
                  {"Born - 1", Of(ftDate, Day(1990, 5, 16))},
                  {"Born - Born", Int(0)},
                  {"At - 1000", Of(ftTime, 49'499'000)},
                  {"-Amount", Amount(-12'345'000, 2)},
                  {"-Qty", Of(ftSmallInt, -3)},
                  {"+Id", Int(7)},
                  {"Name || '!'", Text("Smith!")},
                  {"Name || NULL", Text("Smith")},
                  {"Name + Notes", Text("Smitha note")},
                  {"Id = 7", Bool(true)},
                  {"Id <> Qty", Bool(true)},
                  {"Name > 'S'", Bool(true)},
                  {"Name = 'SMITH'", Bool(false)},
                  {"Name = 'Smith '", Bool(false)},
                  {"Born < '2000-01-01'", Bool(true)},
                  {"Stamp > Born", Bool(true)},
                  {"Stamp >= '2024-03-01 10:30:15.250'", Bool(true)},
                  {"At = '13:45'", Bool(true)},
                  {"Active = TRUE", Bool(true)},
                  {"Amount >= 1234.5", Bool(true)},
                  {"Price < Amount", Bool(true)},
                  {"Big > Id", Bool(true)},
                  {"Raw = Raw", Bool(true)},
                  {"NoInt = NoInt", Bool(true)},
                  {"NoInt <> Id", Bool(true)},
                  {"NoInt < Id", Bool(false)},
                  {"NoDate >= NoDate", Bool(true)},
                  {"NoAmount > 0", Bool(false)},
                  {"Name LIKE 'Sm%'", Bool(true)},
                  {"Name LIKE 's%'", Bool(false)},
                  {"Name NOT LIKE '%x%'", Bool(true)},
                  {"Name LIKE '_mith'", Bool(true)},
                  {"Fixed LIKE 'a\\_' ESCAPE '\\'", Bool(false)},
                  {"Fixed LIKE 'a_' ESCAPE '\\'", Bool(true)},
                  {"NoStr LIKE '%'", Bool(false)},
                  {"NoStr NOT LIKE '%'", Bool(true)},
                  {"Notes LIKE '%note'", Bool(true)},
                  {"Id BETWEEN Qty AND 10", Bool(true)},
                  {"Id NOT BETWEEN 1 AND 5", Bool(true)},
                  {"NoInt BETWEEN 1 AND 2", Bool(false)},
                  {"Id IN (1, Qty, 7)", Bool(true)},
                  {"Id NOT IN (1, 2)", Bool(true)},
                  {"NoInt IS NULL", Bool(true)},
                  {"Name IS NOT NULL", Bool(true)},
                  {"Active AND Id > 5", Bool(true)},
                  {"NoFlag OR Id < 5", Bool(false)},
                  {"NOT NoFlag", Bool(true)},
              });
}

}  // namespace
}  // namespace quarix

namespace quarix {
namespace {

// Trees that did not come from the parser (the wire, other callers) may
// lack operands or arguments; evaluation, verification and preparation
// leave such nodes alone.
TEST(ExpressionPipeline, IncompleteTreesAreLeftAlone) {
  // Builds a node without children but with a type and a stored value of 42, so that code which
  // passes over the missing operands still finds a well-formed result.
  const auto node = [](TExpKind kind, TExpCode code) {
    TExpressionPtr n(new TExpToken());
    n->kind = kind;
    n->code = code;
    n->type = ftInteger;
    n->SetValueSize(4);
    std::memcpy(n->Value(), "\x2A\0\0\0", 4);
    return n;
  };
  std::vector<TExpressionPtr> trees;
  trees.push_back(node(etUnaryOperator, ocNegate));
  trees.push_back(node(etBinaryOperator, ocAdd));
  trees.push_back(node(etBinaryOperator, ocAnd));
  trees.push_back(node(etCompareOperator, ocEqual));
  for (const TExpCode code : {ocLike, ocInList, ocBetween}) {
    trees.push_back(node(etExtendedOperator, code));
  }
  // The cast value 103 is a code that the record reader refuses as unused, so here it stands for a
  // function the evaluator does not know.
  for (const TExpCode code : {fcCase, fcNullIf, fcIf, fcSubstring, fcCast, fcAbs, fcTextSearch,
                              fcConcat, TExpCode{103}}) {
    trees.push_back(node(etFunctionName, code));
  }
  // One operand present and one missing, which a check of only the left side would let through.
  auto leftOnly = node(etBinaryOperator, ocMultiply);
  leftOnly->left = IntNode(3).release();
  trees.push_back(std::move(leftOnly));
  auto holes = node(etFunctionName, fcCoalesce);
  // Null slots before and after a real argument, so a loop that tests only the first or the last
  // entry is caught.
  holes->arguments = {nullptr, IntNode(1).release(), nullptr};
  trees.push_back(std::move(holes));
  // Both lists of the CASE exist but are empty, so there is no condition to test and no result to
  // pick.
  auto emptyCase = node(etFunctionName, fcCase);
  emptyCase->arguments.push_back(new TExpToken());
  emptyCase->arguments[0]->kind = etFunctionName;
  emptyCase->arguments[0]->code = fcCaseWhenList;
  emptyCase->arguments.push_back(new TExpToken());
  emptyCase->arguments[1]->kind = etFunctionName;
  emptyCase->arguments[1]->code = fcCaseResultList;
  trees.push_back(std::move(emptyCase));

  for (auto& t : trees) {
    SCOPED_TRACE(int{t->code});
    // A null record and no callbacks are enough because none of these trees contains a column. The
    // same tree is evaluated, verified and prepared in turn, so each later step also sees whatever
    // the earlier ones changed in it.
    EXPECT_NO_THROW(EvaluateExpression(t.get(), nullptr, nullptr, 0, nullptr));
    TExpressionVerifier verifier;
    EXPECT_NO_THROW(verifier.Verify(t.get(), true, false));
    TExpressionPtr prepared;
    // The prepared copy gets an owner of its own and is freed in each round, while the source tree
    // stays with the vector.
    EXPECT_NO_THROW(prepared.reset(PrepareExpression(t.get(), nullptr, nullptr, false, false, 0)));
  }
}

}  // namespace
}  // namespace quarix
