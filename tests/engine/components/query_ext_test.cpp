// The query of a schema-aware database: macros, OpenQuery and its
// parameters, update scripts run by UpgradeDatabase, and trigger SQL run
// as queries.
#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

#include "components_test_helpers.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_query_ext.h"
#include "engine/components/quarix_table_ext.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"

namespace quarix {

using namespace schema;
using schema::TMacro;
using schema::TMacros;
using ::testing::HasSubstr;

// Macro names are matched without regard to case, so "<%TABLA%>" finds "Tabla". X has no macro and
// is replaced by nothing, which turns "WHERE <%X%>1" into "WHERE 1".
TEST(MacroTest, ReferencesAreReplacedByTheirValues) {
  TMacros macros;
  TMacro* tabla = macros.Add();
  tabla->SetName("Tabla");
  tabla->SetValue("Diario");
  EXPECT_EQ(ExpandMacros("SELECT * FROM <%TABLA%> WHERE <%X%>1", "<%", "%>", macros),
            "SELECT * FROM Diario WHERE 1");
  // An opening mark with no closing one is no reference and is copied as it stands.
  EXPECT_EQ(ExpandMacros("A <%Tabla%> B <%Tabla", "<%", "%>", macros), "A Diario B <%Tabla");
  EXPECT_EQ(ExpandMacros("[[Tabla]]", "[[", "]]", macros), "Diario");
}

// Fixture with two tables of the same layout. Each test starts with Diario holding Ids 1 to 4,
// Importe ten times the Id, and Mayor holding the single row 9 with Importe 1; the expected values
// below are worked out from these rows.
class QueryExtTest : public SchemaDatabaseTest {
 protected:
  void SetUp() override {
    SchemaDatabaseTest::SetUp();
    diario = AddTable("Diario", {{"Id", db::ftInteger}, {"Importe", db::ftFloat}});
    AddTable("Mayor", {{"Id", db::ftInteger}, {"Importe", db::ftFloat}});
    // Both tables must be in the schema before the structure update, which creates them from it;
    // only then can rows be added.
    db->SetSchema(&schema);
    db->UpdateDatabaseStructure();
    for (int id = 1; id <= 4; ++id) Add("Diario", id, 10.0 * id);
    Add("Mayor", 9, 1);
  }
  void TearDown() override {
    // The database was handed the address of schema, a member of this class that is destroyed
    // before the members of the base class, so the link is cut first.
    db->SetSchema(nullptr);
    SchemaDatabaseTest::TearDown();
  }

  // Defines a table whose first field is its unique primary key. The list must hold at least one
  // field, because fields[0] is read without a check.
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

  std::unique_ptr<TQuarixTableExt> Open(const std::string& name) {
    auto t = std::make_unique<TQuarixTableExt>();
    t->SetDatabaseName("Empresa");
    t->SetTableName(name);
    t->Open();
    return t;
  }
  void Add(const std::string& table, int id, double importe) {
    auto t = Open(table);
    t->Append();
    t->FieldByName("Id")->SetAsInteger(id);
    t->FieldByName("Importe")->SetAsFloat(importe);
    t->Post();
  }
  // Opens the table anew, so the result shows what was stored and not the view of a query that is
  // still open.
  std::vector<int> Ids(const std::string& table) {
    auto t = Open(table);
    std::vector<int> ids;
    for (t->First(); !t->Eof(); t->Next()) ids.push_back(t->FieldByName("Id")->AsInteger());
    return ids;
  }

