/*
 * Collects the objects changed during a transaction and, at commit, writes them out and runs their
 * triggers. RegisterObjectChange enters a record in the active transaction, then follows the
 * table's relations and calls itself for the related records, with a weaker kind of change.
 * RegisterObject merges repeated changes of one object into a single state, and its result tells
 * the walk whether to go on. WriteChangeLog later goes through those states, so it needs the
 * transaction to be still active when it is called.
 */
#include "engine/components/change_tracking.h"

#include <algorithm>

#include "engine/components/database_schema.h"
#include "engine/components/key_text.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_table_ext.h"
#include "engine/components/range_cursor.h"
#include "engine/components/schema_items.h"
#include "engine/components/schema_update.h"
#include "engine/components/system_tables.h"
#include "engine/components/trigger_scripts.h"
#include "platform/db/charset.h"
#include "platform/db/database_error.h"
#include "platform/db/field.h"

namespace quarix {

using namespace schema;

namespace {

// Upper case is made in code page 1252, hence the conversion there and back; callers pass and
// receive UTF-8.
std::string Upper(const std::string& s) { return Cp1252ToUtf8(UpperCase(Utf8ToCp1252(s))); }

}  // namespace

// ---- Transaction record ----

void TAggregateLinkData::AddKey(const std::string& keyText) {
  // Keeps the keys sorted and without duplicates, which the binary search relies on: adding "B" to
  // "A", "C" puts it between them, and adding it again does nothing.
  const auto at = std::lower_bound(Keys.begin(), Keys.end(), keyText);
  if (at == Keys.end() || *at != keyText) Keys.insert(at, keyText);
}

// Finds the entry by own table, master table and field name, or adds one. The entries are held by
// pointer, so a returned reference stays good when the list grows.
TAggregateLinkData& TActiveTransaction::AggregateData(const TAggregateLink& link) {
  const std::string own = link.TableDef() != nullptr ? link.TableDef()->Name() : "";
  for (auto& data : Aggregates)
    if (SameName(data->OwnTable, own) && SameName(data->MasterTable, link.ForeignTable()) &&
        SameName(data->FieldName, link.FieldName()))
      return *data;
  Aggregates.push_back(std::make_unique<TAggregateLinkData>());
  Aggregates.back()->OwnTable = own;
  Aggregates.back()->MasterTable = link.ForeignTable();
  Aggregates.back()->FieldName = link.FieldName();
  return *Aggregates.back();
}

bool TActiveTransaction::RegisterObject(const schema::TTableDefinition& definition,
                                        const db::Variant& key, std::uint8_t status,
                                        const std::string& userName, std::int32_t snapshotID,
                                        TChangeType kind) {
  // An object is identified by its type in upper case and its key as text. The key is folded only
  // when the primary key ignores case, so "ab" and "AB" are then one object and otherwise two.
  std::string keyText = VariantToKeyText(key);
  if (definition.PrimaryKeyCaseInsensitive()) keyText = Upper(keyText);
  const std::string type = Upper(definition.ObjectType());
  auto state = std::find_if(Objects.begin(), Objects.end(), [&](const TObjectState& s) {
    return s.ObjectType == type && s.ObjectKey == keyText;
  });
  bool changed = true;
  if (state == Objects.end()) {
    Objects.push_back({});
    // Adding may move the elements, so the iterator is taken again.
    state = Objects.end() - 1;
    state->ObjectType = type;
    state->ObjectKey = keyText;
    state->Key = key;
    state->ChangeType = kind;
  } else {
    // A deletion or insertion replaces whatever was registered; other kinds only replace a lower
    // one. The function returns false when the earlier kind stands, though the fields below are
    // still refreshed.
    changed = kind == ctDeleted || kind == ctInserted || kind > state->ChangeType;
    if (changed) state->ChangeType = kind;
  }
  state->ReplicationID = ReplicationID;
  // A negative snapshot id stands for the transaction's own.
  state->SnapshotID = snapshotID < 0 ? SnapshotID : snapshotID;
  state->Timestamp = StartTime;
  state->UserName = userName;
  state->ChangeStatus = status;
  return changed;
}

// ---- Registration ----

void RegisterObjectChange(TQuarixDatabaseExt& database, TSchemaDataSet& dataSet, TChangeType kind,
                          const schema::TTableDefinition* definition) {
  if (definition == nullptr) return;
  if (definition->IsTopLevel() && !definition->ObjectType().empty() &&
      !definition->PrimaryKeyFields().empty()) {
    // The active transaction is dereferenced on the next line, so one must exist.
    if (!database.InTransaction()) database.StartTransaction();
    TActiveTransaction& transaction = *database.ActiveTransaction();
    const std::string& keyFields = definition->PrimaryKeyFields();
    const db::Variant newKey = NewKeyValues(dataSet, keyFields);
    // A changed primary key counts as two events: the object under the old key is registered as
    // deleted, then the one under the new key as modified. Changing key 5 to 7 leaves a deletion
    // for 5 and a change for 7.
    if (kind == ctModified) {
      const db::Variant oldKey = OldKeyValues(dataSet, keyFields);
      if (!KeyIsNull(oldKey) && KeysDiffer(oldKey, newKey, definition->PrimaryKeyCaseInsensitive()))
        transaction.RegisterObject(*definition, oldKey, 0, "", -1, ctDeleted);
    }
    // Stopping here when nothing new was learned ends the recursion where relations lead back to a
    // top-level object already registered with the same or a higher kind.
    if (!transaction.RegisterObject(*definition, newKey, 0, "", -1, kind)) return;
  }
  TDatabaseSchema* schema = database.Schema();
  const TRelations& relations = definition->Relations();
  for (int i = 0; i < relations.Count(); ++i) {
    const TRelation& r = *relations.Items(i);
    // The change spreads only along parent relations and those that require a record; a null key
    // refers to nothing and is passed over.
    if (!r.RequireOneRecord() && r.RelationKind() != rkParent) continue;
    const db::Variant key = NewKeyValues(dataSet, r.KeyFields());
    if (KeyIsNull(key)) continue;
    const schema::TTableDefinition* related =
        schema == nullptr ? nullptr : schema->FindTableDef(nullptr, r.ForeignTable());
    if (related == nullptr) continue;
    // A parent of a changed record has its content modified. Once the change arrives as a mere
    // reference it stays one, so a grandparent reached through ctModifiedContent still gets
    // ctModifiedContent, but nothing beyond a ctModifiedReference does.
    const TChangeType spread = r.RelationKind() == rkParent && kind != ctModifiedReference
                                   ? ctModifiedContent
                                   : ctModifiedReference;
    TQuarixRangeCursor cursor(&database, key, r);
    TQuarixTableExt& table = *cursor.DataSet();
    for (table.First(); !table.Eof(); table.Next())
      RegisterObjectChange(database, table, spread, related);
  }
}

bool RegistersChanges(const TQuarixDatabaseExt& database, TUpdateOptions options) {
  if (InSet(options, uoEnableChangeTracking)) return true;
  // Without a schema there are no trigger definitions to look through. One upon-commit trigger in
  // any table is enough, as a change may spread from one table to another.
  if (!InSet(options, uoEnableTriggers) || database.Schema() == nullptr) return false;
  const TTableDefinitions& tables = database.Schema()->TableDefs();
  for (int i = 0; i < tables.Count(); ++i) {
    const TTriggerDefinitions& triggers = tables.Items(i)->Triggers();
    for (int j = 0; j < triggers.Count(); ++j)
      if (triggers.Items(j)->TriggerType() == ttUponCommit) return true;
  }
  return false;
}

// ---- Change log ----

void WriteChangeLog(TQuarixDatabaseExt& database) {
  TDatabaseSchema* schema = database.Schema();
  if (schema == nullptr) throw db::EDatabaseError("Database Schema is not assigned");
  const bool tracking = InSet(database.UpdateOptions(), uoEnableChangeTracking);
  if (tracking && (!database.OpenObjectsTable(true) || database.ObjectsTable() == nullptr))
    throw db::EDatabaseError(
        "Objects table not found. It is required for change tracking and replications.");
  TActiveTransaction* transaction = database.ActiveTransaction();
  if (transaction == nullptr) return;
  // Upon-commit triggers may register further objects: walk by index.
  for (std::size_t i = 0; i < transaction->Objects.size(); ++i) {
    // Taken as a copy, because a trigger run below may add objects and move the elements of the
    // list.
    const TObjectState state = transaction->Objects[i];
    const schema::TTableDefinition* def = schema->FindObjectType(state.ObjectType);
    if (tracking && def != nullptr && def->Replicate()) {
      TObjectsTable& objects = *database.ObjectsTable();
      db::TDataSet& rows = *objects.DataSet();
      const bool found = rows.Locate("ObjectType;ObjectKey",
                                     db::VarArrayOf({state.ObjectType, state.ObjectKey}), 0);
      // A row already written under this transaction's replication id is not overwritten by a mere
      // reference change, which would hide the kind of change it records.
      if (found && state.ChangeType == ctModifiedReference &&
          objects.ReplicationID()->AsInteger() == transaction->ReplicationID)
        continue;
      try {
        if (found) {
          rows.Edit();
        } else {
          rows.Insert();
          objects.ObjectType()->SetAsVariant(state.ObjectType);
          objects.ObjectKey()->SetAsVariant(state.ObjectKey);
        }
        objects.SnapshotID()->SetAsVariant(state.SnapshotID);
        objects.Timestamp()->SetAsVariant(db::Variant::FromDateTime(transaction->StartTime));
        objects.ReplicationID()->SetAsVariant(transaction->ReplicationID);
        objects.ChangeType()->SetAsVariant(static_cast<int>(state.ChangeType));
        objects.ChangeStatus()->SetAsVariant(static_cast<int>(state.ChangeStatus));
        objects.UserName()->SetAsVariant(state.UserName);
        rows.Post();
      } catch (...) {
        // Takes the table out of edit or insert mode before the error goes on, so that the
        // half-filled row is not left pending.
        if (rows.State() == db::dsEdit || rows.State() == db::dsInsert) rows.Cancel();
        throw;
      }
    }
    if (def != nullptr) RunKeyTriggers(database, state.Key, state.ChangeType, *def, ttUponCommit);
    // A trigger script may have ended the transaction, so the pointer is fetched again before the
    // loop reads the list.
    transaction = database.ActiveTransaction();
    if (transaction == nullptr) return;
  }
}

}  // namespace quarix
