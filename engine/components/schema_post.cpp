/*
 * Wraps one record's post or delete in a nested update of the database. Both take the same path:
 * begin the update, run the before-phase, which yields the table definition, start a transaction
 * if a later step may write, call steps.Write, run the after-triggers and commit. The later steps
 * obey only options set in both the database and the dataset, and a null definition leaves them
 * out. An exception after the update has begun rolls it back and goes on to the caller.
 */
#include "engine/components/schema_post.h"

#include "engine/components/change_tracking.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/schema_dataset.h"
#include "engine/components/schema_items.h"
#include "engine/components/schema_update.h"
#include "engine/components/trigger_scripts.h"
#include "platform/db/dataset.h"

namespace quarix {

using namespace schema;

namespace {

// Whether a step after the record's own write may write too.
bool AfterStepCanWrite(const TQuarixDatabaseExt& database, const schema::TTableDefinition* def,
                       TChangeType change, TUpdateOptions options) {
  if (def == nullptr) return false;
  // The same condition under which SchemaPost calls RegisterObjectChange; the two must stay in
  // step.
  if (change == ctInserted && RegistersChanges(database, options)) return true;
  if (!InSet(options, uoEnableTriggers)) return false;
  const TTriggerDefinitions& triggers = def->Triggers();
  for (int i = 0; i < triggers.Count(); ++i) {
    const TTriggerDefinition* t = triggers.Items(i);
    // Before-triggers belong ahead of the write. Every other type counts, and TriggerActive is not
    // asked, so the answer leans towards a transaction.
    if (t->TriggerType() == ttBefore) continue;
    // A modification also matches triggers set only for ctModifiedContent or ctModifiedReference,
    // as which of these applies is not worked out here.
    const bool fires = InSet(t->TriggerWhen(), change) ||
                       (change == ctModified && (InSet(t->TriggerWhen(), ctModifiedContent) ||
                                                 InSet(t->TriggerWhen(), ctModifiedReference)));
    if (fires) return true;
  }
  return false;
}

void RollbackQuietly(TQuarixDatabaseExt& database) noexcept {
  try {
    database.Rollback();
  } catch (...) {
    // The first failure is the one the user must see.
  }
}

}  // namespace

void SchemaPost(TQuarixDatabaseExt& database, TSchemaDataSet& dataSet,
                TUpdateOptions dataSetOptions, const TSchemaWriteSteps& steps) {
  // Taken before the write, which may end the insert state that the later steps still ask about.
  const bool inserting = dataSet.SchemaDataSet().State() == db::dsInsert;
  const TChangeType change = inserting ? ctInserted : ctModified;
  bool committing = false;
  // Outside the try, since an update that could not begin needs no rollback.
  database.BeginNestedUpdate();
  try {
    const schema::TTableDefinition* def =
        steps.Before ? steps.Before(change, database.UpdateOptions())
                     : ApplyUpdateOptions(database, dataSet, change, database.UpdateOptions());
    const TUpdateOptions options = database.UpdateOptions() & dataSetOptions;
    // A write after the record's own would otherwise leave the record
    // stored when that later step fails.
    if (AfterStepCanWrite(database, def, change, options) && !database.InTransaction())
      database.StartTransaction();
    steps.Write();
    if (def != nullptr) {
      if (InSet(options, uoEnableTriggers)) RunTriggers(database, dataSet, change, *def, ttAfter);
      if (inserting && RegistersChanges(database, options))
        RegisterObjectChange(database, dataSet, change, def);
    }
    // Tells a failed commit from a failure in an earlier step. Only the former leads to Restore,
    // and not for an insert, which has no stored record to go back to.
    committing = true;
    database.Commit(true);
  } catch (...) {
    // The rollback comes first, so that Restore meets the record as it was before the write.
    RollbackQuietly(database);
    if (committing && !inserting) {
      try {
        steps.Restore();
      } catch (...) {
        // The commit's failure is the one the user must see.
      }
    }
    throw;
  }
}

void SchemaDelete(TQuarixDatabaseExt& database, TSchemaDataSet& dataSet,
                  TUpdateOptions dataSetOptions, const TSchemaWriteSteps& steps) {
  bool committing = false;
  database.BeginNestedUpdate();
  try {
    const schema::TTableDefinition* def =
        steps.Before ? steps.Before(ctDeleted, dataSetOptions)
                     : ApplyUpdateOptions(database, dataSet, ctDeleted, dataSetOptions);
    const TUpdateOptions options = database.UpdateOptions() & dataSetOptions;
    if (AfterStepCanWrite(database, def, ctDeleted, options) && !database.InTransaction())
      database.StartTransaction();
    const bool triggers = def != nullptr && InSet(options, uoEnableTriggers);
    // Once deleted, the record can no longer supply its key, so the key is read ahead of
    // steps.Write. It stays Null when the triggers are off or the table has no primary key.
    db::Variant key = db::Variant::Null();
    if (triggers && !def->PrimaryKeyFields().empty())
      key = SourceFieldValues(dataSet, def->PrimaryKeyFields());
    steps.Write();
    if (triggers) RunKeyTriggers(database, key, ctDeleted, *def, ttAfter);
    committing = true;
    database.Commit(true);
  } catch (...) {
    RollbackQuietly(database);
    if (committing) {
      try {
        steps.Restore();
      } catch (...) {
      }
    }
    throw;
  }
}

void RelockEditedRecord(TSchemaDataSet& dataSet) {
  TDataCursor& cursor = dataSet.EngineCursor();
  // Both reads go into this local buffer, which is dropped on return, so the values being edited
  // are not overwritten.
  std::vector<std::uint8_t> stored(cursor.GetRecordSize());
  cursor.GetCurRecord(stored, false);
  cursor.GetCurRecord(stored, true);
}

}  // namespace quarix
