// Canned SELECT results compared with SQLite on the same rows: plain and
// joined rows, DISTINCT, TOP, grouping with aggregates and HAVING, IN
// sub-selects and the set operations. Rows are compared in order where the
// ORDER BY is total, as multisets otherwise.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "engine/cursor/cursor_filters.h"
#include "param_record.h"
#include "sqlite_compare.h"

namespace quarix {

namespace {

class SelectResultsTest : public SqliteCompareTest {
 protected:
  // Rows of a and b; the generated statements take more.
  int aRows = 300;
  int bRows = 400;

  void SetUp() override {
    SqliteCompareTest::SetUp();
    if (HasFatalFailure()) return;
    MakeTable("a", MakeDefinition({{"Id", ftInteger},
                                   {"G", ftInteger},
                                   {"V", ftInteger},
                                   {"F", ftFloat},
                                   {"Nombre", ftString, 10}},
                                  {{"", {1}, true}}));
    // AId indexed, so that a sub-select of it can be the table's own cursor.
    MakeTable("b", MakeDefinition({{"Id", ftInteger}, {"AId", ftInteger}, {"W", ftInteger}},
                                  {{"", {1}, true}, {"PorAId", {2}}}));
    Exec("CREATE TABLE a (Id INTEGER PRIMARY KEY, G INTEGER, V INTEGER, F REAL, Nombre TEXT)");
    Exec("CREATE TABLE b (Id INTEGER PRIMARY KEY, AId INTEGER, W INTEGER)");
    // The same indexes on both sides, so that neither joins by scanning.
    Exec("CREATE INDEX PorAId ON b (AId)");
    TDataCursor ca(*directory);
    ca.SetTableName("a");
    ca.OpenCursor();
    TRecordBuffer ra(ca);
    std::uint32_t seed = 19;
    const auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int id = 1; id <= aRows; ++id) {
      const int g = static_cast<int>(next() % 7);
      const bool vNull = next() % 9 == 0;
      const int v = static_cast<int>(next() % 200) - 50;
      const double f = static_cast<double>(next() % 1000) / 8.0;
      const std::string nombre = "n" + std::to_string(next() % 40);
      ra.Clear();
      ra.Int("Id", id).Int("G", g).Text("Nombre", nombre);
      if (!vNull) ra.Int("V", v);
      const int fNo = ra.Field("F");
      ca.PutFieldValue(fNo, ra.Span(), reinterpret_cast<const std::uint8_t*>(&f));
      ca.AppendRecord(ra.Span(), false);
      char sql[200];
      std::snprintf(sql, sizeof sql, "INSERT INTO a VALUES (%d, %d, %s, %.17g, '%s')", id, g,
                    vNull ? "NULL" : std::to_string(v).c_str(), f, nombre.c_str());
      Exec(sql);
    }
    TDataCursor cb(*directory);
    cb.SetTableName("b");
    cb.OpenCursor();
    TRecordBuffer rb(cb);
    // A tenth of the references find no row of a.
    for (int id = 1; id <= bRows; ++id) {
      const int aid = static_cast<int>(next() % static_cast<std::uint32_t>(aRows + aRows / 10)) + 1;
      const int w = static_cast<int>(next() % 50);
      rb.Clear();
      rb.Int("Id", id).Int("AId", aid).Int("W", w);
      cb.AppendRecord(rb.Span(), false);
      Exec("INSERT INTO b VALUES (" + std::to_string(id) + ", " + std::to_string(aid) + ", " +
           std::to_string(w) + ")");
    }
  }
};

}  // namespace