  TDatabaseSchema schema;
  schema::TTableDefinition* diario = nullptr;
};

TEST_F(QueryExtTest, AMacroNamesTheTableTheQueryReads) {
  std::unique_ptr<TQuarixQueryExt> q = db->NewQuery("");
  q->SetRequestLive(true);
  // Macros have to be allowed before the text is set here, since setting the text is what collects
  // their names.
  q->SetAllowMacros(true);
  q->SetSQL("SELECT * FROM <%T%> WHERE Id > :Min");
  ASSERT_EQ(q->Macros().Count(), 1);
  EXPECT_EQ(q->Macros().Items(0)->Name(), "T");
  // Unset, the reference is replaced by nothing.
  EXPECT_EQ(q->SQL().Text(), "SELECT * FROM  WHERE Id > :Min\n");
  // The unset macro leaves no table name after FROM, so opening must raise. TextOf gives "(nothing
  // raised)" when its function returns normally.
  EXPECT_NE(TextOf([&] { q->Open(); }), "(nothing raised)");

  // A value set after the text takes effect when the query opens.
  q->Macros().Find("t")->SetValue("Diario");
  // The parameter lies outside the macro and is still there after the replacement: with Min 2 the
  // rows 3 and 4 remain.
  q->ParamByName("Min")->SetAsInteger(2);
  q->Open();
  EXPECT_EQ(q->SQL().Text(), "SELECT * FROM Diario WHERE Id > :Min\n");
  EXPECT_EQ(q->RecordCount(), 2);
  q->Close();
  q->Macros().Find("T")->SetValue("Mayor");
  q->ParamByName("Min")->SetAsInteger(0);
  q->Open();
  // The same text now reads Mayor, whose only row has Id 9.
  EXPECT_EQ(q->FieldByName("Id")->AsInteger(), 9);
  q->Close();

  // A new text keeps the values of the names it still uses.
  q->SetSQL("DELETE FROM <%T%> WHERE Id = <%Id%>");
  // T is carried over and Id is new. With the values "Mayor" and "9" the text becomes DELETE FROM
  // Mayor WHERE Id = 9, so a macro can stand for a value as well as for a table.
  ASSERT_EQ(q->Macros().Count(), 2);
  EXPECT_EQ(q->Macros().Find("T")->Value(), "Mayor");
  q->Macros().Find("Id")->SetValue("9");
  q->ExecSQL();
  EXPECT_EQ(q->RowsAffected(), 1);
  EXPECT_EQ(Ids("Mayor"), std::vector<int>{});

  // Without AllowMacros the text runs as written.
  auto plain = db->NewQuery("SELECT * FROM <%T%>");
  EXPECT_EQ(plain->Macros().Count(), 0);
  EXPECT_EQ(plain->SQL().Text(), "SELECT * FROM <%T%>\n");
}

// Counts the lookups made on the table and passes each one on unchanged, so a test can see how
// often a query asks for them.
class TCountingLookups : public TQuarixTableExt {
 public:
  db::Variant Lookup(const std::string& keyFields, const db::Variant& keyValues,
                     const std::string& resultFields) override {
    ++lookups;
    return TQuarixTableExt::Lookup(keyFields, keyValues, resultFields);
  }
  int lookups = 0;
};

TEST_F(QueryExtTest, LookupsSharingADataSetAndKeyAreMadeOncePerRecord) {
  // Despite the variable's name this opens Diario, so each record of the query looks itself up: Id
  // 2 finds Importe 20.
  TCountingLookups mayor;
  mayor.SetDatabaseName("Empresa");
  mayor.SetTableName("Diario");
  mayor.Open();

  // Owner of the fields made below. It is declared before the query and therefore destroyed after
  // it.
  db::TComponent owner;
  TQuarixQueryExt q;
  q.SetDatabaseName("Empresa");
  q.SetSQL("SELECT Id FROM Diario WHERE Id <= 3");
  auto* id = new db::TIntegerField(&owner);
  id->SetFieldName("Id");
  id->SetDataSet(&q);
  // The two fields made with this share the data set and the key and differ only in the result
  // field, which is the condition for answering both with one lookup.
  const auto addLookup = [&](const std::string& name, db::TField* field,
                             const std::string& result) {
    field->SetFieldName(name);
    field->SetFieldKind(db::fkLookup);
    field->SetLookupDataSet(&mayor);
    field->SetLookupKeyFields("Id");
    field->SetLookupResultField(result);
    field->SetKeyFields("Id");
    field->SetDataSet(&q);
  };
  addLookup("MismoId", new db::TIntegerField(&owner), "Id");
  addLookup("MismoImporte", new db::TFloatField(&owner), "Importe");

  // Runs the query once and returns the values seen with the number of lookups that run made. The
  // counter is never reset, so the count is a difference.
  const auto walk = [&] {
    std::vector<std::string> seen;
    const int before = mayor.lookups;
    q.Open();
    for (q.First(); !q.Eof(); q.Next())
      seen.push_back(q.FieldByName("MismoId")->AsString() + "=" +
                     q.FieldByName("MismoImporte")->AsString());
    const int made = mayor.lookups - before;
    q.Close();
    return std::make_pair(seen, made);
  };
  q.SetOptimizedLookups(true);
  const auto [together, madeTogether] = walk();
  EXPECT_EQ(together, (std::vector<std::string>{"1=10", "2=20", "3=30"}));
  // How many lookups one pass makes is left open; only the ratio is tested. Without this check
  // zero lookups in both runs would satisfy the comparison below.
  ASSERT_GT(madeTogether, 0);
  q.SetOptimizedLookups(false);
  const auto [apart, madeApart] = walk();
  EXPECT_EQ(apart, together);
  EXPECT_EQ(madeApart, 2 * madeTogether) << "one lookup per field without the option";
}

TEST_F(QueryExtTest, OpenQueryFillsParametersFromNamesOrASourceAndReportsProgress) {
  std::vector<std::string> progress;
  db->OnProgress = [&](TQuarixDatabaseExt*, const std::string& operation, int, bool&) {
    progress.push_back(operation);
  };
  // Two names matched with the elements of an array; an empty name and an
  // unknown one are skipped.
  EXPECT_EQ(db->OpenQuery("DELETE FROM Diario WHERE Id >= :Desde AND Id <= :Hasta",
                          "Desde;;Nada;Hasta", true, false, nullptr,
                          db::Variant(db::Variant::Array{db::Variant(2), db::Variant(0),
                                                         db::Variant(0), db::Variant(3)})),
            nullptr);
  // Names and values are paired by position, skipped names included: Desde takes 2 and Hasta takes
  // 3, so the rows 2 and 3 go.
  EXPECT_EQ(Ids("Diario"), (std::vector<int>{1, 4}));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), "Executing Query...");

  // One name takes the whole value.
  db->OpenQuery("DELETE FROM Diario WHERE Id = :Id", "Id", false, false, nullptr, db::Variant(4));
  EXPECT_EQ(Ids("Diario"), std::vector<int>{1});

  // Fields of a source supply the parameters of their names, in every
  // statement of the script.
  auto source = Open("Mayor");
  db->OpenQuery(
      "INSERT INTO Diario (Id, Importe) VALUES (:Id, :Importe);"
      "UPDATE Diario SET Importe = :Importe + 1 WHERE Id = 1",
      "", false, false, source.get(), db::Variant::Null());
  // Mayor's row is (9, 1): the first statement inserts it, the second sets Importe of row 1 to 1 +
  // 1 = 2.
  EXPECT_EQ(Ids("Diario"), (std::vector<int>{1, 9}));
  auto t = Open("Diario");
  EXPECT_EQ(t->FieldByName("Importe")->AsFloat(), 2.0);

  EXPECT_THAT(TextOf([&] { db->CreateQuery("DELETE FROM Nada", false, false); }),
              HasSubstr("Nada"));
  // With the first flag true an UPDATE is refused, with the message a query gives when it is
  // opened without a result.
  EXPECT_THAT(TextOf([&] { db->CreateQuery("UPDATE Diario SET Importe = 0", true, false); }),
              HasSubstr("Error creating table handle"));
}

