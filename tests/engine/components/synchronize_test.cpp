// Change tracking and the synchronisation of a snapshot with its master,
// on two real folders that share one schema: clients (the objects) with
// their collections as child records.
#include "engine/components/synchronize.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components_test_helpers.h"
#include "engine/components/object_stream.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_query_ext.h"
#include "engine/components/quarix_table_ext.h"
#include "engine/components/system_tables.h"
#include "platform/db/field.h"
#include "platform/db/stream.h"

namespace quarix {
namespace {

using namespace schema;

// Gives the message of a raised exception, or a fixed text when there is none. The test of damaged
// streams also uses that fixed text the other way round, to require that some exception was
// raised.
std::string TextOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// Snapshot and master are two folders built from one schema object, so their tables and relations
// match. The helpers act on whichever database they are given, and Contents and Log turn its rows
// and its change log into strings that tests compare whole.
class SyncFixture : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    clientes = schema.TableDefs().Add();
    clientes->SetName("Clientes");
    AddField(clientes, "Codigo", db::ftString);
    AddField(clientes, "Nombre", db::ftString);
    AddPrimary(clientes, "Codigo");
    cobros = schema.TableDefs().Add();
    cobros->SetName("Cobros");
    AddField(cobros, "Id", db::ftInteger);
    AddField(cobros, "Cliente", db::ftString);
    AddField(cobros, "Importe", db::ftFloat);
    AddPrimary(cobros, "Id");
    // The two relations describe one link from both ends: Clientes.Codigo leads to the Cobros rows
    // that belong to a client, and Cobros.Cliente leads back to the client as parent.
    TRelation* children = clientes->Relations().Add();
    children->SetName("Cobros");
    children->SetKeyFields("Codigo");
    children->SetForeignTable("Cobros");
    children->SetForeignKeyFields("Cliente");
    children->SetRelationKind(rkChildren);
    TRelation* parent = cobros->Relations().Add();
    parent->SetName("Cliente");
    parent->SetKeyFields("Cliente");
    parent->SetForeignTable("Clientes");
    parent->SetForeignKeyFields("Codigo");
    parent->SetRelationKind(rkParent);
    snap = MakeDatabase("Snap", "snap");
    master = MakeDatabase("Master", "master");
  }
  void TearDown() override {
    // Both databases hold a pointer to the fixture's schema, so they are released while it still
    // exists.
    snap.reset();
    master.reset();
    ComponentsTest::TearDown();
  }

  static void AddField(schema::TTableDefinition* t, const std::string& name, db::TFieldType type) {
    TFieldDefinition* f = t->FieldDefs().Add();
    f->SetName(name);
    f->SetDataType(type);
  }
  static void AddPrimary(schema::TTableDefinition* t, const std::string& fields) {
    TIndexDefinition* i = t->IndexDefs().Add();
    i->SetFields(fields);
    i->SetOptions(db::ixPrimary | db::ixUnique);
  }
  // Returns an open database whose tables have been created and whose changes are tracked. The
  // folder has to exist before Open, and the schema has to be assigned before CreateDatabase can
  // build from it.
  std::unique_ptr<TQuarixDatabaseExt> MakeDatabase(const std::string& name,
                                                   const std::string& sub) {
    const std::string dir = folder.path() + "/" + sub;
    std::filesystem::create_directories(dir);
    auto d = std::make_unique<TQuarixDatabaseExt>();
    d->SetDatabaseName(name);
    d->SetDirectory(dir);
    d->Open();
    d->SetSchema(&schema);
    d->CreateDatabase(true, true, true);
    // The flag is added to the options already set, so the others stay as they were.
    d->SetUpdateOptions(d->UpdateOptions() | SetOf(uoEnableChangeTracking));
    return d;
  }

