// The select list prepared over real tables: "*" expanded, names made
// unique, aggregates named, and the limits and checks of the select list,
// ORDER BY and set operations with their messages and positions.
#include "engine/cursor/cursor_test_helpers.h"
#include "engine/expr/expression_error.h"
#include "sql_test_helpers.h"

namespace quarix {

namespace {

// Keeps what a preparation error said after the exception is gone. The default position 0,0 cannot
// match an expected one, since the positions checked here count from 1.
struct TPrepError {
  std::string Message;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
};

// Runs the preparation steps by hand on a parsed query, so each test can look at the columns
// before any result table is involved. t and u share the names Id and Importe, which makes "*"
// over both of them collide.
class ResultColumnsTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    MakeTable(
        "t", MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 10}, {"Importe", ftInteger}}));
    MakeTable("u", MakeDefinition({{"Id", ftInteger}, {"Importe", ftInteger}}));
  }

  // The new table is closed at once, so the statement under test opens it itself in
  // OpenSourceTables.
  void MakeTable(const std::string& name, const TTableDefinition& definition) {
    TDataTable& table = directory->CreateTable(name, "", false, definition);
    directory->CloseTable(table, false, false, false, false);
  }

  // Operands first, as the statement prepares them.
  static void PrepareColumns(TDataQuery& q) {
    // Sub-queries and operands go through the same steps recursively. Their columns are therefore
    // expanded before the outer query compares column counts with them.
    for (auto& sub : q.SubQueries) PrepareColumns(*sub);
    for (auto& operand : q.SetOperands) PrepareColumns(*operand);
    q.OpenSourceTables();
    q.PrepareResultColumns();
    q.CheckGroupingWithoutGroupBy();
    // The parser gives an IN sub-query without an ORDER BY an implicit one on its column; that one
    // skips the check meant for a written clause.
    if (q.HasOrderBy && !q.ImplicitOrderBy) q.CheckOrderBy();
  }

  std::vector<std::string> Names(std::string_view sql) {
    TDataQuery& q = Parse(sql);
    PrepareColumns(q);
    std::vector<std::string> names;
    for (auto& c : q.ResultColumns) names.push_back(c->UniqueName);
    return names;
  }

  // Parse stands outside the try, so a syntax error is not mistaken for a preparation error. An
  // accepted statement records a failure and returns an empty error.
  TPrepError ErrorOf(std::string_view sql) {
    TDataQuery& q = Parse(sql);
    try {
      PrepareColumns(q);
    } catch (const TExpressionError& e) {
      return {e.Message(), e.Line(), e.Column()};
    }
    ADD_FAILURE() << sql << " was accepted";
    return {};
  }
};

// Three times "Id" gives "Id, Id, Id": no trailing comma, and each item starts four characters
// after the one before. The column arithmetic below relies on that.
std::string Repeat(const std::string& item, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += (i > 0 ? ", " : "") + item;
  return out;
}

}  // namespace

