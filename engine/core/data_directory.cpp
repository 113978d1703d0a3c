#include "engine/core/data_directory.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/locks/directory_locks.h"
#include "engine/core/engine_error.h"
#include "engine/core/storage/file_registry.h"
#include "engine/core/text/number_text.h"
#include "engine/core/os/os_system.h"
#include "engine/core/os/path_routines.h"
#include "engine/core/text/string_routines.h"
#include "engine/core/storage/table_backup.h"
#include "platform/db/charset.h"

namespace quarix {

TDataDirectory::TDataDirectory(TDataSession& session, std::string_view directoryPath,
                               std::string_view databaseName)
    : session_(&session),
      databaseName_(LeftChars(databaseName, kMaxDatabaseNameLength)),
      directoryPath_(NormalizePathDelimiters(directoryPath)),
      memory_(IsMemoryDatabaseName(databaseName_)) {
  if (session.Remote()) return;
  locks_ = std::make_unique<TDataDirectoryLocks>(directoryPath_, memory_, GetDatabaseName());
  locks_->OpenLockFile([this](std::vector<std::string>& names) { GetTableNames(names); });
  // A lock file that cannot be written cannot keep other processes out:
  // nothing is written here then.
  readOnly_ = locks_->LockingOff();
}

TDataDirectory::~TDataDirectory() {
  // No handle may reach the directory while it takes its objects down.
  Invalidate();
  if (inTransaction_ && !session_->Remote()) {
    try {
      Rollback(true);
    } catch (...) {
      // The tables go below whatever the rollback met.
    }
  }

  FreeStatements();
  // The cursors still registered go before the tables they refer to; each
  // would remove itself, so it is taken off the list first.
  while (!cursors_.empty()) {
    TDirectoryMember* cursor = cursors_.back();
    cursors_.pop_back();
    delete cursor;
  }
  // The tables give their lock slots back before the lock file goes.
  while (!tables_.empty()) RemoveTable(tables_.size() - 1);
  locks_.reset();
  component_.reset();
}

std::string TDataDirectory::GetDatabaseName() const {
  if (session_->Remote() || session_->IsServerSession()) return databaseName_;
  return RemoveTrailingDelimiter(directoryPath_);
}

void TDataDirectory::AddCursor(TDirectoryMember* cursor) {
  if (cursor == nullptr || std::find(cursors_.begin(), cursors_.end(), cursor) != cursors_.end())
    return;
  cursors_.push_back(cursor);
}

void TDataDirectory::RemoveCursor(TDirectoryMember* cursor) noexcept {
  const auto it = std::find(cursors_.begin(), cursors_.end(), cursor);
  if (it != cursors_.end()) cursors_.erase(it);
}

void TDataDirectory::AddStatement(TDirectoryMember* statement) {
  if (statement == nullptr ||
      std::find(statements_.begin(), statements_.end(), statement) != statements_.end())
    return;
  statements_.push_back(statement);
}

void TDataDirectory::FreeStatements() noexcept {
  // Each statement would remove itself; taking it off the list before
  // freeing it keeps this loop finite whatever its destructor does.
  while (!statements_.empty()) {
    TDirectoryMember* statement = statements_.back();
    statements_.pop_back();
    delete statement;
  }
}

void TDataDirectory::RemoveStatement(TDirectoryMember* statement) noexcept {
  const auto it = std::find(statements_.begin(), statements_.end(), statement);
  if (it != statements_.end()) statements_.erase(it);
}

void TDataDirectory::SetCallbackThread(void* owner) noexcept {
  void* const data = owner;
  // Both backup hooks: the thread they were installed with may be gone.
  if (backupProgressHook_.IsSet()) backupProgressHook_.Owner = data;
  if (backupLogHook_.IsSet()) backupLogHook_.Owner = data;
  for (TDirectoryMember* cursor : cursors_) cursor->SetCallbackThread(owner);
  for (TDirectoryMember* statement : statements_) statement->SetCallbackThread(owner);
}

// ---- Table registry ----

std::string TDataDirectory::RegistryKey(std::string_view tableName) const {
  return std::string(
      TrimBlanks(RemoveFileExt(TrimBlanks(tableName), session_->Engine().TableDataExtension)));
}

bool TDataDirectory::FindTable(std::string_view tableName, std::size_t& position) const {
  const std::string key = RegistryKey(tableName);
  const auto it = std::lower_bound(tables_.begin(), tables_.end(), key,
                                   [this](const auto& table, const std::string& k) {
                                     return CompareTextFold(RegistryKey(table->Name()), k) < 0;
                                   });
  position = static_cast<std::size_t>(it - tables_.begin());
  return it != tables_.end() && CompareTextFold(RegistryKey((*it)->Name()), key) == 0;
}

TDataTable* TDataDirectory::FindTable(std::string_view tableName) const {
  std::size_t position = 0;
  return FindTable(tableName, position) ? tables_[position].get() : nullptr;
}

void TDataDirectory::RemoveTable(std::size_t position) noexcept {
  std::unique_ptr<TDataTable> table = std::move(tables_[position]);
  tables_.erase(tables_.begin() + static_cast<std::ptrdiff_t>(position));
  std::erase(transTables_, table.get());
}

void TDataDirectory::GetTableNames(std::vector<std::string>& names) const {
  if (session_->Remote()) return RemoteGetTableNames(names);
  GetFileRegistry().GetFileNames(
      memory_, directoryPath_ + "*" + session_->Engine().TableDataExtension, names, false);
}

bool TDataDirectory::TableExists(std::string_view tableName, bool registryOnly,
                                 bool temporary) const {
  if (session_->Remote()) return RemoteTableExists(tableName);
  const TDataEngine& engine = session_->Engine();
  const std::string name =
      ApplyFileExt(tableName, engine.TableDataExtension,
                   temporary ? engine.TableDataTempExtension : engine.TableDataExtension);
  if (FindTable(name) != nullptr) return true;
  if (registryOnly) return false;
  return GetFileRegistry().FileExists(directoryPath_ + name, memory_);
}

std::string TDataDirectory::MakeTempTableName() const {
  const std::string prefix = std::to_string(OSGetCurrentThreadID()).substr(0, 5);
  const std::string& extension = session_->Engine().TableDataExtension;
  for (std::uint32_t n = 0; n <= UINT16_MAX; ++n) {
    std::string name = prefix + std::to_string(n) + extension;
    if (!TableExists(name, false, true)) return name;
  }
  // Every name of this thread is taken; counting on would only wrap round.
  RaiseError(QUARIX_INTERNALLIMIT, {.DatabaseName = GetDatabaseName()});
}

void TDataDirectory::RaiseTableRefused(std::string_view tableName) const {
  const std::string database = GetDatabaseName();
  const std::string table = LeftChars(TrimBlanks(tableName), kMaxErrorTableNameLength);
  RaiseError(QUARIX_OSEACCES, {.DatabaseName = database, .TableName = table});
}

void TDataDirectory::CheckWritable(std::string_view tableName) const {
  if (!readOnly_) return;
  RaiseTableRefused(tableName);
}

TDataTable& TDataDirectory::CreateTable(std::string_view tableName, std::string_view displayName,
                                        bool temporary, const TTableDefinition& definition) {
  CheckWritable(tableName);
  std::size_t position = 0;
  std::unique_ptr<TDataTable> created;
  TDataTable* table = nullptr;
  if (FindTable(tableName, position)) {
    table = tables_[position].get();
    if (table->RefCount() > 0 || table->InTransaction()) {
      RaiseTableRefused(tableName);
    }
    table->SetDisplayName(displayName);
  } else {
    created = std::make_unique<TDataTable>(*this, std::string(tableName), std::string(displayName));
    table = created.get();
  }
  table->SetExclusive(true);
  table->SetTemporary(temporary);
  table->SetReadOnly(readOnly_);
  table->CreateFiles(definition);
  if (created)
    tables_.insert(tables_.begin() + static_cast<std::ptrdiff_t>(position), std::move(created));
  return *table;
}

// A table object open here since before another session or process wrote
// to the table holds the headers and pages of then: a cursor opened on it
// would take its record count and roots from them and see none of the new
// rows until something else made it look. Under a read lock the headers
// are compared with the disk, and what changed is dropped and read again.
// Nobody else writes to a table held exclusively or read-only.
void TDataDirectory::CatchUpReusedTable(TDataTable& table) {
  if (!table.IsOpen() || table.Exclusive() || table.ReadOnlyAttribute() || table.IsRemote()) return;
  table.ReadLock();
  table.ReadUnlock();
}

TDataTable& TDataDirectory::OpenTable(std::string_view tableName, std::string_view displayName,
                                      bool verifyHeaders, bool noReference, bool sourceTable,
                                      bool resultTable, bool temporary, bool exclusive,
                                      bool forRepair, bool verifyOnly) {
  const bool counted = sourceTable == resultTable;
  const bool joins = inTransaction_ && !restricted_ && !resultTable;
  std::size_t position = 0;
  if (FindTable(tableName, position)) {
    TDataTable& table = *tables_[position];
    if (noReference) return table;
    if (table.RefCount() > 0 || table.InTransaction()) {
      if ((table.Exclusive() || exclusive) && (table.RefCount() > 0 || !table.InTransaction())) {
        RaiseTableRefused(tableName);
      }
      table.Open(false, verifyHeaders, forRepair, verifyOnly);
      if (counted) table.IncOpenCount();
      CatchUpReusedTable(table);
      return table;
    }
    // Nothing holds the table. Files kept open in another mode are opened
    // again in the one asked for.
    if (table.IsOpen() && (table.Exclusive() != exclusive || table.Temporary() != temporary))
      table.Close(false, true);
    const bool reused = table.IsOpen();
    if (!reused) {
      table.SetExclusive(exclusive);
      table.SetTemporary(temporary);
      table.SetReadOnly(readOnly_);
    }
    table.Open(false, verifyHeaders, forRepair, verifyOnly);
    if (counted) table.IncOpenCount();
    if (joins) table.StartTransaction();
    if (reused) CatchUpReusedTable(table);
    return table;
  }

  auto table =
      std::make_unique<TDataTable>(*this, std::string(tableName), std::string(displayName));
  table->SetExclusive(exclusive);
  table->SetTemporary(temporary);
  table->SetReadOnly(readOnly_);
  table->Open(noReference, verifyHeaders, forRepair, verifyOnly);
  if (!noReference && counted) table->IncOpenCount();
  if (joins) table->StartTransaction();
  TDataTable& opened = *table;
  tables_.insert(tables_.begin() + static_cast<std::ptrdiff_t>(position), std::move(table));
  return opened;
}

void TDataDirectory::CloseTable(TDataTable& table, bool discardTemporary, bool keepReference,
                                bool sourceTable, bool resultTable) {
  const auto it = std::find_if(tables_.begin(), tables_.end(),
                               [&table](const auto& entry) { return entry.get() == &table; });
  if (it == tables_.end()) {
    const std::string database = GetDatabaseName();
    RaiseError(QUARIX_OSENOENT, {.DatabaseName = database, .TableName = table.GetTableName()});
  }
  const auto position = static_cast<std::size_t>(it - tables_.begin());
  if (keepReference) {
    table.Close(discardTemporary, true);
    if (table.RefCount() > 0 || table.InTransaction()) return;
  } else {
    if (table.RefCount() > 0) table.Close(discardTemporary, false);
    if (table.RefCount() > 0 || table.InTransaction() || (keepTablesOpen_ && !table.Exclusive())) {
      if (sourceTable == resultTable) table.DecOpenCount();
      return;
    }
  }
  // What an exclusive table still caches is written here, where a failure
  // can reach the caller; the table then stays, with its buffers.
  table.Close(discardTemporary, true);
  RemoveTable(position);
}

void TDataDirectory::CloseIdleTables() noexcept {
  for (std::size_t i = tables_.size(); i-- > 0;) {
    const TDataTable& table = *tables_[i];
    if (table.RefCount() == 0 && !table.InTransaction()) RemoveTable(i);
  }
}

void TDataDirectory::CloseForFileChange(TDataTable& table, std::string_view tableName) {
  // Changing the files of a table that a transaction holds would lose the
  // transaction's changes as surely as those of a cursor.
  if (table.RefCount() > 0 || table.InTransaction()) {
    RaiseTableRefused(tableName);
  }
  // Keeping the reference overrides KeepTablesOpen for this close.
  table.Close(false, true);
}

void TDataDirectory::RenameTable(std::string_view tableName, const TDataDirectory& target,
                                 bool toBackupNames, std::string_view newName) {
  CheckWritable(tableName);
  std::size_t position = 0;
  if (!FindTable(tableName, position)) {
    TDataTable transient(*this, std::string(tableName));
    transient.RenameFiles(target, newName, toBackupNames);
    return;
  }
  TDataTable& table = *tables_[position];
  CloseForFileChange(table, tableName);
  table.RenameFiles(target, newName, toBackupNames);
  // The object now names files that are gone. Renamed within this
  // directory it is filed again under the new name, unless an entry of
  // that name is there already; otherwise it goes.
  std::unique_ptr<TDataTable> moved = std::move(tables_[position]);
  tables_.erase(tables_.begin() + static_cast<std::ptrdiff_t>(position));
  if (toBackupNames || &target != this) return;
  std::size_t newPosition = 0;
  if (FindTable(newName, newPosition)) return;
  moved->SetName(newName);
  moved->SetDisplayName({});
  tables_.insert(tables_.begin() + static_cast<std::ptrdiff_t>(newPosition), std::move(moved));
}

void TDataDirectory::DeleteTable(std::string_view tableName) {
  CheckWritable(tableName);
  std::size_t position = 0;
  if (!FindTable(tableName, position)) {
    TDataTable transient(*this, std::string(tableName));
    transient.DeleteFiles();
    return;
  }
  TDataTable& table = *tables_[position];
  CloseForFileChange(table, tableName);
  table.DeleteFiles();
  RemoveTable(position);
}

// ---- Transactions ----

void TDataDirectory::RollbackTables(const std::vector<TDataTable*>& tables) noexcept {
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
    try {
      (*it)->Rollback();
    } catch (...) {
      // Every table is given its rollback whatever one of them met.
    }
  }
}

