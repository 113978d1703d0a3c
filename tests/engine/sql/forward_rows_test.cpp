// A SELECT's rows handed out once forward: the same rows in the same order
// as the result table gives them, whether they were kept in memory, went
// into the result table past the memory limit, or the statement could not
// keep them (grouped, distinct, TOP, set operations, live).
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/sql/run/query_executor.h"
#include "sql_test_helpers.h"

namespace quarix {

namespace {

using TRows = std::vector<std::string>;

class ForwardRowsTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    if (HasFatalFailure()) return;
    syntaxOnly = false;
    Run("CREATE TABLE t (Id INTEGER, G INTEGER, V FLOAT, S VARCHAR(8), PRIMARY KEY (Id))");
    Run("CREATE INDEX PorG ON t (G)");
    Run("CREATE TABLE c (Id INTEGER, Nombre VARCHAR(10), PRIMARY KEY (Id))");
    // Ids entered out of their order and G unrelated to either, so that a
    // walk of PorG meets the records neither by slot nor by Id.
    std::uint32_t seed = 5;
    for (int i = 0; i < 200; ++i) {
      seed = seed * 1103515245u + 12345u;
      const int id = (i * 37) % 200 + 1;
      const int g = static_cast<int>((seed >> 8) % 60);
      Run("INSERT INTO t VALUES (" + std::to_string(id) + ", " + std::to_string(g) + ", " +
          std::to_string(id) + ".25, 's" + std::to_string(g % 7) + "')");
    }
    for (int id = 1; id <= 20; ++id)
      Run("INSERT INTO c VALUES (" + std::to_string(id) + ", 'c" + std::to_string(id) + "')");
    // Records freed and taken again put later RecordIDs in early slots.
    Run("DELETE FROM t WHERE Id BETWEEN 40 AND 60");
    for (int id = 40; id <= 50; ++id)
      Run("INSERT INTO t VALUES (" + std::to_string(id) + ", " + std::to_string(id % 60) +
          ", 1.5, 'x')");
  }

  void Run(const std::string& sql) { Prepare(sql).Execute(); }

  static std::string RowText(const TDataCursor& cursor, std::span<const std::uint8_t> row) {
    std::string text;
    for (int f = 1; f <= cursor.GetFieldCount(); ++f) {
      const TFieldValue v = cursor.GetFieldValue(f, row);
      text += v.IsNull ? std::string("null") : std::string(v.Bytes.begin(), v.Bytes.end());
      text += '|';
    }
    return text;
  }

  // The rows of the result table after a plain run.
  static TRows Materialised(TQueryStatement& s) {
    EXPECT_TRUE(s.Execute());
    TDataCursor& cursor = *s.GetResultCursor();
    TRows rows;
    std::vector<std::uint8_t> row(cursor.GetRecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(row) == 0) rows.push_back(RowText(cursor, row));
    EXPECT_EQ(s.RowsAffected(), static_cast<std::int32_t>(rows.size()));
    return rows;
  }

  // The rows handed out by a forward run, up to `most`.
  static TRows Forward(TQueryStatement& s, std::size_t most = SIZE_MAX) {
    TRows rows;
    EXPECT_TRUE(s.ExecuteForward([&](std::span<const std::uint8_t> row) {
      rows.push_back(RowText(*s.GetResultCursor(), row));
      return rows.size() < most;
    }));
    return rows;
  }
};

