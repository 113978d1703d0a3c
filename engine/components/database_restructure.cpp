// Bringing the table files of a folder to the schema: tables the schema
// does not know go, missing ones are made, and each table whose fields or
// indexes differ is restructured in place with its data carried over by
// field number.
#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_table_ext.h"
#include "platform/db/database_error.h"

namespace quarix {

using namespace schema;

void TQuarixDatabaseExt::UpdateDatabaseStructure() {
  CheckOpen();
  CheckSchema();
  throw db::EDatabaseError("UpdateDatabaseStructure is not available yet");
}

void TQuarixDatabaseExt::CreateDatabase(bool, bool, bool) {
  CheckSchema();
  CheckOpen();
  throw db::EDatabaseError("CreateDatabase is not available yet");
}

void TQuarixDatabaseExt::UpdateSchemaFromDatabase() {
  CheckOpen();
  CheckSchema();
  throw db::EDatabaseError("UpdateSchemaFromDatabase is not available yet");
}

void TQuarixDatabaseExt::SetTableRange(TQuarixTableExt*, const std::string&, const std::string&,
                                       const std::string&, bool, const db::Variant&) {
  throw db::EDatabaseError("SetTableRange is not available yet");
}

}  // namespace quarix