TEST_F(SelectResultsTest, CannedRowsAgreeWithSqlite) {
  const TCase cases[] = {
      {"SELECT a.Id, a.V FROM a WHERE a.G = 3", nullptr, false},
      {"SELECT a.Nombre, a.Id FROM a ORDER BY a.Nombre, a.Id", nullptr, true},
      {"SELECT a.Id, a.V FROM a ORDER BY a.V DESC, a.Id", nullptr, true},
      {"SELECT DISTINCT a.G FROM a", nullptr, false},
      {"SELECT DISTINCT a.G, a.Nombre FROM a WHERE a.V > 20", nullptr, false},
      {"SELECT a.Id, a.F FROM a ORDER BY a.F DESC, a.Id TOP 5",
       "SELECT a.Id, a.F FROM a ORDER BY a.F DESC, a.Id LIMIT 5", true},
      {"SELECT a.Id FROM a ORDER BY a.Id TOP 7", "SELECT a.Id FROM a ORDER BY a.Id LIMIT 7", true},
      {"SELECT a.Id, a.V FROM a ORDER BY a.V, a.Id TOP 3",
       "SELECT a.Id, a.V FROM a ORDER BY a.V, a.Id LIMIT 3", true},
      {"SELECT DISTINCT a.Nombre FROM a ORDER BY a.Nombre DESC TOP 4",
       "SELECT DISTINCT a.Nombre FROM a ORDER BY a.Nombre DESC LIMIT 4", true},
      // Without ORDER BY the first distinct values met, reading a by its key.
      {"SELECT DISTINCT a.G FROM a TOP 2",
       "SELECT g FROM (SELECT a.G AS g, MIN(a.Id) AS m FROM a GROUP BY a.G ORDER BY m LIMIT 2)",
       false},
      // Conditions the primary or a secondary index answers (an equality
      // by a key range), alone and with a filter beside them.
      {"SELECT a.V, a.Nombre FROM a WHERE a.Id = 17", nullptr, true},
      {"SELECT a.Nombre, a.Id FROM a WHERE a.Id BETWEEN 20 AND 60", nullptr, false},
      {"SELECT a.V FROM a WHERE a.Id >= 290", nullptr, false},
      {"SELECT a.V FROM a WHERE a.Id <= 40 AND a.G = 2", nullptr, false},
      {"SELECT b.W FROM b WHERE b.AId BETWEEN 10 AND 40", nullptr, false},
      {"SELECT b.W, b.Id FROM b WHERE b.AId = 33 OR b.AId = 34", nullptr, false},
      // Indexed equalities with more beside them.
      {"SELECT b.W FROM b WHERE b.AId = 33 AND b.Id = 50", nullptr, false},
      {"SELECT b.W FROM b WHERE b.Id = 50 AND b.W > 1", nullptr, false},
      {"SELECT b.W FROM b WHERE b.Id = 50", nullptr, false},
      {"SELECT b.W FROM b WHERE b.Id = 9999", nullptr, false},
      {"SELECT a.Id, b.W FROM a JOIN b ON a.Id = b.AId WHERE b.W < 10", nullptr, false},
      // A join on floating-point columns: the join's key is folded again
      // from each row of the first table.
      {"SELECT a.Id, x.Id FROM a JOIN a x ON x.F = a.F WHERE a.Id < 60", nullptr, false},
      {"SELECT a.Id, b.W FROM a LEFT OUTER JOIN b ON a.Id = b.AId WHERE a.G = 1", nullptr, false},
      {"SELECT a.G, COUNT(*), COUNT(a.V), SUM(a.V), MIN(a.V), MAX(a.V) FROM a GROUP BY a.G",
       nullptr, false},
      {"SELECT a.G, SUM(a.V) FROM a GROUP BY a.G HAVING SUM(a.V) > 1500", nullptr, false},
      // Groups found by text and by a floating-point key.
      {"SELECT a.Nombre, COUNT(*), SUM(a.V), MAX(a.F) FROM a GROUP BY a.Nombre", nullptr, false},
      {"SELECT a.F, a.G, COUNT(a.V) FROM a GROUP BY a.F, a.G", nullptr, false},
      {"SELECT a.G, SUM(a.V) + 1 FROM a GROUP BY a.G ORDER BY a.G", nullptr, true},
      {"SELECT a.G, AVG(a.V) FROM a GROUP BY a.G",
       "SELECT a.G, SUM(a.V) / COUNT(a.V) FROM a GROUP BY a.G", false},
      {"SELECT a.G, AVG(a.F) FROM a GROUP BY a.G", nullptr, false},
      // Aggregates of one column folded each its own way, side by side.
      {"SELECT a.G, MIN(a.V), AVG(a.V), SUM(a.V), COUNT(a.V), MAX(a.F), MIN(a.F) FROM a GROUP BY "
       "a.G",
       "SELECT a.G, MIN(a.V), SUM(a.V) / COUNT(a.V), SUM(a.V), COUNT(a.V), MAX(a.F), MIN(a.F) FROM "
       "a GROUP BY a.G",
       false},
      {"SELECT COUNT(*), SUM(a.V), MIN(a.Nombre), MAX(a.F) FROM a", nullptr, false},
      {"SELECT COUNT(a.V), SUM(a.V), MIN(a.V) FROM a WHERE 1 = 0", nullptr, false},
      {"SELECT a.G, SUM(b.W) FROM a JOIN b ON a.Id = b.AId GROUP BY a.G", nullptr, false},
      {"SELECT a.Id FROM a WHERE a.Id IN (SELECT b.AId FROM b WHERE b.W > 40)", nullptr, false},
      {"SELECT a.Id FROM a WHERE a.Id NOT IN (SELECT b.AId FROM b)", nullptr, false},
      // Outer values of another numeric type than the sub-select's column.
      {"SELECT a.Id FROM a WHERE a.F IN (SELECT b.W FROM b)", nullptr, false},
      {"SELECT b.Id FROM b WHERE b.W IN (SELECT a.F FROM a WHERE a.G = 2)", nullptr, false},
      {"SELECT b.Id FROM b WHERE b.W + 0.5 NOT IN (SELECT a.F FROM a)", nullptr, false},
      // Text, a sub-select over its own outer table, and outer NULLs.
      {"SELECT a.Id FROM a WHERE a.Nombre IN (SELECT x.Nombre FROM a x WHERE x.G = 3)", nullptr,
       false},
      {"SELECT a.Id FROM a WHERE a.Nombre NOT IN (SELECT x.Nombre || 'z' FROM a x)", nullptr,
       false},
      {"SELECT a.Id FROM a WHERE a.V IN (SELECT b.W FROM b)", nullptr, false},
      {"SELECT a.G FROM a WHERE a.V > 100 UNION SELECT b.W FROM b WHERE b.W < 3", nullptr, false},
      {"SELECT a.G FROM a WHERE a.V > 100 UNION ALL SELECT b.W FROM b WHERE b.W < 3", nullptr,
       false},
      {"SELECT a.G FROM a INTERSECT SELECT b.W FROM b", nullptr, false},
      {"SELECT b.W FROM b EXCEPT SELECT a.G FROM a", nullptr, false},
      // Operands of another column type, converted to the first query's.
      {"SELECT a.F FROM a WHERE a.Id < 80 UNION SELECT b.W FROM b WHERE b.Id < 80", nullptr, false},
      {"SELECT a.F FROM a INTERSECT SELECT b.W FROM b", nullptr, false},
      {"SELECT a.G FROM a EXCEPT SELECT b.W FROM b WHERE b.W > 3", nullptr, false},
      {"SELECT a.G FROM a WHERE a.Id < 30 UNION ALL SELECT b.W FROM b WHERE b.Id < 30 UNION "
       "SELECT a.G FROM a WHERE a.Id < 5",
       nullptr, false},
      {"SELECT a.G FROM a INTERSECT SELECT b.W FROM b WHERE b.W > 2 INTERSECT SELECT a.G FROM a "
       "WHERE a.G < 6",
       nullptr, false},
  };
  for (const TCase& c : cases) Check(c);
}

TEST_F(SelectResultsTest, RowLimitKeepsTheFirstGroupsAndCountsEveryRow) {
  TQueryStatement& s = NewStatement();
  s.SetMaxRowCount(3);
  s.Prepare("SELECT a.G, SUM(a.V) FROM a GROUP BY a.G");
  ASSERT_TRUE(s.Execute());
  EXPECT_EQ(s.RowsAffected(), 3);
  int columns = 0;
  TRows all = LiteRows("SELECT a.G, SUM(a.V) FROM a GROUP BY a.G ORDER BY a.G LIMIT 3", columns);
  TDataCursor& cursor = *s.GetResultCursor();
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  cursor.SetToBegin();
  TRows rows;
  while (cursor.GetNextRecord(record) == 0)
    rows.push_back(
        std::to_string(LoadLE<std::int32_t>(cursor.GetFieldValue(1, record).Bytes.data())) + "|" +
        std::to_string(LoadLE<std::int64_t>(cursor.GetFieldValue(2, record).Bytes.data())) + "|");
  EXPECT_EQ(rows, all);

  TQueryStatement& count = NewStatement();
  count.SetMaxRowCount(3);
  count.Prepare("SELECT COUNT(*) FROM a");
  ASSERT_TRUE(count.Execute());
  TDataCursor& c = *count.GetResultCursor();
  std::vector<std::uint8_t> one(c.GetRecordSize());
  c.SetToBegin();
  ASSERT_EQ(c.GetNextRecord(one), 0);
  EXPECT_EQ(LoadLE<std::int32_t>(c.GetFieldValue(1, one).Bytes.data()), 300);
}