  // Each call gives a new, independent table that the caller owns, and it goes away with the
  // returned pointer.
  std::unique_ptr<TQuarixTableExt> Open(TQuarixDatabaseExt& d, const std::string& table) {
    auto t = std::make_unique<TQuarixTableExt>();
    t->SetDatabaseName(d.DatabaseName());
    t->SetTableName(table);
    t->Open();
    return t;
  }
  // Edits the client if the code exists and appends it otherwise, so the same call logs a
  // modification or an insertion depending on what is already there.
  void Put(TQuarixDatabaseExt& d, const std::string& codigo, const std::string& nombre) {
    auto t = Open(d, "Clientes");
    if (t->Locate("Codigo", codigo, 0)) {
      t->Edit();
    } else {
      t->Append();
      t->FieldByName("Codigo")->SetAsString(codigo);
    }
    t->FieldByName("Nombre")->SetAsString(nombre);
    t->Post();
  }
  void AddCobro(TQuarixDatabaseExt& d, int id, const std::string& cliente) {
    auto t = Open(d, "Cobros");
    t->Append();
    t->FieldByName("Id")->SetAsInteger(id);
    t->FieldByName("Cliente")->SetAsString(cliente);
    t->FieldByName("Importe")->SetAsFloat(id * 10);
    t->Post();
  }
  void Remove(TQuarixDatabaseExt& d, const std::string& codigo) {
    auto t = Open(d, "Clientes");
    // An ASSERT in a helper ends only the helper. The test records the failure but carries on with
    // its next statement.
    ASSERT_TRUE(t->Locate("Codigo", codigo, 0));
    t->Delete();
  }
  // "Codigo=Nombre[cobros]" per client.
  std::string Contents(TQuarixDatabaseExt& d) {
    auto t = Open(d, "Clientes");
    auto c = Open(d, "Cobros");
    std::string out;
    // Cobros is scanned in full for each client, which is acceptable for a handful of rows. A
    // client A with the collections 1 and 2 gives "A=Ana[1,2] ", the brackets are left out when
    // there are none, and each entry ends in a space.
    for (t->First(); !t->Eof(); t->Next()) {
      const std::string codigo = t->FieldByName("Codigo")->AsString();
      out += codigo + "=" + t->FieldByName("Nombre")->AsString();
      std::string ids;
      for (c->First(); !c->Eof(); c->Next())
        if (c->FieldByName("Cliente")->AsString() == codigo)
          ids += (ids.empty() ? "" : ",") + c->FieldByName("Id")->AsString();
      if (!ids.empty()) out += "[" + ids + "]";
      out += " ";
    }
    return out;
  }
  // "Key:ChangeType/Status@Replication" per Objects row.
  std::string Log(TQuarixDatabaseExt& d) {
    EXPECT_TRUE(d.OpenObjectsTable(false));
    TObjectsTable& o = *d.ObjectsTable();
    // The refresh brings in rows written since the table was last read. In a result such as
    // "CLIENTES.SA:4/0@7 " the object type comes first, and the key A carries the prefix S.
    o.DataSet()->Refresh();
    std::string out;
    for (o.DataSet()->First(); !o.DataSet()->Eof(); o.DataSet()->Next())
      out += o.ObjectType()->AsString() + "." + o.ObjectKey()->AsString() + ":" +
             o.ChangeType()->AsString() + "/" + o.ChangeStatus()->AsString() + "@" +
             o.ReplicationID()->AsString() + " ";
    return out;
  }
  void SetRow(TQuarixDatabaseExt& d, const std::string& key,
              const std::function<void(TObjectsTable&)>& change) {
    ASSERT_TRUE(d.OpenObjectsTable(false));
    TObjectsTable& o = *d.ObjectsTable();
    // The row is found by object type and prefixed key, so callers pass "SC" for client C. Editing
    // it directly lets a test set a time or a status that normal use would not produce on demand.
    ASSERT_TRUE(o.DataSet()->Locate("ObjectType;ObjectKey", db::VarArrayOf({"CLIENTES", key}), 0));
    o.DataSet()->Edit();
    change(o);
    o.DataSet()->Post();
  }

  TDatabaseSchema schema;
  schema::TTableDefinition* clientes = nullptr;
  schema::TTableDefinition* cobros = nullptr;
  std::unique_ptr<TQuarixDatabaseExt> snap;
  std::unique_ptr<TQuarixDatabaseExt> master;
};

using ChangeTrackingTest = SyncFixture;

