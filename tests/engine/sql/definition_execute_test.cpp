// Definition and maintenance statements run through the handle on real
// files, each checked by reopening the table with a plain cursor: CREATE
// TABLE with its keys and options, CREATE INDEX, EMPTY, OPTIMIZE, DROP and
// RENAME TABLE and DROP INDEX with their IF [NOT] EXISTS rules.
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/cursor_fulltext_words.h"
#include "engine/cursor/cursor_test_helpers.h"
#include "sql_test_helpers.h"

namespace quarix {

namespace {

// Statements made through the helpers stay in the fixture's list and hold their tables open until
// statements.clear(). Tests clear it, and reset their own cursors, before a step that needs the
// table or its files released.
class DefinitionExecuteTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    syntaxOnly = false;
  }

  // Reports an engine error as a test failure instead of letting it escape, so the test goes on.
  // The returned reference is valid until statements.clear().
  TQueryStatement& Run(std::string_view sql) {
    TQueryStatement& s = NewStatement();
    try {
      s.Prepare(sql);
      s.Execute();
    } catch (const EQuarixEngineError& e) {
      ADD_FAILURE() << sql << ": " << e.what();
    }
    return s;
  }

  // The engine error a statement raises, prepared or run.
  TParseError FailureOf(std::string_view sql) {
    TQueryStatement& s = NewStatement();
    try {
      s.Prepare(sql, 1, 1);
      s.Execute();
    } catch (const EQuarixEngineError& e) {
      return {e.ErrorCode(), e.ErrorInfo().Message, e.ErrorInfo().Line, e.ErrorInfo().Column,
              e.what()};
    }
    ADD_FAILURE() << sql << " succeeded";
    // An empty error lets the caller's own checks go on and fail as well.
    return {};
  }

  // Reads the table without going through SQL. The caller owns the cursor, and the table stays
  // open until it is destroyed.
  std::unique_ptr<TDataCursor> Open(const std::string& name) {
    auto cursor = std::make_unique<TDataCursor>(*directory);
    cursor->SetTableName(name);
    cursor->OpenCursor();
    return cursor;
  }

  // Writes Ids 1 to rows and sets no other field. A second call on a table keyed by Id works only
  // once the table has been emptied, because the numbering starts at 1 again.
  void Fill(const std::string& name, int rows) {
    auto cursor = Open(name);
    TRecordBuffer r(*cursor);
    for (int i = 1; i <= rows; ++i) {
      r.Clear();
      r.Int("Id", i);
      cursor->AppendRecord(r.Span(), false);
    }
  }
};

// FieldNumbers has room for more fields than the key uses, so only the first FieldCount entries
// are compared.
std::vector<std::int16_t> KeyFields(const TIndexDesc& desc) {
  return {desc.FieldNumbers.begin(), desc.FieldNumbers.begin() + desc.FieldCount};
}

}  // namespace

TEST_F(DefinitionExecuteTest, CreateTablePutsThePrimaryKeyFirstWhereverWritten) {
  // The UNIQUE on Nombre is written before PRIMARY KEY, yet the primary index must come out as
  // number 0 and the unique one as number 1.
  Run("CREATE TABLE Ventas (Id INTEGER, Nombre VARCHAR(20) UNIQUE, "
      "Importe DECIMAL(12, 2) DESCRIPTION 'Importe neto', Nota MEMO, "
      "PRIMARY KEY (Nombre DESC, Id) DESCRIPTION 'Ventas del año' "
      "INDEX PAGE SIZE 8192 BLOB BLOCK SIZE 1024 USER MAJOR VERSION 2 USER MINOR VERSION 3)");
  // The table was created as Ventas: names are found in any case.
  auto t = Open("ventas");
  ASSERT_EQ(t->GetFieldCount(), 4);
  EXPECT_EQ(t->GetTableFieldDesc(2).Name, "Nombre");
  EXPECT_EQ(t->GetTableFieldDesc(2).Size, 20);
  EXPECT_EQ(t->GetTableFieldDesc(3).Scale, 2);
  EXPECT_EQ(t->GetTableFieldDesc(3).Description, "Importe neto");
  const TDataTable& table = t->Table();
  const TIndexDesc& primary = table.GetIndexDesc(0);
  // The order is that of the key clause, Nombre (2) and then Id (1), not that of the columns.
  EXPECT_EQ(KeyFields(primary), (std::vector<std::int16_t>{2, 1}));
  EXPECT_TRUE(primary.Unique);
  EXPECT_EQ(primary.DescendingFields[0], 1);
  // The count leaves the primary index out: it is 1 although indexes 0 and 1 both exist.
  ASSERT_EQ(table.GetIndexCount(), 1u);
  EXPECT_EQ(table.GetIndexDesc(1).Name, "Nombre");
  EXPECT_TRUE(table.GetIndexDesc(1).Unique);
  EXPECT_EQ(t->GetIndexPageSize(), 8192);
  EXPECT_EQ(t->GetBlobBlockSize(), 1024);
  EXPECT_EQ(t->GetUserMajorVersion(), 2);
  EXPECT_EQ(t->GetUserMinorVersion(), 3);
  EXPECT_EQ(t->GetDescription(), "Ventas del año");
  t.reset();

  // Without a key: the RecordID primary.
  Run("CREATE TABLE Simple (Id INTEGER)");
  EXPECT_TRUE(Open("Simple")->HasDefaultPrimaryIndex());

  // An existing table stays as it was with IF NOT EXISTS, else is refused.
  Fill("Simple", 3);
  // The new definition is ignored, not merged: the three rows remain.
  Run("CREATE TABLE IF NOT EXISTS Simple (Otro INTEGER)");
  EXPECT_EQ(Open("Simple")->GetRecordCount(), 3);
  EXPECT_EQ(FailureOf("CREATE TABLE Simple (Otro INTEGER)").Code, QUARIX_TABLEEXISTS);
}

