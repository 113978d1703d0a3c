// A join that looks up one row of a small table by its unique key for each
// row of a large one reads the small table into memory after a few dozen
// look-ups: the joined rows stay those of a nested loop written here, with
// NULL keys, keys without a row, deleted rows, conditions on the small
// table, outer joins and a table joined below the looked-up one.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/error_codes.h"
#include "engine/cursor/cursor_test_helpers.h"
#include "sql_test_helpers.h"

namespace quarix {
namespace {

using TValue = std::optional<std::int32_t>;

constexpr int kLarge = 600;
constexpr int kSmall = 50;

TValue LargeX(int id) { return id % 9 == 0 ? TValue{} : TValue{id * 7 % 53}; }
TValue SmallY(int id) { return id % 11 == 0 ? TValue{} : TValue{id % 7}; }
bool SmallKept(int id) { return id % 13 != 0; }

std::string Text(const TValue& v) { return v ? std::to_string(*v) : "-"; }

class PointJoinTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    syntaxOnly = false;
    Run("CREATE TABLE a (Id INTEGER, X INTEGER, PRIMARY KEY (Id))");
    Run("CREATE TABLE c (Id INTEGER, Y INTEGER, N VARCHAR(8), PRIMARY KEY (Id))");
    Run("CREATE TABLE b (Id INTEGER, Z INTEGER, PRIMARY KEY (Id))");
    for (int id = 1; id <= kLarge; ++id)
      Run("INSERT INTO a VALUES (" + std::to_string(id) + ", " + Sql(LargeX(id)) + ")");
    for (int id = 1; id <= kSmall; ++id)
      Run("INSERT INTO c VALUES (" + std::to_string(id) + ", " + Sql(SmallY(id)) + ", 'n" +
          std::to_string(id) + "')");
    Run("DELETE FROM c WHERE Id IN (13, 26, 39)");
    for (int id = 0; id <= 6; ++id)
      Run("INSERT INTO b VALUES (" + std::to_string(id) + ", " + std::to_string(100 + id) + ")");
  }

  static std::string Sql(const TValue& v) { return v ? std::to_string(*v) : "NULL"; }

  void Run(const std::string& sql) { ASSERT_NO_THROW(Prepare(sql).Execute()) << sql; }

