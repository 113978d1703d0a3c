/*
 * Runs the SQL scripts of a table's triggers when a record or a key changes. Both entry points
 * select the triggers with FiringTriggers, build named parameters from the dataset's fields or
 * from the primary key values, and pass them to RunScripts, which makes sure a transaction is open
 * before each script.
 */
#include "engine/components/trigger_scripts.h"

#include "engine/components/quarix_database_ext.h"
#include "engine/components/schema_dataset.h"
#include "engine/components/schema_items.h"
#include "platform/db/database_error.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace quarix {

using namespace schema;

namespace {

std::vector<const TTriggerDefinition*> FiringTriggers(TQuarixDatabaseExt& database,
                                                      TChangeType kind,
                                                      const schema::TTableDefinition& definition,
                                                      TTriggerType triggerType) {
  // Keeps the order of the definition, which is the order the scripts run in. The pointers refer
  // to the definition's own triggers, so it must stay unchanged until they have run.
  std::vector<const TTriggerDefinition*> result;
  const TTriggerDefinitions& triggers = definition.Triggers();
  for (int i = 0; i < triggers.Count(); ++i) {
    const TTriggerDefinition* t = triggers.Items(i);
    if (InSet(database.FiringTriggers(), t->TriggerActive()) && InSet(t->TriggerWhen(), kind) &&
        t->TriggerType() == triggerType)
      result.push_back(t);
  }
  return result;
}

void RunScripts(TQuarixDatabaseExt& database, const std::vector<const TTriggerDefinition*>& list,
                const std::vector<TScriptParam>& params) {
  for (const TTriggerDefinition* t : list) {
    // Tested for each trigger, so a transaction that ended during one script is replaced before
    // the next. It is also started for a trigger whose script is empty, though such a trigger
    // needs no runner.
    if (!database.InTransaction()) database.StartTransaction();
    if (t->SQLScript().empty()) continue;
    TTriggerScriptRunner* runner = database.ScriptRunner();
    if (runner == nullptr)
      throw db::EDatabaseError(
          "Los guiones de disparadores necesitan el componente de consultas, que no está "
          "disponible. Disparador: " +
          t->DisplayName());
    runner->RunScript(database, t->SQLScript(), params);
  }
}

std::vector<std::string> SplitFields(const std::string& list) {
  std::vector<std::string> names;
  std::string current;
  // The added semicolon closes the last name: "A;B" yields A at the first one and B at the added
  // one. Empty parts, as in "A;;B", are dropped.
  for (char c : list + ";") {
    if (c == ';') {
      const std::string name = TrimName(current);
      if (!name.empty()) names.push_back(name);
      current.clear();
    } else {
      current += c;
    }
  }
  return names;
}

}  // namespace

void RunTriggers(TQuarixDatabaseExt& database, TSchemaDataSet& dataSet, TChangeType kind,
                 const schema::TTableDefinition& definition, TTriggerType triggerType) {
  const auto list = FiringTriggers(database, kind, definition, triggerType);
  if (list.empty()) return;
  // The values are read once, so all scripts of the list are given the same parameters.
  std::vector<TScriptParam> params;
  // The script names the table's fields, whatever the dataset calls them.
  db::TDataSet& fields = dataSet.SchemaDataSet();
  for (int i = 0; i < fields.Fields().Count(); ++i) {
    db::TField* field = fields.Fields().Fields(i);
    std::string name = dataSet.SourceFieldName(*field);
    if (name.empty()) name = field->FieldName();
    params.push_back({name, field->AsVariant()});
  }
  RunScripts(database, list, params);
}

void RunKeyTriggers(TQuarixDatabaseExt& database, const db::Variant& keyValues, TChangeType kind,
                    const schema::TTableDefinition& definition, TTriggerType triggerType) {
  const auto list = FiringTriggers(database, kind, definition, triggerType);
  if (list.empty()) return;
  const std::vector<std::string> names = SplitFields(definition.PrimaryKeyFields());
  std::vector<TScriptParam> params;
  // A key of one field is passed on as it is, while a key of several fields is expected as an
  // array in field order.
  if (names.size() == 1) {
    params.push_back({names[0], keyValues});
  } else {
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Missing parts stay Null: fields "A;B" with an array of one value give A that value and B
      // Null. A key that is not an array gives Null for both.
      db::Variant value = db::Variant::Null();
      if (keyValues.IsArray() && i < keyValues.AsArray().size()) value = keyValues.AsArray()[i];
      params.push_back({names[i], value});
    }
  }
  RunScripts(database, list, params);
}

}  // namespace quarix
