// SQL statements through the server: a remote statement handle must give
// what a local one gives on the same folder, its result cursors must read
// and write like local ones, and the server's questions must reach the
// client while the statement runs. Raw frames pin what each client version
// gets.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/components/quarix_database.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_query.h"
#include "engine/components/quarix_session.h"
#include "engine/core/error_codes.h"
#include "engine/core/remote/request_codes.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/expr/expression_tree.h"
#include "engine/expr/expression_wire.h"
#include "engine/sql/param_record.h"
#include "engine/sql/query_statement.h"
#include "remote_cursor_fixture.h"
#include "server_launcher.h"
#include "tcp_proxy.h"
#include "wire_helper.h"

namespace quarix::server {
namespace {

using quarix::testing::CodeOf;
using quarix::testing::TRemoteDiario;
using quarix::testing::TReply;
using quarix::testing::TValues;
using quarix::testing::TWireClient;
using RemoteStatements = quarix::testing::RemoteCursor;
namespace fs = std::filesystem;

// Returns a statement that is prepared but not yet run. The live flag and the row limit are set
// first because both travel in the prepare request along with the text, as the raw Prepare near
// the end of this file shows; set after it, they would miss that request.
std::unique_ptr<TQueryStatement> Prepared(TDataDirectory& directory, const std::string& sql,
                                          bool live = false) {
  auto statement = std::make_unique<TQueryStatement>(directory);
  statement->SetRequestLive(live);
  statement->SetMaxRowCount(-1);
  statement->Prepare(sql);
  return statement;
}

// A NULL, or a value shorter than a double, reads as 0, so callers cannot tell NULL from a stored
// zero. The bytes are copied out because the value is a plain byte buffer with no promise of
// alignment.
double FloatOf(TDataCursor& cursor, TRecordBuffer& r, const std::string& name) {
  const TFieldValue v = cursor.GetFieldValue(r.Field(name), r.Span());
  double d = 0;
  if (!v.IsNull && v.Bytes.size() >= sizeof d) std::memcpy(&d, v.Bytes.data(), sizeof d);
  return d;
}

// Every row of a result from its start: the named integer, text and float
// columns, in the cursor's order.
struct TRow {
  // The members are filled by position from whatever columns the caller names: the GROUP BY test
  // puts the row count in Number and the type code in Text.
  std::int32_t Number;
  std::string Text;
  double Value;
  // The defaulted comparison is exact, for the double too, so a float that changed on its way
  // through the server makes two lists differ.
  bool operator==(const TRow&) const = default;
};
// Rewinds first, so the cursor's earlier position does not matter, and leaves it at the end. Any
// code other than QUARIX_NONE ends the loop, an error just like the end of the rows, which is why
// callers also check the number of rows they got.
std::vector<TRow> Rows(TDataCursor& cursor, const std::string& number, const std::string& text,
                       const std::string& value) {
  std::vector<TRow> rows;
  TRecordBuffer r(cursor);
  cursor.SetToBegin();
  while (cursor.GetNextRecord(r.Span()) == QUARIX_NONE)
    rows.push_back({r.GetInt(number), r.GetText(text), FloatOf(cursor, r, value)});
  return rows;
}

// Counts through a new cursor on the local directory at each call, so the number comes from the
// table in the folder and not from anything the remote side reports.
std::int32_t LocalCount(quarix::testing::TLocalDiario& local, const std::string& table) {
  TDataCursor cursor(*local.Directory);
  cursor.SetTableName(table);
  cursor.OpenCursor();
  return cursor.GetRecordCount();
}

// Runs the same SQL through the server and directly on the folder, with the local run as the
// reference, then edits through the remote result and looks for the change locally.
TEST_F(RemoteStatements, ALiveSelectReadsWhatALocalOneReadsAndTakesAnEdit) {
  TRemoteDiario remote(port);
  const std::string sql = "SELECT * FROM Diario WHERE Tipo = 'I' AND Numero > 100";
  auto theirs = Prepared(*remote.Directory, sql, true);
  auto mine = Prepared(*local->Directory, sql, true);
  // The kind and the live flag are already known after Prepare; the result's rows and counts are
  // compared only after Execute.
  ASSERT_EQ(theirs->StatementKind(), skSelect);
  EXPECT_TRUE(theirs->ResultLive());
  EXPECT_TRUE(theirs->SelectAll());
  theirs->Execute();
  mine->Execute();
  TDataCursor* result = theirs->GetResultCursor();
  ASSERT_NE(result, nullptr);
  EXPECT_NE(result->RemoteHandle(), 0);
  EXPECT_EQ(theirs->RowsAffected(), mine->RowsAffected());
  EXPECT_EQ(result->GetRecordCount(), mine->GetResultCursor()->GetRecordCount());
  const auto expected = Rows(*mine->GetResultCursor(), "Numero", "Concepto", "Importe");
  // Two empty lists would compare equal, so the reference must first be shown to hold a good
  // number of rows.
  ASSERT_GT(expected.size(), 100u);
  EXPECT_EQ(Rows(*result, "Numero", "Concepto", "Importe"), expected);

  // An edit through the result reaches the table.
  TRecordBuffer r(*result);
  result->SetToBegin();
  ASSERT_EQ(result->GetNextRecord(r.Span()), QUARIX_NONE);
  // The number is kept from the buffer so that the check below can select this same row by its
  // key.
  const std::int32_t edited = r.GetInt("Numero");
  ASSERT_EQ(result->GetCurRecord(r.Span(), true), QUARIX_NONE);
  r.Text("Concepto", "Editado por SQL");
  result->ModifyRecord(r.Span());
  mine.reset();
  // A new local statement reads the row back, not the result that made the edit, so the text can
  // only be there if it reached the table itself.
  auto check = Prepared(*local->Directory,
                        "SELECT Concepto FROM Diario WHERE Numero = " + std::to_string(edited));
  check->Execute();
  TRecordBuffer c(*check->GetResultCursor());
  check->GetResultCursor()->SetToBegin();
  ASSERT_EQ(check->GetResultCursor()->GetNextRecord(c.Span()), QUARIX_NONE);
  EXPECT_EQ(c.GetText("Concepto"), "Editado por SQL");

  // Run again: the same cursor, its state renewed.
  theirs->Execute();
  // The pointer stays the same across runs, so a caller may hold on to the result cursor while it
  // executes the statement again.
  EXPECT_EQ(theirs->GetResultCursor(), result);
  // Only the sizes are compared here, since the edited row now carries a different Concepto than
  // the one in the expected list.
  EXPECT_EQ(Rows(*result, "Numero", "Concepto", "Importe").size(), expected.size());
}

TEST_F(RemoteStatements, ALiveSelectListBringsItsComputedColumns) {
  TRemoteDiario remote(port);
  const std::string sql =
      "SELECT Numero, Concepto, Importe * 2 AS Doble FROM Diario WHERE Numero <= 40";
  auto theirs = Prepared(*remote.Directory, sql, true);
  auto mine = Prepared(*local->Directory, sql, true);
  ASSERT_TRUE(theirs->ResultLive());
  EXPECT_FALSE(theirs->SelectAll());
  theirs->Execute();
  mine->Execute();
  TDataCursor& result = *theirs->GetResultCursor();
  ASSERT_EQ(result.GetFieldCount(), 3);
  EXPECT_TRUE(result.FieldDescByName("Doble").Computed);
  // The computed column is read in place of the float column, so the server's values for it are
  // compared with the locally computed ones.
  const auto rows = Rows(result, "Numero", "Concepto", "Doble");
  EXPECT_EQ(rows, Rows(*mine->GetResultCursor(), "Numero", "Concepto", "Doble"));
  ASSERT_EQ(rows.size(), 40u);
  // Doble is twice Importe, and the test data gives each row an Importe of 1.25 times its Numero.
  // Row 40 therefore has 50 in the table and 100 here, which is 40 * 2.5.
  for (const TRow& row : rows) EXPECT_DOUBLE_EQ(row.Value, row.Number * 2.5);
}

TEST_F(RemoteStatements, ACannedSelectComesBackAsAResultTable) {
  TRemoteDiario remote(port);
  const std::string sql =
      "SELECT Tipo, COUNT(*) AS Cuantos, SUM(Importe) AS Total FROM Diario GROUP BY Tipo";
  auto theirs = Prepared(*remote.Directory, sql);
  auto mine = Prepared(*local->Directory, sql);
  EXPECT_FALSE(theirs->ResultLive());
  theirs->Execute();
  mine->Execute();
  TDataCursor& result = *theirs->GetResultCursor();
  // A result that is not live is no table of the opened database: its cursor belongs to a separate
  // directory with this name.
  EXPECT_EQ(result.Directory().DatabaseName(), "Remote_Query");
  const auto rows = Rows(result, "Cuantos", "Tipo", "Total");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows, Rows(*mine->GetResultCursor(), "Cuantos", "Tipo", "Total"));
  // The server holds the table open for the statement, unseen by the
  // client; a cursor of the client's own still gets its structure.
  EXPECT_EQ(remote.Open()->GetRecordCount(), kRows);
  // A second run fills the same result again.
  theirs->Execute();
  // The second run must replace the rows of the first. If it added to them, there would be six
  // rows here and not three.
  EXPECT_EQ(Rows(result, "Cuantos", "Tipo", "Total"), rows);
  // Freeing the statement frees its result on both ends; the handle is gone.
  const std::int32_t handle = theirs->RemoteHandle();
  theirs.reset();
  TWireClient raw(port);
  ASSERT_EQ(raw.Handshake(42600, false).Header.Code, 0);
  ASSERT_EQ(raw.Login("ana", "Secreto1").Header.Code, 0);
  EXPECT_EQ(raw.Call(REQUEST_FREESTMT, TValues().Number(handle)).Header.Code,
            QUARIX_REMOTEINVREQUEST);
}

// Follows one table through inserts with parameters, an update, a delete and a transaction. The
// counts build on each other, so a step added or moved here changes the numbers expected further
// down.
TEST_F(RemoteStatements, ChangesCountTheirRowsAndTakeParameters) {
  TRemoteDiario remote(port);
  auto insert =
      Prepared(*remote.Directory, "INSERT INTO Diario (Numero, Concepto, Nota) VALUES (?, ?, ?)");
  EXPECT_EQ(insert->StatementKind(), skInsert);
  EXPECT_EQ(insert->TableName(), "Diario");
  EXPECT_EQ(insert->ParamCount(), 3);
  TParamRecord p;
  const std::string memo(3000, 'm');
  for (std::int32_t n = 1001; n <= 1003; ++n) {
    // The values are set in the order of the question marks: Numero, Concepto, Nota. The statement
    // is prepared once and run three times, with its values handed over again before each run.
    p.SetInt(n);
    p.SetText("Remoto");
    p.SetMemo(memo, static_cast<std::int32_t>(memo.size()));
    insert->SetParamValues(3, p.descs, p.bytes.data(), p.bytes.size());
    insert->Execute();
    EXPECT_EQ(insert->RowsAffected(), 1);
  }
  auto update =
      Prepared(*remote.Directory, "UPDATE Diario SET Importe = Importe + 1 WHERE Tipo = 'G'");
  update->Execute();
  // The update touches Importe and leaves Tipo alone, so the rows of type G counted afterwards are
  // the same ones it changed.
  auto count = Prepared(*local->Directory, "SELECT * FROM Diario WHERE Tipo = 'G'", true);
  count->Execute();
  EXPECT_EQ(update->RowsAffected(), count->RowsAffected());
  EXPECT_GT(update->RowsAffected(), 0);
  count.reset();
  auto remove = Prepared(*remote.Directory, "DELETE FROM Diario WHERE Numero > 1000");
  remove->Execute();
  // The three rows are 1001 to 1003 from the loop above, which brings the table back to its
  // starting count.
  EXPECT_EQ(remove->RowsAffected(), 3);
  EXPECT_EQ(LocalCount(*local, "Diario"), kRows);

  // The memo arrived whole before it was deleted: insert one more and read it.
  p.SetInt(2000);
  insert->SetParamValues(3, p.descs, p.bytes.data(), p.bytes.size());
  insert->Execute();
  auto cursor = local->Open();
  TRecordBuffer r(*cursor);
  r.Int("Numero", 2000);
  // The same buffer serves as the key and as the place for the found row, so after a hit it holds
  // the whole record, including what the blob calls below need to reach its memo.
  ASSERT_TRUE(cursor->FindKey(false, r.Span(), r.Span(), 1, false, 0));
  const int nota = r.Field("Nota");
  // Opening the blob gives its size, which the string must have before GetBlob can fill it. The
  // blob is freed last, once its bytes have been copied out.
  const std::uint32_t size = cursor->Blobs().OpenBlob(nota, r.Span(), false, false, kBlobOpenRead);
  std::string text(size, '\0');
  cursor->Blobs().GetBlob(
      nota, r.Span(), false,
      std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), size), 0);
  cursor->Blobs().FreeBlob(nota, r.Span(), false);
  EXPECT_EQ(text, memo);

  // The transaction statements act on the server's database.
  auto start = Prepared(*remote.Directory, "START TRANSACTION");
  start->Execute();
  auto wipe = Prepared(*remote.Directory, "DELETE FROM Diario WHERE Numero <= 100");
  wipe->Execute();
  EXPECT_EQ(wipe->RowsAffected(), 100);
  Prepared(*remote.Directory, "ROLLBACK")->Execute();
  // The 100 deleted rows are back, and the one extra row is number 2000, which was stored before
  // the transaction started and so is not undone.
  EXPECT_EQ(LocalCount(*local, "Diario"), kRows + 1);
  // The rollback has already ended the transaction, so a commit now has nothing to act on and
  // fails.
  EXPECT_EQ(CodeOf([&] { Prepared(*remote.Directory, "COMMIT")->Execute(); }), QUARIX_SQLEXEC);

  // An error of the statement comes back as the engine's.
  auto again = Prepared(*remote.Directory, "INSERT INTO Diario (Numero) VALUES (2000)");
  // Row 2000 is still in the table, so its number breaks the unique key; the client sees the
  // engine's own code and not a general remote error.
  EXPECT_EQ(CodeOf([&] { again->Execute(); }), QUARIX_KEYVIOL);
}