  // "A|C|V|N" for each row of the result, sorted; "-" for NULL.
  std::vector<std::string> Rows(const std::string& sql) {
    TQueryStatement& s = Prepare(sql);
    EXPECT_TRUE(s.Execute());
    TDataCursor& result = *s.GetResultCursor();
    TRecordBuffer r(result);
    std::vector<std::string> rows;
    const auto value = [&](const char* name) {
      return r.IsNull(name) ? std::string("-") : std::to_string(r.GetInt(name));
    };
    result.SetToBegin();
    while (result.GetNextRecord(r.Span()) == QUARIX_NONE)
      rows.push_back(value("A") + "|" + value("C") + "|" + value("V") + "|" +
                     (r.IsNull("N") ? std::string("-") : r.GetText("N")));
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

struct TPointJoinCase {
  const char* Sql;
  bool Outer;
  // Whether row c (1-based Id) joins, and the third value of the row.
  std::function<bool(int)> Accepts;
  std::function<TValue(int)> Value;
};

TEST_F(PointJoinTest, RowsReadIntoMemoryJoinAsTheirSeeksWould) {
  const auto y = [](int c) { return SmallY(c); };
  const std::vector<TPointJoinCase> cases = {
      {"SELECT a.Id AS A, c.Id AS C, c.Y AS V, c.N AS N FROM a JOIN c ON c.Id = a.X "
       "NOJOINOPTIMIZE",
       false, [](int) { return true; }, y},
      {"SELECT a.Id AS A, c.Id AS C, c.Y AS V, c.N AS N FROM a LEFT OUTER JOIN c ON c.Id = a.X "
       "NOJOINOPTIMIZE",
       true, [](int) { return true; }, y},
      // The condition on c alone is checked on each row taken from memory.
      {"SELECT a.Id AS A, c.Id AS C, c.Y AS V, c.N AS N FROM a JOIN c ON c.Id = a.X AND c.Y > 2 "
       "NOJOINOPTIMIZE",
       false, [](int c) { return SmallY(c) && *SmallY(c) > 2; }, y},
      {"SELECT a.Id AS A, c.Id AS C, c.Y AS V, c.N AS N FROM a LEFT OUTER JOIN c ON c.Id = a.X "
       "AND c.Y > 2 NOJOINOPTIMIZE",
       true, [](int c) { return SmallY(c) && *SmallY(c) > 2; }, y},
      // b hangs below c: each row of c taken from memory opens its join.
      {"SELECT a.Id AS A, c.Id AS C, b.Z AS V, c.N AS N FROM a JOIN c ON c.Id = a.X JOIN b ON "
       "b.Id = c.Y NOJOINOPTIMIZE",
       false, [](int c) { return SmallY(c).has_value(); },
       [](int c) { return TValue{100 + *SmallY(c)}; }},
  };
  for (const TPointJoinCase& test : cases) {
    std::vector<std::string> expected;
    for (int id = 1; id <= kLarge; ++id) {
      const TValue x = LargeX(id);
      const bool found = x && *x >= 1 && *x <= kSmall && SmallKept(*x) && test.Accepts(*x);
      if (found)
        expected.push_back(std::to_string(id) + "|" + std::to_string(*x) + "|" +
                           Text(test.Value(*x)) + "|n" + std::to_string(*x));
      else if (test.Outer)
        expected.push_back(std::to_string(id) + "|-|-|-");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Rows(test.Sql), expected) << test.Sql;
  }
}

// A prepared join run again after the small table changed reads it again.
TEST_F(PointJoinTest, ARunAfterAChangeSeesIt) {
  const std::string sql =
      "SELECT a.Id AS A, c.Id AS C, c.Y AS V, c.N AS N FROM a JOIN c ON c.Id = a.X NOJOINOPTIMIZE";
  TQueryStatement& s = Prepare(sql);
  ASSERT_TRUE(s.Execute());
  const std::int32_t before = s.GetResultCursor()->GetRecordCount();
  Run("UPDATE c SET N = 'nuevo' WHERE Id = 5");
  Run("DELETE FROM c WHERE Id = 6");
  ASSERT_TRUE(s.Execute());
  TDataCursor& result = *s.GetResultCursor();
  TRecordBuffer r(result);
  std::int32_t rows = 0;
  std::int32_t sixes = 0;
  result.SetToBegin();
  while (result.GetNextRecord(r.Span()) == QUARIX_NONE) {
    ++rows;
    if (r.GetInt("C") == 5) EXPECT_EQ(r.GetText("N"), "nuevo");
    if (r.GetInt("C") == 6) ++sixes;
  }
  EXPECT_EQ(sixes, 0);
  std::int32_t largeWithSix = 0;
  for (int id = 1; id <= kLarge; ++id) largeWithSix += LargeX(id) == TValue{6} ? 1 : 0;
  EXPECT_GT(largeWithSix, 0);
  EXPECT_EQ(rows, before - largeWithSix);
}

// The rows read into memory stay from one run of a prepared join to the
// next while the small table is unchanged, and are read again when this
// session, another session of the process or another process changed it.
TEST_F(PointJoinTest, KeptRowsGiveWayToAChangeFromAnywhere) {
  const std::string sql =
      "SELECT a.Id AS A, c.Id AS C, c.Y AS V, c.N AS N FROM a JOIN c ON c.Id = a.X NOJOINOPTIMIZE";
  const auto rowsOf = [&](TQueryStatement& s) {
    std::vector<std::string> rows;
    EXPECT_TRUE(s.Execute());
    TDataCursor& result = *s.GetResultCursor();
    TRecordBuffer r(result);
    result.SetToBegin();
    while (result.GetNextRecord(r.Span()) == QUARIX_NONE)
      rows.push_back(std::to_string(r.GetInt("A")) + "|" + std::to_string(r.GetInt("C")) + "|" +
                     r.GetText("N"));
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  // The rows the join must give while c holds `name` for row `id` and
  // lacks row `gone`.
  const auto expected = [&](int id, const std::string& name, int gone) {
    std::vector<std::string> rows;
    for (int a = 1; a <= kLarge; ++a) {
      const TValue x = LargeX(a);
      if (!x || *x < 1 || *x > kSmall || !SmallKept(*x) || *x == gone) continue;
      rows.push_back(std::to_string(a) + "|" + std::to_string(*x) + "|" +
                     (*x == id ? name : "n" + std::to_string(*x)));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  const std::string path = folder.path();
  const auto changeElsewhere = [&](const std::string& change, bool process) {
    const auto run = [&] { ExecuteInOwnEngine(path, change); };
    if (!process) {
      run();
      return;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int code = 30;
      try {
        run();
        code = 0;
      } catch (...) {
      }
      _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
  };

  TQueryStatement& s = Prepare(sql);
  const auto unchanged = expected(0, "", 0);
  EXPECT_EQ(rowsOf(s), unchanged);
  // Kept: a run with no change between gives the same rows.
  EXPECT_EQ(rowsOf(s), unchanged);
  Run("UPDATE c SET N = 'aqui' WHERE Id = 5");
  EXPECT_EQ(rowsOf(s), expected(5, "aqui", 0));
  EXPECT_EQ(rowsOf(s), expected(5, "aqui", 0));
  changeElsewhere("UPDATE c SET N = 'sesion' WHERE Id = 5", false);
  EXPECT_EQ(rowsOf(s), expected(5, "sesion", 0));
  changeElsewhere("UPDATE c SET N = 'lejos' WHERE Id = 5", true);
  EXPECT_EQ(rowsOf(s), expected(5, "lejos", 0));
  changeElsewhere("DELETE FROM c WHERE Id = 6", true);
  EXPECT_EQ(rowsOf(s), expected(5, "lejos", 6));
  // A change rolled back leaves the rows of before it.
  Run("START TRANSACTION");
  Run("UPDATE c SET N = 'nunca' WHERE Id = 5");
  EXPECT_EQ(rowsOf(s), expected(5, "nunca", 6));
  Run("ROLLBACK");
  EXPECT_EQ(rowsOf(s), expected(5, "lejos", 6));
}

}  // namespace
}  // namespace quarix
