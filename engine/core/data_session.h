// The engine's session: it owns the open data directories and the table
// passwords, carries the locking and flushing settings that its tables obey,
// and holds the hooks through which the engine asks the application (or, in
// the database server, the thread serving a client) for passwords, logins
// and decisions. Sessions are created and freed by the engine object.
//
// A local session works on the table files; a remote one sends its work to
// a database server through its remote client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_hooks.h"
#include "engine/core/crypto/md5.h"

namespace quarix {

class TDataEngine;
class TDataDirectory;
class TDataPassword;
class TRemoteClient;
struct TRemoteSettings;

// An object that the database server attaches to a session or a directory
// and that goes with it.
class TOwnedComponent {
 public:
  virtual ~TOwnedComponent() = default;
};

inline constexpr std::uint8_t kPessimisticLocking = 0;
inline constexpr std::uint8_t kOptimisticLocking = 1;

// What the trace hook is told about each connect, reconnect, disconnect,
// request and reply of a remote session. Fields that do not apply to the
// kind are 0 or empty.
struct TRemoteTraceRecord {
  double Time = 0;            // local date-time at the end of the event
  std::uint8_t Kind = 0;      // 0 connect, 1 reconnect, 2 disconnect, 3 request, 4 reply
  std::int32_t Duration = 0;  // milliseconds
  std::uint8_t Encrypted = 0;
  std::uint8_t Compression = 0;
  std::string Host;
  std::string Address;
  std::int32_t Port = 0;
  std::string Service;
  std::string User;
  std::uint16_t RequestCode = 0;
  std::string RequestName;
  std::int32_t RequestSize = 0;
  std::uint16_t ReplyCode = 0;
  std::string ReplyName;
  std::int32_t ReplySize = 0;
};

// Session hooks. Each receives the user data it was installed with first.
// Texts handed back through a hook are cut to the capacity it is given.
using TLoginProc = bool(void* data, std::string& userName, std::size_t userNameCapacity,
                        std::size_t passwordCapacity, std::string& password);
using TTimeoutProc = void(void* data, bool& keepWaiting);
using TSendProgressProc = void(void* data, std::int64_t bytesSent, std::uint16_t percent);
using TReceiveProgressProc = void(void* data, std::int64_t bytesReceived, std::uint16_t percent);
using TTraceProc = void(void* data, const TRemoteTraceRecord& record);
using TReconnectProc = void(void* data, bool& continueConnecting, bool& stopAsking);
// True: a password may have been added, try again.
using TPasswordProc = bool(void* data);
using TProcedureProgressProc = void(void* data, std::string_view procedureName,
                                    std::uint16_t percent, bool& continueRunning);
using TResolveDatabaseProc = void(void* data, std::string_view databaseName, std::string& directory,
                                  std::size_t capacity);
using TDatabaseRightsProc = void(void* data, std::string_view databaseName, std::uint32_t& rights);
// Raises when the right is refused.
using TCheckRightsProc = void(void* data, TDataDirectory* directory, std::uint8_t right);

inline constexpr std::size_t kHookTextCapacity = 255;

class TDataSession {
 public:
  explicit TDataSession(TDataEngine& engine);
  ~TDataSession();
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  TDataEngine& Engine() const noexcept { return *engine_; }
  const std::string& SessionName() const noexcept { return sessionName_; }
  void SetSessionName(std::string_view name);
  // The user a server session serves (named by its refusals); empty on a
  // local session.
  const std::string& UserName() const noexcept { return userName_; }
  void SetUserName(std::string_view name) { userName_ = std::string(name); }

  // ---- Settings; a setter with the current value changes nothing ----
  std::uint16_t ProgressSteps() const noexcept { return progressSteps_; }
  void SetProgressSteps(std::uint16_t steps);
  // Every flush of a table's buffers also has the system write its caches.
  bool ForceBufferFlush() const noexcept { return forceBufferFlush_; }
  void SetForceBufferFlush(bool on);
  bool StrictChangeDetection() const noexcept { return strictChangeDetection_; }
  void SetStrictChangeDetection(bool on);
  // Retries of record, table and semaphore locks, and the wait between them.
  std::uint8_t LockRetryCount() const noexcept { return lockRetryCount_; }
  void SetLockRetryCount(std::uint8_t count);
  std::uint16_t LockWaitTime() const noexcept { return lockWaitTime_; }
  void SetLockWaitTime(std::uint16_t milliseconds);
  std::uint8_t LockProtocol() const noexcept { return lockProtocol_; }
  void SetLockProtocol(std::uint8_t protocol);
  // Percent between two progress reports: 100 div ProgressSteps, 100 for 0.
  std::uint16_t GetProgressStep() const noexcept;
  // The auto-increment value of the last record this session appended to a
  // table with such a field (SELECT @@IDENTITY); 0 before any.
  std::int32_t LastAutoIncValue() const noexcept { return lastAutoInc_; }
  void SetLastAutoIncValue(std::int32_t value) noexcept { lastAutoInc_ = value; }

