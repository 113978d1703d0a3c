// Small tables made by the same statements on the engine and on SQLite,
// and statements whose answers once differed from SQLite's: the rows they
// give, the rows a change reports and the tables it leaves.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "engine/core/engine_hooks.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/storage/data_file.h"
#include "param_record.h"
#include "sqlite_compare.h"

namespace quarix {

namespace {

class SqliteAgreementTest : public SqliteCompareTest {
 protected:
  static TRows Sorted(TRows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // The table's rows, read by the same SELECT on both sides.
  void SameTable(const std::string& table) { Same("SELECT * FROM " + table); }

  // A change both sides refuse for a duplicate key.
  void Refused(const std::string& sql) {
    TQueryStatement& s = Prepare(sql);
    try {
      s.Execute();
      ADD_FAILURE() << "changed: " << sql;
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QUARIX_KEYVIOL) << sql << ": " << e.what();
    }
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(lite, sql.c_str(), nullptr, nullptr, &message), SQLITE_CONSTRAINT)
        << sql;
    sqlite3_free(message);
  }
};

}  // namespace

// An UPDATE must change every matching row even when the index that finds
// them is the one its SET changes.
TEST_F(SqliteAgreementTest, UpdatesOfTheIndexedColumnChangeEveryMatchingRow) {
  Both("CREATE TABLE t (Id INTEGER, A INTEGER, S VARCHAR(10), PRIMARY KEY (Id))");
  Both("CREATE INDEX PorA ON t (A)");
  Both("CREATE INDEX PorS ON t (S)");
  for (int id = 1; id <= 9; ++id)
    Both("INSERT INTO t VALUES (" + std::to_string(id) + ", " + std::to_string(id <= 3 ? 30 : id) +
         ", '" + (id >= 6 ? "x" : "w") + "')");
  Change("UPDATE t SET A = 9 WHERE A = 30");
  SameTable("t");
  Change("UPDATE t SET S = 'y' WHERE S = 'x' AND Id BETWEEN 1 AND 7");
  SameTable("t");
  // Moving rows forward along the index they are found by.
  Change("UPDATE t SET A = A + 3 WHERE A BETWEEN 4 AND 20");
  SameTable("t");
  Change("UPDATE t SET A = A - 5 WHERE A NOT BETWEEN 10 AND 11");
  SameTable("t");
  Change("UPDATE t SET A = 1 WHERE 12 = A");
  SameTable("t");
  // The primary key itself, one way and the other.
  Change("UPDATE t SET Id = Id + 100 WHERE Id >= 3");
  SameTable("t");
  Change("UPDATE t SET Id = Id - 99 WHERE Id > 100");
  SameTable("t");
  Change("DELETE FROM t WHERE A < 5");
  SameTable("t");
}

// An UPDATE that changes the key of some indexes and not of others: each
// index walked afterwards holds every row once, in its key's order, and a
// unique index refuses a duplicate however its uniqueness came and went
// between the statements.
TEST_F(SqliteAgreementTest, UpdatesKeepEveryIndexInStepWithTheColumnsTheyChange) {
  Both(
      "CREATE TABLE k (Id INTEGER, A INTEGER, N INTEGER, B INTEGER, U INTEGER, S VARCHAR(8), "
      "PRIMARY KEY (Id))");
  Both("CREATE INDEX PorA ON k (A)");
  Both("CREATE INDEX PorB ON k (B)");
  Both("CREATE INDEX PorBS ON k (B, S)");
  Both("CREATE UNIQUE INDEX PorU ON k (U)");
  constexpr int kRows = 30;
  for (int id = 1; id <= kRows; ++id)
    Both("INSERT INTO k VALUES (" + std::to_string(id) + ", " + std::to_string(id * 7 % 11) +
         ", 0, " + std::to_string(id % 4) + ", " + std::to_string(id) + ", 's" +
         std::to_string(id % 5) + "')");

  // Each index walked whole: every row once, its first key field never
  // going down; and ranges found through it agree with SQLite.
  const auto walked = [&](const char* index, const char* field) {
    SCOPED_TRACE(index);
    statements.clear();
    TDataCursor cursor(*directory);
    cursor.SetTableName("k");
    cursor.OpenCursor();
    if (*index == 0)
      cursor.SwitchToIndex(kPrimaryIndexNo);
    else
      cursor.SetIndexName(index);
    const int number = cursor.Table().GetFieldNumber(field);
    const int id = cursor.Table().GetFieldNumber("Id");
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    std::vector<std::int32_t> ids;
    std::int32_t last = INT32_MIN;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record) == 0) {
      const TFieldValue value = cursor.GetTableFieldValue(number, record);
      const std::int32_t key = value.IsNull ? INT32_MIN : LoadLE<std::int32_t>(value.Bytes.data());
      EXPECT_LE(last, key) << "row " << ids.size();
      last = key;
      ids.push_back(LoadLE<std::int32_t>(cursor.GetTableFieldValue(id, record).Bytes.data()));
    }
    std::sort(ids.begin(), ids.end());
    std::vector<std::int32_t> every(kRows);
    for (int i = 0; i < kRows; ++i) every[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(ids, every);
  };
  const auto allInStep = [&] {
    walked("PorA", "A");
    walked("PorB", "B");
    walked("PorBS", "B");
    walked("PorU", "U");
    walked("", "Id");
    for (const char* where : {"A BETWEEN 3 AND 6", "A > 8", "B = 2", "B = 1 AND S >= 's2'",
                              "U BETWEEN 10 AND 40", "U < 5"})
      Same(std::string("SELECT Id, A, N, B, U, S FROM k WHERE ") + where);
  };

  // No key field at all, between key fields.
  Change("UPDATE k SET N = N + Id WHERE Id > 10");
  allInStep();
  // A's index changes and B's two do not; then B's two and not A's; then
  // the second field of a compound key alone.
  Change("UPDATE k SET A = A + 4 WHERE Id BETWEEN 5 AND 20");
  allInStep();
  Change("UPDATE k SET B = B + 10 WHERE A > 5");
  allInStep();
  Change("UPDATE k SET S = 'z' WHERE B = 11");
  allInStep();
  // The unique key unchanged beside a changed one, and a duplicate of it.
  Change("UPDATE k SET U = U + 100, A = 0, N = 1 WHERE Id > 25");
  allInStep();
  Refused("UPDATE k SET U = 3 WHERE Id = 4");
  Refused("UPDATE k SET A = 1, U = U + 1 WHERE Id = 2");
  SameTable("k");
  // Uniqueness taken away, then given to another index, between two
  // statements.
  statements.clear();
  Run("DROP INDEX k.PorU");
  Exec("DROP INDEX PorU");
  Both("CREATE INDEX PorU ON k (U)");
  Change("UPDATE k SET U = 3 WHERE Id = 4");
  Change("UPDATE k SET S = 'p' WHERE Id = 3");
  Change("UPDATE k SET S = 'q' WHERE Id = 4");
  statements.clear();
  Both("CREATE UNIQUE INDEX PorUS ON k (U, S)");
  Refused("UPDATE k SET S = 'p' WHERE Id = 4");
  Change("UPDATE k SET S = 'p', U = 1003 WHERE Id = 4");
  allInStep();
  SameTable("k");
}