void TDataDirectory::StartTransaction(bool noRequest, const std::vector<std::string>* tableNames) {
  if (session_->Remote()) {
    if (!noRequest) RemoteStartTransaction(tableNames);
    return;
  }
  if (readOnly_ || inTransaction_) return;
  if (tableNames != nullptr && !tableNames->empty()) {
    restricted_ = true;
    transTables_.clear();
    try {
      const TDataEngine& engine = session_->Engine();
      std::vector<std::string> reduced;
      reduced.reserve(tableNames->size());
      for (const std::string& listed : *tableNames) {
        reduced.push_back(LeftChars(ExtractTableName(TrimBlanks(listed), engine.TableDataExtension),
                                    kMaxErrorTableNameLength));
        // Held without a cursor until the transaction ends.
        if (FindTable(reduced.back()) == nullptr)
          OpenTable(reduced.back(), reduced.back(), true, true, false, false, false, false);
      }
      for (const auto& table : tables_) {
        const std::string key = LeftChars(RegistryKey(table->Name()), kMaxErrorTableNameLength);
        for (const std::string& name : reduced)
          if (SameTextFold(key, RegistryKey(name))) transTables_.push_back(table.get());
      }
      // Two transactions over the same tables meet on their first common
      // table instead of each holding one the other waits for.
      std::stable_sort(transTables_.begin(), transTables_.end(),
                       [](const TDataTable* a, const TDataTable* b) {
                         return LockSlotBefore(a->LockSlot(), b->LockSlot());
                       });
      for (TDataTable* table : transTables_) table->StartTransaction();
    } catch (...) {
      RollbackTables(transTables_);
      transTables_.clear();
      restricted_ = false;
      // Tables opened only for the transaction are not left open.
      CloseIdleTables();
      throw;
    }
  } else {
    restricted_ = false;
    if (locks_ != nullptr)
      locks_->TransLockExistingTables([this](std::vector<std::string>& names) {
        GetTableNames(names);
      });
    try {
      for (const auto& table : tables_) table->StartTransaction();
    } catch (...) {
      std::vector<TDataTable*> all;
      for (const auto& table : tables_) all.push_back(table.get());
      RollbackTables(all);
      if (locks_ != nullptr) {
        try {
          locks_->TransUnlockAll();
        } catch (...) {
          // The start's own error is the one worth keeping.
        }
      }
      throw;
    }
  }
  inTransaction_ = true;
}

