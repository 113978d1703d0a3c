// The schema-aware database: a database component that carries a schema,
// keeps a cache of table components for the schema machinery, counts nested
// updates of its datasets inside one transaction, holds the System and
// Objects tables, and brings the table files of its folder to the schema.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/database_schema.h"
#include "engine/components/quarix_database.h"
#include "engine/components/schema_types.h"
#include "engine/components/schema_version.h"
#include "engine/components/system_tables.h"
#include "engine/components/transaction_data.h"
#include "engine/components/trigger_scripts.h"
#include "engine/cursor/data_cursor.h"
#include "platform/db/date_time.h"
#include "platform/db/string_list.h"
#include "platform/db/variant.h"

namespace quarix::db {
class TDataSet;
class TStream;
}  // namespace quarix::db

namespace quarix {

class TQuarixTable;
class TQuarixTableExt;
class TQuarixQueryExt;
class TDBRangeCursor;
class TQuarixDatabaseExt;
class TTriggerScriptRunner;

using TDataSetNotifyEvent = std::function<void(db::TDataSet* dataSet)>;
// (Sender, Operation, PercentDone, var Abort).
using TDatabaseOperationProgress = std::function<void(
    TQuarixDatabaseExt* sender, const std::string& operation, int percentDone, bool& abort)>;
// (Sender, Source, Dest, var Resolution) for a conflict left to the user.
class IDatabaseExt;
using TReplicationConflict =
    std::function<void(TQuarixDatabaseExt* sender, IDatabaseExt* source, IDatabaseExt* dest,
                       schema::TReplicationAction& resolution)>;

// One loss of a restructure: a row that no longer fits the new structure or
// a value that could not be carried over.
struct TRestructureLoss {
  std::string TableName;
  TDataLossCause Kind = dlUnknown;
  // The kind in words, for the user.
  std::string Cause;
  // The field or index concerned, when the engine names one.
  std::string ItemName;
};

// How one schema-aware database drives another. Its reference counting
// neither owns nor frees the component.
class IDatabaseExt {
 public:
  virtual ~IDatabaseExt() = default;
  virtual void StartTransaction() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool OpenObjectsTable(bool createIfMissing) = 0;
  virtual bool OpenSystemTable(bool createIfMissing) = 0;
  virtual void CreateDatabase(bool overwrite, bool writeVersion, bool enableTracking) = 0;
  virtual void UpdateSchemaFromDatabase() = 0;
  virtual void UpdateDatabaseStructure() = 0;
  virtual void SaveObjectToStream(db::TStream& stream) = 0;
  virtual void LoadObjectFromStream(db::TStream& stream) = 0;
  virtual void BeginReplication() = 0;
  virtual void EndReplication() = 0;
  virtual TQuarixTableExt* GetTable(const std::string& name) = 0;
  virtual std::unique_ptr<TQuarixQueryExt> NewQuery(const std::string& sql) = 0;
  virtual std::unique_ptr<TQuarixQueryExt> CreateQuery(const std::string& sql, bool active,
                                                       bool showProgress) = 0;
  virtual std::unique_ptr<TQuarixQueryExt> OpenQuery(const std::string& sql,
                                                     const std::string& paramNames,
                                                     bool showProgress, bool active,
                                                     db::TDataSet* paramSource,
                                                     const db::Variant& values) = 0;
  virtual void SetTableRange(TQuarixTableExt* table, const std::string& keyFields,
                             const std::string& indexSuffixFields, const std::string& condition,
                             bool caseInsensitive, const db::Variant& keyValues) = 0;
  virtual schema::TObjectsTable* GetObjectsTable() = 0;
  virtual schema::TSystemTable* GetSystemTable() = 0;
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void SetConnected(bool value) = 0;
  virtual bool GetConnected() = 0;
  virtual schema::TDatabaseSchema* GetSchema() = 0;
  virtual void SetSchema(schema::TDatabaseSchema* value) = 0;
  virtual TActiveTransaction* GetActiveTransaction() = 0;
  virtual std::int32_t GetReplicationID() = 0;
  virtual void SetReplicationID(std::int32_t value) = 0;
  virtual std::int32_t GetSnapshotID() = 0;
  virtual void SetSnapshotID(std::int32_t value) = 0;
  virtual std::string GetDatabaseName() = 0;
  virtual void SetDatabaseName(const std::string& value) = 0;
  virtual std::string GetEngineName() = 0;
  virtual std::string GetDatabaseURL() = 0;
  virtual void SetDatabaseURL(const std::string& value) = 0;
  virtual std::unique_ptr<TDBRangeCursor> CreateRangeCursor(const std::string& tableName,
                                                            const std::string& keyFields,
                                                            const std::string& indexSuffixFields,
                                                            const db::Variant& keyValues,
                                                            bool caseInsensitive,
                                                            const std::string& condition) = 0;
  virtual std::unique_ptr<TDBRangeCursor> CreateLinkRangeCursor(const schema::TRelation& relation,
                                                                const db::Variant& keyValues) = 0;
  virtual void Synchronize(IDatabaseExt& dest, bool transferData) = 0;
  virtual bool UpgradeDatabase() = 0;
};

class TQuarixDatabaseExt : public TQuarixDatabase {
 public:
  explicit TQuarixDatabaseExt(db::TComponent* owner = nullptr);
  ~TQuarixDatabaseExt() override;