// A MEMO column added between two UPDATEs changes how a record is hashed
// (its reference counts as zeros): the rows changed before and after it
// each carry the hash their table's fields give, and agree with SQLite.
TEST_F(SqliteAgreementTest, UpdatesAroundAnAddedMemoColumnStoreSoundRecordHashes) {
  Both("CREATE TABLE h (Id INTEGER, N INTEGER, Base MONEY, S VARCHAR(6), PRIMARY KEY (Id))");
  for (int id = 1; id <= 12; ++id)
    Both("INSERT INTO h VALUES (" + std::to_string(id) + ", " + std::to_string(id * 3) + ", " +
         std::to_string(id * 10) + ".5, 's" + std::to_string(id) + "')");
  const auto hashesSound = [&] {
    statements.clear();
    TDataCursor cursor(*directory);
    cursor.SetTableName("h");
    cursor.OpenCursor();
    const std::span<const TFieldDesc> fields = cursor.Table().DataFile().Image().FieldDescs;
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    int rows = 0;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record) == 0) {
      ++rows;
      const auto physical =
          std::span<const std::uint8_t>(record).first(cursor.Table().GetRecordSize());
      EXPECT_TRUE(MD5DigestsEqual(TDataCursor::GetRecordHash(physical),
                                  ComputeRecordHash(fields, physical)))
          << "row " << rows;
    }
    EXPECT_EQ(rows, 12);
  };
  Change("UPDATE h SET Base = Base + 1, S = 'uno' WHERE Id > 2");
  hashesSound();
  statements.clear();
  Run("ALTER TABLE h ADD Nota MEMO");
  Exec("ALTER TABLE h ADD COLUMN Nota TEXT");
  Change("UPDATE h SET Nota = 'una nota', Base = Base + 1 WHERE Id < 8");
  Change("UPDATE h SET N = N + 1 WHERE Id > 4");
  Same("SELECT Id, N, Base, S FROM h");
  Same("SELECT Id FROM h WHERE Nota IS NULL");
  hashesSound();
}

TEST_F(SqliteAgreementTest, CaseWithColumnBranchesGivesTheBranchesValue) {
  Both("CREATE TABLE t (Id INTEGER, A INTEGER, B INTEGER, PRIMARY KEY (Id))");
  Both("INSERT INTO t VALUES (1, 5, 7)");
  Both("INSERT INTO t VALUES (2, NULL, 3)");
  Same("SELECT t.Id, CASE WHEN t.Id > 1 THEN t.B ELSE t.A END FROM t");
  SameLive("SELECT CASE WHEN t.Id > 1 THEN t.B ELSE t.A END FROM t");
  Same("SELECT AVG(CASE WHEN t.Id > 0 THEN t.B ELSE t.A END) FROM t",
       "SELECT SUM(CASE WHEN t.Id > 0 THEN t.B ELSE t.A END) / 2 FROM t");
  Same("SELECT t.Id FROM t WHERE 4 < CASE WHEN t.Id > 1 THEN t.B ELSE t.B + 1 END");

  Both("CREATE TABLE m (Id INTEGER, Base MONEY, Retencion FLOAT, PRIMARY KEY (Id))");
  Both("INSERT INTO m VALUES (1, 2833.14, -15)");
  Both("INSERT INTO m VALUES (2, 20.5, 3)");
  Same("SELECT m.Id, CASE WHEN m.Retencion < -10.5 THEN m.Base ELSE m.Retencion END FROM m");
  Change("DELETE FROM m WHERE 1000.0 < CASE WHEN m.Retencion < -10.5 THEN m.Base ELSE m.Base END");
  SameTable("m");
}

// A decimal literal is exact decimal text: it equals the stored amount.
TEST_F(SqliteAgreementTest, DecimalColumnsEqualTheirLiterals) {
  Both("CREATE TABLE d (Id INTEGER, R DECIMAL(10,2), PRIMARY KEY (Id))");
  Both("INSERT INTO d VALUES (1, 7.35)");
  Both("INSERT INTO d VALUES (2, 45.67)");
  Both("INSERT INTO d VALUES (3, 0.1)");
  Both("INSERT INTO d VALUES (4, -7.35)");
  // The same rows again, found through an index.
  Both("CREATE TABLE x (Id INTEGER, R DECIMAL(10,2), PRIMARY KEY (Id))");
  Both("CREATE INDEX PorR ON x (R)");
  Both("INSERT INTO x SELECT * FROM d");
  for (const char* where :
       {"d.R = 45.67", "d.R <= 7.35", "d.R IN (7.35, 45.67)", "d.R <> 7.35", "d.R > 7.35",
        "d.R >= 45.67", "d.R < 45.67", "45.67 = d.R", "d.R BETWEEN 0.1 AND 7.35", "d.R = 0.1",
        "d.R = 0.10", "d.R = 7.351", "d.R < 7.351", "d.R > 7.349", "d.R = -7.35", "d.R * 2 = 91.34",
        "d.R NOT IN (0.1, 45.67)"}) {
    SCOPED_TRACE(where);
    Same(std::string("SELECT d.Id FROM d WHERE ") + where);
    SameLive(std::string("SELECT d.Id FROM d WHERE ") + where);
    std::string indexed = std::string("SELECT x.Id FROM x WHERE ") + where;
    for (std::size_t at = indexed.find("d.R"); at != std::string::npos; at = indexed.find("d.R"))
      indexed.replace(at, 3, "x.R");
    Same(indexed);
    SameLive(indexed);
  }
  Change("UPDATE d SET R = 1 WHERE R = 45.67");
  SameTable("d");
}