TEST_F(ChangeTrackingTest, RegisteringAnObjectAgainKeepsTheStrongerChange) {
  schema.Prepare();
  // The kinds are registered in order on one object. lastChanged is the answer expected from the
  // last call only, since the loop overwrites the earlier ones.
  struct TCase {
    std::vector<TChangeType> kinds;
    TChangeType kept;
    bool lastChanged;
  };
  // A weaker change leaves the stored one alone: inserted and then modified stays inserted and
  // returns false. Deletion and insertion replace each other in both directions, so there the
  // later one counts.
  const std::vector<TCase> cases = {
      {{ctModifiedReference, ctModified}, ctModified, true},
      {{ctInserted, ctModified}, ctInserted, false},
      {{ctModified, ctModifiedContent}, ctModified, false},
      {{ctInserted, ctDeleted}, ctDeleted, true},
      {{ctDeleted, ctInserted}, ctInserted, true},
  };
  for (const TCase& c : cases) {
    TActiveTransaction transaction;
    transaction.ReplicationID = 4;
    transaction.SnapshotID = 2;
    bool changed = false;
    // The same key is registered each time, which must give one entry and not one per call. That
    // entry takes its snapshot and replication numbers from the transaction.
    for (TChangeType kind : c.kinds)
      changed = transaction.RegisterObject(*clientes, db::Variant("a"), 0, "", -1, kind);
    ASSERT_EQ(transaction.Objects.size(), 1u);
    EXPECT_EQ(transaction.Objects[0].ChangeType, c.kept);
    EXPECT_EQ(changed, c.lastChanged);
    EXPECT_EQ(transaction.Objects[0].ObjectType, "CLIENTES");
    EXPECT_EQ(transaction.Objects[0].ObjectKey, "Sa");
    EXPECT_EQ(transaction.Objects[0].SnapshotID, 2);
    EXPECT_EQ(transaction.Objects[0].ReplicationID, 4);
  }
}

TEST_F(ChangeTrackingTest, ACommitWritesOneRowPerObjectWithTheTransactionsNumberAndTime) {
  master->SetReplicationID(7);
  master->StartTransaction();
  // The start time is read now, because the logged rows are expected to carry it and not the time
  // of the commit.
  const TDateTime started = master->ActiveTransaction()->StartTime;
  Put(*master, "A", "Ana");
  // The second write and the collection added below belong to an object inserted in the same
  // transaction, so client A still ends as a single row of type 4, inserted.
  Put(*master, "A", "Ana María");
  Put(*master, "B", "Berta");
  AddCobro(*master, 1, "A");
  EXPECT_EQ(Log(*master), "") << "nothing is written before the commit";
  master->Commit();
  EXPECT_EQ(Log(*master), "CLIENTES.SA:4/0@7 CLIENTES.SB:4/0@7 ");
  TObjectsTable& o = *master->ObjectsTable();
  o.DataSet()->First();
  EXPECT_DOUBLE_EQ(o.Timestamp()->AsDateTime(), started);

  // A detail's change reaches its parent object; a key change deletes the
  // old object.
  master->SetReplicationID(8);
  AddCobro(*master, 2, "B");
  Put(*master, "C", "Carmen");
  {
    auto t = Open(*master, "Clientes");
    ASSERT_TRUE(t->Locate("Codigo", "C", 0));
    t->Edit();
    t->FieldByName("Codigo")->SetAsString("D");
    t->Post();
  }
  // Only objects touched under number 8 carry it, so A keeps 7. B shows 2 because just its
  // collections changed. C was inserted and then renamed, which leaves it as deleted (0) with D
  // logged beside it as 3.
  EXPECT_EQ(Log(*master),
            "CLIENTES.SA:4/0@7 CLIENTES.SB:2/0@8 CLIENTES.SC:0/0@8 CLIENTES.SD:3/0@8 ");
}

// The parameter is handed to Synchronize as its last argument and runs every test in both modes. A
// first synchronisation is part of the setup, so tests start from two equal folders with
// replication numbers already moved on.
class SynchronizeTest : public SyncFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    // A snapshot number is what makes this database a snapshot. Without one, Synchronize refuses
    // to run.
    snap->SetSnapshotID(1);
    master->SetReplicationID(1);
    for (const char* c : {"A", "B", "C", "D", "E"}) Put(*master, c, std::string("m") + c);
    AddCobro(*master, 1, "A");
    AddCobro(*master, 2, "B");
    snap->Synchronize(master->DatabaseExt(), GetParam());
  }
};