TEST_F(DefinitionExecuteTest, WhatADescriptorCannotHoldIsRefusedWhereWritten) {
  const TParseError twice =
      FailureOf("CREATE TABLE d (a INTEGER PRIMARY KEY,\n b INTEGER, PRIMARY KEY (b))");
  EXPECT_EQ(twice.Code, QUARIX_SQLPARSE);
  EXPECT_EQ(twice.Line, 2);
  EXPECT_EQ(twice.Column, 13);

  // Built in code so the length is plain: 61 characters. The refusal points at the name, which
  // starts at column 17, right after "CREATE TABLE d (".
  const std::string longName(61, 'n');
  const TParseError name = FailureOf("CREATE TABLE d (" + longName + " INTEGER)");
  EXPECT_EQ(name.Code, QUARIX_SQLPARSE) << name.Message;
  EXPECT_EQ(name.Column, 17);
  const TParseError text =
      FailureOf("CREATE TABLE d (a VARCHAR(5) DEFAULT '" + std::string(101, 'x') + "')");
  EXPECT_EQ(text.Code, QUARIX_SQLPARSE) << text.Message;
  // None of the three refused statements may leave a table behind.
  EXPECT_FALSE(directory->TableExists("d", false, false));

  const TParseError key = FailureOf("CREATE TABLE d (a INTEGER, PRIMARY KEY (nada))");
  EXPECT_EQ(key.Message.rfind("Expected column name but instead found nada", 0), 0u) << key.Message;
}

TEST_F(DefinitionExecuteTest, CreateIndexAddsItAndReportsProgress) {
  Run("CREATE TABLE t (Id INTEGER, Nombre VARCHAR(10))");
  Fill("t", 50);
  std::vector<int> percents;
  TQueryStatement& s = NewStatement();
  // The lambda captures nothing and reaches the vector through the data pointer, so percents has
  // to outlive the statement's run.
  s.SetProgressCallback(&percents, [](void* data, std::uint16_t percent) {
    static_cast<std::vector<int>*>(data)->push_back(percent);
  });
  // RecordID is accepted as a key column although the table does not declare it, and is stored
  // under its own reserved field number.
  s.Prepare("CREATE NOCASE INDEX PorNombre ON t (Nombre DESC, RecordID)");
  s.Execute();
  auto t = Open("t");
  ASSERT_EQ(t->Table().GetIndexCount(), 1u);
  const TIndexDesc& index = t->Table().GetIndexDesc(1);
  EXPECT_EQ(index.Name, "PorNombre");
  EXPECT_TRUE(index.CaseInsensitive);
  EXPECT_EQ(KeyFields(index), (std::vector<std::int16_t>{2, kRecordIDFieldNo}));
  // Releases the table before the next statements work on it.
  t.reset();
  EXPECT_FALSE(percents.empty());

  // The name differs only in case, so it counts as the existing index, which keeps its first field
  // 2 (Nombre) instead of taking 1 (Id).
  Run("CREATE INDEX IF NOT EXISTS pornombre ON t (Id)");
  EXPECT_EQ(Open("t")->Table().GetIndexDesc(1).FieldNumbers[0], 2);
  const TParseError missing = FailureOf("CREATE INDEX i ON t (nosuch)");
  EXPECT_EQ(missing.Message,
            "Expected column name but instead found nosuch in CREATE INDEX SQL statement");
}