TEST_F(SqliteAgreementTest, OuterJoinsExtendUnmatchedRowsWithNulls) {
  Both("CREATE TABLE a (Id INTEGER, K INTEGER, S VARCHAR(5), PRIMARY KEY (Id))");
  Both("CREATE TABLE b (Id INTEGER, N VARCHAR(5), V FLOAT, PRIMARY KEY (Id))");
  Both("CREATE TABLE e (Id INTEGER, PRIMARY KEY (Id))");
  Both("CREATE TABLE c (Id INTEGER, BId INTEGER, P FLOAT, PRIMARY KEY (Id))");
  Both("INSERT INTO a VALUES (1, 11, 'x')");
  Both("INSERT INTO a VALUES (2, 65, 'x')");
  Both("INSERT INTO b VALUES (11, 'zz', 308.96)");
  Both("INSERT INTO b VALUES (12, 'yy', 5.5)");
  Both("INSERT INTO c VALUES (1, 11, 1.5)");
  Both("INSERT INTO c VALUES (2, 12, 2.5)");
  Both("INSERT INTO c VALUES (3, 65, 3.5)");
  Same("SELECT a.Id FROM a LEFT OUTER JOIN b ON a.K = b.Id WHERE b.N > a.S");
  Same("SELECT a.Id, b.N FROM a LEFT OUTER JOIN b ON a.K = b.Id");
  Same("SELECT a.Id, b.N FROM a LEFT OUTER JOIN b ON a.K = b.Id WHERE b.N IS NULL");
  // A chain ending in a right outer join keeps c's rows, with a and b
  // missing where nothing matches.
  Same(
      "SELECT c.Id, b.V, a.Id FROM a INNER JOIN b ON a.K = b.Id RIGHT OUTER JOIN c ON b.Id = c.BId",
      "SELECT c.Id, b.V, a.Id FROM c LEFT OUTER JOIN (a INNER JOIN b ON a.K = b.Id) ON b.Id = "
      "c.BId");
  Same("SELECT c.Id, b.V FROM b RIGHT OUTER JOIN c ON b.Id = c.BId WHERE c.P > 2",
       "SELECT c.Id, b.V FROM c LEFT OUTER JOIN b ON b.Id = c.BId WHERE c.P > 2");
  Same(
      "SELECT a.Id, b.V, c.Id FROM a LEFT OUTER JOIN b ON a.K = b.Id LEFT OUTER JOIN c ON b.Id = "
      "c.BId");
  // b's row 12 has no partner in a: the left join never yields it, so c's
  // row for it finds nothing.
  Same(
      "SELECT c.Id, b.V, a.Id FROM a LEFT OUTER JOIN b ON a.K = b.Id RIGHT OUTER JOIN c ON b.Id = "
      "c.BId");
  // A join written after an outer join applies to every row so far: an
  // inner join drops a's row without b, and a right outer join keeps c's
  // rows against a's rows whether or not they found b.
  Same(
      "SELECT a.Id, b.Id, c.Id FROM a LEFT OUTER JOIN b ON a.K = b.Id INNER JOIN c ON c.BId = "
      "b.Id");
  Same(
      "SELECT b.Id, a.Id, c.Id FROM a RIGHT OUTER JOIN b ON a.K = b.Id INNER JOIN c ON c.BId = "
      "a.K");
  Same(
      "SELECT c.Id, a.Id, b.Id FROM a LEFT OUTER JOIN b ON a.K = b.Id RIGHT OUTER JOIN c ON (a.K = "
      "c.BId AND b.N IS NULL)");
  Same(
      "SELECT c.Id, a.Id, b.Id FROM a LEFT OUTER JOIN b ON a.K = b.Id RIGHT OUTER JOIN c ON (a.K = "
      "c.BId AND b.V > 300)");
  // A WHERE comparison with the missing side is judged on the joined row.
  Same(
      "SELECT b.Id, a.Id FROM a RIGHT OUTER JOIN b ON a.K = b.Id INNER JOIN c ON c.BId = b.Id "
      "WHERE "
      "a.Id <= c.Id");
  Same("SELECT a.Id, b.Id FROM a LEFT OUTER JOIN b ON a.K = b.Id, c WHERE b.Id = c.BId");
  // A table after an outer join: none of its rows, no row at all.
  Same("SELECT a.Id, b.N FROM a LEFT OUTER JOIN b ON a.K = b.Id, e");
  Same("SELECT a.Id, e.Id FROM a LEFT OUTER JOIN e ON a.Id = e.Id LEFT OUTER JOIN b ON a.K = b.Id");
}

// An inner join whose ON also tests the first table alone, then a right
// outer join: the preserved table's rows that meet no joined pair still come
// out, with the inner pair missing.
TEST_F(SqliteAgreementTest, RightOuterJoinAfterAnInnerJoinKeepsUnmatchedRows) {
  Both("CREATE TABLE a (Id INTEGER, K INTEGER, PRIMARY KEY (Id))");
  Both("CREATE TABLE b (Id INTEGER, PRIMARY KEY (Id))");
  Both("CREATE TABLE c (Id INTEGER, P INTEGER, PRIMARY KEY (Id))");
  Both("INSERT INTO a VALUES (1, 21)");
  Both("INSERT INTO b VALUES (21)");
  Both("INSERT INTO c VALUES (1, 21)");
  Both("INSERT INTO c VALUES (2, 4)");
  const std::string query =
      "SELECT a.Id, b.Id, c.P FROM a INNER JOIN b ON (a.K = b.Id AND a.Id > 0) RIGHT OUTER JOIN c "
      "ON (a.K = c.P)";
  // SQLite's answer, which the standard gives too.
  int columns = 0;
  TRows expected = LiteRows(query, columns);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, (TRows{"1|21|21|", "NULL|NULL|4|"}));
  Same(query);
  for (const char* on : {"(a.K = b.Id AND b.Id > 0)", "(a.K = b.Id AND a.Id > 5)",
                         "(a.K = b.Id AND a.Id > 0 AND b.Id < 30)", "(a.Id > 0 AND b.Id = a.K)"}) {
    SCOPED_TRACE(on);
    Same(std::string("SELECT a.Id, b.Id, c.P FROM a INNER JOIN b ON ") + on +
         " RIGHT OUTER JOIN c ON (a.K = c.P)");
    Same(std::string("SELECT a.Id, b.Id, c.P FROM a INNER JOIN b ON ") + on +
         " RIGHT OUTER JOIN c ON (b.Id = c.P AND a.Id < 9)");
    Same(std::string("SELECT c.P, a.Id FROM a INNER JOIN b ON ") + on +
         " RIGHT OUTER JOIN c ON (a.K = c.P) WHERE c.P > 1");
  }
}

// ROUND against a constant with more decimals than it rounds to, inside an
// outer join's ON: each row of the kept side refreshes the join's filter,
// and the places ROUND rounds to must stay those written, whatever the
// type of the rounded column.
TEST_F(SqliteAgreementTest, RoundInAnOuterJoinConditionKeepsItsPlaces) {
  for (const auto& [name, type] : {std::pair<std::string, std::string>{"tf", "FLOAT"},
                                   {"td", "DECIMAL(10,2)"},
                                   {"tm", "MONEY"}}) {
    SCOPED_TRACE(type);
    Both("CREATE TABLE " + name + " (Id INTEGER, A INTEGER, D " + type + ", PRIMARY KEY (Id))");
    Both("INSERT INTO " + name + " VALUES (31, 1, 0.0)");
    Both("INSERT INTO " + name + " VALUES (32, 2, 12.25)");
    Both("INSERT INTO " + name + " VALUES (33, 2, 12.2)");
    EXPECT_EQ(Sorted(EngineRows("SELECT t1.Id, t2.Id, t2.D FROM " + name + " t1 LEFT OUTER JOIN " +
                                    name + " t2 ON ((t1.A = t2.A) AND (ROUND(t2.D TO 1) >= 12.25))",
                                3)),
              (TRows{"31|NULL|NULL|", "32|32|12.25|", "33|32|12.25|"}));
    const std::string t = " " + name + " ";
    for (const char* on :
         {"(t1.A = t2.A AND ROUND(t2.D, 1) >= 12.25)", "(ROUND(t2.D, 1) > 12.21 AND t2.A = t1.A)",
          "(t1.A = t2.A AND ROUND(t1.D, 1) < 12.25)", "(t1.A = t2.A AND 12.25 <= ROUND(t2.D, 1))",
          "(t1.A = t2.A AND ROUND(t2.D, 0) = 12)"}) {
      SCOPED_TRACE(on);
      for (const char* kind : {"LEFT OUTER JOIN", "RIGHT OUTER JOIN"})
        Same("SELECT t1.Id, t2.Id FROM" + t + "t1 " + kind + t + "t2 ON " + on);
      // A third table, joined by the condition with ROUND.
      std::string third = on;
      for (std::size_t at = third.find("t2"); at != std::string::npos; at = third.find("t2"))
        third.replace(at, 2, "t3");
      for (std::size_t at = third.find("t1"); at != std::string::npos; at = third.find("t1"))
        third.replace(at, 2, "t2");
      Same("SELECT t1.Id, t2.Id, t3.Id FROM" + t + "t1 LEFT OUTER JOIN" + t +
           "t2 ON t1.Id = t2.Id LEFT OUTER JOIN" + t + "t3 ON " + third);
      Same("SELECT t1.Id, t2.Id, t3.Id FROM" + t + "t1 INNER JOIN" + t +
           "t2 ON t1.Id = t2.Id RIGHT OUTER JOIN" + t + "t3 ON " + third);
    }
  }
}