TEST_F(RemoteStatements, SavingAResultNeedsTheCreateRight) {
  const std::string sql = "SELECT Numero, Concepto FROM Diario WHERE Tipo = 'B'";
  {
    // This user may run the select but not create tables, so only the saving is refused, and the
    // check after the block shows that no file was left behind.
    TRemoteDiario reader(port, "lector", "Clave2");
    auto statement = Prepared(*reader.Directory, sql);
    statement->Execute();
    EXPECT_EQ(CodeOf([&] { statement->SaveResult("", "Copia"); }), QUARIX_REMOTENOTAUTH);
  }
  EXPECT_FALSE(fs::exists(fs::path(db->Database) / "Copia.dat"));
  TRemoteDiario remote(port);
  auto statement = Prepared(*remote.Directory, sql);
  statement->Execute();
  // "ana" may create tables in Empresa, as the successful save at the end shows, so it is the name
  // leading out of the database folder that is refused here.
  EXPECT_EQ(CodeOf([&] { statement->SaveResult("Empresa", "../Fuera"); }), QUARIX_REMOTENOTAUTH);
  // The target database needs the right too: "ana" may only read "Otra".
  const fs::path other = fs::path(db->Folder.path()) / "Otra";
  fs::create_directory(other);
  bool bad = false;
  server->Configuration().AddDatabase("Otra", "", other.string(), bad);
  server->Configuration().AddDatabaseUser("Otra", "ana", quarix::testing::kReadRight);
  EXPECT_EQ(CodeOf([&] { statement->SaveResult("Otra", "Copia"); }), QUARIX_REMOTENOTAUTH);
  EXPECT_FALSE(fs::exists(other / "Copia.dat"));
  // And a statement reads another database only with the right to read it.
  {
    // The table is made directly in the second folder, without the server, so that there is
    // something to select from. It stays empty, hence the zero counts below.
    quarix::testing::TLocalDiario maker(other.string());
    TDataTable& table =
        maker.Directory->CreateTable("Diario", "", false, quarix::testing::DiarioDefinition());
    maker.Directory->CloseTable(table, false, false, false, false);
  }
  // Rights are a bit mask. With only the insert bit set, "lector" is a known user of Otra who
  // still may not read it.
  server->Configuration().AddDatabaseUser("Otra", "lector", 1u << kRightInsert);
  {
    TRemoteDiario reader(port, "lector", "Clave2");
    auto statement = std::make_unique<TQueryStatement>(*reader.Directory);
    statement->SetMaxRowCount(-1);
    // A database the user may not read is one it does not know.
    EXPECT_EQ(CodeOf([&] { statement->Prepare("SELECT * FROM \"Otra/Diario\""); }),
              QUARIX_REMOTENODB);
    // "ana" was given the read right on Otra above, so the same select that failed for "lector"
    // goes through for her.
    auto own = Prepared(*remote.Directory, "SELECT * FROM \"Otra/Diario\"");
    own->Execute();
    EXPECT_EQ(own->GetResultCursor()->GetRecordCount(), 0);
    // A live result there comes with the handle of a database the client
    // had not opened.
    auto live = Prepared(*remote.Directory, "SELECT * FROM \"Otra/Diario\"", true);
    ASSERT_TRUE(live->ResultLive());
    TDataDirectory& otherDirectory = live->GetResultCursor()->Directory();
    EXPECT_EQ(otherDirectory.DatabaseName(), "Otra");
    EXPECT_NE(otherDirectory.RemoteHandle(), 0u);
    live->Execute();
    EXPECT_EQ(live->GetResultCursor()->GetRecordCount(), 0);
  }
  std::vector<std::uint16_t> progress;
  // The callback captures nothing, so the vector reaches it through the data pointer. The vector
  // must live until SaveResult returns.
  statement->SetProgressCallback(&progress, [](void* data, std::uint16_t percent) {
    static_cast<std::vector<std::uint16_t>*>(data)->push_back(percent);
  });
  statement->SaveResult("Empresa", "Copia");
  EXPECT_FALSE(progress.empty());
  EXPECT_EQ(LocalCount(*local, "Copia"), statement->GetResultCursor()->GetRecordCount());
  // Without this, a copy and a result that were both empty would pass the comparison above.
  EXPECT_GT(LocalCount(*local, "Copia"), 0);
}

