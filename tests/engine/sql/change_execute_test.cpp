// INSERT, UPDATE and DELETE run through the handle over real tables and
// checked by reading the tables back: values converted and stored, each
// matching row changed once, rows deleted as a model says, transactions of
// their own with intermediate commits, the caller's transactions, a live
// SELECT and the plan frame.
#include <algorithm>
#include <map>
#include <set>

#include "engine/core/storage/data_file.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/cursor_test_helpers.h"
#include "param_record.h"
#include "platform/db/bcd.h"
#include "platform/db/date_time.h"
#include "sql_test_helpers.h"

namespace quarix {

namespace {

class ChangeExecuteTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    syntaxOnly = false;
    // t: K indexed; 20 rows, K = Id mod 10.
    MakeTable("t", MakeDefinition({{"Id", ftInteger}, {"K", ftInteger}, {"Nombre", ftString, 10}},
                                  {{"", {1}, true}, {"PorK", {2}}}));
    TDataCursor cursor(*directory);
    cursor.SetTableName("t");
    cursor.OpenCursor();
    TRecordBuffer r(cursor);
    for (int id = 1; id <= 20; ++id) {
      r.Clear();
      r.Int("Id", id).Int("K", id % 10).Text("Nombre", "n" + std::to_string(id));
      cursor.AppendRecord(r.Span(), false);
    }
  }

  void MakeTable(const std::string& name, const TTableDefinition& definition) {
    TDataTable& table = directory->CreateTable(name, "", false, definition);
    directory->CloseTable(table, false, false, false, false);
  }

  // Prepared and run; the handle stays with the test.
  TQueryStatement& Run(std::string_view sql) {
    TQueryStatement& s = Prepare(sql);
    try {
      s.Execute();
    } catch (const EQuarixEngineError& e) {
      ADD_FAILURE() << sql << ": " << e.what();
    }
    return s;
  }

  // Id -> K of every row of the table.
  std::map<int, int> Rows(const std::string& table, const std::string& value = "K") {
    TDataCursor cursor(*directory);
    cursor.SetTableName(table);
    cursor.OpenCursor();
    TRecordBuffer r(cursor);
    std::map<int, int> rows;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(r.Span()) == 0) rows[r.GetInt("Id")] = r.GetInt(value);
    return rows;
  }

  // Slots of the table whose cached buffer someone still holds pinned.
  std::vector<std::uint32_t> PinnedSlots(const std::string& table) {
    TDataCursor cursor(*directory);
    cursor.SetTableName(table);
    cursor.OpenCursor();
    TDataFile& file = cursor.Table().DataFile();
    std::vector<std::uint32_t> pinned;
    for (const std::uint32_t n : file.MruNumbers()) {
      const TRecord* buffer = file.CachedRecord(static_cast<std::int32_t>(n));
      if (buffer != nullptr && buffer->IsPinned()) pinned.push_back(n);
    }
    return pinned;
  }
};

// The other process's side of a lock test: 'l' locks the table's tenth
// row (its Id, or below 0 when a step fails), 'u' lets it go.
std::int32_t HoldTenthRow(std::unique_ptr<TDataCursor>& held, char command, TDataDirectory& there) {
  if (command == 'l') {
    held = std::make_unique<TDataCursor>(there);
    held->SetTableName("t");
    held->OpenCursor();
    TRecordBuffer r(*held);
    held->SetToBegin();
    for (int i = 0; i < 10; ++i)
      if (held->GetNextRecord(r.Span()) != 0) return -1;
    return held->GetCurRecord(r.Span(), true) == 0 ? r.GetInt("Id") : -2;
  }
  if (command == 'u') {
    held->CancelRecord();
    held.reset();
  }
  return 0;
}

}  // namespace

TEST_F(ChangeExecuteTest, InsertValuesAreConvertedAndStored) {
  MakeTable("m", MakeDefinition({{"Id", ftInteger},
                                 {"Importe", ftFloat},
                                 {"Alta", ftDate},
                                 {"Nota", ftBlob, 0, fstMemo}}));
  TQueryStatement& s = Run("INSERT INTO m VALUES (7, 2, '2026-03-04', 'una nota larga')");
  EXPECT_EQ(s.RowsAffected(), 1);
  Run("INSERT INTO m (Id, Nota) VALUES (8, NULL)");

  TDataCursor cursor(*directory);
  cursor.SetTableName("m");
  cursor.OpenCursor();
  TRecordBuffer r(cursor);
  ASSERT_EQ(cursor.GetNextRecord(r.Span()), 0);
  EXPECT_EQ(r.GetInt("Id"), 7);
  EXPECT_EQ(LoadLE<double>(cursor.GetFieldValue(r.Field("Importe"), r.Span()).Bytes.data()), 2.0);
  EXPECT_FALSE(r.IsNull("Alta"));
  const int nota = r.Field("Nota");
  const std::uint32_t size = cursor.Blobs().OpenBlob(nota, r.Span(), false, false, kBlobOpenRead);
  std::string text(size, '\0');
  cursor.Blobs().GetBlob(
      nota, r.Span(), false,
      std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), size), 0);
  cursor.Blobs().FreeBlob(nota, r.Span(), false);
  EXPECT_EQ(text, "una nota larga");
  ASSERT_EQ(cursor.GetNextRecord(r.Span()), 0);
  EXPECT_EQ(r.GetInt("Id"), 8);
  EXPECT_TRUE(r.IsNull("Nota"));

  TQueryStatement& wrong = Prepare("INSERT INTO m (Id, Alta) VALUES (9, 'no es fecha')");
  try {
    wrong.Execute();
    FAIL() << "stored";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_SQLEXEC);
    EXPECT_EQ(e.ErrorInfo().Message,
              "Internal error: type mismatch between column Alta and constant value "
              "'no es fecha' in INSERT statement");
  }
}

