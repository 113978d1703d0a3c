// Joined rows walked by nested loops over real tables, against a nested
// loop written here over the same rows: inner joins, LEFT OUTER joins with
// their NULL-extended rows, OR conditions, NULLs and deleted records; and
// the join filter laid once on the inner table and refreshed for each row.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>

#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/cursor_test_helpers.h"
#include "engine/expr/expression_error.h"
#include "engine/expr/expression_evaluator.h"
#include "engine/expr/expression_text.h"
#include "engine/sql/join.h"
#include "sql_test_helpers.h"

namespace quarix {

namespace {

using TValue = std::optional<std::int32_t>;

// The in-memory twin of one table row, with an empty TValue standing for NULL. Ids start at 1, so
// 0 stays free to mean "no row" in a TCombination.
struct TModelRow {
  std::int32_t Id;
  TValue X;
  TValue Y;
};

// A joined row: the Id of each table's row, 0 where a table has none.
using TCombination = std::vector<std::int32_t>;

// The dialect's '=': NULL equals NULL and nothing else.
bool Equal(const TValue& a, const TValue& b) { return a && b ? *a == *b : !a && !b; }

// The same draws fill real tables and plain vectors, so a joined walk through the engine can be
// compared with loops over the vectors. PrepareJoins brings a statement to the point where it can
// be walked, Walk collects the rows in both directions, and Current and Passes read the state the
// walk leaves in the source tables.
class JoinNavigationTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    // One seeded generator is shared by the three tables, so the order of the calls decides the
    // data: adding a draw or swapping two tables changes every row after it. The sequence of
    // std::mt19937 is fixed by the standard, so runs see the same rows.
    std::mt19937 random(20261212);
    models["a"] = MakeTable("a", 1000, 40, random);
    models["b"] = MakeTable("b", 300, 40, random);
    models["c"] = MakeTable("c", 50, 40, random);
  }

  // Rows with X and Y drawn from 0..range-1, about one in eight NULL, every
  // thirteenth row deleted again; indexes on X and Y.
  std::vector<TModelRow> MakeTable(const std::string& name, int rows, int range,
                                   std::mt19937& random) {
    // Index columns are numbered from 1, so PorX over {2} leads with X and PorY over {3} with Y.
    // The tests on optimized and index-seeking joins depend on these two indexes.
    TDataTable& table = directory->CreateTable(
        name, "", false,
        MakeDefinition({{"Id", ftInteger}, {"X", ftInteger}, {"Y", ftInteger}},
                       {{"", {1}, true}, {"PorX", {2}}, {"PorY", {3}}}));
    directory->CloseTable(table, false, false, false, false);
    TDataCursor cursor(*directory);
    cursor.SetTableName(name);
    cursor.OpenCursor();
    std::vector<TModelRow> model;
    TRecordBuffer r(cursor);
    // Takes one number from the generator for a NULL and two for a value. The plain remainder
    // gives 0..range-1, so with range 40 the condition b.Y > 20 can be met by 21..39.
    const auto draw = [&]() -> TValue {
      if (random() % 8 == 0) return std::nullopt;
      return static_cast<std::int32_t>(random() % static_cast<unsigned>(range));
    };
    for (int id = 1; id <= rows; ++id) {
      // Braced initializers are evaluated left to right, so X is drawn before Y. Two arguments of
      // an ordinary function call would have no such fixed order.
      const TModelRow row{id, draw(), draw()};
      r.Clear();
      r.Int("Id", id);
      row.X ? r.Int("X", *row.X) : r.Null("X");
      row.Y ? r.Int("Y", *row.Y) : r.Null("Y");
      cursor.AppendRecord(r.Span(), false);
      model.push_back(row);
    }
    // Deletion waits until all rows are in, which leaves gaps among the records that a walk has to
    // skip. A table of 50 rows loses 13, 26 and 39 and keeps 47; one of 10 rows loses none.
    for (int id = 13; id <= rows; id += 13) {
      r.Clear();
      r.Int("Id", id);
      EXPECT_TRUE(cursor.FindKey(false, r.Span(), r.Span(), 1, false, 0));
      cursor.DeleteRecord(r.Span());
    }
    // The model has to drop the same Ids as the table, or each deleted row would show up as a
    // missing joined row.
    std::erase_if(model, [](const TModelRow& row) { return row.Id % 13 == 0; });
    cursor.CloseCursor(false);
    return model;
  }

