// Table maintenance through a cursor: creating, altering, repairing,
// upgrading, copying and streaming a table. The work is local on a local
// session and one request to the server on a remote one; which of the two
// is chosen once, when the maintenance object is made for the cursor, so no
// operation asks again.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/data_table.h"
#include "engine/cursor/maintenance/table_import_export.h"

namespace quarix {

class TDataCursor;

class TTableMaintenance {
 public:
  virtual ~TTableMaintenance() = default;
  // The local or the remote implementation, as the cursor's session is.
  static std::unique_ptr<TTableMaintenance> For(TDataCursor& cursor);

  // Creates the table the cursor names from the definition (TTableCreate);
  // the word parameters set on the cursor go into its text index.
  virtual void CreateTable(const TTableDefinition& definition, bool replaceExisting) = 0;
  virtual void DeleteTable() = 0;
  virtual void RenameTable(std::string_view newName) = 0;
  virtual void EmptyTable() = 0;

  // Changes the closed table's structure to the definition (TTableAlter);
  // the progress and data-lost callbacks set on the cursor are called when
  // wanted.
  virtual void AlterTable(const TTableDefinition& definition, bool noBackup, bool progressWanted,
                          bool dataLostWanted) = 0;

  // Indexes of the open table (TTableIndexes). A build asks the data-lost
  // callback about records that repeat a unique key unless they are to be
  // dropped; a remote cursor is opened again on the new index list.
  virtual void AddPrimaryIndex(const TIndexDesc& desc, bool dropDuplicates, bool dataLostWanted,
                               bool progressWanted) = 0;
  virtual void AddSecondaryIndex(const TIndexDesc& desc, bool dropDuplicates, bool dataLostWanted,
                                 bool progressWanted) = 0;
  // Each index as AddSecondaryIndex adds it, in order (an index that fails
  // stops the rest, those before it stay); a local table reads its records
  // once for all of them.
  virtual void AddSecondaryIndexes(std::span<const TIndexDesc> descs, bool dropDuplicates,
                                   bool dataLostWanted, bool progressWanted) {
    for (const TIndexDesc& desc : descs)
      AddSecondaryIndex(desc, dropDuplicates, dataLostWanted, progressWanted);
  }
  // An empty name is the primary index.
  virtual void DeleteIndex(std::string_view name) = 0;
  virtual void DeleteAllIndexes() = 0;

  // Checks the table's files and, unless only verifying, mends what it
  // finds (TTableRepair); true when nothing was found wrong.
  bool RepairTable(bool verifyOnly, bool adoptBlobIDs = false, bool forceIndexRebuild = false) {
    return Repair(verifyOnly, adoptBlobIDs, forceIndexRebuild);
  }
  bool VerifyTable(bool forceIndexRebuild = false) {
    return Repair(true, false, forceIndexRebuild);
  }

  // Packs the closed table's records in the order of an index (TTableCopy);
  // the number of records written, 0 on a remote session.
  virtual std::int32_t OptimizeTable(std::string_view indexName, bool noBackup,
                                     bool progressWanted) = 0;
  // Writes the open cursor's visible records into a new table.
  virtual void CopyTable(std::string_view destination, std::string_view newName, bool copyIndexes,
                         bool progressWanted) = 0;

  // Rewrites a table of an older file format in the current one; the old
  // files stay beside it under the upgrade extensions.
  virtual void UpgradeTable(bool progressWanted, bool logWanted) = 0;

  // The field definitions and records of the cursor as one byte block, in
  // one of TTableStreams' modes, and loading such a block into the table.
  virtual std::vector<std::uint8_t> SaveToStream(bool progressWanted, std::uint8_t mode) = 0;
  virtual void LoadFromStream(std::span<const std::uint8_t> stream, std::uint8_t reserved,
                              bool progressWanted, std::uint8_t mode) = 0;

  // Delimited text: the number of records appended, or written.
  virtual std::int32_t ImportTable(const TDelimitedTextOptions& options) = 0;
  virtual std::int32_t ExportTable(const TDelimitedTextOptions& options) = 0;

 protected:
  virtual bool Repair(bool verifyOnly, bool adoptBlobIDs, bool forceIndexRebuild) = 0;

  explicit TTableMaintenance(TDataCursor& cursor) noexcept : cursor_(cursor) {}
  TDataCursor& cursor_;
};

}  // namespace quarix