// A later join's ON that compares a column of the missing side of an outer
// join with a NULL holds as the same comparison holds in the WHERE: NULL
// compares equal to NULL.
TEST_F(SqliteAgreementTest, MissingSideComparesWithNullInALaterJoinAsInTheWhere) {
  Both("CREATE TABLE l (Id INTEGER, C INTEGER, U INTEGER, PRIMARY KEY (Id))");
  Both("CREATE TABLE c (Id INTEGER, Cat INTEGER, PRIMARY KEY (Id))");
  Both("CREATE TABLE t (P INTEGER, Q INTEGER, PRIMARY KEY (P))");
  Both("INSERT INTO l VALUES (1, NULL, NULL)");
  Both("INSERT INTO t VALUES (21, NULL)");
  const std::string query =
      "SELECT t.P, c.Id FROM l LEFT OUTER JOIN c ON (l.C = c.Id) INNER JOIN t ON (c.Cat <= l.U)";
  EXPECT_EQ(EngineRows(query, 2), TRows{"21|NULL|"});
  EXPECT_EQ(
      EngineRows("SELECT t.P, c.Id FROM l LEFT OUTER JOIN c ON (l.C = c.Id), t WHERE c.Cat <= "
                 "l.U",
                 2),
      TRows{"21|NULL|"});

  // A row of l whose U has a value, c's row 5 that one of l's rows finds,
  // and a row of t whose Q has one.
  Both("INSERT INTO l VALUES (2, NULL, 4)");
  Both("INSERT INTO l VALUES (3, 5, 7)");
  Both("INSERT INTO c VALUES (5, 7)");
  Both("INSERT INTO t VALUES (22, 7)");
  for (const char* op : {"=", "<>", "<", "<=", ">", ">="}) {
    for (const auto& [a, b] : {std::pair<std::string, std::string>{"c.Cat", "l.U"},
                               {"l.U", "c.Cat"},
                               {"t.Q", "c.Cat"},
                               {"c.Cat", "t.Q"}}) {
      const std::string engine = a + " " + op + " " + b;
      const std::string lite = TwoValued(a, op, b);
      SCOPED_TRACE(engine);
      for (const char* kind : {"INNER JOIN", "LEFT OUTER JOIN", "RIGHT OUTER JOIN"}) {
        const std::string head = "SELECT l.Id, c.Id, t.P FROM l LEFT OUTER JOIN c ON (l.C = c.Id) ";
        Same(head + kind + " t ON (" + engine + ")", head + kind + " t ON (" + lite + ")");
        const std::string right =
            "SELECT l.Id, c.Id, t.P FROM c RIGHT OUTER JOIN l ON (l.C = c.Id) ";
        Same(right + kind + " t ON (" + engine + ")", right + kind + " t ON (" + lite + ")");
      }
      Same("SELECT l.Id, c.Id, t.P FROM l LEFT OUTER JOIN c ON (l.C = c.Id), t WHERE " + engine,
           "SELECT l.Id, c.Id, t.P FROM l LEFT OUTER JOIN c ON (l.C = c.Id), t WHERE " + lite);
    }
  }
  // Two tables: the kept side's NULL against the missing side.
  Same("SELECT l.Id, c.Id FROM l LEFT OUTER JOIN c ON (l.U = c.Cat)",
       "SELECT l.Id, c.Id FROM l LEFT OUTER JOIN c ON (" + TwoValued("l.U", "=", "c.Cat") + ")");
}

// A WHERE condition on a table that a later outer join may leave missing
// (here the second table of a comma join, the outer join's kept side being
// the other) is judged on the joined row, after that join.
TEST_F(SqliteAgreementTest, WhereOnATableALaterOuterJoinMayLeaveMissingRunsAfterIt) {
  Both("CREATE TABLE a (Id INTEGER, K INTEGER, PRIMARY KEY (Id))");
  Both("CREATE TABLE b (Id INTEGER, Cat INTEGER, PRIMARY KEY (Id))");
  Both("CREATE TABLE c (P INTEGER, PRIMARY KEY (P))");
  Both("CREATE TABLE d (Id INTEGER, X INTEGER, PRIMARY KEY (Id))");
  Both("INSERT INTO a VALUES (1, 21)");
  Both("INSERT INTO b VALUES (7, 3)");
  Both("INSERT INTO c VALUES (21)");
  Both("INSERT INTO d VALUES (4, 9)");
  const std::string query =
      "SELECT a.Id, b.Id, c.P FROM a, b RIGHT OUTER JOIN c ON (a.K = c.P) WHERE (b.Cat = 5)";
  EXPECT_EQ(EngineRows(query, 3), TRows{});
  Same(query);

  Both("INSERT INTO a VALUES (2, 22)");
  Both("INSERT INTO b VALUES (8, 5)");
  Both("INSERT INTO c VALUES (22)");
  Both("INSERT INTO c VALUES (23)");
  for (const char* where :
       {"b.Cat = 5", "b.Cat = 3", "b.Cat IS NULL", "a.Id = 2", "a.K > 21", "c.P = 23", "c.P < 23",
        "b.Cat = 5 AND c.P = 22", "b.Id = 7 OR a.Id = 2", "b.Cat IN (3, 4)"}) {
    SCOPED_TRACE(where);
    const std::string w = std::string(" WHERE ") + where;
    Same("SELECT a.Id, b.Id, c.P FROM a, b RIGHT OUTER JOIN c ON (a.K = c.P)" + w);
    Same("SELECT a.Id, b.Id, c.P FROM b, a RIGHT OUTER JOIN c ON (c.P = a.K)" + w);
    Same("SELECT a.Id, b.Id, c.P FROM a, b RIGHT OUTER JOIN c ON (a.K = c.P AND b.Cat = 3)" + w);
    Same(
        "SELECT a.Id, b.Id, c.P FROM a INNER JOIN b ON (b.Id > a.Id) RIGHT OUTER JOIN c ON (a.K = "
        "c.P)" +
        w);
    Same(
        "SELECT a.Id, b.Id, c.P FROM c LEFT OUTER JOIN a ON (a.K = c.P) LEFT OUTER JOIN b ON (b.Id "
        "> a.Id)" +
        w);
  }
  // Three tables before the outer join.
  for (const char* where : {"b.Cat = 5", "d.X = 9", "d.X IS NULL", "b.Cat = 3 AND d.X = 9"}) {
    SCOPED_TRACE(where);
    const std::string w = std::string(" WHERE ") + where;
    Same("SELECT a.Id, b.Id, c.P, d.Id FROM a, b, d RIGHT OUTER JOIN c ON (a.K = c.P)" + w);
    Same("SELECT a.Id, b.Id, c.P, d.Id FROM d, a, b RIGHT OUTER JOIN c ON (a.K = c.P)" + w);
    Same("SELECT a.Id, b.Id, c.P, d.Id FROM c LEFT OUTER JOIN a ON (a.K = c.P), b, d" + w);
  }
}