  // Prepares the statement's join graph and WHERE split as a canned
  // SELECT does, then lays the WHERE conditions in both passes.
  TDataQuery& PrepareJoins(std::string_view text, bool apply = true, bool plan = false) {
    // The query belongs to its statement, and callers hold the reference past this call. One test
    // walks two prepared queries in turn, so an earlier statement has to stay alive when the next
    // is made.
    TQueryStatement& s = NewStatement();
    s.SetPlanRequested(plan);
    s.Prepare(text);
    TDataQuery& q = *s.Query();
    q.OpenSourceTables();
    q.AllocateSourceBuffers();
    q.Planner().ChainSourceTables();
    q.Planner().AddJoinClauses();
    // The clauses must already be on the chained tables here, since this step works on the joins
    // that AddJoinClauses attached.
    q.Planner().ResolveRightJoins();
    q.Planner().VerifyWhere();
    q.Planner().SplitWhereClause();
    q.Planner().SortSourceTables();
    q.Planner().NumberSourceTables();
    q.Planner().CheckJoinTargets();
    q.Planner().VerifyScanExpression();
    q.VerifyJoinConditions();
    q.Planner().SplitJoinConditions();
    // WHERE is split a second time because the join conditions have been split in between, and a
    // single-table part of an inner join's ON belongs to WHERE in the end: b.Y = 5 from "a JOIN b
    // ON a.X = b.X AND b.Y = 5" is found in q.Where after these steps.
    q.Planner().SplitWhereClause();
    // With apply false the split condition trees stay in place for a test to print. Otherwise the
    // two passes enclose the join ordering: in the plan test a.Y = 3 is placed before the joins
    // are ordered, and a.X + 0 = 1 only afterwards.
    if (apply) {
      q.Planner().AddWherePlanHeader();
      q.Planner().ApplyWhereConditions(true);
      q.Planner().OptimizeJoins();
      q.Planner().ApplyWhereConditions(false);
    }
    return q;
  }

  // An absent condition lets every row through. Otherwise the result is true if either of its
  // first two bytes is nonzero, and a NULL result counts as failed, so b.Y > 20 rejects a row
  // whose b.Y is NULL. The evaluation reads the current source rows, so it must run before the
  // walk moves on.
  static bool Passes(TDataQuery& q, TExpToken* condition) {
    if (condition == nullptr) return true;
    EvaluateExpression(condition, nullptr, &q, q.LocaleId, &TDataQuery::GetSourceColumnValue);
    return !condition->isNull && (condition->Value()[0] != 0 || condition->Value()[1] != 0);
  }

  // HasRow is tested before the buffer is read, because a table without a row in this combination
  // may still hold the bytes of an earlier record. The value begins one byte after the field's
  // RecordOffset. Ids come out in the order of the aliases, whatever order the tables are joined
  // in.
  static TCombination Current(TDataQuery& q, const std::vector<std::string>& aliases) {
    TCombination row;
    for (const std::string& alias : aliases) {
      TSourceTable* t = q.FindSourceTable(alias);
      row.push_back(t->HasRow
                        ? LoadLE<std::int32_t>(t->RecordBuffer.data() +
                                               t->Cursor->FieldDescByName("Id").RecordOffset + 1)
                        : 0);
    }
    return row;
  }

  // Every joined row forward, then backward; the scan expression and the
  // post-filter are checked on each candidate.
  std::pair<std::vector<TCombination>, std::vector<TCombination>> Walk(
      TDataQuery& q, const std::vector<std::string>& aliases) {
    // The driver table, which need not be the first one named in the SQL once the joins have been
    // reordered. Stepping it steps the whole joined row.
    TSourceTable* first = q.GetFirstSourceTable();
    std::vector<TCombination> forward;
    // The navigation itself does not apply these two expressions, so without this check the walk
    // would return too many rows, such as those that fail a WHERE condition on the target of an
    // outer join.
    const auto passes = [&] {
      return Passes(q, q.ScanExpression.get()) && Passes(q, q.PostFilter.get());
    };
    for (bool ok = first->FirstJoined(); ok; ok = first->NextJoined())
      if (passes()) forward.push_back(Current(q, aliases));
    std::vector<TCombination> backward;
    // Walking from the end has to give the same rows as walking from the start, including the
    // NULL-extended ones.
    for (bool ok = first->LastJoined(); ok; ok = first->PriorJoined())
      if (passes()) backward.push_back(Current(q, aliases));
    // Sorting removes the visiting order, which depends on the driver and the indexes. Repeated
    // combinations are kept, so a row returned twice still makes the comparison fail.
    std::sort(forward.begin(), forward.end());
    std::sort(backward.begin(), backward.end());
    return {forward, backward};
  }

