// Bringing a real folder of tables to a schema, creating a database from
// one, and reading a schema back from the files.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "components_test_helpers.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_table_ext.h"
#include "platform/db/field.h"

namespace quarix {
namespace {

using namespace schema;
namespace fs = std::filesystem;

// MakeTable and Define both take these shapes, so one list can describe a table in the folder and
// its definition in the schema. Size and required may be left out, as in {"Fecha", ftDate}.
struct FieldShape {
  std::string name;
  db::TFieldType type;
  int size = 0;
  bool required = false;
};
// The tests give the primary index an empty name. The options have no default, so a plain index
// passes 0.
struct IndexShape {
  std::string name, fields;
  db::TIndexOptions options;
};

class RestructureTest : public SchemaDatabaseTest {
 protected:
  // Makes the files through the table component, with no schema involved. The definitions must be
  // complete before CreateTable, which builds the table from them.
  void MakeTable(const std::string& name, const std::vector<FieldShape>& fields,
                 const std::vector<IndexShape>& indexes) {
    std::unique_ptr<TQuarixTableExt> t(db->GetTable(name));
    for (const FieldShape& f : fields) t->FieldDefs().Add(f.name, f.type, f.size, f.required);
    for (const IndexShape& x : indexes) t->IndexDefs().Add(x.name, x.fields, x.options);
    t->CreateTable();
  }

  // The definition returned belongs to the schema, so the caller may go on changing it but must
  // not delete it.
  static schema::TTableDefinition* Define(TDatabaseSchema& schema, const std::string& name,
                                          const std::vector<FieldShape>& fields,
                                          const std::vector<IndexShape>& indexes) {
    schema::TTableDefinition* def = schema.TableDefs().Add();
    def->SetName(name);
    for (const FieldShape& f : fields) {
      TFieldDefinition* fd = def->FieldDefs().Add();
      fd->SetName(f.name);
      // The type goes before the size because setting a type resets the size to that type's
      // default, 20 for a string. The other way round Nombre would lose its 30.
      fd->SetDataType(f.type);
      fd->SetSize(f.size);
      fd->SetRequired(f.required);
    }
    for (const IndexShape& x : indexes) {
      TIndexDefinition* xd = def->IndexDefs().Add();
      // One index of a table may have an empty name. A second one would be refused as a duplicate.
      xd->SetName(x.name);
      xd->SetFields(x.fields);
      xd->SetOptions(x.options);
    }
    return def;
  }

  // The caller owns the table. In a call such as Open("A")->RecordCount() it lives until the end
  // of that statement and is then released.
  std::unique_ptr<TQuarixTableExt> Open(const std::string& name) {
    std::unique_ptr<TQuarixTableExt> t(db->GetTable(name));
    t->Open();
    return t;
  }

  // Asks through an unopened table, so a name with no files behind it gives false instead of an
  // error.
  bool Exists(const std::string& name) {
    std::unique_ptr<TQuarixTableExt> t(db->GetTable(name));
    return t->Exists();
  }

