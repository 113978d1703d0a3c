// A result set kept as a table of its own: the result cursor's rows and
// the indexes that refer only to copied fields, with progress relayed. On
// a server session the database is a server database name, checked for
// the right to create tables there.
#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_error.h"
#include "engine/core/util/scope_exit.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "engine/sql/data_query.h"
#include "engine/sql/run/query_executor.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

constexpr std::uint8_t kCreateRight = 4;

void RelayProgress(void* data, std::uint16_t percent) {
  static_cast<TDataQuery*>(data)->Statement->DoProgress(percent);
}

}  // namespace

void TQueryExecutor::SaveResult(std::string_view databaseName, std::string_view tableName) {
  TDataCursor& cursor =
      query_.ResultLive ? *query_.GetFirstSourceTable()->Cursor : *query_.ResultCursor;
  TDataSession& session = query_.GetSession();
  TDataDirectory& statementDirectory = query_.GetDirectory();
  std::string destination;
  TDataDirectory* checked = nullptr;
  if (databaseName.empty()) {
    // The statement's database, not the folder a canned result lives in.
    destination = statementDirectory.IsMemory() ? "Memory" : statementDirectory.DirectoryPath();
    if (session.IsServerSession()) query_.CheckRights(&statementDirectory);
  } else if (session.IsServerSession()) {
    std::string path;
    if (SameTextFold(databaseName, statementDirectory.DatabaseName()))
      path = statementDirectory.DirectoryPath();
    else
      session.ResolveDatabaseDirectory(databaseName, path);
    if (path.empty()) RaiseError(QUARIX_REMOTENODB, {.DatabaseName = databaseName});
    checked = session.OpenDataDirectory(databaseName, path, true, false, false);
    destination = path;
  } else {
    destination = std::string(databaseName);
  }
  TScopeExit release([&session, &checked] {
    if (checked != nullptr) session.CloseDataDirectory(checked);
  });
  if (checked != nullptr) {
    std::uint32_t rights = checked->Rights();
    session.GetDatabaseRights(checked->DatabaseName(), rights);
    checked->SetRights(rights);
    session.CheckRights(checked, kCreateRight);
  }
  cursor.SetProgressCallback(&RelayProgress, &query_);
  TTableMaintenance::For(cursor)->CopyTable(destination, tableName, true, false);
}

}  // namespace quarix
