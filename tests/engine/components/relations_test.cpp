// Relations, cascades, aggregates and triggers on a schema-aware database:
// a client master (Clientes) and its collections (Cobros) on a real folder.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components_test_helpers.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_query_ext.h"
#include "engine/components/quarix_table_ext.h"
#include "engine/components/trigger_scripts.h"
#include "engine/core/engine_error.h"
#include "platform/db/field.h"

namespace quarix {
namespace {

using namespace schema;

// Turns an expected failure into text a test can compare, and gives a fixed phrase when the action
// succeeds, so one table of cases can hold both outcomes. Something thrown that is not a
// std::exception passes through.
std::string TextOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// Stands in for the query component: records every script it is given and
// fails the one it is told to.
class TRecordingRunner : public TTriggerScriptRunner {
 public:
  // Holds copies of the script and its parameters, so a test can examine them after the write that
  // ran the script has ended.
  struct TRun {
    std::string Sql;
    std::vector<TScriptParam> Params;
    // Returns the first parameter of that name, or an empty Variant when there is none. A missing
    // parameter does not fail by itself, so a test that cares about absence checks the size of
    // Params too.
    db::Variant Param(const std::string& name) const {
      for (const auto& p : Params)
        if (p.Name == name) return p.Value;
      return {};
    }
  };
  std::vector<TRun> runs;
  std::string failOn;
  void RunScript(TQuarixDatabaseExt&, const std::string& sql,
                 const std::vector<TScriptParam>& params) override {
    // Recorded before the check for failure, so a script that fails still counts as run.
    runs.push_back({sql, params});
    if (sql == failOn) throw db::EDatabaseError("Error de SQL en el disparador");
  }
  int Count(const std::string& sql) const {
    int n = 0;
    for (const auto& r : runs) n += r.Sql == sql ? 1 : 0;
    return n;
  }
};

// Fixture with three tables and a pair of relations that face each other: Clientes looks down at
// its Cobros, and Cobros looks up at its client. SetUp gives neither an action or a requirement;
// each test sets what it needs through the stored pointers, and the next write must obey it
// without another structure update.
class RelationsTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    db = std::make_unique<TQuarixDatabaseExt>();
    db->SetDatabaseName("Empresa");
    db->SetDirectory(folder.path());
    db->Open();
    // Installed before the first write, since triggers added by the tests run their scripts
    // through it.
    db->SetScriptRunner(&runner);
    clientes = AddTable("Clientes", {{"Codigo", db::ftString},
                                     {"Nombre", db::ftString},
                                     {"Total", db::ftFloat},
                                     {"Cuenta", db::ftInteger}});
    cobros = AddTable("Cobros",
                      {{"Id", db::ftInteger}, {"Cliente", db::ftString}, {"Importe", db::ftFloat}});
    apuntes = AddTable("Apuntes", {{"Id", db::ftInteger}, {"Cobro", db::ftInteger}});
    // The master's view of its collections.
    deLosCobros = clientes->Relations().Add();
    deLosCobros->SetName("Cobros");
    deLosCobros->SetKeyFields("Codigo");
    deLosCobros->SetForeignTable("Cobros");
    deLosCobros->SetForeignKeyFields("Cliente");
    // The detail's reference to its master.
    alCliente = cobros->Relations().Add();
    alCliente->SetName("Cliente");
    alCliente->SetKeyFields("Cliente");
    alCliente->SetForeignTable("Clientes");
    alCliente->SetForeignKeyFields("Codigo");
    db->SetSchema(&schema);
    db->UpdateDatabaseStructure();
  }
  void TearDown() override {
    // The database is open on the test folder, so it is destroyed before the base class does its
    // own cleanup.
    db.reset();
    ComponentsTest::TearDown();
  }

  // The first field becomes the unique primary key, so the list must not be empty and its order
  // matters. The returned definition belongs to the schema.
  schema::TTableDefinition* AddTable(
      const std::string& name, const std::vector<std::pair<std::string, db::TFieldType>>& fields) {
    schema::TTableDefinition* t = schema.TableDefs().Add();
    t->SetName(name);
    for (const auto& [field, type] : fields) {
      TFieldDefinition* f = t->FieldDefs().Add();
      f->SetName(field);
      f->SetDataType(type);
    }
    TIndexDefinition* primary = t->IndexDefs().Add();
    primary->SetFields(fields[0].first);
    primary->SetOptions(db::ixPrimary | db::ixUnique);
    return t;
  }

