// Session and database components: databases found and made by name, the
// in-memory database, names and paths, transactions (also between two real
// processes) and what closing a session does to its databases.
#include <unistd.h>

#include <string>
#include <vector>

#include "components_test_helpers.h"
#include "engine/core/child_process.h"
#include "engine/core/error_codes.h"
#include "platform/db/database_error.h"
#include "platform/db/string_list.h"

namespace quarix {

namespace {

// Turns the outcome of an action into text, so a test can compare the exact message with one
// EXPECT_EQ. An action that raises nothing yields "(nothing raised)", which matches no expected
// message and so fails the comparison visibly. Exceptions not derived from std::exception pass
// through.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

}  // namespace

TEST_F(ComponentsTest, MemoryOpenedTwiceIsOneTemporaryDatabaseWithTwoReferences) {
  // The session is local to the loop body, so each pass starts with an empty database list and the
  // name is free again for the second pass.
  for (bool keep : {false, true}) {
    TQuarixSession session;
    session.SetSessionName("MiSESION");
    session.SetKeepConnections(keep);
    TQuarixDatabase* first = session.OpenDatabase("MEMORY");
    // A different letter case must give back the same object. This is an ASSERT because the
    // reference counts below only make sense for one shared object.
    TQuarixDatabase* second = session.OpenDatabase("Memory");
    ASSERT_EQ(first, second);
    EXPECT_TRUE(first->Temporary());
    EXPECT_EQ(first->RefCount(), 2);
    EXPECT_TRUE(first->Handle()->IsMemory());
    CreateDiario(*first->Handle(), keep ? "Guardada" : "Efimera");
    EXPECT_TRUE(first->Handle()->TableExists(keep ? "Guardada" : "Efimera", false, false));
    EXPECT_EQ(session.DatabaseCount(), 1);
    // The count goes from 2 to 1, so the database stays listed whatever KeepConnections says. Only
    // the second close, from 1 to 0, tells the two modes apart.
    session.CloseDatabase(first);
    EXPECT_EQ(session.DatabaseCount(), 1);
    session.CloseDatabase(first);
    if (keep) {
      ASSERT_EQ(session.DatabaseCount(), 1) << "KeepConnections kept the database";
      // The database is reached through the session here, because in the other mode the second
      // close has freed the object that first points to.
      EXPECT_TRUE(session.Databases(0)->Connected());
    } else {
      EXPECT_EQ(session.DatabaseCount(), 0) << "the last reference freed the database";
    }
  }
}

TEST_F(ComponentsTest, ADeclaredDatabaseCannotTakeTheInMemoryName) {
  TQuarixDatabase database;
  // The name is reserved in any letter case, and the message repeats the caller's spelling.
  EXPECT_EQ(MessageOf([&] { database.SetDatabaseName("Memory"); }),
            "Database name 'Memory' is not valid");
  EXPECT_EQ(MessageOf([&] { database.SetDatabaseName("\\memory\\"); }),
            "Database name '/memory' is not valid");
  // A refused name leaves the property as it was, here empty.
  EXPECT_EQ(database.DatabaseName(), "");
  // The whole name is compared, so one that merely begins like the reserved name is accepted.
  database.SetDatabaseName("Memoria");
  EXPECT_EQ(database.DatabaseName(), "Memoria");
}

TEST_F(ComponentsTest, PathsTakeTheForwardDelimiterWithoutATrailingOne) {
  TQuarixDatabase database;
  database.SetDirectory("/datos/general/");
  EXPECT_EQ(database.Directory(), "/datos/general");
  database.SetDirectory("C:\\Datos\\General\\");
  EXPECT_EQ(database.Directory(), "C:/Datos/General");
  // Unlike a directory, which keeps its leading delimiter, a remote database name loses the one at
  // each end.
  database.SetRemoteDatabase("\\Ventas\\");
  EXPECT_EQ(database.RemoteDatabase(), "Ventas");
}

TEST_F(ComponentsTest, TransactionsNeedAnOpenDatabaseAndOneAtATime) {
  TQuarixDatabase database;
  database.SetDatabaseName("DbGeneral");
  database.SetDirectory(folder.path());
  // The closed state is reported first, before anything about transactions, since the database has
  // not been opened yet.
  EXPECT_EQ(MessageOf([&] { database.StartTransaction(); }),
            "Cannot perform this operation on a closed database");
  database.Open();
  EXPECT_EQ(MessageOf([&] { database.Commit(); }),
            "Database 'DbGeneral' has no active transaction");
  EXPECT_EQ(MessageOf([&] { database.Rollback(); }),
            "Database 'DbGeneral' has no active transaction");
  database.StartTransaction();
  EXPECT_TRUE(database.InTransaction());
  // The refused second start leaves the first transaction running, which is why the Rollback that
  // follows succeeds.
  EXPECT_EQ(MessageOf([&] { database.StartTransaction(); }),
            "Database 'DbGeneral' already has an active transaction");
  database.Rollback();
  EXPECT_FALSE(database.InTransaction());
  // Ending the transaction does not close the database, so properties that are fixed while it is
  // open are still refused at this point.
  EXPECT_EQ(MessageOf([&] { database.SetKeepTablesOpen(false); }),
            "Cannot perform this operation on an open database");
  EXPECT_EQ(MessageOf([&] { database.SetDirectory("/otra"); }),
            "Cannot perform this operation on an open database");
}

TEST_F(ComponentsTest, AConnectionNeedsANameAndAKnownSession) {
  TQuarixDatabase database;
  // With neither name nor folder set, the missing name is what Open reports.
  EXPECT_EQ(MessageOf([&] { database.Open(); }), "Database name is missing");
  database.SetDatabaseName("DbGeneral");
  // An unknown session name is accepted when it is assigned. It is looked up, and refused, only
  // when the database opens.
  database.SetSessionName("Ninguna");
  EXPECT_EQ(MessageOf([&] { database.Open(); }), "Session name 'Ninguna' is not valid");
  EXPECT_FALSE(database.Connected());
}

TEST_F(ComponentsTest, ARenamedDatabaseTakesTheNameOfAnUnusedTemporaryOne) {
  TQuarixSession* session = GetDefaultSession();
  // A path that matches no declared database makes a temporary one, with the path as both its name
  // and its directory.
  TQuarixDatabase* temporary = session->OpenDatabase(folder.path());
  EXPECT_EQ(temporary->Directory(), folder.path());
  TQuarixDatabase declared;
  // The temporary database still has one reference, so its name cannot be taken over yet.
  EXPECT_THROW(declared.SetDatabaseName(folder.path()), db::EDatabaseError);
  session->CloseDatabase(temporary);  // kept open (KeepConnections), but unused
  // This proves that the temporary database still holds the name at zero references. Without it,
  // the rename below could succeed merely because the name had already become free.
  ASSERT_EQ(session->FindDatabase(folder.path()), temporary);
  // Taking the name displaces the unused temporary database, so the pointer to it is not used from
  // here on.
  declared.SetDatabaseName(folder.path());
  EXPECT_EQ(session->FindDatabase(folder.path()), &declared);
}

TEST_F(ComponentsTest, ClosingASessionFreesItsTemporaryDatabasesAndClosesTheDeclaredOnes) {
  TQuarixSession session;
  session.SetSessionName("MiSESION");
  // Passing the session to the constructor is enough to attach the database: its session name is
  // filled in without a call to SetSessionName.
  TQuarixDatabase declared(&session);
  declared.SetDatabaseName("DbGeneral");
  declared.SetDirectory(folder.path());
  EXPECT_EQ(declared.SessionName(), "MiSESION");
  declared.Open();
  // The returned reference is deliberately not released, so the session is closed while its
  // in-memory database is still counted as in use.
  session.OpenDatabase("MEMORY");
  ASSERT_EQ(session.DatabaseCount(), 2);
  // Deactivating takes the list from 2 to 1. The temporary database goes despite its open
  // reference, while the declared one is closed but stays attached to the session.
  session.SetActive(false);
  ASSERT_EQ(session.DatabaseCount(), 1);
  EXPECT_EQ(session.Databases(0), &declared);
  EXPECT_FALSE(declared.Connected());
}

TEST_F(ComponentsTest, TableNamesOfADatabaseFolder) {
  {
    // The block ends this database before the names are requested, so the listing below goes
    // through a database that the default session finds or makes for the path.
    TQuarixDatabase setup;
    setup.SetDatabaseName("Preparar");
    setup.SetDirectory(folder.path());
    setup.Open();
    CreateDiario(*setup.Handle(), "Diario");
    CreateDiario(*setup.Handle(), "Clientes");
  }
  db::TStringList names;
  // An entry is put in beforehand to show that GetTableNames replaces the contents of the list
  // instead of adding to them.
  names.Add("viejo");
  GetDefaultSession()->GetTableNames(folder.path(), names);
  std::vector<std::string> got;
  for (int i = 0; i < names.Count(); ++i) got.push_back(names[i]);
  // Sorting keeps the test independent of the order in which the folder is listed.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"Clientes", "Diario"}));
}

TEST_F(ComponentsTest, PasswordsNeedAnActiveSessionAndAskTheHandler) {
  TQuarixSession session;
  session.SetSessionName("MiSESION");
  EXPECT_EQ(MessageOf([&] { session.AddPassword("clave"); }),
            "Cannot perform this operation on an inactive session");
  session.SetActive(true);
  session.AddPassword("clave");
  EXPECT_TRUE(session.EngineSession()->HasPassword("clave"));
  int asked = 0;
  // The flag arrives as false and the handler leaves it so, which ends the asking after one call
  // and makes AskPassword answer false. A handler that wants another round has to set it to true.
  session.OnPassword = [&](TQuarixSession*, bool& continueAsking) {
    ++asked;
    EXPECT_FALSE(continueAsking);
  };
  EXPECT_FALSE(session.EngineSession()->AskPassword());
  EXPECT_EQ(asked, 1);
  session.RemoveAllPasswords();
  EXPECT_FALSE(session.EngineSession()->HasPassword("clave"));
}

TEST_F(ComponentsTest, SessionSettingsTheirRulesAndLiveOnes) {
  TQuarixSession session;
  session.SetSessionName("MiSESION");
  // Values outside what a setting accepts raise nothing, but they are not what is read back: a
  // timeout of 10 reads as 60, a ping interval of 5 as 30, and 150 progress steps as 20.
  session.SetRemoteTimeout(10);
  EXPECT_EQ(session.RemoteTimeout(), 60);
  session.SetRemotePingInterval(5);
  EXPECT_EQ(session.RemotePingInterval(), 30);
  session.SetProgressSteps(150);
  EXPECT_EQ(session.ProgressSteps(), 20);
  session.SetActive(true);
  EXPECT_EQ(MessageOf([&] { session.SetRemoteAddress("10.0.0.1"); }),
            "Cannot perform this operation on an active session");
  // While the session is active the remote address is locked, but the lock retry count may change
  // and reaches the running engine session at once.
  session.SetLockRetryCount(3);
  EXPECT_EQ(session.EngineSession()->LockRetryCount(), 3);
  session.SetSessionType(stLocal);  // unchanged: no refusal
}

TEST_F(ComponentsTest, ARemoteSessionIsRefusedOnAServerEngineAndFailsClosedOtherwise) {
  TQuarixSession session;
  session.SetSessionName("Remota");
  session.SetSessionType(stRemote);
  // The engine type decides which failure appears. As a server the activation is refused with a
  // message, and as a client it goes as far as trying to connect.
  engine->SetEngineType(TEngineType::etServer);
  EXPECT_EQ(MessageOf([&] { session.SetActive(true); }),
            "Cannot activate a remote session with the server engine");
  engine->SetEngineType(TEngineType::etClient);
  // The error code matters here and not the text, so MessageOf would not do. FAIL leaves the test
  // at once if the activation unexpectedly succeeds.
  try {
    session.SetActive(true);
    FAIL() << "a remote session opened without a server";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_REMOTECONNECT);
  }
  EXPECT_FALSE(session.Active());
  // A failed activation must not leave its half-opened session registered with the engine.
  EXPECT_EQ(engine->Engine().SessionCount(), 1u) << "only the default session remains";
}