TEST_P(SynchronizeTest, TheFirstSynchronisationBringsTheMastersObjectsWithTheirChildren) {
  EXPECT_EQ(Contents(*snap), "A=mA[1] B=mB[2] C=mC D=mD E=mE ");
  // A synchronisation moves both numbers on by three and leaves the master one ahead: 3 and 4
  // here, 6 and 7 after the next.
  EXPECT_EQ(snap->ReplicationID(), 3);
  EXPECT_EQ(master->ReplicationID(), 4);
  EXPECT_FALSE(snap->InTransaction());
  EXPECT_FALSE(master->InTransaction());
  EXPECT_FALSE(snap->Replicating());
  // Tracking must be on again afterwards, or later edits in the snapshot would go unlogged and
  // never be uploaded.
  EXPECT_EQ(snap->UpdateOptions() & SetOf(uoEnableChangeTracking), SetOf(uoEnableChangeTracking));
}

TEST_P(SynchronizeTest, ChangesOnEitherSideAreCarriedAndConflictsDecided) {
  Remove(*snap, "A");  // deleted here, modified there: downloaded again
  Put(*master, "A", "mA2");
  Put(*snap, "B", "sB");  // modified here, deleted there: uploaded
  Remove(*master, "B");
  Put(*snap, "C", "sC");  // both: the later wins (the master's)
  Put(*master, "C", "mC2");
  Put(*snap, "D", "sD");  // both: the later wins (the snapshot's)
  Put(*master, "D", "mD2");
  // The times are set by hand so that the outcome does not depend on how fast the edits ran. For C
  // the master is later, 200 against 100, and for D the snapshot is, 300 against 200.
  SetRow(*snap, "SC", [](TObjectsTable& o) { o.Timestamp()->SetAsDateTime(100); });
  SetRow(*master, "SC", [](TObjectsTable& o) { o.Timestamp()->SetAsDateTime(200); });
  SetRow(*snap, "SD", [](TObjectsTable& o) { o.Timestamp()->SetAsDateTime(300); });
  SetRow(*master, "SD", [](TObjectsTable& o) { o.Timestamp()->SetAsDateTime(200); });
  Put(*snap, "F", "sF");      // new here: uploaded
  Put(*master, "G", "mG");    // new there: downloaded
  AddCobro(*master, 3, "E");  // a child changed there

  Synchronize(*snap, master->DatabaseExt(), GetParam());
  // B returns with its collection 2, and E gains collection 3 although its own row was never
  // edited: an object is carried whole, together with its children.
  EXPECT_EQ(Contents(*snap), "A=mA2[1] B=sB[2] C=mC2 D=sD E=mE[3] F=sF G=mG ");
  EXPECT_EQ(snap->ReplicationID(), 6);
  EXPECT_EQ(master->ReplicationID(), 7);
  if (GetParam()) {
    // The uploads travel in the master's Objects rows, stamped with the
    // synchronisation's number, for the master's side to load.
    EXPECT_EQ(Contents(*master), "A=mA2[1] C=mC2 D=mD2 E=mE[3] G=mG ");
    for (const char* key : {"SB", "SD", "SF"}) {
      ASSERT_TRUE(master->ObjectsTable()->DataSet()->Locate("ObjectType;ObjectKey",
                                                            db::VarArrayOf({"CLIENTES", key}), 0));
      EXPECT_EQ(master->ObjectsTable()->ReplicationID()->AsInteger(), 5);
      db::TMemoryStream stream;
      const std::string data =
          static_cast<db::TBlobField*>(master->ObjectsTable()->ObjectData())->AsBytesString();
      stream.Write(data.data(), static_cast<std::int64_t>(data.size()));
      // Writing leaves the position at the end, so it is set back before the object is read.
      stream.SetPosition(0);
      LoadObjectFromStream(*master, stream);
    }
  }
  // Without streams the master is already up to date at this point. With them it becomes so only
  // through the three loads above.
  EXPECT_EQ(Contents(*master), Contents(*snap));

  // Nothing changed since: a further synchronisation carries nothing.
  const std::string before = Contents(*master);
  Synchronize(*snap, master->DatabaseExt(), GetParam());
  EXPECT_EQ(Contents(*master), before);
  EXPECT_EQ(Contents(*snap), before);
}