// A unique index over values already repeated would cost rows: the
// statement refuses it, the table keeping its rows and gaining no index,
// unless a data-lost handler answers that the build goes on. Then the
// repeated row goes, the index is built with its progress, and from then
// on it refuses a repeated value (here in another case: it is NOCASE).
TEST_F(DefinitionExecuteTest, CreateUniqueIndexLosesNoRowUnlessTheCallerAgrees) {
  Run("CREATE TABLE u (Id INTEGER PRIMARY KEY, Nombre VARCHAR(10))");
  for (int i = 1; i <= 40; ++i)
    Run("INSERT INTO u VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) + "')");
  // N7 repeats n7 only when case is ignored, so exactly one row of the 41 stands in the way of the
  // NOCASE index.
  Run("INSERT INTO u VALUES (41, 'N7')");
  // Frees the 41 insert statements, which would otherwise keep u open while the index is created.
  statements.clear();
  const char* create = "CREATE UNIQUE NOCASE INDEX PorNombre ON u (Nombre)";

  // Given tells an explicit answer from silence: without it the handler leaves continueWork as the
  // engine passed it, which shows the default. Causes and Percents record what the engine
  // reported.
  struct TAnswer {
    bool Continue = false;
    bool Given = false;
    std::vector<int> Causes{};
    std::vector<int> Percents{};
  };
  // Returns the engine's error code, or 0 when the statement succeeds, so that each outcome can be
  // compared directly. The callbacks are set before Prepare and Execute, and the statement is
  // freed before the table is opened to check it.
  const auto run = [&](TAnswer& answer, bool handler) {
    TQueryStatement& s = NewStatement();
    s.SetProgressCallback(&answer, [](void* data, std::uint16_t percent) {
      static_cast<TAnswer*>(data)->Percents.push_back(percent);
    });
    if (handler)
      s.SetDataLostCallback(
          &answer, [](void* data, std::uint8_t cause, std::string_view, bool& continueWork, bool&) {
            auto* a = static_cast<TAnswer*>(data);
            a->Causes.push_back(cause);
            if (a->Given) continueWork = a->Continue;
          });
    TErrorCode code = 0;
    try {
      s.Prepare(create);
      s.Execute();
    } catch (const EQuarixEngineError& e) {
      code = e.ErrorCode();
    }
    statements.clear();
    return code;
  };
  // Reopens the table each time, so it sees what is stored. The cursor closes when the lambda
  // returns, leaving u free for the next attempt.
  const auto unchanged = [&] {
    auto u = Open("u");
    EXPECT_EQ(u->Table().GetIndexCount(), 0u);
    EXPECT_EQ(u->GetRecordCount(), 41);
  };

  // No handler at all: nobody can agree to the loss, so the build is refused.
  TAnswer none;
  EXPECT_EQ(run(none, false), QUARIX_KEYVIOL);
  unchanged();
  // A handler that leaves the flag alone is asked once, and the refusal stands.
  TAnswer silent;
  EXPECT_EQ(run(silent, true), QUARIX_KEYVIOL);
  EXPECT_EQ(silent.Causes, std::vector<int>{dlKeyViolation});
  unchanged();
  TAnswer refuse{.Continue = false, .Given = true};
  EXPECT_EQ(run(refuse, true), QUARIX_KEYVIOL);
  unchanged();

  // One repeated row gives one report, and 41 rows become 40.
  TAnswer agree{.Continue = true, .Given = true};
  EXPECT_EQ(run(agree, true), 0);
  EXPECT_EQ(agree.Causes, std::vector<int>{dlKeyViolation});
  EXPECT_FALSE(agree.Percents.empty());
  {
    // The cursor lives in this block so that the table is closed before the INSERT below.
    auto u = Open("u");
    ASSERT_EQ(u->Table().GetIndexCount(), 1u);
    const TIndexDesc& index = u->Table().GetIndexDesc(1);
    EXPECT_TRUE(index.Unique);
    EXPECT_TRUE(index.CaseInsensitive);
    EXPECT_EQ(u->GetRecordCount(), 40);
  }
  // Id 42 is unused, so the violation can only come from the new index, where n8 is already
  // present.
  EXPECT_EQ(FailureOf("INSERT INTO u VALUES (42, 'n8')").Code, QUARIX_KEYVIOL);
  statements.clear();
  EXPECT_EQ(Open("u")->GetRecordCount(), 40);
}

TEST_F(DefinitionExecuteTest, MaintenanceStatementsAndTheirExistenceRules) {
  Run("CREATE TABLE t (Id INTEGER PRIMARY KEY, Nombre VARCHAR(10))");
  Fill("t", 12);
  // RowsAffected gives the rows removed here, and for OPTIMIZE the rows the table keeps.
  EXPECT_EQ(Run("EMPTY TABLE t").RowsAffected(), 12);
  EXPECT_EQ(Open("t")->GetRecordCount(), 0);
  Fill("t", 4);
  EXPECT_EQ(Run("OPTIMIZE TABLE t").RowsAffected(), 4);
  EXPECT_EQ(Open("t")->GetRecordCount(), 4);

  Run("CREATE INDEX i ON t (Nombre)");
  Run("DROP INDEX t.i");
  EXPECT_EQ(Open("t")->Table().GetIndexCount(), 0u);
  // The index went in the statement before, so IF EXISTS has nothing to do and must not raise an
  // error.
  Run("DROP INDEX IF EXISTS t.i");
  // PRIMARY names the primary index. Dropping it leaves the default one on RecordID, and a second
  // drop with IF EXISTS is accepted too.
  Run("DROP INDEX t.PRIMARY");
  EXPECT_TRUE(Open("t")->HasDefaultPrimaryIndex());
  Run("DROP INDEX IF EXISTS t.PRIMARY");
  // A table name alone does not say which index to drop.
  EXPECT_EQ(FailureOf("DROP INDEX t").Code, QUARIX_INVALIDINDEXNAME);

  Run("RENAME TABLE t TO u");
  EXPECT_FALSE(directory->TableExists("t", false, false));
  EXPECT_EQ(Open("u")->GetRecordCount(), 4);
  // From here t no longer exists under that name: the three IF EXISTS forms pass quietly, and the
  // plain DROP fails with the not-found code.
  Run("EMPTY TABLE IF EXISTS t");
  Run("RENAME TABLE IF EXISTS t TO v");
  Run("DROP TABLE IF EXISTS t");
  EXPECT_EQ(FailureOf("DROP TABLE t").Code, QUARIX_OSENOENT);
  Run("DROP TABLE u");
  EXPECT_FALSE(directory->TableExists("u", false, false));
}

TEST_F(DefinitionExecuteTest, ExportedColumnsImportBackIntoACopy) {
  Run("CREATE TABLE t (Id INTEGER, Nombre VARCHAR(10), Alta DATE)");
  // Day 31 cannot be taken for a month, so a swapped dd/mm on either side would show up as a wrong
  // or refused date.
  Run("INSERT INTO t VALUES (1, 'uno', '2026-01-31')");
  Run("INSERT INTO t VALUES (2, 'dos', NULL)");
  Run("INSERT INTO t VALUES (3, NULL, '2025-12-01')");
  const std::string file = folder.path() + "/t.txt";
  // Nombre is left out of the column list, so the file never holds it, and id is matched in any
  // case.
  TQueryStatement& out = Run("EXPORT TABLE t TO \"" + file +
                             "\" DELIMITER ';' WITH HEADERS COLUMNS (id, Alta) DATE 'dd/mm/yyyy'");
  EXPECT_EQ(out.RowsAffected(), 3);
  Run("CREATE TABLE copia (Id INTEGER, Nombre VARCHAR(10), Alta DATE)");
  // Delimiter, headers, columns and date format must match those of the export, since the file is
  // read back by them.
  TQueryStatement& in = Run("IMPORT TABLE copia FROM \"" + file +
                            "\" DELIMITER ';' WITH HEADERS COLUMNS (Id, Alta) DATE 'dd/mm/yyyy'");
  EXPECT_EQ(in.RowsAffected(), 3);

  auto original = Open("t");
  auto copy = Open("copia");
  TRecordBuffer a(*original);
  TRecordBuffer b(*copy);
  int rows = 0;
  // Both cursors advance together, so the comparison also requires the copy to hold its rows in
  // the original's order.
  while (original->GetNextRecord(a.Span()) == 0) {
    ASSERT_EQ(copy->GetNextRecord(b.Span()), 0);
    ++rows;
    EXPECT_EQ(b.GetInt("Id"), a.GetInt("Id"));
    // Null even where the original has text, because Nombre was in neither column list.
    EXPECT_TRUE(b.IsNull("Nombre"));
    // The null date of row 2 must come back as null, not as some date read from an empty field.
    EXPECT_EQ(b.IsNull("Alta"), a.IsNull("Alta"));
    EXPECT_EQ(b.GetInt("Alta"), a.GetInt("Alta"));
  }
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(FailureOf("EXPORT TABLE t TO x COLUMNS (nada)").Code, QUARIX_INVALIDFIELDNAME);
}

TEST_F(DefinitionExecuteTest, VerifyAndRepairReportTheirStepsAndLog) {
  Run("CREATE TABLE t (Id INTEGER PRIMARY KEY)");
  Fill("t", 30);
  struct TReports {
    std::vector<std::string> Steps;
    std::vector<std::string> Log;
  } reports;
  // One table serves both statements; reports is shared by the callbacks and filled while Execute
  // runs.
  for (const char* sql : {"VERIFY TABLE t", "REPAIR TABLE t FORCEINDEXREBUILD"}) {
    TQueryStatement& s = NewStatement();
    s.SetSteppedProgressCallback(&reports, [](void* data, std::string_view step, std::uint16_t) {
      static_cast<TReports*>(data)->Steps.emplace_back(step);
    });
    s.SetLogCallback(&reports, [](void* data, std::string_view text) {
      static_cast<TReports*>(data)->Log.emplace_back(text);
    });
    s.Prepare(sql);
    s.Execute();
    EXPECT_FALSE(reports.Steps.empty()) << sql;
    EXPECT_FALSE(reports.Log.empty()) << sql;
    // Emptied so that REPAIR cannot pass on what VERIFY reported.
    reports = {};
  }
  EXPECT_EQ(Open("t")->GetRecordCount(), 30);
  Run("VERIFY TABLE IF EXISTS nada");
  // A table of the current format has nothing to upgrade and stays whole.
  Run("UPGRADE TABLE t");
  EXPECT_EQ(Open("t")->GetRecordCount(), 30);
}

// VERIFY and REPAIR through SQL on a table whose data file was edited byte
// by byte: a note changed behind its record's hash and a record given
// another's RecordID. VERIFY logs each fault and changes nothing, REPAIR
// logs each as fixed, and a VERIFY after it is clean; every row stays.
TEST_F(DefinitionExecuteTest, VerifyAndRepairFindAndMendADamagedTable) {
  Run("CREATE TABLE libro (Id INTEGER PRIMARY KEY, Nota VARCHAR(20))");
  {
    // The cursor closes at the end of the block, before the file is edited directly.
    auto t = Open("libro");
    TRecordBuffer r(*t);
    for (int i = 1; i <= 30; ++i) {
      r.Clear();
      r.Int("Id", i).Text("Nota", "nota");
      t->AppendRecord(r.Span(), false);
    }
  }
  // The positions come from the open table and not from constants, so the edit follows the record
  // layout the engine uses.
  std::string dataPath;
  std::uint64_t firstRecord = 0;
  std::uint32_t recordLength = 0;
  std::uint32_t nota = 0;
  {
    auto t = Open("libro");
    dataPath = t->Table().DataFileName();
    firstRecord = t->Table().DataFile().GetFirstBufferOffset();
    recordLength = t->Table().GetRecordSize();
    nota = t->FieldDescByName("Nota").RecordOffset;
  }
  // Frees the CREATE statement, so nothing holds the table while its file is rewritten.
  statements.clear();
  std::vector<std::uint8_t> data;
  {
    std::ifstream in(dataPath, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Physical records count from 1: record 5 starts four record lengths after the first. The
  // pointer stays valid because data is not resized afterwards.
  const auto record = [&](int n) { return data.data() + firstRecord + (n - 1) * recordLength; };
  // Checks that all 30 records are in the file before bytes inside them are changed.
  ASSERT_GE(data.size(), firstRecord + 30 * recordLength);
  // The text starts one byte into the field, so nota + 2 is its second letter and "nota" becomes
  // "nXta".
  record(5)[nota + 2] = 'X';
  // Record 7 now carries the RecordID that record 3 already has.
  SetRecordID(std::span<std::uint8_t>(record(7), recordLength), 3);
  {
    std::ofstream out(dataPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
  }
  const std::string checksum =
      "Checksum for physical record # 5 (logical record ID of 5) is invalid and the data is most "
      "likely corrupted";
  const std::string recordId = "Record ID 3 for physical record # 7 is invalid";

  // Steps is a set because a step is reported again and again as it advances; Log keeps its order,
  // since the tests look at the first and last lines.
  struct TReports {
    std::set<std::string> Steps;
    std::vector<std::string> Log;
    bool Has(const std::string& line) const {
      return std::find(Log.begin(), Log.end(), line) != Log.end();
    }
  };
  // The callbacks write to a local, so the statement is freed before the function returns and
  // nothing can call back into it later. That also closes the table for the next check.
  const auto check = [&](const char* sql) {
    TReports reports;
    TQueryStatement& s = NewStatement();
    s.SetSteppedProgressCallback(&reports, [](void* p, std::string_view step, std::uint16_t) {
      static_cast<TReports*>(p)->Steps.emplace(step);
    });
    s.SetLogCallback(&reports, [](void* p, std::string_view text) {
      static_cast<TReports*>(p)->Log.emplace_back(text);
    });
    s.Prepare(sql);
    s.Execute();
    statements.clear();
    return reports;
  };
  // The whole log as text, shown when a check fails, since the fault may lie in another line.
  const auto all = [](const TReports& r) {
    std::string text;
    for (const std::string& line : r.Log) text += line + "\n";
    return text;
  };

  const TReports verified = check("VERIFY TABLE libro");
  EXPECT_TRUE(verified.Has(checksum)) << all(verified);
  EXPECT_TRUE(verified.Has(recordId)) << all(verified);
  EXPECT_EQ(verified.Log.front().rfind("Verification of table libro started at ", 0), 0u);
  EXPECT_TRUE(verified.Steps.count("Verifying record, index, and BLOB data")) << all(verified);
  // Verifying leaves the damage where it is.
  EXPECT_TRUE(check("VERIFY TABLE libro").Has(checksum));

  const TReports repaired = check("REPAIR TABLE libro");
  // The checksum is renewed over the bytes as they now are. The altered letter is kept, not
  // undone, which is why the last check expects nXta in row 5.
  EXPECT_TRUE(repaired.Has("Checksum for physical record # 5 (logical record ID of 5) is invalid, "
                           "every field holds a valid value: values kept and checksum renewed"))
      << all(repaired);
  // The repeated RecordID is reported with the same text as in VERIFY plus the note that it was
  // fixed.
  EXPECT_TRUE(repaired.Has(recordId + ", error fixed")) << all(repaired);
  EXPECT_EQ(repaired.Log.front().rfind("Repair of table libro started at ", 0), 0u);
  EXPECT_FALSE(repaired.Steps.empty());

  const TReports clean = check("VERIFY TABLE libro");
  // With no faults the log holds just its opening and closing lines.
  ASSERT_EQ(clean.Log.size(), 2u) << all(clean);
  EXPECT_EQ(clean.Log[1].rfind("Verification of table libro completed at ", 0), 0u);

  auto t = Open("libro");
  TRecordBuffer r(*t);
  // Both containers drop duplicates, so a size of 30 in each proves 30 distinct Ids and 30
  // distinct RecordIDs.
  std::map<int, std::string> rows;
  std::set<std::int32_t> ids;
  while (t->GetNextRecord(r.Span()) == 0) {
    rows[r.GetInt("Id")] = r.GetText("Nota");
    ids.insert(r.RecordID());
  }
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_EQ(ids.size(), 30u);
  // Every row still has its own text; only row 5 shows the edited letter.
  for (const auto& [id, text] : rows) EXPECT_EQ(text, id == 5 ? "nXta" : "nota") << id;
}

TEST_F(DefinitionExecuteTest, AlterTableKeepsFieldNumbersAndRows) {
  Run("CREATE TABLE t (Id INTEGER, Nombre VARCHAR(10), Viejo INTEGER, PRIMARY KEY (Id))");
  Run("INSERT INTO t VALUES (1, 'uno', 5)");
  Run("INSERT INTO t VALUES (2, 'dos', 6)");
  // A prepared statement holds its tables open until it is freed.
  statements.clear();
  // From Id, Nombre, Viejo: Nuevo goes in front, Nombre is renamed and widened, Viejo goes, and
  // Final, asked for at 99, lands at the end. That leaves Nuevo, Id, Apellido, Final.
  Run("ALTER TABLE t ADD Nuevo INTEGER AT 1, REDEFINE Nombre Apellido VARCHAR(20), "
      "DROP Viejo, ADD Final INTEGER AT 99");
  auto t = Open("t");
  std::vector<std::pair<std::string, int>> fields;
  for (int p = 1; p <= t->Table().GetFieldCount(); ++p)
    fields.emplace_back(t->GetTableFieldDesc(p).Name, t->GetTableFieldDesc(p).FieldNo);
  // The rows follow their columns by number; the stored table numbers its
  // fields by position again.
  EXPECT_EQ(fields, (std::vector<std::pair<std::string, int>>{
                        {"Nuevo", 1}, {"Id", 2}, {"Apellido", 3}, {"Final", 4}}));
  EXPECT_EQ(t->GetTableFieldDesc(3).Size, 20);
  TRecordBuffer r(*t);
  // The first row shows that values moved with their columns: Id is now field 2 and the old Nombre
  // field 3, while the added column is null.
  ASSERT_EQ(t->GetNextRecord(r.Span()), 0);
  EXPECT_EQ(r.GetInt("Id"), 1);
  EXPECT_EQ(r.GetText("Apellido"), "uno");
  EXPECT_TRUE(r.IsNull("Nuevo"));
  t.reset();

  // The key: ADD only over the default one, or after DROP PRIMARY KEY.
  const TParseError add = FailureOf("ALTER TABLE t\n  ADD PRIMARY KEY (Apellido)");
  EXPECT_EQ(add.Message,
            "Cannot REDEFINE an existing primary index using the ADD keyword in ALTER TABLE SQL "
            "statement");
  EXPECT_EQ(add.Line, 2);
  EXPECT_EQ(add.Column, 7);
  // The clauses take effect in order, so the drop makes room for the new key within one statement.
  Run("ALTER TABLE t DROP PRIMARY KEY, ADD PRIMARY KEY (Apellido)");
  EXPECT_EQ(Open("t")->Table().GetIndexDesc(0).FieldNumbers[0], 3);

  const TParseError twice = FailureOf("ALTER TABLE t ADD Id INTEGER");
  EXPECT_EQ(twice.Message.rfind("Duplicate Id column not allowed", 0), 0u) << twice.Message;
  // The column exists, so nothing is added: the field count below is still 4.
  Run("ALTER TABLE t ADD IF NOT EXISTS Id INTEGER");
  const TParseError missing = FailureOf("ALTER TABLE t DROP Nada");
  EXPECT_EQ(missing.Message.rfind("Expected column name but instead found Nada", 0), 0u)
      << missing.Message;
  Run("ALTER TABLE IF EXISTS nada ADD c INTEGER");

  // A column an index uses cannot go: the index would name a missing field.
  const TParseError indexed = FailureOf("ALTER TABLE t DROP Apellido");
  EXPECT_EQ(indexed.Code, QUARIX_INVALIDIDXDESC) << indexed.What;
  // The refused ALTER leaves both rows and all four columns in place.
  EXPECT_EQ(Open("t")->GetRecordCount(), 2);
  EXPECT_EQ(Open("t")->Table().GetFieldCount(), 4);
}

TEST_F(DefinitionExecuteTest, AnAlterThatChangesNothingLeavesTheFilesAlone) {
  Run("CREATE TABLE t (Id INTEGER DESCRIPTION 'antes' USER MAJOR VERSION 3)");
  Fill("t", 3);
  const std::string data = folder.path() + "/t" + engine.TableDataExtension;
  ASSERT_TRUE(std::filesystem::exists(data)) << data;
  // Every file of the table, bytes and time.
  using TFiles = std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>>;
  // Takes a snapshot of the files whose names start with "t.". The map orders them by name,
  // because a directory is listed in no fixed order.
  const auto files = [&] {
    TFiles found;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("t.", 0) != 0) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      found[name] = {std::string(std::istreambuf_iterator<char>(in), {}), entry.last_write_time()};
    }
    return found;
  };
  const TFiles before = files();
  // Without the data file in the snapshot the comparison below could pass on nothing.
  ASSERT_TRUE(before.count("t" + engine.TableDataExtension));
  // Prepared apart from Execute so that the flag can be read first: an ALTER without clauses needs
  // no restructure.
  TQueryStatement& nothing = Prepare("ALTER TABLE t");
  EXPECT_FALSE(nothing.Query()->RestructureNeeded);
  nothing.Execute();
  statements.clear();
  const TFiles after = files();
  // Together with the loop this excludes added and removed files as well as rewritten ones.
  EXPECT_EQ(after.size(), before.size());
  for (const auto& [name, file] : before) {
    ASSERT_TRUE(after.count(name)) << name;
    // Compared inside EXPECT_TRUE so that a failure does not print the binary contents of the
    // file.
    EXPECT_TRUE(after.at(name).first == file.first) << name << " changed";
    EXPECT_EQ(after.at(name).second, file.second) << name;
  }

  TQueryStatement& described = Prepare("ALTER TABLE t DESCRIPTION 'después'");
  EXPECT_TRUE(described.Query()->RestructureNeeded);
  // The statement gives no version, so 3 is carried over from the table; otherwise the rebuild
  // would lose it.
  EXPECT_EQ(described.Query()->UserMajorVersion, 3);
  described.Execute();
  auto t = Open("t");
  EXPECT_EQ(t->GetDescription(), "después");
  EXPECT_EQ(t->GetUserMajorVersion(), 3);
  EXPECT_EQ(t->GetRecordCount(), 3);
}

TEST_F(DefinitionExecuteTest, CreateTableTakesEveryTableOption) {
  Run("CREATE TABLE Clave (Id AUTOINC, Nombre VARCHAR(20), Nota MEMO, "
      "TEXT INDEX (Nombre, Nota) STOP WORDS 'el la' SPACE CHARS ' -' INCLUDE CHARS '#' "
      "LOCALE CODE 0 ENCRYPTED WITH 'secreto' LAST AUTOINC 100)");
  // The CREATE carries its password in the text, while opening the encrypted table through a
  // cursor relies on the session's passwords, so it is added before Open.
  session->AddPassword("secreto");
  auto t = Open("Clave");
  EXPECT_TRUE(t->IsEncrypted());
  EXPECT_EQ(t->GetLastAutoIncValue(), 100);
  // The text index is reached by a number of its own; its fields are Nombre (2) and Nota (3).
  const TIndexDesc& text = t->Table().GetIndexDesc(kFullTextIndexNo);
  EXPECT_EQ(text.FieldNumbers[0], 2);
  EXPECT_EQ(text.FieldNumbers[1], 3);
  // The single string 'el la' is split at the blank into two stop words.
  const TLocaleStringList& words = t->TextIndex().GetStopWords();
  ASSERT_EQ(words.Count(), 2u);
  EXPECT_EQ(words[0], "el");
  EXPECT_EQ(words[1], "la");
  const TTextCharSet space = t->TextIndex().GetSpaceChars();
  // Each character of ' -' counts on its own, and the given set leaves letters out.
  EXPECT_TRUE(InCharSet(space, ' '));
  EXPECT_TRUE(InCharSet(space, '-'));
  EXPECT_FALSE(InCharSet(space, 'a'));
  EXPECT_TRUE(InCharSet(t->TextIndex().GetIncludeChars(), '#'));
}

TEST_F(DefinitionExecuteTest, MemosSurviveAlterOptimizeAndSaveResult) {
  Run("CREATE TABLE m (Id INTEGER, Nota MEMO)");
  std::map<int, std::string> notes;
  for (int i = 1; i <= 12; ++i) {
    // Each note has its own letter and length, from 150 b's to 1800 m's, so swapped or cut notes
    // show up.
    notes[i] = std::string(static_cast<std::size_t>(i) * 150, static_cast<char>('a' + i));
    Run("INSERT INTO m VALUES (" + std::to_string(i) + ", '" + notes[i] + "')");
  }
  statements.clear();
  const auto read = [&](const std::string& table) {
    std::map<int, std::string> out;
    auto cursor = Open(table);
    TRecordBuffer r(*cursor);
    // Looked up by name each time, because the ALTER below moves Nota from field 2 to field 3.
    const int nota = r.Field("Nota");
    while (cursor->GetNextRecord(r.Span()) == 0) {
      // OpenBlob gives the size for the buffer, GetBlob fills it from offset 0, and FreeBlob lets
      // go of the value before the cursor moves to the next record.
      const std::uint32_t size =
          cursor->Blobs().OpenBlob(nota, r.Span(), false, false, kBlobOpenRead);
      std::string text(size, '\0');
      cursor->Blobs().GetBlob(
          nota, r.Span(), false,
          std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), size), 0);
      cursor->Blobs().FreeBlob(nota, r.Span(), false);
      out[r.GetInt("Id")] = text;
    }
    return out;
  };
  // Checks the starting point first, so that a later mismatch can be blamed on the statement in
  // between.
  EXPECT_EQ(read("m"), notes);
  Run("ALTER TABLE m ADD Extra INTEGER AT 1");
  statements.clear();
  EXPECT_EQ(read("m"), notes);
  Run("OPTIMIZE TABLE m");
  statements.clear();
  EXPECT_EQ(read("m"), notes);
  TQueryStatement& s = NewStatement();
  s.SetRequestLive(true);
  s.Prepare("SELECT * FROM m");
  s.Execute();
  s.SaveResult("", "copia");
  statements.clear();
  EXPECT_EQ(read("copia"), notes);
}

