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

namespace quarix::server {

TAdminThread::~TAdminThread() = default;

// The cast relies on only administration sessions being attached to this thread. Without a session
// the result is null.
TAdminSession* TAdminThread::AdminSession() const noexcept {
  return static_cast<TAdminSession*>(Session());
}

void TAdminThread::Reject(std::uint16_t code, std::uint8_t category, const std::string& text,
                          const std::string& userName, std::uint32_t handle) {
  // A handle given by the caller goes to the log first; otherwise it is the attached session's, or
  // 0 when there is none.
  RejectRequest(code, category, text, userName,
                handle != 0 ? handle : (Session() != nullptr ? Session()->Handle() : 0));
}

// The order matters: the handshake needs no session, login needs a session but no user, and the
// rest needs both. An exception after the session check becomes an error reply; one from the
// handshake passes on to ClientExecute, which closes the connection.
void TAdminThread::DispatchRequest(TRequestCode code) {
  // ProcessRequest sends nothing for a ping, so no reply is prepared.
  if (code == REQUEST_PING) return;
  SetReplyCode(0);
  if (ServeHandshake(code)) return;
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
    // The first method to know the code builds the reply; a code neither knows is answered as
    // invalid.
    if (DispatchConfigRequest(code) || DispatchServerRequest(code)) return;
    SendInvalidRequest();
  } catch (const std::exception& e) {
    SendErrorReply(e);
  }
}

THandshakePolicy TAdminThread::HandshakePolicy() const {
  // Administration travels enciphered whatever the server's setting.
  return {.ConnectName = "Admin connection",
          .ReconnectName = "Admin re-connection",
          .EncryptionRequired = true,
          .LimitsReconnects = false,
          .LogsOwnSession = true};
}

std::uint32_t TAdminThread::AttachNewSession() {
  // sessionRef_ keeps the session alive while this connection uses it. A handle of 0 reports that
  // none was made.
  sessionRef_ = Server().AddAdminSession(*this);
  return sessionRef_ ? sessionRef_->Handle() : 0;
}

TReattach TAdminThread::AttachKeptSession(std::uint32_t handle, std::string& userName) {
  std::shared_ptr<TAdminSession> session;
  const TReattach result = Server().ReattachAdminSession(*this, handle, session);
  // The session and the user name are set only on this result, so the caller must look at the
  // result first.
  if (result == TReattach::Attached) {
    sessionRef_ = session;
    userName = session->UserName();
  }
  return result;
}

void TAdminThread::Login() {
  std::string user, password;
  // Read before the reply is begun; an unreadable block counts as a wrong login and is delayed
  // like one.
  const bool readable = ReadLoginValue(user, password);
  BeginReply();
  TConfiguration& config = Server().Configuration();
  if (!readable || !config.CheckLogin(user, password)) {
    DelayFailedLogin();
    // The administrator test comes after the password test, so the answer that a user is no
    // administrator goes only to someone who knew the password.
    Reject(QUARIX_REMOTEINVLOGIN, kLogCategoryInvalidLogin, "Invalid admin login", user);
  } else if (!config.IsAdministrator(user)) {
    Reject(QUARIX_REMOTENOTADMIN, kLogCategoryInvalidLogin, "Invalid admin login", user);
  } else {
    AcceptLoginOfUser(
        user, "Admin login", [&] { Server().LoginAdminSession(*AdminSession(), user); }, user,
        Session() != nullptr ? Session()->Handle() : 0);
  }
  EncodeReply();
}

// No reply; the connection stays, without a session, so whatever comes next
// on it is an invalid request.
void TAdminThread::Logout() {
  SetNoReply();
  // Logged while the session is still attached, because the entry takes the user name and handle
  // from it.
  LogConnectionEvent(kLogInformation, kLogCategoryLogout, "Logout");
  GiveBackUserConnection();
  // The local pointer keeps the session alive until the base class's pointer to it is cleared
  // below.
  std::shared_ptr<TAdminSession> session = std::move(sessionRef_);
  Server().RemoveAdminSession(*session);
  SetSession(nullptr);
}

void TAdminThread::ConnectionEnded() {
  TBaseThread::ConnectionEnded();
  // The base method empties the buffers but leaves the session attached, so this entry can still
  // name the user.
  LogConnectionEvent(kLogInformation, kLogCategoryClosed, "Admin connection closed");
  GiveBackUserConnection();
  if (sessionRef_) {
    std::shared_ptr<TAdminSession> session = std::move(sessionRef_);
    // The session is released here, where Logout removes it.
    Server().ReleaseAdminSession(*session);
    SetSession(nullptr);
  }
}

}  // namespace quarix::server