// Collects what the callbacks of one test receive. Its address is passed as their data pointer,
// since the callbacks themselves capture nothing.
struct TQuestions {
  std::vector<std::uint16_t> Progress;
  std::vector<std::string> Steps;
  std::vector<std::string> Log;
  int Losses = 0;
  bool Continue = true;
};

TEST_F(RemoteStatements, TheServersQuestionsReachTheClient) {
  TRemoteDiario remote(port);
  TQuestions q;
  // Query progress: each report is answered; aborting stops the update.
  auto update = Prepared(*remote.Directory, "UPDATE Diario SET Importe = Importe + 1");
  update->SetQueryProgressCallback(&q, [](void* data, std::uint16_t percent, bool& abort) {
    static_cast<TQuestions*>(data)->Progress.push_back(percent);
    abort = false;
  });
  update->Execute();
  EXPECT_EQ(update->RowsAffected(), kRows);
  ASSERT_FALSE(q.Progress.empty());
  EXPECT_EQ(q.Progress.back(), 100);
  // Its source table stays open with it, and an alter needs the table alone.
  update.reset();

  // Data lost: one question per loss until told to stop asking.
  auto alter = Prepared(*remote.Directory, "ALTER TABLE Diario DROP Concepto");
  // The first two losses are answered with "go on, keep asking", the third with "go on, stop
  // asking". Many rows lose their Concepto, yet the count stays at 3, because the server must
  // remember the last answer for the remaining rows.
  alter->SetDataLostCallback(
      &q, [](void* data, std::uint8_t, std::string_view, bool& goOn, bool& stopAsking) {
        auto* self = static_cast<TQuestions*>(data);
        ++self->Losses;
        goOn = true;
        stopAsking = self->Losses == 3;
      });
  alter->Execute();
  EXPECT_EQ(q.Losses, 3);

  // Stepped progress and log of a verification.
  auto verify = Prepared(*remote.Directory, "VERIFY TABLE Diario");
  verify->SetSteppedProgressCallback(&q, [](void* data, std::string_view step, std::uint16_t) {
    // The view is copied into a string, as the text behind it need not outlast the call.
    static_cast<TQuestions*>(data)->Steps.emplace_back(step);
  });
  verify->SetLogCallback(&q, [](void* data, std::string_view text) {
    static_cast<TQuestions*>(data)->Log.emplace_back(text);
  });
  verify->Execute();
  EXPECT_FALSE(q.Steps.empty());
  EXPECT_FALSE(q.Log.empty());

  // The plan of the run, framed as a local one.
  auto planned = Prepared(*remote.Directory, "UPDATE Diario SET Tipo = 'I' WHERE Numero = 5");
  planned->SetPlanRequested(true);
  planned->Execute();
  // The minimum is asserted first, since the next two lines index the list and take its last
  // element, which an empty list does not allow.
  ASSERT_GE(planned->PlanLines().size(), 3u);
  EXPECT_EQ(planned->PlanLines()[1], "SQL statement (Executed with 4.26 Build 1)");
  EXPECT_EQ(planned->PlanLines().back(), std::string(80, '='));
}