// The day that many days after 1 January 2025, as yyyy-mm-dd.
static std::string DayText(int days) {
  TDateTime first = 0;
  int year = 0, month = 0, day = 0;
  if (!TryEncodeDate(2025, 1, 1, first) || !TryDecodeDate(first + days, year, month, day))
    return "?";
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

// A seeded generator of statements over the shared part of the two
// dialects. Compared columns hold no NULLs (the dialect compares NULLs
// two-valued), every column is qualified, and ORDER BY always ends with a
// key so that ordered results compare row by row.
class TQueryGenerator {
 public:
  explicit TQueryGenerator(std::uint32_t seed) : seed_(seed) {}

  // The engine's text and SQLite's, and whether the order counts.
  struct TQuery {
    std::string Engine, Lite;
    bool Ordered = false;
  };

  TQuery Next() {
    TQuery q;
    switch (Pick(13)) {
      case 0: {
        q.Engine = "SELECT a.Id, a.G, a.Nombre, a.F FROM a WHERE " + Condition("a", 3);
        q.Lite = q.Engine;
        if (Pick(2) == 0) {
          const std::string order = " ORDER BY " + Pick({"a.G", "a.Nombre", "a.F"}) +
                                    Pick({"", " DESC"}) + ", a.Id" + Pick({"", " DESC"});
          q.Engine += order;
          q.Lite += order;
          q.Ordered = true;
          MaybeTop(q, 20);
        }
        return q;
      }
      case 1:
        q.Engine = "SELECT a.Id, b.Id, b.W FROM a " + Pick({"JOIN", "INNER JOIN"}) +
                   " b ON a.Id = b.AId WHERE " + Condition("a", 2) + " AND " + Condition("b", 2);
        break;
      case 2:
        q.Engine =
            "SELECT a.Id, b.W FROM a LEFT OUTER JOIN b ON a.Id = b.AId WHERE " + Condition("a", 2);
        break;
      case 3:
        q.Engine = "SELECT a.Id, b.Id FROM a RIGHT OUTER JOIN b ON a.Id = b.AId WHERE " +
                   Condition("b", 2);
        break;
      case 4: {
        Grouped(q, "a", Pick({"a.G", "a.Nombre"}),
                "COUNT(*), COUNT(a.V), SUM(a.V), MIN(a.V), MAX(a.F)", "a.V");
        if (Pick(2) == 0) {
          const std::string having = " HAVING COUNT(*) > " + std::to_string(Pick(40));
          q.Engine += having;
          q.Lite += having;
        }
        return q;
      }
      case 5:
        q.Engine = "SELECT DISTINCT a.G, a.Nombre FROM a WHERE " + Condition("a", 2);
        break;
      case 6:
        q.Engine = "SELECT a.Id, a.G FROM a WHERE a.Id " + Pick({"IN", "NOT IN"}) +
                   " (SELECT b.AId FROM b WHERE " + Condition("b", 2) + ")";
        break;
      case 7: {
        const std::string op = Pick({"UNION", "UNION ALL", "INTERSECT", "EXCEPT"});
        q.Engine = "SELECT a.G FROM a WHERE " + Condition("a", 2) + " " + op +
                   " SELECT b.W FROM b WHERE " + Condition("b", 2);
        break;
      }
      case 8:
        q.Engine = "SELECT a.Id, b.Id, c.Id, c.S, c.D FROM a INNER JOIN b ON a.Id = b.AId " +
                   Pick({"INNER JOIN", "JOIN"}) + " c ON b.Id = c.BId WHERE " + Condition("c", 2) +
                   " AND " + Condition("a", 1);
        break;
      case 9: {
        Grouped(q, "c", Pick({"c.D", "c.Codigo", "c.S"}),
                "COUNT(*), COUNT(c.N), SUM(c.N), MIN(c.S), MAX(c.D), MAX(c.Codigo)", "c.S");
        return q;
      }
      case 10: {
        q.Engine = "SELECT c.Id, c.D, c.S, c.Codigo, c.N FROM c WHERE " + Condition("c", 3) +
                   " ORDER BY " + Pick({"c.D", "c.S", "c.Codigo"}) + Pick({"", " DESC"}) +
                   ", c.Id" + Pick({"", " DESC"});
        q.Lite = q.Engine;
        q.Ordered = true;
        MaybeTop(q, 30);
        return q;
      }
      case 11:
        q.Engine = "SELECT b.Id, c.Id, c.D FROM b LEFT OUTER JOIN c ON b.Id = c.BId WHERE " +
                   Condition("b", 2);
        break;
      default:
        q.Engine =
            "SELECT COUNT(*), SUM(b.W), MIN(b.W), MAX(b.AId) FROM b WHERE " + Condition("b", 3);
        break;
    }
    q.Lite = q.Engine;
    return q;
  }

 private:
  std::uint32_t Pick(std::uint32_t n) {
    seed_ = seed_ * 1103515245u + 12345u;
    return (seed_ >> 16) % n;
  }
  // Half of the time the first n rows, 1 <= n <= most: TOP n here, LIMIT n
  // on SQLite's side.
  // A grouped query over one table, the aggregates followed by the AVG of
  // a whole-number column, which SQLite's side works out as SUM / COUNT in
  // integers, as the dialect does.
  void Grouped(TQuery& q, const std::string& table, const std::string& group,
               const std::string& aggregates, const std::string& averaged) {
    const std::string tail =
        " FROM " + table + " WHERE " + Condition(table, 2) + " GROUP BY " + group;
    q.Engine = "SELECT " + group + ", " + aggregates + ", AVG(" + averaged + ")" + tail;
    q.Lite = "SELECT " + group + ", " + aggregates + ", SUM(" + averaged + ") / COUNT(" + averaged +
             ")" + tail;
  }

  void MaybeTop(TQuery& q, std::uint32_t most) {
    if (Pick(2) != 0) return;
    const std::string n = std::to_string(Pick(most) + 1);
    q.Engine += " TOP " + n;
    q.Lite += " LIMIT " + n;
  }
  std::string Pick(std::initializer_list<const char*> words) {
    return *(words.begin() + Pick(static_cast<std::uint32_t>(words.size())));
  }

  // A condition of up to `depth` levels; depth 0 repeats the last one, so
  // that both texts of a query can share it.
  std::string Condition(const std::string& table, int depth) {
    if (depth == 0) return last_;
    std::string c;
    if (depth > 1 && Pick(3) == 0) {
      c = "(" + Condition(table, depth - 1) + Pick({" AND ", " OR "}) +
          Condition(table, depth - 1) + ")";
    } else if (Pick(6) == 0) {
      c = "NOT (" + Predicate(table) + ")";
    } else {
      c = Predicate(table);
    }
    last_ = c;
    return c;
  }

  std::string Predicate(const std::string& table) {
    const std::string op = Pick({"=", "<>", "<", "<=", ">", ">="});
    if (table == "c") {
      switch (Pick(5)) {
        case 0:
          return "c.S " + op + " " + std::to_string(static_cast<int>(Pick(600)) - 300);
        case 1: {
          const int from = static_cast<int>(Pick(730));
          return "c.D BETWEEN '" + DayText(from) + "' AND '" +
                 DayText(from + static_cast<int>(Pick(120))) + "'";
        }
        case 2:
          return "c.D " + op + " '" + DayText(static_cast<int>(Pick(730))) + "'";
        case 3:
          return "c.Codigo LIKE 'X" + std::to_string(Pick(5)) + "%'";
        default:
          return "c.S IN (" + std::to_string(static_cast<int>(Pick(600)) - 300) + ", " +
                 std::to_string(static_cast<int>(Pick(600)) - 300) + ")";
      }
    }
    if (table == "b") {
      switch (Pick(3)) {
        case 0:
          return "b.W " + op + " " + std::to_string(Pick(50));
        case 1:
          return "b.AId BETWEEN " + std::to_string(Pick(150)) + " AND " +
                 std::to_string(150 + Pick(200));
        default:
          return "b.W IN (" + std::to_string(Pick(50)) + ", " + std::to_string(Pick(50)) + ", " +
                 std::to_string(Pick(50)) + ")";
      }
    }
    switch (Pick(5)) {
      case 0:
        return "a.G " + op + " " + std::to_string(Pick(7));
      case 1:
        return "a.Id BETWEEN " + std::to_string(Pick(150)) + " AND " +
               std::to_string(100 + Pick(200));
      case 2:
        return "a.Nombre LIKE 'n" + std::to_string(Pick(4)) + "%'";
      case 3:
        return "a.F " + op + " " + std::to_string(Pick(125)) + ".5";
      default:
        return "a.Nombre " + op + " 'n" + std::to_string(Pick(40)) + "'";
    }
  }

  std::uint32_t seed_;
  std::string last_ = "1 = 1";
};

// Three tables of a few thousand rows: c adds a small integer, a date (as
// text on SQLite's side), a short fixed text and a column with NULLs that
// is only counted and summed.
class GeneratedSelectTest : public SelectResultsTest {
 protected:
  GeneratedSelectTest() {
    aRows = 2000;
    bRows = 2500;
  }

  void SetUp() override {
    SelectResultsTest::SetUp();
    if (HasFatalFailure()) return;
    MakeTable("c", MakeDefinition({{"Id", ftInteger},
                                   {"BId", ftInteger},
                                   {"S", ftSmallInt},
                                   {"D", ftDate},
                                   {"Codigo", ftString, 6},
                                   {"N", ftSmallInt}},
                                  {{"", {1}, true}, {"PorBId", {2}}}));
    Exec(
        "CREATE TABLE c (Id INTEGER PRIMARY KEY, BId INTEGER, S INTEGER, D TEXT, Codigo TEXT, "
        "N INTEGER)");
    Exec("CREATE INDEX PorBId ON c (BId)");
    TDataCursor cc(*directory);
    cc.SetTableName("c");
    cc.OpenCursor();
    TRecordBuffer rc(cc);
    TDateTime first = 0;
    ASSERT_TRUE(TryEncodeDate(2025, 1, 1, first));
    std::uint32_t seed = 23;
    const auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int id = 1; id <= 2000; ++id) {
      const int bid = static_cast<int>(next() % 2750) + 1;
      const auto small = static_cast<std::int16_t>(static_cast<int>(next() % 600) - 300);
      const int days = static_cast<int>(next() % 730);
      const std::string codigo = "X" + std::to_string(next() % 50);
      const bool nNull = next() % 7 == 0;
      const auto n = static_cast<std::int16_t>(next() % 100);
      std::int32_t stored = 0;
      ASSERT_TRUE(DateTimeToStoredDate(first + days, stored));
      rc.Clear();
      rc.Int("Id", id).Int("BId", bid).Text("Codigo", codigo);
      cc.PutFieldValue(rc.Field("S"), rc.Span(), reinterpret_cast<const std::uint8_t*>(&small));
      cc.PutFieldValue(rc.Field("D"), rc.Span(), reinterpret_cast<const std::uint8_t*>(&stored));
      if (!nNull)
        cc.PutFieldValue(rc.Field("N"), rc.Span(), reinterpret_cast<const std::uint8_t*>(&n));
      cc.AppendRecord(rc.Span(), false);
      Exec("INSERT INTO c VALUES (" + std::to_string(id) + ", " + std::to_string(bid) + ", " +
           std::to_string(small) + ", '" + DayText(days) + "', '" + codigo + "', " +
           (nNull ? std::string("NULL") : std::to_string(n)) + ")");
    }
  }
};

