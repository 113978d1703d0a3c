// Requests on a database the session opened: opening and closing it, its
// table names, transactions, and backup and restore inside its folder.
#include "engine/server/server_directory_requests.h"

#include <filesystem>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/storage/file_registry.h"
#include "engine/core/os/path_routines.h"
#include "engine/server/data_server.h"
#include "engine/server/server_session.h"

namespace quarix::server {

// A code that isn't handled here returns false with nothing read or answered, so the caller can
// still offer the request elsewhere.
bool TDirectoryRequests::Serve(TRequestCode code) {
  switch (code) {
    case REQUEST_GETTABLENAMES:
      Handle([&] { GetTableNames(); });
      return true;
    case REQUEST_OPENDATADIR:
      Handle([&] { OpenDataDir(); });
      return true;
    case REQUEST_CLOSEDATADIR:
      Handle([&] { CloseDataDir(); });
      return true;
    case REQUEST_STARTTRANS:
      Handle([&] { StartTransaction(); });
      return true;
    case REQUEST_COMMITTRANS:
      Handle([&] { Commit(); });
      return true;
    case REQUEST_ROLLBACKTRANS:
      Handle([&] { Rollback(); });
      return true;
    case REQUEST_BACKUP:
      Handle([&] { Backup(); });
      return true;
    case REQUEST_BACKUPINFO:
      Handle([&] { BackupInfo(); });
      return true;
    case REQUEST_RESTORE:
      Handle([&] { Restore(); });
      return true;
    case REQUEST_TABLEEXISTS:
      Handle([&] { TableExists(); });
      return true;
    default:
      return false;
  }
}

// Like the other handlers here, it finishes the engine's work before BeginReply, so an error
// raised there comes before any part of the reply is written.
void TDirectoryRequests::GetTableNames() {
  TDataDirectory* directory = ReadDirectory();
  std::vector<std::string> names;
  directory->GetTableNames(names);
  BeginReply();
  WriteNameList(names);
  EncodeReply();
}

void TDirectoryRequests::TableExists() {
  TDataDirectory* directory = ReadDirectory();
  const std::string table = ReadRequestText();
  const bool exists = directory->TableExists(table, false, false);
  BeginReply();
  WriteReplyNumber<std::uint8_t>(exists ? 1 : 0);
  EncodeReply();
}

// A memory database skips the configuration: it takes its path from the session and gets full
// rights. Any other name must resolve for this user, and its rights come from the configuration.
void TDirectoryRequests::OpenDataDir() {
  const std::string name = ReadRequestText();
  // Older peers send no such flag, so it is read only when the version promises it and stays false
  // otherwise.
  bool keepOpen = false;
  if (PeerVersion() >= kVersionKeepTablesOpen) keepOpen = ReadRequestNumber<std::uint8_t>() != 0;
  TServerSession& session = *DataSession();
  TDataSession& engine = session.EngineSession();
  const bool memory = IsMemoryDatabaseName(name);
  std::string path;
  std::uint32_t rights;
  if (memory) {
    path = session.MemoryPath();
    rights = TConfiguration::AllRights();
  } else {
    if (!Server().Configuration().ResolveDatabase(session.UserName(), name, path))
      RaiseError(QUARIX_REMOTENODB, {.DatabaseName = name});
    // Makes the path absolute and drops dot segments, so /srv/./x/../db is opened as /srv/db.
    path = std::filesystem::absolute(path).lexically_normal().string();
    rights = Server().Configuration().GetDatabaseRights(session.UserName(), name);
  }
  TDataDirectory* directory = engine.OpenDataDirectory(name, path, !memory, false, keepOpen);
  // If setting rights, adding the handle or building the reply fails, the client has no handle to
  // close, so the directory is closed here before the error goes on.
  try {
    directory->SetRights(rights);
    const std::uint32_t handle = session.AddDirectory(directory);
    BeginReply();
    WriteReplyNumber<std::uint32_t>(handle);
    WriteReplyNumber<std::uint8_t>(directory->ReadOnly() ? 1 : 0);
    EncodeReply();
  } catch (...) {
    engine.CloseDataDirectory(directory);
    throw;
  }
}

// Each call gives back one reference and closes the engine's directory once, matching one
// OpenDataDirectory. With two references on a handle, the first call leaves the handle and the
// client's objects in place; the second frees the objects, closes, and removes the handle.
void TDirectoryRequests::CloseDataDir() {
  const auto handle = ReadRequestNumber<std::uint32_t>();
  TServerSession& session = *DataSession();
  TDataDirectory* directory = session.FindDirectory(handle);
  if (directory == nullptr) RaiseError(QUARIX_REMOTEINVREQUEST);
  // With the client's last reference goes what it made there; statements
  // of other databases may still hold the directory itself.
  const bool last = session.ReleaseDirectory(handle);
  // Must come before the close below, while the directory these objects belong to is still held
  // open.
  if (last) session.FreeDirectoryObjects(directory);
  session.EngineSession().CloseDataDirectory(directory);
  if (last) session.RemoveDirectory(handle);
  BeginReply();
  EncodeReply();
}

void TDirectoryRequests::StartTransaction() {
  TDataDirectory* directory = ReadDirectory();
  std::vector<std::string> tables;
  if (PeerVersion() >= kVersionTransactionTables) tables = ReadNameList();
  // An empty list and a peer too old to send one both reach the engine as null, so it is not
  // handed an empty list.
  directory->StartTransaction(false, tables.empty() ? nullptr : &tables);
  BeginReply();
  EncodeReply();
}

void TDirectoryRequests::Commit() {
  TDataDirectory* directory = ReadDirectory();
  // The wire carries end before flush, but the engine's Commit takes flush first; swapping either
  // side silently exchanges the two.
  const bool end = ReadRequestNumber<std::uint8_t>() != 0;
  const bool flush = ReadRequestNumber<std::uint8_t>() != 0;
  directory->Commit(flush, end);
  BeginReply();
  EncodeReply();
}

void TDirectoryRequests::Rollback() {
  TDataDirectory* directory = ReadDirectory();
  directory->Rollback();
  BeginReply();
  EncodeReply();
}

namespace {

// The hook carries its target as void*, so the pointer registered with it must be exactly a
// TServerConnection*, as TBackupHooks passes.
void BackupProgressToClient(void* data, std::string_view label, std::uint16_t percent) {
  static_cast<TServerConnection*>(data)->SteppedProgressCallback(label, percent);
}
void BackupLogToClient(void* data, std::string_view line) {
  static_cast<TServerConnection*>(data)->LogCallback(line);
}

// The directory's backup hooks point at this connection for one request.
struct TBackupHooks {
  TDataDirectory* Directory;
  // A callback the client did not ask for is set to null rather than skipped, which also clears
  // whatever hook was there before.
  TBackupHooks(TDataDirectory* directory, TServerConnection* thread, bool progress, bool log)
      : Directory(directory) {
    directory->SetBackupProgressHook(progress ? thread : nullptr,
                                     progress ? BackupProgressToClient : nullptr);
    directory->SetBackupLogHook(log ? thread : nullptr, log ? BackupLogToClient : nullptr);
  }
  // Runs on an exception too, so the directory does not keep a pointer to this connection after
  // the request.
  ~TBackupHooks() {
    Directory->SetBackupProgressHook(nullptr, nullptr);
    Directory->SetBackupLogHook(nullptr, nullptr);
  }
};

}  // namespace

// The right is checked before the file name is even read, and the name is confined to the
// database's folder before the engine sees it. Values must be read in the order the client wrote
// them, whatever order the engine call takes.
void TDirectoryRequests::Backup() {
  TDataDirectory* directory = ReadDirectory();
  CheckRight(DataSession()->UserName(), directory, kRightBackup);
  const std::string file = ConfinedFileName(directory, ReadRequestText());
  const std::string description = ReadRequestText();
  const auto compression = ReadRequestNumber<std::uint8_t>();
  const std::vector<std::string> tables = ReadNameList();
  const bool progress = ReadRequestNumber<std::uint8_t>() != 0;
  const bool log = ReadRequestNumber<std::uint8_t>() != 0;
  bool ok;
  {
    // The inner scope removes the hooks before the reply begins, so no progress or log callback
    // can fall in the middle of it.
    TBackupHooks hooks(directory, &Connection(), progress, log);
    // The engine takes log before progress, the reverse of the order on the wire.
    ok = directory->Backup(file, description, log, progress, tables, compression);
  }
  SetReplyCode(0);
  BeginReply();
  // A backup that returns false is still a normal reply, with flag 0; only raised errors take the
  // other way out.
  WriteReplyNumber<std::uint8_t>(ok ? 1 : 0);
  EncodeReply();
}

// Asks for the restore right, not the backup right. When the engine returns false, the
// description, time and table list are still sent, since the client reads the reply by position.
void TDirectoryRequests::BackupInfo() {
  TDataDirectory* directory = ReadDirectory();
  CheckRight(DataSession()->UserName(), directory, kRightRestore);
  const std::string file = ConfinedFileName(directory, ReadRequestText());
  std::string description;
  std::vector<std::string> tables;
  TDateTime time = 0;
  const bool ok = directory->GetBackupInfo(file, description, tables, time);
  BeginReply();
  WriteReplyNumber<std::uint8_t>(ok ? 1 : 0);
  WriteReplyText(description);
  WriteReplyNumber<double>(time);
  WriteNameList(tables);
  EncodeReply();
}

// Follows Backup, but the request has no description or compression, so the table list comes
// directly after the file name.
void TDirectoryRequests::Restore() {
  TDataDirectory* directory = ReadDirectory();
  CheckRight(DataSession()->UserName(), directory, kRightRestore);
  const std::string file = ConfinedFileName(directory, ReadRequestText());
  const std::vector<std::string> tables = ReadNameList();
  const bool progress = ReadRequestNumber<std::uint8_t>() != 0;
  const bool log = ReadRequestNumber<std::uint8_t>() != 0;
  bool ok;
  {
    TBackupHooks hooks(directory, &Connection(), progress, log);
    // Here too log goes before progress, although progress was read first.
    ok = directory->Restore(file, tables, log, progress);
  }
  SetReplyCode(0);
  BeginReply();
  WriteReplyNumber<std::uint8_t>(ok ? 1 : 0);
  EncodeReply();
}

}  // namespace quarix::server