  // Keyed by table name, each entry holding the rows left after the deletions. A test that makes
  // another table adds its model here.
  std::map<std::string, std::vector<TModelRow>> models;
};

// One statement with its expected rows. Aliases must name the tables in the order in which Model
// pushes their Ids, otherwise equal rows would compare as different.
struct TJoinCase {
  const char* Sql;
  std::vector<std::string> Aliases;
  // The map is passed as non-const because the models use operator[], which also means that a
  // misspelt table name yields an empty table and not an error.
  std::function<std::vector<TCombination>(std::map<std::string, std::vector<TModelRow>>&)> Model;
};

// The rows of `right` that match, or one row of NULLs for an outer join.
template <typename Match>
std::vector<const TModelRow*> Matching(const std::vector<TModelRow>& right, bool outer,
                                       Match match) {
  // The pointers refer to elements of `right`, so that vector must outlive the result and must not
  // change meanwhile.
  std::vector<const TModelRow*> found;
  for (const TModelRow& r : right)
    if (match(r)) found.push_back(&r);
  // The single null entry makes the caller's loop run once for an unmatched row, and IdOf turns it
  // into 0. With outer false the result stays empty and the row disappears.
  if (found.empty() && outer) found.push_back(nullptr);
  return found;
}

std::int32_t IdOf(const TModelRow* r) { return r != nullptr ? r->Id : 0; }

}  // namespace

