/*
 * Checks the operations on parsed expression trees: comparing and copying nodes, freeing,
 * searching, rearranging and turning a tree back into text. Parse supplies most trees as owning
 * pointers, and a test calls release when a function such as FreeExpression or AddAndCondition
 * takes over the raw node. Dump shows the shape of a result and ExpressionToText its wording; the
 * two can differ after a rearrangement.
 */
#include "engine/expr/expression_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_test_support.h"
#include "engine/expr/expression_text.h"

namespace quarix {
namespace {

using testing::Dump;

// ParseExpression starts from the current token, so the first NextToken has to come before it. The
// parser ends with this function, so the returned tree must not depend on it.
TExpressionPtr Parse(const std::string& text, TParseFlags flags = pfPredicates | pfAggregates) {
  TExpressionParser p;
  p.SetText(text);
  p.NextToken();
  return TExpressionPtr(p.ParseExpression(flags));
}

// The steps build on each other, as each request is judged against the capacity left by the one
// before.
TEST(ExpToken, ValueBufferCapacity) {
  TExpToken n;
  EXPECT_EQ(n.ValueCapacity(), 1016);
  n.ReserveValue(5000);
  EXPECT_EQ(n.ValueCapacity(), 5000);
  n.ReserveValue(3000);  // larger requests never shrink
  EXPECT_EQ(n.ValueCapacity(), 5000);
  n.ReserveValue(10);  // small ones come back to the minimum
  EXPECT_EQ(n.ValueCapacity(), 1016);
  // Setting a size also grows the buffer when needed, here from 1016 to 2000.
  n.SetValueSize(2000);
  EXPECT_EQ(n.size, 2000);
  EXPECT_EQ(n.ValueCapacity(), 2000);
  // Zero is a special request: it gives the buffer up instead of returning to the minimum.
  n.ReserveValue(0);
  EXPECT_EQ(n.ValueCapacity(), 0);
}

TEST(ExpToken, SameNodeLooksAtTheNodeOnly) {
  auto a = Parse("Col = 'abc'");
  auto b = Parse("COL = 'abc'");
  EXPECT_TRUE(SameExpression(a.get(), b.get()));  // column names ignore case
  auto c = Parse("Col = 'abd'");
  // Both roots are the same = operator, so the nodes match; the trees differ only in the constant
  // below, abc against abd.
  EXPECT_TRUE(TExpToken::SameNode(*a, *c));
  EXPECT_FALSE(SameExpression(a.get(), c.get()));
  auto d = Parse("Col = 'ABC'");
  EXPECT_FALSE(SameExpression(a.get(), d.get()));  // values do not
  auto e = Parse("Col <> 'abc'");
  EXPECT_FALSE(SameExpression(a.get(), e.get()));
  auto f = Parse("Col = NULL");
  auto g = Parse("Col = ''");
  EXPECT_TRUE(SameExpression(f.get(), g.get()));
  EXPECT_FALSE(SameExpression(a.get(), nullptr));
  EXPECT_TRUE(SameExpression(nullptr, nullptr));
  // The lists agree on their first two items, so the number of arguments has to be compared as
  // well.
  auto h = Parse("x IN (1, 2)");
  auto i = Parse("x IN (1, 2, 3)");
  EXPECT_FALSE(SameExpression(h.get(), i.get()));
  // b equalled a until now, so this flag on the constant alone makes the difference.
  b->right->caseInsensitive = true;
  EXPECT_FALSE(SameExpression(a.get(), b.get()));
}

TEST(ExpToken, AssignSharesOperandsAndKeepsPosition) {
  auto tree = Parse("a + 'xyz'");
  TExpToken copy;
  copy.line = 7;
  copy.Assign(*tree);
  // Both nodes now point at the same operands. They still belong to the tree, so destroying the
  // copy must not free them.
  EXPECT_EQ(copy.left, tree->left);
  EXPECT_EQ(copy.right, tree->right);
  EXPECT_EQ(copy.line, 7);
  EXPECT_EQ(copy.text, "+");
  TExpToken value;
  value.AssignValue(*tree->right);
  EXPECT_EQ(value.StringValue(), "xyz");
  // Three characters give a size of 4: it counts one byte beyond the text.
  EXPECT_EQ(value.size, 4);
  // Only the value is taken over; the kind of the source node is not.
  EXPECT_EQ(value.kind, etNone);
}

TEST(ExpressionTree, FreeReleasesEverythingAndClears) {
  // The tree mixes CASE, function, list and operator nodes. It is released first because
  // FreeExpression frees the raw pointer and sets it to null, and a smart pointer still holding it
  // would free it again.
  TExpToken* tree =
      Parse("CASE a WHEN 1 THEN UPPER(b) ELSE c || 'x' END = 'y' OR d IN (1, 2)").release();
  FreeExpression(tree);
  EXPECT_EQ(tree, nullptr);
  FreeExpression(tree);  // nil does nothing
  // A chain far deeper than the parser builds is freed without recursion.
  TExpToken* chain = nullptr;
  // Every round after the first puts a new AND node above the chain, which gives 99999 levels. One
  // stack frame per level could exhaust the stack.
  for (int i = 0; i < 100000; ++i) {
    auto* c = new TExpToken();
    c->kind = etColumnName;
    AddAndCondition(chain, c);
  }
  FreeExpression(chain);
  EXPECT_EQ(chain, nullptr);
}

TEST(ExpressionTree, Searches) {
  auto t = Parse("NOT (1 = 2) AND SUM(a) > 1 OR -b < 3");
  // Both a and b occur; a is found because the left side is searched first.
  EXPECT_EQ(FindColumnReference(t.get())->columnName, "a");
  EXPECT_TRUE(ReferencesColumns(t.get()));
  EXPECT_TRUE(ContainsConstant(t.get()));
  EXPECT_TRUE(ContainsNot(t.get()));
  EXPECT_TRUE(ContainsAggregate(t.get()));
  EXPECT_FALSE(ContainsTextSearch(t.get()));

  // The temporary tree lives until the end of the full statement, which keeps the pointer from get
  // valid during the call.
  EXPECT_FALSE(ReferencesColumnsOutsideAggregates(Parse("SUM(a) + COUNT(b) > 1").get()));
  EXPECT_TRUE(ReferencesColumnsOutsideAggregates(Parse("SUM(a) > c").get()));
  EXPECT_FALSE(ReferencesColumns(Parse("1 + 2 = UPPER('x')").get()));
  EXPECT_FALSE(ContainsConstant(Parse("a = b").get()));
  // The operand of a NOT is not searched, so a NOT is counted once.
  EXPECT_TRUE(ContainsNot(Parse("a = 1 OR NOT b").get()));
  // NOT LIKE is a single operator with its own code, so there is no NOT node to find.
  EXPECT_FALSE(ContainsNot(Parse("a NOT LIKE 'x'").get()));
  EXPECT_TRUE(ContainsTextSearch(Parse("x > 1 AND TEXTSEARCH('w' IN b)").get()));
  EXPECT_EQ(FindColumnReference(Parse("x BETWEEN 1 AND y").get())->columnName, "x");
  EXPECT_EQ(FindColumnReference(Parse("1 = 2").get()), nullptr);
  EXPECT_EQ(FindColumnReference(nullptr), nullptr);

  // Compare operators are not searched for aggregates.
  auto cmp = Parse("SUM(a) = 'x'");
  // The kind is changed by hand; the SUM is still below the node but is no longer reached.
  cmp->kind = etCompareOperator;
  EXPECT_FALSE(ContainsAggregate(cmp.get()));

  EXPECT_EQ(AggregateCode("stddev"), fcStdDev);
  EXPECT_EQ(AggregateCode("Count"), fcCount);
  EXPECT_EQ(AggregateCode("UPPER"), ocNone);
}

TEST(ExpressionTree, LastTokenIsTheLastInTheSource) {
  auto t = Parse("a = 1 AND\n b <> c");
  EXPECT_EQ(LastToken(t.get())->columnName, "c");
  auto u = Parse("-(x) + UPPER(y)");
  // For a call the result is the node of the function name, not its argument y, although y comes
  // later in the source.
  EXPECT_EQ(LastToken(u.get())->text, "UPPER");
  auto v = Parse("NOT z");
  EXPECT_EQ(LastToken(v.get())->columnName, "z");
}

TEST(ExpressionTree, Rearrangements) {
  auto t = Parse("x < 5");
  // Operands and operator change together, so x < 5 becomes 5 > x and keeps its meaning.
  ReverseComparison(t.get());
  EXPECT_EQ(Dump(t.get()), "(> 5 x)");
  EXPECT_EQ(ExpressionToText(t.get()), "5 < x");  // the text follows the node's own words
  auto ge = Parse("x >= 5");
  MirrorComparison(ge.get());
  EXPECT_EQ(ge->code, ocLessEqual);
  auto eq = Parse("x = 5");
  MirrorComparison(eq.get());
  EXPECT_EQ(eq->code, ocEqual);

  auto u = Parse("(a + b) * (c - d)");
  TExpToken* plus = u->left;
  TExpToken* minus = u->right;
  // The parent links are set by hand because the exchange concerns two nodes under different
  // parents, and the links are checked again afterwards. Swapping a and d turns (a + b) * (c - d)
  // into (d + b) * (c - a).
  plus->parent = u.get();
  minus->parent = u.get();
  plus->left->parent = plus;
  minus->right->parent = minus;
  ExchangeTokens(plus->left, minus->right);
  EXPECT_EQ(Dump(u.get()), "(* (+ d b) (- c a))");
  EXPECT_EQ(plus->left->parent, plus);
  EXPECT_EQ(minus->right->parent, minus);

  TExpToken* tree = nullptr;
  // With an empty tree the condition itself becomes the tree, without an AND node. The second call
  // joins both under one, and the single FreeExpression at the end releases them all.
  AddAndCondition(tree, Parse("a = 1").release());
  EXPECT_EQ(Dump(tree), "(= a 1)");
  AddAndCondition(tree, Parse("b = 2").release());
  EXPECT_EQ(Dump(tree), "(and (= a 1) (= b 2))");
  EXPECT_EQ(ExpressionToText(tree), "a = 1 AND b = 2");
  FreeExpression(tree);
}

TEST(ExpressionText, RendersWithMinimalParentheses) {
  // Parentheses stay only where the grouping needs them: with 5, 3 and 1, a - (b - c) is 3 but a -
  // b - c is 1. Spacing and separators are normalised, so FROM and AS inside calls become commas.
  // A CASE with an operand is written as comparisons, and a missing ELSE appears as ELSE NULL.
  const std::pair<const char*, const char*> cases[] = {
      {"a + b * c", "a + b * c"},
      {"(a + b) * c", "(a + b) * c"},
      {"a - (b - c)", "a - (b - c)"},
      {"(a - b) - c", "a - b - c"},
      {"Col IN (1, 2)", "Col IN (1 , 2)"},
      {"Col BETWEEN 1 AND 5", "Col BETWEEN 1 AND 5"},
      {"TRIM(LEADING 'x' FROM Col)", "TRIM(LEADING 'x',Col)"},
      {"LTRIM(Col)", "LTRIM(Col)"},
      {"EXTRACT(YEAR FROM d)", "EXTRACT(YEAR,d)"},
      {"CAST(x AS CHAR(10))", "CAST(x,CHAR(10))"},
      {"x LIKE 'a%' ESCAPE '\\'", "x LIKE 'a%' ESCAPE '\\'"},
      {"x IS NULL", "x IS NULL"},
      {"NOT (a OR b)", "NOT (a OR b)"},
      {"a AND (b OR c)", "a AND (b OR c)"},
      {"-(a + b)", "-(a + b)"},
      {"CASE x WHEN 1 THEN 'a' END", "CASE WHEN x = 1 THEN 'a' ELSE NULL END"},
      {"UPPER((a OR b))", "UPPER((a OR b))"},
      {"COUNT(a)", "COUNT(a)"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ExpressionToText(Parse(text).get()), expected) << text;
  }
  EXPECT_EQ(ExpressionToText(nullptr), "");
}

}  // namespace
}  // namespace quarix
