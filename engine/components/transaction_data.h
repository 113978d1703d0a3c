// What a transaction of the schema-aware database gathers on its way: the
// objects it changed, for the change log, and the masters whose aggregates
// are recalculated at commit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/schema_types.h"
#include "platform/db/date_time.h"
#include "platform/db/variant.h"

namespace quarix::schema {
class TAggregateLink;
class TTableDefinition;
}  // namespace quarix::schema

namespace quarix {

// One changed object of a transaction.
struct TObjectState {
  std::string ObjectType;
  std::string ObjectKey;
  db::Variant Key;
  schema::TChangeType ChangeType = schema::ctModified;
  std::uint8_t ChangeStatus = 0;
  std::int32_t ReplicationID = 0;
  std::int32_t SnapshotID = 0;
  TDateTime Timestamp = 0;
  std::string UserName;
};

// The masters of one aggregate link to recalculate at commit, as sorted
// key texts without duplicates. The link is named, not pointed to: a schema
// prepared again during the transaction builds its links anew.
struct TAggregateLinkData {
  std::string OwnTable;
  std::string MasterTable;
  std::string FieldName;
  std::vector<std::string> Keys;
  void AddKey(const std::string& keyText);
};

// What a transaction of the schema-aware database knows from its start and
// gathers on its way.
struct TActiveTransaction {
  std::int32_t ReplicationID = 0;
  std::int32_t SnapshotID = 0;
  TDateTime StartTime = 0;
  // One state per object, in registration order.
  std::vector<TObjectState> Objects;
  std::vector<std::unique_ptr<TAggregateLinkData>> Aggregates;

  TAggregateLinkData& AggregateData(const schema::TAggregateLink& link);
  // Registers or updates the object's state; true when its change type was
  // set (a new state, a delete or insert, or a stronger modification). A
  // negative snapshotID means the transaction's.
  bool RegisterObject(const schema::TTableDefinition& definition, const db::Variant& key,
                      std::uint8_t status, const std::string& userName, std::int32_t snapshotID,
                      schema::TChangeType kind);
};

}  // namespace quarix
