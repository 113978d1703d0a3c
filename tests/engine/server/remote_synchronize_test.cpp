// A snapshot synchronised with a master reached through a remote session:
// the master's folder is served by the quarix-server program, and the
// synchronisation reaches it only through the schema-aware database's
// interface, over the server's cursors.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_query_ext.h"
#include "engine/components/quarix_session.h"
#include "engine/components/quarix_table_ext.h"
#include "engine/components/synchronize.h"
#include "platform/db/field.h"
#include "remote_cursor_fixture.h"
#include "server_launcher.h"

namespace quarix::server {
namespace {

using namespace schema;
using quarix::testing::TDiarioDatabase;
using quarix::testing::TServerProcess;

// Fields keep the order of these calls, and only a name and a type are set, so the key has to be
// added separately by AddPrimary.
void AddField(schema::TTableDefinition* t, const std::string& name, db::TFieldType type) {
  TFieldDefinition* f = t->FieldDefs().Add();
  f->SetName(name);
  f->SetDataType(type);
}

// The index is given no name. Its fields must already have been added by AddField, as both tables
// in MakeSchema do.
void AddPrimary(schema::TTableDefinition* t, const std::string& fields) {
  TIndexDefinition* i = t->IndexDefs().Add();
  i->SetFields(fields);
  i->SetOptions(db::ixPrimary | db::ixUnique);
}

// Clients (the objects) with their collections as child records.
void MakeSchema(TDatabaseSchema& schema) {
  schema::TTableDefinition* clientes = schema.TableDefs().Add();
  clientes->SetName("Clientes");
  AddField(clientes, "Codigo", db::ftString);
  AddField(clientes, "Nombre", db::ftString);
  AddPrimary(clientes, "Codigo");
  schema::TTableDefinition* cobros = schema.TableDefs().Add();
  cobros->SetName("Cobros");
  AddField(cobros, "Id", db::ftInteger);
  AddField(cobros, "Cliente", db::ftString);
  AddField(cobros, "Importe", db::ftFloat);
  AddPrimary(cobros, "Id");
  // The link is declared from both ends. Here a client's Codigo is matched against Cobros.Cliente,
  // so the receipts with Cliente "A" belong to client "A" as its children.
  TRelation* children = clientes->Relations().Add();
  children->SetName("Cobros");
  children->SetKeyFields("Codigo");
  children->SetForeignTable("Cobros");
  children->SetForeignKeyFields("Cliente");
  children->SetRelationKind(rkChildren);
  // The mirror of the relation above: the key and foreign fields change places and the kind
  // becomes rkParent. A change to one of the two must be made to the other as well.
  TRelation* parent = cobros->Relations().Add();
  parent->SetName("Cliente");
  parent->SetKeyFields("Cliente");
  parent->SetForeignTable("Clientes");
  parent->SetForeignKeyFields("Codigo");
  parent->SetRelationKind(rkParent);
}

// The session name is taken from the database along with its own name, so the same helper opens a
// local table for the snapshot and one behind the remote session for the master. Both names must
// be set before Open. The caller owns the open table.
std::unique_ptr<TQuarixTableExt> OpenTable(TQuarixDatabaseExt& d, const std::string& table) {
  auto t = std::make_unique<TQuarixTableExt>();
  t->SetSessionName(d.SessionName());
  t->SetDatabaseName(d.DatabaseName());
  t->SetTableName(table);
  t->Open();
  return t;
}

// Inserts or updates by Codigo. Locate leaves the table on the row it finds, which is the row Edit
// then changes; the key is written only for a new client.
void Put(TQuarixDatabaseExt& d, const std::string& codigo, const std::string& nombre) {
  auto t = OpenTable(d, "Clientes");
  if (t->Locate("Codigo", codigo, 0)) {
    t->Edit();
  } else {
    t->Append();
    t->FieldByName("Codigo")->SetAsString(codigo);
  }
  t->FieldByName("Nombre")->SetAsString(nombre);
  t->Post();
}

// Unlike Put, this does no lookup, so the id must not be in use: Id is the primary key. The amount
// follows from the id, 10 for id 1 and 20 for id 2.
void AddCobro(TQuarixDatabaseExt& d, int id, const std::string& cliente) {
  auto t = OpenTable(d, "Cobros");
  t->Append();
  t->FieldByName("Id")->SetAsInteger(id);
  t->FieldByName("Cliente")->SetAsString(cliente);
  t->FieldByName("Importe")->SetAsFloat(id * 10);
  t->Post();
}

// "Codigo=Nombre[cobros]" per client.
std::string Contents(TQuarixDatabaseExt& d) {
  auto t = OpenTable(d, "Clientes");
  auto c = OpenTable(d, "Cobros");
  std::string out;
  // Clients come out in the table's own order, which the expected strings in the tests depend on.
  // Each entry ends with a space, the last one included.
  for (t->First(); !t->Eof(); t->Next()) {
    const std::string codigo = t->FieldByName("Codigo")->AsString();
    out += codigo + "=" + t->FieldByName("Nombre")->AsString();
    std::string ids;
    // The receipts are rewound and scanned in full for each client. Ids 1 and 4 of client A would
    // give "A=mA[1,4] ", while a client without receipts gets no brackets.
    for (c->First(); !c->Eof(); c->Next())
      if (c->FieldByName("Cliente")->AsString() == codigo)
        ids += (ids.empty() ? "" : ",") + c->FieldByName("Id")->AsString();
    if (!ids.empty()) out += "[" + ids + "]";
    out += " ";
  }
  return out;
}

// The tables are created from the schema once the database is open. Change tracking is added to
// the options already set, and before any caller stores a row, so the rows put in later are
// tracked. The schema is passed by address and should outlive the database.
std::unique_ptr<TQuarixDatabaseExt> LocalDatabase(const std::string& name,
                                                  const std::string& folder,
                                                  TDatabaseSchema& schema) {
  auto d = std::make_unique<TQuarixDatabaseExt>();
  d->SetDatabaseName(name);
  d->SetDirectory(folder);
  d->Open();
  d->SetSchema(&schema);
  d->CreateDatabase(true, true, true);
  d->SetUpdateOptions(d->UpdateOptions() | SetOf(uoEnableChangeTracking));
  return d;
}

// The parameter is handed to Synchronize as its second argument, so each test runs once with false
// and once with true.
class RemoteSynchronize : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    InitializeComponents();
    MakeSchema(schema);
    served = std::make_unique<TDiarioDatabase>(1);
    // The master's tables and first objects are made on its folder before
    // the server serves it.
    {
      // This block closes and destroys the local database before the server process starts on the
      // same folder.
      auto local = LocalDatabase("MaestraLocal", served->Database, schema);
      local->SetReplicationID(1);
      for (const char* c : {"A", "B", "C"}) Put(*local, c, std::string("m") + c);
      AddCobro(*local, 1, "A");
      local->Close();
    }
    daemon = std::make_unique<TServerProcess>(served->Folder.path());
    // A failed start leaves SetUp here and skips the test body, but TearDown still runs, with the
    // session and both databases null.
    ASSERT_TRUE(daemon->Start());
    session = std::make_unique<TQuarixSession>();
    session->SetSessionName("Remota");
    session->SetSessionType(stRemote);
    session->SetRemoteAddress("127.0.0.1");
    session->SetRemotePort(daemon->MainPort());
    // The login is answered in code, so activating the session needs no dialog. The handler has to
    // be in place before SetActive.
    session->OnRemoteLogin = [](TQuarixSession*, std::string& user, std::string& password,
                                bool& goOn) {
      user = "ana";
      password = "Secreto1";
      goOn = true;
    };
    session->SetActive(true);
    master = std::make_unique<TQuarixDatabaseExt>();
    // The session name is what sends this database through the server. "Maestra" is its name on
    // this side and "Empresa" the one asked of the server.
    master->SetSessionName("Remota");
    master->SetDatabaseName("Maestra");
    master->SetRemoteDatabase("Empresa");
    master->Open();
    // The schema and change tracking are set again because this is a new object, not the local one
    // closed above. The tables exist already, so CreateDatabase is not called.
    master->SetSchema(&schema);
    master->SetUpdateOptions(master->UpdateOptions() | SetOf(uoEnableChangeTracking));
    const std::string snapFolder = served->Folder.File("snap");
    std::filesystem::create_directories(snapFolder);
    // The snapshot starts with empty tables, so whatever it holds after the first synchronisation
    // came from the master.
    snap = LocalDatabase("Snap", snapFolder, schema);
    snap->SetSnapshotID(1);
  }
  void TearDown() override {
    // Teardown runs against the order of creation: the databases go before the session they use,
    // and the session is closed before the server is stopped. The server must also exit with code
    // 0.
    snap.reset();
    master.reset();
    if (session) session->SetActive(false);
    session.reset();
    if (daemon) {
      EXPECT_EQ(daemon->Stop(), 0);
    }
    daemon.reset();
    served.reset();
    FinalizeComponents();
  }

