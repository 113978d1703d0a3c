// Synchronisation of a snapshot database with its master: the objects
// changed on either side since the last synchronisation are carried
// across, and an object changed on both sides is decided by the conflict
// table and the snapshot's conflict policy.
#pragma once

#include <cstdint>
#include <string>

#include "engine/components/schema_types.h"
#include "platform/db/date_time.h"
#include "platform/db/variant.h"

namespace quarix::schema {
class TTableDefinition;
}

namespace quarix {

class IDatabaseExt;
class TQuarixDatabaseExt;

// One row of an Objects table.
struct TObjectRow {
  std::string ObjectType;
  std::string ObjectKey;
  std::int32_t ReplicationID = 0;
  std::int32_t SnapshotID = 0;
  TDateTime Timestamp = 0;
  schema::TChangeType ChangeType = schema::ctModified;
  std::uint8_t ChangeStatus = 0;
  std::string UserName;
  std::string ObjectData;
};

// What to do with an object changed on both sides (local: the snapshot's
// change, remote: the master's).
schema::TReplicationAction ConflictAction(schema::TChangeType local, schema::TChangeType remote);

// Makes dest's records of the object (and of its children) equal source's.
void ReplicateObject(IDatabaseExt& source, IDatabaseExt& dest, const db::Variant& key,
                     bool caseInsensitive, const std::string& keyFields,
                     const schema::TTableDefinition& definition);
// Replicates the object of the row and registers the change in dest's
// transaction.
void ApplyObjectChange(IDatabaseExt& source, IDatabaseExt& dest, const TObjectRow& row);

// database is the snapshot; master is a database whose snapshot number is
// 0, reached through its interface.
void Synchronize(TQuarixDatabaseExt& database, IDatabaseExt& master, bool transferData);

}  // namespace quarix
