/*
 * Lends table components out of a cache, counts nested updates so that one engine transaction
 * spans them, and maps a connection URL onto the session and directory settings. A table leaves
 * cache_ while a caller has it and returns through ReleaseCachedTable; one that gets closed while
 * cached moves to closedTables_ and is freed at the next cache call, at disconnect or in the
 * destructor. BeginNestedUpdate raises nestingCount_, and Commit or Rollback lowers it until the
 * outermost call reaches the engine. While tracking or replicating, StartTransaction needs the
 * System and Objects tables before it begins, and the data gathered in activeTransaction_ becomes
 * the change log in Commit.
 */
#include "engine/components/quarix_database_ext.h"

#include <algorithm>

#include "engine/components/change_tracking.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_query_ext.h"
#include "engine/components/quarix_session.h"
#include "engine/components/quarix_table_ext.h"
#include "engine/components/query_script_runner.h"
#include "engine/components/range_cursor.h"
#include "engine/components/schema_update.h"
#include "platform/db/database_error.h"
#include "platform/db/date_time.h"
#include "platform/db/format_routines.h"

namespace quarix {

using namespace schema;

// Forwards IDatabaseExt calls to one database component. It holds a plain reference and the
// component owns it through interface_, so a reference obtained from DatabaseExt must not be used
// after the component is gone.
class TQuarixDatabaseExt::TInterface final : public IDatabaseExt {
 public:
  explicit TInterface(TQuarixDatabaseExt& db) : db_(db) {}
  void StartTransaction() override { db_.StartTransaction(); }
  // The interface has no flush argument, so a commit made through it asks for a forced flush.
  void Commit() override { db_.Commit(true); }
  void Rollback() override { db_.Rollback(); }
  bool OpenObjectsTable(bool createIfMissing) override {
    return db_.OpenObjectsTable(createIfMissing);
  }
  bool OpenSystemTable(bool createIfMissing) override {
    return db_.OpenSystemTable(createIfMissing);
  }
  void CreateDatabase(bool overwrite, bool writeVersion, bool enableTracking) override {
    db_.CreateDatabase(overwrite, writeVersion, enableTracking);
  }
  void UpdateSchemaFromDatabase() override { db_.UpdateSchemaFromDatabase(); }
  void UpdateDatabaseStructure() override { db_.UpdateDatabaseStructure(); }
  bool UpgradeDatabase() override { return db_.UpgradeDatabase(); }
  void SaveObjectToStream(db::TStream& stream) override { db_.SaveObjectToStream(stream); }
  void LoadObjectFromStream(db::TStream& stream) override { db_.LoadObjectFromStream(stream); }
  void Synchronize(IDatabaseExt& dest, bool transferData) override {
    db_.Synchronize(dest, transferData);
  }
  void BeginReplication() override { db_.BeginReplication(); }
  void EndReplication() override { db_.EndReplication(); }
  TQuarixTableExt* GetTable(const std::string& name) override { return db_.GetTable(name); }
  std::unique_ptr<TQuarixQueryExt> NewQuery(const std::string& sql) override {
    return db_.NewQuery(sql);
  }
  std::unique_ptr<TQuarixQueryExt> CreateQuery(const std::string& sql, bool active,
                                               bool showProgress) override {
    return db_.CreateQuery(sql, active, showProgress);
  }
  std::unique_ptr<TQuarixQueryExt> OpenQuery(const std::string& sql, const std::string& paramNames,
                                             bool showProgress, bool active,
                                             db::TDataSet* paramSource,
                                             const db::Variant& values) override {
    return db_.OpenQuery(sql, paramNames, showProgress, active, paramSource, values);
  }
  void SetTableRange(TQuarixTableExt* table, const std::string& keyFields,
                     const std::string& indexSuffixFields, const std::string& condition,
                     bool caseInsensitive, const db::Variant& keyValues) override {
    db_.SetTableRange(table, keyFields, indexSuffixFields, condition, caseInsensitive, keyValues);
  }
  TObjectsTable* GetObjectsTable() override { return db_.ObjectsTable(); }
  TSystemTable* GetSystemTable() override { return db_.SystemTable(); }
  void Open() override { db_.Open(); }
  void Close() override { db_.Close(); }
  void SetConnected(bool value) override { db_.SetConnected(value); }
  bool GetConnected() override { return db_.Connected(); }
  TDatabaseSchema* GetSchema() override { return db_.Schema(); }
  void SetSchema(TDatabaseSchema* value) override { db_.SetSchema(value); }
  TActiveTransaction* GetActiveTransaction() override { return db_.ActiveTransaction(); }
  std::int32_t GetReplicationID() override { return db_.ReplicationID(); }
  void SetReplicationID(std::int32_t value) override { db_.SetReplicationID(value); }
  std::int32_t GetSnapshotID() override { return db_.SnapshotID(); }
  void SetSnapshotID(std::int32_t value) override { db_.SetSnapshotID(value); }
  std::string GetDatabaseName() override { return db_.DatabaseName(); }
  void SetDatabaseName(const std::string& value) override { db_.SetDatabaseName(value); }
  std::string GetEngineName() override { return "QUARIX"; }
  std::string GetDatabaseURL() override { return db_.DatabaseURL(); }
  void SetDatabaseURL(const std::string& value) override { db_.SetDatabaseURL(value); }
  std::unique_ptr<TDBRangeCursor> CreateRangeCursor(const std::string& tableName,
                                                    const std::string& keyFields,
                                                    const std::string& indexSuffixFields,
                                                    const db::Variant& keyValues,
                                                    bool caseInsensitive,
                                                    const std::string& condition) override {
    // The arguments go in another order than they arrive, with keyFields and tableName last. Four
    // of them are strings, so a swap would still compile.
    return TQuarixRangeCursor::CreateExplicit(&db_, indexSuffixFields, keyValues, caseInsensitive,
                                              condition, keyFields, tableName);
  }
  std::unique_ptr<TDBRangeCursor> CreateLinkRangeCursor(const TRelation& relation,
                                                        const db::Variant& keyValues) override {
    return std::make_unique<TQuarixRangeCursor>(&db_, keyValues, relation);
  }

