// The schema components hold exactly the structure rows, and keep them
// through their stream form.
#include "app/schemas/schemas.h"

#include <gtest/gtest.h>

#include "platform/db/stream.h"

namespace quarix::app {
namespace {

// Tables, fields and indexes are all compared by position, so their order is part of what must
// hold. It takes any schema object, which lets the same check serve the built-in schemas and one
// read back from a stream.
void CompruebaSchema(const schema::TDatabaseSchema& s, const std::vector<TTableStructure>& tablas) {
  EXPECT_EQ(s.SchemaName(), "Database");
  EXPECT_EQ(s.Enumerations().Count(), 0);
  EXPECT_EQ(s.Updates().Count(), 0);
  // A count mismatch stops here, because the loop indexes tablas with the schema's own positions.
  ASSERT_EQ(s.TableDefs().Count(), static_cast<int>(tablas.size()));
  for (int t = 0; t < s.TableDefs().Count(); ++t) {
    const schema::TTableDefinition& d = *s.TableDefs().Items(t);
    const TTableStructure& e = tablas[t];
    SCOPED_TRACE(e.Name);
    EXPECT_EQ(d.Name(), e.Name) << "schema order";
    EXPECT_EQ(d.Description(), e.Name);
    EXPECT_EQ(d.TypePrefix(), "T");
    ASSERT_EQ(d.FieldDefs().Count(), static_cast<int>(e.Fields.size()));
    for (int i = 0; i < d.FieldDefs().Count(); ++i) {
      const schema::TFieldDefinition& f = *d.FieldDefs().Items(i);
      EXPECT_EQ(f.Name(), e.Fields[i].Name);
      EXPECT_EQ(f.DataType(), e.Fields[i].DataType) << f.Name();
      EXPECT_EQ(f.Size(), e.Fields[i].Size) << f.Name();
      EXPECT_EQ(f.Required(), e.Fields[i].Required) << f.Name();
      EXPECT_EQ(f.DefaultExpression(), e.Fields[i].DefaultValue) << f.Name();
      // The label shown for a field is just its name; the structure rows carry no separate one.
      EXPECT_EQ(f.DisplayLabel(), f.Name());
    }
    ASSERT_EQ(d.IndexDefs().Count(), static_cast<int>(e.Indexes.size()));
    for (int i = 0; i < d.IndexDefs().Count(); ++i) {
      const schema::TIndexDefinition& x = *d.IndexDefs().Items(i);
      EXPECT_EQ(x.Name(), e.Indexes[i].Name);
      EXPECT_EQ(x.Fields(), e.Indexes[i].Fields);
      EXPECT_EQ(x.Options(), e.Indexes[i].Options) << x.Name();
    }
  }
}

TEST(SchemasTest, HoldTheStructureRowsInSchemaOrder) {
  CompruebaSchema(SchemaGeneral(), GeneralTables());
  CompruebaSchema(SchemaEmpresa(), EmpresaTables());
  CompruebaSchema(SchemaBackup(), BackupTables());
  const schema::TTableDefinition* configu = SchemaGeneral().TableDefs().Find("Configu");
  ASSERT_NE(configu, nullptr);
  // Counts the non-empty defaults over all three schemas, so a default added to any table changes
  // the total and fails the test.
  int conDefecto = 0;
  for (const schema::TDatabaseSchema* s : {&SchemaGeneral(), &SchemaEmpresa(), &SchemaBackup()})
    for (int t = 0; t < s->TableDefs().Count(); ++t)
      for (int f = 0; f < s->TableDefs().Items(t)->FieldDefs().Count(); ++f)
        if (!s->TableDefs().Items(t)->FieldDefs().Items(f)->DefaultExpression().empty())
          ++conDefecto;
  EXPECT_EQ(conDefecto, 1) << "only Configu.IVA_Defecto has a default";
}

// The reloaded copy is compared with the structure rows and not with SchemaEmpresa, so an error in
// either saving or loading shows.
TEST(SchemasTest, SurviveTheirStreamForm) {
  db::TMemoryStream stream;
  SchemaEmpresa().SaveToStream(stream);
  // Writing leaves the position after the last byte; without going back to the start there would
  // be nothing to read.
  stream.SetPosition(0);
  schema::TDatabaseSchema leido;
  leido.LoadFromStream(stream);
  CompruebaSchema(leido, EmpresaTables());
}

}  // namespace
}  // namespace quarix::app
