#include "engine/cursor/maintenance/table_maintenance.h"

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/local_table_maintenance.h"
#include "engine/cursor/maintenance/remote_table_maintenance.h"

namespace quarix {

std::unique_ptr<TTableMaintenance> TTableMaintenance::For(TDataCursor& cursor) {
  // A cursor of a remote session has its counterpart on the server from
  // the start, so its handle tells the two apart.
  if (cursor.RemoteHandle() != 0) return std::make_unique<TRemoteTableMaintenance>(cursor);
  return std::make_unique<TLocalTableMaintenance>(cursor);
}

}  // namespace quarix
