// The program's table structures as schema components: the system database
// (General), the company-year database and its template (Empresa), and the
// backup index (Backup). The schema update brings folders to them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/schemas/table_structures.h"
#include "engine/components/database_schema.h"

namespace quarix::app {

// Built once from the structure rows and shared by the whole process.
const schema::TDatabaseSchema& SchemaGeneral();
const schema::TDatabaseSchema& SchemaEmpresa();
const schema::TDatabaseSchema& SchemaBackup();

// A new schema of the rows: name "Database", every table described by its
// own name with the type prefix "T", no relations, triggers, enumerations or
// update scripts.
std::unique_ptr<schema::TDatabaseSchema> NuevoSchema(const std::vector<TTableStructure>& tablas);

// Makes the tables of the rows in `carpeta` through the schema-aware database
// named `nombre`, as the schema update would make a missing one.
void CreaBaseDeDatos(const std::string& carpeta, const std::string& nombre,
                     const std::vector<TTableStructure>& tablas);

}  // namespace quarix::app