  // Declared first, so it is destroyed last, after the databases that were given its address.
  TDatabaseSchema schema;
  std::unique_ptr<TDiarioDatabase> served;
  std::unique_ptr<TServerProcess> daemon;
  std::unique_ptr<TQuarixSession> session;
  std::unique_ptr<TQuarixDatabaseExt> master;
  std::unique_ptr<TQuarixDatabaseExt> snap;
};

TEST_P(RemoteSynchronize, ChangesOnEitherSideAreCarriedThroughTheServer) {
  snap->Synchronize(master->DatabaseExt(), GetParam());
  EXPECT_EQ(Contents(*snap), "A=mA[1] B=mB C=mC ");
  // Each synchronisation in this test moves both numbers on by three, from 3 and 4 to 6 and 7, and
  // leaves the master one ahead of the snapshot.
  EXPECT_EQ(snap->ReplicationID(), 3);
  EXPECT_EQ(master->ReplicationID(), 4);
  EXPECT_FALSE(master->InTransaction());
  EXPECT_FALSE(master->Replicating());

  // Changed on the master through the server, and on the snapshot.
  Put(*master, "B", "mB2");
  // Client C itself is not edited. The new child record alone must be enough to carry C's
  // collection across, seen below as "C=mC[2]".
  AddCobro(*master, 2, "C");
  Put(*snap, "D", "sD");
  snap->Synchronize(master->DatabaseExt(), GetParam());
  EXPECT_EQ(Contents(*snap), "A=mA[1] B=mB2 C=mC[2] D=sD ");
  EXPECT_EQ(snap->ReplicationID(), 6);
  EXPECT_EQ(master->ReplicationID(), 7);
  if (!GetParam()) {
    EXPECT_EQ(Contents(*master), Contents(*snap));
  }
}