TEST_P(SynchronizeTest, AConflictLeftUndecidedIsKeptUntilTheUserChooses) {
  snap->SetReplicationConflictOptions(rcoLetUserResolveConflict);
  int asked = 0;
  // The handler receives raConfirm and leaves it unchanged, which counts as no decision. Both
  // folders then keep their own version of C.
  snap->OnReplicationConflict = [&](TQuarixDatabaseExt* sender, IDatabaseExt* source,
                                    IDatabaseExt* dest, TReplicationAction& resolution) {
    ++asked;
    EXPECT_EQ(sender, snap.get());
    EXPECT_EQ(source, &snap->DatabaseExt());
    EXPECT_EQ(dest, &master->DatabaseExt());
    EXPECT_EQ(resolution, raConfirm);
  };
  Put(*snap, "C", "sC");
  Put(*master, "C", "mC2");
  Synchronize(*snap, master->DatabaseExt(), GetParam());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Contents(*snap), "A=mA[1] B=mB[2] C=sC D=mD E=mE ");
  EXPECT_EQ(Contents(*master), "A=mA[1] B=mB[2] C=mC2 D=mD E=mE ");
  // The conflict is remembered in the snapshot's own log: type 3, modified, with status 2 while it
  // waits. Setting the status to 1 further down makes the next synchronisation bring the master's
  // version.
  const std::string row = Log(*snap);
  EXPECT_NE(row.find("CLIENTES.SC:3/2@6 "), std::string::npos) << row;

  // Still undecided: skipped, and still there for the next time.
  Synchronize(*snap, master->DatabaseExt(), GetParam());
  // The count is still 1, so a waiting conflict does not call the handler again.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Contents(*snap), "A=mA[1] B=mB[2] C=sC D=mD E=mE ");

  // The user takes the master's version.
  SetRow(*snap, "SC", [](TObjectsTable& o) { o.ChangeStatus()->SetAsInteger(1); });
  Synchronize(*snap, master->DatabaseExt(), GetParam());
  EXPECT_EQ(Contents(*snap), "A=mA[1] B=mB[2] C=mC2 D=mD E=mE ");
}

TEST_P(SynchronizeTest, AnAbortedSynchronisationLeavesBothFoldersAsTheyWere) {
  Put(*snap, "F", "sF");
  Put(*master, "G", "mG");
  const std::string snapBefore = Contents(*snap), masterBefore = Contents(*master);
  const std::string snapLog = Log(*snap), masterLog = Log(*master);
  int calls = 0;
  snap->OnProgress = [&](TQuarixDatabaseExt*, const std::string& operation, int, bool& abort) {
    EXPECT_EQ(operation, "Synchronizing Database...");
    // The comparison is evaluated first, so abort becomes true on the third call only. By then the
    // run is under way and its changes have to be undone.
    abort = ++calls == 3;
  };
  EXPECT_EQ(TextOf([&] { Synchronize(*snap, master->DatabaseExt(), GetParam()); }),
            "Operation aborted by user");
  EXPECT_EQ(Contents(*snap), snapBefore);
  EXPECT_EQ(Contents(*master), masterBefore);
  // The logs and numbers must be restored along with the data. Otherwise the next run could take
  // these pending changes for ones already carried.
  EXPECT_EQ(Log(*snap), snapLog);
  EXPECT_EQ(Log(*master), masterLog);
  EXPECT_EQ(snap->ReplicationID(), 3);
  EXPECT_EQ(master->ReplicationID(), 4);
  EXPECT_FALSE(snap->Replicating());
  EXPECT_FALSE(master->Replicating());
}

