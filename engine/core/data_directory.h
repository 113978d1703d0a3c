// One open database of a session: a folder of table files, or the in-memory
// database "Memory". The session shares one object per folder and counts
// its opens; the directory knows the cursors and SQL statements opened in
// it and frees those still registered when it goes.
//
// The directory keeps the registry of its shared table objects, sorted by
// name, opens its lock file and runs transactions: restricted ones over a
// list of tables, each holding its own transaction byte, and whole-directory
// ones, which hold every transaction byte of the lock file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/directory_member.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/safe_object.h"
#include "platform/db/date_time.h"

namespace quarix {

class TDataSession;
class TOwnedComponent;
class TDataTable;
class TDataDirectoryLocks;
struct TTableDefinition;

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

  // ---- Lock file ----
  // None for a directory of a remote session.
  TDataDirectoryLocks* Locks() const noexcept { return locks_.get(); }

  // ---- Tables ----
  // Names are compared without the blanks around them, without regard to
  // case and with or without the data extension: "Diario" and
  // "DIARIO.dat" are one table.

  // The names of the directory's data files, without extension.
  void GetTableNames(std::vector<std::string>& names) const;
  bool TableExists(std::string_view tableName, bool registryOnly, bool temporary) const;
  // A table name with the data extension that no table of the directory
  // has yet: the first five digits of the thread id and a counter.
  std::string MakeTempTableName() const;
  // The registry entry, or where a new entry belongs.
  bool FindTable(std::string_view tableName, std::size_t& position) const;
  TDataTable* FindTable(std::string_view tableName) const;
  std::size_t TableCount() const noexcept { return tables_.size(); }
  TDataTable& TableAt(std::size_t index) const { return *tables_.at(index); }

  // The new table is exclusive and open with one reference.
  TDataTable& CreateTable(std::string_view tableName, std::string_view displayName, bool temporary,
                          const TTableDefinition& definition);
  // The source-table and result-table flags are the opening cursor's: its
  // open is counted only when they are equal, and a result table never
  // joins a running transaction.
  TDataTable& OpenTable(std::string_view tableName, std::string_view displayName,
                        bool verifyHeaders, bool noReference, bool sourceTable, bool resultTable,
                        bool temporary, bool exclusive, bool forRepair = false,
                        bool verifyOnly = false);
  void CloseTable(TDataTable& table, bool discardTemporary, bool keepReference, bool sourceTable,
                  bool resultTable);
  // A table in use, here or in another process, is neither renamed nor
  // deleted (11013).
  void RenameTable(std::string_view tableName, const TDataDirectory& target, bool toBackupNames,
                   std::string_view newName);
  void DeleteTable(std::string_view tableName);
  // Raises 11013 with the table name when the directory is read-only.
  void CheckWritable(std::string_view tableName) const;
  // Frees every registered table that nothing holds, last first.
  void CloseIdleTables() noexcept;

  // ---- Transactions ----
  // With table names, a transaction over those tables (opened when they
  // are not); without, over the whole directory. Nothing happens in a
  // read-only directory or while a transaction runs. A start that fails
  // leaves no transaction and no transaction lock behind.
  void StartTransaction(bool noRequest = false,
                        const std::vector<std::string>* tableNames = nullptr);
  // Without end, the changes are written and the transaction goes on with
  // its locks held.
  void Commit(bool forceOSFlush, bool endTransaction, bool noRequest = false);
  void Rollback(bool noRequest = false);
  // Structure changes, backups and restores end a running transaction
  // first.
  void CommitPendingTransaction();
  bool InTransaction() const noexcept { return inTransaction_; }
  bool RestrictedTransaction() const noexcept { return restricted_; }
  const std::vector<TDataTable*>& TransactionTables() const noexcept { return transTables_; }

  // Cursors and statements register while they live. Registering twice, or
  // removing what is not registered, changes nothing.
  void AddCursor(TDirectoryMember* cursor);
  void RemoveCursor(TDirectoryMember* cursor) noexcept;
  std::size_t CursorCount() const noexcept { return cursors_.size(); }
  void AddStatement(TDirectoryMember* statement);
  void RemoveStatement(TDirectoryMember* statement) noexcept;
  std::size_t StatementCount() const noexcept { return statements_.size(); }
  // Frees the statements still registered, last first.
  void FreeStatements() noexcept;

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