TEST_P(RemoteSynchronize, AnAbortedSynchronisationRollsBackTheMasterThroughTheServer) {
  snap->Synchronize(master->DatabaseExt(), GetParam());
  Put(*snap, "D", "sD");
  Put(*master, "E", "mE");
  // Both sides now hold a change the other lacks, so a partial copy in either direction would show
  // against these two strings.
  const std::string snapBefore = Contents(*snap), masterBefore = Contents(*master);
  int calls = 0;
  snap->OnProgress = [&](TQuarixDatabaseExt*, const std::string&, int, bool& abort) {
    // The flag is true on the third call only, which stops the work after it has begun.
    abort = ++calls == 3;
  };
  std::string error;
  try {
    snap->Synchronize(master->DatabaseExt(), GetParam());
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Without an exception the text stays empty and this comparison fails, so it also proves that
  // the call threw.
  EXPECT_EQ(error, "Operation aborted by user");
  EXPECT_EQ(Contents(*snap), snapBefore);
  EXPECT_EQ(Contents(*master), masterBefore);
  EXPECT_EQ(snap->ReplicationID(), 3);
  EXPECT_EQ(master->ReplicationID(), 4);
  EXPECT_FALSE(master->InTransaction());
  EXPECT_FALSE(master->Replicating());
}

// The master's changes are asked of the master as one statement, which the
// server filters and orders; they arrive in batches, and each still meets
// the snapshot's change of the same object.
TEST_P(RemoteSynchronize, TheMastersChangesComeFromOneQueryRunOnTheServer) {
  snap->Synchronize(master->DatabaseExt(), GetParam());
  // The same three keys are stored on both sides with different names, which makes three
  // conflicts. Their order depends on letter case: "NV" sorts before "Nu" here, while ignoring
  // case would put "Nu" first.
  for (const char* c : {"Nu", "NV", "ÑU"}) {
    Put(*snap, c, std::string("s") + c);
    Put(*master, c, std::string("m") + c);
  }
  {
    auto t = OpenTable(*master, "Clientes");
    master->StartTransaction();
    for (int i = 119; i >= 0; --i) {  // more than a batch, stored backwards
      t->Append();
      // Adding 1000 keeps the numbers at four digits, so M1000 to M1119 sort alike as text and as
      // numbers. Nombre is left empty, hence "M1000= " below.
      t->FieldByName("Codigo")->SetAsString("M" + std::to_string(1000 + i));
      t->Post();
    }
    master->Commit();
  }
  std::vector<std::string> statements;
  master->DataSetAfterOpen = [&](db::TDataSet* d) {
    // Tables opened on the master also reach this handler; the cast keeps only the queries.
    if (auto* q = dynamic_cast<TQuarixQuery*>(d)) statements.push_back(q->SQL().Text());
  };
  snap->SetReplicationConflictOptions(rcoLetUserResolveConflict);
  int asked = 0;
  snap->OnReplicationConflict = [&](TQuarixDatabaseExt*, IDatabaseExt*, IDatabaseExt*,
                                    TReplicationAction& resolution) {
    ++asked;
    // Upload makes the snapshot's version win, so the "s" names are expected afterwards.
    resolution = raUpload;
  };
  snap->Synchronize(master->DatabaseExt(), GetParam());
  // The handler refers to a local of this test, while the master lives on until TearDown.
  master->DataSetAfterOpen = nullptr;

  ASSERT_EQ(statements.size(), 1u);
  // Trailing line breaks are cut before comparing. The 3 is the snapshot's ReplicationID after the
  // first synchronisation, so only later changes are asked for.
  EXPECT_EQ(statements[0].substr(0, statements[0].find_last_not_of("\r\n") + 1),
            "select * from Objects where ReplicationID > 3 order by ObjectType, ObjectKey");
  // The 120 clients changed only on the master raise no conflict.
  EXPECT_EQ(asked, 3);
  const std::string contents = Contents(*snap);
  EXPECT_NE(contents.find("NV=sNV Nu=sNu ÑU=sÑU "), std::string::npos) << contents;
  EXPECT_NE(contents.find("M1000= "), std::string::npos) << contents;
  EXPECT_NE(contents.find("M1119= "), std::string::npos) << contents;
  auto clients = OpenTable(*snap, "Clientes");
  // Three original clients, three conflicting ones and the batch of 120 make 126.
  EXPECT_EQ(clients->RecordCount(), 3 + 3 + 120);
  if (!GetParam()) {
    EXPECT_EQ(Contents(*master), contents);
  }

  // The name of the change log resolves whatever its letter case.
  auto lower = master->CreateQuery("select * from objects where ReplicationID > 3", true, false);
  EXPECT_EQ(lower->RecordCount(), 3 + 120);
}

INSTANTIATE_TEST_SUITE_P(DirectAndStreams, RemoteSynchronize, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Streams" : "Direct"; });

}  // namespace
}  // namespace quarix::server