TEST_F(ChangeExecuteTest, UpdateChangesEachMatchingRowOnce) {
  std::map<int, int> model = Rows("t");
  for (auto& [id, k] : model)
    if (k > 5) ++k;
  TQueryStatement& s = Run("UPDATE t SET K = K + 1 WHERE K > 5");
  EXPECT_EQ(Rows("t"), model);
  EXPECT_EQ(s.RowsAffected(), 8);

  // With a join, from the other table's values.
  MakeTable("u", MakeDefinition({{"Id", ftInteger}, {"K", ftInteger}}));
  Run("INSERT INTO u VALUES (3, 100)");
  Run("INSERT INTO u VALUES (4, 200)");
  Run("UPDATE t SET K = u.K FROM t, u WHERE t.Id = u.Id");
  model[3] = 100;
  model[4] = 200;
  EXPECT_EQ(Rows("t"), model);

  // A row joined to two rows is updated once for each, from its new value.
  Run("INSERT INTO u VALUES (3, 5)");
  TQueryStatement& twice = Run("UPDATE t SET K = t.K + u.K FROM t JOIN u ON t.Id = u.Id");
  model[3] = 100 + 100 + 5;
  model[4] = 200 + 200;
  EXPECT_EQ(Rows("t"), model);
  EXPECT_EQ(twice.RowsAffected(), 3);
}

// Rows are taken a group at a time before any is written: each must be
// written as the record it was taken as, which an optimistic session checks
// against the stored one. Twenty rows make two full groups and a short one,
// in and outside the caller's transaction.
TEST_F(ChangeExecuteTest, EveryLockProtocolUpdatesEveryRowOfEachGroup) {
  struct TCase {
    const char* what;
    std::uint8_t protocol;
    bool callersTransaction;
  };
  const TCase cases[] = {{"pessimistic", kPessimisticLocking, false},
                         {"pessimistic, in a transaction", kPessimisticLocking, true},
                         {"optimistic", kOptimisticLocking, false},
                         {"optimistic, in a transaction", kOptimisticLocking, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    session->SetLockProtocol(c.protocol);
    std::map<int, int> model = Rows("t");
    for (auto& [id, k] : model) k += 7;
    if (c.callersTransaction) Run("START TRANSACTION");
    TQueryStatement& s = Run("UPDATE t SET K = K + 7 WHERE Id > 0");
    if (c.callersTransaction) Run("COMMIT");
    EXPECT_EQ(s.RowsAffected(), 20);
    EXPECT_EQ(Rows("t"), model);
  }
  session->SetLockProtocol(kPessimisticLocking);
}

// Inside the caller's transaction an UPDATE with an interval commits while
// the rows after the one just written wait in its group, rows the
// transaction changed before: the commit writes them as they stood then,
// and the UPDATE goes on over them.
TEST_F(ChangeExecuteTest, AnIntervalCommitsOverRowsTheTransactionChangedBefore) {
  std::map<int, int> model = Rows("t");
  for (auto& [id, k] : model) k = (k + 1) * 2;
  Run("START TRANSACTION");
  Run("UPDATE t SET K = K + 1 WHERE Id > 0");
  TQueryStatement& s = Run("UPDATE t SET K = K * 2 WHERE Id > 0 COMMIT INTERVAL 3");
  EXPECT_EQ(s.RowsAffected(), 20);
  EXPECT_EQ(PinnedSlots("t"), std::vector<std::uint32_t>{});
  Run("COMMIT");
  EXPECT_EQ(Rows("t"), model);
}

TEST_F(ChangeExecuteTest, DeleteRemovesExactlyTheMatchingRows) {
  MakeTable("u", MakeDefinition({{"Id", ftInteger}, {"K", ftInteger}}));
  for (int k : {2, 2, 5, 9}) Run("INSERT INTO u VALUES (0, " + std::to_string(k) + ")");
  // The filter hides each deleted row; the walk must not skip the next.
  TQueryStatement& filtered = Run("DELETE FROM t WHERE Id > 15");
  EXPECT_EQ(filtered.RowsAffected(), 5);
  ASSERT_EQ(Rows("t").size(), 15u);
  std::map<int, int> model = Rows("t");
  std::erase_if(model, [](const auto& row) {
    return (row.second == 2 || row.second == 5 || row.second == 9) && row.first > 4;
  });
  TQueryStatement& joined = Run("DELETE FROM t JOIN u ON t.K = u.K WHERE t.Id > 4");
  EXPECT_EQ(Rows("t"), model);
  // A row joined to two rows of u goes once.
  EXPECT_EQ(joined.RowsAffected(), 15 - static_cast<int>(model.size()));

  TQueryStatement& all = Run("DELETE FROM t");
  EXPECT_EQ(all.RowsAffected(), static_cast<int>(model.size()));
  EXPECT_TRUE(Rows("t").empty());
}

TEST_F(ChangeExecuteTest, TransactionStatementsActOnTheDatabase) {
  const std::map<int, int> before = Rows("t");
  Run("START TRANSACTION");
  TQueryStatement& update = Run("UPDATE t SET K = 0");
  EXPECT_EQ(update.RowsAffected(), 20);
  EXPECT_TRUE(directory->InTransaction());
  Run("ROLLBACK");
  EXPECT_EQ(Rows("t"), before);

  for (const char* sql : {"COMMIT", "ROLLBACK"}) {
    TQueryStatement& s = Prepare(sql);
    try {
      s.Execute();
      FAIL() << sql;
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QUARIX_SQLEXEC);
      EXPECT_EQ(e.ErrorInfo().Message, "No transaction in progress for Prueba database");
    }
  }
  Run("START TRANSACTION");
  try {
    Prepare("START TRANSACTION").Execute();
    FAIL() << "started twice";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorInfo().Message, "Transaction already in progress for Prueba database");
  }
  Run("DELETE FROM t WHERE Id = 1");
  Run("COMMIT");
  EXPECT_FALSE(directory->InTransaction());
  EXPECT_EQ(Rows("t").count(1), 0u);
}