TEST_F(ResultColumnsTest, ColumnsAreNamedUniquely) {
  using V = std::vector<std::string>;
  // Names are compared without case but keep their own spelling: the third id clashes with Id and
  // Id_1 is already taken, so it becomes id_2.
  EXPECT_EQ(Names("SELECT Id, Id, id FROM t"), (V{"Id", "Id_1", "id_2"}));
  EXPECT_EQ(Names("SELECT * FROM t, u"), (V{"Id", "Nombre", "Importe", "Id_1", "Importe_1"}));
  EXPECT_EQ(Names("SELECT u.* FROM t, u"), (V{"Id", "Importe"}));
  EXPECT_EQ(Names("SELECT COUNT(*) FROM t"), (V{"Count Of *"}));
  EXPECT_EQ(Names("SELECT SUM(Importe), SUM(Importe + 1), MAX(Id) FROM t"),
            (V{"Sum Of Importe", "Sum Of Expr", "Max Of Id"}));
  EXPECT_EQ(Names("SELECT Importe + 1, Id * 2 FROM t"), (V{"Expression", "Expression_1"}));
  // These two names get a suffix although nothing else in the list uses them, so they count as
  // taken from the start.
  EXPECT_EQ(Names("SELECT Id AS RecordID, Id AS recordhash FROM t"),
            (V{"RecordID_1", "recordhash_1"}));
  // The alias has 70 characters and names are cut from the front to 60. The second loses two more,
  // 58 plus "_1", so that the suffix still fits.
  const std::string alias = "A" + std::string(59, 'b') + std::string(10, 'c');
  EXPECT_EQ(Names("SELECT Id AS \"" + alias + "\", Nombre AS \"" + alias + "\" FROM t"),
            (V{alias.substr(10), alias.substr(12) + "_1"}));

  TDataQuery& q = Parse("SELECT COUNT(*), MIN(Id) FROM t");
  PrepareColumns(q);
  // An aggregate without a GROUP BY makes the whole input one group, and HasGroupBy is set as if
  // the clause had been written.
  EXPECT_TRUE(q.IsSingleGroup());
  EXPECT_TRUE(q.HasGroupBy);
  // COUNT(*) names no column, so it is tied to the first source table.
  EXPECT_EQ(q.ResultColumns[0]->SourceTable, q.SourceTables[0].get());
  EXPECT_TRUE(q.ResultColumns[0]->CountAll);
  TDataQuery& plain = Parse("SELECT Nombre, Importe FROM t");
  PrepareColumns(plain);
  EXPECT_FALSE(plain.IsSingleGroup());
  // Importe is field 3 of t but the second item of the select list; the two numbers must not be
  // mixed up.
  EXPECT_EQ(plain.ResultColumns[1]->SourceFieldNumber, 3);
  EXPECT_EQ(plain.ResultColumns[1]->ResultFieldNumber, 2);
  EXPECT_EQ(plain.ResultColumns[0]->ResultType, ftString);
}

TEST_F(ResultColumnsTest, LimitsAndChecksAreReportedWhereTheyApply) {
  const std::string item = "Id";
  const std::string columns = "SELECT " + Repeat(item, 1025) + " FROM t";
  TPrepError e = ErrorOf(columns);
  EXPECT_EQ(e.Message, "Maximum number of columns (1024) exceeded in SELECT SQL statement");
  EXPECT_EQ(e.Line, 1);
  // The position is that of the first column too many: 7 characters of "SELECT ", then 1024 items
  // of 4, so item 1025 starts at column 4104.
  EXPECT_EQ(e.Column, static_cast<std::int32_t>(std::string("SELECT ").size() + 1024 * 4 + 1));

  e = ErrorOf("SELECT Id FROM t ORDER BY " + Repeat("Id", 128));
  EXPECT_EQ(e.Message, "Maximum number of ORDER BY columns (127) exceeded in SELECT SQL statement");
  // The same reckoning with a prefix of 26 characters: the 128th item starts at 26 + 127 * 4 + 1 =
  // 535.
  EXPECT_EQ(e.Column, static_cast<std::int32_t>(std::string("SELECT Id FROM t ORDER BY ").size() +
                                                127 * 4 + 1));

  e = ErrorOf("SELECT Id,\n  COUNT(*) FROM t");
  EXPECT_EQ(e.Message,
            "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing in "
            "SELECT SQL statement");
  // The aggregate is what gets reported, not the ungrouped Id on the first line.
  EXPECT_EQ(e.Line, 2);
  EXPECT_EQ(e.Column, 3);

  e = ErrorOf("SELECT * FROM t WHERE Id IN (SELECT Id, Importe FROM u)");
  EXPECT_NE(e.Message.find("The number of columns in an IN sub-query cannot be more than 1"),
            std::string::npos)
      << e.Message;
  // Column 41 is where Importe starts, the second column of the sub-query and the first one over
  // the limit.
  EXPECT_EQ(e.Column, 41);

  e = ErrorOf("SELECT Id, Importe FROM t UNION SELECT Id FROM u");
  EXPECT_NE(e.Message.find("The number of columns in queries involved in a UNION, INTERSECT, or "
                           "EXCEPT operation must match"),
            std::string::npos)
      << e.Message;
  // Column 40 is the Id of the second SELECT, so the mismatch is reported in the operand and not
  // in the first query.
  EXPECT_EQ(e.Column, 40);

  e = ErrorOf("SELECT Id FROM t HAVING Id >\n 1");
  EXPECT_EQ(
      e.Message,
      "A GROUP BY clause must exist in order to use the HAVING clause in SELECT SQL statement");
  // The position is that of the literal 1 after the line break, not that of HAVING or Id.
  EXPECT_EQ(e.Line, 2);
  EXPECT_EQ(e.Column, 2);

  e = ErrorOf("SELECT t.* AS x FROM t");
  EXPECT_NE(e.Message.find("Invalid use of column correlation name x"), std::string::npos)
      << e.Message;
}