 private:
  TQuarixDatabaseExt& db_;
};

IDatabaseExt& TQuarixDatabaseExt::DatabaseExt() noexcept { return *interface_; }

// Members are initialized in the order the class declares them: queryRunner_ stands before
// scriptRunner_, so the pointer taken from it here is already valid.
TQuarixDatabaseExt::TQuarixDatabaseExt(db::TComponent* owner)
    : TQuarixDatabase(owner),
      queryRunner_(NewQueryScriptRunner()),
      scriptRunner_(queryRunner_.get()),
      interface_(std::make_unique<TInterface>(*this)) {}

// The tables go before the connection closes. Close is called here and not left to the base
// destructor, because by then a virtual call would no longer reach this class's DoDisconnect. The
// last FreeClosedTables takes whatever that close moved to closedTables_.
TQuarixDatabaseExt::~TQuarixDatabaseExt() {
  BeginDestroy();
  systemTable_.reset();
  objectsTable_.reset();
  ClearCachedTables();
  try {
    Close();
  } catch (...) {
    // The component goes whatever its close says.
  }
  FreeClosedTables();
}

void TQuarixDatabaseExt::CheckSchema() const {
  if (schema_ == nullptr) throw db::EDatabaseError("Database Schema is not assigned");
}

// Free notification follows the pointer from the old schema to the new one, so that Notification
// can clear schema_ if the schema is destroyed first. The version is read after the switch, also
// when the new value is null.
void TQuarixDatabaseExt::SetSchema(TDatabaseSchema* value) {
  if (schema_ == value) return;
  if (schema_ != nullptr) RemoveFreeNotification(schema_);
  schema_ = value;
  if (schema_ != nullptr) FreeNotification(schema_);
  GetVersion();
}

void TQuarixDatabaseExt::SetSystemTableName(const std::string& value) {
  if (value == systemTableName_) return;
  // The table object made under the old name is dropped, so the next open has to make one under
  // the new name.
  systemTable_.reset();
  systemTableName_ = value;
}

void TQuarixDatabaseExt::SetObjectsTableName(const std::string& value) {
  if (value == objectsTableName_) return;
  objectsTable_.reset();
  objectsTableName_ = value;
}

void TQuarixDatabaseExt::DoDataSetAfterOpen(db::TDataSet* dataSet) {
  if (DataSetAfterOpen) DataSetAfterOpen(dataSet);
}

void TQuarixDatabaseExt::DoDataSetBeforeClose(db::TDataSet* dataSet) {
  if (DataSetBeforeClose) DataSetBeforeClose(dataSet);
}

void TQuarixDatabaseExt::Notification(db::TComponent* component, db::TOperation operation) {
  if (operation == db::opRemove && component != nullptr) {
    // schema_ and both table lists hold raw pointers. A component being removed has to leave them,
    // or a later free would delete the same table twice.
    if (component == schema_) schema_ = nullptr;
    if (auto* table = dynamic_cast<TQuarixTableExt*>(component)) {
      cache_.erase(std::remove(cache_.begin(), cache_.end(), table), cache_.end());
      closedTables_.erase(std::remove(closedTables_.begin(), closedTables_.end(), table),
                          closedTables_.end());
    }
  }
  TQuarixDatabase::Notification(component, operation);
}

// ---- Table cache ----

TQuarixTableExt* TQuarixDatabaseExt::GetCachedTable(const std::string& name, bool open,
                                                    bool cancelRange) {
  // Tables closed while cached are freed here, before the search, because this call is outside
  // their close handlers.
  FreeClosedTables();
  TQuarixTableExt* table = nullptr;
  // The search runs from the newest entry to the oldest, so of several tables with the same name
  // the one released last is reused.
  for (auto it = cache_.rbegin(); it != cache_.rend(); ++it) {
    if (!SameName((*it)->TableName(), name)) continue;
    table = *it;
    // Turns the reverse iterator into the forward iterator of the same element: with three entries
    // and a match on the last, next(it).base() is begin() + 2. The erase invalidates the loop's
    // iterators, so the loop must end right after it.
    cache_.erase(std::next(it).base());
    // Once lent, the table belongs to the caller: closing or freeing it must no longer touch the
    // cache lists.
    table->AfterClose = nullptr;
    table->RemoveFreeNotification(this);
    break;
  }
  if (table == nullptr) {
    // The unique_ptr frees the new table if one of the setters throws; ownership becomes a raw
    // pointer only after the last one.
    auto fresh = std::make_unique<TQuarixTableExt>();
    fresh->SetDatabaseName(DatabaseName());
    fresh->SetSessionName(SessionName());
    fresh->SetTableName(name);
    fresh->SetUpdateOptions(updateOptions_);
    table = fresh.release();
  } else if (cancelRange && table->IsRangeActive()) {
    table->CancelRange();
  }
  try {
    if (open) table->Open();
    // A reused table may hold rows read before its release, so an active table is refreshed even
    // when the caller did not ask for it to be opened.
    if (table->Active()) table->Refresh();
  } catch (...) {
    // On failure the table is freed even if it came from the cache. It is already out of cache_,
    // so nobody else would free it.
    delete table;
    throw;
  }
  return table;
}

// Takes ownership back from the caller, who must not use the pointer afterwards: the table may be
// deleted before this returns. Only active tables are kept.
void TQuarixDatabaseExt::ReleaseCachedTable(TQuarixTableExt* table) {
  if (table == nullptr) return;
  FreeClosedTables();
  if (!table->Active()) {
    delete table;
    return;
  }
  const db::TDataSetState state = table->State();
  // A pending edit, insert or key search is cancelled, so unposted changes are lost and the next
  // borrower does not find the table in the middle of one.
  if (state == db::dsEdit || state == db::dsInsert || state == db::dsSetKey) table->Cancel();
  cache_.push_back(table);
  table->FreeNotification(this);
  // From here until the table is lent again or freed, a close from elsewhere moves it out of the
  // cache through CacheTableClosed.
  table->AfterClose = [this](db::TDataSet* dataSet) { CacheTableClosed(dataSet); };
  // Frees from the front, the oldest release first: with a limit of 10, the eleventh table pushes
  // out the first. A limit of 0 frees the table just added. A negative limit counts as 0, since
  // otherwise the loop would go on past an empty list.
  while (static_cast<int>(cache_.size()) > std::max(maxCachedTables_, 0)) {
    TQuarixTableExt* oldest = cache_.front();
    cache_.erase(cache_.begin());
    oldest->RemoveFreeNotification(this);
    oldest->AfterClose = nullptr;
    delete oldest;
  }
}

void TQuarixDatabaseExt::ClearCachedTables() {
  std::vector<TQuarixTableExt*> cached;
  // The list is swapped out first, so a callback during a delete cannot change the vector being
  // walked.
  cached.swap(cache_);
  for (TQuarixTableExt* table : cached) {
    table->RemoveFreeNotification(this);
    table->AfterClose = nullptr;
    delete table;
  }
  FreeClosedTables();
}

void TQuarixDatabaseExt::CacheTableClosed(db::TDataSet* dataSet) {
  auto* table = static_cast<TQuarixTableExt*>(dataSet);
  const auto it = std::find(cache_.begin(), cache_.end(), table);
  // A table that is not in cache_ is lent out or already being freed, and its owner deals with it.
  if (it == cache_.end()) return;
  cache_.erase(it);
  // Still inside the table's own close: it is freed later.
  closedTables_.push_back(table);
}

void TQuarixDatabaseExt::FreeClosedTables() {
  std::vector<TQuarixTableExt*> closed;
  closed.swap(closedTables_);
  for (TQuarixTableExt* table : closed) {
    table->RemoveFreeNotification(this);
    table->AfterClose = nullptr;
    delete table;
  }
}

// Cached tables closed by the base disconnect reach closedTables_ through their AfterClose
// handler. They can be freed only after the base call has returned.
void TQuarixDatabaseExt::DoDisconnect() {
  TQuarixDatabase::DoDisconnect();
  FreeClosedTables();
}

// ---- Transactions ----

void TQuarixDatabaseExt::BeginNestedUpdate() {
  // An explicit transaction counts as level 1, so the first nested update gets 2 and its Commit
  // only goes back to 1, leaving the engine commit to whoever started the transaction. Without a
  // transaction the first update gets 1 and is itself the outermost level.
  if (nestingCount_ == 0 && InTransaction()) nestingCount_ = 1;
  ++nestingCount_;
}

void TQuarixDatabaseExt::StartTransaction(const std::vector<std::string>* tables) {
  const bool tracking = replicating_ || InSet(updateOptions_, uoEnableChangeTracking);
  if (tracking) {
    // Both tables are opened, or created, before the engine transaction starts, so a failure here
    // leaves no transaction behind.
    if (!OpenSystemTable(true))
      throw db::EDatabaseError(
          "System table not found. It is required for change tracking and replications.");
    if (!OpenObjectsTable(true))
      throw db::EDatabaseError(
          "Objects table not found. It is required for change tracking and replications.");
  }
  TQuarixDatabase::StartTransaction(tables);
  // Made only after the engine has accepted the transaction; if the base call throws, no new
  // transaction data exists.
  activeTransaction_ = std::make_unique<TActiveTransaction>();
  activeTransaction_->StartTime = db::Now();
  if (tracking && systemTable_ != nullptr) {
    // The System row is read again inside the transaction, before the two IDs are recorded, so
    // they do not come from an older read.
    systemTable_->Refresh();
    activeTransaction_->ReplicationID = ReplicationID();
    activeTransaction_->SnapshotID = SnapshotID();
  }
}

void TQuarixDatabaseExt::Commit(bool forceFlush) {
  // Level 0 is a plain transaction and level 1 the outermost update; both commit for real. Deeper
  // levels, and calls without a transaction, only lower the count, which never falls below zero.
  if (nestingCount_ <= 1 && InTransaction()) {
    // Deferred aggregates and the change log are written before the engine
    // commit, so that a failure leaves the transaction for the caller's
    // rollback.
    if (activeTransaction_ != nullptr) {
      RecalculateDeferredAggregates(*this);
      if (InSet(updateOptions_, uoEnableChangeTracking) || !activeTransaction_->Objects.empty())
        WriteChangeLog(*this);
    }
    // Dropped before the engine commit: if that throws, a repeated Commit finds no transaction
    // data and does not write the log twice.
    activeTransaction_.reset();
    TQuarixDatabase::Commit(forceFlush);
    nestingCount_ = 0;
    return;
  }
  if (nestingCount_ > 0) --nestingCount_;
}

void TQuarixDatabaseExt::Rollback() {
  // Uses the same level test as Commit. A rollback at a deeper level undoes nothing in the engine
  // and leaves no mark, so the failure has to be passed up to the outermost caller for its own
  // Rollback.
  if (nestingCount_ <= 1 && InTransaction()) {
    activeTransaction_.reset();
    TQuarixDatabase::Rollback();
    nestingCount_ = 0;
    // Comes after the engine rollback and the reset of the count, so the tables read the restored
    // rows with no transaction level left over.
    if (autoRefreshOnRollback_) RefreshTables();
    return;
  }
  if (nestingCount_ > 0) --nestingCount_;
}

void TQuarixDatabaseExt::RefreshTables() {
  for (int i = 0; i < DataSetCount(); ++i) {
    auto* table = dynamic_cast<TQuarixTable*>(DataSets(i));
    // Only tables in browse state are refreshed; one with an edit or insert under way is left
    // alone. Queries are skipped by the cast.
    if (table != nullptr && table->State() == db::dsBrowse) table->Refresh();
  }
}

// ---- Replication ----

void TQuarixDatabaseExt::SetReplicating(bool value) {
  replicating_ = value;
  // Triggers marked taAlways fire in both modes; the other member of the set is swapped with the
  // mode.
  firingTriggers_ =
      SetOf(taAlways) | SetOf(value ? taOnlyWhenReplicating : taExceptWhenReplicating);
}

// Leaves aggregates and triggers on and turns the other update options off. Change tracking is
// among those, yet StartTransaction still opens the System and Objects tables because replicating_
// is set. There is one saved set, so calls must be paired and not nested: a second call would save
// the reduced options over the real ones.
void TQuarixDatabaseExt::BeginReplication() {
  SetReplicating(true);
  savedUpdateOptions_ = updateOptions_;
  updateOptions_ = SetOf(uoEnableAggregates) | SetOf(uoEnableTriggers);
}

void TQuarixDatabaseExt::EndReplication() {
  SetReplicating(false);
  // Options set since BeginReplication are discarded here.
  updateOptions_ = savedUpdateOptions_;
}

// ---- The URL of the connection ----

TQuarixSession* TQuarixDatabaseExt::SessionOrDefault() const {
  // The linked session comes first; otherwise the engine looks it up by name without linking it.
  // The result can be null, so callers have to check.
  if (Session() != nullptr) return Session();
  TQuarixEngine* engine = GetEngineComponent();
  return engine != nullptr ? engine->FindSession(SessionName()) : nullptr;
}

std::string TQuarixDatabaseExt::DatabaseURL() const {
  TQuarixSession* session = SessionOrDefault();
  // Any non-zero compression reads as Internet, so the exact level does not survive in the URL.
  if (session != nullptr && session->SessionType() == stRemote)
    return std::string(session->RemoteCompression() != 0 ? "Internet" : "LAN") + ":\\\\" +
           session->RemoteHost() + "\\" + RemoteDatabase();
  return Directory();
}

void TQuarixDatabaseExt::SetDatabaseURL(const std::string& value) {
  // The marker is a colon and two backslashes. A folder such as C:\data has only one, so it is not
  // found and the value is taken as a local directory.
  const auto mark = value.find(":\\\\");
  TQuarixSession* session = SessionOrDefault();
  if (mark == std::string::npos) {
    if (session != nullptr) session->SetSessionType(stLocal);
    SetDirectory(value);
    return;
  }
  const std::string kind = value.substr(0, mark);
  // Skips the three characters of the marker. For LAN:\\host\data the mark is 3, the rest is
  // host\data, and the split at its first backslash gives the host and the database. Without a
  // backslash the host is empty and the whole rest is the database.
  const std::string rest = value.substr(mark + 3);
  const auto slash = rest.find('\\');
  const std::string host = slash == std::string::npos ? std::string() : rest.substr(0, slash);
  const std::string database = slash == std::string::npos ? rest : rest.substr(slash + 1);
  // Checked before the first setter, so a missing session leaves the settings unchanged. A local
  // path does not need a session.
  if (session == nullptr) throw db::EDatabaseError("Session not found: " + SessionName());
  session->SetSessionType(stRemote);
  // Any kind other than LAN, not just Internet, selects compression 6.
  session->SetRemoteCompression(SameName(kind, "LAN") ? 0 : 6);
  session->SetRemoteHost(host);
  SetRemoteDatabase(database);
}

}  // namespace quarix
