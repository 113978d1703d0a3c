// The session component: one engine session with its lock settings, private
// folder and table passwords, and the registry of the database components
// that work through it. An empty session name means the default session
// "Default".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/connection.h"

namespace quarix {

namespace db {
class TStrings;
}

class TDataSession;
class TQuarixDatabase;
class TQuarixParams;
class TQuarixSession;

enum TLockProtocol : std::uint8_t { lpPessimistic, lpOptimistic };
enum TSessionType : std::uint8_t { stLocal, stRemote };

inline constexpr const char* kDefaultSessionName = "Default";

using TSessionNotifyEvent = std::function<void(TQuarixSession* sender)>;
using TPasswordEvent = std::function<void(TQuarixSession* sender, bool& continueAsking)>;
using TLoginEvent = std::function<void(TQuarixSession* sender, std::string& userName,
                                       std::string& password, bool& continueLogin)>;
using TTimeoutEvent = std::function<void(TQuarixSession* sender, bool& stayConnected)>;
using TSendReceiveProgressEvent =
    std::function<void(TQuarixSession* sender, std::int64_t numBytes, std::uint16_t percentDone)>;
using TReconnectEvent =
    std::function<void(TQuarixSession* sender, bool& continueConnecting, bool& stopAsking)>;
using TProcedureProgressEvent = std::function<void(
    TQuarixSession* sender, const std::string& status, std::uint16_t percentDone, bool& abort)>;

class TQuarixSession : public db::TComponent, public db::IDBSession {
 public:
  explicit TQuarixSession(db::TComponent* owner = nullptr);
  ~TQuarixSession() override;