// Binary BLOB and graphic values (every byte value, embedded zeros, one
// over many blocks) beside a memo keep every byte through ALTER, OPTIMIZE,
// and SaveResult of a live and of a canned result; each save reports its
// progress up to 100, and the canned one copies exactly the rows it holds.
TEST_F(DefinitionExecuteTest, BlobValuesSurviveAlterOptimizeAndBothKindsOfSaveResult) {
  Run("CREATE TABLE b (Id INTEGER PRIMARY KEY, Nota MEMO, Datos BLOB, Foto GRAPHIC)");
  using TValues = std::map<int, std::array<std::string, 3>>;
  TValues values;
  for (int i = 1; i <= 10; ++i) {
    // Row 4 gets 9000 bytes, the others 61 to 610. Steps of 7 modulo 256 visit all byte values
    // within 256 bytes, so rows 4 to 10 contain each of them.
    std::string bytes(static_cast<std::size_t>(i == 4 ? 9000 : i * 61), '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k)
      bytes[k] = static_cast<char>((k * 7 + static_cast<std::size_t>(i)) % 256);
    std::string picture(static_cast<std::size_t>(i * 13), static_cast<char>(0xFF));
    // A leading zero would empty the value if any step treated it as a C string.
    picture[0] = '\0';
    // Rows 3, 6 and 9 have no picture, which puts nulls among the values.
    values[i] = {"nota " + std::to_string(i), bytes, i % 3 == 0 ? std::string() : picture};
  }
  {
    // The values go in as parameters: a flag byte, then length and pointer.
    std::vector<TFieldDesc> descs(4);
    for (std::size_t n = 0; n < descs.size(); ++n) {
      descs[n].FieldNo = static_cast<std::uint16_t>(n + 1);
      descs[n].FieldType = n == 0 ? ftInteger : ftBlob;
      descs[n].SubType = n == 1 ? fstMemo : (n == 3 ? fstGraphic : fstNone);
      descs[n].PhysicalSize = n == 0 ? 4 : 12;
      // The integer takes 5 bytes, a flag and 4 of data. Each blob takes 13: a flag, a 4-byte
      // length and an 8-byte pointer. The offsets are 0, 5, 18 and 31, and the record is 44 bytes
      // long.
      descs[n].RecordOffset = static_cast<std::uint16_t>(n == 0 ? 0 : 5 + (n - 1) * 13);
    }
    TQueryStatement& insert = Prepare("INSERT INTO b VALUES (?, ?, ?, ?)");
    for (const auto& [id, row] : values) {
      std::vector<std::uint8_t> record(5 + 3 * 13, 0);
      record[0] = 1;
      std::memcpy(&record[1], &id, 4);
      for (std::size_t n = 1; n <= 3; ++n) {
        const std::string& value = row[n - 1];
        // Leaves the flag byte at 0, so the parameter is null.
        if (value.empty()) continue;
        std::uint8_t* at = &record[descs[n].RecordOffset];
        const auto length = static_cast<std::int32_t>(value.size());
        // The record carries the address and not the bytes, so the string in values must stay
        // alive until Execute has run.
        const char* p = value.data();
        at[0] = 1;
        std::memcpy(at + 1, &length, 4);
        std::memcpy(at + 5, &p, sizeof p);
      }
      // The statement is prepared once and run again for each row with a fresh parameter record.
      insert.SetParamValues(4, descs, record.data(), record.size());
      insert.Execute();
    }
  }
  statements.clear();

  const auto read = [&](const std::string& table) {
    TValues out;
    auto cursor = Open(table);
    TRecordBuffer r(*cursor);
    while (cursor->GetNextRecord(r.Span()) == 0) {
      std::array<std::string, 3>& row = out[r.GetInt("Id")];
      const char* names[] = {"Nota", "Datos", "Foto"};
      for (std::size_t n = 0; n < 3; ++n) {
        const int field = r.Field(names[n]);
        // A null stays an empty string in the result, the same form values uses for a missing
        // picture, so the maps can be compared whole.
        if (r.IsNull(names[n])) continue;
        const std::uint32_t size =
            cursor->Blobs().OpenBlob(field, r.Span(), false, false, kBlobOpenRead);
        row[n].assign(size, '\0');
        cursor->Blobs().GetBlob(
            field, r.Span(), false,
            std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(row[n].data()), size), 0);
        cursor->Blobs().FreeBlob(field, r.Span(), false);
      }
    }
    return out;
  };
  ASSERT_EQ(read("b"), values);
  // Moves the three blob columns up by one; read finds them by name.
  Run("ALTER TABLE b ADD Extra INTEGER AT 2");
  statements.clear();
  EXPECT_EQ(read("b"), values);
  Run("OPTIMIZE TABLE b");
  statements.clear();
  EXPECT_EQ(read("b"), values);

  // Runs the query as a live or canned result, saves it as a new table and checks the progress.
  // The caller then compares the rows.
  const auto save = [&](const char* sql, bool live, const std::string& into) {
    std::vector<int> percents;
    TQueryStatement& s = NewStatement();
    s.SetRequestLive(live);
    s.Prepare(sql);
    s.Execute();
    EXPECT_EQ(s.ResultLive(), live) << sql;
    // Set after Execute, so the percentages belong to the save alone.
    s.SetProgressCallback(&percents, [](void* data, std::uint16_t percent) {
      static_cast<std::vector<int>*>(data)->push_back(percent);
    });
    s.SaveResult("", into);
    // Frees the statement before its callback target goes out of scope and before the saved table
    // is read.
    statements.clear();
    EXPECT_FALSE(percents.empty()) << sql;
    // back() on an empty vector is undefined, and the check above does not stop the test.
    if (!percents.empty()) {
      EXPECT_EQ(percents.back(), 100) << sql;
    }
    // Progress may repeat a value but must not go back.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << sql;
  };
  save("SELECT * FROM b", true, "viva");
  EXPECT_EQ(read("viva"), values);
  save("SELECT Id, Nota, Datos, Foto FROM b WHERE Id > 3 ORDER BY Id DESC", false, "enlatada");
  // Drops Ids 1 to 3 and leaves the seven rows 4 to 10 that the WHERE selects, the 9000-byte value
  // among them.
  TValues some = values;
  some.erase(some.begin(), some.find(4));
  EXPECT_EQ(read("enlatada"), some);
  auto copy = Open("enlatada");
  EXPECT_EQ(copy->GetFieldCount(), 4);
  // The canned result must keep the difference between a plain blob and a graphic when it becomes
  // a table.
  EXPECT_EQ(copy->GetTableFieldDesc(3).SubType, fstNone);
  EXPECT_EQ(copy->GetTableFieldDesc(4).SubType, fstGraphic);
}