  // ---- Backup and restore (table_backup.h) ----
  // None of them raises: a failure is logged through the backup log hook
  // and answers false. The want flags matter only to a server, which sends
  // the log and progress back to its client.
  bool Backup(std::string_view backupFileName, std::string_view description, bool wantLog,
              bool wantProgress, const std::vector<std::string>& tableNames,
              std::uint8_t compressionLevel);
  bool GetBackupInfo(std::string_view backupFileName, std::string& description,
                     std::vector<std::string>& tableNames, TDateTime& backupTime);
  bool Restore(std::string_view backupFileName, const std::vector<std::string>& tableNames,
               bool wantLog, bool wantProgress);
  // The label is the table name with " (data)", " (indexes)" or " (BLOBs)"
  // after the file's extension; other files report nothing.
  void ReportBackupProgress(std::string_view fileName, std::uint16_t percent);
  void ReportBackupLog(std::string_view text);

  // Points the installed backup hooks and the registered cursors and
  // statements at the thread that now serves the client (opaque here).
  void SetCallbackThread(void* owner) noexcept;

  // The server's component for this database, freed with the directory.
  TOwnedComponent* OwnedComponent() const noexcept { return component_.get(); }
  void SetOwnedComponent(std::unique_ptr<TOwnedComponent> component) noexcept;

  // ---- Remote sessions ----
  // The handle by which the server names this directory.
  std::uint32_t RemoteHandle() const noexcept { return remoteHandle_; }
  void SetRemoteHandle(std::uint32_t handle, bool readOnly) noexcept {
    remoteHandle_ = handle;
    readOnly_ = readOnly;
  }
  // The database rights the server granted the user; all for local use.
  std::uint32_t Rights() const noexcept { return rights_; }
  void SetRights(std::uint32_t rights) noexcept { rights_ = rights; }

 private:
  // Checks the headers of a table object reused by a new open against the
  // disk (data_directory.cpp).
  void CatchUpReusedTable(TDataTable& table);
  // The remote roads of the operations above (remote_directory.cpp).
  void RemoteGetTableNames(std::vector<std::string>& names) const;
  bool RemoteTableExists(std::string_view tableName) const;
  void RemoteStartTransaction(const std::vector<std::string>* tableNames);
  void RemoteCommit(bool forceOSFlush, bool endTransaction);
  void RemoteRollback();
  bool RemoteBackup(std::string_view backupFileName, std::string_view description, bool wantLog,
                    bool wantProgress, const std::vector<std::string>& tableNames,
                    std::uint8_t compressionLevel);
  bool RemoteGetBackupInfo(std::string_view backupFileName, std::string& description,
                           std::vector<std::string>& tableNames, TDateTime& backupTime);
  bool RemoteRestore(std::string_view backupFileName, const std::vector<std::string>& tableNames,
                     bool wantLog, bool wantProgress);
  // Sends the finished request and serves the stepped-progress and log
  // callbacks of a backup or restore until the reply comes.
  void RemoteSendAndWait(bool repeatable) const;

  std::uint32_t remoteHandle_ = 0;
  std::uint32_t rights_ = 0x7FF;

  friend class TTableBackup;

  TDataSession* session_;
  std::string databaseName_;
  std::string directoryPath_;
  bool memory_ = false;
  // Taken from the lock file's locking-off flag once the lock file is
  // opened here.
  bool readOnly_ = false;
  bool keepTablesOpen_ = false;

  std::string RegistryKey(std::string_view tableName) const;
  // 11013 for a table that is in use or a directory that is read-only.
  [[noreturn]] void RaiseTableRefused(std::string_view tableName) const;
  void RemoveTable(std::size_t position) noexcept;
  // Closes the files of an idle registered table so that they can be
  // renamed or deleted; a table in use raises 11013.
  void CloseForFileChange(TDataTable& table, std::string_view tableName);
  void RollbackTables(const std::vector<TDataTable*>& tables) noexcept;

  std::unique_ptr<TDataDirectoryLocks> locks_;
  // Sorted by RegistryKey.
  std::vector<std::unique_ptr<TDataTable>> tables_;
  std::vector<TDataTable*> transTables_;
  bool inTransaction_ = false;
  bool restricted_ = false;

  std::vector<TDirectoryMember*> cursors_;
  std::vector<TDirectoryMember*> statements_;
  std::int32_t refCount_ = 0;
  TEngineHook<TBackupProgressProc> backupProgressHook_;
  TEngineHook<TBackupLogProc> backupLogHook_;
  std::unique_ptr<TOwnedComponent> component_;
};

}  // namespace quarix