// Two programs on one data folder: the transaction lock of one keeps the
// other out until it commits, and the other then sees the rows.
TEST_F(ComponentsTest, ATransactionInOneProcessKeepsAnotherOutUntilItCommits) {
  {
    TQuarixDatabase setup;
    setup.SetDatabaseName("Preparar");
    setup.SetDirectory(folder.path());
    setup.Open();
    CreateDiario(*setup.Handle());
  }
  // fork copies the memory and the open descriptors of the process. The engine is therefore
  // deactivated first, and each side then opens the folder through a database of its own.
  engine->SetActive(false);
  // One pipe for each direction carries the steps: 'T' says the parent's transaction holds
  // uncommitted rows, 'R' that the child has tried to start its own, and 'C' that the parent has
  // committed.
  testing::Pipe toChild, toParent;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit code, because a failed expectation in a forked process
  // would not reach the parent's test run. It leaves by _exit, so it does not go on into the
  // fixture's teardown or the remaining tests.
  if (child == 0) {
    int code = 0;
    try {
      TQuarixDatabase database;
      database.SetDatabaseName("DbGeneral");
      database.SetDirectory(folder.path());
      database.Open();
      // Receive holds the child back until the parent has its transaction, so the attempt below
      // cannot come too early.
      if (toChild.Receive() != 'T') _exit(10);
      try {
        database.StartTransaction();
        code = 11;
      } catch (const EQuarixEngineError& e) {
        // The lock error is the expected outcome and leaves the code at 0. Any other engine error
        // is recorded as 12.
        if (e.ErrorCode() != QUARIX_TRANSLOCK) code = 12;
      }
      toParent.Send('R');
      if (toChild.Receive() != 'C') _exit(13);
      // The parent sent 'C' only after its commit, so the lock is free and this second attempt has
      // to succeed.
      database.StartTransaction();
      TDataCursor cursor(*database.Handle());
      cursor.SetTableName("Diario");
      cursor.OpenCursor();
      // The check of code keeps an earlier failure from being overwritten. The two rows are those
      // the parent appended.
      if (code == 0 && cursor.GetRecordCount() != 2) code = 14;
      cursor.CloseCursor(false);
      database.Commit();
    } catch (...) {
      code = 20;
    }
    _exit(code);
  }
  TQuarixDatabase database;
  database.SetDatabaseName("DbGeneral");
  database.SetDirectory(folder.path());
  database.Open();
  database.StartTransaction();
  {
    // The cursor is closed and gone before 'T' is sent, but the rows still belong to the open
    // transaction.
    TDataCursor cursor(*database.Handle());
    cursor.SetTableName("Diario");
    cursor.OpenCursor();
    AppendDiario(cursor, 1, "Alquiler", 500);
    AppendDiario(cursor, 2, "Luz", 60);
    cursor.CloseCursor(false);
  }
  toChild.Send('T');
  // Waiting for 'R' before the commit guarantees that the child's first attempt ran against a held
  // lock. Committing earlier would let that attempt succeed.
  EXPECT_EQ(toParent.Receive(), 'R');
  database.Commit();
  toChild.Send('C');
  EXPECT_EQ(testing::WaitChild(child), 0);
}

}  // namespace quarix

