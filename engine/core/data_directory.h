// One open database of a session: a folder of table files, or the in-memory
// database "Memory". The session shares one object per folder and counts
// its opens; the directory knows the cursors and SQL statements opened in
// it and frees those still registered when it goes.
//
// This is the directory's frame. The table registry, the table operations,
// transactions and the lock file hang from the marked places below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_hooks.h"
#include "engine/expr/safe_object.h"

namespace quarix {

class TDataSession;
class TDataCursor;
class TQueryStatement;
class TServerThread;
class TOwnedComponent;

// Database names are cut to this many characters.
inline constexpr std::size_t kMaxDatabaseNameLength = 60;

// Backup and restore report through these.
using TBackupProgressProc = void(void* data, std::string_view label, std::uint16_t percent);
using TBackupLogProc = void(void* data, std::string_view line);

class TDataDirectory : public TSafeObject {
 public:
  // The path as the session made it: empty, or with one trailing '/'.
  TDataDirectory(TDataSession& session, std::string_view directoryPath,
                 std::string_view databaseName);
  ~TDataDirectory() override;

  TDataSession& Session() const noexcept { return *session_; }
  // As given, cut to 60 characters.
  const std::string& DatabaseName() const noexcept { return databaseName_; }
  const std::string& DirectoryPath() const noexcept { return directoryPath_; }
  // The name that engine errors carry: the database name on sessions that
  // the database server runs for clients, else the path without its
  // trailing '/'.
  std::string GetDatabaseName() const;
  // Tables of the in-memory database are engine memory files.
  bool IsMemory() const noexcept { return memory_; }
  bool ReadOnly() const noexcept { return readOnly_; }
  bool KeepTablesOpen() const noexcept { return keepTablesOpen_; }
  void SetKeepTablesOpen(bool on) noexcept { keepTablesOpen_ = on; }

  // One reference per open through the session; never below 0.
  std::int32_t RefCount() const noexcept { return refCount_; }
  void IncRef() noexcept { ++refCount_; }
  void DecRef() noexcept {
    if (refCount_ > 0) --refCount_;
  }

  // Cursors and statements register while they live. Registering twice, or
  // removing what is not registered, changes nothing.
  void AddCursor(TDataCursor* cursor);
  void RemoveCursor(TDataCursor* cursor) noexcept;
  std::size_t CursorCount() const noexcept { return cursors_.size(); }
  void AddStatement(TQueryStatement* statement);
  void RemoveStatement(TQueryStatement* statement) noexcept;
  std::size_t StatementCount() const noexcept { return statements_.size(); }

  void SetBackupProgressHook(void* data, TBackupProgressProc* proc) noexcept {
    backupProgressHook_.Set(data, proc);
  }
  void SetBackupLogHook(void* data, TBackupLogProc* proc) noexcept {
    backupLogHook_.Set(data, proc);
  }
  const TEngineHook<TBackupProgressProc>& BackupProgressHook() const noexcept {
    return backupProgressHook_;
  }
  const TEngineHook<TBackupLogProc>& BackupLogHook() const noexcept { return backupLogHook_; }

  // Points the installed backup hooks and the registered statements at the
  // thread that now serves the client.
  void SetCallbackThread(TServerThread* thread) noexcept;

  // The server's component for this database, freed with the directory.
  TOwnedComponent* OwnedComponent() const noexcept { return component_.get(); }
  void SetOwnedComponent(std::unique_ptr<TOwnedComponent> component) noexcept;

 private:
  TDataSession* session_;
  std::string databaseName_;
  std::string directoryPath_;
  bool memory_ = false;
  // Taken from the lock file's locking-off flag once the lock file is
  // opened here.
  bool readOnly_ = false;
  bool keepTablesOpen_ = false;

  // ---- Lock file, table registry and transaction state go here ----

  std::vector<TDataCursor*> cursors_;
  std::vector<TQueryStatement*> statements_;
  std::int32_t refCount_ = 0;
  TEngineHook<TBackupProgressProc> backupProgressHook_;
  TEngineHook<TBackupLogProc> backupLogHook_;
  std::unique_ptr<TOwnedComponent> component_;
};

}  // namespace quarix
