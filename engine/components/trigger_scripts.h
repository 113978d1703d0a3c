// Trigger scripts: the schema's SQL that runs before and after a record is
// written and when its transaction commits. The SQL itself runs through a
// script runner that the database holds, because the query component sits
// on top of these services.
#pragma once

#include <string>
#include <vector>

#include "engine/components/schema_types.h"
#include "platform/db/variant.h"

namespace quarix::schema {
class TTableDefinition;
}

namespace quarix {

class TQuarixDatabaseExt;
class TSchemaDataSet;

struct TScriptParam {
  std::string Name;
  db::Variant Value;
};

// Runs one script without opening a result, giving each parameter of the
// script the value of the same name.
class TTriggerScriptRunner {
 public:
  virtual ~TTriggerScriptRunner() = default;
  virtual void RunScript(TQuarixDatabaseExt& database, const std::string& sql,
                         const std::vector<TScriptParam>& params) = 0;
};

// The triggers of the definition that fire now for the kind, with the
// dataset's current field values as parameters.
void RunTriggers(TQuarixDatabaseExt& database, TSchemaDataSet& dataSet, schema::TChangeType kind,
                 const schema::TTableDefinition& definition, schema::TTriggerType triggerType);
// The same with the primary key values as parameters.
void RunKeyTriggers(TQuarixDatabaseExt& database, const db::Variant& keyValues,
                    schema::TChangeType kind, const schema::TTableDefinition& definition,
                    schema::TTriggerType triggerType);

}  // namespace quarix
