// Tables a killed server may have left half-written are checked before
// anybody is served from them: a table whose indexes no longer match its
// records refuses appends and stops reads until it is repaired.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/os/os_files.h"
#include "engine/core/util/scope_exit.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "engine/server/configuration.h"
#include "engine/server/data_server.h"
#include "engine/server/server_log.h"

namespace quarix::server {
namespace {

// What verify and repair say about one table, for the log.
struct TFindings {
  std::vector<std::string> Lines;
};

void CollectFinding(void* data, std::string_view text) {
  static_cast<TFindings*>(data)->Lines.emplace_back(text);
}

// The findings alone: a log record holds one short line, which the
// dated start and end of each run would fill.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (line.empty() || line.find(" started at ") != std::string::npos ||
        line.find(" completed at ") != std::string::npos)
      continue;
    if (!text.empty()) text += "; ";
    text += line;
  }
  return text;
}

}  // namespace

std::string TDataServer::RunningMarker() {
  const std::string config = Configuration().FileName();
  return config.empty() ? std::string() : config + ".running";
}

void TDataServer::CheckTablesAfterUncleanStop() {
  const std::string marker = RunningMarker();
  if (marker.empty()) return;
  if (OSFileExists(marker)) {
    LogServerEvent(kLogWarning, kLogCategoryStart,
                   "The server did not stop cleanly: verifying the tables of its databases");
    for (const std::string& database : Configuration().GetDatabaseNames({}, false)) {
      std::string description, directory;
      if (!Configuration().GetDatabase(database, description, directory) || directory.empty())
        continue;
      try {
        CheckDatabaseTables(database, ExpandDirectory(directory));
      } catch (const std::exception& e) {
        LogServerEvent(
            kLogError, kLogCategoryStart,
            "Could not verify the tables of database " + database + " [" + e.what() + "]");
      }
    }
  }
  // Removed again by a clean stop; what stays tells the next start.
  WriteRunningMarker(marker);
}

// A server that could not leave the marker would not know after a crash
// that its tables need checking, so it does not start: the reason goes to
// the log and, through the start's failure, to whoever started it. The
// process number is written and flushed so that a full disk shows here and
// not later.
void TDataServer::WriteRunningMarker(const std::string& marker) {
  const std::string text = std::to_string(::getpid()) + "\n";
  int error = 0;
  const int file = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) {
    error = errno;
  } else {
    errno = 0;
    if (::write(file, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      error = errno != 0 ? errno : ENOSPC;
    else if (::fsync(file) != 0)
      error = errno;
    if (::close(file) != 0 && error == 0) error = errno;
  }
  if (error == 0) return;
  // What was left of it only costs the next start a check of the tables.
  const std::string reason =
      "cannot write " + marker + ", which marks the server as running: " + std::strerror(error);
  LogServerEvent(kLogError, kLogCategoryStart, reason);
  throw std::runtime_error(reason);
}

void TDataServer::CheckDatabaseTables(const std::string& database, const std::string& directory) {
  TDataEngine& engine = GetEngine();
  TDataSession* session = engine.CreateSession();
  TScopeExit freeSession([&] { engine.FreeSession(session); });
  TDataDirectory* folder = session->OpenDataDirectory(database, directory);
  std::vector<std::string> tables;
  folder->GetTableNames(tables);
  for (const std::string& table : tables) {
    TFindings verified, repaired;
    try {
      TDataCursor cursor(*folder);
      cursor.SetTableName(table);
      cursor.SetExclusive(true);
      cursor.SetLogCallback(&CollectFinding, &verified);
      if (TTableMaintenance::For(cursor)->RepairTable(true)) continue;
      cursor.SetLogCallback(&CollectFinding, &repaired);
      const std::string name = "Table " + table + " of database " + database;
      LogServerEvent(kLogWarning, kLogCategoryStart,
                     name + " was left unsound by an unclean stop: " + Joined(verified.Lines));
      TTableMaintenance::For(cursor)->RepairTable(false);
      LogServerEvent(kLogWarning, kLogCategoryStart, name + " repaired: " + Joined(repaired.Lines));
    } catch (const std::exception& e) {
      LogServerEvent(kLogError, kLogCategoryStart,
                     "Table " + table + " of database " + database +
                         " could not be verified after an unclean stop [" + e.what() + "]");
    }
  }
}

}  // namespace quarix::server