TEST_F(ChangeExecuteTest, AnAbortKeepsTheRowsOfEarlierCommits) {
  MakeTable("copia", MakeDefinition({{"Id", ftInteger}, {"K", ftInteger}}));
  struct TLog {
    std::vector<int> Percents;
    int AbortAt = -1;
  };
  const auto progress = [](void* data, std::uint16_t percent, bool& abort) {
    auto* log = static_cast<TLog*>(data);
    log->Percents.push_back(percent);
    if (percent == log->AbortAt) abort = true;
  };
  const auto copy = [&](int abortAt) {
    TLog log{{}, abortAt};
    TQueryStatement& s =
        Prepare("INSERT INTO copia SELECT Id, K FROM t WHERE Id <= 10 COMMIT INTERVAL 3");
    s.SetQueryProgressCallback(&log, progress);
    s.Execute();
    return std::pair{s.RowsAffected(), log.Percents};
  };
  const auto [aborted, seen] = copy(70);
  EXPECT_EQ(aborted, 6);
  EXPECT_EQ(Rows("copia").size(), 6u);
  EXPECT_EQ(seen.back(), 70);
  Run("DELETE FROM copia");
  const auto [whole, percents] = copy(-1);
  EXPECT_EQ(whole, 10);
  EXPECT_EQ(Rows("copia").size(), 10u);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

TEST_F(ChangeExecuteTest, ALiveSelectIsTheFilteredTable) {
  TQueryStatement& s = NewStatement();
  s.SetRequestLive(true);
  s.Prepare("SELECT * FROM t WHERE K > 6");
  ASSERT_TRUE(s.ResultLive());
  EXPECT_TRUE(s.Execute());
  EXPECT_EQ(s.RowsAffected(), 6);
  EXPECT_EQ(s.GetResultCursor()->GetRecordCount(), 6);
  // Run again, the same rows: the filters of the first run are gone.
  EXPECT_TRUE(s.Execute());
  EXPECT_EQ(s.RowsAffected(), 6);

  // The result's columns are renumbered; the conditions still read the
  // table's own fields.
  TQueryStatement& some = NewStatement();
  some.SetRequestLive(true);
  some.Prepare("SELECT Nombre, K FROM t WHERE K > 6 AND Id < 15");
  ASSERT_TRUE(some.ResultLive());
  some.Execute();
  EXPECT_EQ(some.RowsAffected(), 3);
  TDataCursor& cursor = *some.GetResultCursor();
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  cursor.SetToBegin();
  std::set<std::string> names;
  while (cursor.GetNextRecord(record) == 0) {
    const TFieldValue v = cursor.GetFieldValue(1, record);
    names.insert(reinterpret_cast<const char*>(v.Bytes.data()));
  }
  EXPECT_EQ(names, (std::set<std::string>{"n7", "n8", "n9"}));

  // An edit through the live result changes the table.
  TDataCursor& live = *s.GetResultCursor();
  std::vector<std::uint8_t> row(live.GetRecordSize());
  live.SetToBegin();
  ASSERT_EQ(live.GetNextRecord(row), 0);
  const int id = LoadLE<std::int32_t>(live.GetFieldValue(1, row).Bytes.data());
  ASSERT_EQ(live.GetCurRecord(row, true), 0);
  const std::int32_t changed = 77;
  live.PutFieldValue(2, row, reinterpret_cast<const std::uint8_t*>(&changed));
  live.ModifyRecord(row);
  EXPECT_EQ(Rows("t").at(id), 77);
}

TEST_F(ChangeExecuteTest, ThePlanIsFramedWithTheRowsAffected) {
  Run("INSERT INTO t SELECT Id + 20, K, Nombre FROM t");
  Run("INSERT INTO t SELECT Id + 40, K, Nombre FROM t");
  Run("INSERT INTO t SELECT Id + 80, K, Nombre FROM t WHERE Id <= 20");
  statements.clear();
  ASSERT_EQ(Rows("t").size(), 100u);
  TQueryStatement& s = NewStatement();
  s.SetPlanRequested(true);
  s.Prepare("UPDATE t SET K = 1 WHERE Id < 4");
  s.Execute();
  const std::vector<std::string>& plan = s.PlanLines();
  ASSERT_GE(plan.size(), 10u);
  const std::string rule(80, '=');
  EXPECT_EQ(plan[0], rule);
  EXPECT_EQ(plan[1], "SQL statement (Executed with 4.26 Build 1)");
  EXPECT_EQ(plan[2], rule);
  EXPECT_EQ(plan[4], "UPDATE t SET K = 1 WHERE Id < 4");
  EXPECT_NE(std::find(plan.begin(), plan.end(), "Tables Involved"), plan.end());
  EXPECT_NE(std::find(plan.begin(), plan.end(), "t (t) table opened shared, has 100 rows"),
            plan.end());
  EXPECT_EQ(plan[plan.size() - 3], rule);
  EXPECT_EQ(plan[plan.size() - 2].rfind(">>>>> 3 rows affected in ", 0), 0u)
      << plan[plan.size() - 2];
  EXPECT_EQ(plan.back(), rule);
}

TEST_F(ChangeExecuteTest, OnePreparedInsertRunsWithNewParametersEachTime) {
  MakeTable("p", MakeDefinition(
                     {{"Id", ftInteger}, {"Nombre", ftString, 10}, {"Nota", ftBlob, 0, fstMemo}}));
  TQueryStatement& s = Prepare("INSERT INTO p VALUES (?, ?, ?)");
  ASSERT_EQ(s.ParamCount(), 3);
  for (int i = 1; i <= 200; ++i) {
    TParamRecord r;
    r.SetInt(i);
    if (i % 7 != 0) r.SetText(("n" + std::to_string(i)).c_str());
    const std::string memo = "nota " + std::to_string(i);
    if (i % 5 == 0) r.SetMemo(memo, static_cast<std::int32_t>(memo.size()));
    s.SetParamValues(3, r.descs, r.bytes.data(), r.bytes.size());
    s.Execute();
    ASSERT_EQ(s.RowsAffected(), 1);
  }
  TDataCursor cursor(*directory);
  cursor.SetTableName("p");
  cursor.OpenCursor();
  TRecordBuffer r(cursor);
  int rows = 0;
  while (cursor.GetNextRecord(r.Span()) == 0) {
    const int id = r.GetInt("Id");
    ++rows;
    if (id % 7 == 0) {
      EXPECT_TRUE(r.IsNull("Nombre")) << id;
    } else {
      EXPECT_EQ(r.GetText("Nombre"), "n" + std::to_string(id));
    }
    EXPECT_EQ(r.IsNull("Nota"), id % 5 != 0) << id;
  }
  EXPECT_EQ(rows, 200);

  // NULL into a BLOB stays NULL in UPDATE as in INSERT.
  Run("UPDATE p SET Nota = NULL WHERE Id = 5");
  cursor.SetToBegin();
  bool seen = false;
  while (cursor.GetNextRecord(r.Span()) == 0) {
    if (r.GetInt("Id") != 5) continue;
    seen = true;
    EXPECT_TRUE(r.IsNull("Nota"));
  }
  EXPECT_TRUE(seen);
}

// A thousand runs of one prepared INSERT, each with new values of every
// kind a parameter component sends: integer, string, date, BCD and memo,
// each of the last four NULL now and then. Every row is read back.
TEST_F(ChangeExecuteTest, APreparedInsertStoresAThousandRowsOfEveryKindOfValue) {
  Run("CREATE TABLE p (Id INTEGER, Nombre VARCHAR(10), Alta DATE, Importe NUMERIC(14, 2), "
      "Nota MEMO, PRIMARY KEY (Id))");
  // The parameters as the components lay them out: a flag byte, then the
  // value in its stored form (a memo as length and pointer).
  std::vector<TFieldDesc> descs;
  std::size_t size = 0;
  const auto add = [&](TFieldType type, TFieldSubType subType, std::uint16_t declared,
                       std::uint16_t physical, std::uint8_t scale) {
    TFieldDesc d;
    d.FieldNo = static_cast<std::uint16_t>(descs.size() + 1);
    d.FieldType = type;
    d.SubType = subType;
    d.Size = declared;
    d.PhysicalSize = physical;
    d.Scale = scale;
    d.RecordOffset = static_cast<std::uint16_t>(size);
    size += 1 + physical;
    descs.push_back(d);
  };
  add(ftInteger, fstNone, 0, 4, 0);
  add(ftString, fstNone, 10, 11, 0);
  add(ftDate, fstNone, 0, 4, 0);
  add(ftBCD, fstNone, 14, static_cast<std::uint16_t>(kBcdSize), 2);
  add(ftBlob, fstMemo, 0, 12, 0);

  TDateTime first = 0;
  ASSERT_TRUE(TryEncodeDate(2020, 1, 1, first));
  std::int32_t firstDay = 0;
  ASSERT_TRUE(DateTimeToStoredDate(first, firstDay));
  // Cents, negative for odd rows: whole currency units have four decimals.
  const auto amount = [](int i) -> TCurrency { return (i % 2 ? -1 : 1) * (i * 12345LL + 7) * 100; };

  TQueryStatement& s = Prepare("INSERT INTO p VALUES (?, ?, ?, ?, ?)");
  ASSERT_EQ(s.ParamCount(), 5);
  constexpr int kRuns = 1000;
  for (int i = 1; i <= kRuns; ++i) {
    std::vector<std::uint8_t> bytes(size, 0);
    const auto at = [&](int n) { return &bytes[descs[static_cast<std::size_t>(n)].RecordOffset]; };
    at(0)[0] = 1;
    std::memcpy(at(0) + 1, &i, 4);
    if (i % 7 != 0) {
      at(1)[0] = 1;
      std::strncpy(reinterpret_cast<char*>(at(1) + 1), ("n" + std::to_string(i)).c_str(), 10);
    }
    if (i % 11 != 0) {
      const std::int32_t day = firstDay + i;
      at(2)[0] = 1;
      std::memcpy(at(2) + 1, &day, 4);
    }
    if (i % 13 != 0) {
      const TBcd bcd = CurrencyToBCD(amount(i), 2);
      at(3)[0] = 1;
      std::memcpy(at(3) + 1, bcd.data(), kBcdSize);
    }
    const std::string memo = "nota " + std::to_string(i);
    if (i % 5 == 0) {
      const auto length = static_cast<std::int32_t>(memo.size());
      const char* text = memo.data();
      at(4)[0] = 1;
      std::memcpy(at(4) + 1, &length, 4);
      std::memcpy(at(4) + 5, &text, sizeof text);
    }
    s.SetParamValues(5, descs, bytes.data(), bytes.size());
    s.Execute();
    ASSERT_EQ(s.RowsAffected(), 1) << i;
  }
  statements.clear();

  TDataCursor cursor(*directory);
  cursor.SetTableName("p");
  cursor.OpenCursor();
  TRecordBuffer r(cursor);
  const int nota = r.Field("Nota");
  int expectedId = 0;
  while (cursor.GetNextRecord(r.Span()) == 0) {
    const int id = r.GetInt("Id");
    ASSERT_EQ(id, ++expectedId);
    if (id % 7 == 0) {
      EXPECT_TRUE(r.IsNull("Nombre")) << id;
    } else {
      EXPECT_EQ(r.GetText("Nombre"), "n" + std::to_string(id));
    }
    const TFieldValue alta = cursor.GetFieldValue(r.Field("Alta"), r.Span());
    EXPECT_EQ(alta.IsNull, id % 11 == 0) << id;
    if (!alta.IsNull) {
      EXPECT_EQ(LoadLE<std::int32_t>(alta.Bytes.data()), firstDay + id) << id;
    }
    const TFieldValue importe = cursor.GetFieldValue(r.Field("Importe"), r.Span());
    EXPECT_EQ(importe.IsNull, id % 13 == 0) << id;
    if (!importe.IsNull) {
      TCurrency stored = 0;
      ASSERT_TRUE(BCDToCurrency(importe.Bytes.data(), stored)) << id;
      EXPECT_EQ(stored, amount(id)) << id;
    }
    EXPECT_EQ(r.IsNull("Nota"), id % 5 != 0) << id;
    if (id % 5 == 0) {
      const std::uint32_t length =
          cursor.Blobs().OpenBlob(nota, r.Span(), false, false, kBlobOpenRead);
      std::string text(length, '\0');
      cursor.Blobs().GetBlob(
          nota, r.Span(), false,
          std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), length), 0);
      cursor.Blobs().FreeBlob(nota, r.Span(), false);
      EXPECT_EQ(text, "nota " + std::to_string(id));
    }
  }
  EXPECT_EQ(expectedId, kRuns);
}

