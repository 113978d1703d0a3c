// A change writes each record into the cached buffer its read just found,
// without fetching it again: what it stores must still be the record as it
// stands, whether another process committed a change of it since the last
// statement, its buffer left the cache between the read and the store, or
// the transaction around the change was rolled back. Each case is run on
// the engine and on SQLite and the tables compared.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/core/data_table.h"
#include "engine/core/storage/data_file.h"
#include "sqlite_compare.h"

namespace quarix {

namespace {

// The engine's data cache: its own default, a handful of records, which
// also brings the statement's own commits every few rows, or one too large
// for the processor's caches, whose reads ask for their cold buffers ahead.
struct TCacheSize {
  const char* Name;
  std::int32_t Bytes;  // 0: the default
  std::int32_t Count;
};

constexpr TCacheSize kCaches[] = {{"default", 0, 0}, {"tiny", 600, 4}, {"large", 8 << 20, 1 << 20}};

// Tables size their caches by the process's engine, a statement its
// commits by its session's.
void SetDataCache(TDataEngine& session, const TCacheSize& size) {
  for (TDataEngine* e : {&session, &GetEngine()}) {
    e->MaxTableDataBufferSize = size.Bytes;
    e->MaxTableDataBufferCount = size.Count;
  }
}

class CachedRowChangesTest : public SqliteCompareTest,
                             public ::testing::WithParamInterface<TCacheSize> {
 protected:
  void SetUp() override {
    SqliteCompareTest::SetUp();
    if (GetParam().Bytes != 0) SetDataCache(engine, GetParam());
    Both("CREATE TABLE t (Id INTEGER, A INTEGER, B INTEGER, S VARCHAR(10), PRIMARY KEY (Id))");
    Both("CREATE INDEX PorA ON t (A)");
    for (int id = 1; id <= kRows; ++id)
      Both("INSERT INTO t VALUES (" + std::to_string(id) + ", " + std::to_string(id % 17) + ", " +
           std::to_string(id) + ", 's" + std::to_string(id) + "')");
    if (GetParam().Bytes != 0) {
      TDataCursor cursor(*directory);
      cursor.SetTableName("t");
      cursor.OpenCursor();
      ASSERT_LE(cursor.Table().DataFile().GetCacheLimit(), std::uint32_t(GetParam().Count));
    }
  }

  void SameTable() { Same("SELECT * FROM t"); }

  // The statement run by a process of its own on the same folder.
  void ChangeInAnotherProcess(const std::string& sql) {
    const std::string path = folder.path();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int code = 30;
      try {
        code = ExecuteInOwnEngine(path, sql) > 0 ? 0 : 31;
      } catch (...) {
      }
      _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << sql;
    Exec(sql);
  }

  static constexpr int kRows = 160;
};

class CachedRecordStoreTest : public SqliteCompareTest {};

}  // namespace

// The rows read and changed by one statement are committed by another
// process, then read and changed again by the next statement: the second
// change must build on the other process's values, not on the bytes this
// process cached before them.
TEST_P(CachedRowChangesTest, AnotherProcesssCommitBetweenTwoUpdatesIsKept) {
  Change("UPDATE t SET B = B + 1 WHERE Id BETWEEN 10 AND 90");
  Same("SELECT Id, B, S FROM t WHERE Id BETWEEN 20 AND 50");
  ChangeInAnotherProcess("UPDATE t SET S = 'lejos', B = B + 1000 WHERE Id BETWEEN 30 AND 40");
  Change("UPDATE t SET B = B + 1 WHERE Id BETWEEN 10 AND 90");
  SameTable();
  // The same through the index, whose pages the other process changed too.
  ChangeInAnotherProcess("UPDATE t SET A = A + 100 WHERE Id BETWEEN 35 AND 45");
  Change("UPDATE t SET B = B * 2, S = 'aqui' WHERE A > 100");
  SameTable();
}

// Rolled back, the rows changed in the transaction read as before it, and
// the next change starts from those; committed, they keep the change.
TEST_P(CachedRowChangesTest, AChangeRolledBackLeavesTheRowsAsBefore) {
  for (const char* end : {"ROLLBACK", "COMMIT"}) {
    Run("START TRANSACTION");
    Exec("BEGIN");
    Change("UPDATE t SET B = B + 7, S = 'dentro' WHERE Id BETWEEN 5 AND 120");
    Change("UPDATE t SET A = A + 1 WHERE A BETWEEN 3 AND 9");
    Same("SELECT Id, A, B, S FROM t WHERE Id BETWEEN 1 AND 130");
    Both(end);
    SameTable();
    Change("UPDATE t SET B = B - 1 WHERE Id BETWEEN 100 AND 150");
    SameTable();
  }
}

// Changes spread over the whole table, each statement changing rows the
// one before left in the cache, through indexes whose keys they change.
TEST_P(CachedRowChangesTest, UpdatesOfRowsLeftInTheCacheByTheLastOneAgree) {
  Change("UPDATE t SET B = B + 1");
  Change("UPDATE t SET B = B + 1, A = A + 1 WHERE Id > 50");
  Change("UPDATE t SET S = 'x' WHERE A BETWEEN 4 AND 8");
  Change("UPDATE t SET Id = Id + 1000 WHERE Id BETWEEN 140 AND 150");
  Change("DELETE FROM t WHERE Id BETWEEN 60 AND 70");
  Change("UPDATE t SET B = 0 WHERE Id BETWEEN 55 AND 75 OR Id > 1000");
  SameTable();
}

// A table with a text index: an UPDATE that changes the indexed words, one
// that changes only another column and one that moves a key, committed and
// rolled back. The words found afterwards are those of the rows as they
// stand, and a table without a text index beside it changes alike.
TEST_P(CachedRowChangesTest, TextIndexWordsFollowChangesCommittedAndRolledBack) {
  Run("CREATE TABLE w (Id INTEGER, K INTEGER, T VARCHAR(30), PRIMARY KEY (Id) TEXT INDEX (T))");
  Exec("CREATE TABLE w (Id INTEGER PRIMARY KEY, K INTEGER, T TEXT)");
  Both("CREATE INDEX PorK ON w (K)");
  for (int id = 1; id <= 60; ++id)
    Both("INSERT INTO w VALUES (" + std::to_string(id) + ", " + std::to_string(id % 7) +
         ", 'uno dos" + std::to_string(id % 4) + "')");
  const auto words = [&] {
    for (const char* word : {"uno", "dos0", "dos3", "tres", "cuatro"})
      Same(std::string("SELECT Id FROM w WHERE TEXTSEARCH('") + word + "' IN T)",
           std::string("SELECT Id FROM w WHERE ' ' || T || ' ' LIKE '% ") + word + " %'");
    Same("SELECT * FROM w");
  };
  for (const char* end : {"ROLLBACK", "COMMIT"}) {
    SCOPED_TRACE(end);
    Run("START TRANSACTION");
    Exec("BEGIN");
    Change("UPDATE w SET T = 'tres cuatro' WHERE Id BETWEEN 10 AND 30");
    Change("UPDATE w SET K = K + 1 WHERE Id BETWEEN 20 AND 40");
    Change("UPDATE w SET Id = Id + 100 WHERE Id BETWEEN 50 AND 55");
    Change("UPDATE t SET B = B + 1 WHERE Id BETWEEN 5 AND 50");
    words();
    Both(end);
    words();
    SameTable();
  }
}

// A cache past the processor's caches holding fewer rows than the table:
// a large DELETE leaves its records to be the next ones reused, an UPDATE
// of every row left then reads most of them into those buffers and holds
// them all changed until its commit, and an INSERT takes the deleted
// records back. Every row must come out as SQLite has it.
TEST_F(CachedRecordStoreTest, AnUpdateOfMoreRowsThanTheCacheHoldsAfterALargeDeleteChangesEachOnce) {
  SetDataCache(engine, {"two MiB", 2 << 20, 1 << 20});
  Both("CREATE TABLE t (Id INTEGER, A INTEGER, B INTEGER, S VARCHAR(200), PRIMARY KEY (Id))");
  Both("CREATE INDEX PorA ON t (A)");
  Both("INSERT INTO t VALUES (1, 1, 1, 'fila')");
  for (int rows = 1; rows < 16384; rows *= 2)
    Both("INSERT INTO t SELECT Id + " + std::to_string(rows) + ", A + 1, B, S FROM t");
  {
    TDataCursor cursor(*directory);
    cursor.SetTableName("t");
    cursor.OpenCursor();
    const TDataFile& file = cursor.Table().DataFile();
    ASSERT_LT(file.GetCacheLimit(), 16384u / 2);
    ASSERT_GE(std::uint64_t{file.GetCacheLimit()} * file.GetDiskBufferSize(), 1u << 20);
  }
  Change("DELETE FROM t WHERE Id BETWEEN 1000 AND 3999");
  Change("UPDATE t SET B = B + Id, S = 'cambiada' WHERE Id > 0");
  Same("SELECT COUNT(*), SUM(B) FROM t WHERE S = 'cambiada'");
  Change("INSERT INTO t SELECT Id + 100000, A, B, 'nueva' FROM t WHERE Id < 500");
  Change("UPDATE t SET A = A + 1, B = B - 1 WHERE A > 3");
  Same("SELECT * FROM t");
}

// The same cache and table: the large DELETE's records leave the cache as
// its commit writes them, and an UPDATE of more rows than the cache holds
// inside the caller's transaction takes their buffers and keeps every
// change until the end. Rolled back, every row reads as before; committed,
// every row keeps its change; INSERTs then take the deleted records back
// from the disk.
TEST_F(CachedRecordStoreTest, AnUpdateOfMoreRowsThanTheCacheHoldsAfterALargeDeleteRollsBackWhole) {
  SetDataCache(engine, {"two MiB", 2 << 20, 1 << 20});
  Both("CREATE TABLE t (Id INTEGER, A INTEGER, B INTEGER, S VARCHAR(200), PRIMARY KEY (Id))");
  Both("INSERT INTO t VALUES (1, 1, 1, 'fila')");
  for (int rows = 1; rows < 16384; rows *= 2)
    Both("INSERT INTO t SELECT Id + " + std::to_string(rows) + ", A + 1, B, S FROM t");
  Change("DELETE FROM t WHERE Id BETWEEN 1000 AND 3999");
  for (const char* end : {"ROLLBACK", "COMMIT"}) {
    SCOPED_TRACE(end);
    Run("START TRANSACTION");
    Exec("BEGIN");
    Change("UPDATE t SET B = B + Id, S = 'cambiada' WHERE Id > 0");
    Same("SELECT COUNT(*), SUM(B) FROM t WHERE S = 'cambiada'");
    Both(end);
    Same("SELECT * FROM t");
  }
  Change("INSERT INTO t SELECT Id + 100000, A, B, 'nueva' FROM t WHERE Id < 4000");
  Same("SELECT * FROM t");
}

INSTANTIATE_TEST_SUITE_P(Caches, CachedRowChangesTest, ::testing::ValuesIn(kCaches),
                         [](const auto& info) { return std::string(info.param.Name); });

// A record read for editing whose buffer other rows push out of a tiny
// cache before the change is stored: the store finds it gone and
// must still write the new values into that record, and into no other.
TEST_F(CachedRecordStoreTest, AStoreAfterTheRecordLeftTheCacheWritesIt) {
  SetDataCache(engine, kCaches[1]);
  Both("CREATE TABLE t (Id INTEGER, B INTEGER, PRIMARY KEY (Id))");
  for (int id = 1; id <= 60; ++id)
    Both("INSERT INTO t VALUES (" + std::to_string(id) + ", " + std::to_string(id) + ")");
  TDataCursor edit(*directory);
  edit.SetTableName("t");
  edit.OpenCursor();
  TRecordBuffer r(edit);
  edit.SetToBegin();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(edit.GetNextRecord(r.Span()), 0);
  ASSERT_EQ(edit.GetCurRecord(r.Span(), true), 0);
  ASSERT_EQ(r.GetInt("Id"), 5);
  const std::int32_t slot = edit.GetPhysicalRecNo();
  // Another statement of the same session reads every later record through
  // the same cache, and changes none of them.
  TQueryStatement& others = Run("UPDATE t SET B = B WHERE Id > 10");
  ASSERT_EQ(others.RowsAffected(), 50);
  ASSERT_EQ(edit.Table().DataFile().PeekCached(static_cast<std::uint32_t>(slot)), nullptr)
      << "the other rows must have pushed the edited record out of the cache";
  r.Int("B", 555);
  edit.ModifyRecord(r.Span());
  Exec("UPDATE t SET B = 555 WHERE Id = 5");
  Same("SELECT * FROM t");
}

}  // namespace quarix