TEST_F(JoinNavigationTest, JoinedRowsAreThoseOfANestedLoopBothWays) {
  const std::vector<TJoinCase> cases{
      {"SELECT * FROM a, b WHERE a.X = b.Y",
       {"a", "b"},
       [](auto& m) {
         std::vector<TCombination> out;
         for (const auto& a : m["a"])
           for (const auto& b : m["b"])
             if (Equal(a.X, b.Y)) out.push_back({a.Id, b.Id});
         return out;
       }},
      {"SELECT * FROM a JOIN b ON a.X = b.X JOIN c ON b.Y = c.X",
       {"a", "b", "c"},
       [](auto& m) {
         std::vector<TCombination> out;
         for (const auto& a : m["a"])
           for (const auto& b : m["b"])
             if (Equal(a.X, b.X))
               for (const auto& c : m["c"])
                 if (Equal(b.Y, c.X)) out.push_back({a.Id, b.Id, c.Id});
         return out;
       }},
      {"SELECT * FROM a LEFT OUTER JOIN b ON a.X = b.X",
       {"a", "b"},
       [](auto& m) {
         // A row of a with Id 5 and no match gives {5, 0}, while one with three matches gives
         // three rows.
         std::vector<TCombination> out;
         for (const auto& a : m["a"])
           for (const TModelRow* b :
                Matching(m["b"], true, [&](const TModelRow& b) { return Equal(a.X, b.X); }))
             out.push_back({a.Id, IdOf(b)});
         return out;
       }},
      {"SELECT * FROM a LEFT OUTER JOIN b ON a.X = b.X WHERE b.Y > 20",
       {"a", "b"},
       [](auto& m) {
         // WHERE is applied after the outer join, so the test on b.Y stands outside the match. An
         // unmatched row of a has no b.Y and is dropped; inside the match, the same test would
         // have kept it as {a.Id, 0}.
         std::vector<TCombination> out;
         for (const auto& a : m["a"])
           for (const TModelRow* b :
                Matching(m["b"], true, [&](const TModelRow& b) { return Equal(a.X, b.X); }))
             if (b != nullptr && b->Y && *b->Y > 20) out.push_back({a.Id, IdOf(b)});
         return out;
       }},
      {"SELECT * FROM b RIGHT OUTER JOIN c ON b.X = c.X",
       {"b", "c"},
       [](auto& m) {
         // A right join keeps every row of c, so c drives the loop here, while the Ids are still
         // pushed in the order b, c.
         std::vector<TCombination> out;
         for (const auto& c : m["c"])
           for (const TModelRow* b :
                Matching(m["b"], true, [&](const TModelRow& b) { return Equal(b.X, c.X); }))
             out.push_back({IdOf(b), c.Id});
         return out;
       }},
      {"SELECT * FROM a JOIN b ON a.X = b.X OR a.Y = b.Y",
       {"a", "b"},
       [](auto& m) {
         // A pair that satisfies both sides of the OR is expected once, so an engine that collects
         // each side separately must not return it twice.
         std::vector<TCombination> out;
         for (const auto& a : m["a"])
           for (const auto& b : m["b"])
             if (Equal(a.X, b.X) || Equal(a.Y, b.Y)) out.push_back({a.Id, b.Id});
         return out;
       }},
      {"SELECT * FROM a JOIN b ON a.X = b.X AND b.Y = 5 WHERE a.Y < 10",
       {"a", "b"},
       [](auto& m) {
         // Unlike '=', the comparison a.Y < 10 never holds for NULL, hence the extra check that
         // a.Y has a value.
         std::vector<TCombination> out;
         for (const auto& a : m["a"])
           for (const auto& b : m["b"])
             if (Equal(a.X, b.X) && Equal(b.Y, 5) && a.Y && *a.Y < 10) out.push_back({a.Id, b.Id});
         return out;
       }},
      {"SELECT * FROM c, b WHERE c.X = b.Y OR c.Y + 0 = b.X",
       {"c", "b"},
       [](auto& m) {
         // The model reads c.Y + 0 as c.Y itself, so a NULL is expected to stay NULL through the
         // addition and then to equal a NULL b.X.
         std::vector<TCombination> out;
         for (const auto& c : m["c"])
           for (const auto& b : m["b"])
             if (Equal(c.X, b.Y) || Equal(c.Y, b.X)) out.push_back({c.Id, b.Id});
         return out;
       }},
      {"SELECT * FROM c LEFT OUTER JOIN b ON c.X = b.X AND (c.Y = 3 OR b.Y = 2)",
       {"c", "b"},
       [](auto& m) {
         // The OR is part of ON, so it belongs inside the match: a row of c for which it fails
         // with every b is kept as {c.Id, 0}, not removed.
         std::vector<TCombination> out;
         for (const auto& c : m["c"])
           for (const TModelRow* b : Matching(m["b"], true, [&](const TModelRow& b) {
                  return Equal(c.X, b.X) && (Equal(c.Y, 3) || Equal(b.Y, 2));
                }))
             out.push_back({c.Id, IdOf(b)});
         return out;
       }},
  };
  for (const TJoinCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    TDataQuery& q = PrepareJoins(c.Sql);
    std::vector<TCombination> expected = c.Model(models);
    std::sort(expected.begin(), expected.end());
    const auto [forward, backward] = Walk(q, c.Aliases);
    // Two empty results would agree without testing anything, so each statement must produce rows.
    EXPECT_FALSE(expected.empty());
    // The comparisons below report no more than true or false, so the two sizes are the useful
    // numbers when a case fails.
    EXPECT_EQ(forward.size(), expected.size());
    EXPECT_TRUE(forward == expected);
    EXPECT_TRUE(backward == expected);
  }
}

