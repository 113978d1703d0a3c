// The sessions of the database server. A data session owns an engine
// session and outlives its connection once a user has logged in, so that a
// reconnect takes it back with everything that was open in it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace quarix {
class TDataSession;
class TDataDirectory;
class TDataCursor;
class TFilter;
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

  // Object handles: random non-zero numbers, unique among this session's
  // objects, so that a client can never name another session's object.
  std::uint32_t AddDirectory(TDataDirectory* directory);
  // Null when the handle names no directory of this session.
  TDataDirectory* FindDirectory(std::uint32_t handle) const;
  void RemoveDirectory(std::uint32_t handle);

  // Cursors made by REQUEST_CREATECURSOR, owned here until freed (or until
  // their directory closes and frees them with its cursors).
  std::uint32_t AddCursor(TDataCursor* cursor);
  TDataCursor* FindCursor(std::uint32_t handle) const;
  // Frees the cursor and forgets its filters.
  void FreeCursor(std::uint32_t handle);
  // Forgets, without freeing, the cursors of a directory about to go.
  void ForgetDirectoryCursors(TDataDirectory* directory);
  // Filters are named by handles of their own; a handle is good only with
  // the cursor that owns the filter.
  std::uint32_t AddFilter(TDataCursor* cursor, TFilter* filter);
  TFilter* FindFilter(TDataCursor* cursor, std::uint32_t handle) const;
  void RemoveFilter(std::uint32_t handle);
  void ForgetCursorFilters(TDataCursor* cursor);

  void Connected() override;
  void Reconnected() override;
  void LoggedIn() override;
  void LoggedOut() override;
  void Disconnected() override;

 private:
  TDataSession* engineSession_;
  void* hookValue_ = nullptr;
  std::uint32_t UnusedHandle() const;

  std::map<std::uint32_t, TDataDirectory*> directories_;
  std::map<std::uint32_t, TDataCursor*> cursors_;
  struct TFilterEntry {
    TDataCursor* Cursor;
    TFilter* Filter;
  };
  std::map<std::uint32_t, TFilterEntry> filters_;
};

// Its requests belong to the administration listener.
class TAdminSession : public TBaseSession {
 public:
  using TBaseSession::TBaseSession;
};

// A random non-zero 32-bit number.
std::uint32_t NewHandle();

}  // namespace quarix::server
