/*
 * Forwards each maintenance request to the worker class that carries it out, on the cursor held as
 * cursor_. A worker is built as a temporary for one call and gone when the call returns, so
 * nothing is kept here between two operations. Related requests share a worker: creating,
 * deleting, renaming and emptying go to TTableCreate, copying and optimizing to TTableCopy, index
 * changes to TTableIndexes. Errors raised by a worker pass through to the caller, as nothing is
 * caught here.
 */
#include "engine/cursor/maintenance/local_table_maintenance.h"

#include "engine/cursor/maintenance/table_alter.h"
#include "engine/cursor/maintenance/table_copy.h"
#include "engine/cursor/maintenance/table_create.h"
#include "engine/cursor/maintenance/table_indexes.h"
#include "engine/cursor/maintenance/table_repair.h"
#include "engine/cursor/maintenance/table_streams.h"
#include "engine/cursor/maintenance/table_upgrade.h"

namespace quarix {

// The callbacks are the cursor's own here: whether they are wanted matters
// only to a server, which must be told to call back.
void TLocalTableMaintenance::AlterTable(const TTableDefinition& definition, bool noBackup,
                                        bool /*progressWanted*/, bool /*dataLostWanted*/) {
  // Only the definition and the backup choice reach the worker; the two unnamed flags have no
  // effect on a local run.
  TTableAlter(cursor_).Run(definition, noBackup);
}

void TLocalTableMaintenance::AddPrimaryIndex(const TIndexDesc& desc, bool dropDuplicates,
                                             bool /*dataLostWanted*/, bool /*progressWanted*/) {
  TTableIndexes(cursor_).AddPrimary(desc, dropDuplicates);
}

void TLocalTableMaintenance::AddSecondaryIndex(const TIndexDesc& desc, bool dropDuplicates,
                                               bool /*dataLostWanted*/, bool /*progressWanted*/) {
  TTableIndexes(cursor_).AddSecondary(desc, dropDuplicates);
}

void TLocalTableMaintenance::AddSecondaryIndexes(std::span<const TIndexDesc> descs,
                                                 bool dropDuplicates, bool /*dataLostWanted*/,
                                                 bool /*progressWanted*/) {
  // The whole span goes over in one call, rather than one AddSecondary for each descriptor, so the
  // worker sees all the new indexes together.
  TTableIndexes(cursor_).AddSecondaries(descs, dropDuplicates);
}

void TLocalTableMaintenance::DeleteIndex(std::string_view name) {
  TTableIndexes(cursor_).Delete(name);
}

void TLocalTableMaintenance::DeleteAllIndexes() { TTableIndexes(cursor_).DeleteAll(); }

void TLocalTableMaintenance::UpgradeTable(bool progressWanted, bool logWanted) {
  // Both flags are passed on here, unlike in AlterTable and the index methods: the upgrade worker
  // takes them as arguments of its own.
  TTableUpgrade(cursor_).Run(progressWanted, logWanted);
}

std::vector<std::uint8_t> TLocalTableMaintenance::SaveToStream(bool progressWanted,
                                                               std::uint8_t mode) {
  // The bytes are returned by value, so the caller owns them and they do not depend on the worker,
  // which ends with this statement.
  return TTableStreams(cursor_).Save(progressWanted, mode);
}

void TLocalTableMaintenance::LoadFromStream(std::span<const std::uint8_t> stream,
                                            std::uint8_t reserved, bool progressWanted,
                                            std::uint8_t mode) {
  // The reserved byte is handed on as it came; it is neither checked nor given a meaning at this
  // level.
  TTableStreams(cursor_).Load(stream, reserved, progressWanted, mode);
}

std::int32_t TLocalTableMaintenance::ImportTable(const TDelimitedTextOptions& options) {
  return TTableImportExport(cursor_).Import(options);
}

std::int32_t TLocalTableMaintenance::ExportTable(const TDelimitedTextOptions& options) {
  return TTableImportExport(cursor_).Export(options);
}

bool TLocalTableMaintenance::Repair(bool verifyOnly, bool adoptBlobIDs, bool forceIndexRebuild) {
  // The worker's result is returned unchanged, and the three switches keep their order, which
  // matters because they are all bool and a swap would still compile.
  return TTableRepair(cursor_).Run(verifyOnly, adoptBlobIDs, forceIndexRebuild);
}

std::int32_t TLocalTableMaintenance::OptimizeTable(std::string_view indexName, bool noBackup,
                                                   bool progressWanted) {
  return TTableCopy(cursor_).Optimize(indexName, noBackup, progressWanted);
}

void TLocalTableMaintenance::CopyTable(std::string_view destination, std::string_view newName,
                                       bool copyIndexes, bool progressWanted) {
  TTableCopy(cursor_).Copy(destination, newName, copyIndexes, progressWanted);
}

void TLocalTableMaintenance::CreateTable(const TTableDefinition& definition, bool replaceExisting) {
  TTableCreate(cursor_).Create(definition, replaceExisting);
}

void TLocalTableMaintenance::DeleteTable() { TTableCreate(cursor_).Delete(); }

void TLocalTableMaintenance::RenameTable(std::string_view newName) {
  TTableCreate(cursor_).Rename(newName);
}

void TLocalTableMaintenance::EmptyTable() { TTableCreate(cursor_).Empty(); }

}  // namespace quarix
