#include "engine/core/data_directory.h"

#include <algorithm>
#include <utility>

#include "engine/core/data_session.h"
#include "engine/core/path_routines.h"
#include "engine/core/query_statement.h"
#include "engine/core/string_routines.h"

namespace quarix {

TDataDirectory::TDataDirectory(TDataSession& session, std::string_view directoryPath,
                               std::string_view databaseName)
    : session_(&session),
      databaseName_(LeftChars(databaseName, kMaxDatabaseNameLength)),
      directoryPath_(NormalizePathDelimiters(directoryPath)),
      memory_(IsMemoryDatabaseName(databaseName_)) {
  // Opening the lock file of a local directory belongs here; its
  // locking-off flag becomes readOnly_.
}

TDataDirectory::~TDataDirectory() {
  // No handle may reach the directory while it takes its objects down.
  Invalidate();
  // Rolling back a running transaction belongs here, before anything goes.

  // Each statement would remove itself; taking it off the list before
  // freeing it keeps this loop finite whatever its destructor does.
  while (!statements_.empty()) {
    TQueryStatement* statement = statements_.back();
    statements_.pop_back();
    delete statement;
  }
  // Freeing the cursors still registered belongs here, then the table
  // objects and the lock file.
  component_.reset();
}

std::string TDataDirectory::GetDatabaseName() const {
  if (session_->Remote() || session_->IsServerSession()) return databaseName_;
  return RemoveTrailingDelimiter(directoryPath_);
}

void TDataDirectory::AddCursor(TDataCursor* cursor) {
  if (cursor == nullptr || std::find(cursors_.begin(), cursors_.end(), cursor) != cursors_.end())
    return;
  cursors_.push_back(cursor);
}

void TDataDirectory::RemoveCursor(TDataCursor* cursor) noexcept {
  const auto it = std::find(cursors_.begin(), cursors_.end(), cursor);
  if (it != cursors_.end()) cursors_.erase(it);
}

void TDataDirectory::AddStatement(TQueryStatement* statement) {
  if (statement == nullptr ||
      std::find(statements_.begin(), statements_.end(), statement) != statements_.end())
    return;
  statements_.push_back(statement);
}

void TDataDirectory::RemoveStatement(TQueryStatement* statement) noexcept {
  const auto it = std::find(statements_.begin(), statements_.end(), statement);
  if (it != statements_.end()) statements_.erase(it);
}

void TDataDirectory::SetCallbackThread(TServerThread* thread) noexcept {
  void* data = thread;
  // Both backup hooks: the thread they were installed with may be gone.
  if (backupProgressHook_.IsSet()) backupProgressHook_.Owner = data;
  if (backupLogHook_.IsSet()) backupLogHook_.Owner = data;
  // Handing the thread to the registered cursors belongs here as well.
  for (TQueryStatement* statement : statements_) statement->SetCallbackThread(thread);
}

void TDataDirectory::SetOwnedComponent(std::unique_ptr<TOwnedComponent> component) noexcept {
  component_ = std::move(component);
}

}  // namespace quarix
