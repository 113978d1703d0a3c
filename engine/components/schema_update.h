// The work a schema drives when a schema-aware dataset posts or deletes a
// record: relation checks, cascades, aggregates of master records and
// trigger scripts. Related records are written through schema-aware
// tables, so their own schema work runs in turn.
#pragma once

#include <string>

#include "engine/components/schema_types.h"
#include "platform/db/variant.h"

namespace quarix::schema {
class TAggregateLink;
class TRelation;
class TTableDefinition;
}  // namespace quarix::schema

namespace quarix {

class TQuarixDatabaseExt;
class TSchemaDataSet;

// The before-phase of every post and delete; the dataset's definition, or
// nullptr when the schema has none for it or nothing is enabled.
const schema::TTableDefinition* ApplyUpdateOptions(TQuarixDatabaseExt& database,
                                                   TSchemaDataSet& dataSet,
                                                   schema::TChangeType kind,
                                                   schema::TUpdateOptions mask);

// An empty condition holds for both records; there is no old record while
// inserting, so the condition never holds for it then.
void EvaluateCondition(TSchemaDataSet& dataSet, const std::string& condition, bool& newResult,
                       bool& oldResult);
// The change kind as one relation sees it: a record entering or leaving
// the relation's scope is inserted into or deleted from it. False when the
// relation does not apply to either version of the record.
bool RelationChangeKind(TSchemaDataSet& dataSet, const schema::TRelation& relation,
                        schema::TChangeType& kind);

// The record's values of the fields: one value, or an array for several.
// The old values are Null while inserting.
db::Variant NewKeyValues(TSchemaDataSet& dataSet, const std::string& fields);
db::Variant OldKeyValues(TSchemaDataSet& dataSet, const std::string& fields);
bool KeyIsNull(const db::Variant& key);
bool KeysDiffer(const db::Variant& a, const db::Variant& b, bool caseInsensitive);

void CheckRelationConstraints(TQuarixDatabaseExt& database, TSchemaDataSet& dataSet,
                              schema::TChangeType kind, const schema::TTableDefinition& definition);
void CascadeRelations(TQuarixDatabaseExt& database, TSchemaDataSet& dataSet,
                      schema::TChangeType kind, const schema::TTableDefinition& definition);
void UpdateAggregates(TQuarixDatabaseExt& database, TSchemaDataSet& dataSet,
                      schema::TChangeType kind, const schema::TTableDefinition& definition);
void ApplyAggregateDelta(const schema::TAggregateLink& link, const db::Variant& keyValues,
                         const db::Variant& delta, TQuarixDatabaseExt& database);
// Called by the commit: the masters touched while replicating get their
// aggregates computed from their details, once each.
void RecalculateDeferredAggregates(TQuarixDatabaseExt& database);

// Adds a guard key for the life of one related write.
class TGuardKey {
 public:
  TGuardKey(TQuarixDatabaseExt& database, const std::string& tableName,
            const std::string& fieldList, const db::Variant& key, bool caseInsensitive);
  ~TGuardKey();
  TGuardKey(const TGuardKey&) = delete;
  TGuardKey& operator=(const TGuardKey&) = delete;

 private:
  TQuarixDatabaseExt& database_;
  std::string text_;
};

}  // namespace quarix
