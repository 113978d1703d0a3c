// Table maintenance of a remote cursor: the definitions travel as the
// server's engine takes them, and the server's cursor does the work while
// the progress, log and data-lost questions come back as callbacks.
#pragma once

#include "engine/cursor/maintenance/table_maintenance.h"

namespace quarix {

class TRemoteTableMaintenance final : public TTableMaintenance {
 public:
  explicit TRemoteTableMaintenance(TDataCursor& cursor) noexcept : TTableMaintenance(cursor) {}

  void CreateTable(const TTableDefinition& definition, bool replaceExisting) override;
  void DeleteTable() override;
  void RenameTable(std::string_view newName) override;
  void EmptyTable() override;
  void AlterTable(const TTableDefinition& definition, bool noBackup, bool progressWanted,
                  bool dataLostWanted) override;
  void AddPrimaryIndex(const TIndexDesc& desc, bool dropDuplicates, bool dataLostWanted,
                       bool progressWanted) override;
  void AddSecondaryIndex(const TIndexDesc& desc, bool dropDuplicates, bool dataLostWanted,
                         bool progressWanted) override;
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
  bool Repair(bool verifyOnly, bool adoptBlobIDs, bool forceIndexRebuild) override;

 private:
  // Delete or rename of the named table.
  void NamedTableRequest(std::uint16_t code, std::string_view second = {});
  // Whether the cursor has a progress callback for the server to call.
  bool ProgressWanted() const noexcept;
  // Adds the index when desc is given, else deletes the named one or all.
  void IndexRequest(std::uint16_t code, const TIndexDesc* desc, std::string_view name,
                    bool dataLostWanted, bool progressWanted);
  std::int32_t DelimitedText(std::uint16_t code, const TDelimitedTextOptions& options);
};

}  // namespace quarix