TEST_F(QueryExtTest, UpgradeRunsTheNewerScriptsAndStopsAtAFailingOne) {
  // The scripts are tried in the order they are added here, not sorted by label; the test adds 1.3
  // ahead of 1.2 on purpose.
  const auto update = [&](const char* label, const char* sql) {
    TDatabaseUpdate* u = schema.Updates().Add();
    u->SetVersionLabel(label);
    u->SetSQLScript(sql);
    return u;
  };
  update("1.1", "INSERT INTO Mayor (Id, Importe) VALUES (11, 0)");
  TDatabaseUpdate* third = update("1.3", "DELETE FROM Nada");
  update("1.2", "DELETE FROM Mayor");
  db->WriteVersion(MakeVersion(1, 0));

  EXPECT_THAT(TextOf([&] { db->UpgradeDatabase(); }), HasSubstr("Nada"));
  // 1.1 succeeded and was recorded before 1.3 failed, so its row 11 stays and a later upgrade
  // continues from there.
  EXPECT_EQ(db->GetVersion(), MakeVersion(1, 1));
  // The failed upgrade must also give back the lock it took.
  EXPECT_EQ(db->LockDepth(), 0);
  EXPECT_EQ(Ids("Mayor"), (std::vector<int>{9, 11}));

  third->SetSQLScript("UPDATE Mayor SET Importe = 5 WHERE Id = 11; DELETE FROM Mayor WHERE Id = 9");
  // Starting from 1.1, only the repaired 1.3 runs. Running 1.1 again would insert Id 11 a second
  // time and break the primary key.
  EXPECT_TRUE(db->UpgradeDatabase());
  EXPECT_EQ(db->GetVersion(), MakeVersion(1, 3));
  // 1.2 comes after 1.3 and is skipped.
  EXPECT_EQ(Ids("Mayor"), std::vector<int>{11});

  // An error of a script whose errors are ignored stops nothing.
  third->SetSQLScript("DELETE FROM Nada");
  third->SetIgnoreSQLError(true);
  // Starts as true, so the check below proves that the call itself clears it.
  bool abort = true;
  db->RunUpdateScript(*third, abort);
  EXPECT_FALSE(abort);
}