TEST_F(ChangeExecuteTest, AKeyViolationLeavesTheTableAsItWas) {
  const std::map<int, int> before = Rows("t");
  // Ids 6 to 9 become 24 to 21; 10 would become 20, which exists.
  TQueryStatement& s = Prepare("UPDATE t SET Id = 30 - Id WHERE Id > 5");
  try {
    s.Execute();
    FAIL() << "updated";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_KEYVIOL) << e.what();
  }
  EXPECT_FALSE(directory->InTransaction());
  EXPECT_EQ(Rows("t"), before);
  // Nothing of the failed run stays on the handle.
  Run("DELETE FROM t WHERE Id >= 10");
  EXPECT_EQ(Rows("t").size(), 9u);
  s.Execute();
  EXPECT_EQ(Rows("t").count(24), 1u);
  EXPECT_EQ(s.RowsAffected(), 4);
}

// v: Codigo under a unique index; rows 1 to 120 with Codigo = Id, and row
// 500 holding Codigo 1050, which the 50th row of the UPDATE would take.
class KeyViolationTest : public ChangeExecuteTest {
 protected:
  void SetUp() override {
    ChangeExecuteTest::SetUp();
    MakeTable("v", MakeDefinition({{"Id", ftInteger}, {"Codigo", ftInteger}},
                                  {{"", {1}, true}, {"PorCodigo", {2}, true}}));
    TDataCursor cursor(*directory);
    cursor.SetTableName("v");
    cursor.OpenCursor();
    TRecordBuffer r(cursor);
    for (int id = 1; id <= 120; ++id) {
      r.Clear();
      r.Int("Id", id).Int("Codigo", id);
      cursor.AppendRecord(r.Span(), false);
    }
    r.Clear();
    r.Int("Id", 500).Int("Codigo", 1050);
    cursor.AppendRecord(r.Span(), false);
  }

