// Ranges on indexed columns read through the index's keys (BETWEEN, bounds
// paired among the WHERE's conditions, open ranges), against SQLite on the
// same rows: NULL keys, a descending index, strict and inclusive bounds,
// empty ranges and ranges with more conditions beside them. The engine's
// rows come in its result's order, the primary key's, whatever order the
// index gave them in.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/core/data_session.h"
#include "param_record.h"
#include "sqlite_compare.h"

namespace quarix {

namespace {

class KeyRangeReadTest : public SqliteCompareTest {
 protected:
  static constexpr int kRows = 1200;

  void SetUp() override {
    SqliteCompareTest::SetUp();
    if (HasFatalFailure()) return;
    Both(
        "CREATE TABLE r (Id INTEGER, D DATE, K INTEGER, S SMALLINT, W INTEGER, N VARCHAR(8), "
        "PRIMARY KEY (Id))");
    Both("CREATE INDEX PorD ON r (D)");
    Both("CREATE INDEX PorKBaja ON r (K DESC)");
    Both("CREATE INDEX PorS ON r (S)");
    // Ids entered out of their order and dates unrelated to both, so that
    // the index's order is neither the file's nor the result's; an eighth
    // of the dates NULL.
    std::uint32_t seed = 31;
    const auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    Run("START TRANSACTION");
    for (int i = 0; i < kRows; ++i) {
      const int id = (i * 397) % kRows + 1;
      const int day = static_cast<int>(next() % 730);
      const bool noDate = next() % 8 == 0;
      const int k = static_cast<int>(next() % 400) - 100;
      const int s = static_cast<int>(next() % 65536) - 32768;
      const int w = static_cast<int>(next() % 20);
      const std::string values = std::to_string(id) + ", " +
                                 (noDate ? std::string("NULL") : "'" + Day(day) + "'") + ", " +
                                 std::to_string(k) + ", " + std::to_string(s) + ", " +
                                 std::to_string(w) + ", 'n" + std::to_string(w % 3) + "'";
      Both("INSERT INTO r VALUES (" + values + ")");
    }
    Run("COMMIT");
    // Freed slots and entries gone from the index.
    Both("DELETE FROM r WHERE Id BETWEEN 300 AND 340");
    Both("DELETE FROM r WHERE W = 13 AND K < 0");
  }