  // The write time shows whether a run touched a file. For a missing file this overload of
  // last_write_time throws, which fails the test.
  fs::file_time_type ModifiedAt(const std::string& file) {
    return fs::last_write_time(fs::path(folder.path()) / file);
  }

};

// Used for the folder and for the schema alike, so that table A matches exactly wherever both
// sides are built from it.
const std::vector<FieldShape> kAFields = {{"Id", db::ftInteger, 0, true},
                                          {"Nombre", db::ftString, 30}};
const std::vector<IndexShape> kAIndexes = {{"", "Id", db::ixPrimary | db::ixUnique},
                                           {"NOMBRE", "Nombre", 0}};

// The four tables cover the four cases: A matches, B differs, C is in the folder but not in the
// schema, and D is in the schema but not in the folder.
TEST_F(RestructureTest, AFolderIsBroughtToTheSchema) {
  MakeTable("A", kAFields, kAIndexes);
  MakeTable(
      "B",
      {{"Id", db::ftInteger, 0, true},
       {"Codigo", db::ftString, 10},
       {"Fecha", db::ftDate},
       {"Importe", db::ftFloat}},
      {{"", "Id", db::ixPrimary | db::ixUnique}, {"CODIGO", "Codigo", 0}, {"FECHA", "Fecha", 0}});
  MakeTable("C", {{"X", db::ftInteger}}, {});
  // The engine's own tables are also missing from the schema, just like C, yet they have to
  // survive the run that drops C.
  ASSERT_TRUE(db->OpenSystemTable(true));
  ASSERT_TRUE(db->OpenObjectsTable(true));
  db->CloseSystemTable();
  db->CloseObjectsTable();
  {
    auto b = Open("B");
    // The rows are (1, C1, 1.5), (2, C2, 3.0) and (3, C3, 4.5). Fecha stays unset.
    for (int i = 1; i <= 3; ++i) {
      b->Append();
      b->FieldByName("Id")->SetAsInteger(i);
      b->FieldByName("Codigo")->SetAsString("C" + std::to_string(i));
      b->FieldByName("Importe")->SetAsFloat(i * 1.5);
      b->Post();
    }
  }
  // Taken once the setup is done and before any restructuring, so a later difference can come only
  // from the run under test.
  const auto aData = ModifiedAt("A.dat"), aIndex = ModifiedAt("A.idx");

  TDatabaseSchema schema;
  Define(schema, "A", kAFields, kAIndexes);
  // B: Codigo renamed to Code, Importe moved before it, a new Nota, index
  // FECHA dropped and CODIGO following the rename.
  schema::TTableDefinition* b =
      Define(schema, "B", {{"Id", db::ftInteger, 0, true}, {"Codigo", db::ftString, 10}},
             {{"", "Id", db::ixPrimary | db::ixUnique}, {"CODIGO", "Codigo", 0}});
  // The rename is made on the existing item with its index already in place. That carries the new
  // name into CODIGO, and it makes the column a renamed one whose data must arrive in Code, not a
  // dropped column beside a new empty one.
  b->FieldDefs().Find("Codigo")->SetName("Code");
  TFieldDefinition* importe = b->FieldDefs().Add();
  importe->SetName("Importe");
  importe->SetDataType(db::ftFloat);
  // Position 1 puts Importe between Id and Code. Fecha and Nota are appended afterwards, which
  // gives Id, Importe, Code, Fecha, Nota.
  importe->SetIndex(1);
  TFieldDefinition* fecha = b->FieldDefs().Add();
  fecha->SetName("Fecha");
  fecha->SetDataType(db::ftDate);
  TFieldDefinition* nota = b->FieldDefs().Add();
  nota->SetName("Nota");
  // No size is set, so the column gets the string default of 20, which is checked on the finished
  // table.
  nota->SetDataType(db::ftString);
  Define(schema, "D", {{"Id", db::ftInteger, 0, true}, {"Texto", db::ftMemo}},
         {{"", "Id", db::ixPrimary | db::ixUnique}});
  ASSERT_EQ(b->IndexDefs().Find("CODIGO")->Fields(), "Code");

  // Must run before SetSchema, since it expects the refusal given when no schema is assigned.
  EXPECT_EQ(TextOf([&] { db->UpdateDatabaseStructure(); }), "Database Schema is not assigned");
  db->SetSchema(&schema);
  db->UpdateDatabaseStructure();

  EXPECT_EQ(ModifiedAt("A.dat"), aData) << "a matching table is not altered";
  EXPECT_EQ(ModifiedAt("A.idx"), aIndex);
  EXPECT_FALSE(Exists("C"));
  EXPECT_TRUE(Exists("System"));
  EXPECT_TRUE(Exists("Objects"));
  EXPECT_TRUE(db->RestructureLosses().empty());

  auto table = Open("B");
  ASSERT_EQ(table->FieldCount(), 5);
  const char* order[] = {"Id", "Importe", "Code", "Fecha", "Nota"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(table->Fields().Fields(i)->FieldName(), order[i]);
  ASSERT_EQ(table->RecordCount(), 3);
  // The last row has Id 3, so Code must hold C3 and Importe 3 * 1.5 = 4.5. This shows that the
  // renamed and the moved column each kept their own values.
  table->Last();
  EXPECT_EQ(table->FieldByName("Code")->AsString(), "C3");
  EXPECT_DOUBLE_EQ(table->FieldByName("Importe")->AsFloat(), 4.5);
  EXPECT_TRUE(table->FieldByName("Nota")->IsNull());
  EXPECT_EQ(table->FieldByName("Nota")->Size(), 20);
  table->Close();
  // Marking the list as out of date makes UpdateIndexDefs fetch it anew, so the checks below see
  // the indexes of the files.
  table->IndexDefs().SetUpdated(false);
  table->UpdateIndexDefs();
  EXPECT_LT(table->IndexDefs().IndexOf("FECHA"), 0);
  // IndexOf is negative for a missing name. The assert stops the test before Find's result is
  // dereferenced.
  ASSERT_GE(table->IndexDefs().IndexOf("CODIGO"), 0);
  EXPECT_EQ(table->IndexDefs().Find("CODIGO")->Fields(), "Code");
  // Releases B, so that no table is left open on its files while the later runs compare and
  // rewrite them.
  table.reset();

  // D's definition names no page or block size, so these are the sizes that creation falls back
  // on.
  TDataTable& d = db->Handle()->OpenTable("D", "", false, false, true, false, false, false);
  EXPECT_EQ(d.GetIndexPageSize(), 4096);
  EXPECT_EQ(d.GetBlobBlockSize(), 512);
  db->Handle()->CloseTable(d, false, false, true, false);

  // A second run finds nothing to do.
  const auto bData = ModifiedAt("B.dat"), dData = ModifiedAt("D.dat");
  // The first run altered B and made D. Unchanged times now mean that what it wrote reads back as
  // equal to the schema.
  db->UpdateDatabaseStructure();
  EXPECT_EQ(ModifiedAt("B.dat"), bData);
  EXPECT_EQ(ModifiedAt("D.dat"), dData);

  // A change of letter case alone restructures: names compare exactly.
  b->FieldDefs().Find("Nota")->SetName("NOTA");
  db->UpdateDatabaseStructure();
  EXPECT_EQ(Open("B")->Fields().Fields(4)->FieldName(), "NOTA");
}

TEST_F(RestructureTest, ATableMadeFromTheSchemaMatchesItAfterwards) {
  TDatabaseSchema schema;
  // A primary without ixUnique, a descending index and the engine's own
  // primary: as the files report them they still match the schema.
  Define(schema, "P", {{"Id", db::ftInteger, 0, true}, {"Fecha", db::ftDate}},
         {{"", "Id", db::ixPrimary}, {"FECHA", "Fecha", db::ixDescending}});
  // Q asks for no index at all, so the primary that the engine adds must not count as a
  // difference.
  Define(schema, "Q", {{"Texto", db::ftString, 10}, {"Notas", db::ftMemo}}, {});
  // A required auto-increment key, which the files report as not required.
  Define(schema, "R", {{"Codigo", db::ftAutoInc, 0, true}, {"Nombre", db::ftString, 20}},
         {{"", "Codigo", db::ixPrimary | db::ixUnique}});
  db->SetSchema(&schema);
  db->UpdateDatabaseStructure();
  // The folder held none of these tables, so the first run made them. The times are taken between
  // the two runs.
  const auto p = ModifiedAt("P.dat"), pIndex = ModifiedAt("P.idx"), q = ModifiedAt("Q.dat"),
             r = ModifiedAt("R.dat");
  db->UpdateDatabaseStructure();
  EXPECT_EQ(ModifiedAt("P.dat"), p);
  EXPECT_EQ(ModifiedAt("P.idx"), pIndex);
  EXPECT_EQ(ModifiedAt("Q.dat"), q);
  EXPECT_EQ(ModifiedAt("R.dat"), r);
  // A .dbk file is the old data file kept by a restructure, so its absence is a second sign that R
  // was left alone.
  EXPECT_FALSE(fs::exists(fs::path(folder.path()) / "R.dbk"));
}

TEST_F(RestructureTest, RowsThatNoLongerFitAreListedAndTheOldFilesKept) {
  // There is no index on Nombre yet, which lets the repeated names below be stored.
  MakeTable("A", kAFields, {{"", "Id", db::ixPrimary | db::ixUnique}});
  {
    auto a = Open("A");
    const char* names[] = {"Ana", "Luis", "Ana", "Eva", "Luis"};
    for (int i = 0; i < 5; ++i) {
      a->Append();
      a->FieldByName("Id")->SetAsInteger(i + 1);
      a->FieldByName("Nombre")->SetAsString(names[i]);
      a->Post();
    }
  }
  // Measured while the file still holds all five rows, to compare with the copy kept after the
  // run.
  const auto oldSize = fs::file_size(fs::path(folder.path()) / "A.dat");
  TDatabaseSchema schema;
  Define(schema, "A", kAFields,
         {{"", "Id", db::ixPrimary | db::ixUnique}, {"NOMBRE", "Nombre", db::ixUnique}});
  db->SetSchema(&schema);
  // Rows that break the new unique index do not make the call raise. They are reported through
  // RestructureLosses.
  db->UpdateDatabaseStructure();

  auto a = Open("A");
  std::vector<int> ids;
  for (a->First(); !a->Eof(); a->Next()) ids.push_back(a->FieldByName("Id")->AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 4})) << "the first row of each name stays";
  // There is one entry for each lost row, not one for the table: Id 3 repeats Ana and Id 5 repeats
  // Luis.
  ASSERT_EQ(db->RestructureLosses().size(), 2u);
  for (const TRestructureLoss& loss : db->RestructureLosses()) {
    EXPECT_EQ(loss.TableName, "A");
    EXPECT_EQ(loss.Kind, dlKeyViolation);
    EXPECT_EQ(loss.Cause, "Registro con clave duplicada");
  }
  ASSERT_TRUE(fs::exists(fs::path(folder.path()) / "A.dbk"));
  EXPECT_EQ(fs::file_size(fs::path(folder.path()) / "A.dbk"), oldSize);
  EXPECT_TRUE(fs::exists(fs::path(folder.path()) / "A.ibk"));
}

TEST_F(RestructureTest, CreateDatabaseMakesEveryTableWithProgress) {
  TDatabaseSchema schema;
  Define(schema, "A", kAFields, kAIndexes);
  Define(schema, "B", {{"Id", db::ftInteger}}, {});
  schema.Updates().Add()->SetVersionLabel("2.1");
  // With the database closed and no schema set, both preconditions fail. The message expected
  // first shows that the schema is checked before the open state.
  db->Close();
  EXPECT_EQ(TextOf([&] { db->CreateDatabase(false, false, false); }),
            "Database Schema is not assigned");
  db->SetSchema(&schema);
  EXPECT_EQ(TextOf([&] { db->CreateDatabase(false, false, false); }),
            "Cannot perform this operation on a closed database");
  // Neither nueva nor empresa exists in the test folder, so the directories have to be made before
  // the tables can be.
  db->SetDirectory(folder.path() + "/nueva/empresa");
  db->Open();

  std::vector<int> percents;
  db->OnProgress = [&](TQuarixDatabaseExt*, const std::string& operation, int percent, bool&) {
    EXPECT_EQ(operation, "Creating Database...");
    percents.push_back(percent);
  };
  db->CreateDatabase(false, true, true);
  // Two tables give three calls and 100 comes twice, so a listener must not take the first 100 for
  // the last call.
  EXPECT_EQ(percents, (std::vector<int>{0, 100, 100}));
  EXPECT_TRUE(Exists("A"));
  EXPECT_TRUE(Exists("B"));
  EXPECT_TRUE(Exists("Objects"));
  EXPECT_EQ(db->GetVersion(), MakeVersion(2, 1));

  // Rows survive a second run without Overwrite, not one with it.
  {
    auto a = Open("A");
    a->Append();
    a->FieldByName("Id")->SetAsInteger(1);
    a->Post();
  }
  // The first argument is Overwrite. Without it the existing A keeps its row, and with it the
  // table is made anew and the count falls to 0.
  db->CreateDatabase(false, false, false);
  EXPECT_EQ(Open("A")->RecordCount(), 1);
  db->CreateDatabase(true, false, false);
  EXPECT_EQ(Open("A")->RecordCount(), 0);
  EXPECT_EQ(db->GetVersion(), MakeVersion(0, 0)) << "an overwritten System table starts empty";

  // An abort at the start makes nothing; a table that cannot be made names
  // itself.
  Define(schema, "Mala", {{"Raro", db::ftUnknown}}, {});
  // The abort is asked for in the call at 0 percent. It ends the run quietly, without an
  // exception.
  db->OnProgress = [&](TQuarixDatabaseExt*, const std::string&, int percent, bool& abort) {
    abort = percent == 0;
  };
  db->CreateDatabase(false, false, false);
  EXPECT_FALSE(Exists("Mala"));
  // Without the callback nothing stops the run, so it reaches Mala, whose field type cannot be
  // created.
  db->OnProgress = nullptr;
  // Finding the text at position 0 is a prefix test. The rest of the message is the engine's own
  // error and is left open.
  EXPECT_EQ(TextOf([&] {
              db->CreateDatabase(false, false, false);
            }).rfind("Error creating table Mala. Error: ", 0),
            0u);
}

TEST_F(RestructureTest, SchemaIsReadBackFromTheFiles) {
  MakeTable("A", kAFields, kAIndexes);
  MakeTable("Nueva", {{"Clave", db::ftString, 8, true}},
            {{"", "Clave", db::ixPrimary | db::ixUnique}});
  ASSERT_TRUE(db->OpenSystemTable(true));
  TDatabaseSchema schema;
  // Differs from the files on purpose: Id is not required, Viejo stands where the files have
  // Nombre, and there is no index.
  schema::TTableDefinition* a =
      Define(schema, "A", {{"Id", db::ftInteger}, {"Viejo", db::ftString, 5}}, {});
  a->FieldDefs().Find("Id")->SetDisplayLabel("Número");
  Define(schema, "Perdida", {{"X", db::ftInteger}}, {});
  db->SetSchema(&schema);
  db->UpdateSchemaFromDatabase();

  ASSERT_EQ(schema.TableDefs().Count(), 2);
  EXPECT_EQ(schema.TableDefs().Find("Perdida"), nullptr);
  EXPECT_EQ(schema.TableDefs().Find("System"), nullptr);
  // The pointer from before the call is still used, so a table known to both sides must be updated
  // in place, not replaced.
  ASSERT_EQ(a->FieldDefs().Count(), 2);
  EXPECT_EQ(a->FieldDefs().Items(1)->Name(), "Nombre");
  EXPECT_EQ(a->FieldDefs().Items(1)->Size(), 30);
  EXPECT_TRUE(a->FieldDefs().Items(0)->Required());
  EXPECT_EQ(a->FieldDefs().Items(0)->DisplayLabel(), "Número")
      << "what the files do not hold stays";
  ASSERT_NE(a->IndexDefs().Find("NOMBRE"), nullptr);
  const schema::TTableDefinition* nueva = schema.TableDefs().Find("Nueva");
  ASSERT_NE(nueva, nullptr);
  EXPECT_EQ(nueva->FieldDefs().Items(0)->DataType(), db::ftString);
  EXPECT_EQ(nueva->IndexDefs().Items(0)->Fields(), "Clave");

  // The schema read back matches the folder: restructuring changes nothing.
  const auto before = ModifiedAt("Nueva.dat");
  db->UpdateDatabaseStructure();
  EXPECT_EQ(ModifiedAt("Nueva.dat"), before);
}

// Records the updates it runs; one version can be made to fail.
class TRecordingDatabase : public TQuarixDatabaseExt {
 public:
  // Takes the place of running SQL, so the updates need no script. It throws before recording, so
  // a failed version does not appear in ran.
  void RunUpdateScript(TDatabaseUpdate& update, bool& abort) override {
    abort = false;
    if (update.VersionLabel() == failAt) throw db::EDatabaseError("Guion con errores");
    ran.push_back(update.VersionLabel());
  }
  std::vector<std::string> ran;
  std::string failAt;
};

TEST_F(RestructureTest, UpgradeRunsTheNewerUpdatesInListOrderAndStoresTheVersion) {
  // Lets go of the fixture's database, so the one created next works on the folder alone.
  db.reset();
  TRecordingDatabase upgraded;
  upgraded.SetDatabaseName("Empresa");
  upgraded.SetDirectory(folder.path());
  upgraded.Open();
  TDatabaseSchema schema;
  for (const char* label : {"1.1", "1.3", "1.2"}) schema.Updates().Add()->SetVersionLabel(label);
  EXPECT_EQ(TextOf([&] { upgraded.UpgradeDatabase(); }), "Database Schema is not assigned");
  upgraded.SetSchema(&schema);
  // With 1.0 stored, the first run carries out 1.1 and fails at 1.3. The second run starts from
  // the stored 1.1.
  upgraded.WriteVersion(MakeVersion(1, 0));

  upgraded.failAt = "1.3";
  EXPECT_EQ(TextOf([&] { upgraded.UpgradeDatabase(); }), "Guion con errores");
  EXPECT_EQ(upgraded.GetVersion(), MakeVersion(1, 1)) << "the last completed update is stored";
  // The lock taken for the upgrade has to be released when a script raises too, not just on
  // success.
  EXPECT_EQ(upgraded.LockDepth(), 0);

  upgraded.failAt.clear();
  upgraded.ran.clear();
  // Each update is compared with the version reached so far: 1.1 is not newer than the stored 1.1,
  // 1.3 runs, and 1.2 is then older than 1.3.
  EXPECT_TRUE(upgraded.UpgradeDatabase());
  EXPECT_EQ(upgraded.ran, (std::vector<std::string>{"1.3"}))
      << "1.2 comes after 1.3 and is skipped";
  EXPECT_EQ(upgraded.GetVersion(), MakeVersion(1, 3));
  EXPECT_EQ(upgraded.LockDepth(), 0);

  // A failing script raises unless its errors are to be ignored.
  TQuarixDatabaseExt plain;
  plain.SetDatabaseName("Otra");
  plain.SetDirectory(folder.path());
  plain.Open();
  TDatabaseUpdate* update = schema.Updates().Items(0);
  // Starts as true, so the check below proves that RunUpdateScript clears it itself, even for a
  // blank script.
  bool abort = true;
  update->SetSQLScript("   ");
  plain.RunUpdateScript(*update, abort);
  EXPECT_FALSE(abort);
  // The folder has no Diario table, so the statement must fail. The test asks that something is
  // raised and leaves the wording open.
  update->SetSQLScript("UPDATE Diario SET Importe = 0");
  EXPECT_NE(TextOf([&] { plain.RunUpdateScript(*update, abort); }), "(nothing raised)");
  update->SetIgnoreSQLError(true);
  // The same failing statement runs again. An exception here would escape and fail the test.
  plain.RunUpdateScript(*update, abort);
}

}  // namespace
}  // namespace quarix