  schema::TDatabaseSchema* Schema() const noexcept { return schema_; }
  // Reads the version once, which opens an existing System table.
  void SetSchema(schema::TDatabaseSchema* value);
  std::string VersionLabel() { return schema::VersionToStr(GetVersion()); }
  const std::string& SystemTableName() const noexcept { return systemTableName_; }
  void SetSystemTableName(const std::string& value);
  const std::string& ObjectsTableName() const noexcept { return objectsTableName_; }
  void SetObjectsTableName(const std::string& value);
  schema::TUpdateOptions UpdateOptions() const noexcept { return updateOptions_; }
  void SetUpdateOptions(schema::TUpdateOptions value) { updateOptions_ = value; }
  int MaxCachedTables() const noexcept { return maxCachedTables_; }
  void SetMaxCachedTables(int value) { maxCachedTables_ = value; }
  schema::TReplicationConflictOptions ReplicationConflictOptions() const noexcept {
    return replicationConflictOptions_;
  }
  void SetReplicationConflictOptions(schema::TReplicationConflictOptions value) {
    replicationConflictOptions_ = value;
  }
  bool AutoRefreshOnRollback() const noexcept { return autoRefreshOnRollback_; }
  void SetAutoRefreshOnRollback(bool value) { autoRefreshOnRollback_ = value; }
  // "LAN:\\host\database" or "Internet:\\host\database" for a remote
  // session, the folder for a local one.
  std::string DatabaseURL() const;
  void SetDatabaseURL(const std::string& value);

  TDataSetNotifyEvent DataSetAfterOpen;
  TDataSetNotifyEvent DataSetBeforeClose;
  TDatabaseOperationProgress OnProgress;
  TReplicationConflict OnReplicationConflict;

  virtual void DoDataSetAfterOpen(db::TDataSet* dataSet);
  // ---- Queries ----
  // OpenQuery without parameters.
  virtual std::unique_ptr<TQuarixQueryExt> CreateQuery(const std::string& sql, bool active,
                                                       bool showProgress);
  // A query on this database. Its parameters come from the fields of the
  // source, else from the names (one name, or a ';' list matched with the
  // elements of an array). Opened and returned when active; otherwise run
  // and freed, and null is returned.
  virtual std::unique_ptr<TQuarixQueryExt> OpenQuery(const std::string& sql,
                                                     const std::string& paramNames,
                                                     bool showProgress, bool active,
                                                     db::TDataSet* paramSource,
                                                     const db::Variant& values);
  // An unopened query on this database with the text.
  std::unique_ptr<TQuarixQueryExt> NewQuery(const std::string& sql);
  virtual void DoDataSetBeforeClose(db::TDataSet* dataSet);

  // ---- Table cache ----
  // The caller owns the result until it hands it back or frees it.
  virtual TQuarixTableExt* GetCachedTable(const std::string& name, bool open, bool cancelRange);
  void ReleaseCachedTable(TQuarixTableExt* table);
  virtual TQuarixTableExt* GetTable(const std::string& name) {
    return GetCachedTable(name, false, true);
  }
  int CachedTableCount() const noexcept { return static_cast<int>(cache_.size()); }
  // Frees every released table.
  void ClearCachedTables();

  // ---- Transactions ----
  void StartTransaction(const std::vector<std::string>* tables = nullptr) override;
  // Commits only at the outermost level of nested updates.
  void Commit(bool forceFlush = false) override;
  void Rollback() override;
  // Counts one dataset update; it ends with Commit(true) or Rollback.
  void BeginNestedUpdate();
  int NestingCount() const noexcept { return nestingCount_; }
  TActiveTransaction* ActiveTransaction() const noexcept { return activeTransaction_.get(); }
  void RefreshTables();
  db::TStringList& GuardList() noexcept { return guardList_; }
  // Runs the SQL of trigger scripts: through queries on this database
  // unless another runner is set.
  TTriggerScriptRunner* ScriptRunner() const noexcept { return scriptRunner_; }
  void SetScriptRunner(TTriggerScriptRunner* runner) noexcept { scriptRunner_ = runner; }