namespace quarix {

TEST_F(ComponentsTest, ADatabaseWhoseSessionGoesFallsBackToTheDefaultSession) {
  TQuarixDatabase database;
  {
    // The session is destroyed at the end of this block while the database is still open on it.
    TQuarixSession session;
    session.SetSessionName("MiSESION");
    database.SetSessionName("MiSESION");
    database.SetDatabaseName("DbGeneral");
    database.SetDirectory(folder.path());
    database.Open();
    EXPECT_EQ(database.Session(), &session);
  }
  EXPECT_FALSE(database.Connected());
  // The database does not keep the name of the vanished session. An empty name resolves to the
  // default session, and since the database's own name and folder survive, it can simply be opened
  // again.
  EXPECT_EQ(database.SessionName(), "");
  EXPECT_EQ(database.Session(), GetDefaultSession());
  database.Open();
  EXPECT_TRUE(database.Connected());
}

TEST_F(ComponentsTest, DroppingKeepConnectionWithoutReferencesDisconnects) {
  TQuarixDatabase database;
  database.SetDatabaseName("DbGeneral");
  database.SetDirectory(folder.path());
  // The name of a declared database finds that object instead of making a temporary one. The call
  // also connects it and counts one reference.
  TQuarixDatabase* opened = GetDefaultSession()->OpenDatabase("DbGeneral");
  ASSERT_EQ(opened, &database);
  EXPECT_EQ(database.RefCount(), 1);
  GetDefaultSession()->CloseDatabase(&database);
  EXPECT_TRUE(database.Connected()) << "KeepConnection holds it";
  // With no references left, KeepConnection was the last thing holding the connection, so clearing
  // it disconnects at once and not at the next close.
  database.SetKeepConnection(false);
  EXPECT_FALSE(database.Connected());
}

TEST_F(ComponentsTest, AnAutomaticSessionNameFollowsTheComponentAndReachesItsDatabases) {
  // The module is the owner passed to both components, so the test deletes neither of them itself.
  db::TComponent module;
  auto* session = new TQuarixSession(&module);
  session->SetName("Sesion");
  // From here on the session name is derived from the component name, Sesion giving Sesion_1, and
  // can no longer be assigned directly.
  session->SetAutoSessionName(true);
  EXPECT_EQ(session->SessionName(), "Sesion_1");
  EXPECT_EQ(MessageOf([&] { session->SetSessionName("Otra"); }),
            "Cannot perform this operation on the active auto-session");
  // A database created under the same owner attaches itself to the automatic session without being
  // given a name.
  auto* database = new TQuarixDatabase(&module);
  EXPECT_EQ(database->Session(), session);
  // The constructor itself raises, so there is no object to delete: the language releases the
  // memory when a constructor throws inside new.
  EXPECT_EQ(MessageOf([&] { new TQuarixSession(&module); }), "This auto-session already exists");
  session->SetName("Caja");
  EXPECT_EQ(session->SessionName(), "Caja_1");
  EXPECT_EQ(database->SessionName(), "Caja_1");
}

}  // namespace quarix