TEST_F(RemoteStatements, ACallbackThatRaisesStopsTheStatementAndReachesTheCaller) {
  TRemoteDiario remote(port);
  auto update = Prepared(*remote.Directory, "UPDATE Diario SET Concepto = 'Parado'");
  update->SetQueryProgressCallback(nullptr, [](void*, std::uint16_t percent, bool&) {
    // A report of 0 percent passes; the first one above it throws, out of a callback that runs
    // while the client is inside Execute.
    if (percent > 0) throw std::runtime_error("parada por el usuario");
  });
  try {
    update->Execute();
    FAIL() << "the callback's error was lost";
  } catch (const std::runtime_error& e) {
    // The caller must get the callback's own exception with its text, not an engine error put in
    // its place.
    EXPECT_STREQ(e.what(), "parada por el usuario");
  }
  // The server stopped the update and rolled it back, and the statement is
  // free to run again.
  auto count = Prepared(*remote.Directory, "SELECT * FROM Diario WHERE Concepto = 'Parado'", true);
  count->Execute();
  EXPECT_EQ(count->RowsAffected(), 0);
  count.reset();
  // The throwing callback is removed, so the same statement object can run through to the end.
  update->SetQueryProgressCallback(nullptr, nullptr);
  update->Execute();
  EXPECT_EQ(update->RowsAffected(), kRows);
}