// A row of a without b reads b's columns as NULL, never as the record b
// read last: a later join's b.Y = c.Y then finds the rows of c whose Y is
// NULL (NULL equals NULL) and no other.
TEST_F(JoinNavigationTest, UnmatchedOuterRowsReadAsNullInLaterJoins) {
  TDataQuery& q = PrepareJoins("SELECT * FROM a LEFT JOIN b ON a.X = b.X LEFT JOIN c ON b.Y = c.Y");
  auto& ma = models["a"];
  auto& mb = models["b"];
  auto& mc = models["c"];
  // Maps each c Id to its Y, so the rows found can be checked on their own, apart from the
  // expected list.
  std::map<std::int32_t, TValue> cY;
  for (const auto& c : mc) cY[c.Id] = c.Y;
  std::vector<TCombination> expected;
  for (const auto& a : ma)
    for (const TModelRow* b :
         Matching(mb, true, [&](const TModelRow& b) { return Equal(a.X, b.X); }))
      for (const TModelRow* c : Matching(mc, true, [&](const TModelRow& c) {
             // A missing b counts as an empty Y, so it matches exactly the rows of c whose Y is
             // empty too.
             return Equal(b != nullptr ? b->Y : TValue{}, c.Y);
           }))
        expected.push_back({a.Id, IdOf(b), IdOf(c)});
  std::sort(expected.begin(), expected.end());
  const auto [forward, backward] = Walk(q, {"a", "b", "c"});
  EXPECT_TRUE(forward == expected);
  EXPECT_TRUE(backward == expected);
  std::size_t unmatched = 0, withNullY = 0;
  for (const TCombination& r : forward)
    if (r[1] == 0) {
      ++unmatched;
      // With no row of c there is no Y to look up; cY[0] would add an empty entry and pass for no
      // reason.
      if (r[2] == 0) continue;
      ++withNullY;
      EXPECT_FALSE(cY[r[2]].has_value()) << "a " << r[0] << " with c " << r[2];
    }
  // Both counts must be above zero, or the check inside the loop was never reached.
  EXPECT_GT(unmatched, 0u);
  EXPECT_GT(withNullY, 0u);
}

TEST_F(JoinNavigationTest, ConditionsAreSplitBetweenJoinsRowConditionsWhereAndScan) {
  const auto text = [](const TExpToken* tree) { return ExpressionToText(tree); };
  {
    TDataQuery& q = PrepareJoins("SELECT * FROM a JOIN b ON a.X = b.X AND b.Y = 5", false);
    // Asserted, not just expected, because the next lines index into the vector.
    ASSERT_EQ(q.SourceTables[0]->Joins.size(), 1u);
    EXPECT_EQ(q.SourceTables[0]->Joins[0]->JoinKind, jkInner);
    EXPECT_EQ(text(q.SourceTables[0]->Joins[0]->GetCondition()), "a.X = b.X");
    EXPECT_EQ(text(q.Where.get()), "b.Y = 5");
  }
  {
    TDataQuery& q = PrepareJoins("SELECT * FROM a LEFT JOIN b ON a.X = b.X AND b.Y = 5", false);
    // In an outer join b.Y = 5 has to stay with the join. Moved to WHERE, it would remove the rows
    // of a that have no matching b.
    EXPECT_EQ(text(q.SourceTables[0]->Joins[0]->GetCondition()), "a.X = b.X AND b.Y = 5");
    EXPECT_EQ(q.Where, nullptr);
  }
  {
    TDataQuery& q =
        PrepareJoins("SELECT * FROM a LEFT JOIN b ON a.X = b.X AND (a.Y = 1 OR b.Y = 2)", false);
    EXPECT_EQ(text(q.SourceTables[0]->Joins[0]->GetCondition()), "a.X = b.X");
    // The OR spans both tables and is held on the joined table as a condition for each of its
    // rows, leaving the plain equality alone as the join condition.
    EXPECT_EQ(text(q.FindSourceTable("b")->RowCondition.get()), "a.Y = 1 OR b.Y = 2");
  }
  {
    TDataQuery& q = PrepareJoins("SELECT * FROM a, b WHERE a.X = b.Y", false);
    ASSERT_EQ(q.SourceTables[0]->Joins.size(), 1u);
    EXPECT_EQ(q.SourceTables[0]->Joins[0]->JoinKind, jkInner);
    // Tables listed with a comma become an inner join when WHERE has an equality between them, and
    // that equality then leaves WHERE.
    EXPECT_EQ(q.SourceTables[0]->Joins[0]->Target, q.FindSourceTable("b"));
    EXPECT_EQ(text(q.SourceTables[0]->Joins[0]->GetCondition()), "a.X = b.Y");
    EXPECT_EQ(q.Where, nullptr);
    EXPECT_TRUE(q.HasJoins);
  }
  {
    TDataQuery& q = PrepareJoins("SELECT * FROM a, b WHERE a.X = 1 OR b.Y = 2", false);
    EXPECT_EQ(q.Where, nullptr);
    // Neither side of this OR links the two tables, so no join condition can be taken from it:
    // every pair is formed and the expression is tested on each.
    EXPECT_EQ(text(q.ScanExpression.get()), "a.X = 1 OR b.Y = 2");
    EXPECT_EQ(q.SourceTables[0]->Joins[0]->JoinKind, jkCartesian);
  }
}

