// The sessions of the database server. A data session owns an engine
// session and outlives its connection once a user has logged in, so that a
// reconnect takes it back with everything that was open in it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace quarix {
class TDataSession;
class TDataDirectory;
class TDataCursor;
class TFilter;
class TQueryStatement;
}  // namespace quarix

namespace quarix::server {

class TDataServer;
class TBaseThread;

// Database rights, bits of a 32-bit value.
inline constexpr std::uint8_t kRightRead = 0;
inline constexpr std::uint8_t kRightInsert = 1;
inline constexpr std::uint8_t kRightUpdate = 2;
inline constexpr std::uint8_t kRightDelete = 3;
inline constexpr std::uint8_t kRightCreate = 4;
inline constexpr std::uint8_t kRightAlter = 5;
inline constexpr std::uint8_t kRightDrop = 6;
inline constexpr std::uint8_t kRightRename = 7;
inline constexpr std::uint8_t kRightMaintain = 8;
inline constexpr std::uint8_t kRightBackup = 9;
inline constexpr std::uint8_t kRightRestore = 10;

class TBaseSession {
 public:
  explicit TBaseSession(TDataServer& server);
  virtual ~TBaseSession();
  TBaseSession(const TBaseSession&) = delete;
  TBaseSession& operator=(const TBaseSession&) = delete;

  TDataServer& Server() const noexcept { return server_; }
  std::uint32_t Handle() const noexcept { return handle_; }
  void SetHandle(std::uint32_t handle) noexcept { handle_ = handle; }

  // The fields below are changed under the server's session lock.
  bool IsAttached() const noexcept { return thread_ != nullptr; }
  TBaseThread* Thread() const noexcept { return thread_; }
  void Attach(TBaseThread& thread);
  // Raises the notification that fits and closes the serving connection.
  void Detach();

  const std::string& UserName() const noexcept { return userName_; }
  void SetUserName(std::string_view name) { userName_ = std::string(name.substr(0, 255)); }
  bool HasUser() const noexcept { return !userName_.empty(); }
  const std::string& ClientAddress() const noexcept { return clientAddress_; }
  const std::string& LastAddress() const noexcept { return lastAddress_; }
  const std::string& ClientIdentity() const noexcept { return clientIdentity_; }
  std::uint32_t ClientValue() const noexcept { return clientValue_; }
  bool Encrypted() const noexcept { return encrypted_; }
  double Created() const noexcept { return created_; }
  double LastAttachTime() const noexcept { return lastAttach_; }
  // While detached: the tick from which its client has been silent, which
  // is when its last link was last heard from, not when that link ended.
  std::uint32_t SilentSinceTick() const noexcept { return silentSince_; }

  // Set once the session is unlisted: whoever still holds it lets go.
  bool Removed() const noexcept { return removed_.load(); }
  void MarkRemoved() noexcept { removed_ = true; }

  // The notifications, raised by the server under its session lock.
  virtual void Connected() {}
  virtual void Reconnected() {}
  virtual void LoggedIn() {}
  virtual void LoggedOut() {}
  virtual void Disconnected() {}

 private:
  TDataServer& server_;
  std::uint32_t handle_ = 0;
  double created_ = 0;
  double lastAttach_ = 0;
  std::uint32_t silentSince_ = 0;
  TBaseThread* thread_ = nullptr;
  std::string userName_;
  std::string clientAddress_;
  std::string lastAddress_;
  std::string clientIdentity_;
  std::uint32_t clientValue_ = 0;
  bool encrypted_ = false;
  std::atomic<bool> removed_{false};
};

class TServerSession : public TBaseSession {
 public:
  explicit TServerSession(TDataServer& server);
  ~TServerSession() override;

  TDataSession& EngineSession() const noexcept { return *engineSession_; }
  void* HookValue() const noexcept { return hookValue_; }
  // Where the session's "Memory" database lives among the engine's memory
  // files: a name of its own, never the identity the client claims, so that
  // no other client reaches these tables by sending the same host name and
  // pid. Its tables go with the session.
  const std::string& MemoryPath() const noexcept { return memoryPath_; }