// The master's changes come from one query on the master; keys that differ
// only in letter case, or hold an 'Ñ', still meet the snapshot's change of
// the same object, so each conflict is seen once.
TEST_P(SynchronizeTest, TheMastersChangesComeFromItsQueryAndEachMeetsOurs) {
  // Nu and NV order differently depending on whether letter case counts, which would upset a
  // matching of two lists that are not sorted alike. Each key is written on both sides to make
  // three conflicts.
  for (const char* c : {"Nu", "NV", "ÑU"}) {
    Put(*snap, c, std::string("s") + c);
    Put(*master, c, std::string("m") + c);
  }
  std::vector<std::string> statements;
  // The hook fires for any dataset opened on the master, and the cast keeps only queries, so
  // opened tables do not count as statements.
  master->DataSetAfterOpen = [&](db::TDataSet* d) {
    if (auto* q = dynamic_cast<TQuarixQuery*>(d)) statements.push_back(q->SQL().Text());
  };
  snap->SetReplicationConflictOptions(rcoLetUserResolveConflict);
  int asked = 0;
  snap->OnReplicationConflict = [&](TQuarixDatabaseExt*, IDatabaseExt*, IDatabaseExt*,
                                    TReplicationAction& resolution) {
    ++asked;
    resolution = raUpload;
  };
  Synchronize(*snap, master->DatabaseExt(), GetParam());
  // The hook refers to a local variable, and the master outlives this test body, so it is removed
  // before that variable goes.
  master->DataSetAfterOpen = nullptr;
  ASSERT_EQ(statements.size(), 1u);
  // The text ends in a line break, which is cut off before comparing. The 3 is the snapshot's
  // replication number from the setup, so only master rows logged since then are selected.
  EXPECT_EQ(statements[0].substr(0, statements[0].find_last_not_of("\r\n") + 1),
            "select * from Objects where ReplicationID > 3 order by ObjectType, ObjectKey");
  EXPECT_EQ(asked, 3);
  // Every conflict was answered with raUpload, so the snapshot's values remain. NV comes before Nu
  // because the table orders by character code, where capitals precede small letters.
  EXPECT_EQ(Contents(*snap), "A=mA[1] B=mB[2] C=mC D=mD E=mE NV=sNV Nu=sNu ÑU=sÑU ");
  // With streams the uploads are still waiting in the master's Objects rows, so its tables are
  // compared in the direct mode only.
  if (!GetParam()) {
    EXPECT_EQ(Contents(*master), Contents(*snap));
  }

  // The change log's name resolves whatever its letter case.
  auto lower = master->CreateQuery("select * from objects where ReplicationID > 3", true, false);
  EXPECT_EQ(lower->RecordCount(), 3);
}

// The generator gives the two runs readable names, Direct for false and Streams for true.
INSTANTIATE_TEST_SUITE_P(DirectAndStreams, SynchronizeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Streams" : "Direct"; });

TEST_F(ChangeTrackingTest, OnlySnapshotsSynchroniseAndOnlyWithAMaster) {
  EXPECT_EQ(TextOf([&] { Synchronize(*snap, master->DatabaseExt(), false); }),
            "Synchronization is only applicable for snapshots");
  // Once the first condition is met, the second can be seen: a database that has a snapshot number
  // of its own is not accepted as the master.
  snap->SetSnapshotID(1);
  master->SetSnapshotID(2);
  EXPECT_EQ(TextOf([&] { Synchronize(*snap, master->DatabaseExt(), false); }),
            "Cannot synchronize with another snapshot");
  EXPECT_FALSE(snap->InTransaction());
  EXPECT_FALSE(snap->Replicating());
}

TEST_F(ChangeTrackingTest, AMasterWhoseChangeLogHasAnotherNameIsAskedForItsOwn) {
  const std::string dir = folder.path() + "/otra";
  std::filesystem::create_directories(dir);
  auto other = std::make_unique<TQuarixDatabaseExt>();
  other->SetDatabaseName("Otra");
  other->SetDirectory(dir);
  // The name is set before opening. The space in it means that a query on this log works only if
  // the table name is quoted.
  other->SetObjectsTableName("Cambios 2026");
  other->Open();
  other->SetSchema(&schema);
  other->CreateDatabase(true, true, true);
  other->SetUpdateOptions(other->UpdateOptions() | SetOf(uoEnableChangeTracking));
  other->SetReplicationID(1);
  Put(*other, "A", "oA");
  AddCobro(*other, 1, "A");
  snap->SetSnapshotID(1);
  Synchronize(*snap, other->DatabaseExt(), false);
  EXPECT_EQ(Contents(*snap), "A=oA[1] ");
  EXPECT_TRUE(std::filesystem::exists(dir + "/Cambios 2026.dat")) << "no renamed log";
}

TEST(ConflictTableTest, EveryPairHasItsAction) {
  // Rows stand for our change and columns for the master's, both in the order of TChangeType, with
  // deletion at 0. Row 3, column 0 is U: modified here and deleted there is uploaded. Row 0,
  // column 3 is D, the opposite case. C marks pairs where both sides hold a real change, which the
  // time or the user has to settle.
  const char* expected[5] = {"SDDDD", "USDDD", "UUCCC", "UUCCC", "UUCCC"};
  for (int l = 0; l < 5; ++l)
    for (int r = 0; r < 5; ++r) {
      const TReplicationAction a =
          ConflictAction(static_cast<TChangeType>(l), static_cast<TChangeType>(r));
      // The action is used as an index into the letters, so this line depends on the numeric order
      // of TReplicationAction.
      EXPECT_EQ("UDSC"[a], expected[l][r]) << l << "," << r;
    }
}

}  // namespace
}  // namespace quarix