// The client talks to a proxy that can cut the link at a chosen request. Preparing changes no
// data, so it may be sent twice; an execute may already have changed rows when its reply is lost,
// so it must not be.
TEST_F(RemoteStatements, ALostLinkRepeatsAPrepareButNeverAnExecute) {
  quarix::testing::TTcpProxy proxy(port);
  TRemoteDiario remote(proxy.Port());
  auto insert = std::make_unique<TQueryStatement>(*remote.Directory);
  insert->SetMaxRowCount(-1);
  proxy.DropAfterRequest(REQUEST_PREPARESTMT);
  insert->Prepare("INSERT INTO Diario (Numero, Concepto) VALUES (5000, 'Una vez')");
  // One request lost with the link plus one repeat makes two, and the caller notices nothing.
  EXPECT_EQ(proxy.CountRequests(REQUEST_PREPARESTMT), 2u);
  EXPECT_EQ(insert->StatementKind(), skInsert);

  // Here the request gets through and only the answer is lost: the server stores the row while the
  // client gets an error. A repeat would show up as a second request in the count below.
  proxy.DropReplyOf(REQUEST_EXECUTESTMT);
  EXPECT_EQ(CodeOf([&] { insert->Execute(); }), QUARIX_REMOTECOMMLOST);
  EXPECT_EQ(proxy.CountRequests(REQUEST_EXECUTESTMT), 1u);
  EXPECT_EQ(LocalCount(*local, "Diario"), kRows + 1);
  // The session goes on: a second run meets the row the first one stored.
  EXPECT_EQ(CodeOf([&] { insert->Execute(); }), QUARIX_KEYVIOL);
  insert.reset();
  EXPECT_EQ(proxy.CountRequests(REQUEST_FREESTMT), 1u);
}

TEST_F(RemoteStatements, AStatementWaitingOnTheClientCannotBeNamedMeanwhile) {
  TRemoteDiario remote(port);
  auto update = Prepared(*remote.Directory, "UPDATE Diario SET Importe = Importe + 1");
  // Carries the statement into its own progress callback and brings back the result of the nested
  // call. Tried limits that call to the first report, though more may follow.
  struct TNested {
    TQueryStatement* Statement;
    TErrorCode Code = QUARIX_NONE;
    bool Tried = false;
  } nested{update.get()};
  update->SetQueryProgressCallback(&nested, [](void* data, std::uint16_t, bool& abort) {
    auto* self = static_cast<TNested*>(data);
    abort = false;
    if (self->Tried) return;
    self->Tried = true;
    // CodeOf catches the error inside the callback. Left to escape, it would stop the update, as
    // the test with the raising callback shows, and the final row count would not be reached.
    self->Code = CodeOf([&] { self->Statement->SaveResult("", "Nunca"); });
  });
  update->Execute();
  EXPECT_TRUE(nested.Tried);
  EXPECT_EQ(nested.Code, QUARIX_REMOTEINVREQUEST);
  EXPECT_EQ(update->RowsAffected(), kRows);
}

