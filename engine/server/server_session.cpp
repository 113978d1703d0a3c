/*
 * Keeps what one client holds on the server: the link to the thread serving it, and the maps that
 * turn handles into directories, cursors, statements and filters. Handles are drawn at random and
 * tested against the four handle maps, so a number names one object at a time. A statement's
 * result cursor is listed among the cursors but belongs to its statement, so it is forgotten here
 * and not deleted. The maps have no lock of their own, so calls that change one session must not
 * overlap. Connected has to run before the other notifications, since they pass on the value it
 * stores.
 */
#include "engine/server/server_session.h"

#include <atomic>
#include <filesystem>
#include <random>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/os/os_time.h"
#include "engine/core/os/path_routines.h"
#include "engine/core/storage/file_registry.h"
#include "engine/cursor/data_cursor.h"
#include "engine/server/base_thread.h"
#include "engine/server/data_server.h"
#include "engine/sql/query_statement.h"

namespace quarix::server {

std::uint32_t NewHandle() {
  static std::mutex lock;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard<std::mutex> guard(lock);
  // Zero is drawn again because it stands for "no handle" in DirectoryHandle and in a statement's
  // ResultHandle.
  std::uint32_t value = 0;
  while (value == 0) value = generator();
  return value;
}

TBaseSession::TBaseSession(TDataServer& server) : server_(server) {
  created_ = OSGetLocalDateTime();
  lastAttach_ = created_;
  silentSince_ = OSGetTickCount();
}

TBaseSession::~TBaseSession() = default;

// Copies the connection's details out of the thread, so the getters need no thread. The address is
// stored twice: Detach clears clientAddress_, while lastAddress_ survives for later notifications.
void TBaseSession::Attach(TBaseThread& thread) {
  thread_ = &thread;
  clientAddress_ = thread.ClientAddress();
  lastAddress_ = clientAddress_;
  clientIdentity_ = thread.ClientIdentity();
  clientValue_ = thread.ClientValue();
  encrypted_ = thread.Encrypted();
  lastAttach_ = OSGetLocalDateTime();
}

// A session with a user reports a disconnect, and only while attached, so a second Detach does
// nothing. One without a user reports a logout even when no thread is attached. The thread pointer
// is cleared last because the closing and the tick are both asked of it.
void TBaseSession::Detach() {
  if (HasUser()) {
    if (!IsAttached()) return;
    Disconnected();
  } else {
    LoggedOut();
    if (!IsAttached()) return;
  }
  thread_->CloseConnection();
  silentSince_ = thread_->HeardTick();
  lastAttach_ = OSGetLocalDateTime();
  clientAddress_.clear();
  encrypted_ = false;
  thread_ = nullptr;
}

// Looks for twelve extensions: data, index and BLOB, each as live, backup, upgrade and temporary
// file. An exception from one deletion ends the whole run, so callers decide whether leftovers
// matter.
void DeleteMemoryTables(const std::string& memoryPath) {
  const TDataEngine& engine = GetEngine();
  const std::string extensions[] = {
      engine.TableDataExtension,        engine.TableIndexExtension,
      engine.TableBlobExtension,        engine.TableDataBackupExtension,
      engine.TableIndexBackupExtension, engine.TableBlobBackupExtension,
      engine.TableDataUpgradeExtension, engine.TableIndexUpgradeExtension,
      engine.TableBlobUpgradeExtension, engine.TableDataTempExtension,
      engine.TableIndexTempExtension,   engine.TableBlobTempExtension};
  const std::string folder = IncludeTrailingDelimiter(memoryPath);
  for (const auto& extension : extensions) {
    std::vector<std::string> files;
    // The names are collected before the first deletion, so the listing is not changed while it is
    // walked. They come without the folder, which is put back in front below.
    GetFileRegistry().GetFileNames(true, folder + "*" + extension, files, true);
    for (const auto& file : files) GetFileRegistry().DeleteEngineFile(folder + file, true);
  }
}

TServerSession::TServerSession(TDataServer& server) : TBaseSession(server) {
  // A counter, not the random handle: a path is never used twice in the
  // life of the server, so a new session never finds an old one's tables.
  static std::atomic<std::uint64_t> sessions{0};
  memoryPath_ = "QuarixSession" + std::to_string(++sessions);
  engineSession_ = GetEngine().CreateSession();
  std::string temp = server.Configuration().GetConfig().TempDirectory;
  if (!temp.empty())
    engineSession_->SetPrivateDir(std::filesystem::absolute(temp).lexically_normal().string());
}

// An exception leaving a destructor would end the process, hence the catch around the file
// deletion.
TServerSession::~TServerSession() {
  GetEngine().FreeSession(engineSession_);
  try {
    DeleteMemoryTables(memoryPath_);
  } catch (...) {
    // A file still open elsewhere stays; the path is never used again.
  }
}

bool TServerSession::HoldsLocks() const {
  for (const auto& [handle, directory] : directories_)
    if (directory->InTransaction()) return true;
  for (const auto& [handle, cursor] : cursors_)
    if (cursor->IsOpen() && cursor->Table().HoldsLocks()) return true;
  return false;
}

// Only tests the number and does not reserve it: the caller must enter it in a map before drawing
// another.
std::uint32_t TServerSession::UnusedHandle() const {
  std::uint32_t handle;
  do handle = NewHandle();
  while (directories_.count(handle) != 0 || cursors_.count(handle) != 0 ||
         filters_.count(handle) != 0 || statements_.count(handle) != 0);
  return handle;
}

// Adding the same directory twice gives one handle with a count of 2; ReleaseDirectory then
// answers false the first time and true the second.
std::uint32_t TServerSession::AddDirectory(TDataDirectory* directory) {
  std::uint32_t handle = DirectoryHandle(directory);
  if (handle == 0) {
    handle = UnusedHandle();
    directories_[handle] = directory;
  }
  ++directoryRefs_[handle];
  return handle;
}

std::uint32_t TServerSession::DirectoryHandle(const TDataDirectory* directory) const {
  for (const auto& [handle, d] : directories_)
    if (d == directory) return handle;
  return 0;
}

// Drops only the count. The handle still finds its directory until RemoveDirectory is called. A
// handle without a count answers true.
bool TServerSession::ReleaseDirectory(std::uint32_t handle) {
  auto it = directoryRefs_.find(handle);
  if (it == directoryRefs_.end()) return true;
  if (--it->second > 0) return false;
  directoryRefs_.erase(it);
  return true;
}

// Handles are gathered first because freeing erases from the map being walked. Statements go
// before cursors, which takes their result handles out of cursors_. A result in this directory may
// still belong to a statement made in another one, and that cursor is left alone.
void TServerSession::FreeDirectoryObjects(TDataDirectory* directory) {
  std::vector<std::uint32_t> statements;
  for (const auto& [handle, entry] : statements_)
    if (&entry.Statement->Directory() == directory) statements.push_back(handle);
  for (std::uint32_t handle : statements) FreeStatement(handle);
  std::vector<std::uint32_t> cursors;
  for (const auto& [handle, cursor] : cursors_)
    if (&cursor->Directory() == directory && !IsStatementResult(handle)) cursors.push_back(handle);
  for (std::uint32_t handle : cursors) FreeCursor(handle);
}

TDataDirectory* TServerSession::FindDirectory(std::uint32_t handle) const {
  auto it = directories_.find(handle);
  return it == directories_.end() ? nullptr : it->second;
}

void TServerSession::RemoveDirectory(std::uint32_t handle) {
  directories_.erase(handle);
  directoryRefs_.erase(handle);
}

std::uint32_t TServerSession::AddCursor(TDataCursor* cursor) {
  const std::uint32_t handle = UnusedHandle();
  cursors_[handle] = cursor;
  return handle;
}

TDataCursor* TServerSession::FindCursor(std::uint32_t handle) const {
  auto it = cursors_.find(handle);
  return it == cursors_.end() ? nullptr : it->second;
}

void TServerSession::FreeCursor(std::uint32_t handle) {
  auto it = cursors_.find(handle);
  if (it == cursors_.end() || IsStatementResult(handle)) return;
  TDataCursor* cursor = it->second;
  cursors_.erase(it);
  // Filters and the noted lock refer to the cursor by address, so they must go with it; a later
  // cursor placed at the same address would otherwise inherit them.
  ForgetCursorFilters(cursor);
  givenBackLocks_.erase(cursor);
  delete cursor;
}

void TServerSession::NoteGivenBackLock(TDataCursor* cursor, std::int32_t record) {
  givenBackLocks_[cursor] = record;
}

std::int32_t TServerSession::TakeGivenBackLock(TDataCursor* cursor) {
  auto it = givenBackLocks_.find(cursor);
  if (it == givenBackLocks_.end()) return 0;
  const std::int32_t record = it->second;
  givenBackLocks_.erase(it);
  return record;
}

bool TServerSession::IsStatementResult(std::uint32_t cursorHandle) const {
  for (const auto& [handle, entry] : statements_)
    if (entry.ResultHandle == cursorHandle) return true;
  return false;
}

std::uint32_t TServerSession::AddStatement(TQueryStatement* statement) {
  const std::uint32_t handle = UnusedHandle();
  statements_[handle] = {statement, 0};
  return handle;
}

void TServerSession::SetStatementPrepareFailed(std::uint32_t handle, bool failed) {
  auto it = statements_.find(handle);
  if (it != statements_.end()) it->second.PrepareFailed = failed;
}

bool TServerSession::StatementPrepareFailed(std::uint32_t handle) const {
  auto it = statements_.find(handle);
  return it != statements_.end() && it->second.PrepareFailed;
}

TQueryStatement* TServerSession::FindStatement(std::uint32_t handle) const {
  auto it = statements_.find(handle);
  return it == statements_.end() ? nullptr : it->second.Statement;
}

void TServerSession::FreeStatement(std::uint32_t handle) {
  auto it = statements_.find(handle);
  if (it == statements_.end()) return;
  // Must come before the erase, since it finds the result through the statement's entry.
  ForgetStatementResult(handle);
  TQueryStatement* statement = it->second.Statement;
  statements_.erase(it);
  delete statement;
}

// Running a statement again with the same cursor keeps the client's handle valid. A different
// cursor drops the old handle with its filters and gets a new one. An unknown statement answers 0.
std::uint32_t TServerSession::SetStatementResult(std::uint32_t handle, TDataCursor* cursor) {
  auto it = statements_.find(handle);
  if (it == statements_.end()) return 0;
  TStatementEntry& entry = it->second;
  if (entry.ResultHandle != 0) {
    if (FindCursor(entry.ResultHandle) == cursor) return entry.ResultHandle;
    ForgetStatementResult(handle);
  }
  const std::uint32_t result = UnusedHandle();
  cursors_[result] = cursor;
  entry.ResultHandle = result;
  return result;
}

void TServerSession::ForgetStatementResult(std::uint32_t handle) {
  auto it = statements_.find(handle);
  if (it == statements_.end() || it->second.ResultHandle == 0) return;
  auto cursor = cursors_.find(it->second.ResultHandle);
  // ForgetDirectoryCursors may already have removed the cursor, so a miss is normal and only
  // ResultHandle is left to clear.
  if (cursor != cursors_.end()) {
    ForgetCursorFilters(cursor->second);
    cursors_.erase(cursor);
  }
  it->second.ResultHandle = 0;
}

// Call it while the cursors still exist, as each is asked for its directory.
void TServerSession::ForgetDirectoryCursors(TDataDirectory* directory) {
  for (auto it = cursors_.begin(); it != cursors_.end();) {
    if (&it->second->Directory() == directory) {
      ForgetCursorFilters(it->second);
      givenBackLocks_.erase(it->second);
      it = cursors_.erase(it);
    } else {
      ++it;
    }
  }
}

std::uint32_t TServerSession::AddFilter(TDataCursor* cursor, TFilter* filter) {
  const std::uint32_t handle = UnusedHandle();
  filters_[handle] = {cursor, filter};
  return handle;
}

TFilter* TServerSession::FindFilter(TDataCursor* cursor, std::uint32_t handle) const {
  auto it = filters_.find(handle);
  if (it == filters_.end() || it->second.Cursor != cursor) return nullptr;
  return it->second.Filter;
}

void TServerSession::RemoveFilter(std::uint32_t handle) { filters_.erase(handle); }

// Hands the filters over without freeing them; the caller has to drop them from the cursor.
std::vector<TFilter*> TServerSession::TakeCursorFilters(TDataCursor* cursor) {
  std::vector<TFilter*> taken;
  for (auto it = filters_.begin(); it != filters_.end();) {
    if (it->second.Cursor == cursor) {
      taken.push_back(it->second.Filter);
      it = filters_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

void TServerSession::ForgetCursorFilters(TDataCursor* cursor) {
  std::erase_if(filters_, [cursor](const auto& entry) { return entry.second.Cursor == cursor; });
}

void TServerSession::Connected() {
  // The hook's answer is kept and given to each later hook of this session; until then it is null.
  hookValue_ = GetEngine().CallServerConnectHook(Encrypted(), ClientAddress());
}
void TServerSession::Reconnected() {
  GetEngine().CallServerReconnectHook(Encrypted(), ClientAddress(), hookValue_);
}
void TServerSession::LoggedIn() { GetEngine().CallServerLoginHook(UserName(), hookValue_); }
void TServerSession::LoggedOut() { GetEngine().CallServerLogoutHook(hookValue_); }
void TServerSession::Disconnected() {
  GetEngine().CallServerDisconnectHook(hookValue_, LastAddress());
}

}  // namespace quarix::server