TEST_F(GeneratedSelectTest, GeneratedStatementsAgreeWithSqlite) {
  // Deleted records on both sides.
  Run("DELETE FROM b WHERE b.W = 7");
  Exec("DELETE FROM b WHERE b.W = 7");
  Run("DELETE FROM a WHERE a.Id BETWEEN 40 AND 45");
  Exec("DELETE FROM a WHERE a.Id BETWEEN 40 AND 45");
  Run("DELETE FROM c WHERE c.S BETWEEN 10 AND 19");
  Exec("DELETE FROM c WHERE c.S BETWEEN 10 AND 19");
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    TQueryGenerator generator(seed * 7919u);
    const TQueryGenerator::TQuery q = generator.Next();
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + q.Engine + "  /  " + q.Lite);
    Check({q.Engine.c_str(), q.Lite.c_str(), q.Ordered});
    if (HasFailure()) break;
  }
}

// Cases without an SQLite form, or whose rule is the dialect's own,
// checked against what the rows say.
// The last auto-increment value this session gave or was given, whatever
// the table.
TEST_F(SelectResultsTest, IdentityIsTheSessionsLastAutoIncrementValue) {
  EXPECT_EQ(EngineRows("SELECT @@IDENTITY", 1), TRows{"0|"});
  Run("CREATE TABLE auto1 (Codigo AUTOINC, Nombre VARCHAR(10))");
  Run("CREATE TABLE auto2 (Codigo AUTOINC, Nombre VARCHAR(10))");
  Run("INSERT INTO auto1 (Nombre) VALUES ('a')");
  Run("INSERT INTO auto1 (Nombre) VALUES ('b')");
  EXPECT_EQ(EngineRows("SELECT @@IDENTITY", 1), TRows{"2|"});
  Run("INSERT INTO auto2 (Codigo, Nombre) VALUES (40, 'c')");
  EXPECT_EQ(EngineRows("SELECT @@IDENTITY", 1), TRows{"40|"});
  Run("INSERT INTO auto1 (Nombre) VALUES ('d')");
  EXPECT_EQ(EngineRows("SELECT @@IDENTITY", 1), TRows{"3|"});
}

TEST_F(SelectResultsTest, AggregateEdgesFollowTheDialect) {
  // ei holds the same rows with X and Y indexed: MIN and MAX read one
  // index entry there.
  MakeTable("e", MakeDefinition({{"Id", ftInteger}, {"X", ftInteger}, {"Y", ftInteger}},
                                {{"", {1}, true}}));
  MakeTable("ei", MakeDefinition({{"Id", ftInteger}, {"X", ftInteger}, {"Y", ftInteger}},
                                 {{"", {1}, true}, {"PorX", {2}}, {"PorY", {3}}}));
  for (const std::string table : {"e", "ei"}) {
    Run("INSERT INTO " + table + " VALUES (1, NULL, NULL)");
    Run("INSERT INTO " + table + " VALUES (2, -5, 5)");
    Run("INSERT INTO " + table + " VALUES (3, -3, 3)");
    EXPECT_EQ(EngineRows("SELECT MAX(X) FROM " + table, 1), TRows{"-3|"});
    EXPECT_EQ(EngineRows("SELECT MIN(Y) FROM " + table, 1), TRows{"3|"});
    EXPECT_EQ(EngineRows("SELECT MIN(X) FROM " + table + " WHERE Id > 2", 1), TRows{"-3|"});
    EXPECT_EQ(EngineRows("SELECT MAX(Y) FROM " + table + " WHERE Id = 1", 1), TRows{"NULL|"});
    EXPECT_EQ(EngineRows("SELECT COUNT(*) FROM " + table + " WHERE X < 0", 1), TRows{"2|"});
  }
  EXPECT_EQ(EngineRows("SELECT MIN(X) FROM e WHERE Id = 1", 1), TRows{"NULL|"});
  // Integer averages truncate: 1 and 2 give 1.
  EXPECT_EQ(EngineRows("SELECT AVG(Id) FROM e WHERE Id < 3", 1), TRows{"1|"});
  EXPECT_EQ(EngineRows("SELECT STDDEV(Y) FROM e WHERE Id = 2", 1), TRows{"0|"});
  EXPECT_EQ(EngineRows("SELECT STDDEV(Id) FROM e", 1), TRows{"1|"});
  EXPECT_EQ(EngineRows("SELECT COUNT(X), SUM(X) FROM e WHERE 1 = 0", 2), (TRows{"0|NULL|"}));
  // Running sums follow the result's order.
  EXPECT_EQ(EngineRows("SELECT Id, RUNSUM(Y) FROM e GROUP BY Id ORDER BY Id DESC", 2),
            (TRows{"3|3|", "2|8|", "1|8|"}));
  const TParseError having = ErrorOf("SELECT G FROM a GROUP BY G HAVING SUM(V) > 10");
  EXPECT_NE(having.Message.find("Expression in HAVING clause not found in source columns"),
            std::string::npos);
}