  // Runs the UPDATE, which must fail with a key violation.
  void RunFailing(TQueryStatement& s) {
    try {
      s.Execute();
      ADD_FAILURE() << "updated";
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QUARIX_KEYVIOL) << e.what();
    }
  }

  static constexpr const char* kUpdate = "UPDATE v SET Codigo = Codigo + 1000 WHERE Id <= 100";
};

// The 50th matching row collides: its own transaction is rolled back, so
// the 49 rows before it are undone too, and the record lock taken for the
// row that could not be written is given back.
TEST_F(KeyViolationTest, TheFiftiethRowRollsBackTheStatementsOwnTransaction) {
  const std::map<int, int> before = Rows("v", "Codigo");
  TQueryStatement& s = Prepare(kUpdate);
  RunFailing(s);
  EXPECT_FALSE(directory->InTransaction());
  EXPECT_EQ(Rows("v", "Codigo"), before);

  // The failed row is free: this directory's own cursor can lock it.
  TDataCursor cursor(*directory);
  cursor.SetTableName("v");
  cursor.OpenCursor();
  TRecordBuffer r(cursor);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(cursor.GetNextRecord(r.Span()), 0);
  ASSERT_EQ(r.GetInt("Id"), 50);
  EXPECT_FALSE(cursor.Table().IsRecordLocked(cursor.GetPhysicalRecNo()));
  EXPECT_EQ(cursor.GetCurRecord(r.Span(), true), 0);
  cursor.CancelRecord();
}

// Inside the caller's transaction the statement ends nothing: the rows
// before the 50th stay changed until the caller decides, which shows where
// the failure came; the record being written is cancelled on its own, its
// lock no longer held as a record lock of the cursor.
TEST_F(KeyViolationTest, InsideATransactionTheFailedRowAloneIsCancelled) {
  const std::map<int, int> before = Rows("v", "Codigo");
  Run("START TRANSACTION");
  TQueryStatement& s = Prepare(kUpdate);
  RunFailing(s);
  ASSERT_TRUE(directory->InTransaction());
  const std::map<int, int> during = Rows("v", "Codigo");
  for (const auto& [id, codigo] : during) {
    const int expected = id < 50 ? id + 1000 : (id == 500 ? 1050 : id);
    EXPECT_EQ(codigo, expected) << id;
  }
  {
    TDataCursor cursor(*directory);
    cursor.SetTableName("v");
    cursor.OpenCursor();
    TRecordBuffer r(cursor);
    int fiftieth = 0;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(r.Span()) == 0)
      if (r.GetInt("Id") == 50) fiftieth = cursor.GetPhysicalRecNo();
    ASSERT_GT(fiftieth, 0);
    EXPECT_FALSE(cursor.Table().IsRecordLocked(fiftieth));
  }
  Run("ROLLBACK");
  EXPECT_FALSE(directory->InTransaction());
  EXPECT_EQ(Rows("v", "Codigo"), before);
}

TEST_F(ChangeExecuteTest, ConditionsWithParametersTakeEachRunsValues) {
  TQueryStatement& s = Prepare("DELETE FROM t WHERE Id = ? OR K = ?");
  ASSERT_EQ(s.ParamCount(), 2);
  // Both markers read the record's one integer.
  const auto run = [&](int value) {
    TParamRecord r;
    r.SetInt(value);
    const std::vector<TFieldDesc> descs = {r.descs[0], r.descs[0]};
    s.SetParamValues(2, descs, r.bytes.data(), r.bytes.size());
    s.Execute();
    return s.RowsAffected();
  };
  EXPECT_EQ(run(3), 2);  // Id 3, and Id 13 whose K is 3
  EXPECT_EQ(run(4), 2);
  EXPECT_EQ(run(4), 0);
  const std::map<int, int> rows = Rows("t");
  EXPECT_EQ(rows.size(), 16u);
  EXPECT_EQ(rows.count(13), 0u);
  EXPECT_EQ(rows.count(14), 0u);
}