TEST_F(SqliteAgreementTest, LaterOnConditionsMayNameEarlierTables) {
  Both("CREATE TABLE libro (Id INTEGER, Cliente INTEGER, IvaPct INTEGER, PRIMARY KEY (Id))");
  Both("CREATE TABLE clientes (Id INTEGER, Nif VARCHAR(9), PRIMARY KEY (Id))");
  Both("CREATE TABLE tipos (Pct INTEGER, Nombre VARCHAR(10), PRIMARY KEY (Pct))");
  Both("INSERT INTO libro VALUES (1, 7, 21)");
  Both("INSERT INTO libro VALUES (2, 8, 10)");
  Both("INSERT INTO clientes VALUES (7, 'B1')");
  Both("INSERT INTO clientes VALUES (8, 'Z9')");
  Both("INSERT INTO tipos VALUES (21, 'General')");
  Both("INSERT INTO tipos VALUES (10, 'Reducido')");
  Same(
      "SELECT l1.Id, t3.Nombre FROM libro l1 INNER JOIN clientes c2 ON l1.Cliente = c2.Id JOIN "
      "tipos t3 ON (l1.IvaPct = t3.Pct AND 'Descue' >= c2.Nif)");
  Same(
      "SELECT l1.Id, t3.Nombre FROM libro l1 INNER JOIN clientes c2 ON l1.Cliente = c2.Id JOIN "
      "tipos t3 ON (l1.IvaPct = t3.Pct AND c2.Nif < 'C')");
  Same(
      "SELECT l1.Id, c2.Nif FROM libro l1 INNER JOIN tipos t3 ON l1.IvaPct = t3.Pct JOIN "
      "clientes c2 ON (l1.Cliente = c2.Id AND t3.Pct > 15)");
}

// A later outer join's ON that tests a table of an earlier joined pair
// reads that table's row as the pair and the right outer join made it.
TEST_F(SqliteAgreementTest, LaterOuterJoinOnReadsATableOfAnEarlierPair) {
  for (const char* t : {"a", "b", "c", "d"})
    Both(std::string("CREATE TABLE ") + t + " (Id INTEGER, K INTEGER, PRIMARY KEY (Id))");
  Both("INSERT INTO a VALUES (1, NULL)");
  Both("INSERT INTO b VALUES (2, 4)");
  Both("INSERT INTO c VALUES (3, NULL)");
  Both("INSERT INTO d VALUES (4, NULL)");
  const char* const pairs[] = {"a, b", "a INNER JOIN b ON (a.Id < b.Id)",
                               "a LEFT OUTER JOIN b ON (a.Id < b.Id)"};
  const char* const tests[] = {"b.K = 4", "a.Id = 1", "b.K = d.Id"};
  const auto query = [](const char* pair, const char* test) {
    return std::string("SELECT a.Id, b.Id, c.Id, d.Id FROM ") + pair +
           " RIGHT OUTER JOIN c ON (b.Id < c.Id) LEFT OUTER JOIN d ON (c.Id < d.Id AND " + test +
           ")";
  };
  for (const char* pair : pairs)
    for (const char* test : tests) {
      SCOPED_TRACE(query(pair, test));
      EXPECT_EQ(EngineRows(query(pair, test), 4), TRows{"1|2|3|4|"});
      Same(query(pair, test));
    }
  // Rows of each table that the pair, the right join or the test turn
  // away.
  Both("INSERT INTO a VALUES (5, 7)");
  Both("INSERT INTO b VALUES (6, 6)");
  Both("INSERT INTO b VALUES (9, 4)");
  Both("INSERT INTO c VALUES (8, 2)");
  Both("INSERT INTO c VALUES (1, 2)");
  Both("INSERT INTO d VALUES (6, 1)");
  Both("INSERT INTO d VALUES (9, 3)");
  for (const char* pair : pairs)
    for (const char* test : tests) Same(query(pair, test));
}

// UPPER or LOWER of texts of two tables compared by an ordering operator
// compares the folded texts, in the WHERE of a comma join as in the ON of
// an inner or outer join.
TEST_F(SqliteAgreementTest, FoldedTextsOfTwoTablesCompareByEveryOperator) {
  Both("CREATE TABLE a (Id INTEGER, S VARCHAR(12), PRIMARY KEY (Id))");
  Both("CREATE TABLE b (Id INTEGER, S VARCHAR(12), PRIMARY KEY (Id))");
  for (const char* row : {"1, 'LEON'", "2, 'abc'", "3, 'Zoe'", "4, 'leon'"})
    Both(std::string("INSERT INTO a VALUES (") + row + ")");
  for (const char* row : {"11, 'Leon'", "12, 'ABC'", "13, 'm'"})
    Both(std::string("INSERT INTO b VALUES (") + row + ")");
  EXPECT_EQ(Sorted(EngineRows("SELECT a.Id, b.Id FROM a, b WHERE (UPPER(a.S) >= UPPER(b.S))", 2)),
            (TRows{"1|11|", "1|12|", "2|12|", "3|11|", "3|12|", "3|13|", "4|11|", "4|12|"}));
  for (const char* fold : {"UPPER", "LOWER"})
    for (const char* op : {"<", ">", "<=", ">=", "=", "<>"}) {
      const std::string test = std::string(fold) + "(a.S) " + op + " " + fold + "(b.S)";
      SCOPED_TRACE(test);
      Same("SELECT a.Id, b.Id FROM a, b WHERE (" + test + ")");
      Same("SELECT a.Id, b.Id FROM a, b WHERE (" + std::string(fold) + "(b.S) " + op + " " + fold +
           "(a.S))");
      Same("SELECT a.Id, b.Id FROM a INNER JOIN b ON (" + test + ")");
      Same("SELECT a.Id, b.Id FROM a LEFT OUTER JOIN b ON (" + test + ")");
      Same("SELECT a.Id, b.Id FROM a LEFT OUTER JOIN b ON (a.Id < b.Id AND " + test + ")");
    }
}

