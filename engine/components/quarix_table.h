// The table component: a dataset on one table file of a database, with the
// choice of the active index, key searches and ranges, master-detail links,
// and the table's maintenance (create, alter, delete, empty, optimise,
// verify, repair, add index), each run through the open cursor or through a
// private cursor on the closed table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/quarix_db_dataset.h"
#include "engine/components/quarix_defs.h"
#include "engine/components/quarix_engine.h"
#include "platform/db/data_source.h"
#include "platform/db/field_defs.h"

namespace quarix {

class TTableMaintenance;

// What a new or altered table is made with; the defaults are those the
// program creates its tables with.
struct TTableCreateOptions {
  std::uint32_t LocaleID = 0;
  std::uint16_t UserMajorVersion = 1;
  std::uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  std::int32_t IndexPageSize = 4096;
  std::int32_t BlobBlockSize = 512;
  // -1: no auto-increment value carried.
  std::int32_t LastAutoIncValue = -1;
  std::string TextIndexFields;
};

class TQuarixTable : public TQuarixDBDataSet {
 public:
  explicit TQuarixTable(db::TComponent* owner = nullptr);
  ~TQuarixTable() override;

  const std::string& TableName() const noexcept { return tableName_; }
  // A name with a folder sets DatabaseName to the folder.
  void SetTableName(const std::string& value);
  bool Exclusive() const noexcept { return exclusive_; }
  void SetExclusive(bool value);
  bool ReadOnly() const noexcept { return readOnly_; }
  void SetReadOnly(bool value);
  std::string IndexName() const { return indexByFields_ ? std::string() : indexText_; }
  void SetIndexName(const std::string& value);
  std::string IndexFieldNames() const { return indexByFields_ ? indexText_ : std::string(); }
  void SetIndexFieldNames(const std::string& value);
  // The definitions a table is created or altered with; read from the table
  // file when it exists.
  TQuarixFieldDefs& FieldDefs() noexcept {
    return static_cast<TQuarixFieldDefs&>(TQuarixDBDataSet::FieldDefs());
  }
  TQuarixIndexDefs& IndexDefs() noexcept { return indexDefs_; }
  bool StoreDefs() const noexcept { return storeDefs_; }
  void SetStoreDefs(bool value) noexcept { storeDefs_ = value; }
  std::string EngineVersion() const { return kQuarixEngineVersion; }

  db::TDataSource* MasterSource() const { return masterLink_.DataSource(); }
  void SetMasterSource(db::TDataSource* value);
  const std::string& MasterFields() const { return masterLink_.FieldNames(); }
  void SetMasterFields(const std::string& value);
  void GetDetailLinkFields(std::vector<db::TField*>& masterFields,
                           std::vector<db::TField*>& detailFields);

  void UpdateIndexDefs();

  // Keys and ranges.
  void SetKey() { SetKeyBuffer(kiLookup, true); }
  void EditKey() { SetKeyBuffer(kiLookup, false); }
  void SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
  void SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
  bool GotoKey();
  bool FindKey(const std::vector<db::Variant>& keyValues);
  void SetRange(const std::vector<db::Variant>& startValues,
                const std::vector<db::Variant>& endValues);
  void ApplyRange();
  void CancelRange();
  bool IsRangeActive() const;
  void GotoCurrent(TQuarixTable& table);
  using TQuarixDataSet::SetKeyFieldCount;

