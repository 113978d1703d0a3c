/*
 * Turns the program's table structures into engine schemas and creates databases from them.
 * NuevoSchema does the conversion for both uses: the three shared schemas, each built at its first
 * request, and the short-lived one with which CreaBaseDeDatos creates a database in a folder. The
 * caller owns what NuevoSchema returns.
 */
#include "app/schemas/schemas.h"

#include "engine/components/quarix_database_ext.h"

namespace quarix::app {

std::unique_ptr<schema::TDatabaseSchema> NuevoSchema(const std::vector<TTableStructure>& tablas) {
  auto s = std::make_unique<schema::TDatabaseSchema>();
  s->SetSchemaName("Database");
  for (const TTableStructure& t : tablas) {
    schema::TTableDefinition* def = s->TableDefs().Add();
    def->SetName(t.Name);
    def->SetDescription(t.Name);
    def->SetTypePrefix("T");
    for (const TFieldRow& f : t.Fields) {
      schema::TFieldDefinition* fd = def->FieldDefs().Add();
      fd->SetName(f.Name);
      fd->SetDataType(f.DataType);
      // A size of 0 or less is not passed on, and the definition keeps its own.
      if (f.Size > 0) fd->SetSize(f.Size);
      fd->SetRequired(f.Required);
      if (!f.DefaultValue.empty()) fd->SetDefaultExpression(f.DefaultValue);
    }
    for (const TIndexRow& i : t.Indexes) {
      schema::TIndexDefinition* id = def->IndexDefs().Add();
      id->SetName(i.Name);
      id->SetFields(i.Fields);
      id->SetOptions(i.Options);
    }
  }
  return s;
}

// Never freed: callers may hold the reference until the process ends.
const schema::TDatabaseSchema& SchemaGeneral() {
  static const schema::TDatabaseSchema* s = NuevoSchema(GeneralTables()).release();
  return *s;
}

const schema::TDatabaseSchema& SchemaEmpresa() {
  static const schema::TDatabaseSchema* s = NuevoSchema(EmpresaTables()).release();
  return *s;
}

const schema::TDatabaseSchema& SchemaBackup() {
  static const schema::TDatabaseSchema* s = NuevoSchema(BackupTables()).release();
  return *s;
}

void CreaBaseDeDatos(const std::string& carpeta, const std::string& nombre,
                     const std::vector<TTableStructure>& tablas) {
  // Declared before db, which is given only a raw pointer to it, so the schema is destroyed after
  // the database object.
  const std::unique_ptr<schema::TDatabaseSchema> s = NuevoSchema(tablas);
  TQuarixDatabaseExt db;
  db.SetDatabaseName(nombre);
  db.SetDirectory(carpeta);
  db.SetSchema(s.get());
  db.Open();
  try {
    db.CreateDatabase(false, false, false);
  } catch (...) {
    // Closes on the failing path as well, then lets the caller see the original exception.
    db.Close();
    throw;
  }
  db.Close();
}

}  // namespace quarix::app