  static std::string Day(int offset) {
    TDateTime first = 0;
    std::int32_t stored = 0;
    if (!TryEncodeDate(2025, 1, 1, first) || !DateTimeToStoredDate(first + offset, stored))
      return "bad";
    return DateText(stored);
  }
};

}  // namespace

TEST_F(KeyRangeReadTest, RangesOnIndexedColumnsGiveSqlitesRowsInPrimaryKeyOrder) {
  const std::string from = Day(60);  // 2025-03-02
  const std::string to = Day(69);
  const std::string within = "'" + from + "' AND '" + to + "'";
  const std::vector<std::string> conditions = {
      "D BETWEEN " + within,
      // Bounds paired from two conditions, strict on either end.
      "D >= '" + from + "' AND D < '" + to + "'",
      "D > '" + from + "' AND D <= '" + to + "'",
      "D < '" + to + "' AND W < 10 AND D > '" + from + "'",
      // Three bounds on the column: the narrowest pair holds.
      "D BETWEEN " + within + " AND D >= '" + Day(65) + "'",
      "D <= '" + Day(64) + "' AND D BETWEEN " + within,
      // Open ranges: the NULL dates lie below every bound and in none.
      "D < '" + Day(5) + "'",
      "D <= '" + Day(5) + "'",
      "D > '" + Day(724) + "'",
      "D >= '" + Day(724) + "'",
      // Empty: the bounds cross, or a strict pair leaves no day between.
      "D BETWEEN '" + to + "' AND '" + from + "'",
      "D > '" + from + "' AND D < '" + Day(61) + "'",
      "D > '" + Day(800) + "'",
      // Other conditions beside the range, before and after it.
      "D BETWEEN " + within + " AND W = 4",
      "W > 10 AND D BETWEEN " + within,
      "D BETWEEN " + within + " AND N = 'n1'",
      "D BETWEEN " + within + " AND K BETWEEN 0 AND 200",
      "D BETWEEN " + within + " OR W = 3",
      // A wide range, left to the filter.
      "D BETWEEN '" + Day(100) + "' AND '" + Day(600) + "'",
      // A descending index.
      "K BETWEEN 20 AND 40",
      "K > 290",
      "K < -95 AND K >= -100",
      // A small integer at its type's ends, and past them.
      "S > 32700",
      "S >= 32767",
      "S > 32767",
      "S < -32700",
      "S < -32768",
      "S BETWEEN 100 AND 2000",
      // The primary key itself.
      "Id BETWEEN 10 AND 40",
      "Id > 1190",
      "Id >= 5 AND Id < 9",
  };
  for (const std::string& where : conditions) {
    SCOPED_TRACE(where);
    const std::string engine = "SELECT Id, D, K, W FROM r WHERE " + where;
    const std::string lite = engine + " ORDER BY Id";
    Check({engine.c_str(), lite.c_str(), true});
    // Without the primary key among the columns the rows are the same set.
    const std::string bare = "SELECT N, S, D FROM r WHERE " + where;
    Check({bare.c_str(), nullptr, false});
  }
  // The negated forms are no range; NULL BETWEEN is false in the dialect,
  // so its negation holds for the NULL dates.
  const std::string negated[][2] = {
      {"NOT (D BETWEEN " + within + ")", "NOT (D BETWEEN " + within + ") OR D IS NULL"},
      {"D NOT BETWEEN '" + Day(10) + "' AND '" + Day(720) + "'",
       "D NOT BETWEEN '" + Day(10) + "' AND '" + Day(720) + "' OR D IS NULL"},
  };
  for (const auto& [engineWhere, liteWhere] : negated) {
    const std::string engine = "SELECT Id, D, K, W FROM r WHERE " + engineWhere;
    const std::string lite = "SELECT Id, D, K, W FROM r WHERE " + liteWhere + " ORDER BY Id";
    Check({engine.c_str(), lite.c_str(), true});
  }
}

// A range on the first table of a join: each of its records opens the
// joins, and the rows keep the order of the first table's primary key.
TEST_F(KeyRangeReadTest, JoinsFromARangeGiveSqlitesRows) {
  Both("CREATE TABLE cl (Id INTEGER, G INTEGER, Nombre VARCHAR(10), PRIMARY KEY (Id))");
  Both("CREATE INDEX PorG ON cl (G)");
  for (int id = 0; id < 20; ++id)
    if (id != 7)
      Both("INSERT INTO cl VALUES (" + std::to_string(id) + ", " + std::to_string(id % 6) + ", 'c" +
           std::to_string(id) + "')");
  const std::string within = "r.D BETWEEN '" + Day(300) + "' AND '" + Day(312) + "'";
  const TCase ordered[] = {
      {"SELECT r.Id, cl.Nombre FROM r INNER JOIN cl ON cl.Id = r.W WHERE ", nullptr, true},
      {"SELECT r.Id, r.D, cl.Nombre FROM r LEFT OUTER JOIN cl ON cl.Id = r.W WHERE ", nullptr,
       true},
      {"SELECT r.Id, cl.Nombre FROM r INNER JOIN cl ON cl.Id = r.W AND cl.G > 2 WHERE ", nullptr,
       true},
      {"SELECT r.Id, cl.Nombre FROM r, cl WHERE cl.Id = r.W AND cl.Nombre <> 'c3' AND ", nullptr,
       true},
  };
  for (const TCase& c : ordered) {
    const std::string engine = c.Engine + within;
    const std::string lite = engine + " ORDER BY r.Id";
    Check({engine.c_str(), lite.c_str(), true});
  }
  // Several rows of cl for each of r, and r not first or not keyed.
  const std::string unordered[] = {
      "SELECT r.Id, cl.Id FROM r INNER JOIN cl ON cl.G = r.W WHERE ",
      "SELECT r.Id, cl.Id FROM r LEFT OUTER JOIN cl ON cl.G = r.W WHERE ",
      "SELECT r.Id, cl.Nombre FROM cl INNER JOIN r ON r.W = cl.Id WHERE ",
      "SELECT r.Id, cl.Nombre FROM cl RIGHT OUTER JOIN r ON r.W = cl.Id WHERE ",
      "SELECT r.D, cl.Nombre FROM r INNER JOIN cl ON cl.Id = r.W WHERE ",
  };
  for (const std::string& text : unordered) Same(text + within);
  Same("SELECT r.Id, cl.Nombre FROM r INNER JOIN cl ON cl.Id = r.W WHERE " + within +
       " AND cl.Id IS NULL");
}

// Seeded ranges: one to three bounds on an indexed column, strict or not,
// as BETWEEN or comparisons, written either way round, with other
// conditions beside them.
TEST_F(KeyRangeReadTest, GeneratedRangesAgreeWithSqlite) {
  std::uint32_t seed = 77;
  const auto pick = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  struct TColumn {
    const char* Name;
    int Low, High;
    bool Date;
  };
  const TColumn columns[] = {{"D", -5, 735, true},
                             {"K", -110, 310, false},
                             {"S", -32768, 32767, false},
                             {"Id", -5, 1210, false}};
  const char* ops[] = {"<", "<=", ">", ">="};
  for (int n = 0; n < 1500; ++n) {
    const TColumn& c = columns[pick(4)];
    const auto value = [&] {
      const int span = c.High - c.Low + 1;
      const int v = c.Low + static_cast<int>(pick(static_cast<std::uint32_t>(span)));
      return c.Date ? "'" + Day(v) + "'" : std::to_string(v);
    };
    const auto near = [&](int from) {
      // A narrow range most of the time, so that the index's range is
      // small enough to be walked.
      const int width = pick(4) == 0
                            ? static_cast<int>(pick(static_cast<std::uint32_t>(c.High - c.Low + 1)))
                            : static_cast<int>(pick(c.Name[0] == 'S' ? 3000 : 40));
      const int v = from + width - static_cast<int>(pick(4)) * (pick(8) == 0 ? 20 : 0);
      return c.Date ? "'" + Day(v) + "'" : std::to_string(v);
    };
    const int from = c.Low + static_cast<int>(pick(static_cast<std::uint32_t>(c.High - c.Low + 1)));
    const std::string low = c.Date ? "'" + Day(from) + "'" : std::to_string(from);
    std::vector<std::string> parts;
    switch (pick(4)) {
      case 0:
        parts.push_back(std::string(c.Name) + " BETWEEN " + low + " AND " + near(from));
        break;
      case 1:
        parts.push_back(std::string(c.Name) + " " + ops[2 + pick(2)] + " " + low);
        parts.push_back(std::string(c.Name) + " " + ops[pick(2)] + " " + near(from));
        break;
      case 2:
        parts.push_back(std::string(c.Name) + " " + ops[pick(4)] + " " + value());
        break;
      default:
        // The constant first: the comparison is turned round.
        parts.push_back(low + " " + ops[pick(4)] + " " + c.Name);
        parts.push_back(std::string(c.Name) + " BETWEEN " + value() + " AND " + value());
        break;
    }
    if (pick(3) == 0)
      parts.push_back(std::string("W ") + ops[pick(4)] + " " + std::to_string(pick(20)));
    if (pick(5) == 0) parts.push_back("D IS NULL");
    std::shuffle(parts.begin(), parts.end(), std::minstd_rand(seed));
    std::string where;
    for (const std::string& part : parts) where += (where.empty() ? "" : " AND ") + part;
    const std::string engine = "SELECT Id, D, K, S FROM r WHERE " + where;
    const std::string lite = engine + " ORDER BY Id";
    SCOPED_TRACE(std::to_string(n) + ": " + engine);
    Check({engine.c_str(), lite.c_str(), true});
    if (HasFailure()) break;
  }
}

// The statement is prepared once: each run lays its own range, and a
// range empty in one run or wide in another leaves nothing behind.
TEST_F(KeyRangeReadTest, APreparedRangeTakesEachRunsBounds) {
  TQueryStatement& s = NewStatement();
  s.Prepare("SELECT Id, K FROM r WHERE K BETWEEN ? AND ?");
  TQueryStatement& t = NewStatement();
  t.Prepare("SELECT Id, S FROM r WHERE S >= ? AND S < ?");
  const int bounds[][2] = {{10, 14}, {14, 10}, {-100, -90}, {-1000, 1000}, {200, 200}, {10, 14}};
  for (const auto& b : bounds) {
    SCOPED_TRACE(std::to_string(b[0]) + ".." + std::to_string(b[1]));
    TParamRecord low;
    low.SetInt(b[0]);
    TParamRecord high;
    high.SetInt(b[1]);
    std::vector<std::uint8_t> bytes = low.bytes;
    bytes.insert(bytes.end(), high.bytes.begin(), high.bytes.end());
    std::vector<TFieldDesc> descs = {low.descs[0], high.descs[0]};
    descs[1].FieldNo = 2;
    descs[1].RecordOffset = static_cast<std::uint16_t>(low.bytes.size());
    s.SetParamValues(2, descs, bytes.data(), bytes.size());
    ASSERT_TRUE(s.Execute());
    int columns = 0;
    const std::string range = std::to_string(b[0]) + " AND " + std::to_string(b[1]);
    EXPECT_EQ(ResultRows(s, 2),
              LiteRows("SELECT Id, K FROM r WHERE K BETWEEN " + range + " ORDER BY Id", columns));
    t.SetParamValues(2, descs, bytes.data(), bytes.size());
    ASSERT_TRUE(t.Execute());
    EXPECT_EQ(ResultRows(t, 2), LiteRows("SELECT Id, S FROM r WHERE S >= " + std::to_string(b[0]) +
                                             " AND S < " + std::to_string(b[1]) + " ORDER BY Id",
                                         columns));
  }
}

// Rows read once forward come in the same order as through the result
// table, and a change made between two runs, by this session or another,
// is in the next run's rows.
TEST_F(KeyRangeReadTest, ForwardRowsAndChangesBetweenRunsAgree) {
  const std::string select =
      "SELECT Id, D, W FROM r WHERE D BETWEEN '" + Day(200) + "' AND '" + Day(206) + "'";
  TQueryStatement& s = NewStatement();
  s.Prepare(select);
  const auto forward = [&] {
    TRows rows;
    EXPECT_TRUE(s.ExecuteForward([&](std::span<const std::uint8_t> row) {
      TDataCursor& cursor = *s.GetResultCursor();
      std::string text;
      for (int f = 1; f <= 3; ++f)
        text += ValueText(cursor, cursor.FieldDescByNumber(f), row) + "|";
      rows.push_back(text);
      return true;
    }));
    return rows;
  };
  int columns = 0;
  const std::string lite = select + " ORDER BY Id";
  EXPECT_EQ(forward(), LiteRows(lite, columns));
  ASSERT_TRUE(s.Execute());
  EXPECT_EQ(ResultRows(s, 3), LiteRows(lite, columns));

  // This session: rows moved into and out of the range.
  Both("UPDATE r SET D = '" + Day(203) + "' WHERE Id BETWEEN 500 AND 520");
  Both("DELETE FROM r WHERE D = '" + Day(201) + "'");
  EXPECT_EQ(forward(), LiteRows(lite, columns));

  // Another session of the engine, as a second connection would.
  TDataSession* other = engine.CreateSession();
  QuickLockRetries(*other);
  TDataDirectory* there = other->OpenDataDirectory("Otra", folder.path());
  {
    TQueryStatement change(*there);
    change.Prepare("INSERT INTO r VALUES (5000, '" + Day(204) + "', 1, 1, 1, 'x')");
    change.Execute();
  }
  engine.FreeSession(other);
  Exec("INSERT INTO r VALUES (5000, '" + Day(204) + "', 1, 1, 1, 'x')");
  EXPECT_EQ(forward(), LiteRows(lite, columns));
  ASSERT_TRUE(s.Execute());
  EXPECT_EQ(ResultRows(s, 3), LiteRows(lite, columns));
}

// Dates entered in order, so that the index's order is the file's: the
// records of a range follow one another in the file. Inside a transaction
// some of them are changed and not yet written, one is gone from the middle
// and others are appended at the range's end; each read must give the rows
// as they stand, before, during and after it.
TEST_F(KeyRangeReadTest, RangesOverRecordsInFileOrderSeeTheTransactionsChanges) {
  Both("CREATE TABLE e (Id INTEGER, D DATE, W INTEGER, PRIMARY KEY (Id))");
  Both("CREATE INDEX PorDE ON e (D)");
  for (int id = 1; id <= 300; ++id)
    Both("INSERT INTO e VALUES (" + std::to_string(id) + ", '" + Day(id / 3) + "', " +
         std::to_string(id * 7) + ")");
  // Narrow, as ranges that are read through the index are.
  const std::vector<std::string> ranges = {
      "D BETWEEN '" + Day(23) + "' AND '" + Day(26) + "'",
      "D BETWEEN '" + Day(32) + "' AND '" + Day(34) + "'",
      "D >= '" + Day(99) + "'",
  };
  const auto sameRanges = [&] {
    for (const std::string& where : ranges) {
      SCOPED_TRACE(where);
      const std::string engine = "SELECT Id, D, W FROM e WHERE " + where;
      const std::string lite = engine + " ORDER BY Id";
      Check({engine.c_str(), lite.c_str(), true});
    }
  };
  sameRanges();
  for (const char* end : {"ROLLBACK", "COMMIT"}) {
    SCOPED_TRACE(end);
    Run("START TRANSACTION");
    Exec("BEGIN");
    Change("UPDATE e SET W = W + 1 WHERE Id BETWEEN 70 AND 80 OR Id = 299");
    Change("DELETE FROM e WHERE Id = 100");
    Change("INSERT INTO e VALUES (1001, '" + Day(100) + "', 1)");
    Change("INSERT INTO e VALUES (1002, '" + Day(100) + "', 2)");
    sameRanges();
    Both(end);
    sameRanges();
  }
}

}  // namespace quarix
