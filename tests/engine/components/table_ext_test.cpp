// The schema-aware table: posts and deletes as nested updates, a
// transaction around a write that later steps may undo, temporary tables,
// display properties and default texts from the schema.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components_test_helpers.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_table_ext.h"
#include "platform/db/field.h"

namespace quarix {
namespace {

using namespace schema;

// Counts the transactions started and whether one ran while a record was
// written.
class TCountingDatabase : public TQuarixDatabaseExt {
 public:
  // Both the transactions a test starts itself and those the table starts around a write come
  // through this override, so one counter covers them. The count rises before the call is passed
  // on.
  void StartTransaction(const std::vector<std::string>* tables = nullptr) override {
    ++started;
    TQuarixDatabaseExt::StartTransaction(tables);
  }
  int started = 0;
};

// A database whose next outermost commit can be made to fail.
class TFailingCommitDatabase : public TCountingDatabase {
 public:
  bool failNext = false;
  void Commit(bool forceFlush = false) override {
    // A commit nested in another transaction passes; the armed failure waits for the outermost
    // one.
    if (failNext && NestingCount() <= 1 && InTransaction()) {
      // Cleared before the throw, so the failure happens once and a repeated Post can go through
      // without the test resetting anything.
      failNext = false;
      throw db::EDatabaseError("Fallo al confirmar");
    }
    TCountingDatabase::Commit(forceFlush);
  }
};

// A before-phase that can be told to fail and counts its runs.
class TProbeTable : public TQuarixTableExt {
 public:
  bool failBefore = false;
  int beforeRuns = 0;

 protected:
  const schema::TTableDefinition* BeforeChange(TChangeType change,
                                               TUpdateOptions options) override {
    // Counted before the check, so a run that is made to fail still counts.
    ++beforeRuns;
    if (failBefore) throw db::EDatabaseError("Referencia no válida");
    return TQuarixTableExt::BeforeChange(change, options);
  }
};

// Builds a database called Empresa and a schema that defines the table Diario, then has the
// database create the table from it. Tests reach the live definition through diario, so a trigger
// added or a name changed there takes effect on the writes that follow.
class TableExtTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    db = std::make_unique<TCountingDatabase>();
    db->SetDatabaseName("Empresa");
    db->SetDirectory(folder.path());
    db->Open();
    diario = schema.TableDefs().Add();
    diario->SetName("Diario");
    auto add = [&](const std::string& name, db::TFieldType type) {
      TFieldDefinition* f = diario->FieldDefs().Add();
      f->SetName(name);
      f->SetDataType(type);
      return f;
    };
    add("Id", db::ftInteger)->SetRequired(true);
    // No size is given for this text field; the temporary table test finds 20 on the copied
    // definition.
    TFieldDefinition* concepto = add("Concepto", db::ftString);
    concepto->SetDisplayLabel("Concepto del apunte");
    concepto->SetDisplayWidth(33);
    concepto->SetDefaultExpression("Sin concepto");
    TFieldDefinition* importe = add("Importe", db::ftFloat);
    importe->SetDisplayFormat("#,##0.00");
    importe->SetEditMask("9999");
    TIndexDefinition* primary = diario->IndexDefs().Add();
    primary->SetFields("Id");
    primary->SetOptions(db::ixPrimary | db::ixUnique);
    db->SetSchema(&schema);
    // Needs the schema set just before it. The tests open Diario without creating it, so this step
    // is what puts the table in the folder.
    db->UpdateDatabaseStructure();
  }
  void TearDown() override {
    // The database works in the fixture's folder and refers to the schema, so it goes before the
    // base class takes down its part.
    db.reset();
    ComponentsTest::TearDown();
  }

  // The table finds its database by name, so whichever open component is called Empresa at that
  // moment serves it.
  void Bind(TQuarixTableExt& t, const std::string& name = "Diario") {
    t.SetDatabaseName("Empresa");
    t.SetTableName(name);
  }

  // Sets just the key; Concepto is left to its default text and Importe stays null. The table
  // remains on the new record.
  static void Add(TQuarixTableExt& t, int id) {
    t.Append();
    t.FieldByName("Id")->SetAsInteger(id);
    t.Post();
  }

  TDatabaseSchema schema;
  schema::TTableDefinition* diario = nullptr;
  std::unique_ptr<TCountingDatabase> db;
};

