// The statement handle on a real directory: preparing the statements that
// only resolve their table, the parameters and their values, a second
// prepare, server sessions and the plan lines.
#include <cstring>
#include <filesystem>

#include "engine/core/format/field_desc.h"
#include "engine/core/format/field_types.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_token.h"
#include "param_record.h"
#include "sql_test_helpers.h"

namespace quarix {
namespace {

using StatementHandle = SqlTest;

// One statement text and what its prepare must leave behind. An empty TableName marks a statement
// without a target table, and Where is then not looked at.
struct TResolveCase {
  std::string Text;
  std::uint8_t Kind;
  std::string TableName;
  // "" for the statement's directory, "Memory", or a folder below the
  // test folder.
  std::string Where;
};

TEST_F(StatementHandle, MaintenanceStatementsResolveTheirTable) {
  const std::string sub = folder.path() + "/Otra";
  std::filesystem::create_directory(sub);
  const std::vector<TResolveCase> cases = {
      {"EMPTY TABLE t", skEmptyTable, "t", ""},
      {"OPTIMIZE TABLE \"t.dat\"", skOptimizeTable, "t", ""},
      {"EXPORT TABLE Memory\\t TO f", skExportTable, "t", "Memory"},
      {"IMPORT TABLE \"\\Memory\\t\" FROM f", skImportTable, "t", "Memory"},
      {"VERIFY TABLE \"" + sub + "/t.dat\"", skVerifyTable, "t", "Otra"},
      {"REPAIR TABLE [" + sub + "\\Clientes.DAT]", skRepairTable, "Clientes", "Otra"},
      {"UPGRADE TABLE t", skUpgradeTable, "t", ""},
      {"DROP TABLE IF EXISTS t", skDropTable, "t", ""},
      {"RENAME TABLE t TO u", skRenameTable, "t", ""},
      {"DROP INDEX t.i", skDropIndex, "t", ""},
      {"START TRANSACTION WITH t", skStartTransaction, "", ""},
      {"ROLLBACK", skRollback, "", ""},
      {"COMMIT WORK", skCommit, "", ""},
  };
  for (const TResolveCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TQueryStatement& s = Prepare(c.Text);
    EXPECT_EQ(s.StatementKind(), c.Kind);
    EXPECT_EQ(s.TableName(), c.TableName);
    EXPECT_EQ(s.ParamCount(), 0);
    EXPECT_FALSE(s.ResultLive());
    const TDataQuery& q = *s.Query();
    // START TRANSACTION WITH t names a table too, yet it leaves TableName() empty, with no target
    // directory and no cursor. The checks further down need both, so these cases stop here.
    if (c.TableName.empty()) {
      EXPECT_EQ(q.TargetDirectory, nullptr);
      EXPECT_EQ(s.GetResultCursor(), nullptr);
      continue;
    }
    ASSERT_NE(q.TargetDirectory, nullptr);
    ASSERT_NE(q.ResultCursor, nullptr);
    // Resolved, not opened: the table does not even exist.
    EXPECT_FALSE(q.ResultCursor->IsOpen());
    if (c.Where.empty()) {
      EXPECT_EQ(q.TargetDirectory, directory);
    } else if (c.Where == "Memory") {
      EXPECT_TRUE(q.TargetDirectory->IsMemory());
    } else {
      // DirectoryPath() ends in a slash, so "Otra" is compared as the test folder plus "/Otra/".
      // The REPAIR case also shows that a backslash before the table name and an upper-case .DAT
      // are accepted.
      EXPECT_EQ(q.TargetDirectory->DirectoryPath(), folder.path() + "/" + c.Where + "/");
    }
  }
  // Every directory reference goes with its statement.
  statements.clear();
  // The one reference left is held outside the statements, so a statement that kept its own would
  // show as a count above 1.
  EXPECT_EQ(directory->RefCount(), 1);
}

TEST_F(StatementHandle, TableNamesLongerThanAShortStringAreRefused) {
  const std::string name(256, 'x');
  // The text before the name takes 38 characters, so a message cut at 255 holds 217 of the 256 x's
  // and nothing of its ending.
  const TParseError e = ErrorOf("EMPTY TABLE " + name);
  // Messages are short strings too.
  EXPECT_EQ(e.Message,
            ("Expected table name but instead found " + name + " in EMPTY TABLE SQL statement")
                .substr(0, 255));
  // One character less is accepted, but the name is cut to 60 characters rather than refused.
  EXPECT_EQ(Prepare("EMPTY TABLE " + std::string(255, 'x')).TableName().size(), 60u);
}

TEST_F(StatementHandle, RowLimitAndLiveRequestReachTheSelectOnly) {
  TQueryStatement& fresh = NewStatement();
  EXPECT_EQ(fresh.MaxRowCount(), -1);

  TQueryStatement& s = NewStatement();
  s.SetRequestLive(true);
  s.SetMaxRowCount(25);
  s.Prepare("SELECT a FROM t");
  EXPECT_EQ(s.Query()->RowLimit, 25);
  EXPECT_TRUE(s.Query()->LiveRequested);
  // The limit can still be changed after the prepare: it goes straight to the query already made.
  s.SetMaxRowCount(30);
  EXPECT_EQ(s.Query()->RowLimit, 30);

  TQueryStatement& d = NewStatement();
  d.SetMaxRowCount(25);
  d.Prepare("DELETE FROM t");
  // The 25 set before the prepare stays out of a DELETE, whose limit keeps the -1 that means none
  // was set. LiveRequested is true here although nobody called SetRequestLive on this statement.
  EXPECT_EQ(d.Query()->RowLimit, -1);
  EXPECT_TRUE(d.Query()->LiveRequested);
}

TEST_F(StatementHandle, ASecondPrepareKeepsNothingOfTheFirst) {
  TQueryStatement& s = Prepare("SELECT a FROM t WHERE a = ? AND b = ?");
  EXPECT_EQ(s.ParamCount(), 2);
  s.Prepare("DELETE FROM u");
  EXPECT_EQ(s.StatementKind(), skDelete);
  EXPECT_EQ(s.ParamCount(), 0);
  EXPECT_TRUE(s.Params().empty());
  EXPECT_EQ(s.TableName(), "u");
  EXPECT_EQ(s.Query()->SourceTables.size(), 1u);
  // Nor does a failed one leave the earlier statement behind.
  EXPECT_THROW(s.Prepare("SELECT a FROM x WHERE"), EQuarixEngineError);
  // The parse had passed FROM when it failed on the missing condition, so the query already holds
  // x from the new text and no longer u from the one before.
  ASSERT_EQ(s.Query()->SourceTables.size(), 1u);
  EXPECT_EQ(s.Query()->SourceTables[0]->TableName, "x");
  EXPECT_TRUE(s.TableName().empty());
}

// A statement whose prepare failed is half made; running it anyway must be
// refused, not reach the parts the prepare never set up.
TEST_F(StatementHandle, AStatementWhosePrepareFailedIsNotRun) {
  // Set before the first Prepare, because the CREATE TABLE must really run for the SELECT
  // statements on t to find their table.
  syntaxOnly = false;
  Prepare("CREATE TABLE t (a INTEGER)").Execute();
  TQueryStatement& s = Prepare("SELECT a FROM t");
  // The texts fail at different points: a missing condition, a column that t does not have and a
  // missing table name. The same statement object is used throughout, so the later texts follow a
  // failed prepare, not a good one.
  for (const char* text : {"SELECT a FROM x WHERE", "SELECT nosuch FROM t", "DELETE FROM"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(s.Prepare(text), EQuarixEngineError);
    try {
      s.Execute();
      // Unlike FAIL, this does not leave the test, so the remaining texts are still tried.
      ADD_FAILURE() << "a half-made statement ran";
    } catch (const EQuarixEngineError& e) {
      // The code tells the refusal apart from an engine error raised later, by running into the
      // unfinished parts.
      EXPECT_EQ(e.ErrorCode(), QUARIX_SQLEXEC);
    }
  }
  // The refusal is not final: a good prepare makes the same statement usable again.
  s.Prepare("SELECT a FROM t");
  EXPECT_NO_THROW(s.Execute());
}

TEST_F(StatementHandle, ParameterValuesAreCopiedIntoTheMarkers) {
  TQueryStatement& s = Prepare("SELECT a FROM t WHERE a = ? AND b = ? AND c = ?");
  ASSERT_EQ(s.ParamCount(), 3);
  TParamRecord r;
  r.SetInt(42);
  r.SetText("hola");
  const std::string memo = "texto largo";
  r.SetMemo(memo, static_cast<std::int32_t>(memo.size()));

  // More values than markers: only as many as there are markers.
  std::vector<TFieldDesc> descs = r.descs;
  // The fourth value repeats the first descriptor, so its bytes are valid and only the missing
  // marker keeps it out.
  descs.push_back(r.descs[0]);
  s.SetParamValues(4, descs, r.bytes.data(), r.bytes.size());
  const auto& p = s.Params();
  EXPECT_FALSE(p[0]->isNull);
  EXPECT_EQ(p[0]->type, ftInteger);
  std::int32_t v = 0;
  std::memcpy(&v, p[0]->Value(), 4);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(p[1]->type, ftString);
  EXPECT_EQ(p[1]->size, 11);
  EXPECT_EQ(p[1]->StringValue(), "hola");
  EXPECT_EQ(p[2]->type, ftBlob);
  // A blob's size counts one byte more than its text: the 11 characters of the memo give 12, while
  // StringValue() returns just the 11.
  EXPECT_EQ(p[2]->size, static_cast<std::int32_t>(memo.size()) + 1);
  EXPECT_EQ(p[2]->StringValue(), memo);

  // Fewer values: the other markers are NULL, not the last execute's.
  s.SetParamValues(1, r.descs, r.bytes.data(), r.bytes.size());
  EXPECT_FALSE(p[0]->isNull);
  EXPECT_TRUE(p[1]->isNull);
  EXPECT_TRUE(p[2]->isNull);

  // With the first byte of the record at 0 the first value reads as NULL, although its descriptor
  // and the rest of its bytes are unchanged.
  r.bytes[0] = 0;
  s.SetParamValues(1, r.descs, r.bytes.data(), r.bytes.size());
  EXPECT_TRUE(p[0]->isNull);
}

TEST_F(StatementHandle, ParameterValuesReachingPastTheBufferAreRefused) {
  TQueryStatement& s = Prepare("SELECT a FROM t WHERE a = ? AND b = ? AND c = ?");
  TParamRecord r;
  r.SetInt(7);
  r.SetText("x");
  const std::string memo = "abc";
  r.SetMemo(memo, 3);
  // This call must succeed: it shows that the unchanged record is accepted, and it gives the
  // markers the values that the refused calls have to leave alone.
  s.SetParamValues(3, r.descs, r.bytes.data(), r.bytes.size());
  ASSERT_FALSE(s.Params()[0]->isNull);

  // Gives false both when the call succeeds and when it fails with another engine error. The bytes
  // are taken from r by reference, so later changes to r count.
  const auto refused = [&](std::vector<TFieldDesc> descs, std::size_t size) {
    try {
      s.SetParamValues(3, descs, r.bytes.data(), size);
    } catch (const EQuarixEngineError& e) {
      return e.ErrorCode() == QUARIX_UNCOMPRESS;
    }
    return false;
  };
  EXPECT_TRUE(refused(r.descs, r.bytes.size() - 1));
  std::vector<TFieldDesc> beyond = r.descs;
  beyond[1].RecordOffset = 60000;
  EXPECT_TRUE(refused(beyond, r.bytes.size()));
  std::vector<TFieldDesc> wide = r.descs;
  // Here the offset is good and only the width is wrong, so checking where a value starts is not
  // enough.
  wide[0].PhysicalSize = 400;
  EXPECT_TRUE(refused(wide, r.bytes.size()));
  // Taken as an unsigned 32-bit count, -1 would be 4294967295 bytes, so the sign matters to the
  // range check.
  r.SetMemo(memo, -1);
  EXPECT_TRUE(refused(r.descs, r.bytes.size()));
  // A refused call copies nothing: the markers keep the values they had.
  EXPECT_FALSE(s.Params()[0]->isNull);
  EXPECT_EQ(s.Params()[1]->StringValue(), "x");
}

TEST_F(StatementHandle, CallbacksByStatementKind) {
  // By these conditions kind 9 has Progress alone, 16 has Progress and DataLost, 12 has
  // SteppedProgress and Log, and 5 has none. The kind is cast to int for the message because a
  // uint8_t would print as a character.
  for (std::uint8_t kind = 1; kind <= 20; ++kind) {
    const TStatementCallbacks c = CallbacksOfKind(kind);
    EXPECT_EQ(c.QueryProgress, kind <= 4) << int(kind);
    EXPECT_EQ(c.Progress, kind == 6 || kind == 16 || (kind >= 8 && kind <= 10)) << int(kind);
    EXPECT_EQ(c.DataLost, kind == 6 || kind == 16) << int(kind);
    EXPECT_EQ(c.SteppedProgress, kind >= 11 && kind <= 13) << int(kind);
    EXPECT_EQ(c.Log, kind >= 11 && kind <= 13) << int(kind);
  }
}

TEST_F(StatementHandle, ExecutionErrorsCarryTheDatabaseName) {
  TQueryStatement& s = NewStatement();
  try {
    s.RaiseExecutionError("No transaction in progress");
    FAIL();
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_SQLEXEC);
    EXPECT_EQ(e.ErrorInfo().Message, "No transaction in progress");
    // The call passes only the message; the database name is added from the statement's directory.
    EXPECT_EQ(e.ErrorInfo().DatabaseName, directory->GetDatabaseName());
  }
}

TEST_F(StatementHandle, PlanLinesWrapAtEightyColumnsOutsideQuotes) {
  TQueryStatement& s = NewStatement();
  const std::string quoted = "'no break, here - at all in this quoted text'";
  std::string text;
  while (text.size() < 200) text += "alpha,beta-gamma delta " + quoted + " ";
  // Three pieces of 69 characters make 207, and the cut to 200 falls inside the third quoted part.
  // The text therefore ends with a quote open, which is why the loop below counts quotes only
  // where a line is broken.
  text.resize(200);
  s.Query()->AddPlanLine(text);
  s.Query()->AddPlanLine("");
  // A wrapped line stays one entry with the breaks inside it, and an empty line is an entry too.
  ASSERT_EQ(s.PlanLines().size(), 2u);
  EXPECT_EQ(s.PlanLines()[1], "");
  const std::string& wrapped = s.PlanLines()[0];

  std::string joined;
  std::size_t start = 0;
  int lines = 0;
  for (;;) {
    const std::size_t end = wrapped.find("\r\n", start);
    const std::string line = wrapped.substr(start, end - start);
    ++lines;
    EXPECT_LE(line.size(), 80u) << line;
    joined += line;
    if (end == std::string::npos) break;
    // A break comes after the separator and does not replace it; otherwise the joined lines could
    // not equal the text.
    EXPECT_NE(std::string(" ,-").find(line.back()), std::string::npos) << line;
    // joined holds everything from the start of the text, so an even number of quotes means that
    // the break lies outside them.
    EXPECT_EQ(std::count(joined.begin(), joined.end(), '\'') % 2, 0) << "inside quotes: " << line;
    start = end + 2;
  }
  EXPECT_GE(lines, 3);
  EXPECT_EQ(joined, text);
  // Without a separator there is nowhere to break, and the line stays longer than 80.
  EXPECT_EQ(WrapPlanLine(std::string(100, 'x')), std::string(100, 'x'));
  // The space is the 80th character and still fits, so the break follows it. With 80 x's, as in
  // the next check, it would be the 81st, and the line stays whole.
  EXPECT_EQ(WrapPlanLine(std::string(79, 'x') + " yy"), std::string(79, 'x') + " \r\nyy");
  EXPECT_EQ(WrapPlanLine(std::string(80, 'x') + " yy"), std::string(80, 'x') + " yy");
  // A break already in the text starts the column count again: the 79 x's and their space fill a
  // line of their own.
  EXPECT_EQ(WrapPlanLine("a\r\n" + std::string(79, 'x') + " y"),
            "a\r\n" + std::string(79, 'x') + " \r\ny");
}

// ---- A session that the database server runs for a client ----

struct TRightsLog {
  std::vector<std::pair<std::string, int>> Checks;
  std::string Folder;
};

// An unknown name leaves directory as it was, and the prepare then fails with QUARIX_REMOTENODB.
void ResolveDatabase(void* data, std::string_view name, std::string& directory, std::size_t) {
  if (name == "ventas") directory = static_cast<TRightsLog*>(data)->Folder;
}

// Records the check and refuses nothing, so the tests see which right was asked for, and how
// often.
void CheckRight(void* data, TDataDirectory* directory, std::uint8_t right) {
  static_cast<TRightsLog*>(data)->Checks.emplace_back(directory->DatabaseName(), right);
}

class ServerStatement : public SqlTest {
 protected:
  void SetUp() override {
    // The engine type comes before the base SetUp and the hooks after it, when the session they
    // are set on is ready.
    ASSERT_TRUE(engine.SetEngineType(TEngineType::etServer));
    SqlTest::SetUp();
    log.Folder = folder.path();
    session->SetResolveDatabaseHook(&log, ResolveDatabase);
    session->SetCheckRightsHook(&log, CheckRight);
    ASSERT_TRUE(session->IsServerSession());
  }
  TRightsLog log;
};

TEST_F(ServerStatement, TableNamesWithAPathNameAServerDatabase) {
  TQueryStatement& s = Prepare("EMPTY TABLE ventas\\t");
  EXPECT_EQ(s.TableName(), "t");
  ASSERT_NE(s.Query()->TargetDirectory, nullptr);
  EXPECT_EQ(s.Query()->TargetDirectory->DatabaseName(), "ventas");
  EXPECT_EQ(s.Query()->TargetDirectory->DirectoryPath(), folder.path() + "/");
  ASSERT_EQ(log.Checks.size(), 1u);
  // EMPTY TABLE asks for right 3, the same one that RightOfKind gives for DELETE.
  EXPECT_EQ(log.Checks[0], (std::pair<std::string, int>{"ventas", 3}));

  TDataQuery& select = Parse("SELECT * FROM ventas\\t, u");
  EXPECT_EQ(select.SourceTables[0]->DatabaseName, "ventas");
  EXPECT_EQ(select.SourceTables[0]->TableName, "t");
  // Without a path: the statement's own database.
  EXPECT_EQ(select.SourceTables[1]->DatabaseName, "Prueba");
}

TEST_F(ServerStatement, AnUnknownServerDatabaseIsRefused) {
  TQueryStatement& s = NewStatement();
  try {
    s.Prepare("EMPTY TABLE nosuch\\t");
    FAIL();
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_REMOTENODB);
    EXPECT_EQ(e.ErrorInfo().DatabaseName, "nosuch");
  }
  // The refused name must not leave a directory behind in the session; the one counted is the
  // statement's own.
  EXPECT_EQ(session->DirectoryCount(), 1u);
}

TEST_F(ServerStatement, EveryKindChecksItsRight) {
  // A right of -1 is this table's own mark for a statement that must ask for no right at all.
  const std::pair<const char*, int> cases[] = {
      {"EMPTY TABLE t", 3},
      {"OPTIMIZE TABLE t", 8},
      {"EXPORT TABLE t TO f", 0},
      {"IMPORT TABLE t FROM f", 1},
      {"VERIFY TABLE t", 8},
      {"REPAIR TABLE t", 8},
      {"UPGRADE TABLE t", 8},
      {"DROP TABLE t", 6},
      {"RENAME TABLE t TO u", 7},
      {"DROP INDEX t.i", 6},
      {"START TRANSACTION", -1},
      {"ROLLBACK", -1},
      {"COMMIT", -1},
  };
  for (const auto& [text, right] : cases) {
    SCOPED_TRACE(text);
    // Without this the checks of earlier statements would add up, and the count of one would fail
    // from the second case on.
    log.Checks.clear();
    Prepare(text);
    if (right < 0) {
      EXPECT_TRUE(log.Checks.empty());
    } else {
      ASSERT_EQ(log.Checks.size(), 1u);
      EXPECT_EQ(log.Checks[0].second, right);
    }
  }
  // These kinds are asked of RightOfKind directly; no statement is prepared, and the log plays no
  // part.
  const std::pair<std::uint8_t, int> others[] = {
      {skSelect, 0},      {skInsert, 1},     {skUpdate, 2},     {skDelete, 3},
      {skCreateTable, 4}, {skAlterTable, 5}, {skCreateIndex, 4}};
  for (const auto& [kind, right] : others) EXPECT_EQ(TDataQuery::RightOfKind(kind), right);
}

TEST_F(ServerStatement, ApplicationCodeIsNoServerSession) {
  // The hooks stay set, and the same statement outside this context asks for right 3, so the empty
  // log comes from the context alone.
  session->SetApplicationContext(true);
  Prepare("EMPTY TABLE t");
  EXPECT_TRUE(log.Checks.empty());
  session->SetApplicationContext(false);
}

}  // namespace
}  // namespace quarix