TEST_F(ResultColumnsTest, JoinClausesMustRelateTheJoinedTableToAnEarlierOne) {
  // Stops at the join graph: the tables must be open and chained before AddJoinClauses can relate
  // them, and no columns are prepared.
  const auto joinError = [&](std::string_view sql) {
    TDataQuery& q = Parse(sql);
    q.OpenSourceTables();
    q.Planner().ChainSourceTables();
    try {
      q.Planner().AddJoinClauses();
    } catch (const TExpressionError& e) {
      return TPrepError{e.Message(), e.Line(), e.Column()};
    }
    ADD_FAILURE() << sql << " was accepted";
    return TPrepError{};
  };
  TPrepError e = joinError("SELECT * FROM t JOIN u ON 1 = 1");
  EXPECT_EQ(e.Message, "JOIN clause expression for table u is invalid in SELECT SQL statement");
  // Column 27 is the first 1 after ON, the start of an expression that names no table.
  EXPECT_EQ(e.Column, 27);
  // The ON of x compares t with y, which is joined only later, and never mentions x itself. The
  // message names t, the first table in that expression.
  e = joinError("SELECT * FROM t JOIN u x ON t.Id = y.Id JOIN u y ON x.Id = y.Id");
  EXPECT_EQ(
      e.Message,
      "Table correlation name t in JOIN clause expression is invalid in SELECT SQL statement");
}

TEST_F(ResultColumnsTest, AnOrderByThatAnIndexGivesCanStayLive) {
  // Index 0 is the key on Id and index 1 is PorNombre, which is case-sensitive and ascending.
  MakeTable("v", MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 10}},
                                {{"", {1}, true}, {"PorNombre", {2}}}));
  struct TCase {
    const char* Sql;
    bool Served;
    bool Live;
  };
  // Served and Live differ in one case: without an ORDER BY there is nothing for an index to
  // serve, yet the result can be live. "ORDER BY 2" resolves to Id and finds the key, while NOCASE
  // and DESC ask for an order that no index of v has.
  const TCase cases[] = {
      {"SELECT Id, Nombre FROM v ORDER BY Nombre", true, true},
      {"SELECT Id, Nombre FROM v ORDER BY Nombre NOCASE", false, false},
      {"SELECT Id, Nombre FROM v ORDER BY Nombre DESC", false, false},
      {"SELECT Nombre, Id FROM v ORDER BY 2", true, true},
      {"SELECT Id + 1 FROM v ORDER BY 1", false, false},
      {"SELECT Id, Nombre FROM v", false, true},
      {"SELECT DISTINCT Id FROM v", false, false},
      {"SELECT COUNT(*) FROM v", false, false},
      {"SELECT Id FROM v TOP 3", false, false},
      {"SELECT v.Id FROM v, u", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    TDataQuery& q = Parse(c.Sql);
    PrepareColumns(q);
    q.LiveRequested = true;
    q.Planner().MatchOrderByIndex();
    EXPECT_EQ(q.OrderByServed, c.Served);
    EXPECT_EQ(q.CanBeLive(), c.Live);
    // A query that qualifies still is not live unless live was requested.
    q.LiveRequested = false;
    EXPECT_FALSE(q.CanBeLive());
  }
  TDataQuery& q = Parse("SELECT Nombre FROM v ORDER BY Nombre");
  PrepareColumns(q);
  q.Planner().MatchOrderByIndex();
  EXPECT_EQ(q.OrderByIndex, 1);
}

}  // namespace quarix