TEST_F(TableExtTest, AWriteThatLaterStepsMayUndoRunsInATransaction) {
  TProbeTable t;
  Bind(t);
  t.Open();
  Add(t, 1);
  t.Edit();
  t.FieldByName("Importe")->SetAsFloat(3);
  t.Post();
  EXPECT_EQ(db->started, 0) << "no later step writes: the post is the plain write";
  EXPECT_EQ(t.beforeRuns, 2);

  TTriggerDefinition* trigger = diario->Triggers().Add();
  trigger->SetName("Registro");
  trigger->SetTriggerType(ttAfter);
  // Modifications are left out on purpose of the check below: the insert of 2 takes the count from
  // 0 to 1, the edit leaves it at 1 and the delete makes it 2.
  trigger->SetTriggerWhen(SetOf(ctInserted) | SetOf(ctDeleted));
  Add(t, 2);
  EXPECT_EQ(db->started, 1);
  EXPECT_FALSE(db->InTransaction()) << "committed at the end of the post";
  t.Edit();
  t.Post();
  EXPECT_EQ(db->started, 1) << "the trigger does not fire on a modification";
  // The table is still on record 2 after its post, so the delete takes that one and leaves record
  // 1.
  t.Delete();
  EXPECT_EQ(db->started, 2);
  EXPECT_EQ(t.RecordCount(), 1);

  // Inside the user's transaction no other one is started.
  db->StartTransaction();
  Add(t, 3);
  // The third start is the test's own; the insert joined it, although its trigger would otherwise
  // have called for a transaction.
  EXPECT_EQ(db->started, 3);
  EXPECT_TRUE(db->InTransaction());
  db->Rollback();
  // The rollback undoes record 3 in the file; the refresh makes the open table read that state.
  t.Refresh();
  EXPECT_EQ(t.RecordCount(), 1);

  // A table the schema does not know posts plainly.
  diario->SetName("Otro");
  // Renaming touched the definition and not the table file, so the write still goes to Diario but
  // finds no definition and no trigger: the count stays 3.
  Add(t, 4);
  EXPECT_EQ(db->started, 3);
}

TEST_F(TableExtTest, AFailingBeforePhaseWritesNothingAndEmptyOptionsBypassTheUpdate) {
  TProbeTable t;
  Bind(t);
  t.Open();
  Add(t, 1);
  t.failBefore = true;
  t.Append();
  t.FieldByName("Id")->SetAsInteger(2);
  EXPECT_EQ(TextOf([&] { t.Post(); }), "Referencia no válida");
  EXPECT_EQ(t.State(), db::dsInsert) << "the user's values stay to be corrected";
  EXPECT_EQ(t.FieldByName("Id")->AsInteger(), 2);
  // The nested update was unwound when the before-phase failed; a level left open here would turn
  // later commits into inner ones.
  EXPECT_EQ(db->NestingCount(), 0);
  EXPECT_FALSE(db->InTransaction());
  t.failBefore = false;
  t.Post();
  EXPECT_EQ(t.RecordCount(), 2);

  t.failBefore = true;
  EXPECT_EQ(TextOf([&] { t.Delete(); }), "Referencia no válida");
  EXPECT_EQ(t.RecordCount(), 2);
  // The probe is still set to fail, so the delete can succeed only if the before-phase is skipped.
  t.SetUpdateOptions(0);
  const int runs = t.beforeRuns;
  t.Delete();
  EXPECT_EQ(t.beforeRuns, runs) << "no before-phase, no nested update";
  EXPECT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(db->NestingCount(), 0);
}