  // As stored: empty, or trimmed with exactly one trailing '/'.
  const std::string& PrivateDir() const noexcept { return privateDir_; }
  void SetPrivateDir(std::string_view path);
  // PrivateDir, or the current folder when it is empty.
  std::string GetPrivateDir() const;

  bool Remote() const noexcept { return remote_; }
  // The session type, and the encryption settings below, change only
  // while the session is not connected; while connected they are ignored.
  void SetRemote(bool remote);

  // ---- Remote sessions ----
  // The connection settings; the client exists while the session is
  // remote (null otherwise).
  TRemoteClient* RemoteClient() const noexcept { return remoteClient_.get(); }
  TRemoteSettings& RemoteSettings();
  void SetRemoteEncryption(bool on);
  void SetRemoteEncryptionPassword(std::string_view password);
  bool RemoteConnected() const noexcept;
  bool RemoteLoggedIn() const noexcept;
  void Connect();
  void Login();
  void Logout() noexcept;
  void Disconnect() noexcept;
  // The keep-alive ping while logged in (interval in seconds).
  void SetRemotePing(bool on);
  void SetRemotePingInterval(std::uint16_t seconds);
  void StartPing();
  void StopPing() noexcept;
  // Sends the six lock, flush and progress settings to the server.
  void SendSessionParams();
  // The server's name, description and clocks.
  std::string GetServerName();
  std::string GetServerDescription();
  double GetServerDateTime();
  double GetServerUTCDateTime();
  // The databases and procedures the server lets this user see.
  std::vector<std::string> GetRemoteDatabaseNames();
  std::vector<std::string> GetRemoteProcedureNames();
  // The user's rights on a server database.
  std::uint32_t GetRemoteDatabaseRights(std::string_view databaseName);
  // Deletes this client's in-memory tables on the server.
  void DeleteRemoteMemoryTables();

  // ---- Table passwords ----
  // Texts are compared exactly and hold at most 255 characters.
  void AddPassword(std::string_view text);
  void RemovePassword(std::string_view text);
  void RemoveAllPasswords();
  bool HasPassword(std::string_view text) const noexcept;
  TDataPassword* FindPassword(std::string_view text) const noexcept;
  // The first active password, in the order they were added, that the
  // enciphered digest of a table header belongs to.
  TDataPassword* FindPasswordByDigest(const TMD5Digest& encrypted) const;
  // Asks the password hook; false without one.
  bool AskPassword();
  std::size_t PasswordCount() const noexcept { return activePasswords_.size(); }
  TDataPassword& PasswordAt(std::size_t index) const { return *activePasswords_.at(index); }
  std::size_t RemovedPasswordCount() const noexcept { return removedPasswords_.size(); }

  // ---- Data directories ----
  // Shares the directory of that path (and, with matchName, that name) or
  // opens a new one, and adds one reference. noRequest matters only to
  // remote sessions.
  TDataDirectory* OpenDataDirectory(std::string_view databaseName, std::string_view directoryPath,
                                    bool matchName = false, bool noRequest = false,
                                    bool keepTablesOpen = false);
  // Drops one reference and frees the directory with the last. A directory
  // that is not this session's is left alone.
  void CloseDataDirectory(TDataDirectory* directory, bool noRequest = false);
  void ClearDirectories() noexcept;
  std::size_t DirectoryCount() const noexcept { return directories_.size(); }
  TDataDirectory& DirectoryAt(std::size_t index) const { return *directories_.at(index); }

  // ---- Hooks: an empty one makes its call do nothing ----
  void SetLoginHook(void* data, TLoginProc* proc) noexcept { loginHook_.Set(data, proc); }
  void SetTimeoutHook(void* data, TTimeoutProc* proc) noexcept { timeoutHook_.Set(data, proc); }
  void SetSendProgressHook(void* data, TSendProgressProc* proc) noexcept {
    sendProgressHook_.Set(data, proc);
  }
  void SetReceiveProgressHook(void* data, TReceiveProgressProc* proc) noexcept {
    receiveProgressHook_.Set(data, proc);
  }
  void SetTraceHook(void* data, TTraceProc* proc) noexcept { traceHook_.Set(data, proc); }
  void SetReconnectHook(void* data, TReconnectProc* proc) noexcept {
    reconnectHook_.Set(data, proc);
  }
  void SetPasswordHook(void* data, TPasswordProc* proc) noexcept { passwordHook_.Set(data, proc); }
  void SetProcedureProgressHook(void* data, TProcedureProgressProc* proc) noexcept {
    procedureProgressHook_.Set(data, proc);
  }
  void SetResolveDatabaseHook(void* data, TResolveDatabaseProc* proc) noexcept {
    resolveDatabaseHook_.Set(data, proc);
  }
  void SetDatabaseRightsHook(void* data, TDatabaseRightsProc* proc) noexcept {
    databaseRightsHook_.Set(data, proc);
  }
  void SetCheckRightsHook(void* data, TCheckRightsProc* proc) noexcept {
    checkRightsHook_.Set(data, proc);
  }
  const TEngineHook<TPasswordProc>& PasswordHook() const noexcept { return passwordHook_; }