// NULL, 0 and -1 are three groups, alone and as one of two grouping
// columns, however their keys are compared.
TEST_F(SelectResultsTest, GroupsOfNullZeroAndNegativeKeysStayApart) {
  MakeTable("k", MakeDefinition({{"Id", ftInteger}, {"X", ftInteger}, {"S", ftSmallInt}},
                                {{"", {1}, true}}));
  for (const char* row :
       {"1, NULL, 0", "2, 0, 0", "3, -1, NULL", "4, 0, -1", "5, NULL, 0", "6, -1, NULL", "7, 0, 0"})
    Run(std::string("INSERT INTO k VALUES (") + row + ")");
  const auto sorted = [&](const std::string& sql, int columns) {
    TRows rows = EngineRows(sql, columns);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  EXPECT_EQ(sorted("SELECT X, COUNT(*), MIN(Id) FROM k GROUP BY X", 3),
            (TRows{"-1|2|3|", "0|3|2|", "NULL|2|1|"}));
  EXPECT_EQ(sorted("SELECT S, X, COUNT(*) FROM k GROUP BY S, X", 3),
            (TRows{"-1|0|1|", "0|0|2|", "0|NULL|2|", "NULL|-1|2|"}));
}

TEST_F(SelectResultsTest, AllFormsOfIntersectAndExceptCountDuplicates) {
  // Multisets of G from a and of W from b, as a model.
  std::map<int, int> left, right;
  int columns = 0;
  for (const std::string& r : LiteRows("SELECT a.G FROM a WHERE a.Id <= 40", columns))
    ++left[std::stoi(r)];
  for (const std::string& r : LiteRows("SELECT b.W FROM b WHERE b.Id <= 60", columns))
    ++right[std::stoi(r)];
  TRows intersect, except;
  for (const auto& [value, n] : left) {
    const int m = right.count(value) != 0 ? right[value] : 0;
    for (int i = 0; i < std::min(n, m); ++i) intersect.push_back(std::to_string(value) + "|");
    for (int i = 0; i < n - std::min(n, m); ++i) except.push_back(std::to_string(value) + "|");
  }
  const auto sorted = [](TRows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  EXPECT_EQ(sorted(EngineRows("SELECT a.G FROM a WHERE a.Id <= 40 INTERSECT ALL SELECT b.W FROM "
                              "b WHERE b.Id <= 60",
                              1)),
            sorted(intersect));
  EXPECT_EQ(sorted(EngineRows("SELECT a.G FROM a WHERE a.Id <= 40 EXCEPT ALL SELECT b.W FROM b "
                              "WHERE b.Id <= 60",
                              1)),
            sorted(except));
  // TOP applies after merging.
  EXPECT_EQ(EngineRows("SELECT a.G FROM a UNION SELECT b.W FROM b ORDER BY 1 TOP 4", 1),
            (TRows{"0|", "1|", "2|", "3|"}));
}

TEST_F(SelectResultsTest, InsertTakesACannedSubSelectsRows) {
  MakeTable("sumas", MakeDefinition({{"G", ftInteger}, {"Total", ftLargeInt}}));
  Run("INSERT INTO sumas SELECT a.G, SUM(b.W) FROM a JOIN b ON a.Id = b.AId GROUP BY a.G");
  int columns = 0;
  EXPECT_EQ(
      [&] {
        TRows rows = EngineRows("SELECT G, Total FROM sumas", 2);
        std::sort(rows.begin(), rows.end());
        return rows;
      }(),
      [&] {
        TRows rows =
            LiteRows("SELECT a.G, SUM(b.W) FROM a JOIN b ON a.Id = b.AId GROUP BY a.G", columns);
        std::sort(rows.begin(), rows.end());
        return rows;
      }());
  // The table is among its own sources: every row is copied once.
  Run("INSERT INTO b SELECT Id + 1000, AId, W FROM b");
  EXPECT_EQ(EngineRows("SELECT COUNT(*) FROM b", 1), TRows{"800|"});
}

TEST_F(SelectResultsTest, AnAbortStopsTheResultHalfWay) {
  struct TLog {
    std::vector<int> Percents;
  } log;
  TQueryStatement& s = Prepare("SELECT a.G, SUM(a.V) FROM a GROUP BY a.G");
  s.SetQueryProgressCallback(&log, [](void* data, std::uint16_t percent, bool& abort) {
    static_cast<TLog*>(data)->Percents.push_back(percent);
    if (percent >= 50) abort = true;
  });
  EXPECT_FALSE(s.Execute());
  ASSERT_FALSE(log.Percents.empty());
  EXPECT_LT(log.Percents.back(), 100);
  // The groups folded before the abort are in the result.
  EXPECT_GT(s.GetResultCursor()->GetRecordCount(), 0);
}

// A condition answered by a key range is laid again with each run's
// parameters, and the rows keep the order of their source records.
TEST_F(SelectResultsTest, KeyRangesTakeEachRunsParameters) {
  TQueryStatement& s = NewStatement();
  s.Prepare("SELECT b.W, b.AId FROM b WHERE b.AId = ?");
  TQueryStatement& t = NewStatement();
  t.Prepare("SELECT a.Nombre FROM a WHERE a.Id BETWEEN ? AND ?");
  TQueryStatement& u = NewStatement();
  u.Prepare("SELECT a.V, a.G FROM a WHERE a.Id = ?");
  // -1 stands for NULL: the condition is then a filter, and the next run
  // takes the key again.
  for (const int value : {5, 17, 17, -1, 17, 400, 33, 0, 300}) {
    TParamRecord r;
    if (value != -1) r.SetInt(value);
    s.SetParamValues(1, r.descs, r.bytes.data(), r.bytes.size());
    ASSERT_TRUE(s.Execute());
    int columns = 0;
    const std::string text = value == -1 ? std::string("NULL") : std::to_string(value);
    EXPECT_EQ(
        ResultRows(s, 2),
        LiteRows("SELECT b.W, b.AId FROM b WHERE b.AId = " + text + " ORDER BY b.Id", columns))
        << value;
    const std::vector<TFieldDesc> descs = {r.descs[0], r.descs[0]};
    TParamRecord bounds;
    if (value != -1) bounds.SetInt(value);
    t.SetParamValues(2, descs, bounds.bytes.data(), bounds.bytes.size());
    ASSERT_TRUE(t.Execute());
    EXPECT_EQ(ResultRows(t, 1),
              LiteRows("SELECT a.Nombre FROM a WHERE a.Id = " + text + " ORDER BY a.Id", columns))
        << value;
    // The primary key: one record found by its key.
    u.SetParamValues(1, r.descs, r.bytes.data(), r.bytes.size());
    ASSERT_TRUE(u.Execute());
    EXPECT_EQ(ResultRows(u, 2), LiteRows("SELECT a.V, a.G FROM a WHERE a.Id = " + text, columns))
        << value;
  }
}

// The key a parameter gives is taken in the column's type whatever type the
// parameter has at each run of the same statement; a value the column
// cannot hold exactly matches no row, and never a cut or rounded key.
TEST_F(SelectResultsTest, KeysTakeEachRunsParameterType) {
  TQueryStatement& unique = NewStatement();
  unique.Prepare("SELECT a.V, a.G FROM a WHERE a.Id = ?");
  TQueryStatement& many = NewStatement();
  many.Prepare("SELECT b.W, b.Id FROM b WHERE b.AId = ?");
  struct TCase {
    TFieldType type;
    std::uint16_t size;
    double value;
  };
  const TCase cases[] = {{ftInteger, 4, 17},   {ftSmallInt, 2, 33},
                         {ftLargeInt, 8, 120}, {ftLargeInt, 8, 4294967296.0 + 17},
                         {ftFloat, 8, 17},     {ftFloat, 8, 17.5},
                         {ftSmallInt, 2, -3},  {ftWord, 2, 65535},
                         {ftWord, 2, 250},     {ftLargeInt, 8, -4294967296.0 + 120},
                         {ftInteger, 4, 299}};
  for (const TCase& c : cases) {
    TFieldDesc desc;
    desc.FieldNo = 1;
    desc.FieldType = c.type;
    desc.PhysicalSize = c.size;
    const std::vector<TFieldDesc> descs = {desc};
    std::vector<std::uint8_t> bytes(1 + c.size, 0);
    bytes[0] = 1;
    if (c.type == ftFloat) {
      std::memcpy(&bytes[1], &c.value, 8);
    } else {
      const auto whole = static_cast<std::int64_t>(c.value);
      std::memcpy(&bytes[1], &whole, c.size);  // little-endian: the low bytes
    }
    const std::string text = Number(c.value);
    int columns = 0;
    unique.SetParamValues(1, descs, bytes.data(), bytes.size());
    ASSERT_TRUE(unique.Execute());
    EXPECT_EQ(ResultRows(unique, 2),
              LiteRows("SELECT a.V, a.G FROM a WHERE a.Id = " + text, columns))
        << text;
    many.SetParamValues(1, descs, bytes.data(), bytes.size());
    ASSERT_TRUE(many.Execute());
    EXPECT_EQ(ResultRows(many, 2),
              LiteRows("SELECT b.W, b.Id FROM b WHERE b.AId = " + text + " ORDER BY b.Id", columns))
        << text;
  }
}

// A run empties the result of the run before, rows hidden by a filter laid
// on the result since included.
TEST_F(SelectResultsTest, EachRunStartsFromAnEmptyResult) {
  TQueryStatement& s = NewStatement();
  s.Prepare("SELECT a.Id, a.G FROM a WHERE a.Id <= 6");
  ASSERT_TRUE(s.Execute());
  ASSERT_EQ(s.RowsAffected(), 6);
  TDataCursor& result = *s.GetResultCursor();
  TFilter* filter =
      result.AddFilter(nullptr, "Id > 3", false, false, true, false, nullptr, true, nullptr);
  result.ActivateFilter(filter);
  ASSERT_EQ(result.GetRecordCount(), 3);
  result.DropFilter(filter);
  ASSERT_TRUE(s.Execute());
  EXPECT_EQ(s.RowsAffected(), 6);
  int columns = 0;
  const TRows expected = LiteRows("SELECT a.Id, a.G FROM a WHERE a.Id <= 6", columns);
  EXPECT_EQ(ResultRows(s, 2), expected);
  // Run with the filter still on the result: the hidden rows go as well.
  filter = result.AddFilter(nullptr, "Id > 3", false, false, true, false, nullptr, true, nullptr);
  result.ActivateFilter(filter);
  ASSERT_TRUE(s.Execute());
  result.DropFilter(filter);
  EXPECT_EQ(result.GetTotalRecordCount(), 6);
  std::vector<std::uint8_t> record(result.GetRecordSize());
  int rows = 0;
  result.SetToBegin();
  while (result.GetNextRecord(record) == 0) ++rows;
  EXPECT_EQ(rows, 6);
}

// A filter left on the result holds for the rows of each later run, which
// the result gives from its first row on.
TEST_F(SelectResultsTest, AFilterLeftOnTheResultHoldsForLaterRuns) {
  TQueryStatement& s = NewStatement();
  s.Prepare("SELECT a.Id, a.G FROM a WHERE a.Id <= ?");
  TParamRecord first;
  first.SetInt(1);
  s.SetParamValues(1, first.descs, first.bytes.data(), first.bytes.size());
  ASSERT_TRUE(s.Execute());
  TDataCursor& result = *s.GetResultCursor();
  TFilter* filter =
      result.AddFilter(nullptr, "Id <> 2", false, false, true, false, nullptr, true, nullptr);
  result.ActivateFilter(filter);
  for (const int last : {3, 1, 5, 2, 1, 4}) {
    TParamRecord r;
    r.SetInt(last);
    s.SetParamValues(1, r.descs, r.bytes.data(), r.bytes.size());
    ASSERT_TRUE(s.Execute());
    std::vector<std::int32_t> expected;
    for (std::int32_t id = 1; id <= last; ++id)
      if (id != 2) expected.push_back(id);
    EXPECT_EQ(result.GetRecordCount(), static_cast<std::int32_t>(expected.size())) << last;
    EXPECT_EQ(result.GetTotalRecordCount(), last) << last;
    std::vector<std::uint8_t> record(result.GetRecordSize());
    std::vector<std::int32_t> ids;
    while (result.GetNextRecord(record) == 0)
      ids.push_back(LoadLE<std::int32_t>(result.GetFieldValue(1, record).Bytes.data()));
    EXPECT_EQ(ids, expected) << last;
  }
  result.DropFilter(filter);
}

// A result ordered by RecordID alone over one table keeps each source
// record's RecordID, so its rows lead back to their records; a result
// ordered by the table's key gives its own.
TEST_F(SelectResultsTest, PlainRowsKeepTheirSourceRecordID) {
  MakeTable("c", MakeDefinition({{"Code", ftInteger}, {"Name", ftString, 10}}, {{"", {1}, true}}));
  {
    TDataCursor cc(*directory);
    cc.SetTableName("c");
    cc.OpenCursor();
    TRecordBuffer rc(cc);
    // Appended against the key's order: RecordID r holds Code 51 - r.
    for (int code = 50; code >= 1; --code) {
      rc.Clear();
      rc.Int("Code", code).Text("Name", ("n" + std::to_string(code)).c_str());
      cc.AppendRecord(rc.Span(), false);
    }
  }
  const auto rows = [&](const std::string& sql) {
    std::vector<std::pair<std::int32_t, std::string>> out;
    TQueryStatement& s = Run(sql);
    TDataCursor& cursor = *s.GetResultCursor();
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record) == 0)
      out.emplace_back(
          TDataCursor::GetRecordID(record),
          reinterpret_cast<const char*>(
              cursor.GetFieldValue(cursor.FieldDescByNumber(1).FieldNo, record).Bytes.data()));
    return out;
  };
  for (const char* sql : {"SELECT c.Name FROM c WHERE c.Code > 10", "SELECT DISTINCT c.Name FROM c",
                          "SELECT c.Name FROM c TOP 3"}) {
    const auto result = rows(sql);
    ASSERT_FALSE(result.empty()) << sql;
    std::int32_t previous = 0;
    for (const auto& [id, name] : result) {
      EXPECT_EQ(name, "n" + std::to_string(51 - id)) << sql;
      EXPECT_GT(id, previous) << sql;
      previous = id;
    }
  }
  EXPECT_EQ(rows("SELECT c.Name FROM c WHERE c.Code > 10").size(), 40u);
  EXPECT_EQ(rows("SELECT c.Name FROM c TOP 3").size(), 3u);
  // Ordered by the key, the rows number themselves.
  const auto keyed = rows("SELECT c.Code, c.Name FROM c WHERE c.Code <= 3");
  ASSERT_EQ(keyed.size(), 3u);
  EXPECT_NE(keyed[0].first, 50);  // Code 1's source record
}