  // The totals kept on the master: Total sums Importe, Cuenta counts.
  void KeepTotals(bool count = true) {
    TFieldDefinition* total = clientes->FieldDefs().Find("Total");
    total->SetAggregateType(aSum);
    total->SetRelationName("Cobros");
    total->SetAggregateExpression("Importe");
    if (!count) return;
    TFieldDefinition* cuenta = clientes->FieldDefs().Find("Cuenta");
    cuenta->SetAggregateType(aCount);
    cuenta->SetRelationName("Cobros");
  }

  // Every call opens a table of its own, which closes when the caller drops it. The helpers below
  // therefore read what has been posted, not the buffer of some earlier table.
  std::unique_ptr<TQuarixTableExt> Open(const std::string& name) {
    auto t = std::make_unique<TQuarixTableExt>();
    t->SetDatabaseName("Empresa");
    t->SetTableName(name);
    t->Open();
    return t;
  }
  // Sets the key alone, so Total and Cuenta start as Null until a detail is counted into them.
  void AddCliente(const std::string& codigo) {
    auto t = Open("Clientes");
    t->Append();
    t->FieldByName("Codigo")->SetAsString(codigo);
    t->Post();
  }
  // The client is a Variant so that a test can pass Null, which is a different case from a code
  // with no master.
  void AddCobro(int id, const db::Variant& cliente, double importe) {
    auto t = Open("Cobros");
    t->Append();
    t->FieldByName("Id")->SetAsInteger(id);
    t->FieldByName("Cliente")->SetAsVariant(cliente);
    t->FieldByName("Importe")->SetAsFloat(importe);
    t->Post();
  }
  // A failed ASSERT leaves this helper, not the test that called it, so the test goes on with the
  // record unchanged.
  template <typename F>
  void EditRecord(const std::string& table, const std::string& keyField, const db::Variant& key,
                  F&& change) {
    auto t = Open(table);
    ASSERT_TRUE(t->Locate(keyField, key, 0)) << table << " " << key.AsString();
    t->Edit();
    change(*t);
    t->Post();
  }
  // What Delete throws is let through, so that a caller can wrap the call in TextOf and compare
  // the message.
  void DeleteRecord(const std::string& table, const std::string& keyField, const db::Variant& key) {
    auto t = Open(table);
    ASSERT_TRUE(t->Locate(keyField, key, 0));
    t->Delete();
  }
  // "Codigo=Total/Cuenta" per master, in key order; Null shows as "-".
  std::string Totals() {
    auto t = Open("Clientes");
    std::string out;
    for (t->First(); !t->Eof(); t->Next()) {
      // Null and zero are told apart on purpose: "B=-/-" is a master no detail has touched, while
      // "A=0/0" is one whose details have gone.
      const auto show = [](db::TField* f) { return f->IsNull() ? "-" : f->AsString(); };
      out += t->FieldByName("Codigo")->AsString() + "=" + show(t->FieldByName("Total")) + "/" +
             show(t->FieldByName("Cuenta")) + " ";
    }
    return out;
  }
  // "Id:Cliente" per detail; a Null reference shows as "-".
  std::string Details() {
    auto t = Open("Cobros");
    std::string out;
    for (t->First(); !t->Eof(); t->Next()) {
      db::TField* c = t->FieldByName("Cliente");
      out += t->FieldByName("Id")->AsString() + ":" + (c->IsNull() ? "-" : c->AsString()) + " ";
    }
    return out;
  }
  int Count(const std::string& table) { return Open(table)->RecordCount(); }

  // Members are destroyed in reverse order. The schema and the runner come before db, which holds
  // the address of both, so they outlive it.
  TDatabaseSchema schema;
  TRecordingRunner runner;
  schema::TTableDefinition* clientes = nullptr;
  schema::TTableDefinition* cobros = nullptr;
  schema::TTableDefinition* apuntes = nullptr;
  TRelation* deLosCobros = nullptr;
  TRelation* alCliente = nullptr;
  std::unique_ptr<TQuarixDatabaseExt> db;
};

