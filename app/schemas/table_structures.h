// The program's table structures as plain rows: every table of the system
// database, of a company-year (and its template) and of the backup index,
// with its fields in stored order and its indexes. The schema components,
// the data-root generator and the checks of stored tables all read these
// rows, so a structure is written down once.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/db/db_types.h"

namespace quarix::app {

struct TFieldRow {
  TFieldRow(std::string name, db::TFieldType type, int size = 0, bool required = false,
            std::string defaultValue = {})
      : Name(std::move(name)),
        DataType(type),
        Size(size),
        Required(required),
        DefaultValue(std::move(defaultValue)) {}

  std::string Name;
  db::TFieldType DataType = db::ftUnknown;
  int Size = 0;
  bool Required = false;
  // Text of the default value; empty: none.
  std::string DefaultValue;
};

struct TIndexRow {
  TIndexRow(std::string name, std::string fields, db::TIndexOptions options = 0)
      : Name(std::move(name)), Fields(std::move(fields)), Options(options) {}

  // Empty for the primary index.
  std::string Name;
  // ";"-separated; "RecordID" is the engine's hidden record identifier.
  std::string Fields;
  db::TIndexOptions Options = 0;
};

struct TTableStructure {
  std::string Name;
  std::vector<TFieldRow> Fields;
  std::vector<TIndexRow> Indexes;

  const TFieldRow* FindField(const std::string& name) const;
};

// The system database (folder General), in schema order.
const std::vector<TTableStructure>& GeneralTables();
// A company-year and the template folder Empresa, in schema order.
const std::vector<TTableStructure>& EmpresaTables();
// The backup index (folder Backup).
const std::vector<TTableStructure>& BackupTables();

// The table of that name in the list, found regardless of letter case;
// nullptr when it is not there.
const TTableStructure* FindTableStructure(const std::vector<TTableStructure>& tables,
                                          const std::string& name);

}  // namespace quarix::app