  // ---- Replication ----
  // The object of the current Objects row as a stream, and back.
  void SaveObjectToStream(db::TStream& stream);
  void LoadObjectFromStream(db::TStream& stream);
  // This database is the snapshot; dest is its master.
  void Synchronize(IDatabaseExt& dest, bool transferData);
  void BeginReplication();
  void EndReplication();
  void SetReplicating(bool value);
  bool Replicating() const noexcept { return replicating_; }
  schema::TTriggerActiveSet FiringTriggers() const noexcept { return firingTriggers_; }

  // ---- System and Objects tables, versions and the database lock ----
  bool OpenSystemTable(bool createIfMissing);
  bool OpenObjectsTable(bool createIfMissing);
  void CloseSystemTable();
  void CloseObjectsTable();
  schema::TSystemTable* SystemTable() const noexcept { return systemTable_.get(); }
  schema::TObjectsTable* ObjectsTable() const noexcept { return objectsTable_.get(); }
  schema::TSchemaVersion GetVersion();
  void WriteVersion(schema::TSchemaVersion version);
  // "Unable to lock the database." when System cannot be held exclusively.
  void LockDatabase();
  void UnlockDatabase();
  int LockDepth() const noexcept { return lockDepth_; }
  std::int32_t ReplicationID();
  void SetReplicationID(std::int32_t value);
  std::int32_t SnapshotID();
  void SetSnapshotID(std::int32_t value);

  // ---- Restructure ----
  void UpdateDatabaseStructure();
  void CreateDatabase(bool overwrite, bool writeVersion, bool enableTracking);
  void UpdateSchemaFromDatabase();
  // Runs the updates newer than the stored version, in list order, then
  // stores the version reached; true when every update was processed.
  bool UpgradeDatabase();
  virtual void RunUpdateScript(schema::TDatabaseUpdate& update, bool& abort);
  // Rows and values the last UpdateDatabaseStructure could not carry over.
  const std::vector<TRestructureLoss>& RestructureLosses() const noexcept { return losses_; }

  // ---- Range positioning ----
  void SetTableRange(TQuarixTableExt* table, const std::string& keyFields,
                     const std::string& indexSuffixFields, const std::string& condition,
                     bool caseInsensitive, const db::Variant& keyValues);

  IDatabaseExt& DatabaseExt() noexcept;

 protected:
  void DoDisconnect() override;
  void Notification(db::TComponent* component, db::TOperation operation) override;

 private:
  class TInterface;
  class TProgressCounter;
  friend class TInterface;

  void CheckSchema() const;
  void CacheTableClosed(db::TDataSet* dataSet);
  void RemoveFromCache(TQuarixTableExt* table);
  void FreeClosedTables();
  TQuarixSession* SessionOrDefault() const;
  bool DoProgress(const std::string& operation, int percent);
  std::unique_ptr<TQuarixTableExt> TakeWorkTable();
  void GetFolderTableNames(db::TStrings& list);
  void RestructureTable(TQuarixTableExt& work, const schema::TTableDefinition& def);
  void CreateSchemaTable(TQuarixTableExt& work, const schema::TTableDefinition& def);
  void KeepBackupCopies(const std::string& tableName);

  schema::TDatabaseSchema* schema_ = nullptr;
  std::string systemTableName_ = "System";
  std::string objectsTableName_ = "Objects";
  schema::TUpdateOptions updateOptions_ = schema::kDefaultDatabaseUpdateOptions;
  schema::TUpdateOptions savedUpdateOptions_ = 0;
  int maxCachedTables_ = 10;
  schema::TReplicationConflictOptions replicationConflictOptions_ = schema::rcoAcceptLaterVersion;
  bool autoRefreshOnRollback_ = false;
  bool replicating_ = false;
  schema::TTriggerActiveSet firingTriggers_ =
      schema::SetOf(schema::taAlways) | schema::SetOf(schema::taExceptWhenReplicating);
  std::unique_ptr<schema::TSystemTable> systemTable_;
  std::unique_ptr<schema::TObjectsTable> objectsTable_;
  int lockDepth_ = 0;
  int nestingCount_ = 0;
  std::unique_ptr<TActiveTransaction> activeTransaction_;
  db::TStringList guardList_;
  std::unique_ptr<TTriggerScriptRunner> queryRunner_;
  TTriggerScriptRunner* scriptRunner_ = nullptr;
  // Released tables, oldest first.
  std::vector<TQuarixTableExt*> cache_;
  // Cached tables that were closed: freed later, never inside their own
  // close.
  std::vector<TQuarixTableExt*> closedTables_;
  std::vector<TRestructureLoss> losses_;
  std::unique_ptr<TInterface> interface_;
};

}  // namespace quarix
