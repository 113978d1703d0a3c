/*
 * Checks the step that turns a verified expression tree into a separate, prepared copy for
 * evaluation against records. Fixed tables pin down the shape of that copy: folded constants,
 * constants converted to the type of the other operand, and prefix patterns turned into compare
 * operators with a length. Two helpers behind this, IsPrefixPattern and ConvertConstant, have
 * tables of their own. Random expressions then run through both the plain and the prepared tree,
 * first with constants alone and later over a test record, and the two must give the same result
 * or fail with the same floating-point error.
 */
#include "engine/expr/expression_prepare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "platform/db/rounding.h"
#include "engine/expr/expression_error.h"
#include "engine/expr/expression_eval_support.h"
#include "engine/expr/expression_test_support.h"

namespace quarix {
namespace {

using namespace quarix::testing;

// Under this locale 'cafe' and 'caf\xE9' compare equal in the evaluation table below, whereas
// locale 0 keeps them apart.
constexpr TLocaleId kSpanish = 0x0C0A;

// Dump() with compare operators written as [= left right /length ci].
std::string Show(const TExpToken* n) {
  // The number after the slash is the count of characters compared, with 0 for the whole value,
  // and "ci" marks a comparison that ignores case.
  if (n != nullptr && n->kind == etCompareOperator) {
    return "[" + OperatorName(n->code) + " " + Show(n->left) + " " + Show(n->right) + " /" +
           std::to_string(n->compareLength) + (n->caseInsensitive ? " ci" : "") + "]";
  }
  // Handled here and not left to Dump, so that a compare operator below an AND or OR is still
  // written in brackets. Other kinds of node go to Dump together with their children.
  if (n != nullptr && n->kind == etBinaryOperator) {
    return "(" + OperatorName(n->code) + " " + Show(n->left) + " " + Show(n->right) + ")";
  }
  return Dump(n);
}

// Walks down from n through operands and arguments and checks each child's link back. Preparation
// replaces nodes, and a replacement that isn't linked again would show up here. The root's own
// parent is not looked at.
void ExpectParentsLinked(const TExpToken* n) {
  if (n == nullptr) return;
  for (const TExpToken* c : {n->left, n->right}) {
    if (c != nullptr) {
      EXPECT_EQ(c->parent, n);
      ExpectParentsLinked(c);
    }
  }
  for (const TExpToken* a : n->arguments) {
    if (a != nullptr) {
      EXPECT_EQ(a->parent, n);
      ExpectParentsLinked(a);
    }
  }
}

struct TShapeCase {
  const char* text;
  const char* shape;
  // Turns the trailing * of an = comparison back into an ordinary character. A row that wants only
  // the next flag must spell out false for this one.
  bool noPartialCompare = false;
  bool caseInsensitive = false;
};

TEST(PrepareExpression, Shapes) {
  // "Name = 'Smi*'" loses its star and compares 3 characters; with partial comparison off, the
  // star stays and the length is 0. A lone '*' would compare nothing, so the test becomes T = T.
  // LIKE needs more care: in 'ab\%%' with an escape the first percent is literal, leaving 'ab%'
  // and length 3, and an underscore or an inner percent keeps the LIKE as it is. Folding works
  // below operators and functions, yet "3 + 4 > Id" keeps its sum on the left.
  const TShapeCase cases[] = {
      {"Name = 'Smi*'", "[= Name 'Smi' /3]"},
      {"Name = 'Smi*'", "[= Name 'Smi*' /0]", true},
      {"Name = 'abc'", "[= Name 'abc' /0 ci]", false, true},
      {"Name = 'abc'", "(= Name 'abc')"},
      {"Name = 'Smi**'", "[= Name 'Smi' /3 ci]", false, true},
      {"Name = '*'", "(= T T)"},
      {"Name <> '**'", "(<> T T)"},
      {"Name = '*'", "[= Name '*' /0]", true},
      {"Name = 'a*b'", "(= Name 'a*b')"},
      {"Name = 'a*b'", "[= Name 'a*b' /0 ci]", false, true},
      {"Name > 'a*'", "(> Name 'a*')"},
      {"Name LIKE 'Smi%'", "[= Name 'Smi' /3]"},
      {"Name NOT LIKE 'Smi%%'", "[<> Name 'Smi' /3]"},
      {"Name LIKE 'S_i%'", "(like Name 'S_i%')"},
      {"Name LIKE '%mi%'", "(like Name '%mi%')"},
      {"Name LIKE 'S%i%'", "(like Name 'S%i%')"},
      {"Name LIKE 'Smith'", "(like Name 'Smith')"},
      {"Name LIKE 'ab\\%%' ESCAPE '\\'", "[= Name 'ab%' /3]"},
      {"Name LIKE 'a\\\\%' ESCAPE '\\'", "[= Name 'a\\' /2]"},
      {"Name LIKE 'ab%' ESCAPE SUBSTRING(Name FROM 9)", "(like Name 'ab%' #38(Name,9))"},
      // A NULL matches no pattern, not even '%'.
      {"Name LIKE '%'", "(<> Name NULL)"},
      {"Name NOT LIKE '%%'", "(= Name NULL)"},
      {"NOT (1 = 2)", "T"},
      {"Id < 3 + 4", "(< Id 7)"},
      {"3 + 4 > Id", "(> (+ 3 4) Id)"},
      {"Id IN (1 + 1, Qty)", "(in Id 2 Qty)"},
      {"Id BETWEEN 2 * 2 AND 10", "(between Id 4 10)"},
      {"ABS(Id - 10) > 2", "(> #70((- Id 10)) 2)"},
      {"IF(Active THEN 1 + 1 ELSE Id) = 2", "(= #67(Active,2,Id) 2)"},
      {"CASE WHEN Id > 5 THEN 'a' ELSE 'b' || 'c' END = 'a'",
       "(= #106(#107((> Id 5)),#108('a','bc')) 'a')"},
      {"Active", "(= Active T)"},
  };
  TExpressionHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto p = h.Prepared(c.text, c.noPartialCompare, c.caseInsensitive);
    // Stops the test before the null pointer would be followed by ExpectParentsLinked and the
    // checks to come.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Show(p.get()), c.shape);
    ExpectParentsLinked(p.get());
  }
}

// UPPER or LOWER on both sides means that case doesn't matter, and the comparison is marked so.
// The mark needs the same function on each side.
TEST(PrepareExpression, CaseFunctionsMarkTheComparison) {
  TExpressionHarness h;
  EXPECT_TRUE(h.Prepared("UPPER(Name) = UPPER('x')")->caseInsensitive);
  EXPECT_FALSE(h.Prepared("UPPER(Name) = LOWER('x')")->caseInsensitive);
  // The function has to wrap the column itself; around a concatenation it doesn't count.
  EXPECT_FALSE(h.Prepared("UPPER(Name || 'a') = UPPER('x')")->caseInsensitive);
  EXPECT_TRUE(h.Prepared("LOWER(Name) LIKE LOWER('x%')")->caseInsensitive);
  EXPECT_TRUE(h.Prepared("UPPER(Name) IN (UPPER('a'), UPPER('b'))")->caseInsensitive);
  // One list member without the function is enough to withhold the mark, because 'b' must then be
  // matched exactly as written.
  EXPECT_FALSE(h.Prepared("UPPER(Name) IN (UPPER('a'), 'b')")->caseInsensitive);
  EXPECT_TRUE(h.Prepared("LOWER(Name) BETWEEN LOWER('a') AND LOWER('b')")->caseInsensitive);
}

TEST(PrepareExpression, ConstantsTakeTheOperandsType) {
  TExpressionHarness h;
  // The literal 300 fits a small integer, so it takes the type of Qty and nothing is lost. The
  // folded node has no text of its own but points to the source node it came from, which belongs
  // to the harness's tree.
  const auto qty = h.Prepared("Qty < 300");
  EXPECT_EQ(qty->right->type, ftSmallInt);
  EXPECT_EQ(As<std::int16_t>(*qty->right), 300);
  EXPECT_FALSE(qty->right->converted);
  EXPECT_EQ(qty->right->foldedFrom, h.tree->right);
  EXPECT_TRUE(qty->right->text.empty());

  const auto exact = h.Prepared("Id = 2.0");
  EXPECT_EQ(exact->right->type, ftInteger);
  EXPECT_EQ(As<std::int32_t>(*exact->right), 2);

  const auto amount = h.Prepared("Amount = 0.1");
  EXPECT_EQ(amount->right->type, ftBCD);
  // Amounts are held in ten-thousandths, so 0.1 is 1000.
  EXPECT_EQ(AmountOf(*amount->right), 1'000);

  // A NULL has no value to convert but still takes on the column's type.
  const auto null = h.Prepared("Id = NULL");
  EXPECT_TRUE(null->right->isNull);
  EXPECT_EQ(null->right->type, ftInteger);

  // Values that would change keep their own type, and the flag says so.
  const auto small = h.Prepared("Qty < 70000");
  // Clamping 70000 to 32767 would change the answer: a Qty of 32767 is less than 70000 but not
  // less than 32767. The constant therefore stays an integer.
  EXPECT_EQ(small->right->type, ftInteger);
  EXPECT_EQ(As<std::int32_t>(*small->right), 70000);
  EXPECT_TRUE(small->right->converted);
  // Cut to 2, this constant would wrongly match an Id of 2.
  const auto fraction = h.Prepared("Id = 2.9");
  EXPECT_EQ(fraction->right->type, ftFloat);
  EXPECT_TRUE(fraction->right->converted);
  // Rounding to the column's decimals would make this a different amount, so it remains a float.
  const auto cents = h.Prepared("Amount = 1.005");
  EXPECT_EQ(cents->right->type, ftFloat);
  EXPECT_TRUE(cents->right->converted);
  const auto truth = h.Prepared("Id = TRUE");
  EXPECT_EQ(truth->right->type, ftBoolean);
}

TEST(PrepareExpression, PreparedAndPlainEvaluationAgree) {
  TExpressionHarness h;
  h.table.SetText("Name", "cafe");
  struct TCase {
    const char* text;
    bool expected;
    TLocaleId locale = 0;
  };
  // The rows sit where a careless conversion would change the answer: constants outside the
  // column's range, fractions against integers, a timestamp against a date. Two rows fix the
  // treatment of NULL: NOT LIKE '%' is true for a NULL column, and a NULL in an IN list matches a
  // NULL value.
  const TCase cases[] = {
      {"Qty < 70000", true},
      {"Qty > -70000", true},
      {"Id = 2.9", false},
      {"Id < 7.5", true},
      {"Id >= 6.5", true},
      {"Id <= -2.5", false},
      {"Amount = 1234.5", true},
      {"Amount = 1234.501", false},
      {"Qty = TRUE", true},
      {"Active = 1", true},
      {"Born < CAST('1990-05-17 10:00' AS TIMESTAMP)", true},
      {"Born = CAST('1990-05-17 00:00' AS TIMESTAMP)", true},
      {"Name = 'caf\xE9'", false},
      {"Name = 'caf\xE9'", true, kSpanish},
      {"Name LIKE 'ca%'", true},
      {"Name LIKE 'CA%'", false},
      {"NoStr LIKE '%'", false},
      {"NoStr NOT LIKE '%'", true},
      {"Name LIKE '%'", true},
      {"NoInt IN (NULL, 2)", true},
      {"Id BETWEEN 1 + 1 AND 3 * 3", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TExpToken& plain = h.Evaluate(c.text, c.locale);
    // A boolean result is stored as a 16-bit integer holding 0 or 1.
    EXPECT_EQ(As<std::uint16_t>(plain), c.expected ? 1 : 0);
    // Takes the tree out of the harness, so that the plain result stays alive while the harness is
    // used again for the prepared run.
    const TExpressionPtr kept = std::move(h.tree);
    EXPECT_TRUE(SameResult(h.EvaluatePrepared(c.text, c.locale), *kept));
  }
  // The '*' of a prefix is the filters' own wildcard: only prepared trees
  // know it.
  const auto prefix = h.Prepared("Name = 'ca*' AND Name <> 'cb*'");
  // A prepared tree is evaluated like a plain one: record bytes, the table as context, the locale,
  // and the callback that fetches column values.
  EvaluateExpression(prefix.get(), h.table.record.data(), &h.table, 0, &TTestTable::Value);
  EXPECT_EQ(As<std::uint16_t>(*prefix), 1);
  // Case-insensitive filtering.
  h.table.SetText("Name", "abc");
  // The plain tree tells 'abc' from 'ABC'. Ignoring case is a choice made in preparation, by the
  // last argument of the Prepared call below.
  EXPECT_EQ(As<std::uint16_t>(h.Evaluate("Name = 'ABC'")), 0);
  auto ci = h.Prepared("Name = 'ABC'", false, true);
  EvaluateExpression(ci.get(), h.table.record.data(), &h.table, 0, &TTestTable::Value);
  EXPECT_EQ(As<std::uint16_t>(*ci), 1);
}

TEST(PrepareExpression, RootsThatAreNoExpression) {
  // These roots yield a null pointer and not an exception, so a caller has to test the result
  // before evaluating it.
  for (const TExpKind kind : {etNone, etCompareOperator, etUnnamed}) {
    TExpToken n;
    n.kind = kind;
    EXPECT_EQ(PrepareExpression(&n, nullptr, nullptr, false, false, 0), nullptr);
  }
  EXPECT_EQ(PrepareExpression(nullptr, nullptr, nullptr, false, false, 0), nullptr);
}

TEST(PrepareExpression, FoldingPassesErrorsOn) {
  TExpressionHarness h;
  // SQRT(-1) is constant, so folding evaluates it during preparation. The error appears there,
  // before a record has been read.
  EXPECT_THROW(h.Prepared("Price > SQRT(-1)"), EFloatRangeError);
}

TEST(IsPrefixPattern, Patterns) {
  struct TCase {
    const char* pattern;
    char wildcard;
    // Zero means that the pattern has no escape character.
    char escape;
    bool expected;
  };
  // True only if the pattern ends in wildcards and has none before that run, so "abc**" passes and
  // "a*b*" doesn't. Escapes are read in pairs from the left: "a\%" ends in a literal percent and
  // fails, while in "ab\\%" the backslash escapes the second backslash and the percent is a
  // wildcard again. The empty pattern has no wildcard and fails.
  const TCase cases[] = {
      {"", '*', 0, false},        {"*", '*', 0, true},          {"***", '*', 0, true},
      {"*a", '*', 0, false},      {"abc*", '*', 0, true},       {"abc**", '*', 0, true},
      {"a*b", '*', 0, false},     {"a*b*", '*', 0, false},      {"abc", '*', 0, false},
      {"ab%", '%', '\\', true},   {"a\\%b%", '%', '\\', true},  {"a\\%", '%', '\\', false},
      {"a%b%", '%', '\\', false}, {"\\%%", '%', '\\', true},    {"%", '%', '\\', true},
      {"%a", '%', '\\', false},   {"ab\\\\%", '%', '\\', true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(IsPrefixPattern(c.pattern, c.wildcard, c.escape), c.expected);
  }
}

TEST(ConvertConstant, ClampsAndTellsWhatChanged) {
  struct TCase {
    const char* name;
    TExpressionPtr source;
    TFieldType target;
    std::uint8_t scale;
    std::int64_t expected;  // the integer result (BCD: the amount)
    bool didNotFit;
  };
  const double huge = 1e30;
  // A value that doesn't fit is clamped to the nearest bound, as 70000 to 32767, but a small
  // integer of -1 becomes 65535 as a word while an integer of -5 becomes 0. Fractions are cut, so
  // 2.9 gives 2. Amounts count ten-thousandths whatever the scale: 1.005 at scale 2 rounds to
  // 1.01, which is 10'100, and an integer 3 gives 30'000.
  TCase cases[] = {
      {"int to smallint", IntNode(70000), ftSmallInt, 0, 32767, true},
      {"int to smallint below", IntNode(-70000), ftSmallInt, 0, -32768, true},
      {"word to smallint", WordNode(40000), ftSmallInt, 0, 32767, true},
      {"smallint to word", SmallNode(-1), ftWord, 0, 65535, true},
      {"int to word", IntNode(-5), ftWord, 0, 0, true},
      {"largeint to int", LargeNode(5'000'000'000), ftInteger, 0, 2147483647, true},
      {"float truncated", FloatNode(2.9), ftInteger, 0, 2, true},
      {"float whole", FloatNode(-3.0), ftInteger, 0, -3, false},
      {"float huge", FloatNode(huge), ftLargeInt, 0, std::numeric_limits<std::int64_t>::max(),
       true},
      {"float NaN", FloatNode(std::numeric_limits<double>::quiet_NaN()), ftInteger, 0, 0, true},
      {"bcd to int", BcdNode(25'000, 4), ftInteger, 0, 2, true},
      {"bool to int", BoolNode(true), ftInteger, 0, 1, false},
      {"int to bool", IntNode(7), ftBoolean, 0, 1, false},
      {"smallint to largeint", SmallNode(-2), ftLargeInt, 0, -2, false},
      {"int to bcd", IntNode(3), ftBCD, 2, 30'000, false},
      {"float to bcd", FloatNode(0.1), ftBCD, 4, 1'000, false},
      {"float to bcd rounded", FloatNode(0.12345), ftBCD, 4, 1'235, true},
      {"float to bcd at scale", FloatNode(1.005), ftBCD, 2, 10'100, true},
      {"largeint to bcd overflow", LargeNode(std::numeric_limits<std::int64_t>::max()), ftBCD, 4, 0,
       true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint8_t, 34> out{};
    bool didNotFit = false;
    const auto source = std::span<const std::uint8_t>(c.source->Value(), 34);
    ASSERT_TRUE(ConvertConstant(c.source->type, source, c.target, c.scale, out, didNotFit));
    EXPECT_EQ(didNotFit, c.didNotFit);
    std::int64_t v = 0;
    // A scratch node that gives the raw output bytes a type, so that the usual helpers can read
    // them.
    TExpToken result;
    result.type = c.target;
    std::memcpy(result.Value(), out.data(), out.size());
    if (c.target == ftBCD) {
      // When an amount overflows, only the flag is checked. Such a row expects 0, which skips
      // reading the output, while the rounded rows have an expected amount and are read.
      if (!c.didNotFit || c.expected != 0) v = AmountOf(result);
    } else if (c.target == ftBoolean) {
      v = As<std::uint16_t>(result);
    } else {
      v = NumericValueAsFloat(result) == 0 ? 0
                                           : static_cast<std::int64_t>(NumericValueAsFloat(result));
    }
    EXPECT_EQ(v, c.expected);
  }
  std::array<std::uint8_t, 34> out{};
  bool didNotFit = false;
  const std::int32_t day = Day(2024, 3, 1);
  // Timestamps count milliseconds, 86'400'000 to a day, so the second term is half a day.
  const double noon = day * 86'400'000.0 + 43'200'000.0;
  const auto stamp = StampNode(noon);
  EXPECT_TRUE(ConvertConstant(ftTimeStamp, std::span<const std::uint8_t>(stamp->Value(), 8), ftDate,
                              0, out, didNotFit));
  // The date comes out right, but the time of day was lost, and the flag reports it.
  EXPECT_TRUE(didNotFit);
  std::int32_t d = 0;
  std::memcpy(&d, out.data(), 4);
  EXPECT_EQ(d, day);
  // Cleared by hand, so that a true left by the previous call can't pass for an answer of the
  // next.
  didNotFit = false;
  const auto date = DateNode(day);
  EXPECT_TRUE(ConvertConstant(ftDate, std::span<const std::uint8_t>(date->Value(), 4), ftTimeStamp,
                              0, out, didNotFit));
  // The way back loses nothing: a date becomes midnight of that day.
  EXPECT_FALSE(didNotFit);
  double ms = 0;
  std::memcpy(&ms, out.data(), 8);
  EXPECT_EQ(ms, day * 86'400'000.0);
  // Pairs without a conversion leave the output alone.
  out.fill(0xAB);
  // The value of the source bytes doesn't matter, because the pair of types is what gets refused.
  // The filled pattern then shows whether the output was touched.
  EXPECT_FALSE(ConvertConstant(ftFloat, std::span<const std::uint8_t>(date->Value(), 8), ftTime, 0,
                               out, didNotFit));
  EXPECT_EQ(out[0], 0xAB);
}

// Random constant expressions: folding must leave the results of the plain
// evaluation. The generator keeps to values whose evaluation is exact in
// every type they meet (floats in sixteenths), so that any difference is a
// fault of the preparation.
class TRandomExpression {
 public:
  // With columns, leaves also read the test table's columns.
  explicit TRandomExpression(std::uint32_t seed, bool columns = false)
      : random_(seed), columns_(columns) {}

  // The first three choices build on values and texts and don't call Condition directly. At depth
  // 0 only these are open, and the values and texts they ask for are leaves, so the recursion
  // ends.
  std::string Condition(int depth) {
    switch (Pick(depth <= 0 ? 3 : 7)) {
      case 0:
        return Value(depth - 1) + " " + Comparison() + " " + Value(depth - 1);
      case 1:
        return Text(depth - 1) + " " + Comparison() + " " + Text(depth - 1);
      case 2:
        return Value(depth - 1) + " IN (" + Value(depth - 1) + ", " + Value(depth - 1) + ")";
      case 3:
        return "(" + Condition(depth - 1) + (Pick(2) ? " AND " : " OR ") + Condition(depth - 1) +
               ")";
      case 4:
        return "NOT (" + Condition(depth - 1) + ")";
      case 5:
        return Value(depth - 1) + " BETWEEN " + Value(depth - 1) + " AND " + Value(depth - 1);
      default:
        return Text(depth - 1) + (Pick(2) ? " LIKE " : " NOT LIKE ") + Pattern();
    }
  }

  // Binary operators take three of the nine choices. Their parentheses keep the grouping as
  // generated, and the IF and CASE branches lead back into Condition at one depth less.
  std::string Value(int depth) {
    if (depth <= 0) return Leaf();
    static const char* const kOperators[] = {" + ", " - ", " * ", " / ", " MOD "};
    switch (Pick(9)) {
      case 0:
      case 1:
      case 2:
        return "(" + Value(depth - 1) + kOperators[Pick(5)] + Value(depth - 1) + ")";
      case 3:
        return "-" + Leaf();
      case 4:
        return "ABS(" + Value(depth - 1) + ")";
      case 5:
        return "COALESCE(" + Value(depth - 1) + ", " + Value(depth - 1) + ")";
      case 6:
        return "IF(" + Condition(depth - 1) + " THEN " + Value(depth - 1) + " ELSE " +
               Value(depth - 1) + ")";
      case 7:
        return "CASE WHEN " + Condition(depth - 1) + " THEN " + Value(depth - 1) + " ELSE " +
               Value(depth - 1) + " END";
      default:
        return "LENGTH(" + Text(depth - 1) + ")";
    }
  }

  std::string Text(int depth) {
    // Chosen to differ in small ways: upper case, a trailing blank, a text that looks like a
    // number, and NULL.
    static const char* const kTexts[] = {"'abc'", "'ab'", "'B'", "'b '", "NULL", "'10'"};
    static const char* const kTextColumns[] = {"Name", "Fixed", "NoStr", "Notes"};
    if (depth <= 0) return columns_ && Pick(3) == 0 ? kTextColumns[Pick(4)] : kTexts[Pick(6)];
    switch (Pick(5)) {
      case 0:
        return "(" + Text(depth - 1) + " || " + Text(depth - 1) + ")";
      case 1:
        return "UPPER(" + Text(depth - 1) + ")";
      case 2:
        // A start of 0 comes up as well as 1 to 3, so positions before the first character are
        // covered.
        return "SUBSTRING(" + Text(depth - 1) + " FROM " + std::to_string(Pick(4)) + ")";
      case 3:
        return "TRIM(BOTH 'b' FROM " + Text(depth - 1) + ")";
      default:
        return "CAST(" + Value(depth - 1) + " AS VARCHAR(12))";
    }
  }

 private:
  // Gives 0 to n - 1 and needs n to be at least 1. The standard leaves both the distribution's
  // algorithm and the order of draws within one concatenation open, so a seed may give other texts
  // under another library; the tests therefore ask for a minimum count and not an exact one.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string Comparison() {
    static const char* const kComparisons[] = {"=", "<>", "<", ">", "<=", ">="};
    return kComparisons[Pick(6)];
  }

  std::string Pattern() {
    // Mixes patterns that preparation rewrites as prefix comparisons or NULL tests with others
    // that must stay a LIKE.
    static const char* const kPatterns[] = {"'a%'", "'%'", "'ab%'", "'%b%'", "'a_c'", "NULL"};
    return kPatterns[Pick(6)];
  }

  std::string Leaf() {
    static const char* const kColumns[] = {"Id",   "Qty",   "Big", "Price",    "Amount",
                                           "Code", "NoInt", "Fee", "NoAmount", "NoFloat"};
    // Without columns the second test isn't reached and no number is drawn for it.
    if (columns_ && Pick(3) == 0) return kColumns[Pick(10)];
    switch (Pick(10)) {
      case 0:
        return std::to_string(Pick(21) - 10);
      case 1:
        // Runs from 2147483645 to 2147483649, across the largest 32-bit integer, so neighbouring
        // leaves differ in type.
        return std::to_string(Pick(5) + 2147483645LL);
      case 2:
        return std::to_string(Pick(9) * 1'000'000'000LL);
      case 3:
        return std::to_string(Pick(64) - 32) + "." + std::to_string(Pick(2) * 5);
      case 4:
        // Multiples of a sixteenth need at most four decimals, and to_string writes six, so the
        // text holds the value exactly.
        return std::to_string(Pick(8) * 0.0625 + Pick(9));
      case 5:
        return "CAST(" + std::to_string(Pick(200) - 100) + " AS SMALLINT)";
      case 6:
        return "CAST(" + std::to_string(Pick(40) - 20) + ".25 AS DECIMAL(10,2))";
      case 7:
        // Goes up to 69999, beyond the 65535 a word can hold, so casts that don't fit occur too.
        return "CAST(" + std::to_string(Pick(70000)) + " AS WORD)";
      case 8:
        return "NULL";
      default:
        return Pick(2) ? "TRUE" : "FALSE";
    }
  }

  std::mt19937 random_;
  bool columns_;
};

TEST(FoldConstant, RandomConstantExpressionsKeepTheirResults) {
  TRandomExpression generator(20240601);
  TExpressionHarness h;
  int compared = 0;
  for (int i = 0; i < 1500; ++i) {
    const std::string text =
        i % 3 == 0 ? generator.Value(3) + " = " + generator.Value(2) : generator.Condition(3);
    SCOPED_TRACE(text);
    TExpressionPtr plain;
    try {
      plain = h.Verified(text, false);
    } catch (const TExpressionError&) {
      continue;  // a combination the verifier refuses
    }
    // Copied before the plain tree is evaluated, because evaluation writes its results into the
    // nodes and preparation should start from a tree without them.
    TExpressionPtr source(CopyExpression(plain.get()));
    bool plainFailed = false;
    try {
      // No record, table or callback is needed, as the generator was made without columns.
      EvaluateExpression(plain.get(), nullptr, nullptr, 0, nullptr);
    } catch (const EFloatRangeError&) {
      plainFailed = true;
    }
    TExpressionPtr prepared;
    bool preparedFailed = false;
    try {
      // The floating-point error may come from folding or from the evaluation that follows; either
      // one counts as the prepared side failing.
      prepared.reset(PrepareExpression(source.get(), nullptr, nullptr, false, false, 0));
      EvaluateExpression(prepared.get(), nullptr, nullptr, 0, nullptr);
    } catch (const EFloatRangeError&) {
      preparedFailed = true;
    }
    EXPECT_EQ(preparedFailed, plainFailed);
    if (plainFailed || preparedFailed) continue;
    // Placed after the check for failures, since the pointer is legitimately null when preparation
    // threw.
    ASSERT_NE(prepared, nullptr);
    EXPECT_TRUE(SameResult(*prepared, *plain));
    ++compared;
  }
  // Guards against a run in which nearly all texts were refused or failed and almost nothing was
  // compared.
  EXPECT_GT(compared, 500);
}

// The same over the test record, with ordinary and with hostile values:
// the prepared copy agrees with the plain tree, and nothing but the
// floating-point error of a function escapes.
TEST(PrepareExpression, RandomExpressionsOverTheRecordAgree) {
  for (const bool hostile : {false, true}) {
    SCOPED_TRACE(hostile ? "hostile record" : "ordinary record");
    TExpressionHarness h;
    if (hostile) {
      // Extremes for the column types: not a number, infinity, the smallest and largest integers,
      // and an amount filled with a repeated byte.
      h.table.Set("Price", std::numeric_limits<double>::quiet_NaN());
      h.table.Set("Big", std::numeric_limits<std::int64_t>::min());
      h.table.Set("Id", std::numeric_limits<std::int32_t>::max());
      h.table.Set("Fee", std::numeric_limits<double>::infinity());
      std::array<std::uint8_t, 34> junk;
      junk.fill(0x99);
      h.table.Set("Amount", junk);
    }
    // Made anew with the same seed in each pass, so both records meet the same sequence of texts.
    TRandomExpression generator(7, true);
    int compared = 0;
    for (int i = 0; i < 1500; ++i) {
      const std::string text = generator.Condition(3);
      SCOPED_TRACE(text);
      TExpressionPtr plain;
      try {
        plain = h.Verified(text, false);
      } catch (const TExpressionError&) {
        continue;
      }
      TExpressionPtr source(CopyExpression(plain.get()));
      // Reports whether the evaluation finished. Only the floating-point error is turned into
      // false; another exception would leave the lambda and fail the test.
      const auto run = [&](TExpToken* tree) {
        try {
          EvaluateExpression(tree, h.table.record.data(), &h.table, 0, &TTestTable::Value);
          return true;
        } catch (const EFloatRangeError&) {
          return false;
        }
      };
      const bool plainRan = run(plain.get());
      TExpressionPtr prepared;
      // Stays false if preparation itself throws, so an error found while folding is matched
      // against one the plain tree meets in evaluation.
      bool preparedRan = false;
      try {
        prepared.reset(
            PrepareExpression(source.get(), &h.table, &TTestTable::Value, false, false, 0));
        preparedRan = run(prepared.get());
      } catch (const EFloatRangeError&) {
      }
      EXPECT_EQ(preparedRan, plainRan);
      // After a failure there is no result to compare, and the prepared tree may not exist.
      if (!plainRan || !preparedRan) continue;
      EXPECT_TRUE(SameResult(*prepared, *plain));
      ++compared;
    }
    EXPECT_GT(compared, 500);
  }
}

}  // namespace
}  // namespace quarix