  // Maintenance.
  bool Exists();
  std::string GetTableVersion();
  void CreateTable(const TTableCreateOptions& options = {});
  void AlterTable(const TTableCreateOptions& options = {}, bool suppressBackups = false);
  void DeleteTable();
  void EmptyTable();
  void OptimizeTable(const std::string& indexName = "", bool suppressBackups = false);
  bool VerifyTable();
  bool RepairTable(bool forceIndexRebuild = false);
  // Rewrites a closed table of an older file format in the current one; a
  // table already current is left as it is, with a log line saying so.
  void UpgradeTable();
  void AddIndex(const std::string& name, const std::string& fields, db::TIndexOptions options,
                const std::string& descFields = "", TIndexCompression compression = icNone);
  // Several secondary indexes, each as AddIndex adds it and in this order
  // (one that fails stops the rest; those before it stay), with the table's
  // records read once for all of them.
  struct TIndexAddition {
    std::string Name;
    std::string Fields;
    db::TIndexOptions Options = 0;
    std::string DescFields;
    TIndexCompression Compression = icNone;
  };
  void AddIndexes(const std::vector<TIndexAddition>& indexes);
  // Drops a secondary index; the rows are not rewritten.
  void DeleteIndex(const std::string& name);
  void ImportTable(const std::string& fileName, char delimiter, bool readHeaders,
                   const std::vector<std::string>& fields) override;
  void ExportTable(const std::string& fileName, char delimiter, bool writeHeaders,
                   const std::vector<std::string>& fields) override;
  void LoadFromStream(db::TStream& stream) override;
  void SaveToStream(db::TStream& stream) override;

  void SaveFilterState() override;
  void RestoreFilterState() override;

  // Named semaphores (1 to 1024) of the open table, shared with every other
  // session and process that has it open: true when taken or released.
  bool LockSemaphore(std::int32_t semaphore);
  bool UnlockSemaphore(std::int32_t semaphore);

  std::string PSGetTableName() override { return tableName_; }
  void PSSetCommandText(const std::string& text) override;
  std::string PSGetKeyFields() override;
  std::unique_ptr<db::TIndexDef> PSGetDefaultOrder() override;
  std::unique_ptr<db::TIndexDefs> PSGetIndexDefs(db::TIndexOptions types) override;
  void PSSetParams(const db::TParams& params) override;

 protected:
  std::unique_ptr<TDataCursor> CreateCursor() override;
  void CursorOpened() override;
  bool GetCanModify() const override { return TQuarixDBDataSet::GetCanModify() && !readOnly_; }
  void DoOnNewRecord() override;
  db::TDataSource* GetDataSource() const override { return masterLink_.DataSource(); }
  void DataEvent(db::TDataEvent event, std::intptr_t info) override;
  void AddFieldDesc(const TFieldDescAttributes& attributes) override;
  bool CalculatesOnlyByHandler() const override;

 private:
  // A cursor for an operation: the open one, or a private one on the table
  // that the holder closes and frees.
  class TOperationCursor;
  std::unique_ptr<TDataCursor> NewPrivateCursor(bool exclusive, bool open);
  // Runs an operation that takes the closed table for itself. The engine
  // refuses a table that someone else holds open as an access error, the
  // same one it gives for a file out of reach; the caller is told instead
  // that the table is in use (10031).
  template <typename F>
  decltype(auto) Exclusively(F&& operation);
  void RaiseIfHeldElsewhere();
  std::string ResolveIndexName();
  void ApplyIndex(const std::string& text, bool byFields);
  void MasterChanged(db::TMasterDataLink* link);
  void MasterDisabled(db::TMasterDataLink* link);
  void ApplyMasterRange(bool setCursorRange);
  void FillDefinitionsForCreate();
  TTableDefinition BuildDefinition(const TTableCreateOptions& options, bool keepNumbers);
  TIndexDesc IndexDescFor(const TQuarixIndexDef& def) const;
  // The field definitions, read from the table when they are not current.
  void EnsureFieldDefs();
  // Runs an index addition on an operation cursor, with the table's index
  // progress and data-lost handlers; the index definitions are read again
  // afterwards whether it went through or not.
  void RunIndexAddition(
      const std::function<void(TTableMaintenance&, bool dataLost, bool progress)>& operation);
  std::int16_t FieldNumberOf(const std::string& name) const;

  std::string tableName_;
  bool exclusive_ = false;
  bool readOnly_ = false;
  std::string indexText_;
  bool indexByFields_ = false;
  TQuarixIndexDefs indexDefs_;
  bool storeDefs_ = false;
  db::TMasterDataLink masterLink_;
  std::string savedMasterFields_;
  db::TDataSource* savedMasterSource_ = nullptr;
};

}  // namespace quarix