TEST_F(JoinNavigationTest, PlanLinesSayWhereEachConditionGoes) {
  TDataQuery& q = PrepareJoins(
      "SELECT * FROM a LEFT OUTER JOIN b ON a.X = b.X WHERE b.Y = 1 AND a.Y = 3 AND a.X + 0 = 1",
      true, true);
  TSourceTable* a = q.FindSourceTable("a");
  // Only a.Y = 3 becomes a filter on a. The other two conditions wait in PostFilter, one for the
  // outer join's target and one for its computed column.
  ASSERT_EQ(a->Cursor->FilterCount(), 1u);
  const TFilter* onA = a->Cursor->GetFilter(0);
  ASSERT_NE(q.PostFilter, nullptr);
  EXPECT_EQ(ExpressionToText(q.PostFilter.get()), "b.Y = 1 AND a.X + 0 = 1");
  // The first row opens the join and lays its filter.
  ASSERT_TRUE(a->FirstJoined());
  // The lines follow the order of the work: the WHERE condition on b and the one on a, the join
  // ordering, the second WHERE pass, and last the join filter laid by the first row. The estimates
  // are taken from the filter itself, so they need no fixed numbers here.
  std::vector<std::string> expected{
      "WHERE Clause Execution",
      "----------------------",
      "",
      "The expression:",
      "",
      "b.Y = 1",
      "",
      "will be applied to each candidate row in the result set as the result set is generated "
      "due to the b table (b) being the target of an OUTER join",
      "",
      "The expression:",
      "",
      "a.Y = 3",
      "",
      "is OPTIMIZED, covers " + std::to_string(onA->estimatedRecords) +
          " rows or index keys, costs " + std::to_string(onA->estimatedCost) +
          " bytes, and will be applied to the a table (a) before any joins",
      "",
      "Join Ordering",
      "-------------",
      "",
      "The driver table is the a table (a)\r\n\r\nThe a table (a) is joined to the b table (b) "
      "with the LEFT OUTER JOIN expression:\r\n\r\na.X = b.X",
      "",
      "Optimizer will attempt to re-order the joins to a more optimal order",
      "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to "
      "leave the joins in their declared order",
      "",
      "The joins are already in optimal order and cannot be optimized any further",
      "",
      "The expression:",
      "",
      "a.X + 0 = 1",
      "",
      "is UN-OPTIMIZED and will be applied to each candidate row in the a table (a) as the "
      "result set is generated",
      "",
      "The expression:",
      "a.X = b.X",
      "is OPTIMIZED",
      "",
  };
  // The expected text goes through the same wrapping as the plan, so long lines can be written
  // here in one piece.
  for (std::string& line : expected) line = WrapPlanLine(line);
  EXPECT_EQ(q.Statement->PlanLines(), expected);
}

TEST_F(JoinNavigationTest, ASmallInnerTableBecomesTheDriver) {
  std::mt19937 random(7);
  // Ten rows against the 924 left in a give the optimizer a clear reason to start from s, though
  // the SQL names a first.
  models["s"] = MakeTable("s", 10, 40, random);
  const auto planOf = [](TDataQuery& q) {
    std::string all;
    for (const std::string& line : q.Statement->PlanLines()) all += line + "\n";
    return all;
  };
  TDataQuery& q = PrepareJoins("SELECT * FROM a JOIN s ON a.X = s.X", true, true);
  EXPECT_EQ(q.GetFirstSourceTable()->Alias, "s");
  const std::string plan = planOf(q);
  EXPECT_NE(plan.find("Optimized Join Ordering\n-----------------------\n\nThe driver table is "
                      "the s table (s)"),
            std::string::npos)
      << plan;
  EXPECT_NE(plan.find("Optimizer will attempt to re-order the joins to a more optimal order\n"),
            std::string::npos);

  // The same join with reordering turned off, so a stays the driver. It serves as the reference
  // for the walk below.
  TDataQuery& kept = PrepareJoins("SELECT * FROM a JOIN s ON a.X = s.X NOJOINOPTIMIZE", true, true);
  EXPECT_EQ(kept.GetFirstSourceTable()->Alias, "a");
  EXPECT_NE(planOf(kept).find("The joins have not been attempted to be optimized due to the "
                              "inclusion of the"),
            std::string::npos)
      << planOf(kept);
  // Changing the driver must not change the result. Passing the aliases in the same order to both
  // walks makes the rows comparable.
  EXPECT_EQ(Walk(q, {"a", "s"}).first, Walk(kept, {"a", "s"}).first);
  EXPECT_FALSE(Walk(q, {"a", "s"}).first.empty());
}

