// INSERT, UPDATE and DELETE.
#include "sql_test_helpers.h"

namespace quarix {
namespace {

using ChangeParse = SqlTest;

TEST_F(ChangeParse, InsertWithColumnsAndValues) {
  TQueryStatement& s = Prepare("INSERT INTO t AS x EXCLUSIVE (a, x.b) VALUES (1, ? || 'z')");
  TDataQuery& q = *s.Query();
  EXPECT_EQ(s.StatementKind(), skInsert);
  EXPECT_EQ(s.TableName(), "t");
  // Only the ? counts as a parameter; the literals 1 and 'z' add nothing.
  EXPECT_EQ(s.ParamCount(), 1);
  EXPECT_TRUE(q.LiveRequested);
  ASSERT_EQ(q.SourceTables.size(), 1u);
  EXPECT_EQ(q.SourceTables[0]->Alias, "x");
  EXPECT_TRUE(q.SourceTables[0]->Exclusive);
  ASSERT_EQ(q.UpdateFields.size(), 2u);
  EXPECT_EQ(q.UpdateFields[0]->Name, "a");
  // The qualified column x.b is split into qualifier x and name b, while ItemText keeps it as
  // written.
  EXPECT_EQ(q.UpdateFields[1]->Name, "b");
  EXPECT_EQ(q.UpdateFields[1]->TableQualifier, "x");
  EXPECT_EQ(q.UpdateFields[1]->ItemText, "x.b");
  ASSERT_EQ(q.UpdateValues.size(), 2u);
  // The whole concatenation is one value, so two values stand against two columns.
  EXPECT_EQ(q.UpdateValues[1]->ItemText, "? || 'z'");
  EXPECT_TRUE(q.SubQueries.empty());
}

TEST_F(ChangeParse, InsertWithoutColumnsTargetsEveryColumn) {
  TDataQuery& q = Parse("INSERT INTO t VALUES (1, 2)");
  ASSERT_EQ(q.UpdateFields.size(), 1u);
  // A missing column list becomes a single "*" field, so the two lists differ in length here, 1
  // against 2, and cannot be paired by index.
  EXPECT_EQ(q.UpdateFields[0]->Name, "*");
  EXPECT_EQ(q.UpdateValues.size(), 2u);
}

TEST_F(ChangeParse, InsertSelectWithAndWithoutParentheses) {
  for (const char* text : {"INSERT INTO t SELECT a, b FROM u COMMIT INTERVAL 100 FLUSH",
                           "INSERT INTO t (SELECT a, b FROM u) COMMIT INTERVAL 100 FLUSH",
                           "INSERT INTO t (a, b) SELECT a, b FROM u COMMIT INTERVAL 100 FLUSH"}) {
    SCOPED_TRACE(text);
    TDataQuery& q = Parse(text);
    ASSERT_EQ(q.SubQueries.size(), 1u);
    TDataQuery& select = *q.SubQueries[0];
    EXPECT_EQ(select.SubQueryRole, srInsertSelect);
    EXPECT_TRUE(select.LiveRequested);
    EXPECT_EQ(select.ParentQuery, &q);
    EXPECT_EQ(select.ResultColumns.size(), 2u);
    // COMMIT ends the source table's bare alias and belongs to the INSERT.
    EXPECT_EQ(select.SourceTables[0]->Alias, "u");
    // The commit settings are checked on the outer INSERT, even where COMMIT directly follows the
    // unparenthesized SELECT.
    EXPECT_EQ(q.CommitInterval, 100);
    EXPECT_TRUE(q.CommitIntervalGiven);
    EXPECT_TRUE(q.CommitFlush);
  }
  // An explicit column list is kept when the rows come from a SELECT, giving two fields rather
  // than the single "*".
  EXPECT_EQ(Parse("INSERT INTO t (a, b) SELECT a, b FROM u").UpdateFields.size(), 2u);
}

TEST_F(ChangeParse, UpdateWithAFromListNamingTheTargetAgain) {
  TQueryStatement& s = Prepare(
      "UPDATE t x SET a = 1, x.b = ? FROM t x EXCLUSIVE JOIN u ON u.k = x.k, v WHERE v.c = 2 "
      "COMMIT FLUSH NOJOINOPTIMIZE JOINOPTIMIZECOSTS");
  TDataQuery& q = *s.Query();
  EXPECT_EQ(s.StatementKind(), skUpdate);
  EXPECT_EQ(s.TableName(), "t");
  // FROM repeats t x, which is matched to the target instead of being added again: t, u and v make
  // three tables, not four. EXCLUSIVE appears only in that repetition, yet it must reach entry 0.
  ASSERT_EQ(q.SourceTables.size(), 3u);
  EXPECT_TRUE(q.SourceTables[0]->Exclusive);
  EXPECT_EQ(q.SourceTables[1]->TableName, "u");
  // Position counts from 1, so v at index 2 has position 3.
  EXPECT_EQ(q.SourceTables[2]->Position, 3);
  // Only the JOIN with u yields a join clause; v, listed after a comma, adds a table but no
  // clause.
  EXPECT_EQ(q.JoinClauses.size(), 1u);
  ASSERT_EQ(q.UpdateFields.size(), 2u);
  EXPECT_EQ(q.UpdateValues.size(), 2u);
  EXPECT_EQ(q.UpdateFields[1]->TableQualifier, "x");
  EXPECT_TRUE(q.HasWhere);
  EXPECT_TRUE(q.CommitFlush);
  // FLUSH without INTERVAL leaves this flag false, which keeps the two commit options independent.
  EXPECT_FALSE(q.CommitIntervalGiven);
  EXPECT_TRUE(q.NoJoinOptimize);
  EXPECT_TRUE(q.JoinOptimizeCosts);
  // The target may be named with its path and extension again.
  EXPECT_EQ(Parse("UPDATE t SET a = 1 FROM \"t.dat\"").SourceTables.size(), 1u);
}

TEST_F(ChangeParse, DeleteWithJoinsAndCommitClause) {
  TQueryStatement& s = Prepare(
      "DELETE FROM t x EXCLUSIVE LEFT JOIN u ON u.k = x.k WHERE u.k IS NULL "
      "COMMIT INTERVAL 5");
  TDataQuery& q = *s.Query();
  EXPECT_EQ(s.StatementKind(), skDelete);
  EXPECT_EQ(s.TableName(), "t");
  EXPECT_TRUE(q.SourceTables[0]->Exclusive);
  // Without an alias of its own, u gets its table name, and the ON that follows is not taken for
  // one.
  EXPECT_EQ(q.SourceTables[1]->Alias, "u");
  EXPECT_EQ(q.CommitInterval, 5);
  // The statement sets no row limit, which shows as -1; the 5 belongs to the commit interval
  // alone.
  EXPECT_EQ(q.RowLimit, -1);
}

}  // namespace
}  // namespace quarix