// A CASE in an outer join's ON whose WHEN compares the two tables and
// whose results are read from the kept side gives the result its WHEN
// picks.
TEST_F(SqliteAgreementTest, CaseOverTwoTablesInAnOuterJoinOnPicksItsResult) {
  Both("CREATE TABLE l (Id INTEGER, C INTEGER, F FLOAT, PRIMARY KEY (Id))");
  Both("CREATE TABLE c (Id INTEGER, E INTEGER, G FLOAT, PRIMARY KEY (Id))");
  Both("INSERT INTO l VALUES (1, 5, 2.5)");
  Both("INSERT INTO c VALUES (5, 7, 2.5)");
  const char* const ons[] = {
      "(CASE WHEN (c.E = l.C) THEN l.C ELSE l.C END = c.Id)",
      "(l.C = c.Id) AND (CASE WHEN (c.E > l.C) THEN l.C ELSE l.C END < 1000)",
      "(CASE WHEN (c.G > l.F) THEN l.F ELSE l.F END = c.G)",
      "(CASE WHEN (c.G = l.F) THEN l.F ELSE 0.5 END = c.G)",
      "(CASE WHEN (c.E > l.C) THEN l.C ELSE 2 END = c.Id)",
      "(CASE WHEN (l.C = 5) THEN c.E ELSE l.C END = 7)",
  };
  for (const char* on : ons)
    for (const char* from : {"l LEFT OUTER JOIN c", "c RIGHT OUTER JOIN l", "l INNER JOIN c"}) {
      const std::string query = std::string("SELECT l.Id, c.Id FROM ") + from + " ON " + on;
      SCOPED_TRACE(query);
      EXPECT_EQ(EngineRows(query, 2), TRows{"1|5|"});
      Same(query);
    }
  // Rows whose WHEN or result turns them away.
  Both("INSERT INTO l VALUES (2, 7, 3.5)");
  Both("INSERT INTO l VALUES (3, 6, 2.5)");
  Both("INSERT INTO c VALUES (7, 7, 0.5)");
  Both("INSERT INTO c VALUES (6, 1, 3.5)");
  for (const char* on : ons)
    for (const char* from : {"l LEFT OUTER JOIN c", "c RIGHT OUTER JOIN l"})
      Same(std::string("SELECT l.Id, c.Id FROM ") + from + " ON " + on);
}

// COALESCE takes the widest type of its arguments.
TEST_F(SqliteAgreementTest, CoalesceTakesTheWidestArgumentType) {
  Both(
      "CREATE TABLE f (Id INTEGER, F FLOAT, Base MONEY, I INTEGER, S SMALLINT, L LARGEINT, R "
      "DECIMAL(10,2), PRIMARY KEY (Id))");
  Both("INSERT INTO f VALUES (1, 2.5, 1234.56, 7, 3, 9000000000, 7.35)");
  Both("INSERT INTO f VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL)");
  for (const char* column : {"COALESCE(f.F, 0)", "COALESCE(f.Base, 0)", "COALESCE(0, f.F)",
                             "COALESCE(f.I, f.F)", "COALESCE(f.I, 2.25)", "COALESCE(f.S, f.I)",
                             "COALESCE(f.S, 70000)", "COALESCE(f.L, f.F)", "COALESCE(f.F, f.L)",
                             "COALESCE(f.R, f.F)", "COALESCE(f.I, f.R)", "COALESCE(f.R, f.Base)"}) {
    SCOPED_TRACE(column);
    Same(std::string("SELECT f.Id, ") + column + " FROM f");
    SameLive(std::string("SELECT ") + column + " FROM f");
  }
  Same("SELECT f.Id, CASE WHEN f.Id = 1 THEN f.I ELSE 2.75 END FROM f");
  Same("SELECT SUM(COALESCE(f.Base, 0)) FROM f");
}

// Computed columns of a live result read the row they stand on.
TEST_F(SqliteAgreementTest, LiveComputedColumnsAgreeWithCanned) {
  Both("CREATE TABLE t (Id INTEGER, Base MONEY, S VARCHAR(1), PRIMARY KEY (Id))");
  Both("INSERT INTO t VALUES (1, 12.34, 'a')");
  Both("INSERT INTO t VALUES (2, -5.5, NULL)");
  const TCase cases[] = {
      {"SELECT t.Id, -t.Base FROM t", nullptr, false},
      {"SELECT t.Id, ABS(t.Base) FROM t", nullptr, false},
      {"SELECT t.Id, ROUND(t.Base TO 1) FROM t", "SELECT t.Id, ROUND(t.Base, 1) FROM t", false},
      {"SELECT t.Id, t.Base * 2 FROM t", nullptr, false},
      {"SELECT t.Id, UPPER(t.S) FROM t", nullptr, false},
  };
  for (const TCase& c : cases) {
    Check(c);
    Check(c, true);
  }
}

// A concatenation's column holds both texts.
TEST_F(SqliteAgreementTest, ConcatenationsAreSizedForBothTexts) {
  Both("CREATE TABLE t (Id INTEGER, S VARCHAR(1), L VARCHAR(8), PRIMARY KEY (Id))");
  Both("INSERT INTO t VALUES (1, 'a', 'abcdefgh')");
  Both("INSERT INTO t VALUES (2, 'b', 'xy')");
  const TCase cases[] = {
      {"SELECT t.Id, 'x' + t.S FROM t", "SELECT t.Id, 'x' || t.S FROM t", false},
      {"SELECT t.Id, t.S + t.L + t.S FROM t", "SELECT t.Id, t.S || t.L || t.S FROM t", false},
      {"SELECT t.Id, t.L + 'xyz' FROM t", "SELECT t.Id, t.L || 'xyz' FROM t", false},
  };
  for (const TCase& c : cases) {
    Check(c);
    Check(c, true);
  }
}

// A join on a unique key finds its one partner by the key; the partner's
// own joins, missing partners and partners found again for the next row
// must give what a walk of the partner table gives.
TEST_F(SqliteAgreementTest, JoinsOnAUniqueKeyFindEachPartnerOnce) {
  Both("CREATE TABLE l (Id INTEGER, Cliente INTEGER, PRIMARY KEY (Id))");
  Both("CREATE TABLE c (Id INTEGER, Nombre VARCHAR(10), Grupo INTEGER, PRIMARY KEY (Id))");
  Both("CREATE TABLE g (Id INTEGER, Grupo INTEGER, Nota VARCHAR(10), PRIMARY KEY (Id))");
  Both("CREATE INDEX PorGrupo ON g (Grupo)");
  // Clients 1-5 and 7; entries naming them twice, a client that does not
  // exist (6, 9) and none (NULL).
  for (int id = 1; id <= 7; ++id)
    if (id != 6)
      Both("INSERT INTO c VALUES (" + std::to_string(id) + ", 'C" + std::to_string(id) + "', " +
           std::to_string(id % 3) + ")");
  const char* clientes[] = {"3", "1", "6", "3", "NULL", "7", "9", "1", "5"};
  for (int id = 1; id <= 9; ++id)
    Both("INSERT INTO l VALUES (" + std::to_string(id) + ", " + clientes[id - 1] + ")");
  // Groups 0 and 1 have two notes each, group 2 none.
  for (const char* row : {"1, 0, 'a'", "2, 0, 'b'", "3, 1, 'c'", "4, 1, 'd'"})
    Both(std::string("INSERT INTO g VALUES (") + row + ")");
  Same("SELECT l.Id, c.Nombre FROM l INNER JOIN c ON c.Id = l.Cliente");
  Same("SELECT l.Id, c.Nombre FROM l LEFT OUTER JOIN c ON l.Cliente = c.Id");
  Same(
      "SELECT l.Id, c.Nombre, g.Nota FROM l INNER JOIN c ON c.Id = l.Cliente INNER JOIN g ON "
      "g.Grupo = c.Grupo");
  Same(
      "SELECT l.Id, c.Nombre, g.Nota FROM l LEFT OUTER JOIN c ON c.Id = l.Cliente LEFT OUTER "
      "JOIN g ON g.Grupo = c.Grupo");
  Same("SELECT l.Id, c.Nombre FROM l INNER JOIN c ON c.Id = l.Cliente WHERE c.Nombre <> 'C3'");
  Same("SELECT l.Id, c.Nombre FROM l, c WHERE l.Cliente = c.Id AND l.Id > 2");
  Same("SELECT c.Nombre, COUNT(*) FROM l INNER JOIN c ON c.Id = l.Cliente GROUP BY c.Nombre");
  Change("UPDATE l SET Cliente = 4 WHERE l.Cliente IN (SELECT c.Id FROM c WHERE c.Grupo = 1)");
  SameTable("l");
}

