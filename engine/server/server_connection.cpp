// The data connection's session: the session side of the handshake, the
// login and logout, the engine hooks that route a session's questions to
// the connection now serving it, and the end of the connection.
#include "engine/server/server_connection.h"

#include <string>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/os/path_routines.h"
#include "engine/server/data_server.h"
#include "engine/server/server_log.h"
#include "engine/server/server_session.h"
#include "platform/db/charset.h"

namespace quarix::server {

// Gives each data connection a session and keeps the engine's questions flowing to whichever
// connection serves that session. The handshake attaches a new or a kept session, stores a shared
// reference to it and installs the hooks; Login then ties a user to it. The hooks receive the
// session rather than the connection, and look up the serving connection or the user name at the
// moment they are called. A logout removes the session from the server, while a connection that
// merely ends releases it, and both empty the stored reference.
TServerConnection::~TServerConnection() = default;

TServerSession* TServerConnection::DataSession() const noexcept {
  return static_cast<TServerSession*>(Session());
}

THandshakePolicy TServerConnection::HandshakePolicy() const {
  return {.ConnectName = "Connection",
          .ReconnectName = "Re-connection",
          .EncryptionRequired = Server().Settings().ServerEncryptedOnly,
          .LimitsReconnects = true,
          .LogsOwnSession = false};
}

// Returns 0 when the server grants no session, and in that case nothing is stored and no hook is
// set.
std::uint32_t TServerConnection::AttachNewSession() {
  std::shared_ptr<TServerSession> session = Server().AddSession(*this);
  if (!session) return 0;
  sessionRef_ = session;
  InstallHooks(*session);
  return session->Handle();
}

// The user name is written only when the result is Attached; for any other result the caller's
// string and the stored reference stay as they were.
TReattach TServerConnection::AttachKeptSession(std::uint32_t handle, std::string& userName) {
  std::shared_ptr<TServerSession> session;
  const TReattach result = Server().ReattachSession(*this, handle, session);
  if (result == TReattach::Attached) {
    sessionRef_ = session;
    InstallHooks(*session);
    userName = session->UserName();
  }
  return result;
}

void TServerConnection::Login() {
  // The login value is always enciphered with the server's password, on
  // any connection.
  std::string user, password;
  if (!ReadLoginValue(user, password)) RaiseError(QUARIX_REMOTEINVLOGIN);
  TConfiguration& config = Server().Configuration();
  BeginReply();
  // The denial is tested before the password, so while logins are denied no password is checked,
  // no delay is made and the rejection carries no user name.
  if (config.GetConfig().DenyLogins != 0) {
    RejectRequest(QUARIX_REMOTENOLOGIN, kLogCategoryLoginDenied, "Login denied", {}, 0);
  } else if (!config.CheckLogin(user, password)) {
    // The delay comes before the rejection is built, so the client has to wait for its answer
    // after each wrong login.
    DelayFailedLogin();
    RejectRequest(QUARIX_REMOTEINVLOGIN, kLogCategoryInvalidLogin, "Invalid login", user, 0);
  } else {
    AcceptLoginOfUser(
        user, "Login", [&] { Server().LoginSession(*DataSession(), user); }, {}, 0);
  }
  // All three outcomes end in this one call, since a rejection also fills the reply that
  // BeginReply started.
  EncodeReply();
}

void TServerConnection::Logout() {
  LogConnectionEvent(kLogInformation, kLogCategoryLogout, "Logout");
  GiveBackUserConnection();
  // Moving the reference out leaves sessionRef_ empty, so ConnectionEnded finds no session to
  // release afterwards. The local copy keeps the object alive while RemoveSession works on it.
  std::shared_ptr<TServerSession> session = std::move(sessionRef_);
  Server().RemoveSession(*session);
  CloseConnection();
}

void TServerConnection::ConnectionEnded() {
  TBaseThread::ConnectionEnded();
  LogConnectionEvent(kLogInformation, kLogCategoryClosed, "Connection closed");
  GiveBackUserConnection();
  if (sessionRef_) {
    std::shared_ptr<TServerSession> session = std::move(sessionRef_);
    // Released, not removed as in Logout. The local reference lasts to the end of the block, so
    // the session still exists during this call and the one that clears the base's pointer.
    Server().ReleaseSession(*session);
    // An administrator may have removed the session while this connection
    // was busy; it goes with the last reference, here.
    SetSession(nullptr);
  }
}

// ---- Hooks of the engine session ----

namespace {

TServerSession& SessionOf(void* data) { return *static_cast<TServerSession*>(data); }

// Null when no connection serves the session; hooks that need the client must test for it.
TServerConnection* ThreadOf(void* data) {
  return static_cast<TServerConnection*>(SessionOf(data).Thread());
}

}  // namespace

void TServerConnection::InstallHooks(TServerSession& session) {
  TDataSession& engine = session.EngineSession();
  // The hooks are given the session, whose serving thread may change with
  // a reconnect.
  engine.SetPasswordHook(&session, [](void* data) {
    // With no connection there is nobody to ask, and the hook answers false.
    TServerConnection* thread = ThreadOf(data);
    return thread != nullptr && thread->PasswordCallback();
  });
  engine.SetProcedureProgressHook(
      &session, [](void* data, std::string_view status, std::uint16_t percent, bool& goOn) {
        TServerConnection* thread = ThreadOf(data);
        if (thread == nullptr) return;
        // The hook speaks of going on and the callback of aborting, so the flag is inverted both
        // ways: goOn true is sent as abort false, and an answer of abort true comes back as goOn
        // false. Without a connection goOn keeps its value.
        goOn = !thread->ProcedureProgressCallback(status, percent, !goOn);
      });
  engine.SetResolveDatabaseHook(&session, [](void* data, std::string_view name,
                                             std::string& directory, std::size_t capacity) {
    TServerSession& s = SessionOf(data);
    if (IsMemoryDatabaseName(name)) {
      // An in-memory database lives under the session's own path, not under a configured one. The
      // result is cut to the capacity the engine states, as is the configured path below.
      directory = s.MemoryPath().substr(0, capacity);
      return;
    }
    std::string path;
    // The user name is read at call time, because the hooks are installed during the handshake,
    // before Login has set a user.
    if (!s.Server().Configuration().ResolveDatabase(s.UserName(), name, path))
      RaiseError(QUARIX_REMOTENODB, {.DatabaseName = name});
    directory = path.substr(0, capacity);
  });
  engine.SetDatabaseRightsHook(
      &session, [](void* data, std::string_view name, std::uint32_t& rights) {
        TServerSession& s = SessionOf(data);
        rights = IsMemoryDatabaseName(name)
                     ? TConfiguration::AllRights()
                     : s.Server().Configuration().GetDatabaseRights(s.UserName(), name);
      });
  engine.SetCheckRightsHook(&session,
                            [](void* data, TDataDirectory* directory, std::uint8_t right) {
                              if (right > kRightRestore) return;
                              CheckRight(SessionOf(data).UserName(), directory, right);
                            });
}

void TServerConnection::CheckRight(std::string_view userName, TDataDirectory* directory,
                                   std::uint8_t right) {
  // Rights are a bit set indexed by the right's number: right 3 tests the mask 1 << 3, which is 8.
  if ((directory->Rights() & (1u << right)) != 0) return;
  const std::string database = directory->DatabaseName();
  RaiseError(QUARIX_REMOTENOTAUTH, {.UserName = userName, .DatabaseName = database});
}

}  // namespace quarix::server