// Each run verifies the conditions and values again with the parameters'
// types: a text compared with a number, or stored into one, is refused
// before any row is touched, and the next run with fitting values works.
TEST_F(ChangeExecuteTest, EachRunVerifiesItsParametersTypes) {
  struct TStatementCase {
    const char* Sql;
    int Rows;
  };
  for (const TStatementCase& c : {TStatementCase{"DELETE FROM t WHERE Id = ?", 1},
                                  TStatementCase{"UPDATE t SET K = ? WHERE Id = 4", 1},
                                  TStatementCase{"SELECT Id FROM t WHERE K BETWEEN 0 AND ?", 11}}) {
    TQueryStatement& s = Prepare(c.Sql);
    const std::map<int, int> before = Rows("t");
    TParamRecord text;
    text.SetText("cinco");
    const std::vector<TFieldDesc> textDesc = {text.descs[1]};
    s.SetParamValues(1, textDesc, text.bytes.data(), text.bytes.size());
    try {
      s.Execute();
      ADD_FAILURE() << c.Sql << " ran with a text parameter";
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QUARIX_SQLPARSE) << c.Sql << ": " << e.what();
    }
    EXPECT_EQ(Rows("t"), before) << c.Sql;
    TParamRecord number;
    number.SetInt(5);
    const std::vector<TFieldDesc> numberDesc = {number.descs[0]};
    s.SetParamValues(1, numberDesc, number.bytes.data(), number.bytes.size());
    ASSERT_TRUE(s.Execute()) << c.Sql;
    EXPECT_EQ(s.RowsAffected(), c.Rows) << c.Sql;
  }
}

// The check of a parameter against its column is skipped on a run whose
// parameters have the types of the last run that passed it: a parameter
// that turns to text after runs as a number must still be refused before
// any row is touched, and the runs around it store their own values.
TEST_F(ChangeExecuteTest, AParameterThatTurnsToTextAfterPassingRunsIsStillRefused) {
  struct TStatementCase {
    const char* Sql;
    int Id;  // the row the runs write
  };
  for (const TStatementCase& c : {TStatementCase{"UPDATE t SET K = ? WHERE Id = 4", 4},
                                  TStatementCase{"INSERT INTO t (Id, K) VALUES (30, ?)", 30}}) {
    TQueryStatement& s = Prepare(c.Sql);
    const auto runWith = [&](int k) {
      TParamRecord number;
      number.SetInt(k);
      const std::vector<TFieldDesc> numberDesc = {number.descs[0]};
      s.SetParamValues(1, numberDesc, number.bytes.data(), number.bytes.size());
      ASSERT_TRUE(s.Execute()) << c.Sql;
      EXPECT_EQ(s.RowsAffected(), 1) << c.Sql;
      EXPECT_EQ(Rows("t")[c.Id], k) << c.Sql;
      if (c.Id == 30) Run("DELETE FROM t WHERE Id = 30");
    };
    TParamRecord text;
    text.SetText("cinco");
    const std::vector<TFieldDesc> textDesc = {text.descs[1]};
    // The refusal a statement gives on its first run, and the one given
    // after runs with numbers, are the same check's.
    const auto refusal = [&](TQueryStatement& statement) -> std::string {
      const std::map<int, int> before = Rows("t");
      statement.SetParamValues(1, textDesc, text.bytes.data(), text.bytes.size());
      std::string message;
      try {
        statement.Execute();
        ADD_FAILURE() << c.Sql << " ran with a text parameter";
      } catch (const EQuarixEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), QUARIX_SQLPARSE) << c.Sql << ": " << e.what();
        message = e.ErrorInfo().Message;
      }
      EXPECT_EQ(Rows("t"), before) << c.Sql;
      return message;
    };
    const std::string first = refusal(Prepare(c.Sql));
    EXPECT_FALSE(first.empty()) << c.Sql;
    runWith(51);
    runWith(52);
    EXPECT_EQ(refusal(s), first) << c.Sql;
    runWith(53);
  }
}

TEST_F(ChangeExecuteTest, ALiveResultIsSavedWithTheIndexesOfItsFields) {
  TQueryStatement& s = NewStatement();
  s.SetRequestLive(true);
  s.Prepare("SELECT Id, K FROM t WHERE K > 6");
  EXPECT_THROW(s.SaveResult("", "antes"), EQuarixEngineError);
  s.Execute();
  s.SaveResult("", "guardado");
  const std::map<int, int> saved = Rows("guardado");
  EXPECT_EQ(saved.size(), 6u);
  for (const auto& [id, k] : saved) EXPECT_GT(k, 6) << id;
  TDataCursor copy(*directory);
  copy.SetTableName("guardado");
  copy.OpenCursor();
  EXPECT_EQ(copy.GetFieldCount(), 2);
  ASSERT_EQ(copy.Table().GetIndexCount(), 1u);
  EXPECT_EQ(copy.Table().GetIndexDesc(1).Name, "PorK");
  copy.CloseCursor(false);

  // Without K the index on it stays behind.
  TQueryStatement& ids = NewStatement();
  ids.SetRequestLive(true);
  ids.Prepare("SELECT Id FROM t");
  ids.Execute();
  ids.SaveResult(folder.path(), "solo");
  copy.SetTableName("solo");
  copy.OpenCursor();
  EXPECT_EQ(copy.GetFieldCount(), 1);
  EXPECT_EQ(copy.Table().GetIndexCount(), 0u);
  EXPECT_EQ(copy.GetRecordCount(), 20);
}

TEST_F(ChangeExecuteTest, AParameterOfTheWrongTypeIsATypeMismatch) {
  MakeTable("f", MakeDefinition({{"Id", ftInteger}, {"Alta", ftDate}}));
  TQueryStatement& s = Prepare("INSERT INTO f (Id, Alta) VALUES (1, ?)");
  TParamRecord r;
  r.SetText("mañana");
  const std::vector<TFieldDesc> descs = {r.descs[1]};
  s.SetParamValues(1, descs, r.bytes.data(), r.bytes.size());
  try {
    s.Execute();
    FAIL() << "stored";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorInfo().Message,
              "Internal error: type mismatch between column Alta and constant value ? in INSERT "
              "statement");
  }
  EXPECT_TRUE(Rows("f").empty());
}