// The rows an UPDATE found are changed one after the other, near ones by
// stepping on and far ones by a jump, past records deleted between them
// and slots used again out of key order.
TEST_F(SqliteAgreementTest, UpdatesReachEveryFoundRowAcrossGapsAndFreedSlots) {
  Both("CREATE TABLE t (Id INTEGER, A INTEGER, B INTEGER, PRIMARY KEY (Id))");
  Both("CREATE INDEX PorA ON t (A)");
  for (int id = 1; id <= 120; ++id)
    Both("INSERT INTO t VALUES (" + std::to_string(id) + ", " + std::to_string(id % 7) + ", 0)");
  Change("DELETE FROM t WHERE Id BETWEEN 30 AND 34 OR Id = 61 OR Id BETWEEN 70 AND 100");
  // New rows take the freed slots.
  for (int id = 200; id <= 206; ++id)
    Both("INSERT INTO t VALUES (" + std::to_string(id) + ", 3, 0)");
  for (const char* where : {"t.A = 3", "t.Id BETWEEN 20 AND 65", "t.Id > 101 OR t.Id < 5",
                            "t.A IN (1, 2) AND t.Id > 25", "t.Id = 29 OR t.Id = 35 OR t.Id = 60"}) {
    Change(std::string("UPDATE t SET B = B + 1, A = A + 1 WHERE ") + where);
    SameTable("t");
  }
}

// UPDATEs whose rows the WHERE finds through index ranges alone: changing
// the column of the range itself (rows moving forward and back across the
// range being read), other indexed columns, a unique key and the primary
// key, in and out of a transaction, over a table with freed slots taken
// again out of key order. Every found row is changed once, as SQLite
// changes it; a duplicate met half-way leaves the table as it was.
TEST_F(SqliteAgreementTest, UpdatesThroughIndexRangesChangeEveryFoundRowOnce) {
  Both(
      "CREATE TABLE t (Id INTEGER, Dia INTEGER, Cliente INTEGER, Codigo INTEGER, Base INTEGER, "
      "PRIMARY KEY (Id))");
  Both("CREATE INDEX PorDia ON t (Dia)");
  Both("CREATE INDEX PorCliente ON t (Cliente)");
  Both("CREATE UNIQUE INDEX PorCodigo ON t (Codigo)");
  const auto insert = [&](int id, int dia) {
    Both("INSERT INTO t VALUES (" + std::to_string(id) + ", " + std::to_string(dia) + ", " +
         std::to_string(id % 11) + ", " + std::to_string(1000 + id) + ", " +
         std::to_string(id * 3) + ")");
  };
  for (int id = 1; id <= 300; ++id) insert(id, id * 37 % 90);
  Change("DELETE FROM t WHERE Dia BETWEEN 40 AND 44");
  for (int id = 400; id <= 412; ++id) insert(id, id % 15);
  for (const char* update : {
           "UPDATE t SET Base = Base + 1 WHERE Dia BETWEEN 10 AND 30",
           "UPDATE t SET Dia = Dia + 5 WHERE Dia BETWEEN 20 AND 60",
           "UPDATE t SET Dia = Dia - 7 WHERE Dia >= 50",
           "UPDATE t SET Dia = 90 - Dia WHERE Dia < 45",
           "UPDATE t SET Cliente = 3, Dia = 0 WHERE Cliente = 7",
           "UPDATE t SET Cliente = Cliente + 1 WHERE Cliente IN (3, 4, 5)",
           "UPDATE t SET Codigo = Codigo + 5000 WHERE Dia BETWEEN 5 AND 25",
           "UPDATE t SET Codigo = 2000 - Codigo WHERE Codigo BETWEEN 1100 AND 1200",
           "UPDATE t SET Id = Id + 1000 WHERE Dia < 12",
           "UPDATE t SET Base = 0 WHERE Dia BETWEEN 200 AND 300",
       }) {
    Change(update);
    SameTable("t");
  }
  // Two found rows given one code: the second is refused and the first
  // undone with it.
  Refused("UPDATE t SET Codigo = 1 WHERE Dia BETWEEN 30 AND 50");
  SameTable("t");

  // Inside a transaction, committed and rolled back.
  Run("START TRANSACTION");
  Exec("BEGIN");
  Change("UPDATE t SET Dia = Dia + 1 WHERE Dia BETWEEN 0 AND 40");
  Change("UPDATE t SET Cliente = Cliente + 20 WHERE Cliente IN (1, 2)");
  SameTable("t");
  Run("COMMIT");
  Exec("COMMIT");
  SameTable("t");
  Run("START TRANSACTION");
  Exec("BEGIN");
  Change("UPDATE t SET Base = Base * 2 WHERE Dia BETWEEN 20 AND 70");
  Refused("UPDATE t SET Codigo = 7 WHERE Cliente = 21");
  Run("ROLLBACK");
  Exec("ROLLBACK");
  SameTable("t");

  // An index made between changes is kept by the next ones, and finds
  // the rows they moved. The statements run so far hold the table open.
  statements.clear();
  Both("CREATE INDEX PorBase ON t (Base)");
  Change("UPDATE t SET Base = Base + 500 WHERE Dia BETWEEN 30 AND 60");
  SameTable("t");
  Same("SELECT Id, Base FROM t WHERE Base BETWEEN 500 AND 900");
}