// Whether the sub-select is the table's own cursor or a result table of
// its own, IN and NOT IN give the model's rows.
TEST_F(SelectResultsTest, InSubSelectsLiveAndCannedAgreeWithSqlite) {
  struct TSub {
    const char* Engine;
    const char* Lite;
    bool Live;
  };
  const TSub subs[] = {
      {"SELECT b.AId FROM b WHERE b.W > 40", "SELECT b.AId FROM b WHERE b.W > 40", true},
      {"SELECT b.AId + 0 FROM b WHERE b.W > 40", "SELECT b.AId + 0 FROM b WHERE b.W > 40", false},
  };
  for (const TSub& sub : subs) {
    for (const char* in : {" IN (", " NOT IN ("}) {
      const std::string engine =
          std::string("SELECT a.Id FROM a WHERE a.Id") + in + sub.Engine + ")";
      const std::string lite = std::string("SELECT a.Id FROM a WHERE a.Id") + in + sub.Lite + ")";
      TQueryStatement& s = NewStatement();
      s.SetRequestLive(true);
      s.Prepare(engine);
      ASSERT_EQ(s.Query()->SubQueries.size(), 1u);
      EXPECT_EQ(s.Query()->SubQueries[0]->ResultLive, sub.Live) << engine;
      Check({engine.c_str(), lite.c_str(), false}, true);
    }
  }
  // Run again after b changed, the sub-select answers from the new rows.
  TQueryStatement& again = Prepare("SELECT a.Id FROM a WHERE a.Id IN (SELECT b.AId FROM b)");
  ASSERT_TRUE(again.Execute());
  const std::int32_t before = again.RowsAffected();
  Run("DELETE FROM b");
  ASSERT_TRUE(again.Execute());
  EXPECT_GT(before, 0);
  EXPECT_EQ(again.RowsAffected(), 0);
}