TEST_F(QueryExtTest, TriggerScriptsRunAsQueriesWithTheRecordsValues) {
  // The trigger is added to a definition in the schema the database already uses, so it takes
  // effect without another structure update.
  TTriggerDefinition* t = diario->Triggers().Add();
  t->SetName("Copia");
  t->SetTriggerType(ttAfter);
  t->SetTriggerWhen(SetOf(ctInserted));
  t->SetSQLScript(
      "INSERT INTO Mayor (Id, Importe) VALUES (:Id + 100, :Importe);\n"
      "UPDATE Mayor SET Importe = Importe + :Importe WHERE Id = 9");
  // The trigger takes its parameters from the posted record (7, 2.5): it inserts row 107 and
  // raises Importe of row 9 from 1 to 3.5.
  Add("Diario", 7, 2.5);
  EXPECT_EQ(Ids("Mayor"), (std::vector<int>{9, 107}));
  auto mayor = Open("Mayor");
  ASSERT_TRUE(mayor->Locate("Id", db::Variant(9), {}));
  EXPECT_EQ(mayor->FieldByName("Importe")->AsFloat(), 3.5);
  EXPECT_FALSE(db->InTransaction());

  // A failing script undoes the post.
  t->SetSQLScript("INSERT INTO Mayor (Id, Importe) VALUES (9, 0)");
  // Mayor already has an Id 9, so the script breaks the primary key; the error reaches the caller
  // and record 8 is not kept.
  EXPECT_NE(TextOf([&] { Add("Diario", 8, 1); }), "(nothing raised)");
  EXPECT_EQ(Ids("Diario"), (std::vector<int>{1, 2, 3, 4, 7}));
  EXPECT_FALSE(db->InTransaction());
}

}  // namespace quarix
