/*
 * Carries out the schema's side effects of a record write: ApplyUpdateOptions runs relation
 * checks, cascades, before-triggers, aggregates and change registration in that order. Conditions
 * and aggregate expressions are evaluated against the new and the old record buffer, and the
 * difference decides what happens to related records. Those are written through range cursors, and
 * their posts can start the same work for their own table. The database's guard list is the state
 * such nested runs share: it names keys whose records are being written further up. While
 * replicating, aggregates only note master keys in the active transaction, and
 * RecalculateDeferredAggregates computes them later.
 */
#include "engine/components/schema_update.h"

#include <algorithm>
#include <vector>

#include "engine/components/change_tracking.h"
#include "engine/components/database_schema.h"
#include "engine/components/key_text.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_table_ext.h"
#include "engine/components/range_cursor.h"
#include "engine/components/schema_dataset.h"
#include "engine/components/schema_expressions.h"
#include "engine/components/schema_items.h"
#include "engine/components/trigger_scripts.h"
#include "platform/db/database_error.h"
#include "platform/db/field.h"

namespace quarix {

using namespace schema;

namespace {

// A transaction that is already open is joined, so nested writes share the outermost one. Nothing
// here commits it.
void EnsureTransaction(TQuarixDatabaseExt& database) {
  if (!database.InTransaction()) database.StartTransaction();
}

// The records of a range, collected before any of them is written: a
// rewritten record may stay inside the range (a key that changed only in
// letter case), so walking the range while writing might never end.
std::vector<db::TBookmark> CollectRange(TQuarixTableExt& table) {
  std::vector<db::TBookmark> marks;
  table.First();
  while (!table.Eof()) {
    marks.push_back(table.GetBookmark());
    table.Next();
  }
  return marks;
}

void ClearFields(TQuarixTableExt& table, const std::string& fields) {
  std::vector<db::TField*> list;
  table.GetFieldList(list, fields);
  for (db::TField* f : list) f->Clear();
}

// Takes a key in the shape NewKeyValues gives it: a plain value for one field, an array for
// several. Missing parts become Null, so the array (7) over two fields writes 7 and Null, and a
// plain value over two fields writes Null to both.
void SetKeyFields(TQuarixTableExt& table, const std::string& fields, const db::Variant& key) {
  std::vector<db::TField*> list;
  table.GetFieldList(list, fields);
  if (list.size() == 1) {
    list[0]->SetAsVariant(key);
    return;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    db::Variant value = db::Variant::Null();
    if (key.IsArray() && i < key.AsArray().size()) value = key.AsArray()[i];
    list[i]->SetAsVariant(value);
  }
}

// A failed post leaves the table in edit or insert state, which would get in the way of the next
// use of the cursor. The pending change is cancelled and the exception passed on, so the outer
// write fails too.
template <typename F>
void Write(TQuarixTableExt& table, F&& change) {
  try {
    change();
  } catch (...) {
    if (table.State() == db::dsEdit || table.State() == db::dsInsert) table.Cancel();
    throw;
  }
}

// Null, empty and non-numeric values do not count as zero, so callers test for Null separately.
bool IsZero(const db::Variant& v) {
  return !v.IsNull() && !v.IsEmpty() && v.IsNumeric() && v.AsDouble() == 0.0;
}

// The callers rule out Null first, since a Null contribution means there is nothing to take back.
db::Variant Negate(const db::Variant& v) { return db::Variant(0) - v; }

// A Null side counts as 0; both Null give Null.
db::Variant Difference(const db::Variant& newValue, const db::Variant& oldValue) {
  // A new 5 over an old Null gives 5, and a new Null over an old 5 gives -5.
  if (newValue.IsNull() && oldValue.IsNull()) return db::Variant::Null();
  return (newValue.IsNull() ? db::Variant(0) : newValue) -
         (oldValue.IsNull() ? db::Variant(0) : oldValue);
}

// What one detail record adds to its master's field, before and after the write. Null means that
// version adds nothing.
struct TContributions {
  db::Variant NewValue = db::Variant::Null();
  db::Variant OldValue = db::Variant::Null();
};

// A count asks only whether the expression has a value: 12 counts as 1 and Null as 0. A sum takes
// the value as it is.
db::Variant CountOrValue(const TAggregateLink& link, db::Variant value) {
  if (link.AggregateType() == aCount) return db::Variant(value.IsNull() ? 0 : 1);
  return value;
}

[[noreturn]] void RaiseInvalidAggregate(const TAggregateLink& link) {
  throw db::EDatabaseError("Invalid aggregate expression. Table: " + link.ForeignTable() +
                           ", Field: " + link.FieldName());
}

// Only a count may do without an expression. Each record is then worth 1 in both versions, so an
// edit that keeps its key and stays in scope has a difference of 0 and does not touch the master.
TContributions Contributions(TSchemaDataSet& dataSet, const TAggregateLink& link) {
  TContributions c;
  if (link.AggregateExpression().empty()) {
    if (link.AggregateType() != aCount) RaiseInvalidAggregate(link);
    c.NewValue = 1;
    c.OldValue = 1;
    return c;
  }
  const auto expression = ParseExpression(dataSet, link.AggregateExpression());
  db::Variant value;
  EvaluateExpression(dataSet, *expression, NewRecordBuffer(dataSet), value);
  c.NewValue = CountOrValue(link, value);
  // Without an old record buffer OldValue stays Null, which UpdateAggregates reads as nothing to
  // subtract.
  if (const std::uint8_t* old = OldRecordBuffer(dataSet)) {
    EvaluateExpression(dataSet, *expression, old, value);
    c.OldValue = CountOrValue(link, value);
  }
  return c;
}

// Finds or inserts the master of the link's key and hands its field to
// change; the post runs the master's own schema work.
template <typename F>
void WriteMaster(TQuarixDatabaseExt& database, const TAggregateLink& link,
                 const db::Variant& keyValues, F&& change) {
  TQuarixRangeCursor cursor(&database, keyValues, link);
  TQuarixTableExt& master = *cursor.DataSet();
  Write(master, [&] {
    // A contribution for a key that has no master yet creates that master, filled with the key and
    // the aggregate field. If several records match, only the first is written.
    if (master.IsEmpty()) {
      master.Insert();
      SetKeyFields(master, link.ForeignKeyFields(), keyValues);
    } else {
      master.First();
      master.Edit();
    }
    change(*master.FieldByName(link.FieldName()));
    master.Post();
  });
}

// Deferred entries identify their link by names, so it is looked up again by detail table, master
// table and field. Failing to find it raises an error, because skipping the entry would leave a
// stale total.
const TAggregateLink& FindAggregateLink(TQuarixDatabaseExt& database,
                                        const TAggregateLinkData& data) {
  TDatabaseSchema* schema = database.Schema();
  if (schema != nullptr) {
    if (!schema->Prepared()) schema->Prepare();
    if (const schema::TTableDefinition* def = schema->FindTableDef(nullptr, data.OwnTable)) {
      const TAggregateLinks& links = def->AggregateLinks();
      for (int i = 0; i < links.Count(); ++i) {
        const TAggregateLink& link = *links.Items(i);
        if (SameName(link.ForeignTable(), data.MasterTable) &&
            SameName(link.FieldName(), data.FieldName))
          return link;
      }
    }
  }
  throw db::EDatabaseError("Invalid aggregate expression. Table: " + data.MasterTable +
                           ", Field: " + data.FieldName);
}

}  // namespace

// ---- Keys ----

db::Variant NewKeyValues(TSchemaDataSet& dataSet, const std::string& fields) {
  return SourceFieldValues(dataSet, fields);
}

// Outside insert and edit, as in a delete, the current values are still the stored ones and serve
// as the old key. KeysDiffer then sees no key change.
db::Variant OldKeyValues(TSchemaDataSet& dataSet, const std::string& fields) {
  const db::TDataSetState state = dataSet.SchemaDataSet().State();
  if (state == db::dsInsert) return db::Variant::Null();
  if (state != db::dsEdit) return SourceFieldValues(dataSet, fields);
  const std::vector<db::TField*> list = SourceFieldList(dataSet, fields);
  if (list.size() == 1) return list[0]->OldValue();
  db::Variant::Array values;
  for (db::TField* f : list) values.push_back(f->OldValue());
  return db::VarArrayOf(std::move(values));
}

// A composite key is Null only when every part is: (Null, 5) is still a key and is searched for,
// (Null, Null) is not. An empty array counts as Null.
bool KeyIsNull(const db::Variant& key) {
  if (key.IsNull() || key.IsEmpty()) return true;
  if (!key.IsArray()) return false;
  return std::all_of(key.AsArray().begin(), key.AsArray().end(),
                     [](const db::Variant& v) { return v.IsNull() || v.IsEmpty(); });
}

// Two Null keys are equal whatever their shape, so a plain Null matches an array of Nulls. Other
// keys are compared as text; with caseInsensitive false, "abc" and "ABC" differ.
bool KeysDiffer(const db::Variant& a, const db::Variant& b, bool caseInsensitive) {
  if (KeyIsNull(a) && KeyIsNull(b)) return false;
  const std::string ta = VariantToKeyText(a), tb = VariantToKeyText(b);
  return caseInsensitive ? !SameName(ta, tb) : ta != tb;
}

// The entry is found again only by a lookup that builds the same text, so table, field list, key
// and case flag must be given as the checking side gives them.
TGuardKey::TGuardKey(TQuarixDatabaseExt& database, const std::string& tableName,
                     const std::string& fieldList, const db::Variant& key, bool caseInsensitive)
    : database_(database),
      text_(MakeGuardKey(tableName, fieldList, VariantToKeyText(key), caseInsensitive)) {
  database_.GuardList().Add(text_);
}

// The entry is looked up by its text, since other guards may have come and gone in the meantime.
// Being a destructor, this also runs when the guarded write throws, so no stale guard can suppress
// later checks.
TGuardKey::~TGuardKey() {
  const int at = database_.GuardList().IndexOf(text_);
  if (at >= 0) database_.GuardList().Delete(at);
}

// ---- Conditions ----

void EvaluateCondition(TSchemaDataSet& dataSet, const std::string& condition, bool& newResult,
                       bool& oldResult) {
  if (condition.empty()) {
    newResult = true;
    oldResult = true;
    return;
  }
  const auto expression = ParseExpression(dataSet, condition);
  newResult = EvaluateBoolean(dataSet, *expression, NewRecordBuffer(dataSet));
  const std::uint8_t* old = OldRecordBuffer(dataSet);
  oldResult = old != nullptr && EvaluateBoolean(dataSet, *expression, old);
}

// The caller must set kind beforehand, because it stays as it is when both versions meet the
// condition. If an edit makes a condition false that was true, ctModified becomes ctDeleted, and
// the relation's delete action applies although the record itself stays.
bool RelationChangeKind(TSchemaDataSet& dataSet, const TRelation& relation, TChangeType& kind) {
  bool newResult = false, oldResult = false;
  EvaluateCondition(dataSet, relation.Condition(), newResult, oldResult);
  if (!newResult && !oldResult) return false;
  if (newResult != oldResult) kind = newResult ? ctInserted : ctDeleted;
  return true;
}

// ---- Before-phase ----

const schema::TTableDefinition* ApplyUpdateOptions(TQuarixDatabaseExt& database,
                                                   TSchemaDataSet& dataSet, TChangeType kind,
                                                   TUpdateOptions mask) {
  TDatabaseSchema* schema = database.Schema();
  if (schema == nullptr) return nullptr;
  // An option runs only if both the database and the caller's mask allow it.
  const TUpdateOptions options = database.UpdateOptions() & mask;
  if (options == 0) return nullptr;
  const schema::TTableDefinition* def = schema->FindTableDef(nullptr, dataSet.SourceTableName());
  if (def == nullptr) return nullptr;
  if (!schema->Prepared()) schema->Prepare();
  // The checks come first so that a forbidden change raises before any related record is written.
  // Aggregates follow the before-triggers, so contributions are taken from the record as those
  // scripts leave it.
  if (InSet(options, uoEnableErrorConstraints))
    CheckRelationConstraints(database, dataSet, kind, *def);
  if (InSet(options, uoEnableCascadeConstraints)) CascadeRelations(database, dataSet, kind, *def);
  if (InSet(options, uoEnableTriggers)) RunTriggers(database, dataSet, kind, *def, ttBefore);
  if (InSet(options, uoEnableAggregates)) UpdateAggregates(database, dataSet, kind, *def);
  // Inserts are not registered in this phase.
  if (kind != ctInserted && RegistersChanges(database, options))
    RegisterObjectChange(database, dataSet, kind, def);
  return def;
}

// ---- Relation checks ----

void CheckRelationConstraints(TQuarixDatabaseExt& database, TSchemaDataSet& dataSet,
                              TChangeType kind, const schema::TTableDefinition& definition) {
  const TRelations& relations = definition.Relations();
  for (int i = 0; i < relations.Count(); ++i) {
    const TRelation& r = *relations.Items(i);
    // Each relation starts from a fresh copy, since RelationChangeKind may rewrite the kind for
    // this relation alone.
    TChangeType k = kind;
    if (!RelationChangeKind(dataSet, r, k)) continue;
    if ((k == ctDeleted && r.DeleteAction() == raError) ||
        (k == ctModified && r.UpdateAction() == raError)) {
      const db::Variant newKey = NewKeyValues(dataSet, r.KeyFields());
      const db::Variant oldKey = OldKeyValues(dataSet, r.KeyFields());
      // An edit that keeps the key cannot orphan a related record, so it passes even under
      // raError.
      if (k == ctModified && !KeysDiffer(oldKey, newKey, false)) continue;
      // While a modification is pending, related records still carry the old key, so that is the
      // one to search for.
      const db::Variant& key = k == ctModified ? oldKey : newKey;
      if (KeyIsNull(key)) continue;
      TQuarixRangeCursor cursor(&database, key, r);
      if (!cursor.DataSet()->IsEmpty())
        throw db::EDatabaseError(k == ctModified ? r.UpdateErrorMessage() : r.DeleteErrorMessage());
    } else if ((k == ctModified || k == ctInserted) && r.RequireOneRecord()) {
      const db::Variant key = NewKeyValues(dataSet, r.KeyFields());
      // An empty reference requires no record; only a key with some value must have its
      // counterpart.
      if (KeyIsNull(key)) continue;
      const std::string guard = MakeGuardKey(r.ForeignTable(), r.ForeignKeyFields(),
                                             VariantToKeyText(key), r.CaseInsensitive());
      // The required record may be the very one whose write caused this one, and it is not stored
      // under this key yet. Without the guard the search would come back empty and the outer write
      // would fail.
      if (database.GuardList().IndexOf(guard) >= 0) continue;
      TQuarixRangeCursor cursor(&database, key, r);
      if (cursor.DataSet()->IsEmpty()) throw db::EDatabaseError(r.RequireRecordErrorMessage());
    }
  }
}

// ---- Cascades ----

void CascadeRelations(TQuarixDatabaseExt& database, TSchemaDataSet& dataSet, TChangeType kind,
                      const schema::TTableDefinition& definition) {
  const TRelations& relations = definition.Relations();
  for (int i = 0; i < relations.Count(); ++i) {
    const TRelation& r = *relations.Items(i);
    TChangeType k = kind;
    if (!RelationChangeKind(dataSet, r, k)) continue;
    // A record entering the relation's scope has nothing to cascade, so inserts map to raIgnore.
    // raError was dealt with in CheckRelationConstraints.
    const TRelationAction action = k == ctModified  ? r.UpdateAction()
                                   : k == ctDeleted ? r.DeleteAction()
                                                    : raIgnore;
    if (action != raCascade && action != raNullify) continue;
    const db::Variant newKey = NewKeyValues(dataSet, r.KeyFields());
    db::Variant key;
    if (k == ctModified) {
      key = OldKeyValues(dataSet, r.KeyFields());
      // A change of letter case alone is a change: the related records
      // must follow it even where the relation ignores case.
      if (!KeysDiffer(key, newKey, false)) continue;
    } else {
      key = newKey;
    }
    if (KeyIsNull(key)) continue;
    TQuarixRangeCursor cursor(&database, key, r);
    TQuarixTableExt& related = *cursor.DataSet();
    const std::vector<db::TBookmark> marks = CollectRange(related);
    if (marks.empty()) continue;
    // A transaction is opened only once there is a related record to write, so a cascade that
    // finds none leaves the database's state alone.
    EnsureTransaction(database);
    for (const db::TBookmark& mark : marks) {
      related.GotoBookmark(mark);
      if (k == ctDeleted) {
        // The master is going: the related records' writes leave its
        // totals alone (see UpdateAggregates).
        TGuardKey guard(database, definition.Name(), r.KeyFields(), key, r.CaseInsensitive());
        if (action == raCascade) {
          // A delete opens no edit, so it needs no Write to cancel one.
          related.Delete();
        } else {
          Write(related, [&] {
            related.Edit();
            ClearFields(related, r.ForeignKeyFields());
            related.Post();
          });
        }
      } else if (action == raCascade) {
        // When a master goes from key 5 to 9, its details are rewritten to 9 while the master is
        // still stored under 5. The guard on 9 lets their required-record check pass and keeps
        // UpdateAggregates from moving their totals.
        TGuardKey guard(database, definition.Name(), r.KeyFields(), newKey, r.CaseInsensitive());
        Write(related, [&] {
          related.Edit();
          SetKeyFields(related, r.ForeignKeyFields(), newKey);
          related.Post();
        });
      } else {
        Write(related, [&] {
          related.Edit();
          ClearFields(related, r.ForeignKeyFields());
          related.Post();
        });
      }
    }
  }
}

// ---- Aggregates ----

void UpdateAggregates(TQuarixDatabaseExt& database, TSchemaDataSet& dataSet, TChangeType kind,
                      const schema::TTableDefinition& definition) {
  const TAggregateLinks& links = definition.AggregateLinks();
  for (int i = 0; i < links.Count(); ++i) {
    const TAggregateLink& link = *links.Items(i);
    const db::Variant newKey = NewKeyValues(dataSet, link.KeyFields());
    const db::Variant oldKey = OldKeyValues(dataSet, link.KeyFields());
    // Case counts here even if the link ignores it, so "abc" to "ABC" is a key change.
    bool changed = KeysDiffer(oldKey, newKey, false);
    // Tells whether the master under this key is itself being written further up the call chain.
    // It builds the same text as the guards in CascadeRelations, provided the link's foreign key
    // fields are the relation's key fields.
    const auto guarded = [&](const db::Variant& masterKey) {
      return !KeyIsNull(masterKey) &&
             database.GuardList().IndexOf(MakeGuardKey(link.ForeignTable(), link.ForeignKeyFields(),
                                                       VariantToKeyText(masterKey),
                                                       link.CaseInsensitive())) >= 0;
    };
    // A detail written because its master is being deleted leaves that
    // master alone: its own delete is under way and would find the record
    // changed.
    if (kind == ctDeleted ? guarded(newKey) : changed && guarded(oldKey)) continue;
    // A detail rewritten because its master is taking a new key right now
    // stays with that master, which keeps its totals: moving the
    // contribution would edit the master its own edit holds and create a
    // second master under the key it is about to take.
    if (changed && guarded(newKey)) changed = false;
    bool newHolds = false, oldHolds = false;
    EvaluateCondition(dataSet, link.Condition(), newHolds, oldHolds);
    const TContributions c = Contributions(dataSet, link);
    // The detail is not stored under its new key yet, but the master's post may check that such a
    // detail exists. The guard names this table and key so that CheckRelationConstraints accepts
    // the master.
    const auto addGuarded = [&](const db::Variant& delta) {
      TGuardKey guard(database, definition.Name(), link.KeyFields(), newKey,
                      link.CaseInsensitive());
      ApplyAggregateDelta(link, newKey, delta, database);
    };
    if (kind == ctDeleted) {
      // A delete takes back the full contribution, but only if the record met the condition and so
      // had been counted.
      if (newHolds && !c.NewValue.IsNull())
        ApplyAggregateDelta(link, newKey, Negate(c.NewValue), database);
    } else if (kind == ctInserted) {
      if (newHolds && !c.NewValue.IsNull()) addGuarded(c.NewValue);
    } else if (changed) {
      // The old master loses the old value and the new one gains the new value: a detail moved
      // from A to B while going from 30 to 40 gives A -30 and B +40. A one-to-one link instead
      // applies just the difference, here +10, to the new key.
      if (link.RelationType() != rtOneToOne) {
        if (oldHolds && !c.OldValue.IsNull())
          ApplyAggregateDelta(link, oldKey, Negate(c.OldValue), database);
        if (newHolds && !c.NewValue.IsNull())
          ApplyAggregateDelta(link, newKey, c.NewValue, database);
      } else if (newHolds) {
        const db::Variant delta = Difference(c.NewValue, c.OldValue);
        if (!delta.IsNull() && !IsZero(delta)) addGuarded(delta);
      }
    } else if (newHolds != oldHolds) {
      // The key is the same but the record entered or left the link's condition. Leaving takes
      // back the whole old value, entering adds the whole new one; a difference would be wrong, as
      // only one version counts.
      if (!newHolds || c.NewValue.IsNull()) {
        if (oldHolds && !c.OldValue.IsNull())
          ApplyAggregateDelta(link, oldKey, Negate(c.OldValue), database);
      } else {
        ApplyAggregateDelta(link, newKey, c.NewValue, database);
      }
    } else if (newHolds) {
      // Both versions count for the same master, so 30 to 40 is a single write of +10. A zero
      // difference is skipped, which spares the master a post and the schema work that comes with
      // it.
      const db::Variant delta = Difference(c.NewValue, c.OldValue);
      if (!delta.IsNull() && !IsZero(delta)) ApplyAggregateDelta(link, newKey, delta, database);
    }
  }
}

void ApplyAggregateDelta(const TAggregateLink& link, const db::Variant& keyValues,
                         const db::Variant& delta, TQuarixDatabaseExt& database) {
  // Stopping at a Null key keeps WriteMaster from inserting a master without a key.
  if (delta.IsNull() || IsZero(delta) || KeyIsNull(keyValues)) return;
  EnsureTransaction(database);
  // While replicating the delta is dropped and only the master's key is noted, since the total
  // will be computed afresh from the details.
  if (database.Replicating()) {
    database.ActiveTransaction()->AggregateData(link).AddKey(VariantToKeyText(keyValues));
    return;
  }
  WriteMaster(database, link, keyValues, [&](db::TField& field) {
    // A field never set counts as 0, so the first contribution is kept.
    const db::Variant current = field.IsNull() ? db::Variant(0) : field.AsVariant();
    field.SetAsVariant(current + delta);
  });
}

void RecalculateDeferredAggregates(TQuarixDatabaseExt& database) {
  // A master's own post may touch further masters, so the list is walked
  // until no entry holds keys.
  for (bool more = true; more;) {
    // Any entry that held keys calls for another pass, so the loop ends only after a pass that
    // found none.
    more = false;
    TActiveTransaction* transaction = database.ActiveTransaction();
    if (transaction == nullptr) return;
    // The size is read on every turn because a master's post can append entries to the list.
    for (std::size_t i = 0; i < transaction->Aggregates.size(); ++i) {
      TAggregateLinkData& data = *transaction->Aggregates[i];
      if (data.Keys.empty()) continue;
      more = true;
      std::vector<std::string> keys;
      // The keys are taken out before any master is written. Keys noted during those writes land
      // in the emptied list and are handled by the next pass instead of changing the list being
      // walked.
      keys.swap(data.Keys);
      const TAggregateLink& link = FindAggregateLink(database, data);
      EnsureTransaction(database);
      const std::string& ownTable = data.OwnTable;
      for (const std::string& text : keys) {
        const db::Variant key = KeyTextToVariant(text);
        // Selects the details in the link's own table that carry this key and meet its condition,
        // the same records that incremental updates would have counted.
        auto details =
            TQuarixRangeCursor::CreateExplicit(&database, "", key, link.CaseInsensitive(),
                                               link.Condition(), link.KeyFields(), ownTable);
        TQuarixTableExt& table = *details->DataSet();
        std::unique_ptr<TSchemaExpression> expression;
        if (!link.AggregateExpression().empty())
          expression = ParseExpression(table, link.AggregateExpression());
        else if (link.AggregateType() != aCount)
          RaiseInvalidAggregate(link);
        // Starting from 0 gives a master without remaining details a total of 0, not Null. Details
        // of 10, Null and 5 make a sum of 15 and a count of 2.
        db::Variant total = 0;
        for (table.First(); !table.Eof(); table.Next()) {
          db::Variant value = 1;
          if (expression) {
            EvaluateExpression(table, *expression, NewRecordBuffer(table), value);
            value = CountOrValue(link, value);
          }
          if (!value.IsNull()) total = total + value;
        }
        // The detail cursor is released before the master's post starts schema work of its own.
        details.reset();
        // The total replaces the field's value instead of being added to it, so whatever stood
        // there before does not matter.
        WriteMaster(database, link, key, [&](db::TField& field) { field.SetAsVariant(total); });
      }
      // The master posts ran in between, so the transaction is fetched again before the next entry
      // is read from it.
      transaction = database.ActiveTransaction();
      if (transaction == nullptr) return;
    }
  }
}

}  // namespace quarix