// Five thousand outer rows ask the sub-select once each: its result cursor
// gets one filter for the whole run, folded again for every row, and the
// plan tells of it once.
class InSubSelectTest : public SelectResultsTest {
 protected:
  InSubSelectTest() {
    aRows = 5000;
    bRows = 1200;
  }
};

TEST_F(InSubSelectTest, OneFilterPerRunAnswersEveryOuterRow) {
  struct TSub {
    const char* Sql;
    bool Live;
  };
  // The live one is b's own cursor, on which a key of AId serves the
  // filter; the canned one is read record by record.
  const TSub subs[] = {{"SELECT b.AId FROM b WHERE b.W > 20", true},
                       {"SELECT b.AId + 0 FROM b WHERE b.W > 20", false}};
  for (const TSub& sub : subs) {
    for (const char* in : {" IN (", " NOT IN ("}) {
      const std::string sql =
          std::string("SELECT a.Id, a.G FROM a WHERE a.Id") + in + sub.Sql + ")";
      SCOPED_TRACE(sql);
      TQueryStatement& s = NewStatement();
      s.SetRequestLive(true);
      s.SetPlanRequested(true);
      s.Prepare(sql);
      ASSERT_EQ(s.Query()->SubQueries.size(), 1u);
      TDataQuery& select = *s.Query()->SubQueries[0];
      EXPECT_EQ(select.ResultLive, sub.Live);
      for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(s.Execute());
        int columns = 0;
        TRows expected = LiteRows(sql, columns);
        TRows actual = ResultRows(s, columns);
        std::sort(expected.begin(), expected.end());
        std::sort(actual.begin(), actual.end());
        EXPECT_EQ(actual, expected);
        EXPECT_GT(actual.size(), 100u);
        const std::vector<std::string> plan = s.PlanLines();
        EXPECT_EQ(std::count(plan.begin(), plan.end(), "Sub-Query Execution"), 1);
        // The run's own filter, once; the one of the run before is gone.
        const TDataCursor& cursor = *select.ResultCursor;
        int laid = 0;
        for (std::size_t i = 0; i < cursor.FilterCount(); ++i)
          laid += cursor.GetFilter(i)->placement == TFilterPlacement::SubQuery ? 1 : 0;
        EXPECT_EQ(laid, 1);
      }
    }
  }
}

// UPPER of a column on both sides makes the sub-select's comparison one
// without regard to case.
TEST_F(SelectResultsTest, UpperCaseValuesOnBothSidesOfAnInSubSelectMatch) {
  TQueryStatement& s = Prepare(
      "SELECT a.Id FROM a WHERE UPPER(a.Nombre) IN (SELECT UPPER(x.Nombre) FROM a x WHERE "
      "x.Id = 7)");
  ASSERT_TRUE(s.Execute());
  int columns = 0;
  TRows expected = LiteRows(
      "SELECT a.Id FROM a WHERE UPPER(a.Nombre) IN (SELECT UPPER(x.Nombre) FROM a x WHERE x.Id = "
      "7)",
      columns);
  TRows actual = ResultRows(s, columns);
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  EXPECT_EQ(actual, expected);
  EXPECT_GT(actual.size(), 1u);
}