namespace {

// Answers for the name ventas alone and leaves directory untouched for others. The data pointer
// must refer to a string that outlives the session's use of the hook.
void ResolveToFolder(void* data, std::string_view name, std::string& directory, std::size_t) {
  if (name == "ventas") directory = *static_cast<std::string*>(data);
}

// Grants each request by returning without an error.
void AllowEverything(void*, TDataDirectory*, std::uint8_t) {}

class ServerDefinitionTest : public DefinitionExecuteTest {
 protected:
  void SetUp() override {
    // The engine type is set before the base SetUp runs, and the hooks after it, once the session
    // is in use.
    ASSERT_TRUE(engine.SetEngineType(TEngineType::etServer));
    DefinitionExecuteTest::SetUp();
    path = folder.path();
    // The hook keeps the address of path, which is why path is a member and not a local.
    session->SetResolveDatabaseHook(&path, ResolveToFolder);
    session->SetCheckRightsHook(nullptr, AllowEverything);
  }
  std::string path;
};

}  // namespace

TEST_F(ServerDefinitionTest, TextFilesStayInsideTheDatabaseFolder) {
  Run("CREATE TABLE t (Id INTEGER)");
  Fill("t", 2);
  // Gives the refusal a user name to report.
  session->SetUserName("contable");
  // Three ways out of the folder: a parent step, an absolute path, and a path that enters sub but
  // climbs two levels, ending one above the folder. The last does not begin with "..", so looking
  // at the start alone would miss it.
  for (const char* sql : {"EXPORT TABLE t TO \"../x.txt\"", "EXPORT TABLE t TO \"/tmp/x.txt\"",
                          "IMPORT TABLE t FROM \"sub/../../x.txt\""}) {
    const TParseError e = FailureOf(sql);
    EXPECT_EQ(e.Code, QUARIX_REMOTENOTAUTH) << sql;
    // The refusal names the user and the database, as the server's own do.
    EXPECT_NE(e.What.find("'contable'"), std::string::npos) << e.What;
    EXPECT_NE(e.What.find("'" + directory->DatabaseName() + "'"), std::string::npos) << e.What;
  }
  // A plain name is accepted and resolved against the database folder, not the process's working
  // directory.
  EXPECT_EQ(Run("EXPORT TABLE t TO \"t.txt\"").RowsAffected(), 2);
  EXPECT_TRUE(std::filesystem::exists(folder.path() + "/t.txt"));
}

}  // namespace quarix