TEST_F(RemoteStatements, ASessionThatEndsWithStatementsFreesThemWithIt) {
  // Neither end may free a result twice when the statement outlives the
  // client's own bookkeeping.
  auto remote = std::make_unique<TRemoteDiario>(port);
  auto canned = std::make_unique<TQueryStatement>(*remote->Directory);
  canned->SetMaxRowCount(-1);
  canned->Prepare("SELECT Tipo, COUNT(*) AS N FROM Diario GROUP BY Tipo");
  // One statement has been run and the other is only prepared when the session goes, so both
  // states are covered.
  canned->Execute();
  auto live = std::make_unique<TQueryStatement>(*remote->Directory);
  live->SetRequestLive(true);
  live->SetMaxRowCount(-1);
  live->Prepare("SELECT * FROM Diario WHERE Numero < 10");
  // The session frees them with its directories.
  canned.release();
  live.release();
  remote.reset();
  TRemoteDiario again(port);
  // A new session that logs in and gets an answer shows that the server survived the end of the
  // first one.
  auto statement = Prepared(*again.Directory, "SELECT COUNT(*) AS N FROM Diario");
  statement->Execute();
  EXPECT_EQ(statement->GetResultCursor()->GetRecordCount(), 1);
}

// The query component over a remote session, against the server program:
// parameters, a live result it edits, and a script of changes.
TEST(RemoteQueryComponent, RunsStatementsAndEditsTheirResultsThroughTheServer) {
  InitializeComponents();
  // The expected numbers below rest on this count: rows 1 to 90, of which the script deletes 81 to
  // 90.
  constexpr int kRows = 90;
  quarix::testing::TDiarioDatabase db(kRows);
  quarix::testing::TServerProcess daemon(db.Folder.path());
  ASSERT_TRUE(daemon.Start());
  {
    TQuarixSession session;
    session.SetSessionName("Consultas");
    session.SetSessionType(stRemote);
    session.SetRemoteAddress("127.0.0.1");
    session.SetRemotePort(daemon.MainPort());
    // The login handler must be in place before the session is made active, because connecting is
    // what asks for the user and password.
    session.OnRemoteLogin = [](TQuarixSession*, std::string& user, std::string& password,
                               bool& goOn) {
      user = "ana";
      password = "Secreto1";
      goOn = true;
    };
    session.SetActive(true);
    TQuarixDatabase database;
    database.SetSessionName("Consultas");
    // The queries use the local name Contabilidad; the database component ties it to Empresa on
    // the server, and the shared session name ties them all to the same connection.
    database.SetDatabaseName("Contabilidad");
    database.SetRemoteDatabase("Empresa");
    database.Open();

    TQuarixQuery q;
    q.SetSessionName("Consultas");
    q.SetDatabaseName("Contabilidad");
    q.SetRequestLive(true);
    q.SetSQL("SELECT * FROM Diario WHERE Numero >= :Desde AND Numero <= :Hasta");
    q.ParamByName("Desde")->SetAsInteger(11);
    q.ParamByName("Hasta")->SetAsInteger(20);
    q.Open();
    std::vector<int> numbers;
    for (q.First(); !q.Eof(); q.Next())
      numbers.push_back(q.FieldByName("Numero")->AsVariant().AsInteger());
    EXPECT_EQ(numbers, (std::vector<int>{11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
    // The loop left the query at its end, so it is moved back to row 11, the row that gets edited
    // and is looked up at the end.
    q.First();
    q.Edit();
    q.FieldByName("Concepto")->SetAsVariant(std::string("Desde el servidor"));
    q.Post();
    q.Close();

    TQuarixQuery change;
    change.SetSessionName("Consultas");
    change.SetDatabaseName("Contabilidad");
    change.SetSQL(
        "UPDATE Diario SET Tipo = 'X' WHERE Concepto = 'Desde el servidor';\n"
        "DELETE FROM Diario WHERE Numero > 80");
    change.ExecSQL();
    // The count covers the whole script: one row updated, the one edited above, plus ten rows
    // deleted.
    EXPECT_EQ(change.RowsAffected(), 11);
    database.Close();
  }
  EXPECT_EQ(daemon.Stop(), 0);
  FinalizeComponents();
  quarix::testing::TLocalDiario local(db.Database);
  auto cursor = local.Open();
  EXPECT_EQ(cursor->GetRecordCount(), kRows - 10);
  TRecordBuffer r(*cursor);
  r.Int("Numero", 11);
  ASSERT_TRUE(cursor->FindKey(false, r.Span(), r.Span(), 1, false, 0));
  EXPECT_EQ(r.GetText("Concepto"), "Desde el servidor");
  EXPECT_EQ(r.GetText("Tipo"), "X");
}

// ---- Raw frames at a given client version ----

struct TRawStatement {
  // Speaks the protocol by hand at a chosen client version: it logs in, opens Empresa and creates
  // a statement, so each test starts at Prepare. The handles are valid only on this connection.
  TWireClient Client;
  std::uint32_t Directory = 0;
  std::uint32_t Handle = 0;
  std::int64_t Version;

  TRawStatement(std::uint16_t port, std::int64_t version) : Client(port), Version(version) {
    // These are EXPECT checks because the ASSERT macros return from the function and cannot be
    // used in a constructor.
    EXPECT_EQ(Client.Handshake(version, false).Header.Code, 0);
    EXPECT_EQ(Client.Login("ana", "Secreto1").Header.Code, 0);
    TValues open;
    open.Text("Empresa");
    if (version >= 41700) open.Number<std::uint8_t>(0);
    Directory = Client.Call(REQUEST_OPENDATADIR, open).Number<std::uint32_t>(0);
    Handle = Client.Call(REQUEST_CREATESTMT, TValues().Number(Directory)).Number<std::uint32_t>(0);
    EXPECT_NE(Handle, 0u);
  }
  // Values are read by position and width, so their order and types here are part of the protocol.
  // The text goes after its length, and clients from 40900 on send two further numbers.
  TReply Prepare(std::string_view sql, bool live = false) {
    TValues v;
    v.Number(Handle).Number<std::int32_t>(static_cast<std::int32_t>(sql.size())).Text(sql);
    v.Number<std::uint8_t>(live ? 1 : 0).Number<std::int32_t>(-1);
    if (Version >= 40900) v.Number<std::int32_t>(1).Number<std::int32_t>(1);
    return Client.Call(REQUEST_PREPARESTMT, v);
  }
  TReply Execute(bool plan) {
    TValues v;
    v.Number(Handle).Number<std::uint16_t>(0);
    // The plan byte exists only from 41100 on. For an older version the argument has no effect, as
    // there is no place in the request to ask for a plan.
    if (Version >= 41100) v.Number<std::uint8_t>(plan ? 1 : 0);
    v.Number<std::uint8_t>(0).Number<std::uint8_t>(0).Number<std::uint8_t>(0);
    return Client.Call(REQUEST_EXECUTESTMT, v);
  }
};

TEST_F(RemoteStatements, ThePreparedStateCarriesTheParameterCountFrom40301) {
  for (std::int64_t version : {40300, 40301}) {
    TRawStatement raw(port, version);
    const TReply reply = raw.Prepare("DELETE FROM Diario WHERE Numero = ?");
    ASSERT_EQ(reply.Header.Code, 0) << version;
    ASSERT_GE(reply.Values.size(), 5u);
    EXPECT_EQ(reply.Number<std::uint8_t>(0), skDelete);
    for (std::size_t flag = 1; flag <= 3; ++flag) EXPECT_EQ(reply.Values[flag].size(), 1u);
    // From 40301 on the parameter count sits before the table name and pushes it from place 4 to
    // place 5. An older client must not get the extra value, or it would read the count as the
    // name.
    if (version == 40300) {
      ASSERT_EQ(reply.Values.size(), 5u);
      EXPECT_EQ(reply.Text(4), "Diario");
    } else {
      ASSERT_EQ(reply.Values.size(), 6u);
      ASSERT_EQ(reply.Values[4].size(), 4u);
      EXPECT_EQ(reply.Number<std::int32_t>(4), 1);
      EXPECT_EQ(reply.Text(5), "Diario");
    }
  }
}

TEST_F(RemoteStatements, ALiveResultNamesItsDatabaseAndBelongsToItsStatement) {
  for (std::int64_t version : {42300, 42400}) {
    TRawStatement raw(port, version);
    const TReply reply = raw.Prepare("SELECT * FROM Diario WHERE Numero < 20", true);
    ASSERT_EQ(reply.Header.Code, 0) << version;
    EXPECT_EQ(reply.Number<std::uint8_t>(1), 1);  // live
    EXPECT_EQ(reply.Text(5), "Empresa");
    // The places after the database name shift by one when its handle is sent. The cursor handle
    // is value 6 for 42300 and value 7 for 42400, and everything after it is counted from there.
    std::size_t info = 6;
    if (version >= 42400) {
      // Empresa is already open on this connection, so the reply names the handle the client holds
      // and not a new one.
      EXPECT_EQ(reply.Number<std::uint32_t>(info++), raw.Directory);
    }
    const auto cursor = reply.Number<std::uint32_t>(info);
    EXPECT_NE(cursor, 0u);
    EXPECT_EQ(reply.Text(info + 1), "Diario");
    EXPECT_EQ(reply.Number<std::uint8_t>(info + 5), 1);  // a source table's cursor
    // Closing or freeing the cursor handle leaves the statement's result
    // alone.
    EXPECT_EQ(raw.Client.Call(REQUEST_CLOSECURSOR, TValues().Number(cursor)).Header.Code, 0);
    EXPECT_EQ(raw.Client.Call(REQUEST_FREECURSOR, TValues().Number(cursor)).Header.Code, 0);
    const TReply run = raw.Execute(false);
    ASSERT_EQ(run.Header.Code, 0);
    EXPECT_EQ(run.Number<std::int32_t>(1), 19);
    // The cursor handle still works after the close and free requests above, because it lives as
    // long as its statement.
    const TReply moved = raw.Client.Call(REQUEST_SETTOBEGIN, TValues().Number(cursor));
    ASSERT_EQ(moved.Header.Code, 0);
    EXPECT_EQ(moved.Number<std::int32_t>(2), 19);  // the state block's record count
    // Closing the database frees the statement and its result with it.
    EXPECT_EQ(raw.Client.Call(REQUEST_CLOSEDATADIR, TValues().Number(raw.Directory)).Header.Code,
              0);
    EXPECT_EQ(raw.Client.Call(REQUEST_FREESTMT, TValues().Number(raw.Handle)).Header.Code,
              QUARIX_REMOTEINVREQUEST);
    EXPECT_EQ(raw.Client.Call(REQUEST_SETTOBEGIN, TValues().Number(cursor)).Header.Code,
              QUARIX_REMOTEINVREQUEST);
  }
}

TEST_F(RemoteStatements, ComputedColumnsTravelInTheOldNumberingTo40500) {
  std::map<std::int64_t, std::string> trees;
  for (std::int64_t version : {40500, 40600}) {
    TRawStatement raw(port, version);
    const TReply reply =
        raw.Prepare("SELECT Numero, Importe * 2 + 1 AS Doble FROM Diario WHERE Numero < 3", true);
    ASSERT_EQ(reply.Header.Code, 0) << version;
    ASSERT_GE(reply.Values.size(), 2u);
    // The computed column is the last field: its tree closes the reply.
    const std::string& tree = reply.Values.back();
    // The value just before the tree is its length in bytes, and the two must agree.
    EXPECT_EQ(static_cast<std::size_t>(reply.Number<std::int32_t>(reply.Values.size() - 2)),
              tree.size());
    trees[version] = tree;
  }
  ASSERT_FALSE(trees[40600].empty());
  // If both versions sent the same bytes, the conversion below would prove nothing.
  EXPECT_NE(trees[40500], trees[40600]);
  const std::string& old = trees[40500];
  TExpToken* tree = nullptr;
  ReadExpression(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(old.data()), old.size()),
      tree);
  // Takes ownership of the tree once it has been read, so it is freed at the end of the test; the
  // plain pointer stays usable until then.
  TExpressionPtr owned(tree);
  // Old bytes are read into a tree, renumbered in place and written out again. The result must
  // match the new format byte for byte, so the two formats differ in the numbering alone.
  ExpressionKindsFromLegacy(tree);
  std::vector<std::uint8_t> renumbered;
  WriteExpression(tree, renumbered);
  EXPECT_EQ(std::string(renumbered.begin(), renumbered.end()), trees[40600]);
}

TEST_F(RemoteStatements, ThePlanGoesOnlyToClientsFrom41100ThatAskForIt) {
  struct TCase {
    std::int64_t Version;
    bool Asked;
    bool Plan;
  };
  // The first case asks at a version that has no plan byte, the second could ask but does not, and
  // only the third gets the plan.
  for (const TCase& c :
       {TCase{41000, true, false}, TCase{41100, false, false}, TCase{41100, true, true}}) {
    TRawStatement raw(port, c.Version);
    ASSERT_EQ(raw.Prepare("UPDATE Diario SET Tipo = 'G' WHERE Numero = 3").Header.Code, 0);
    const TReply reply = raw.Execute(c.Asked);
    ASSERT_EQ(reply.Header.Code, 0) << c.Version;
    // Each case updates the same row 3, and the row counts as affected even when it already holds
    // the value.
    EXPECT_EQ(reply.Number<std::int32_t>(1), 1) << c.Version;
    if (!c.Plan) {
      EXPECT_EQ(reply.Values.size(), 2u) << c.Version << " " << c.Asked;
      continue;
    }
    // A plan adds two values to the reply, its length and its text, after the two that are sent to
    // every client.
    ASSERT_EQ(reply.Values.size(), 4u);
    EXPECT_EQ(static_cast<std::size_t>(reply.Number<std::int32_t>(2)), reply.Values[3].size());
    EXPECT_NE(reply.Values[3].find("SQL statement (Executed with 4.26 Build 1)"),
              std::string::npos);
  }
}

TEST_F(RemoteStatements, AParseErrorCarriesItsPositionFrom40900) {
  for (std::int64_t version : {40800, 40900}) {
    TRawStatement raw(port, version);
    const TReply reply = raw.Prepare("SELECT *\nFROM Diario WHERE Numero = = 3");
    EXPECT_EQ(reply.Header.Code, QUARIX_SQLPARSE) << version;
    if (version == 40800) {
      EXPECT_EQ(reply.Values.size(), 8u);
    } else {
      ASSERT_EQ(reply.Values.size(), 10u);
      EXPECT_EQ(reply.Number<std::int32_t>(8), 2);
      EXPECT_GT(reply.Number<std::int32_t>(9), 1);
    }
  }
  // A zero byte inside the text is refused where it stands.
  TRawStatement raw(port, 42600);
  // The length must be given, because a string built from the bare literal would end at the zero
  // byte. The 40 bytes are 20 of the first line, the line break, 7 up to WHERE, the zero and 11
  // after it.
  const std::string sql("SELECT * FROM Diario\n  WHERE\0 Numero = 1", 40);
  const TReply reply = raw.Prepare(sql);
  EXPECT_EQ(reply.Header.Code, QUARIX_SQLPARSE);
  ASSERT_EQ(reply.Values.size(), 10u);
  EXPECT_EQ(reply.Number<std::int32_t>(8), 2);
  // Two spaces and the five letters of WHERE fill columns 1 to 7 of the second line, so the zero
  // byte is at column 8.
  EXPECT_EQ(reply.Number<std::int32_t>(9), 8);
}

}  // namespace
}  // namespace quarix::server