TEST_F(RelationsTest, DeletingAMasterRefusesCascadesOrNullifiesItsDetails) {
  // The master keeps totals of its details: their writes on its behalf
  // leave the master that is going alone.
  KeepTotals();
  struct TCase {
    TRelationAction action;
    std::string error;
    std::string details;
  };
  // Only client A is deleted, so detail 2 of client B must be the same in every case. The refusal
  // leaves detail 1 alone, the cascade removes it and the last action clears its reference.
  const std::vector<TCase> cases = {
      {raError,
       "Record in the Clientes table cannot be deleted, because it already has related records "
       "in the Cobros table. Please delete those records prior to deleting the master record.",
       "1:A 2:B "},
      {raCascade, "(nothing raised)", "2:B "},
      {raNullify, "(nothing raised)", "1:- 2:B "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    for (const char* table : {"Clientes", "Cobros"}) {
      auto t = Open(table);
      // After the raError case the refusing action is still set and A still has a detail, so an
      // ordinary delete would be refused here. Clearing the update options lets the cleanup empty
      // both tables in any order.
      t->SetUpdateOptions(0);
      while (!t->IsEmpty()) t->Delete();
    }
    AddCliente("A");
    AddCliente("B");
    AddCobro(1, "A", 10);
    AddCobro(2, "B", 20);
    deLosCobros->SetDeleteAction(c.action);
    EXPECT_EQ(TextOf([&] { DeleteRecord("Clientes", "Codigo", "A"); }), c.error);
    EXPECT_EQ(Details(), c.details);
    // A refused delete must also leave the totals of A as they were, at 10 and 1.
    EXPECT_EQ(Totals(), c.action == raError ? "A=10/1 B=20/1 " : "B=20/1 ");
    // Holds for the refused delete as well as the successful ones: the transaction a single write
    // opens for itself must be closed either way.
    EXPECT_FALSE(db->InTransaction());
  }
}

// Two levels of relations: deleting the client cascades into Cobros, where each detail is in turn
// a master of Apuntes and may refuse to go.
TEST_F(RelationsTest, AFailingThirdCascadedWriteUndoesTheFirstTwoAndTheMaster) {
  deLosCobros->SetDeleteAction(raCascade);
  TRelation* conApuntes = cobros->Relations().Add();
  conApuntes->SetName("Apuntes");
  conApuntes->SetKeyFields("Id");
  conApuntes->SetForeignTable("Apuntes");
  conApuntes->SetForeignKeyFields("Cobro");
  conApuntes->SetDeleteAction(raError);
  AddCliente("A");
  for (int id = 1; id <= 3; ++id) AddCobro(id, "A", 10);
  auto apunte = Open("Apuntes");
  apunte->Append();
  apunte->FieldByName("Id")->SetAsInteger(1);
  // Tied to the last of the three details, so that the first two can already be deleted when the
  // refusal comes.
  apunte->FieldByName("Cobro")->SetAsInteger(3);
  apunte->Post();

  // The message names Cobros, not Clientes, which shows that the refusal came from the second
  // level.
  EXPECT_NE(TextOf([&] { DeleteRecord("Clientes", "Codigo", "A"); }).find("Record in the Cobros"),
            std::string::npos);
  EXPECT_EQ(Details(), "1:A 2:A 3:A ");
  EXPECT_EQ(Count("Clientes"), 1);
  EXPECT_FALSE(db->InTransaction());
}

TEST_F(RelationsTest, AKeyChangeCarriesItsDetailsPastTheirRequiredReference) {
  deLosCobros->SetUpdateAction(raCascade);
  // The two rules pull against each other: the cascade writes Z into the details while their own
  // check demands an existing master.
  alCliente->SetRequireOneRecord(true);
  AddCliente("A");
  AddCobro(1, "A", 10);
  AddCobro(2, "A", 20);
  EditRecord("Clientes", "Codigo", "A",
             [](TQuarixTableExt& t) { t.FieldByName("Codigo")->SetAsString("Z"); });
  EXPECT_EQ(Details(), "1:Z 2:Z ");

  // Without the guard the details' own check would have found no master Z
  // yet; the check itself still holds for an ordinary write.
  EXPECT_EQ(TextOf([&] { AddCobro(3, "Q", 5); }),
            "Field Cliente in the Cobros table does not contain a valid or null reference to "
            "the Clientes table.");
  // A Null reference passes even with the requirement set; the check concerns codes that match no
  // master.
  AddCobro(4, db::Variant::Null(), 5);
  EXPECT_EQ(Details(), "1:Z 2:Z 4:- ");
}

TEST_F(RelationsTest, ACaseOnlyKeyChangeRewritesEachDetailOnceAndEnds) {
  deLosCobros->SetUpdateAction(raCascade);
  // Ignoring case, a detail rewritten from "abc" to "ABC" still matches the old key. A cascade
  // that went on until no match was left would not end.
  deLosCobros->SetCaseInsensitive(true);
  TTriggerDefinition* posted = cobros->Triggers().Add();
  posted->SetName("Anotado");
  posted->SetTriggerType(ttAfter);
  // Insertions are left out, so the two AddCobro calls do not count and the script's runs equal
  // the rewritten details.
  posted->SetTriggerWhen(SetOf(ctModified));
  posted->SetSQLScript("anotar");
  AddCliente("abc");
  AddCobro(1, "abc", 10);
  AddCobro(2, "abc", 20);
  EditRecord("Clientes", "Codigo", "abc",
             [](TQuarixTableExt& t) { t.FieldByName("Codigo")->SetAsString("ABC"); });
  EXPECT_EQ(Details(), "1:ABC 2:ABC ");
  EXPECT_EQ(runner.Count("anotar"), 2);
}

TEST_F(RelationsTest, AggregatesFollowEveryChangeOfTheirDetails) {
  KeepTotals();
  // Collections of 100 or more are kept apart from the totals.
  deLosCobros->SetForeignCondition("Importe < 100");
  // No client has been added yet; posting the detail has to create A in order to keep its total.
  AddCobro(1, "A", 10);
  EXPECT_EQ(Totals(), "A=10/1 ") << "the first addition creates the master";
  EditRecord("Cobros", "Id", 1,
             [](TQuarixTableExt& t) { t.FieldByName("Importe")->SetAsFloat(15); });
  EXPECT_EQ(Totals(), "A=15/1 ");
  AddCliente("B");
  // A change of client touches two masters: 15 is taken from A, leaving 0, and added to B.
  EditRecord("Cobros", "Id", 1,
             [](TQuarixTableExt& t) { t.FieldByName("Cliente")->SetAsString("B"); });
  EXPECT_EQ(Totals(), "A=0/0 B=15/1 ");
  AddCobro(2, "B", 5);
  EXPECT_EQ(Totals(), "A=0/0 B=20/2 ");
  // At 150 the detail no longer meets the condition, so its old amount is taken away: 20 - 5 = 15,
  // and the count drops to 1.
  EditRecord("Cobros", "Id", 2,
             [](TQuarixTableExt& t) { t.FieldByName("Importe")->SetAsFloat(150); });
  EXPECT_EQ(Totals(), "A=0/0 B=15/1 ") << "a detail leaving the condition leaves the sum";
  // The detail had no share in the total while it was at 150, so the new amount is simply added:
  // 15 + 7 = 22.
  EditRecord("Cobros", "Id", 2,
             [](TQuarixTableExt& t) { t.FieldByName("Importe")->SetAsFloat(7); });
  EXPECT_EQ(Totals(), "A=0/0 B=22/2 ") << "and coming back adds it again";
  DeleteRecord("Cobros", "Id", 1);
  EXPECT_EQ(Totals(), "A=0/0 B=7/1 ");

  // A rolled-back insert leaves the totals as they were.
  db->StartTransaction();
  // Inside the transaction the total is already 7 + 40 = 47. The rollback must undo the write to
  // the master together with the detail.
  AddCobro(3, "B", 40);
  EXPECT_EQ(Totals(), "A=0/0 B=47/2 ");
  db->Rollback();
  EXPECT_EQ(Totals(), "A=0/0 B=7/1 ");
}

// A live query result edits its table's records: the same schema work runs
// as through the table component, reaching the fields by the table's names
// even where the query shows them under others.
TEST_F(RelationsTest, EditsThroughALiveQueryRunTheSchemasWork) {
  KeepTotals();
  deLosCobros->SetUpdateAction(raCascade);
  alCliente->SetRequireOneRecord(true);
  TTriggerDefinition* posted = cobros->Triggers().Add();
  posted->SetName("Anotado");
  posted->SetTriggerType(ttAfter);
  posted->SetTriggerWhen(SetOf(ctInserted));
  posted->SetSQLScript("anotar");
  AddCliente("A");
  AddCliente("B");
  // Asks for a live result before opening, because an editable result is what these tests are
  // about. The query is returned open and owned by the caller.
  const auto live = [](const std::string& sql) {
    auto q = std::make_unique<TQuarixQueryExt>();
    q->SetDatabaseName("Empresa");
    q->SetRequestLive(true);
    q->SetSQL(sql);
    q->Open();
    return q;
  };

  // Cliente appears as Quien, so the relation's key field cannot be found under its own name in
  // the result and has to be traced back to the table's field.
  auto cobrosQuery = live("SELECT Id, Cliente AS Quien, Importe FROM Cobros");
  ASSERT_TRUE(cobrosQuery->CanModify());
  cobrosQuery->Append();
  cobrosQuery->FieldByName("Id")->SetAsInteger(1);
  cobrosQuery->FieldByName("Quien")->SetAsString("A");
  cobrosQuery->FieldByName("Importe")->SetAsFloat(10);
  cobrosQuery->Post();
  EXPECT_EQ(Totals(), "A=10/1 B=-/- ");
  ASSERT_EQ(runner.Count("anotar"), 1);
  EXPECT_EQ(runner.runs.back().Param("Cliente").AsString(), "A")
      << "the trigger's parameters carry the table's field names";

  // The query is still on the record it has just posted, so Edit changes that same detail.
  cobrosQuery->Edit();
  cobrosQuery->FieldByName("Importe")->SetAsFloat(15);
  cobrosQuery->Post();
  EXPECT_EQ(Totals(), "A=15/1 B=-/- ");
  cobrosQuery->Edit();
  cobrosQuery->FieldByName("Quien")->SetAsString("B");
  cobrosQuery->Post();
  EXPECT_EQ(Totals(), "A=0/0 B=15/1 ");

  // The required reference refuses a detail of no client and nothing stays.
  cobrosQuery->Append();
  cobrosQuery->FieldByName("Id")->SetAsInteger(2);
  cobrosQuery->FieldByName("Quien")->SetAsString("Q");
  cobrosQuery->FieldByName("Importe")->SetAsFloat(5);
  EXPECT_EQ(TextOf([&] { cobrosQuery->Post(); }),
            "Field Cliente in the Cobros table does not contain a valid or null reference to "
            "the Clientes table.");
  // The refused Post leaves the new record pending in the query, so it must be dropped before the
  // query can move on.
  cobrosQuery->Cancel();
  EXPECT_EQ(Details(), "1:B ");
  EXPECT_FALSE(db->InTransaction());

  // The cancelled insertion may have moved the query, so the record to delete is located again.
  ASSERT_TRUE(cobrosQuery->Locate("Id", 1, 0));
  cobrosQuery->Delete();
  EXPECT_EQ(Totals(), "A=0/0 B=0/0 ");
  EXPECT_EQ(Count("Cobros"), 0);

  // A result that leaves out a key the schema needs refuses the write
  // instead of leaving a wrong total.
  AddCobro(3, "A", 4);
  // Without Cliente the write cannot tell which master's total to adjust. The amount would go from
  // 4 to 9 with A still at 4, so the Post must fail.
  auto sinCliente = live("SELECT Id, Importe FROM Cobros");
  sinCliente->Edit();
  sinCliente->FieldByName("Importe")->SetAsFloat(9);
  EXPECT_NE(TextOf([&] { sinCliente->Post(); }).find("Campo 'Cliente' no encontrado"),
            std::string::npos);
  sinCliente->Cancel();
  EXPECT_EQ(Totals(), "A=4/1 B=0/0 ");
}

TEST_F(RelationsTest, MasterWritesThroughALiveQueryCascadeIntoTheDetails) {
  KeepTotals();
  deLosCobros->SetUpdateAction(raCascade);
  deLosCobros->SetDeleteAction(raCascade);
  alCliente->SetRequireOneRecord(true);
  AddCliente("A");
  AddCliente("B");
  AddCobro(1, "A", 10);
  AddCobro(2, "B", 20);
  AddCobro(3, "B", 30);
  TQuarixQueryExt q;
  q.SetDatabaseName("Empresa");
  q.SetRequestLive(true);
  // The alias gives the master's key the name that the detail table uses for its reference, a
  // likely place to confuse the two.
  q.SetSQL("SELECT Codigo AS Cliente FROM Clientes WHERE Codigo = 'B'");
  q.Open();
  q.Edit();
  // Renames B to C. Both of its details must follow, although they require an existing master, and
  // the total stays at 20 + 30 = 50.
  q.FieldByName("Cliente")->SetAsString("C");
  q.Post();
  EXPECT_EQ(Details(), "1:A 2:C 3:C ");
  EXPECT_EQ(Totals(), "A=10/1 C=50/2 ") << "the renamed master keeps its totals";
  q.Close();
  // A new query is needed because the renamed record no longer meets the first one's WHERE.
  q.SetSQL("SELECT Nombre, Codigo FROM Clientes WHERE Codigo = 'C'");
  q.Open();
  ASSERT_EQ(q.RecordCount(), 1);
  // The relation's key is in this result, though not as its first column, so the cascade can find
  // details 2 and 3.
  q.Delete();
  EXPECT_EQ(Details(), "1:A ");
  EXPECT_EQ(Totals(), "A=10/1 ");
  EXPECT_FALSE(db->InTransaction());
}

TEST_F(RelationsTest, WhileReplicatingEachTouchedMasterIsRecomputedOnceAtCommit) {
  // Keeps just the sum, so each master has one total to recompute.
  KeepTotals(false);
  TTriggerDefinition* masterPosted = clientes->Triggers().Add();
  // This trigger serves as a counter: every insertion or change of a master leaves one "maestro"
  // run in the runner.
  masterPosted->SetName("Total");
  masterPosted->SetTriggerType(ttAfter);
  masterPosted->SetTriggerWhen(SetOf(ctInserted) | SetOf(ctModified));
  masterPosted->SetSQLScript("maestro");
  AddCobro(1, "A", 1);
  // The first detail created master A outside the transaction, and that run must not be counted
  // below.
  runner.runs.clear();
  db->BeginReplication();
  db->StartTransaction();
  AddCobro(2, "A", 2);
  AddCobro(3, "A", 3);
  AddCobro(4, "B", 4);
  // Touches A once more, for the third time, and changes an amount that was posted before the
  // transaction.
  EditRecord("Cobros", "Id", 1,
             [](TQuarixTableExt& t) { t.FieldByName("Importe")->SetAsFloat(10); });
  EXPECT_EQ(runner.Count("maestro"), 0) << "nothing is written to the masters before the commit";
  // A schema prepared again before the commit still finds its links.
  deLosCobros->SetDescription("Cobros del cliente");
  // Commits while replication is still on, since this is the moment when the postponed totals are
  // written.
  db->Commit();
  db->EndReplication();
  // One write for A and one for B, though A was touched three times. The sums are 10 + 2 + 3 = 15
  // and 4.
  EXPECT_EQ(runner.Count("maestro"), 2);
  EXPECT_EQ(Totals(), "A=15/- B=4/- ");
}

TEST_F(RelationsTest, TriggersRunInOrderWithTheirParametersAndAFailureUndoesThePost) {
  const auto add = [&](const std::string& name, TTriggerType type, TChangeTypes when,
                       TTriggerActive active = taAlways) {
    TTriggerDefinition* t = cobros->Triggers().Add();
    t->SetName(name);
    t->SetTriggerType(type);
    t->SetTriggerWhen(when);
    t->SetTriggerActive(active);
    // The name doubles as the script, so each recorded run tells which trigger it came from.
    t->SetSQLScript(name);
  };
  add("antes", ttBefore, SetOf(ctInserted) | SetOf(ctDeleted));
  add("despues", ttAfter, SetOf(ctInserted) | SetOf(ctDeleted));
  add("replica", ttAfter, SetOf(ctInserted), taOnlyWhenReplicating);
  add("normal", ttAfter, SetOf(ctInserted), taExceptWhenReplicating);
  add("nunca", ttAfter, SetOf(ctInserted), taNever);

  AddCobro(1, "A", 12.5);
  // Of the five triggers, "replica" is held back because nothing is replicating and "nunca"
  // because it is set never to run.
  ASSERT_EQ(runner.runs.size(), 3u);
  EXPECT_EQ(runner.runs[0].Sql, "antes");
  EXPECT_EQ(runner.runs[1].Sql, "despues");
  EXPECT_EQ(runner.runs[2].Sql, "normal");
  EXPECT_EQ(runner.runs[1].Param("Importe").AsDouble(), 12.5);
  EXPECT_EQ(runner.runs[1].Param("Cliente").AsString(), "A");

  runner.runs.clear();
  db->BeginReplication();
  AddCobro(2, "A", 1);
  db->EndReplication();
  ASSERT_EQ(runner.runs.size(), 3u);
  // The last place now belongs to "replica", while "normal" is the one that stays silent.
  EXPECT_EQ(runner.runs[2].Sql, "replica");

  // After a delete the trigger gets the primary key only.
  runner.runs.clear();
  DeleteRecord("Cobros", "Id", 2);
  // The triggers named antes and despues are the two that were also set for deletions.
  ASSERT_EQ(runner.runs.size(), 2u);
  EXPECT_EQ(runner.runs[1].Sql, "despues");
  ASSERT_EQ(runner.runs[1].Params.size(), 1u);
  EXPECT_EQ(runner.runs[1].Param("Id").AsInteger(), 2);

  // This trigger runs after the record is written, so its failure has to take back a detail that
  // is already in the table.
  runner.failOn = "despues";
  EXPECT_EQ(TextOf([&] { AddCobro(3, "A", 1); }), "Error de SQL en el disparador");
  EXPECT_EQ(Details(), "1:A ");
  EXPECT_FALSE(db->InTransaction());

  // Without a query component a script cannot run, and says so.
  db->SetScriptRunner(nullptr);
  EXPECT_NE(TextOf([&] { AddCobro(4, "A", 1); }).find("Los guiones de disparadores necesitan"),
            std::string::npos);
  EXPECT_EQ(Details(), "1:A ");
}

TEST_F(RelationsTest, UponCommitTriggersRunOncePerObjectWithItsKey) {
  TTriggerDefinition* t = clientes->Triggers().Add();
  t->SetName("Cierre");
  t->SetTriggerType(ttUponCommit);
  // The second kind of change covers the edit of Nombre below, so A qualifies twice within one
  // transaction.
  t->SetTriggerWhen(SetOf(ctInserted) | SetOf(ctModifiedContent));
  t->SetSQLScript("cierre");
  // The explicit transaction puts off the scripts until Commit, which lets the insertion and the
  // edit of A be merged into a single run.
  db->StartTransaction();
  AddCliente("A");
  EditRecord("Clientes", "Codigo", "A",
             [](TQuarixTableExt& c) { c.FieldByName("Nombre")->SetAsString("Ana"); });
  AddCliente("B");
  EXPECT_EQ(runner.Count("cierre"), 0);
  db->Commit();
  // Three changes give two runs, one for each client and in the order in which they were first
  // touched.
  ASSERT_EQ(runner.runs.size(), 2u);
  EXPECT_EQ(runner.runs[0].Param("Codigo").AsString(), "A");
  EXPECT_EQ(runner.runs[1].Param("Codigo").AsString(), "B");
  EXPECT_FALSE(db->OpenObjectsTable(false)) << "without change tracking no log is kept";

  // A trigger that fails at commit undoes the whole transaction.
  runner.failOn = "cierre";
  // No transaction is open here, so the single Post commits by itself and the trigger fails inside
  // that commit. Clients A and B remain.
  EXPECT_EQ(TextOf([&] { AddCliente("C"); }), "Error de SQL en el disparador");
  EXPECT_EQ(Count("Clientes"), 2);
}

TEST_F(RelationsTest, BadConditionsAndAggregateExpressionsRefuseTheWrite) {
  struct TCase {
    std::function<void()> arrange;
    std::string error;
  };
  // The aggregate case comes last because the loop clears the relation's condition after each case
  // but does not undo a change to Total.
  const std::vector<TCase> cases = {
      {[&] { alCliente->SetCondition("Importe + 1"); },
       "filter expression must be a boolean expression"},
      {[&] { alCliente->SetCondition("NoExiste > 1"); }, "NoExiste"},
      {[&] {
         // A sum with a relation but no expression to add up; the error names the table and the
         // field that hold the definition.
         clientes->FieldDefs().Find("Total")->SetAggregateType(aSum);
         clientes->FieldDefs().Find("Total")->SetRelationName("Cobros");
       },
       "Invalid aggregate expression. Table: Clientes, Field: Total"},
  };
  int id = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.error);
    c.arrange();
    // Each attempt uses a new id, so a failure cannot come from a duplicate key. The faulty
    // definition is noticed at the write, not when it is set.
    const std::string error = TextOf([&] { AddCobro(id++, "A", 1); });
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(Count("Cobros"), 0);
    alCliente->SetCondition("");
  }
}

}  // namespace
}  // namespace quarix