TEST_F(ChangeExecuteTest, ARowLockedByAnotherSessionStopsTheUpdate) {
  const std::map<int, int> before = Rows("t");
  TDataSession* other = engine.CreateSession();
  QuickLockRetries(*other);
  TDataDirectory* there = other->OpenDataDirectory("Otra", folder.path());
  {
    TDataCursor holder(*there);
    holder.SetTableName("t");
    holder.OpenCursor();
    TRecordBuffer r(holder);
    holder.SetToBegin();
    for (int i = 0; i < 10; ++i) ASSERT_EQ(holder.GetNextRecord(r.Span()), 0);
    ASSERT_EQ(holder.GetCurRecord(r.Span(), true), 0);

    TQueryStatement& s = Prepare("UPDATE t SET K = 99");
    try {
      s.Execute();
      FAIL() << "updated a locked row";
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QUARIX_RECLOCKFAILED) << e.what();
    }
    EXPECT_EQ(Rows("t"), before);
    holder.CancelRecord();
  }
  other->CloseDataDirectory(there);
}

// An UPDATE makes a few rows ready before it writes them. A row that fails
// on the way, whether its value cannot be stored, its key exists or another
// session holds it, stops the statement with its error once the rows before
// it, and only those, are written: inside the caller's transaction they
// stay changed, and the rows from the failing one on are as they were.
TEST_F(ChangeExecuteTest, AFailingRowStopsTheUpdateRightAfterTheRowsBeforeIt) {
  struct TCase {
    const char* what;
    const char* sql;
    TErrorCode error;
    bool holdTenth;
    // Id -> K of the rows before the failing one, once changed, and the
    // Ids they left.
    std::map<int, int> written;
    std::set<int> left;
  };
  std::map<int, int> ninetyNine;
  for (int id = 1; id <= 9; ++id) ninetyNine[id] = 99;
  // clang-format off
  const TCase cases[] = {
      {"a value out of the column's range", "UPDATE t SET K = K * 1000000000.0 WHERE Id > 0",
       QUARIX_SQLEXEC, false, {{1, 1000000000}, {2, 2000000000}}, {}},
      {"a key that exists", "UPDATE t SET Id = 31 - 4 * Id WHERE Id > 0",
       QUARIX_KEYVIOL, false, {{27, 1}, {23, 2}}, {1, 2}},
      {"a row another session holds", "UPDATE t SET K = 99 WHERE Id > 0",
       QUARIX_RECLOCKFAILED, true, ninetyNine, {}},
  };
  // clang-format on

  const std::map<int, int> before = Rows("t");
  TDataSession* other = engine.CreateSession();
  QuickLockRetries(*other);
  TDataDirectory* there = other->OpenDataDirectory("Otra", folder.path());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TDataCursor holder(*there);
    holder.SetTableName("t");
    holder.OpenCursor();
    TRecordBuffer r(holder);
    if (c.holdTenth) {
      holder.SetToBegin();
      for (int i = 0; i < 10; ++i) ASSERT_EQ(holder.GetNextRecord(r.Span()), 0);
      ASSERT_EQ(holder.GetCurRecord(r.Span(), true), 0);
    }
    Run("START TRANSACTION");
    TQueryStatement& s = Prepare(c.sql);
    try {
      s.Execute();
      ADD_FAILURE() << "updated";
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.error) << e.what();
    }
    std::map<int, int> expected = before;
    for (int id : c.left) expected.erase(id);
    for (const auto& [id, k] : c.written) expected[id] = k;
    EXPECT_EQ(Rows("t"), expected);
    // The rows made ready after the failing one hold no buffer pinned.
    EXPECT_EQ(PinnedSlots("t"), std::vector<std::uint32_t>{});
    Run("ROLLBACK");
    EXPECT_EQ(Rows("t"), before);
    if (c.holdTenth) holder.CancelRecord();
  }
  other->CloseDataDirectory(there);
}

// Another process holds the 10th row; the UPDATE meets it after its
// session's retries, fails with the cursor's lock error and leaves every
// row as it was. Once the other process lets go, the same handle runs.
TEST_F(ChangeExecuteTest, ARowLockedByAnotherProcessStopsTheUpdate) {
  const std::map<int, int> before = Rows("t");
  std::unique_ptr<TDataCursor> held;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& there) -> std::int32_t {
    return HoldTenthRow(held, command, there);
  });
  ASSERT_TRUE(peer.Started());
  const std::int32_t lockedId = peer.Do('l');
  ASSERT_GT(lockedId, 0);

  TQueryStatement& s = Prepare("UPDATE t SET K = 99");
  try {
    s.Execute();
    FAIL() << "updated a row another process holds";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_RECLOCKFAILED) << e.what();
  }
  EXPECT_FALSE(directory->InTransaction());
  EXPECT_EQ(Rows("t"), before);

  EXPECT_EQ(peer.Do('u'), 0);
  s.Execute();
  EXPECT_EQ(s.RowsAffected(), 20);
  for (const auto& [id, k] : Rows("t")) EXPECT_EQ(k, 99) << id;
  EXPECT_EQ(peer.Finish(), 0);
}

namespace {

// The Ids of the rows of t that a cursor of `there` cannot lock for editing.
std::set<int> LockedIds(TDataDirectory& there) {
  std::set<int> locked;
  TDataCursor cursor(there);
  cursor.SetTableName("t");
  cursor.OpenCursor();
  TRecordBuffer r(cursor);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(r.Span()) == 0) {
    try {
      if (cursor.GetCurRecord(r.Span(), true) == 0) cursor.CancelRecord();
    } catch (const EQuarixEngineError& e) {
      if (e.ErrorCode() != QUARIX_RECLOCKFAILED) throw;
      locked.insert(r.GetInt("Id"));
    }
  }
  return locked;
}

}  // namespace