TEST_F(TableExtTest, FieldPropertiesAndDefaultTextsComeFromTheSchema) {
  std::vector<std::string> events;
  // Handlers on the database and on the table write to one list, which shows their order: the
  // database hears of an open or close before the table's own handler does.
  db->DataSetAfterOpen = [&](db::TDataSet*) { events.push_back("db after open"); };
  db->DataSetBeforeClose = [&](db::TDataSet*) { events.push_back("db before close"); };
  TQuarixTableExt t;
  Bind(t);
  t.AfterOpen = [&](db::TDataSet*) { events.push_back("after open"); };
  t.BeforeClose = [&](db::TDataSet*) { events.push_back("before close"); };
  t.Open();
  db::TField* concepto = t.FieldByName("Concepto");
  EXPECT_EQ(concepto->DisplayLabel(), "Concepto del apunte");
  EXPECT_EQ(concepto->DisplayWidth(), 33);
  EXPECT_EQ(t.FieldByName("Importe")->DisplayFormat(), "#,##0.00");
  EXPECT_EQ(t.FieldByName("Importe")->EditMask(), "9999");
  // The schema gives Id no label, so the field name serves as one.
  EXPECT_EQ(t.FieldByName("Id")->DisplayLabel(), "Id");

  t.Append();
  // The default text is in the record as soon as Append returns, before the user sets a value.
  // Importe has no default and starts null.
  EXPECT_EQ(concepto->AsString(), "Sin concepto");
  EXPECT_TRUE(t.FieldByName("Importe")->IsNull());
  t.FieldByName("Id")->SetAsInteger(1);
  t.Post();
  t.Close();
  EXPECT_EQ(events, (std::vector<std::string>{"db after open", "after open", "db before close",
                                              "before close"}));

  // A label set by the program stays.
  TQuarixTableExt own;
  Bind(own);
  own.SetAutoFieldsProperties(true);
  own.Open();
  own.FieldByName("Id")->SetDisplayLabel("Número");
  ApplyFieldProperties(&own, db.get());
  EXPECT_EQ(own.FieldByName("Id")->DisplayLabel(), "Número");
}

TEST_F(TableExtTest, ATemporaryTableLivesWhileItIsOpen) {
  TQuarixTableExt source;
  Bind(source);
  source.Open();
  TQuarixTableExt temporary;
  Bind(temporary, "Trabajo");
  temporary.SetTemporary(true);
  // Definitions are taken from the source's live fields, so the source must be open. Width and the
  // required mark come along: 20 for Concepto, required for Id.
  temporary.FieldDefsFromFields(&source);
  ASSERT_EQ(temporary.FieldDefs().Count(), 3);
  EXPECT_EQ(temporary.FieldDefs().Items(1)->Size(), 20);
  EXPECT_TRUE(temporary.FieldDefs().Items(0)->Required());
  // No CreateTable is called; opening a temporary table creates its file, and closing it removes
  // the file again.
  temporary.Open();
  Add(temporary, 9);
  // A separate component on the same name, so existence is checked apart from the state of the
  // temporary one.
  TQuarixTableExt probe;
  Bind(probe, "Trabajo");
  EXPECT_TRUE(probe.Exists());
  temporary.Close();
  EXPECT_FALSE(probe.Exists());
  EXPECT_EQ(temporary.FieldDefs().Count(), 3) << "definitions the program gave are kept";
}

// A lookup dataset that counts the lookups made on it.
class TCountingLookups : public TQuarixTableExt {
 public:
  db::Variant Lookup(const std::string& keyFields, const db::Variant& keyValues,
                     const std::string& resultFields) override {
    // Lookup is virtual, so the calls made for another table's lookup fields are counted here as
    // well.
    ++lookups;
    return TQuarixTableExt::Lookup(keyFields, keyValues, resultFields);
  }
  int lookups = 0;
};

TEST_F(TableExtTest, LookupsSharingADataSetAndKeyAreMadeOnce) {
  {
    TQuarixTableExt t;
    Bind(t);
    t.Open();
    for (int id = 1; id <= 3; ++id) {
      t.Append();
      t.FieldByName("Id")->SetAsInteger(id);
      t.FieldByName("Concepto")->SetAsString("C" + std::to_string(id));
      t.FieldByName("Importe")->SetAsFloat(id * 10.0);
      t.Post();
    }
  }
  TCountingLookups lookup;
  Bind(lookup);
  lookup.Open();

  // Declared before t and so destroyed after it: the table goes while the fields still exist.
  db::TComponent owner;
  TQuarixTableExt t;
  Bind(t);
  auto* id = new db::TIntegerField(&owner);
  id->SetFieldName("Id");
  id->SetDataSet(&t);
  auto addLookup = [&](const std::string& name, db::TField* field, const std::string& result) {
    field->SetFieldName(name);
    field->SetFieldKind(db::fkLookup);
    field->SetLookupDataSet(&lookup);
    field->SetLookupKeyFields("Id");
    field->SetLookupResultField(result);
    field->SetKeyFields("Id");
    // Attached last, when kind, key and result are already described.
    field->SetDataSet(&t);
  };
  auto* concepto = new db::TStringField(&owner);
  concepto->SetSize(20);
  addLookup("MismoConcepto", concepto, "Concepto");
  addLookup("MismoImporte", new db::TFloatField(&owner), "Importe");
  t.SetOptimizedLookups(true);
  t.Open();
  // Read after Open, which leaves out lookups made while opening.
  const int before = lookup.lookups;
  std::vector<std::string> seen;
  for (t.First(); !t.Eof(); t.Next())
    seen.push_back(t.FieldByName("MismoConcepto")->AsString() + "=" +
                   t.FieldByName("MismoImporte")->AsString());
  EXPECT_EQ(seen, (std::vector<std::string>{"C1=10", "C2=20", "C3=30"}));
  const int optimized = lookup.lookups - before;
  EXPECT_GT(optimized, 0);

  t.Close();
  t.SetOptimizedLookups(false);
  t.Open();
  const int plainBefore = lookup.lookups;
  // The empty body is enough, since reaching a record makes its lookups whether or not a field is
  // read.
  for (t.First(); !t.Eof(); t.Next()) {
  }
  // Two fields look up the same dataset by the same key. Sharing costs one call per record
  // reached, so without it the same walk costs twice as many.
  EXPECT_EQ(lookup.lookups - plainBefore, 2 * optimized)
      << "one lookup per field without the option";
  t.Close();
}

