// The administration connection: its handshake, login and logout, the
// order in which a request is checked, and the end of the connection.
#include "engine/server/admin_thread.h"


#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/os/os_time.h"
#include "engine/server/data_server.h"
#include "engine/server/server_log.h"
#include "engine/server/server_session.h"
#include "engine/server/server_thread.h"

namespace quarix::server {

TAdminThread::~TAdminThread() = default;

TAdminSession* TAdminThread::AdminSession() const noexcept {
  return static_cast<TAdminSession*>(Session());
}

bool TAdminThread::CheckSession() {
  if (AdminSession() != nullptr && !AdminSession()->Removed()) return true;
  SendInvalidRequest();
  return false;
}

bool TAdminThread::CheckLoggedIn() {
  if (AdminSession()->HasUser()) return true;
  SendInvalidRequest();
  return false;
}

void TAdminThread::Reject(std::uint16_t code, std::uint8_t category, const std::string& text,
                          const std::string& userName, std::uint32_t handle) {
  RejectRequest(code, category, text, userName,
                handle != 0 ? handle : (Session() != nullptr ? Session()->Handle() : 0));
}

void TAdminThread::DispatchRequest(TRequestCode code) {
  if (code == REQUEST_PING) return;
  SetReplyCode(0);
  if (code == REQUEST_CONNECTPARAMS || code == REQUEST_RECONNECT) {
    bool goOn = false;
    try {
      goOn = code == REQUEST_CONNECTPARAMS ? Connect() : Reconnect();
    } catch (const std::exception& e) {
      SendErrorReply(e);
      goOn = false;
    }
    if (!goOn) SetCloseAfterReply();
    return;
  }
  if (!CheckSession()) return;
  try {
    if (code == REQUEST_LOGIN) return Login();
    if (!CheckLoggedIn()) return;
    if (code == REQUEST_LOGOUT) return Logout();
    if (code == REQUEST_SESSIONPARAMS) {
      BeginReply();
      EncodeReply();
      return;
    }
    if (DispatchConfigRequest(code) || DispatchServerRequest(code)) return;
    SendInvalidRequest();
  } catch (const std::exception& e) {
    SendErrorReply(e);
  }
}

bool TAdminThread::Connect() {
  const std::int64_t version = ReadConnectRequest();
  const bool encrypted = Encrypted();
  BeginReply();
  // Administration travels enciphered whatever the server's setting.
  if (version / 10000 != 4) {
    Reject(QUARIX_REMOTEVERSION, kLogCategoryRejected,
           "Connection rejected, incorrect client version");
  } else if (!encrypted) {
    Reject(QUARIX_REMOTEENCRYPTREQ, kLogCategoryRejected,
           "Admin connection rejected, encrypted connection required");
  } else if (!Server().Configuration().IsAddressAllowed(ClientAddress())) {
    Reject(QUARIX_REMOTEADDRESSBLOCK, kLogCategoryAddressBlocked,
           "Admin connection rejected, address is blocked");
  } else {
    sessionRef_ = Server().AddAdminSession(*this);
  }
  if (!sessionRef_) {
    EncodeReply();
    return false;
  }
  SetReplyCode(0);
  LogConnectionEvent(kLogInformation, kLogCategoryConnect, "Admin connection accepted");
  WriteConnectAccepted(sessionRef_->Handle(), version);
  EncodeReply();
  return true;
}

bool TAdminThread::Reconnect() {
  std::uint32_t handle = 0;
  ReadConnectRequest(&handle);
  const bool encrypted = Encrypted();
  BeginReply();
  bool accepted = false;
  if (!encrypted) {
    Reject(QUARIX_REMOTEENCRYPTREQ, kLogCategoryRejected,
           "Admin re-connection rejected, encrypted connection required", {}, handle);
  } else if (!Server().Configuration().IsAddressAllowed(ClientAddress())) {
    Reject(QUARIX_REMOTEADDRESSBLOCK, kLogCategoryAddressBlocked,
           "Admin re-connection rejected, address is blocked", {}, handle);
  } else {
    // The old connection of a busy session has been told to close; it is
    // waited for at most one connection time-out.
    std::shared_ptr<TAdminSession> session;
    TDataServer::TReattach result = TDataServer::TReattach::NotFound;
    if (!RetryWhileBusy([&] {
          result = Server().ReattachAdminSession(*this, handle, session);
          return result == TDataServer::TReattach::Busy;
        }))
      result = TDataServer::TReattach::NotFound;
    if (result == TDataServer::TReattach::NotFound) {
      Reject(QUARIX_REMOTECONNECT, kLogCategorySessionNotFound,
             "Admin re-connection rejected, session not found", {}, handle);
    } else {
      sessionRef_ = session;
      accepted = AcceptReconnectOfUser(session->UserName(), "Admin re-connection accepted", handle);
    }
  }
  EncodeReply();
  return accepted;
}

void TAdminThread::Login() {
  std::string user, password;
  const bool readable = ReadLoginValue(user, password);
  BeginReply();
  TConfiguration& config = Server().Configuration();
  if (!readable || !config.CheckLogin(user, password)) {
    DelayFailedLogin();
    Reject(QUARIX_REMOTEINVLOGIN, kLogCategoryInvalidLogin, "Invalid admin login", user);
  } else if (!config.IsAdministrator(user)) {
    Reject(QUARIX_REMOTENOTADMIN, kLogCategoryInvalidLogin, "Invalid admin login", user);
  } else {
    // A second login on one connection gives the first one's count back.
    GiveBackUserConnection();
    if (!config.AcquireUserConnection(user)) {
      Reject(QUARIX_REMOTEMAXCONNECT, kLogCategoryRejected,
             "Connection rejected, max user connections reached", user);
    } else {
      HoldUserConnection(user);
      Server().LoginAdminSession(*AdminSession(), user);
      SetReplyCode(0);
      LogConnectionEvent(kLogInformation, kLogCategoryLogin, "Admin login");
    }
  }
  EncodeReply();
}

// No reply; the connection stays, without a session, so whatever comes next
// on it is an invalid request.
void TAdminThread::Logout() {
  SetNoReply();
  LogConnectionEvent(kLogInformation, kLogCategoryLogout, "Logout");
  GiveBackUserConnection();
  std::shared_ptr<TAdminSession> session = std::move(sessionRef_);
  Server().RemoveAdminSession(*session);
  SetSession(nullptr);
}

void TAdminThread::ConnectionEnded() {
  TBaseThread::ConnectionEnded();
  LogConnectionEvent(kLogInformation, kLogCategoryClosed, "Admin connection closed");
  GiveBackUserConnection();
  if (sessionRef_) {
    std::shared_ptr<TAdminSession> session = std::move(sessionRef_);
    Server().ReleaseAdminSession(*session);
    SetSession(nullptr);
  }
}

}  // namespace quarix::server