  // True to try a login with what the hook filled in; false without a hook.
  bool CallLoginHook(std::string& userName, std::string& password);
  // After a reply did not come in time: true to keep waiting, false when no
  // hook is installed (the caller reports the lost connection). A hook that
  // answers stop ends the operation with a silent abort.
  bool ContinueAfterTimeout();
  // Before each reconnect. A set stop flag, or a hook that answers stop,
  // ends the operation with a silent abort; the hook may set the flag to
  // spare the user the question next time. Going on clears the flag.
  void ConfirmReconnect(bool& stopReconnecting);
  void CallSendProgressHook(std::int64_t bytesSent, std::uint16_t percent);
  void CallReceiveProgressHook(std::int64_t bytesReceived, std::uint16_t percent);
  // Tracing must never break the exchange it reports: errors are swallowed.
  void CallTraceHook(const TRemoteTraceRecord& record) noexcept;
  void CallProcedureProgressHook(std::string_view procedureName, std::uint16_t percent,
                                 bool& continueRunning);

  // ---- Database server ----
  // The directory of a server database name; left as it is without a hook.
  void ResolveDatabaseDirectory(std::string_view databaseName, std::string& directory,
                                std::size_t capacity = kHookTextCapacity);
  void GetDatabaseRights(std::string_view databaseName, std::uint32_t& rights);
  void CheckRights(TDataDirectory* directory, std::uint8_t right);
  // A session that the server runs for a client: a server engine, and not
  // running application code at the moment.
  bool IsServerSession() const noexcept;
  bool InApplicationContext() const noexcept { return applicationContext_; }
  // Entering keeps a copy of the password hook, which application code may
  // replace; leaving puts the copy back.
  void SetApplicationContext(bool on) noexcept;
  // Points every installed hook, and everything the directories hold, at the
  // thread that now serves the client; the engine sees it only as the hooks'
  // opaque owner.
  void SetCallbackTarget(void* owner) noexcept;
  // Runs the engine's server procedure with this session; the outputs are
  // cleared first.
  // On a remote session the server runs it, and its progress comes back
  // to the procedure-progress hook.
  void CallProcedure(std::string_view procedureName, TProcedureParams& params);

  // The server's component for this session, freed with it.
  TOwnedComponent* OwnedComponent() const noexcept { return component_.get(); }
  void SetOwnedComponent(std::unique_ptr<TOwnedComponent> component) noexcept;

 private:
  void CallRemoteProcedure(std::string_view procedureName, TProcedureParams& params);
  using TPasswordList = std::vector<std::unique_ptr<TDataPassword>>;

  TDataDirectory* OpenRemoteDirectory(std::string_view databaseName, bool noRequest,
                                      bool keepTablesOpen);
  TPasswordList::const_iterator FindActive(std::string_view text) const noexcept;

  TDataEngine* engine_;
  std::string sessionName_;
  std::string userName_;
  std::vector<std::unique_ptr<TDataDirectory>> directories_;
  std::string privateDir_;
  std::int32_t lastAutoInc_ = 0;
  std::uint16_t progressSteps_ = 20;
  TPasswordList activePasswords_;
  TPasswordList removedPasswords_;
  bool forceBufferFlush_ = false;
  bool strictChangeDetection_ = false;
  std::uint8_t lockRetryCount_ = 15;
  std::uint16_t lockWaitTime_ = 100;
  std::uint8_t lockProtocol_ = kPessimisticLocking;
  bool remote_ = false;
  bool applicationContext_ = false;

  TEngineHook<TLoginProc> loginHook_;
  TEngineHook<TTimeoutProc> timeoutHook_;
  TEngineHook<TSendProgressProc> sendProgressHook_;
  TEngineHook<TReceiveProgressProc> receiveProgressHook_;
  TEngineHook<TTraceProc> traceHook_;
  TEngineHook<TReconnectProc> reconnectHook_;
  TEngineHook<TPasswordProc> passwordHook_;
  TEngineHook<TPasswordProc> savedPasswordHook_;
  TEngineHook<TProcedureProgressProc> procedureProgressHook_;
  TEngineHook<TResolveDatabaseProc> resolveDatabaseHook_;
  TEngineHook<TDatabaseRightsProc> databaseRightsHook_;
  TEngineHook<TCheckRightsProc> checkRightsHook_;

  std::unique_ptr<TOwnedComponent> component_;
  std::unique_ptr<TRemoteClient> remoteClient_;
};

}  // namespace quarix