TEST_F(TableExtTest, AllowAutoOpenOpensOnFirstUse) {
  TQuarixTableExt t;
  Bind(t);
  EXPECT_NE(TextOf([&] { t.First(); }), "(nothing raised)");
  t.SetAllowAutoOpen(true);
  t.Append();
  EXPECT_TRUE(t.Active());
  t.FieldByName("Id")->SetAsInteger(5);
  t.Post();
  t.Close();
  // The table was closed a line earlier, so the count opens it again and finds the stored record.
  EXPECT_EQ(t.RecordCount(), 1);
}

TEST_F(TableExtTest, AFailedCommitRollsTheRecordBackAndKeepsTheUsersValues) {
  // Gives up the name Empresa before the failing database takes it.
  db.reset();
  auto failing = std::make_unique<TFailingCommitDatabase>();
  failing->SetDatabaseName("Empresa");
  failing->SetDirectory(folder.path());
  failing->Open();
  failing->SetSchema(&schema);
  TTriggerDefinition* trigger = diario->Triggers().Add();
  trigger->SetName("Registro");
  trigger->SetTriggerType(ttAfter);
  // The trigger makes inserts and modifications run in a transaction; without one there would be
  // no commit to fail.
  trigger->SetTriggerWhen(SetOf(ctInserted) | SetOf(ctModified));
  TQuarixTableExt t;
  Bind(t);
  t.Open();
  Add(t, 1);

  failing->failNext = true;
  t.Append();
  t.FieldByName("Id")->SetAsInteger(2);
  t.FieldByName("Concepto")->SetAsString("Nuevo");
  EXPECT_EQ(TextOf([&] { t.Post(); }), "Fallo al confirmar");
  EXPECT_EQ(t.State(), db::dsInsert);
  EXPECT_EQ(t.FieldByName("Concepto")->AsString(), "Nuevo");
  EXPECT_FALSE(failing->InTransaction());
  // The failure has disarmed itself, so posting the kept values again stores record 2.
  t.Post();
  EXPECT_EQ(t.RecordCount(), 2);

  t.First();
  t.Edit();
  t.FieldByName("Concepto")->SetAsString("Cambiado");
  failing->failNext = true;
  EXPECT_EQ(TextOf([&] { t.Post(); }), "Fallo al confirmar");
  EXPECT_EQ(t.State(), db::dsEdit);
  EXPECT_EQ(t.FieldByName("Concepto")->AsString(), "Cambiado");
  {
    // A second, plain table reads what is stored while t is still editing. It opens on record 1,
    // whose text is the default given at the insert.
    TQuarixTable other;
    other.SetDatabaseName("Empresa");
    other.SetTableName("Diario");
    other.Open();
    EXPECT_EQ(other.FieldByName("Concepto")->AsString(), "Sin concepto")
        << "the stored record was rolled back";
  }
  t.Post();
  t.Refresh();
  t.First();
  EXPECT_EQ(t.FieldByName("Concepto")->AsString(), "Cambiado");
  t.Close();
  // The table is closed first, so the database is freed with no open table on it.
  failing.reset();
}

}  // namespace
}  // namespace quarix
