// The schema-aware database on real folders: the table cache, nested
// updates inside one transaction, replication mode, the URL form of the
// connection, and the System table with the stored version and the
// database lock (also against a second process).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "components_test_helpers.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_table_ext.h"
#include "engine/core/child_process.h"
#include "platform/db/field.h"
#include "platform/db/stream.h"

namespace quarix {
namespace {

using namespace schema;

// Each test starts with an open database on a temporary folder and drives it through table
// components, then checks what the database reports about its cache, nesting, options or lock.
// CreateDiario must run before a test asks for Diario open, since it writes the table file; Add
// then posts rows through whichever table it is handed. Components reach the same file by the
// database name "Empresa", which is how one comes to see rows another has written. The lock test
// gives up the fixture's database and stops the engine before it forks, then opens one database in
// each process.
class DatabaseExtTest : public SchemaDatabaseTest {
 protected:
  // Diario: Id integer (primary), Concepto string(20), index CONCEPTO.
  void CreateDiario(const std::string& name = "Diario") {
    TQuarixTableExt* t = db->GetTable(name);
    t->FieldDefs().Add("Id", db::ftInteger, 0, true);
    t->FieldDefs().Add("Concepto", db::ftString, 20);
    t->IndexDefs().Add("", "Id", db::ixPrimary | db::ixUnique);
    t->IndexDefs().Add("CONCEPTO", "Concepto", 0);
    t->CreateTable();
    // Deleted, not released, so that this component never enters the cache and a test's first
    // count starts from zero.
    delete t;
  }