TEST_F(JoinNavigationTest, AChangedTableCannotBeTheTargetOfARightOuterJoin) {
  // The planner steps are called one by one here, because the error is raised midway through the
  // sequence that PrepareJoins runs.
  TDataQuery& q = Parse("DELETE FROM a RIGHT OUTER JOIN b ON a.X = b.X");
  q.OpenSourceTables();
  q.Planner().ChainSourceTables();
  q.Planner().AddJoinClauses();
  try {
    q.Planner().ResolveRightJoins();
    // Reached only if no exception came, which fails the test.
    FAIL() << "accepted";
  } catch (const TExpressionError& e) {
    EXPECT_NE(e.Message().find("b table cannot be the target of a RIGHT OUTER JOIN"),
              std::string::npos)
        << e.Message();
  }
}

TEST_F(JoinNavigationTest, TheJoinFilterIsLaidOnceAndRefreshedForEachRow) {
  // The outer join keeps a.Y >= 0 in the join condition, so the join needs more than the equality
  // on X.
  TDataQuery& q = PrepareJoins("SELECT * FROM b LEFT JOIN a ON b.X = a.X AND a.Y >= 0");
  TSourceTable* b = q.FindSourceTable("b");
  TSourceTable* a = q.FindSourceTable("a");
  ASSERT_EQ(q.GetFirstSourceTable(), b);
  ASSERT_EQ(b->Joins.size(), 1u);
  std::size_t rows = 0;
  TFilter* filter = nullptr;
  for (bool ok = b->FirstJoined(); ok; ok = b->NextJoined()) {
    // The filter can be picked up only after FirstJoined, since it is the first row that lays it.
    // From then on the pointer must stay the same.
    if (filter == nullptr) filter = b->Joins[0]->Filter;
    ++rows;
    // A filter added for each row of b without removing the last would raise this count at the
    // second step.
    ASSERT_EQ(a->Cursor->FilterCount(), 1u);
    ASSERT_EQ(a->Cursor->GetFilter(0), filter);
    ASSERT_EQ(b->Joins[0]->Filter, filter);
  }
  // A left join returns at least one row for each of the 277 rows of b, so the checks above run
  // well over 100 times.
  EXPECT_GT(rows, 100u);
  ASSERT_NE(filter, nullptr);
}

// "a.X = value of b's row" over a column an index of a leads with: each
// row of b seeks its keys in that index, and no filter is laid on a.
TEST_F(JoinNavigationTest, AnIndexedEqualityJoinSeeksEachRowsKeys) {
  TDataQuery& q = PrepareJoins("SELECT * FROM b JOIN a ON b.X = a.X");
  TSourceTable* b = q.FindSourceTable("b");
  TSourceTable* a = q.FindSourceTable("a");
  // The checks below look at a as the inner table. If the optimizer made a the driver, they would
  // say nothing about the join.
  ASSERT_EQ(q.GetFirstSourceTable(), b);
  std::size_t rows = 0;
  for (bool ok = b->FirstJoined(); ok; ok = b->NextJoined()) {
    ++rows;
    EXPECT_EQ(a->Cursor->FilterCount(), 0u);
    // The range is checked at every step and not just the first, because each new row of b brings
    // another value of X to seek.
    EXPECT_TRUE(a->Cursor->RangeActive());
  }
  EXPECT_GT(rows, 100u);
}

}  // namespace quarix
