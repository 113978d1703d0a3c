/*
 * Feeds SELECT texts to the parser and checks the query tree it builds: select items, source
 * tables, joins, clauses, set operands and sub-queries. The tables named in the texts are not
 * created here, so what is checked follows from the text alone. Parse hands back the query, while
 * Prepare hands back the statement around it, which also knows its parameters and where its text
 * ended. Later preparation starts from these flags, positions and parent links.
 */
#include "engine/expr/expression_parser.h"
#include "sql_test_helpers.h"

namespace quarix {
namespace {

using SelectParse = SqlTest;

// SelectAll means that the star is the whole select list. A further item clears it, and the star
// of COUNT(*) is an argument, not an item.
TEST_F(SelectParse, StarAndQualifiedStarSelectEverything) {
  EXPECT_TRUE(Parse("SELECT * FROM t").SelectAll);
  EXPECT_TRUE(Parse("SELECT t.* FROM t").SelectAll);
  EXPECT_FALSE(Parse("SELECT *, a FROM t").SelectAll);
  EXPECT_FALSE(Parse("SELECT COUNT(*) FROM t").SelectAll);
  EXPECT_TRUE(Prepare("select * from t").SelectAll());
}

TEST_F(SelectParse, StopsAfterTheSemicolon) {
  // What follows the ';' is not even scanned: an unclosed quote there is
  // the next statement's business.
  const std::string text = "SELECT a FROM t; DELETE FROM 'x";
  TQueryStatement& s = Prepare(text);
  EXPECT_EQ(s.StatementKind(), skSelect);
  EXPECT_EQ(s.Query()->StatementText, "SELECT a FROM t");
  // StatementEnd lies just past the semicolon, so a caller can go on from there with the next
  // statement. StatementText leaves the semicolon out.
  EXPECT_EQ(text.substr(s.StatementEnd()), " DELETE FROM 'x");
  // Without a semicolon the end is the length of the text, here 15.
  EXPECT_EQ(Prepare("SELECT a FROM t").StatementEnd(), 15u);
}

TEST_F(SelectParse, SelectItemsAreClassified) {
  TDataQuery& q = Parse(
      "SELECT DISTINCT x.a, b AS bb, c cc, a + 1, SUM(x.d), COUNT(*) n, AVG(e * 2), "
      "MAX(f) + MIN(g) AS h FROM t x");
  EXPECT_TRUE(q.Distinct);
  ASSERT_EQ(q.ResultColumns.size(), 8u);
  const auto& c = q.ResultColumns;
  EXPECT_FALSE(c[0]->Calculated);
  EXPECT_EQ(c[0]->TableQualifier, "x");
  EXPECT_EQ(c[0]->Name, "a");
  // A plain column takes its own name as alias; AliasIsDefault tells that apart from an alias the
  // user wrote.
  EXPECT_EQ(c[0]->Alias, "a");
  EXPECT_TRUE(c[0]->AliasIsDefault);
  EXPECT_EQ(c[1]->Alias, "bb");
  EXPECT_FALSE(c[1]->AliasIsDefault);
  EXPECT_EQ(c[2]->Alias, "cc");
  EXPECT_TRUE(c[3]->Calculated);
  EXPECT_EQ(c[3]->ItemText, "a + 1");
  EXPECT_EQ(c[4]->AggregateKind, akSum);
  // An aggregate over a bare column is not calculated: it takes name and qualifier from its
  // argument. Its alias stays empty here, since names such as "Sum Of Importe" are made during
  // preparation.
  EXPECT_FALSE(c[4]->Calculated);
  EXPECT_EQ(c[4]->Name, "d");
  EXPECT_EQ(c[4]->TableQualifier, "x");
  EXPECT_EQ(c[4]->Alias, "");
  EXPECT_EQ(c[5]->AggregateKind, akCount);
  EXPECT_TRUE(c[5]->CountAll);
  EXPECT_EQ(c[5]->Alias, "n");
  EXPECT_EQ(c[6]->AggregateKind, akAvg);
  // AVG(e * 2) is both an aggregate and calculated, because its argument has to be evaluated
  // first.
  EXPECT_TRUE(c[6]->Calculated);
  EXPECT_TRUE(q.HasAvg);
  EXPECT_TRUE(c[7]->Calculated);
  EXPECT_TRUE(c[7]->HasAggregates);
  // The item as a whole is a sum of two aggregates, so it has no kind of its own. MAX(f) and
  // MIN(g) each get a hidden column instead.
  EXPECT_EQ(c[7]->AggregateKind, akNone);
  EXPECT_TRUE(q.HasAggregateExpressions);
  EXPECT_TRUE(q.HasCalculatedColumns);

  ASSERT_EQ(q.HiddenAggregates.size(), 2u);
  EXPECT_TRUE(q.HiddenAggregates[0]->HiddenAggregate);
  EXPECT_EQ(q.HiddenAggregates[0]->AggregateKind, akMax);
  EXPECT_EQ(q.HiddenAggregates[0]->Name, "f");
  EXPECT_EQ(q.HiddenAggregates[1]->AggregateKind, akMin);
  // Each hidden column knows the call it stands for in the item's tree.
  EXPECT_EQ(q.HiddenAggregates[0]->AggregateCall, c[7]->Expression->left);
  EXPECT_EQ(q.HiddenAggregates[1]->AggregateCall, c[7]->Expression->right);
  // AggregateCall points into the visible item's tree; it is not the hidden column's own
  // Expression.
  EXPECT_NE(q.HiddenAggregates[0]->Expression.get(), q.HiddenAggregates[0]->AggregateCall);
}

TEST_F(SelectParse, FromListWithJoinsAndParentheses) {
  TDataQuery& q = Parse(
      "SELECT a FROM (x JOIN y ON x.k = y.k) LEFT OUTER JOIN \"z\" AS w EXCLUSIVE ON w.k = x.k "
      "RIGHT JOIN v ON v.k = ?, u");
  ASSERT_EQ(q.SourceTables.size(), 5u);
  EXPECT_TRUE(q.HasJoins);
  const char* names[] = {"x", "y", "z", "v", "u"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(q.SourceTables[i]->TableName, names[i]);
    // Positions count from 1 in the order of the text. Neither the parentheses nor the RIGHT JOIN
    // changes them.
    EXPECT_EQ(q.SourceTables[i]->Position, i + 1);
  }
  EXPECT_EQ(q.SourceTables[2]->Alias, "w");
  EXPECT_TRUE(q.SourceTables[2]->Exclusive);
  EXPECT_EQ(q.SourceTables[0]->Line, 1);
  // "SELECT a FROM (" takes 15 characters, so x stands at column 16: the position is the table's,
  // not the parenthesis's.
  EXPECT_EQ(q.SourceTables[0]->Column, 16);
  // Five tables but three clauses: the comma before u adds a table without a join clause.
  ASSERT_EQ(q.JoinClauses.size(), 3u);
  EXPECT_EQ(q.JoinClauses[0]->JoinKind, jkInner);
  EXPECT_EQ(q.JoinClauses[1]->JoinKind, jkLeftOuter);
  EXPECT_EQ(q.JoinClauses[1]->Table, q.SourceTables[2].get());
  EXPECT_EQ(q.JoinClauses[2]->JoinKind, jkRightOuter);
  EXPECT_EQ(Prepare("SELECT a FROM x JOIN y ON x.k = y.k, u WHERE a = ?").ParamCount(), 1);

  // Not a join at all: FULL names the table when no JOIN follows.
  TDataQuery& alias = Parse("SELECT a FROM x FULL, y");
  EXPECT_EQ(alias.SourceTables[0]->Alias, "FULL");
  // A comma alone is enough for HasJoins, although it leaves no join clause behind.
  EXPECT_TRUE(alias.HasJoins);
  EXPECT_FALSE(Parse("SELECT a FROM x").HasJoins);
}

// The word is an option only where an alias can no longer stand. Directly after t it is read as
// the alias; after "t x" that place is filled and both words become options.
TEST_F(SelectParse, JoinOptimizeCostsIsAnAliasUnlessAnAliasStandsBeforeIt) {
  TDataQuery& bare = Parse("SELECT a FROM t JOINOPTIMIZECOSTS");
  EXPECT_EQ(bare.SourceTables[0]->Alias, "JOINOPTIMIZECOSTS");
  EXPECT_FALSE(bare.JoinOptimizeCosts);
  TDataQuery& aliased = Parse("SELECT a FROM t x NOJOINOPTIMIZE JOINOPTIMIZECOSTS");
  EXPECT_TRUE(aliased.NoJoinOptimize);
  EXPECT_TRUE(aliased.JoinOptimizeCosts);
}

TEST_F(SelectParse, ClausesAndOptions) {
  TDataQuery& q = Parse(
      "select all a, count(*) into r from t where a > 1 group by a, 2 having count(*) > 3 "
      "order by a desc, 2 asc nocase top 10 locale code 0 encrypted with 'clave' nojoinoptimize");
  EXPECT_FALSE(q.Distinct);
  EXPECT_EQ(q.TargetTable, "r");
  EXPECT_FALSE(q.LiveRequested);
  EXPECT_TRUE(q.HasWhere);
  ASSERT_EQ(q.GroupBy.size(), 2u);
  EXPECT_EQ(q.GroupBy[0]->Name, "a");
  // A number in GROUP BY or ORDER BY is kept as a column number counted from 1, here count(*), and
  // is not looked up at this stage.
  EXPECT_EQ(q.GroupBy[1]->ColumnNumber, 2);
  EXPECT_TRUE(q.HasHaving);
  EXPECT_TRUE(q.HavingGiven);
  ASSERT_EQ(q.OrderBy.size(), 2u);
  EXPECT_TRUE(q.OrderBy[0]->Descending);
  EXPECT_EQ(q.OrderBy[1]->ColumnNumber, 2);
  EXPECT_FALSE(q.OrderBy[1]->Descending);
  // NOCASE follows the last column but is stored on the query, so it holds for the whole ORDER BY.
  EXPECT_TRUE(q.OrderByNoCase);
  EXPECT_FALSE(q.ImplicitOrderBy);
  EXPECT_EQ(q.TopCount, 10);
  // Locale code 0 is a value like any other; LocaleGiven is what shows that the clause was
  // written.
  EXPECT_TRUE(q.LocaleGiven);
  EXPECT_EQ(q.LocaleId, 0u);
  EXPECT_TRUE(q.Encrypted);
  EXPECT_EQ(q.Password, "clave");
  EXPECT_TRUE(q.EncryptionGiven);
  EXPECT_TRUE(q.NoJoinOptimize);

  TDataQuery& plain = Parse("SELECT a FROM t ENCRYPTED WITH ''");
  EXPECT_FALSE(plain.Encrypted);
  EXPECT_TRUE(plain.EncryptionGiven);
  // -1 marks a missing TOP.
  EXPECT_EQ(plain.TopCount, -1);
  EXPECT_EQ(plain.RowLimit, -1);
}

TEST_F(SelectParse, IdentityTakesNothingButASemicolon) {
  EXPECT_TRUE(Parse("SELECT @@IDENTITY").SelectIdentity);
  EXPECT_TRUE(Parse("SELECT @@identity;").SelectIdentity);
}

TEST_F(SelectParse, SetOperationsAndTheOrderByOfTheCombinedResult) {
  TDataQuery& q = Parse(
      "SELECT a FROM t UNION SELECT a FROM u UNION ALL (SELECT a FROM v TOP 2) "
      "INTERSECT DISTINCT SELECT a FROM w EXCEPT ALL SELECT a FROM z ORDER BY 1 TOP 5");
  // The operands form a flat list in text order, each with the operation that precedes it; the
  // first SELECT is the query itself and not an element.
  ASSERT_EQ(q.SetOperands.size(), 4u);
  EXPECT_EQ(q.SetOperands[0]->SetOperation, soUnion);
  EXPECT_EQ(q.SetOperands[1]->SetOperation, soUnionAll);
  EXPECT_TRUE(q.SetOperands[1]->Parenthesised);
  // The TOP inside the parentheses stays with its operand, while the ORDER BY and TOP at the end
  // go to the combined result.
  EXPECT_EQ(q.SetOperands[1]->TopCount, 2);
  EXPECT_EQ(q.SetOperands[2]->SetOperation, soIntersect);
  EXPECT_EQ(q.SetOperands[3]->SetOperation, soExceptAll);
  for (const auto& op : q.SetOperands) {
    EXPECT_TRUE(op->LiveRequested);
    EXPECT_EQ(op->ParentQuery, &q);
    EXPECT_FALSE(op->HasOrderBy);
  }
  // The last operand's text ends before the ORDER BY, which belongs to the outer query.
  EXPECT_EQ(q.SetOperands[3]->StatementText, "SELECT a FROM z");
  ASSERT_EQ(q.OrderBy.size(), 1u);
  EXPECT_EQ(q.OrderBy[0]->ColumnNumber, 1);
  EXPECT_EQ(q.TopCount, 5);
}

TEST_F(SelectParse, InSubQueriesAreParsedIntoTheQueryWithTheirParameters) {
  TQueryStatement& s = Prepare(
      "SELECT a FROM t WHERE a = ? AND b IN (SELECT c FROM u WHERE d = ?) AND e NOT IN "
      "(SELECT f FROM v ORDER BY f DESC)");
  TDataQuery& q = *s.Query();
  EXPECT_EQ(s.ParamCount(), 2);
  ASSERT_EQ(s.Params().size(), 2u);
  // Parameters are numbered across the whole statement in text order, so the one inside the
  // sub-query comes second.
  EXPECT_LT(s.Params()[0]->column, s.Params()[1]->column);
  ASSERT_EQ(q.SubQueries.size(), 2u);
  TDataQuery& in = *q.SubQueries[0];
  EXPECT_EQ(in.SubQueryRole, srInSubQuery);
  EXPECT_TRUE(in.LiveRequested);
  EXPECT_EQ(in.ParentQuery, &q);
  EXPECT_EQ(in.StatementText, "SELECT c FROM u WHERE d = ?");
  // Without an ORDER BY of its own it is ordered by its column.
  EXPECT_TRUE(in.HasOrderBy);
  EXPECT_TRUE(in.ImplicitOrderBy);
  ASSERT_EQ(in.OrderBy.size(), 1u);
  EXPECT_EQ(in.OrderBy[0]->ColumnNumber, 1);
  // The implicit item looks as if "ORDER BY 1" had been written, so later code handles both the
  // same way.
  EXPECT_EQ(in.OrderBy[0]->ItemText, "1");
  TDataQuery& notIn = *q.SubQueries[1];
  EXPECT_FALSE(notIn.ImplicitOrderBy);
  ASSERT_EQ(notIn.OrderBy.size(), 1u);
  EXPECT_TRUE(notIn.OrderBy[0]->Descending);
  // The evaluator reaches the sub-query through the predicate's argument.
  const TExpToken* predicate = q.Where->right;
  ASSERT_NE(predicate, nullptr);
  ASSERT_EQ(predicate->arguments.size(), 2u);
  // AND groups to the left, so the right child of the root is the NOT IN. Its second argument must
  // lead to the very object held in SubQueries, not to a copy.
  EXPECT_EQ(QueryFromHandle(predicate->arguments[1]->query), &notIn);
}

TEST_F(SelectParse, QuotedNamesAreNeverKeywordsAndKeywordsIgnoreCase) {
  TDataQuery& q = Parse("sElEcT a FrOm [where] \"order\" wHeRe a = 1");
  EXPECT_EQ(q.SourceTables[0]->TableName, "where");
  EXPECT_EQ(q.SourceTables[0]->Alias, "order");
  EXPECT_TRUE(q.HasWhere);
}

TEST_F(SelectParse, DeeplyNestedStatementsAreRefused) {
  std::string text = "SELECT a FROM t";
  // Each turn wraps the text in one more IN sub-query. At 200 levels the parser must answer with
  // an ordinary parse error instead of recursing until the stack runs out.
  for (int i = 0; i < 200; ++i) text = "SELECT a FROM t WHERE a IN (" + text + ")";
  EXPECT_EQ(ErrorOf(text).Code, QUARIX_SQLPARSE);
}

}  // namespace
}  // namespace quarix
