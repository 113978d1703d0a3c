// Table maintenance on a local session: each operation is the work of its
// own class (TTableUpgrade, ...), run on the cursor.
#pragma once

#include "engine/cursor/maintenance/table_maintenance.h"

namespace quarix {

// Adds no state to the base class: the methods work on the cursor given to the constructor, which
// must therefore stay valid while they are called. Being final, it is the end of its line, and
// another way of running maintenance derives from TTableMaintenance instead.
class TLocalTableMaintenance final : public TTableMaintenance {
 public:
  // Only hands the cursor to the base; no worker is built and no table touched until a method is
  // called.
  explicit TLocalTableMaintenance(TDataCursor& cursor) noexcept : TTableMaintenance(cursor) {}

  void CreateTable(const TTableDefinition& definition, bool replaceExisting) override;
  void DeleteTable() override;
  void RenameTable(std::string_view newName) override;
  void EmptyTable() override;
  // The wanted flags are part of the common interface and stay in the signature even where the
  // local version ignores them.
  void AlterTable(const TTableDefinition& definition, bool noBackup, bool progressWanted,
                  bool dataLostWanted) override;
  void AddPrimaryIndex(const TIndexDesc& desc, bool dropDuplicates, bool dataLostWanted,
                       bool progressWanted) override;
  void AddSecondaryIndex(const TIndexDesc& desc, bool dropDuplicates, bool dataLostWanted,
                         bool progressWanted) override;
  void AddSecondaryIndexes(std::span<const TIndexDesc> descs, bool dropDuplicates,
                           bool dataLostWanted, bool progressWanted) override;
  void DeleteIndex(std::string_view name) override;
  void DeleteAllIndexes() override;
  void UpgradeTable(bool progressWanted, bool logWanted) override;
  std::int32_t OptimizeTable(std::string_view indexName, bool noBackup,
                             bool progressWanted) override;
  void CopyTable(std::string_view destination, std::string_view newName, bool copyIndexes,
                 bool progressWanted) override;
  std::vector<std::uint8_t> SaveToStream(bool progressWanted, std::uint8_t mode) override;
  void LoadFromStream(std::span<const std::uint8_t> stream, std::uint8_t reserved,
                      bool progressWanted, std::uint8_t mode) override;
  std::int32_t ImportTable(const TDelimitedTextOptions& options) override;
  std::int32_t ExportTable(const TDelimitedTextOptions& options) override;

 protected:
  // Protected, so code holding a TLocalTableMaintenance cannot call it directly; it is reached
  // through the base class.
  bool Repair(bool verifyOnly, bool adoptBlobIDs, bool forceIndexRebuild) override;
};

}  // namespace quarix