void TDataDirectory::Commit(bool forceOSFlush, bool endTransaction, bool noRequest) {
  if (session_->Remote()) {
    if (!noRequest) RemoteCommit(forceOSFlush, endTransaction);
    return;
  }
  if (readOnly_ || !inTransaction_) return;
  std::exception_ptr failure;
  // Tables whose commit failed stay in the transaction.
  std::vector<TDataTable*> kept;
  auto commitAll = [&](const std::vector<TDataTable*>& tables) {
    // A table that fails to write does not keep the others from theirs.
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
      try {
        (*it)->Commit(forceOSFlush, endTransaction);
      } catch (...) {
        if (!failure) failure = std::current_exception();
        kept.insert(kept.begin(), *it);
      }
    }
  };
  if (restricted_) {
    commitAll(transTables_);
  } else {
    if (locks_ != nullptr) locks_->WriteLockAll();
    std::vector<TDataTable*> all;
    for (const auto& table : tables_) all.push_back(table.get());
    commitAll(all);
    if (locks_ != nullptr) {
      try {
        locks_->WriteUnlockAll();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
      // The transaction bytes stay with a transaction that goes on.
      if (endTransaction && kept.empty()) {
        try {
          locks_->TransUnlockAll();
        } catch (...) {
          if (!failure) failure = std::current_exception();
        }
      }
    }
  }
  if (endTransaction) {
    if (kept.empty()) {
      inTransaction_ = false;
      restricted_ = false;
      transTables_.clear();
      CloseIdleTables();
    } else if (restricted_) {
      // The directory and its tables agree: what committed has left the
      // transaction, what did not stays in it for a retry or a rollback.
      transTables_ = kept;
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TDataDirectory::Rollback(bool noRequest) {
  if (session_->Remote()) {
    if (!noRequest) RemoteRollback();
    return;
  }
  if (readOnly_ || !inTransaction_) return;
  std::exception_ptr failure;
  std::vector<TDataTable*> tables = transTables_;
  if (!restricted_) {
    tables.clear();
    for (const auto& table : tables_) tables.push_back(table.get());
  }
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
    try {
      (*it)->Rollback();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (!restricted_ && locks_ != nullptr) {
    try {
      locks_->TransUnlockAll();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  inTransaction_ = false;
  restricted_ = false;
  transTables_.clear();
  CloseIdleTables();
  if (failure) std::rethrow_exception(failure);
}

void TDataDirectory::CommitPendingTransaction() {
  if (inTransaction_) Commit(true, true);
}

// ---- Backup and restore ----

bool TDataDirectory::Backup(std::string_view backupFileName, std::string_view description,
                            bool wantLog, bool wantProgress,
                            const std::vector<std::string>& tableNames,
                            std::uint8_t compressionLevel) {
  if (session_->Remote())
    return RemoteBackup(backupFileName, description, wantLog, wantProgress, tableNames,
                        compressionLevel);
  return TTableBackup(*this).Backup(backupFileName, description, tableNames, compressionLevel);
}

bool TDataDirectory::GetBackupInfo(std::string_view backupFileName, std::string& description,
                                   std::vector<std::string>& tableNames, TDateTime& backupTime) {
  if (session_->Remote())
    return RemoteGetBackupInfo(backupFileName, description, tableNames, backupTime);
  return TTableBackup(*this).GetBackupInfo(backupFileName, description, tableNames, backupTime);
}

bool TDataDirectory::Restore(std::string_view backupFileName,
                             const std::vector<std::string>& tableNames, bool wantLog,
                             bool wantProgress) {
  if (session_->Remote()) return RemoteRestore(backupFileName, tableNames, wantLog, wantProgress);
  return TTableBackup(*this).Restore(backupFileName, tableNames);
}

void TDataDirectory::ReportBackupProgress(std::string_view fileName, std::uint16_t percent) {
  if (!backupProgressHook_.IsSet()) return;
  const TDataEngine& engine = session_->Engine();
  const std::string name = NormalizePathDelimiters(fileName);
  const std::size_t slash = name.rfind(kPathDelimiter);
  const std::string bare = slash == std::string::npos ? name : name.substr(slash + 1);
  const std::size_t dot = bare.rfind('.');
  if (dot == std::string::npos) return;
  const std::string_view extension = std::string_view(bare).substr(dot);
  std::string_view kind;
  if (SameTextFold(extension, engine.TableDataExtension)) {
    kind = " (data)";
  } else if (SameTextFold(extension, engine.TableIndexExtension)) {
    kind = " (indexes)";
  } else if (SameTextFold(extension, engine.TableBlobExtension)) {
    kind = " (BLOBs)";
  } else {
    return;
  }
  const std::string label = bare.substr(0, dot) + std::string(kind);
  backupProgressHook_.Method(backupProgressHook_.Owner, label, percent);
}

void TDataDirectory::ReportBackupLog(std::string_view text) {
  if (backupLogHook_.IsSet()) backupLogHook_.Method(backupLogHook_.Owner, text);
}

void TDataDirectory::SetOwnedComponent(std::unique_ptr<TOwnedComponent> component) noexcept {
  component_ = std::move(component);
}

}  // namespace quarix
