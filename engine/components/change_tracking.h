// Change tracking: the objects a transaction changes are registered in its
// record and written to the Objects table when it commits.
#pragma once

#include "engine/components/schema_types.h"

namespace quarix::schema {
class TTableDefinition;
}

namespace quarix {

class TQuarixDatabaseExt;
class TSchemaDataSet;

// Registers the dataset's record as a changed object and spreads the
// change to the objects that depend on it.
void RegisterObjectChange(TQuarixDatabaseExt& database, TSchemaDataSet& dataSet,
                          schema::TChangeType kind, const schema::TTableDefinition* definition);

// Whether a post or delete with these options registers its objects: with
// change tracking, or with triggers when some table has upon-commit
// triggers (registration only feeds those otherwise).
bool RegistersChanges(const TQuarixDatabaseExt& database, schema::TUpdateOptions options);

// With change tracking, writes one Objects row per registered object and runs the upon-commit
// triggers; runs the upon-commit triggers of the registered objects.
// Called by the commit.
void WriteChangeLog(TQuarixDatabaseExt& database);

}  // namespace quarix
