// A post or delete of a schema-aware table or live query result as one
// nested update of its database: the schema's before-phase, the record's
// own write, the after-triggers and change registration, and the commit,
// all rolled back together when any of them fails.
#pragma once

#include <functional>

#include "engine/components/schema_types.h"

namespace quarix::schema {
class TTableDefinition;
}

namespace quarix {

class TQuarixDatabaseExt;
class TSchemaDataSet;

// What the dataset adds: its before-phase (the schema's, unless a dataset
// puts its own around it), its own post or delete, and what runs after a
// failed commit (the edit takes its record again, a delete refreshes).
struct TSchemaWriteSteps {
  std::function<const schema::TTableDefinition*(schema::TChangeType, schema::TUpdateOptions)>
      Before;
  std::function<void()> Write;
  std::function<void()> Restore;
};

// The Restore of a post: the rolled-back write let the record's lock go,
// so the edit takes it again on the stored record and keeps the user's
// values.
void RelockEditedRecord(TSchemaDataSet& dataSet);

void SchemaPost(TQuarixDatabaseExt& database, TSchemaDataSet& dataSet,
                schema::TUpdateOptions dataSetOptions, const TSchemaWriteSteps& steps);
void SchemaDelete(TQuarixDatabaseExt& database, TSchemaDataSet& dataSet,
                  schema::TUpdateOptions dataSetOptions, const TSchemaWriteSteps& steps);

}  // namespace quarix