  // Object handles: random non-zero numbers, unique among this session's
  // objects, so that a client can never name another session's object.
  // Each add counts one reference the client holds; the same directory
  // keeps its handle.
  std::uint32_t AddDirectory(TDataDirectory* directory);
  // Null when the handle names no directory of this session.
  TDataDirectory* FindDirectory(std::uint32_t handle) const;
  // 0 when the directory has no handle.
  std::uint32_t DirectoryHandle(const TDataDirectory* directory) const;
  // Drops one of the client's references; true when it was the last.
  bool ReleaseDirectory(std::uint32_t handle);
  void RemoveDirectory(std::uint32_t handle);
  // Frees what the client made in the directory: its cursors and its
  // statements with their results.
  void FreeDirectoryObjects(TDataDirectory* directory);

  // Cursors made by REQUEST_CREATECURSOR, owned here until freed (or until
  // their directory closes and frees them with its cursors).
  std::uint32_t AddCursor(TDataCursor* cursor);
  TDataCursor* FindCursor(std::uint32_t handle) const;
  // Frees the cursor and forgets its filters; a statement's result cursor
  // belongs to its statement and stays.
  void FreeCursor(std::uint32_t handle);
  bool IsStatementResult(std::uint32_t cursorHandle) const;
  // Forgets, without freeing, the cursors of a directory about to go.
  void ForgetDirectoryCursors(TDataDirectory* directory);
  // Filters are named by handles of their own; a handle is good only with
  // the cursor that owns the filter.
  std::uint32_t AddFilter(TDataCursor* cursor, TFilter* filter);
  TFilter* FindFilter(TDataCursor* cursor, std::uint32_t handle) const;
  void RemoveFilter(std::uint32_t handle);
  void ForgetCursorFilters(TDataCursor* cursor);
  // The client's filters of the cursor, forgotten here.
  std::vector<TFilter*> TakeCursorFilters(TDataCursor* cursor);

  // Statements made by REQUEST_CREATESTMT, owned here until freed (or
  // until their directory goes and frees them with it).
  std::uint32_t AddStatement(TQueryStatement* statement);
  TQueryStatement* FindStatement(std::uint32_t handle) const;
  // Frees the statement and, with it, its result cursor.
  void FreeStatement(std::uint32_t handle);
  // The statement's result cursor gets a cursor handle (the same one while
  // it is the same cursor), owned by the statement.
  std::uint32_t SetStatementResult(std::uint32_t handle, TDataCursor* cursor);
  // Drops the result's handle and filters before the statement changes it.
  void ForgetStatementResult(std::uint32_t handle);
  // A statement whose last prepare failed is left half made by the engine;
  // it must not run until a prepare succeeds.
  void SetStatementPrepareFailed(std::uint32_t handle, bool failed);
  bool StatementPrepareFailed(std::uint32_t handle) const;

  // The record lock of an edit that a refused modify of the cursor gave
  // back; Take answers it (0 for none) and forgets it.
  void NoteGivenBackLock(TDataCursor* cursor, std::int32_t record);
  std::int32_t TakeGivenBackLock(TDataCursor* cursor);

  // A transaction, or a lock of one of the client's cursors, that keeps
  // other sessions out. Read only while no connection serves the session.
  bool HoldsLocks() const;

  void Connected() override;
  void Reconnected() override;
  void LoggedIn() override;
  void LoggedOut() override;
  void Disconnected() override;

 private:
  TDataSession* engineSession_;
  void* hookValue_ = nullptr;
  std::string memoryPath_;
  std::uint32_t UnusedHandle() const;

  std::map<std::uint32_t, TDataDirectory*> directories_;
  std::map<std::uint32_t, int> directoryRefs_;
  std::map<std::uint32_t, TDataCursor*> cursors_;
  struct TStatementEntry {
    TQueryStatement* Statement;
    std::uint32_t ResultHandle = 0;
    bool PrepareFailed = false;
  };
  std::map<std::uint32_t, TStatementEntry> statements_;
  struct TFilterEntry {
    TDataCursor* Cursor;
    TFilter* Filter;
  };
  std::map<std::uint32_t, TFilterEntry> filters_;
  std::map<const TDataCursor*, std::int32_t> givenBackLocks_;
};

// Its requests belong to the administration listener.
class TAdminSession : public TBaseSession {
 public:
  using TBaseSession::TBaseSession;
};

// A random non-zero 32-bit number.
std::uint32_t NewHandle();

// Deletes the in-memory tables (data, index, BLOB files and their backup,
// upgrade and temporary copies) kept under one memory path.
void DeleteMemoryTables(const std::string& memoryPath);

}  // namespace quarix::server