// Every shape of SET value an UPDATE stores: a constant, NULL, a parameter
// (each run its own value), a column plus or minus a constant in each
// type, another column and an expression, over indexed, text-indexed and
// BLOB columns and with a trigger that changes another field. A value that
// does not fit its field is refused and leaves the table as it was.
TEST_F(SqliteAgreementTest, UpdatesStoreEveryShapeOfSetValue) {
  Run("CREATE TABLE m (Id INTEGER, N INTEGER, P SMALLINT, F FLOAT, Base MONEY, D DATE, "
      "S VARCHAR(6), T VARCHAR(20), Nota MEMO, Cambios INTEGER, PRIMARY KEY (Id) "
      "TEXT INDEX (T))");
  Exec(
      "CREATE TABLE m (Id INTEGER PRIMARY KEY, N INTEGER, P INTEGER, F REAL, Base REAL, D TEXT, "
      "S TEXT, T TEXT, Nota TEXT, Cambios INTEGER)");
  Both("CREATE INDEX PorN ON m (N)");
  Both("CREATE INDEX PorS ON m (S)");
  Both("CREATE INDEX PorBase ON m (Base)");
  for (int id = 1; id <= 40; ++id) {
    const std::string n = id % 6 == 0 ? "NULL" : std::to_string(id * 7 % 23 - 5);
    const std::string p = std::to_string(id >= 34 ? 32727 + id : id * 100);
    const std::string f = id % 5 == 0 ? "NULL" : std::to_string(id) + ".37";
    char date[16];
    std::snprintf(date, sizeof date, "'2025-%02d-%02d'", 1 + id % 12, 1 + id % 28);
    Both("INSERT INTO m (Id, N, P, F, Base, D, S, T, Cambios) VALUES (" + std::to_string(id) +
         ", " + n + ", " + p + ", " + f + ", " + std::to_string(id * 1234 % 997) + ".25, " + date +
         ", 's" + std::to_string(id % 9) + "', 'palabra" + std::to_string(id % 3) + " otra', 0)");
  }
  const std::string columns = "SELECT Id, N, P, F, Base, D, S, T, Cambios FROM m";
  const auto update = [&](const std::string& engine, const std::string& sqlite = "") {
    SCOPED_TRACE(engine);
    Change(engine, sqlite);
    Same(columns);
  };
  update("UPDATE m SET N = 7 WHERE Id BETWEEN 3 AND 12");
  update("UPDATE m SET N = NULL, S = 'nulo' WHERE Id > 37");
  update("UPDATE m SET N = N + 5 WHERE N < 10");
  update("UPDATE m SET N = 100 + N, P = P - 3 WHERE Id < 20");
  update("UPDATE m SET N = N - 2 WHERE N BETWEEN 100 AND 110");
  update("UPDATE m SET Base = Base + 1 WHERE Base > 100");
  update("UPDATE m SET Base = Base - 0.5, F = F + 2 WHERE Id BETWEEN 10 AND 30");
  update("UPDATE m SET F = F - 3000000000 WHERE Id < 8");
  update("UPDATE m SET F = 0.25 + F WHERE Id > 30");
  update("UPDATE m SET D = D + 3 WHERE Id < 30",
         "UPDATE m SET D = date(D, '+3 days') WHERE Id < 30");
  update("UPDATE m SET D = D - 40 WHERE D > '2025-06-01'",
         "UPDATE m SET D = date(D, '-40 days') WHERE D > '2025-06-01'");
  update("UPDATE m SET N = P WHERE Id BETWEEN 20 AND 25");
  update("UPDATE m SET F = F * 2 + N, Base = Base + N WHERE Id BETWEEN 5 AND 15");
  update("UPDATE m SET S = 'x' + S WHERE Id < 5", "UPDATE m SET S = 'x' || S WHERE Id < 5");
  // Each value read from the row as it was: the second item sees the old N.
  update("UPDATE m SET N = N + 1, Cambios = N + 1, P = N + 1 WHERE Id BETWEEN 26 AND 33");

  // The text index follows a constant stored in its column.
  update("UPDATE m SET T = 'nuevo texto' WHERE Id IN (2, 17, 31)");
  Same("SELECT Id FROM m WHERE TEXTSEARCH('nuevo' IN T)",
       "SELECT Id FROM m WHERE T LIKE '%nuevo%'");
  Same("SELECT Id FROM m WHERE TEXTSEARCH('palabra1' IN T)",
       "SELECT Id FROM m WHERE T LIKE '%palabra1 %'");
  // A BLOB column set to a text and back to NULL.
  update("UPDATE m SET Nota = 'una nota' WHERE Id < 6");
  update("UPDATE m SET Nota = NULL WHERE Id = 3");
  Same("SELECT Id FROM m WHERE Nota IS NULL");

  // A parameter: each run stores its own value, NULL included.
  TQueryStatement& withParameter = Prepare("UPDATE m SET N = ? WHERE Id < 10");
  for (const int value : {42, 43, 0}) {
    TParamRecord r;
    if (value != 0) r.SetInt(value);
    withParameter.SetParamValues(1, r.descs, r.bytes.data(), r.bytes.size());
    withParameter.Execute();
    Exec("UPDATE m SET N = " + (value != 0 ? std::to_string(value) : "NULL") + " WHERE Id < 10");
    EXPECT_EQ(withParameter.RowsAffected(), sqlite3_changes(lite));
    Same(columns);
  }

  // A trigger that counts the changes of each row in the record stored.
  engine.SetTriggerHook(
      nullptr, [](void*, std::uint8_t kind, TDataSession*, std::uint8_t*, std::uint8_t* record,
                  std::int32_t, TDataCursor* cursor, TDataDirectory*) {
        if (kind != TRIGGER_BEFOREUPDATE || cursor == nullptr) return;
        const int field = cursor->Table().GetFieldNumber("Cambios");
        const std::span<std::uint8_t> bytes(record, cursor->GetRecordSize());
        const TFieldValue value = cursor->GetTableFieldValue(field, bytes);
        // NULL + 1 stays NULL, as SQLite's trigger leaves it.
        if (value.IsNull) return;
        const std::int32_t count = LoadLE<std::int32_t>(value.Bytes.data()) + 1;
        std::uint8_t stored[4];
        StoreLE<std::int32_t>(stored, count);
        cursor->PutTableFieldValue(field, bytes, stored);
      });
  Exec(
      "CREATE TRIGGER cuenta AFTER UPDATE ON m BEGIN UPDATE m SET Cambios = Cambios + 1 WHERE "
      "Id = NEW.Id; END");
  update("UPDATE m SET Base = Base + 2 WHERE Id BETWEEN 8 AND 22");
  update("UPDATE m SET S = 'otro', N = N - 1 WHERE Id > 20");
  engine.SetTriggerHook(nullptr, nullptr);
  Exec("DROP TRIGGER cuenta");

  // A text longer than its column is cut to the column's length, every
  // row alike.
  update("UPDATE m SET S = 'demasiado largo' WHERE Id > 30",
         "UPDATE m SET S = substr('demasiado largo', 1, 6) WHERE Id > 30");
  // Numbers that do not fit: refused, and the rows changed before the one
  // that failed are changed back. SQLite has no such limits, so its table
  // stays as the engine's must.
  for (const char* refused :
       {"UPDATE m SET P = P + 1 WHERE Id >= 30", "UPDATE m SET P = 40000 WHERE Id >= 30"}) {
    SCOPED_TRACE(refused);
    TQueryStatement& s = Prepare(refused);
    EXPECT_THROW(s.Execute(), EQuarixEngineError);
    Same(columns);
  }
}

}  // namespace quarix