TEST_F(ForwardRowsTest, GivesTheRowsOfTheResultTableInItsOrder) {
  struct TForwardCase {
    const char* Sql;
    bool Kept;  // rows kept in memory rather than the result table
  };
  const TForwardCase cases[] = {
      // One table walked by an index: the result takes the RecordIDs' order.
      {"SELECT Id, G, S FROM t WHERE G BETWEEN 10 AND 40", true},
      {"SELECT * FROM t", true},
      {"SELECT Id, V * 2, S + 'z' FROM t WHERE G = 7 OR Id < 5", true},
      {"SELECT t.Id, c.Nombre FROM t INNER JOIN c ON c.Id = t.G WHERE t.G > 3", true},
      {"SELECT t.Id, c.Nombre FROM t LEFT OUTER JOIN c ON c.Id = t.G", true},
      {"SELECT Id, G FROM t WHERE G > 20 ORDER BY G", true},
      {"SELECT Id FROM t WHERE G > 100", true},
      // Sorted by columns no index serves, equal values in the walk's order.
      {"SELECT Id, G, V FROM t ORDER BY V DESC", true},
      {"SELECT G, S, Id FROM t WHERE G < 30 ORDER BY S, G DESC", true},
      {"SELECT S FROM t ORDER BY S", true},
      // The result table merges or cuts: rows come from it.
      {"SELECT DISTINCT S FROM t", false},
      {"SELECT G, COUNT(*), SUM(V) FROM t GROUP BY G", false},
      {"SELECT COUNT(*) FROM t WHERE G < 30", false},
      {"SELECT Id, G FROM t WHERE G > 2 ORDER BY G TOP 5", false},
      {"SELECT Id FROM t WHERE G < 5 UNION SELECT Id FROM c", false},
  };
  for (const TForwardCase& c : cases) {
    TQueryStatement& s = Prepare(c.Sql);
    const TRows canned = Materialised(s);
    const TRows forward = Forward(s);
    EXPECT_EQ(forward, canned) << c.Sql;
    EXPECT_EQ(s.Query()->Executor().ForwardKept(), c.Kept) << c.Sql;
    EXPECT_EQ(s.RowsAffected(), static_cast<std::int32_t>(canned.size())) << c.Sql;
    if (c.Kept) EXPECT_EQ(s.GetResultCursor()->GetRecordCount(), 0) << c.Sql;
    // A plain run after a forward one has every row in the result table.
    EXPECT_EQ(Materialised(s), canned) << c.Sql;
  }
}

TEST_F(ForwardRowsTest, RowsPastTheLimitGoIntoTheResultTableInOrder) {
  const char* sql = "SELECT Id, G, S FROM t WHERE G BETWEEN 5 AND 50";
  TQueryStatement& s = Prepare(sql);
  const TRows canned = Materialised(s);
  ASSERT_GT(canned.size(), 10u);
  s.Query()->Executor().SetForwardByteLimit(5 * s.GetResultCursor()->GetRecordSize());
  EXPECT_EQ(Forward(s), canned);
  EXPECT_FALSE(s.Query()->Executor().ForwardKept());
  EXPECT_EQ(s.RowsAffected(), static_cast<std::int32_t>(canned.size()));
  EXPECT_EQ(Materialised(s), canned);
}

TEST_F(ForwardRowsTest, AReaderThatStopsGetsNoMoreAndALiveResultIsReadFromItsCursor) {
  TQueryStatement& s = Prepare("SELECT Id, G FROM t WHERE G > 10");
  const TRows canned = Materialised(s);
  ASSERT_GT(canned.size(), 3u);
  EXPECT_EQ(Forward(s, 3), TRows(canned.begin(), canned.begin() + 3));
  EXPECT_EQ(Materialised(s), canned);

  TQueryStatement& live = NewStatement();
  live.SetRequestLive(true);
  live.Prepare("SELECT * FROM t WHERE G > 10");
  ASSERT_TRUE(live.ResultLive());
  const TRows liveRows = Materialised(live);
  EXPECT_EQ(Forward(live), liveRows);
  EXPECT_FALSE(live.Query()->Executor().ForwardKept());
  EXPECT_EQ(Materialised(live), liveRows);
}

TEST_F(ForwardRowsTest, OtherStatementsRunAsByExecute) {
  TQueryStatement& s = Prepare("UPDATE t SET V = V + 1 WHERE G < 10");
  bool called = false;
  EXPECT_TRUE(s.ExecuteForward([&](std::span<const std::uint8_t>) { return called = true; }));
  EXPECT_FALSE(called);
  EXPECT_GT(s.RowsAffected(), 0);
}

}  // namespace

}  // namespace quarix