// Inside the caller's transaction the rows an UPDATE changes, and only
// those, stay locked against another process and another session until
// COMMIT or ROLLBACK; a rollback leaves every row and every lock as it was.
// A row held elsewhere stops a statement of its own transaction with the
// lock error, and the statement leaves neither a change nor a lock behind.
TEST_F(ChangeExecuteTest, RowsUpdatedInATransactionStayLockedUntilItEnds) {
  std::unique_ptr<TDataCursor> held;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& there) -> std::int32_t {
    if (command == 'm') {
      std::int32_t mask = 0;
      for (int id : LockedIds(there)) mask |= 1 << (id - 1);
      return mask;
    }
    return HoldTenthRow(held, command, there);
  });
  ASSERT_TRUE(peer.Started());
  TDataSession* other = engine.CreateSession();
  QuickLockRetries(*other);
  TDataDirectory* there = other->OpenDataDirectory("Otra", folder.path());
  const auto mask = [](const std::set<int>& ids) {
    std::int32_t m = 0;
    for (int id : ids) m |= 1 << (id - 1);
    return m;
  };
  const std::set<int> none;
  const std::set<int> changed{1, 2, 3, 4, 5, 6, 15};

  Run("START TRANSACTION");
  EXPECT_EQ(Run("UPDATE t SET K = 50 WHERE Id <= 6 OR Id = 15").RowsAffected(), 7);
  EXPECT_EQ(peer.Do('m'), mask(changed));
  EXPECT_EQ(LockedIds(*there), changed);
  Run("COMMIT");
  EXPECT_EQ(peer.Do('m'), 0);
  EXPECT_EQ(LockedIds(*there), none);
  const std::map<int, int> committed = Rows("t");
  for (int id : changed) EXPECT_EQ(committed.at(id), 50) << id;

  // The WHERE walks the index of the column the UPDATE changes.
  Run("START TRANSACTION");
  EXPECT_EQ(Run("UPDATE t SET K = 70 WHERE K = 50").RowsAffected(), 7);
  EXPECT_EQ(peer.Do('m'), mask(changed));
  EXPECT_EQ(LockedIds(*there), changed);
  Run("ROLLBACK");
  EXPECT_EQ(Rows("t"), committed);
  EXPECT_EQ(peer.Do('m'), 0);
  EXPECT_EQ(LockedIds(*there), none);

  const std::int32_t lockedId = peer.Do('l');
  ASSERT_GT(lockedId, 0);
  TQueryStatement& s = Prepare("UPDATE t SET K = 99");
  try {
    s.Execute();
    FAIL() << "updated a row another process holds";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_RECLOCKFAILED) << e.what();
  }
  EXPECT_EQ(Rows("t"), committed);
  EXPECT_EQ(LockedIds(*there), std::set<int>{lockedId});
  EXPECT_EQ(peer.Do('u'), 0);
  EXPECT_EQ(LockedIds(*there), none);
  EXPECT_EQ(peer.Finish(), 0);
  other->CloseDataDirectory(there);
}

TEST_F(ChangeExecuteTest, AnInsertSelectPlanFramesItsSubQuery) {
  MakeTable("copia", MakeDefinition({{"Id", ftInteger}, {"K", ftInteger}}));
  TQueryStatement& s = NewStatement();
  s.SetPlanRequested(true);
  s.Prepare("INSERT INTO copia SELECT Id, K FROM t");
  s.Execute();
  EXPECT_EQ(s.RowsAffected(), 20);
  const std::vector<std::string>& plan = s.PlanLines();
  const auto at = std::find(plan.begin(), plan.end(), "Sub-query");
  ASSERT_NE(at, plan.end());
  const std::string rule(80, '-');
  EXPECT_EQ(*(at - 1), rule);
  EXPECT_EQ(*(at + 1), rule);
  EXPECT_EQ(*(at + 3), "SELECT Id, K FROM t");
}

TEST_F(ChangeExecuteTest, IntermediateCommitsAreSeenByAnotherSession) {
  MakeTable("copia", MakeDefinition({{"Id", ftInteger}, {"K", ftInteger}}));
  TDataSession* other = engine.CreateSession();
  QuickLockRetries(*other);
  TDataDirectory* there = other->OpenDataDirectory("Otra", folder.path());
  struct TWatch {
    TDataDirectory* Directory;
    std::vector<std::pair<int, int>> Seen;  // percent, rows the other session reads
  } watch{there, {}};
  TQueryStatement& s =
      Prepare("INSERT INTO copia SELECT Id, K FROM t WHERE Id <= 10 COMMIT INTERVAL 3");
  s.SetQueryProgressCallback(&watch, [](void* data, std::uint16_t percent, bool&) {
    auto* w = static_cast<TWatch*>(data);
    TDataCursor reader(*w->Directory);
    reader.SetTableName("copia");
    reader.OpenCursor();
    w->Seen.emplace_back(percent, reader.GetRecordCount());
  });
  s.Execute();
  EXPECT_EQ(s.RowsAffected(), 10);
  // Each report comes before its row is written: rows 1-3 show at row 4's.
  const std::vector<std::pair<int, int>> expected = {{10, 0}, {20, 0}, {30, 0}, {40, 3}, {50, 3},
                                                     {60, 3}, {70, 6}, {80, 6}, {90, 6}, {100, 9}};
  EXPECT_EQ(watch.Seen, expected);
  EXPECT_EQ(Rows("copia").size(), 10u);
  other->CloseDataDirectory(there);
}

TEST_F(ChangeExecuteTest, ALiveSelectRunsAgainWithNewParameters) {
  auto s = std::make_unique<TQueryStatement>(*directory);
  s->SetRequestLive(true);
  s->SetMaxRowCount(100);
  s->Prepare("SELECT Id, K FROM t WHERE K > ?");
  ASSERT_TRUE(s->ResultLive());
  for (const auto& [limit, rows] : {std::pair{6, 6}, std::pair{8, 2}, std::pair{-1, 20}}) {
    TParamRecord r;
    r.SetInt(limit);
    const std::vector<TFieldDesc> descs = {r.descs[0]};
    s->SetParamValues(1, descs, r.bytes.data(), r.bytes.size());
    EXPECT_TRUE(s->Execute());
    EXPECT_EQ(s->RowsAffected(), rows) << limit;
    EXPECT_EQ(s->GetResultCursor()->GetRecordCount(), rows) << limit;
  }
  s.reset();
  // Nothing of the statement holds the table any more.
  TDataCursor exclusive(*directory);
  exclusive.SetTableName("t");
  exclusive.SetExclusive(true);
  exclusive.OpenCursor();
  EXPECT_TRUE(exclusive.IsOpen());
}

}  // namespace quarix