namespace quarix {
namespace {

using SyncStreamTest = SyncFixture;

TEST_F(SyncStreamTest, AnObjectStreamRoundTripsAndEveryDamagedOneIsRefusedWithoutTrace) {
  Put(*master, "A", "Ana");
  AddCobro(*master, 1, "A");
  AddCobro(*master, 2, "A");
  // SaveObjectToStream takes no key: the object saved is the one whose row the Objects table
  // stands on, so the row is located first.
  ASSERT_TRUE(master->ObjectsTable()->DataSet()->Locate("ObjectType;ObjectKey",
                                                        db::VarArrayOf({"CLIENTES", "SA"}), 0));
  db::TMemoryStream saved;
  master->DatabaseExt().SaveObjectToStream(saved);
  const std::string bytes = saved.AsString();

  // Each call loads from a fresh stream, so a failed attempt cannot leave its position or
  // remaining bytes to the next.
  const auto load = [&](const std::string& data) {
    db::TMemoryStream stream;
    stream.Write(data.data(), static_cast<std::int64_t>(data.size()));
    stream.SetPosition(0);
    snap->DatabaseExt().LoadObjectFromStream(stream);
  };
  load(bytes);
  EXPECT_EQ(Contents(*snap), "A=Ana[1,2] ");
  EXPECT_EQ(Log(*snap), "CLIENTES.SA:2/0@0 ") << "the change as the master logged it";

  // Every truncation is refused and leaves the object as it was.
  Put(*snap, "A", "Otra");
  const std::string before = Contents(*snap);
  // Every length from 0 to one byte short of the whole is tried. The wording of the error may
  // differ with the place of the cut, so only its presence is required.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_NE(TextOf([&] { load(bytes.substr(0, size)); }), "(nothing raised)");
    // A transaction left open by one failed load would distort all the following ones, so the test
    // stops here.
    ASSERT_FALSE(snap->InTransaction());
  }
  EXPECT_EQ(Contents(*snap), before);
  EXPECT_EQ(TextOf([&] { load("x" + bytes); }), "Error reading object from stream");

  // Only the schema's tables can be written from a stream.
  std::string elsewhere = bytes;
  const auto at = elsewhere.find("Clientes");
  ASSERT_NE(at, std::string::npos);
  // The replacement has eight characters like the original, so the length of the data does not
  // change and the load gets as far as looking up the table instead of failing on the format.
  elsewhere.replace(at, 8, "./System");
  EXPECT_EQ(TextOf([&] { load(elsewhere); }), "Table definition not found: ./System");
  EXPECT_EQ(Contents(*snap), before);
}

}  // namespace
}  // namespace quarix