  TDataSession* EngineSession() const noexcept { return engineSession_; }
  bool Active() const noexcept { return engineSession_ != nullptr; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  // "Cannot perform this operation on an inactive session".
  void CheckActive() const;
  // "Cannot perform this operation on an active session".
  void CheckInactive() const;
  bool Attached() const noexcept { return attached_; }
  bool IsDefaultSession() const;

  // ---- Properties (texts UTF-8) ----
  std::string EngineVersion() const;
  void SetEngineVersion(const std::string&) {}
  bool AutoSessionName() const noexcept { return autoSessionName_; }
  void SetAutoSessionName(bool value);
  bool ForceBufferFlush() const noexcept { return forceBufferFlush_; }
  void SetForceBufferFlush(bool value);
  bool KeepConnections() const noexcept { return keepConnections_; }
  void SetKeepConnections(bool value) { keepConnections_ = value; }
  std::uint8_t LockRetryCount() const noexcept { return lockRetryCount_; }
  void SetLockRetryCount(std::uint8_t value);
  std::uint16_t LockWaitTime() const noexcept { return lockWaitTime_; }
  void SetLockWaitTime(std::uint16_t value);
  TLockProtocol LockProtocol() const noexcept { return lockProtocol_; }
  void SetLockProtocol(TLockProtocol value);
  const std::string& PrivateDir() const noexcept { return privateDir_; }
  void SetPrivateDir(const std::string& value);
  std::uint16_t ProgressSteps() const noexcept { return progressSteps_; }
  // Above 100 the old value stays.
  void SetProgressSteps(std::uint16_t value);
  const std::string& SessionName() const noexcept { return sessionName_; }
  void SetSessionName(const std::string& value);
  bool StrictChangeDetection() const noexcept { return strictChangeDetection_; }
  void SetStrictChangeDetection(bool value);

  // Remote settings: a remote session connects to its server and logs in
  // when it opens, and logs out when it closes; they change only while the
  // session is inactive. A failed connect or login leaves it closed.
  TSessionType SessionType() const noexcept { return sessionType_; }
  void SetSessionType(TSessionType value);
  bool RemoteEncryption() const noexcept { return remoteEncryption_; }
  void SetRemoteEncryption(bool value);
  const std::string& RemoteEncryptionPassword() const noexcept { return remoteEncryptionPassword_; }
  void SetRemoteEncryptionPassword(const std::string& value);
  std::uint8_t RemoteCompression() const noexcept { return remoteCompression_; }
  void SetRemoteCompression(std::uint8_t value) { remoteCompression_ = value; }
  const std::string& RemoteHost() const noexcept { return remoteHost_; }
  void SetRemoteHost(const std::string& value);
  const std::string& RemoteAddress() const noexcept { return remoteAddress_; }
  void SetRemoteAddress(const std::string& value);
  std::int32_t RemotePort() const noexcept { return remotePort_; }
  void SetRemotePort(std::int32_t value);
  const std::string& RemoteService() const noexcept { return remoteService_; }
  void SetRemoteService(const std::string& value);
  bool RemoteTrace() const noexcept { return remoteTrace_; }
  void SetRemoteTrace(bool value) { remoteTrace_ = value; }
  const std::string& RemoteUser() const noexcept { return remoteUser_; }
  void SetRemoteUser(const std::string& value);
  const std::string& RemotePassword() const noexcept { return remotePassword_; }
  void SetRemotePassword(const std::string& value);
  std::uint16_t RemoteTimeout() const noexcept { return remoteTimeout_; }
  // Below 60 seconds stored as 60.
  void SetRemoteTimeout(std::uint16_t value);
  bool RemotePing() const noexcept { return remotePing_; }
  // Live: a logged-in session starts or stops pinging at once.
  void SetRemotePing(bool value);
  std::uint16_t RemotePingInterval() const noexcept { return remotePingInterval_; }
  // Below 30 seconds stored as 30.
  void SetRemotePingInterval(std::uint16_t value);

  TPasswordEvent OnPassword;
  TSessionNotifyEvent OnStartup, OnShutdown;
  TLoginEvent OnRemoteLogin;
  TTimeoutEvent OnRemoteTimeout;
  TSendReceiveProgressEvent OnRemoteSendProgress, OnRemoteReceiveProgress;
  TReconnectEvent OnRemoteReconnect;
  TProcedureProgressEvent OnRemoteProcedureProgress;

  // ---- Table passwords (IDBSession); the session must be active ----
  void AddPassword(const std::string& password) override;
  void RemovePassword(const std::string& password) override;
  void RemoveAllPasswords() override;
  // The engine session's question for a missing table password.
  bool AskPassword();

  // ---- Databases ----
  void AddDatabase(TQuarixDatabase* database);
  void RemoveDatabase(TQuarixDatabase* database);
  int DatabaseCount() const noexcept { return static_cast<int>(databases_.size()); }
  TQuarixDatabase* Databases(int index) const { return databases_.at(index); }
  TQuarixDatabase* FindDatabase(const std::string& name) const;
  // The database of that name, opened, with one more reference; a name no
  // component carries gets a temporary database of its own.
  TQuarixDatabase* OpenDatabase(const std::string& name);
  void CloseDatabase(TQuarixDatabase* database);
  void GetTableNames(const std::string& databaseName, db::TStrings& list);

  // Makes the component stand for a session the engine made itself.
  void AttachEngineSession(TDataSession* session);
  TQuarixParams& ProcedureParams() const noexcept { return *procedureParams_; }

  void SetName(const std::string& name) override;
  // Set on wrappers that belong to their engine session, which frees them.
  void SetOwnedByEngine(bool value) noexcept { ownedByEngine_ = value; }
  bool OwnedByEngine() const noexcept { return ownedByEngine_; }

 protected:
  void Loaded() override;
  void Notification(db::TComponent* component, db::TOperation operation) override;

 private:
  void OpenSession();
  void ConnectRemote();
  void CloseSession();
  void MakeAutoSessionName();
  void SpreadSessionName();
  void CheckRemoteChange() const { CheckInactive(); }

  TDataSession* engineSession_ = nullptr;
  bool attached_ = false;
  bool ownedByEngine_ = false;
  std::vector<TQuarixDatabase*> databases_;
  bool streamedActive_ = false;
  int autoSessionNumber_ = -1;
  bool settingAutoName_ = false;
  std::uint64_t instanceNumber_;
  std::unique_ptr<TQuarixParams> procedureParams_;

  bool autoSessionName_ = false;
  bool forceBufferFlush_ = false;
  bool keepConnections_ = true;
  std::uint8_t lockRetryCount_ = 15;
  std::uint16_t lockWaitTime_ = 100;
  TLockProtocol lockProtocol_ = lpPessimistic;
  std::string privateDir_;
  std::uint16_t progressSteps_ = 20;
  std::string sessionName_;
  bool strictChangeDetection_ = false;
  TSessionType sessionType_ = stLocal;
  bool remoteEncryption_ = false;
  std::string remoteEncryptionPassword_ = "brumaskipol";
  std::uint8_t remoteCompression_ = 0;
  std::string remoteHost_;
  std::string remoteAddress_ = "127.0.0.1";
  std::int32_t remotePort_ = 12005;
  std::string remoteService_;
  bool remoteTrace_ = false;
  std::string remoteUser_;
  std::string remotePassword_;
  std::uint16_t remoteTimeout_ = 300;
  bool remotePing_ = false;
  std::uint16_t remotePingInterval_ = 60;
};

}  // namespace quarix