// The dialect compares NULLs two-valued (NULL = NULL holds) in SQL as in
// its filters; the comparison cases above keep NULLs out of compared
// columns for that reason.
TEST_F(SelectResultsTest, NullComparisonsAreTwoValued) {
  MakeTable("n", MakeDefinition({{"Id", ftInteger}, {"X", ftInteger}, {"Y", ftInteger}},
                                {{"", {1}, true}}));
  Run("INSERT INTO n VALUES (1, NULL, NULL)");
  Run("INSERT INTO n VALUES (2, 4, NULL)");
  Run("INSERT INTO n VALUES (3, 4, 4)");
  const auto ids = [&](const std::string& sql) {
    TRows rows = EngineRows(sql, 1);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  EXPECT_EQ(ids("SELECT Id FROM n WHERE X = Y"), (TRows{"1|", "3|"}));
  EXPECT_EQ(ids("SELECT Id FROM n WHERE X <> Y"), (TRows{"2|"}));
  // The sub-select gives NULL and 4: a NULL X finds the NULL.
  EXPECT_EQ(ids("SELECT Id FROM n WHERE X IN (SELECT Y FROM n WHERE Id > 1)"),
            (TRows{"1|", "2|", "3|"}));
  EXPECT_EQ(ids("SELECT Id FROM n WHERE X NOT IN (SELECT Y FROM n WHERE Id > 1)"), TRows{});
  EXPECT_EQ(ids("SELECT Id FROM n WHERE X NOT IN (SELECT Y FROM n WHERE Id = 3)"), TRows{"1|"});
}

TEST_F(SelectResultsTest, AnIntegerSumThatOverflowsNamesItsColumn) {
  MakeTable("o", MakeDefinition({{"Id", ftInteger}, {"L", ftLargeInt}}, {{"", {1}, true}}));
  Run("INSERT INTO o VALUES (1, 4611686018427387904)");
  Run("INSERT INTO o VALUES (2, 4611686018427387904)");
  TQueryStatement& s = Prepare("SELECT SUM(L) FROM o");
  try {
    s.Execute();
    ADD_FAILURE() << "the sum wrapped";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11950);
    EXPECT_NE(std::string(e.what()).find("Numeric overflow in column Sum Of L"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(EngineRows("SELECT SUM(L) FROM o WHERE Id = 1", 1), TRows{"4611686018427387904|"});
}

TEST_F(SelectResultsTest, TheCannedPlanSaysHowTheRowsAreMade) {
  const auto planOf = [&](const std::string& sql) {
    TQueryStatement& s = NewStatement();
    s.SetPlanRequested(true);
    s.Prepare(sql);
    s.Execute();
    return s.PlanLines();
  };
  // Long lines come wrapped at 80 characters.
  const auto has = [](const std::vector<std::string>& plan, const std::string& line) {
    return std::any_of(plan.begin(), plan.end(), [&](std::string text) {
      for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 2);
      return text == line;
    });
  };
  const auto grouped =
      planOf("SELECT a.G, SUM(a.V) FROM a GROUP BY a.G HAVING SUM(a.V) > 3 ORDER BY 2 DESC");
  EXPECT_TRUE(has(grouped, "Result set will be canned"));
  EXPECT_TRUE(has(grouped, "Result set will consist of one or more grouped rows"));
  EXPECT_TRUE(has(grouped, "G"));
  EXPECT_TRUE(has(grouped,
                  "will be applied to each grouped row in the result set after the "
                  "result set is generated"));
  EXPECT_TRUE(has(grouped,
                  "Result set will be ordered by the following column(s) using a "
                  "case-sensitive temporary index:"));
  EXPECT_TRUE(has(grouped, "Sum Of V DESC"));
  const auto joined = planOf(
      "SELECT DISTINCT a.G FROM a JOIN b ON a.Id = b.AId UNION SELECT "
      "b.W FROM b");
  EXPECT_TRUE(has(joined, "Result set will consist of one or more distinct rows"));
  EXPECT_TRUE(has(joined, "Join Execution"));
  EXPECT_TRUE(has(joined, "Costs ARE NOT being taken into account when executing this join"));
  EXPECT_TRUE(has(joined,
                  "Result set will be merged with another result set by the UNION, "
                  "INTERSECT, or EXCEPT operations, and any distinct merging will use a "
                  "temporary index"));
  const auto one = planOf("SELECT COUNT(*) FROM a");
  EXPECT_TRUE(has(one, "Result set will consist of one grouped row"));
  // A condition left to each candidate row is shown whole.
  const auto scanned = planOf("SELECT a.Id FROM a WHERE a.Id IN (SELECT b.AId FROM b)");
  const auto at = std::find(scanned.begin(), scanned.end(), "Scan Expression Execution");
  ASSERT_GE(std::distance(at, scanned.end()), 6);
  EXPECT_EQ(*(at + 5), "a.Id IN (SELECT b.AId FROM b)");
}

// The books' own statements: a sum over no rows is NULL; the journal's
// payee rows come one for one.
TEST_F(SelectResultsTest, TheBooksQueriesAgreeWithSqlite) {
  MakeTable(
      "COBROS",
      MakeDefinition({{"CLIENTE", ftString, 10}, {"FACTURA", ftString, 10}, {"IMPORTE", ftFloat}}));
  Exec("CREATE TABLE COBROS (CLIENTE TEXT, FACTURA TEXT, IMPORTE REAL)");
  MakeTable("DIARIO", MakeDefinition({{"ACTIVIDAD", ftInteger},
                                      {"CLIENTE", ftString, 10},
                                      {"Fecha", ftString, 10},
                                      {"TIPO", ftString, 2},
                                      {"TIPORETENCION", ftFloat},
                                      {"CUOTARETENCION", ftFloat}}));
  Exec(
      "CREATE TABLE DIARIO (ACTIVIDAD INTEGER, CLIENTE TEXT, Fecha TEXT, TIPO TEXT, "
      "TIPORETENCION REAL, CUOTARETENCION REAL)");
  for (const char* row :
       {"('C1', 'F1', 100.5)", "('C1', 'F1', 20.25)", "('C1', 'F2', 7)", "('C2', 'F1', 3)"}) {
    Run(std::string("INSERT INTO COBROS VALUES ") + row);
    Exec(std::string("INSERT INTO COBROS VALUES ") + row);
  }
  for (const char* row :
       {"(1, 'C1', '2026-01-02', 'I', 15, 30)", "(2, 'C2', '2026-02-03', 'G', 7, 1.4)"}) {
    Run(std::string("INSERT INTO DIARIO VALUES ") + row);
    Exec(std::string("INSERT INTO DIARIO VALUES ") + row);
  }
  const TCase cases[] = {
      {"SELECT SUM(IMPORTE) AS Total From COBROS Where CLIENTE='C1' AND FACTURA='F1'", nullptr,
       false},
      {"SELECT SUM(IMPORTE) AS Total From COBROS Where CLIENTE='C9' AND FACTURA='F1'", nullptr,
       false},
      {"SELECT ACTIVIDAD,CLIENTE,Fecha,TIPO,TIPORETENCION,CUOTARETENCION FROM DIARIO", nullptr,
       false},
  };
  for (const TCase& c : cases) Check(c);
}

}  // namespace quarix
