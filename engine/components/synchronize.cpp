/*
 * Carries changes between a snapshot and its master in one round. Synchronize checks both
 * databases, opens a transaction on each and lets TSynchronizer merge two lists of Objects rows
 * sorted by type and key: the snapshot's rows numbered L, its own replication number, and the
 * master's rows above L. An object is uploaded, downloaded, skipped or kept as an open conflict,
 * and travels either as a stream or record by record through ApplyObjectChange. Objects registered
 * on the way are then logged, both replication numbers move on, and the master commits before the
 * snapshot.
 */
#include "engine/components/synchronize.h"

#include <algorithm>
#include <vector>

#include "engine/components/change_tracking.h"
#include "engine/components/database_schema.h"
#include "engine/components/key_text.h"
#include "engine/components/object_stream.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_query_ext.h"
#include "engine/components/quarix_table_ext.h"
#include "engine/components/range_cursor.h"
#include "engine/components/schema_items.h"
#include "engine/components/system_tables.h"
#include "platform/db/database_error.h"
#include "platform/db/field.h"
#include "platform/db/stream.h"

namespace quarix {

using namespace schema;

namespace {

constexpr const char* kOperation = "Synchronizing Database...";

// Object type, then key, as unsigned bytes: the order of the Objects
// table's index and of an ORDER BY on these fields.
int CompareRows(const TObjectRow& a, const TObjectRow& b) {
  if (const int c = a.ObjectType.compare(b.ObjectType); c != 0) return c;
  return a.ObjectKey.compare(b.ObjectKey);
}

// Copies the current record, so the result stays valid when the cursor moves on. A null timestamp
// reads as 0, and a data field that is not a blob leaves ObjectData empty.
TObjectRow ReadRow(TObjectsTable& objects) {
  TObjectRow row;
  row.ObjectType = objects.ObjectType()->AsString();
  row.ObjectKey = objects.ObjectKey()->AsString();
  row.ReplicationID = objects.ReplicationID()->AsInteger();
  row.SnapshotID = objects.SnapshotID()->AsInteger();
  row.Timestamp = objects.Timestamp()->IsNull() ? 0 : objects.Timestamp()->AsDateTime();
  // A number outside the known change types becomes ctModified, because ConflictAction uses the
  // value unchecked as a table index.
  const std::int32_t change = objects.ChangeType()->AsInteger();
  row.ChangeType =
      change >= ctDeleted && change <= ctInserted ? static_cast<TChangeType>(change) : ctModified;
  row.ChangeStatus = static_cast<std::uint8_t>(objects.ChangeStatus()->AsInteger());
  row.UserName = objects.UserName()->AsString();
  if (auto* blob = dynamic_cast<db::TBlobField*>(objects.ObjectData()))
    row.ObjectData = blob->AsBytesString();
  return row;
}

bool RowBefore(const TObjectRow& a, const TObjectRow& b) { return CompareRows(a, b) < 0; }

// The snapshot's own changes: its Objects rows of number L, sorted.
std::vector<TObjectRow> ReadLocalRows(IDatabaseExt& database, std::int32_t l) {
  // The matching rows are copied out before anything is carried across, because later steps move
  // this cursor and write to this table. The merge in Run needs them sorted, whatever order the
  // scan gives.
  TObjectsTable& objects = *database.GetObjectsTable();
  db::TDataSet& table = *objects.DataSet();
  std::vector<TObjectRow> rows;
  table.Refresh();
  for (table.First(); !table.Eof(); table.Next())
    if (objects.ReplicationID()->AsInteger() == l) rows.push_back(ReadRow(objects));
  std::stable_sort(rows.begin(), rows.end(), RowBefore);
  return rows;
}

// A table name as a statement names it: quoted unless it is a plain word.
std::string SqlTableName(const std::string& name) {
  // Objects stays as it is, Sync Log becomes "Sync Log", and a quote inside a name is doubled, so
  // a"b gives "a""b". An empty name is quoted too.
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
  if (plain) return name;
  std::string quoted = "\"";
  for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The master's changes since L, asked of the master itself, so that a
// master behind a remote session filters and orders them on the server and
// only those rows travel, a hundred at a time.
std::vector<TObjectRow> ReadRemoteRows(IDatabaseExt& master, std::int32_t l) {
  std::string table = "Objects";
  if (auto* objects = dynamic_cast<TQuarixTable*>(master.GetObjectsTable()->DataSet()))
    table = objects->TableName();
  std::unique_ptr<TQuarixQueryExt> query =
      master.NewQuery("select * from " + SqlTableName(table) + " where ReplicationID > " +
                      std::to_string(l) + " order by ObjectType, ObjectKey");
  query->SetReadAheadSize(100);
  query->Open();
  TObjectsTable remote;
  // The reference borrows the query, which the unique_ptr frees. It is unbound before the query
  // closes, so that no slot keeps pointing at one of the query's fields.
  remote.SetDataSet(query.get(), false);
  std::vector<TObjectRow> rows;
  for (; !query->Eof(); query->Next()) rows.push_back(ReadRow(remote));
  remote.SetDataSet(nullptr, false);
  query->Close();
  // The statement orders by bytes as the walk compares; sorting the already
  // sorted rows costs little and keeps conflicts from slipping past each
  // other should a server ever order text otherwise.
  std::stable_sort(rows.begin(), rows.end(), RowBefore);
  return rows;
}

// A hit leaves the Objects cursor on the row found, and MasterRow, ObjectStream and WriteRow go on
// to work with that current record.
bool FindRow(IDatabaseExt& database, const std::string& type, const std::string& key) {
  return database.GetObjectsTable()->DataSet()->Locate("ObjectType;ObjectKey",
                                                       db::VarArrayOf({type, key}), 0);
}

// The database's stream of the object of a row; its Objects row is made
// current for the writer, without being changed.
std::string ObjectStream(IDatabaseExt& database, const TObjectRow& row) {
  if (!FindRow(database, row.ObjectType, row.ObjectKey)) {
    // An object the database never logged still has a stream: its header
    // comes from the row of the other side.
    TObjectsTable& objects = *database.GetObjectsTable();
    db::TDataSet& table = *objects.DataSet();
    // The inserted record just lends its fields to SaveObjectToStream. It is cancelled after
    // success and after failure alike, so it is not posted and the table does not stay in insert
    // state.
    table.Insert();
    objects.ObjectType()->SetAsString(row.ObjectType);
    objects.ObjectKey()->SetAsString(row.ObjectKey);
    objects.ChangeType()->SetAsInteger(row.ChangeType);
    objects.ChangeStatus()->SetAsInteger(0);
    objects.ReplicationID()->SetAsInteger(row.ReplicationID);
    objects.SnapshotID()->SetAsInteger(row.SnapshotID);
    objects.Timestamp()->SetAsDateTime(row.Timestamp);
    objects.UserName()->SetAsString(row.UserName);
    db::TMemoryStream stream;
    try {
      database.SaveObjectToStream(stream);
    } catch (...) {
      table.Cancel();
      throw;
    }
    table.Cancel();
    return stream.AsString();
  }
  db::TMemoryStream stream;
  database.SaveObjectToStream(stream);
  return stream.AsString();
}

// Updates the Objects row of this type and key, or inserts it. Number, status and data come from
// the arguments and not from the row, which lets callers stamp a change with the number of the
// current round. ObjectData must be bound to a blob field, since the cast to it is unchecked.
void WriteRow(IDatabaseExt& database, const TObjectRow& row, std::int32_t replicationID,
              std::uint8_t status, const std::string& data) {
  TObjectsTable& objects = *database.GetObjectsTable();
  db::TDataSet& table = *objects.DataSet();
  try {
    if (FindRow(database, row.ObjectType, row.ObjectKey)) {
      table.Edit();
    } else {
      table.Insert();
      objects.ObjectType()->SetAsString(row.ObjectType);
      objects.ObjectKey()->SetAsString(row.ObjectKey);
    }
    objects.SnapshotID()->SetAsInteger(row.SnapshotID);
    objects.ChangeType()->SetAsInteger(row.ChangeType);
    objects.ChangeStatus()->SetAsInteger(status);
    objects.UserName()->SetAsString(row.UserName);
    objects.ReplicationID()->SetAsInteger(replicationID);
    objects.Timestamp()->SetAsDateTime(row.Timestamp);
    static_cast<db::TBlobField*>(objects.ObjectData())->SetAsBytesString(data);
    table.Post();
  } catch (...) {
    // An exception can come before or after the table entered edit or insert state, so the state
    // is tested before the pending record is dropped.
    if (table.State() == db::dsEdit || table.State() == db::dsInsert) table.Cancel();
    throw;
  }
}

// Writes the Objects rows of the objects a transaction registered. While
// replicating the change log is off, yet what a synchronisation carried
// into a database must be logged there, or a third database would never
// receive it.
void LogRegisteredObjects(IDatabaseExt& database) {
  // Must run after TSynchronizer::Run, which sets the number used here, and before the commit. The
  // rows get no data, so a later download of such an object streams it from the database instead.
  TActiveTransaction* transaction = database.GetActiveTransaction();
  if (transaction == nullptr) return;
  for (const TObjectState& state : transaction->Objects) {
    TObjectRow row;
    row.ObjectType = state.ObjectType;
    row.ObjectKey = state.ObjectKey;
    row.SnapshotID = state.SnapshotID;
    row.ChangeType = state.ChangeType;
    row.UserName = state.UserName;
    row.Timestamp = transaction->StartTime;
    const schema::TTableDefinition* def = database.GetSchema()->FindObjectType(state.ObjectType);
    // Objects whose type has no definition, or one that is not replicated, are left out of the
    // log.
    if (def == nullptr || !def->Replicate()) continue;
    WriteRow(database, row, transaction->ReplicationID, state.ChangeStatus, "");
  }
  transaction->Objects.clear();
}

// One round of synchronisation. Run sets n_, the number of the round, before the first Step, as
// uploads and kept conflicts are stamped from it. done_ and total_ count Objects rows rather than
// objects, so an object changed on both sides counts twice. The databases are held by reference
// and must outlive the synchronizer.
class TSynchronizer {
 public:
  TSynchronizer(TQuarixDatabaseExt& local, IDatabaseExt& master, bool transferData)
      : local_(local),
        localExt_(local.DatabaseExt()),
        master_(master),
        transferData_(transferData) {}

  void Run();

 private:
  void Progress(int percent);
  void Upload(const TObjectRow& row);
  void Download(const TObjectRow& row);
  void Step(const TObjectRow* local, const TObjectRow* remote);
  TReplicationAction Decide(const TObjectRow& local, const TObjectRow& remote);
  void KeepConflict(const TObjectRow& local);
  TObjectRow MasterRow(const TObjectRow& local);

  TQuarixDatabaseExt& local_;
  IDatabaseExt& localExt_;
  IDatabaseExt& master_;
  bool transferData_;
  std::int32_t n_ = 0;
  int done_ = 0;
  int total_ = 0;
};

void TSynchronizer::Progress(int percent) {
  if (!local_.OnProgress) return;
  bool abort = false;
  local_.OnProgress(&local_, kOperation, std::min(percent, 100), abort);
  // The exception leaves Run and reaches the handler in Synchronize, which rolls back both
  // databases.
  if (abort) throw db::EDatabaseError("Operation aborted by user");
}

TObjectRow TSynchronizer::MasterRow(const TObjectRow& local) {
  if (!FindRow(master_, local.ObjectType, local.ObjectKey)) {
    // Without a row in the master the local one serves as its header. Its data must go, or
    // Download would load the stream stored in the snapshot instead of asking the master for the
    // object.
    TObjectRow row = local;
    row.ObjectData.clear();
    return row;
  }
  return ReadRow(*master_.GetObjectsTable());
}

void TSynchronizer::Upload(const TObjectRow& row) {
  // With transferData the object's stream is stored in the master's Objects row. Otherwise its
  // records are copied and the change is registered, for LogRegisteredObjects to write the row
  // later.
  if (transferData_) {
    WriteRow(master_, row, n_, row.ChangeStatus, ObjectStream(localExt_, row));
  } else {
    ApplyObjectChange(localExt_, master_, row);
  }
}

void TSynchronizer::Download(const TObjectRow& row) {
  if (transferData_) {
    std::string data = row.ObjectData;
    if (data.empty()) data = ObjectStream(master_, row);
    db::TMemoryStream stream;
    stream.Write(data.data(), static_cast<std::int64_t>(data.size()));
    // Writing leaves the position at the end of the stream, while loading has to start at its
    // first byte.
    stream.SetPosition(0);
    LoadObjectFromStream(local_, stream);
  } else {
    ApplyObjectChange(master_, localExt_, row);
  }
}

TReplicationAction TSynchronizer::Decide(const TObjectRow& local, const TObjectRow& remote) {
  TReplicationAction action = ConflictAction(local.ChangeType, remote.ChangeType);
  // The conflict policy matters just where the table gives raConfirm. A user handler receives that
  // value in action, and if it leaves it unchanged, Step keeps the conflict open.
  if (action != raConfirm) return action;
  switch (local_.ReplicationConflictOptions()) {
    case rcoAcceptSnapshotVersion:
      return raUpload;
    case rcoAcceptRemoteVersion:
      return raDownload;
    case rcoAcceptLaterVersion:
      // Equal timestamps keep the snapshot's version.
      return remote.Timestamp > local.Timestamp ? raDownload : raUpload;
    case rcoLetUserResolveConflict:
      if (local_.OnReplicationConflict)
        local_.OnReplicationConflict(&local_, &localExt_, &master_, action);
      return action;
  }
  return action;
}

// Leaves the conflict open: the local row gets status 2 and the master's version of the object as
// its data. Synchronize later gives the snapshot the same number, n_ + 1, so ReadLocalRows finds
// the row again in the next round.
void TSynchronizer::KeepConflict(const TObjectRow& local) {
  const TObjectRow remote = MasterRow(local);
  const std::string data = transferData_ && !remote.ObjectData.empty()
                               ? remote.ObjectData
                               : ObjectStream(master_, remote);
  WriteRow(localExt_, local, n_ + 1, 2, data);
}

void TSynchronizer::Step(const TObjectRow* local, const TObjectRow* remote) {
  if (local == nullptr) {
    Download(*remote);
    return;
  }
  // Status 1, 2 or 3 of the local row overrides the conflict table: 1 takes the master's version,
  // 2 stays open and 3 sends the snapshot's version. This comes before the test of remote, because
  // it holds even if the master has not changed the object since L.
  switch (local->ChangeStatus) {
    case 1:
      // The master's row is looked up here, as remote is null when the master has no change above
      // L for the object.
      Download(MasterRow(*local));
      return;
    case 2:
      // Still undecided: stamped again so that it keeps coming back until
      // the user chooses, instead of being forgotten after one round.
      WriteRow(localExt_, *local, n_ + 1, 2, local->ObjectData);
      return;
    case 3:
      Upload(*local);
      return;
    default:
      break;
  }
  if (remote == nullptr) {
    Upload(*local);
    return;
  }
  switch (Decide(*local, *remote)) {
    case raUpload:
      Upload(*local);
      break;
    case raDownload:
      Download(*remote);
      break;
    case raSkip:
      break;
    case raConfirm:
      KeepConflict(*local);
      break;
  }
}

void TSynchronizer::Run() {
  const std::int32_t l = local_.ReplicationID();
  // With the master at 7 this round is 8, and Synchronize then stores 9 in the snapshot and 10 in
  // the master. The next round asks for master rows above 9, so what was uploaded as 8 does not
  // come back.
  n_ = master_.GetReplicationID() + 1;
  local_.ActiveTransaction()->ReplicationID = n_;
  master_.GetActiveTransaction()->ReplicationID = n_;
  const std::vector<TObjectRow> locals = ReadLocalRows(localExt_, l);
  const std::vector<TObjectRow> remotes = ReadRemoteRows(master_, l);
  total_ = static_cast<int>(locals.size() + remotes.size());
  Progress(0);
  std::size_t i = 0, j = 0;
  while (i < locals.size() || j < remotes.size()) {
    const TObjectRow* local = i < locals.size() ? &locals[i] : nullptr;
    const TObjectRow* remote = j < remotes.size() ? &remotes[j] : nullptr;
    // The smaller key goes first and an exhausted list counts as larger. With local keys A, C and
    // remote keys B, C of one type, A is stepped as local only, B as remote only, and C as changed
    // on both sides.
    const int order = local == nullptr ? 1 : remote == nullptr ? -1 : CompareRows(*local, *remote);
    if (order > 0) {
      Step(nullptr, remote);
      ++j;
      ++done_;
    } else if (order < 0) {
      Step(local, nullptr);
      ++i;
      ++done_;
    } else {
      Step(local, remote);
      ++i;
      ++j;
      // Both lists moved on by one row. With two local rows and one remote, the shared object
      // first, progress reads 2 * 100 / 3 = 66 and then 100.
      done_ += 2;
    }
    Progress(total_ == 0 ? 100 : done_ * 100 / total_);
  }
}

}  // namespace

TReplicationAction ConflictAction(TChangeType local, TChangeType remote) {
  // Rows are the local change type, columns the remote one, both by enum value, so the table must
  // follow the enum's order. If either value is below 2, the larger one wins and equal ones are
  // skipped; 2 to 4 against each other need a decision.
  static constexpr TReplicationAction kTable[5][5] = {
      {raSkip, raDownload, raDownload, raDownload, raDownload},
      {raUpload, raSkip, raDownload, raDownload, raDownload},
      {raUpload, raUpload, raConfirm, raConfirm, raConfirm},
      {raUpload, raUpload, raConfirm, raConfirm, raConfirm},
      {raUpload, raUpload, raConfirm, raConfirm, raConfirm},
  };
  return kTable[local][remote];
}

// Opens the same key range on both sides, assigns the source's range to the destination's and then
// descends into the children of each source record. A parent's key field values become the range
// key on the child's foreign key fields. The descent ends where a range is empty or a table has no
// rkChildren relation.
void ReplicateObject(IDatabaseExt& source, IDatabaseExt& dest, const db::Variant& key,
                     bool caseInsensitive, const std::string& keyFields,
                     const schema::TTableDefinition& definition) {
  auto from = source.CreateRangeCursor(definition.Name(), keyFields, "", key, caseInsensitive, "");
  auto to = dest.CreateRangeCursor(definition.Name(), keyFields, "", key, caseInsensitive, "");
  to->Assign(*from);
  TQuarixTableExt& records = *from->DataSet();
  const TRelations& relations = definition.Relations();
  for (records.First(); !records.Eof(); records.Next()) {
    for (int r = 0; r < relations.Count(); ++r) {
      const TRelation& rel = *relations.Items(r);
      if (rel.RelationKind() != rkChildren) continue;
      const schema::TTableDefinition* child =
          source.GetSchema()->FindTableDef(nullptr, rel.ForeignTable());
      if (child == nullptr)
        throw db::EDatabaseError("Table definition not found: " + rel.ForeignTable());
      // The nested call works on the same source database and may move this dataset, so the
      // position is restored before the next relation reads its key values.
      const db::TBookmark mark = records.GetBookmark();
      ReplicateObject(source, dest, records.FieldValues(rel.KeyFields()), rel.CaseInsensitive(),
                      rel.ForeignKeyFields(), *child);
      records.GotoBookmark(mark);
    }
  }
}

void ApplyObjectChange(IDatabaseExt& source, IDatabaseExt& dest, const TObjectRow& row) {
  const db::Variant key = KeyTextToVariant(row.ObjectKey);
  // Several tables may share an object type, and each of them is replicated by the same key. The
  // last match is the one registered; without a match nothing is copied or registered.
  const TTableDefinitions& tables = source.GetSchema()->TableDefs();
  const schema::TTableDefinition* matched = nullptr;
  for (int i = 0; i < tables.Count(); ++i) {
    const schema::TTableDefinition& def = *tables.Items(i);
    if (!SameName(def.ObjectType(), row.ObjectType)) continue;
    ReplicateObject(source, dest, key, def.PrimaryKeyCaseInsensitive(), def.PrimaryKeyFields(),
                    def);
    matched = &def;
  }
  if (matched != nullptr && dest.GetActiveTransaction() != nullptr)
    dest.GetActiveTransaction()->RegisterObject(*matched, key, 0, row.UserName, row.SnapshotID,
                                                row.ChangeType);
}

void Synchronize(TQuarixDatabaseExt& database, IDatabaseExt& master, bool transferData) {
  if (database.Schema() == nullptr) throw db::EDatabaseError("Database Schema is not assigned");
  // The snapshot side needs a number other than 0, and the master side is tested below for exactly
  // 0.
  if (database.SnapshotID() == 0 || !database.OpenObjectsTable(true))
    throw db::EDatabaseError("Synchronization is only applicable for snapshots");
  TDatabaseSchema* masterSchema = master.GetSchema();
  bool masterCommitted = false;
  bool started = false;
  database.BeginReplication();
  master.BeginReplication();
  try {
    // A master without a schema borrows the snapshot's for the round. Both ways out of the
    // function set it back to nullptr.
    if (masterSchema == nullptr) master.SetSchema(database.Schema());
    if (!master.GetConnected()) master.Open();
    if (!master.OpenObjectsTable(true))
      throw db::EDatabaseError("Destination database does not support synchronizations");
    if (!master.OpenSystemTable(false) || master.GetSnapshotID() != 0)
      throw db::EDatabaseError("Cannot synchronize with another snapshot");
    database.StartTransaction();
    master.StartTransaction();
    started = true;
    TSynchronizer synchronizer(database, master, transferData);
    synchronizer.Run();
    LogRegisteredObjects(master);
    LogRegisteredObjects(database.DatabaseExt());
    const std::int32_t n = master.GetActiveTransaction()->ReplicationID;
    database.SetReplicationID(n + 1);
    master.SetReplicationID(n + 2);
    // Logging and the new numbers come before the commits so that they belong to the same
    // transactions. The flag keeps the handler from rolling back a master that has already
    // committed.
    master.Commit();
    masterCommitted = true;
    database.Commit(true);
  } catch (...) {
    if (started) {
      // Each rollback has its own handler, so a failure in the master's does not prevent the
      // snapshot's, and the exception passed on is the one that ended the round.
      try {
        if (!masterCommitted) master.Rollback();
      } catch (...) {
      }
      try {
        database.Rollback();
      } catch (...) {
      }
    }
    database.EndReplication();
    master.EndReplication();
    if (masterSchema == nullptr) master.SetSchema(nullptr);
    if (database.OnProgress) {
      bool abort = false;
      // The abort answer is ignored here and after success, as no work is left to stop.
      database.OnProgress(&database, kOperation, 100, abort);
    }
    throw;
  }
  database.EndReplication();
  master.EndReplication();
  if (masterSchema == nullptr) master.SetSchema(nullptr);
  if (database.OnProgress) {
    bool abort = false;
    database.OnProgress(&database, kOperation, 100, abort);
  }
}

}  // namespace quarix
