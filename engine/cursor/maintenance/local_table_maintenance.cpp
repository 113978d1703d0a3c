#include "engine/cursor/maintenance/local_table_maintenance.h"

#include "engine/cursor/maintenance/table_streams.h"
#include "engine/cursor/maintenance/table_upgrade.h"

namespace quarix {

void TLocalTableMaintenance::UpgradeTable(bool progressWanted, bool logWanted) {
  TTableUpgrade(cursor_).Run(progressWanted, logWanted);
}

std::vector<std::uint8_t> TLocalTableMaintenance::SaveToStream(bool progressWanted,
                                                               std::uint8_t mode) {
  return TTableStreams(cursor_).Save(progressWanted, mode);
}

void TLocalTableMaintenance::LoadFromStream(std::span<const std::uint8_t> stream,
                                            std::uint8_t reserved, bool progressWanted,
                                            std::uint8_t mode) {
  TTableStreams(cursor_).Load(stream, reserved, progressWanted, mode);
}

std::int32_t TLocalTableMaintenance::ImportTable(const TDelimitedTextOptions& options) {
  return TTableImportExport(cursor_).Import(options);
}

std::int32_t TLocalTableMaintenance::ExportTable(const TDelimitedTextOptions& options) {
  return TTableImportExport(cursor_).Export(options);
}

}  // namespace quarix