  static void Add(TQuarixTable& t, int id, const std::string& concepto) {
    t.Append();
    t.FieldByName("Id")->SetAsInteger(id);
    t.FieldByName("Concepto")->SetAsString(concepto);
    t.Post();
  }
};

TEST_F(DatabaseExtTest, ACachedTableComesBackRefreshedWithItsRangeCancelled) {
  CreateDiario();
  // The count covers tables lying idle in the cache: it rises to 1 on release and falls to 0 when
  // the table is handed out again.
  TQuarixTableExt* t = db->GetCachedTable("Diario", true, false);
  Add(*t, 1, "uno");
  Add(*t, 2, "dos");
  // The range 2..2 leaves one of the two rows. If it outlived the release, the later count would
  // be 1 and not 3.
  t->SetRange({db::Variant(2)}, {db::Variant(2)});
  ASSERT_EQ(t->RecordCount(), 1);
  t->Edit();
  db->ReleaseCachedTable(t);
  EXPECT_EQ(t->State(), db::dsBrowse) << "an edit left open is cancelled on release";
  EXPECT_EQ(db->CachedTableCount(), 1);

  // Another component adds a row meanwhile.
  {
    // A component of its own, bound by names alone, so the idle cached table takes no part in
    // adding row 3.
    TQuarixTable other;
    other.SetDatabaseName("Empresa");
    other.SetTableName("Diario");
    other.Open();
    Add(other, 3, "tres");
  }
  // Names are matched without regard to case, and the equal pointer shows that the cached
  // component itself came back.
  TQuarixTableExt* again = db->GetCachedTable("DIARIO", true, true);
  EXPECT_EQ(again, t);
  EXPECT_EQ(db->CachedTableCount(), 0);
  EXPECT_FALSE(again->IsRangeActive());
  EXPECT_EQ(again->RecordCount(), 3);
  db->ReleaseCachedTable(again);

  // Another name makes a new component; a closed table is simply freed.
  TQuarixTableExt* fresh = db->GetCachedTable("Diario2", false, true);
  EXPECT_NE(fresh, t);
  db->ReleaseCachedTable(fresh);
  // The 1 is the Diario released just before; the closed Diario2 added nothing.
  EXPECT_EQ(db->CachedTableCount(), 1);

  // With no room every released table is freed at once (AddressSanitizer
  // sees any later use).
  db->SetMaxCachedTables(0);
  // Lowering the limit does not empty the cache: the Diario already in it is still handed out, and
  // goes when it is next released.
  TQuarixTableExt* taken = db->GetCachedTable("Diario", true, true);
  EXPECT_EQ(taken, t);
  db->ReleaseCachedTable(taken);
  EXPECT_EQ(db->CachedTableCount(), 0);

  // Closing the database closes the cached tables, which leave the cache;
  // nothing runs on them once freed.
  db->SetMaxCachedTables(3);
  db->ReleaseCachedTable(db->GetCachedTable("Diario", true, true));
  // The second fetch takes out what the first release put in, so two rounds leave one table and
  // not two.
  db->ReleaseCachedTable(db->GetCachedTable("Diario", true, true));
  EXPECT_EQ(db->CachedTableCount(), 1);
  // This takes the idle table out, so the next fetch has to make a second Diario component. That
  // one alone goes back, and the count is 1.
  TQuarixTableExt* held = db->GetCachedTable("Diario", true, true);
  db->ReleaseCachedTable(db->GetCachedTable("Diario", true, true));
  EXPECT_EQ(db->CachedTableCount(), 1);
  db->Close();
  EXPECT_EQ(db->CachedTableCount(), 0);
  EXPECT_FALSE(held->Active());
  // A table in use does not belong to the cache. Close shuts it but leaves it alive, and its
  // holder must delete it.
  delete held;
  db->Open();
  TQuarixTableExt* reopened = db->GetTable("Diario");
  // The cached tables were freed, and a new component may take the address
  // of one of them: what tells them apart is that the new one is closed.
  EXPECT_FALSE(reopened->Active()) << "the cache starts empty after a close";
  db->ReleaseCachedTable(reopened);
}

TEST_F(DatabaseExtTest, PostsNestInsideTheUsersTransactionAndCommitOnce) {
  CreateDiario();
  TQuarixTableExt* t = db->GetCachedTable("Diario", true, false);
  // Without a schema and outside a transaction a post starts none.
  Add(*t, 1, "uno");
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(db->NestingCount(), 0);

  db->StartTransaction();
  // The transaction object exists from the start to the commit and is null afterwards, in step
  // with the nesting count.
  ASSERT_NE(db->ActiveTransaction(), nullptr);
  Add(*t, 2, "dos");
  Add(*t, 3, "tres");
  EXPECT_TRUE(db->InTransaction()) << "a post inside the user's transaction commits nothing";
  // The 1 is the user's own level. A level left behind by either post would show here as 2 or 3.
  EXPECT_EQ(db->NestingCount(), 1);
  db->Commit();
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(db->NestingCount(), 0);
  EXPECT_EQ(db->ActiveTransaction(), nullptr);

  db->StartTransaction();
  Add(*t, 4, "cuatro");
  t->First();
  t->Delete();
  db->Rollback();
  t->Refresh();
  EXPECT_EQ(t->RecordCount(), 3);
  EXPECT_EQ(db->NestingCount(), 0);

  // A post that fails inside the user's transaction leaves it running.
  db->StartTransaction();
  t->Append();
  // Id 2 was committed above and the primary index is unique, so the post must fail. The record
  // stays pending in dsInsert until Cancel drops it, and whether to roll back is left to the
  // caller.
  t->FieldByName("Id")->SetAsInteger(2);
  EXPECT_NE(TextOf([&] { t->Post(); }), "(nothing raised)");
  EXPECT_EQ(t->State(), db::dsInsert);
  t->Cancel();
  EXPECT_TRUE(db->InTransaction());
  db->Rollback();
  db->ReleaseCachedTable(t);
}

TEST_F(DatabaseExtTest, ChangeTrackingNeedsAndMakesTheSystemTables) {
  db->SetUpdateOptions(db->UpdateOptions() | SetOf(uoEnableChangeTracking));
  TQuarixTableExt probe;
  probe.SetDatabaseName("Empresa");
  probe.SetTableName("System");
  EXPECT_FALSE(probe.Exists());
  // Switching the option on makes nothing by itself. Starting the transaction creates both tables,
  // and the probe, which is never opened, sees them by name.
  db->StartTransaction();
  EXPECT_TRUE(probe.Exists());
  probe.SetTableName("Objects");
  EXPECT_TRUE(probe.Exists());
  db->Rollback();

  // Replication swaps the whole option set for aggregates and triggers, so change tracking is off
  // meanwhile. The end brings the earlier options back and exchanges the trigger sets again.
  db->BeginReplication();
  EXPECT_TRUE(db->Replicating());
  EXPECT_EQ(db->UpdateOptions(), SetOf(uoEnableAggregates) | SetOf(uoEnableTriggers));
  EXPECT_EQ(db->FiringTriggers(), SetOf(taAlways) | SetOf(taOnlyWhenReplicating));
  db->EndReplication();
  EXPECT_TRUE(InSet(db->UpdateOptions(), uoEnableChangeTracking));
  EXPECT_EQ(db->FiringTriggers(), SetOf(taAlways) | SetOf(taExceptWhenReplicating));
}

TEST_F(DatabaseExtTest, DatabaseURLNamesLocalFoldersAndRemoteDatabases) {
  db->Close();
  // The session needs its name before the database can refer to it. It is declared first, so the
  // database that uses it is destroyed before it.
  auto session = std::make_unique<TQuarixSession>();
  session->SetSessionName("Remota");
  TQuarixDatabaseExt remote;
  remote.SetSessionName("Remota");
  remote.SetDatabaseName("Lejana");
  // One URL is split over two objects: "servidor" goes to the session as host and "Contabilidad"
  // stays with the database. The prefix chooses the compression, 0 for LAN and 6 for Internet, and
  // reading the URL builds the text again from these parts.
  remote.SetDatabaseURL("LAN:\\\\servidor\\Contabilidad");
  EXPECT_EQ(session->SessionType(), stRemote);
  EXPECT_EQ(session->RemoteCompression(), 0);
  EXPECT_EQ(session->RemoteHost(), "servidor");
  EXPECT_EQ(remote.RemoteDatabase(), "Contabilidad");
  EXPECT_EQ(remote.DatabaseURL(), "LAN:\\\\servidor\\Contabilidad");
  remote.SetDatabaseURL("Internet:\\\\quintaral.example\\Empresas");
  EXPECT_EQ(session->RemoteCompression(), 6);
  EXPECT_EQ(remote.DatabaseURL(), "Internet:\\\\quintaral.example\\Empresas");
  // A path without a prefix turns the session back to local and becomes the directory.
  remote.SetDatabaseURL("/datos/empresa");
  EXPECT_EQ(session->SessionType(), stLocal);
  EXPECT_EQ(remote.Directory(), "/datos/empresa");
  EXPECT_EQ(remote.DatabaseURL(), "/datos/empresa");
  EXPECT_EQ(remote.DatabaseExt().GetEngineName(), "QUARIX");
}

TEST_F(DatabaseExtTest, SystemTableHoldsOneRecordWithTheVersionAndTheSchema) {
  EXPECT_EQ(db->GetVersion(), kNoVersion);
  // With false a missing table is reported and not made; with true it is created together with its
  // single record.
  EXPECT_FALSE(db->OpenSystemTable(false));
  ASSERT_TRUE(db->OpenSystemTable(true));
  db::TDataSet* system = db->SystemTable()->DataSet();
  EXPECT_EQ(system->RecordCount(), 1);
  EXPECT_TRUE(db->SystemTable()->SchemaName()->IsNull());
  EXPECT_EQ(db->VersionLabel(), "N/A");
  // The version is stored together with the schema, so without a schema the write is refused.
  EXPECT_EQ(TextOf([&] { db->WriteVersion(MakeVersion(1, 3)); }),
            "Database Schema is not assigned");

  TDatabaseSchema schema;
  schema.SetSchemaName("Empresa");
  // The qualified name still means the namespace: before "::" C++ ignores variables, so the local
  // schema does not hide it.
  schema::TTableDefinition* diario = schema.TableDefs().Add();
  diario->SetName("Diario");
  TFieldDefinition* f = diario->FieldDefs().Add();
  f->SetName("Importe");
  f->SetDataType(db::ftCurrency);
  db->SetSchema(&schema);
  db->WriteVersion(MakeVersion(1, 3));
  // Closing does not free the component: the system pointer taken earlier is used again below. Its
  // count is still 1 because the version was written into the existing record.
  db->CloseSystemTable();
  EXPECT_EQ(db->GetVersion(), MakeVersion(1, 3));
  EXPECT_EQ(db->VersionLabel(), "1.3");
  EXPECT_EQ(system->RecordCount(), 1);
  EXPECT_EQ(db->SystemTable()->SchemaName()->AsString(), "Empresa");

  TDatabaseSchema stored;
  {
    // The stream is confined to this block, so it is gone before the table gets another name.
    std::unique_ptr<db::TStream> blob =
        system->CreateBlobStream(db->SystemTable()->Schema(), db::bmRead);
    stored.LoadFromStream(*blob);
  }
  ASSERT_EQ(stored.TableDefs().Count(), 1);
  EXPECT_EQ(stored.TableDefs().Items(0)->FieldDefs().Items(0)->DataType(), db::ftCurrency);

  // Another name for the table lets the old reference go.
  db->SetSystemTableName("Sistema");
  EXPECT_EQ(db->SystemTable(), nullptr);
  EXPECT_EQ(db->GetVersion(), kNoVersion);

  // A schema that goes away is forgotten.
  {
    auto temporary = std::make_unique<TDatabaseSchema>();
    db->SetSchema(temporary.get());
  }
  EXPECT_EQ(db->Schema(), nullptr);
}

TEST_F(DatabaseExtTest, TheDatabaseLockHoldsSystemAgainstAnotherProcess) {
  ASSERT_TRUE(db->OpenSystemTable(true));
  // Database and engine are shut down before the fork, so that the child does not inherit them
  // open and each process opens its own.
  db->Close();
  db.reset();
  engine->SetActive(false);
  const std::string path = folder.path();
  testing::Pipe commands, replies;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The code stays 30 unless the loop ends normally, so an exception outside the inner try
    // reaches the parent as a failed child.
    int code = 30;
    try {
      TQuarixDatabaseExt b;
      b.SetDatabaseName("B");
      b.SetDirectory(path);
      b.Open();
      while (true) {
        const char command = commands.Receive();
        if (command != 'L') break;
        try {
          b.LockDatabase();
          b.UnlockDatabase();
          replies.Send('O');
        } catch (const std::exception& e) {
          // 'U' stands for the expected refusal alone; another error sends 'X', which fails the
          // parent's comparison.
          replies.Send(std::string(e.what()) == "Unable to lock the database." ? 'U' : 'X');
        }
      }
      code = 0;
    } catch (...) {
    }
    // _exit ends the child without returning into the test runner, so the fixture's teardown does
    // not run a second time on the shared folder.
    _exit(code);
  }
  TQuarixDatabaseExt a;
  a.SetDatabaseName("A");
  a.SetDirectory(path);
  a.Open();
  a.LockDatabase();
  // Locks are counted: two calls give depth 2, the first unlock leaves 1 and the child is still
  // refused, the second frees the table and closes it.
  a.LockDatabase();
  EXPECT_EQ(a.LockDepth(), 2);
  commands.Send('L');
  EXPECT_EQ(replies.Receive(), 'U');
  a.UnlockDatabase();
  commands.Send('L');
  EXPECT_EQ(replies.Receive(), 'U') << "one unlock of two keeps the lock";
  a.UnlockDatabase();
  EXPECT_FALSE(a.SystemTable()->DataSet()->Active());
  commands.Send('L');
  EXPECT_EQ(replies.Receive(), 'O');
  // A's System opens shared again.
  EXPECT_TRUE(a.OpenSystemTable(false));
  // Any letter but 'L' ends the child's loop, which then exits with 0.
  commands.Send('Q');
  EXPECT_EQ(testing::WaitChild(child), 0);
}

}  // namespace
}  // namespace quarix
