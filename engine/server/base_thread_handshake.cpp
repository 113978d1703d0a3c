// The connect and reconnect exchange of either listener: the checks run in
// the same order on both ports, and what differs between them (the names in
// the log, whether enciphering is required, how a session is made or found
// again) comes from the listener's policy and its session hooks. Every
// later request first passes the session and login checks here.
#include <exception>
#include <string>

#include "engine/core/error_codes.h"
#include "engine/server/base_thread.h"
#include "engine/server/data_server.h"
#include "engine/server/server_log.h"
#include "engine/server/server_session.h"

namespace quarix::server {

THandshakePolicy TBaseThread::HandshakePolicy() const { return {}; }

std::uint32_t TBaseThread::AttachNewSession() { return 0; }

TReattach TBaseThread::AttachKeptSession(std::uint32_t, std::string&) {
  return TReattach::NotFound;
}

bool TBaseThread::CheckSession() {
  if (Session() != nullptr && !Session()->Removed()) return true;
  SendInvalidRequest();
  return false;
}

bool TBaseThread::CheckLoggedIn() {
  if (Session()->HasUser()) return true;
  SendInvalidRequest();
  return false;
}

namespace {

std::string Said(std::string_view name, std::string_view what) {
  std::string text(name);
  text += ' ';
  text += what;
  return text;
}

}  // namespace

bool TBaseThread::ServeHandshake(TRequestCode code) {
  if (code != REQUEST_CONNECTPARAMS && code != REQUEST_RECONNECT) return false;
  const THandshakePolicy policy = HandshakePolicy();
  const bool connect = code == REQUEST_CONNECTPARAMS;
  const std::string_view name = connect ? policy.ConnectName : policy.ReconnectName;
  std::uint32_t handle = 0;
  auto reject = [&](std::uint16_t reply, std::uint8_t category, std::string_view what) {
    std::uint32_t logged = handle;
    if (logged == 0 && policy.LogsOwnSession && Session() != nullptr) logged = Session()->Handle();
    RejectRequest(reply, category, Said(name, what), {}, logged);
  };
  bool accepted = false;
  try {
    SetReplyCode(0);
    const std::int64_t version = connect ? ReadConnectRequest() : ReadConnectRequest(&handle);
    const bool encryptionMissing = policy.EncryptionRequired && !Encrypted();
    BeginReply();
    if (connect && version / 10000 != 4) {
      // The same words on both ports: clients look for them.
      RejectRequest(QUARIX_REMOTEVERSION, kLogCategoryRejected,
                    "Connection rejected, incorrect client version", {},
                    policy.LogsOwnSession && Session() != nullptr ? Session()->Handle() : 0);
    } else if (encryptionMissing) {
      reject(QUARIX_REMOTEENCRYPTREQ, kLogCategoryRejected,
             "rejected, encrypted connection required");
    } else if (!connect && policy.LimitsReconnects && !Server().CanAcceptConnection()) {
      reject(QUARIX_REMOTEMAXCONNECT, kLogCategoryRejected, "rejected, max connections reached");
    } else if (!Server().Configuration().IsAddressAllowed(ClientAddress())) {
      reject(QUARIX_REMOTEADDRESSBLOCK, kLogCategoryAddressBlocked, "rejected, address is blocked");
    } else if (connect) {
      const std::uint32_t sessionHandle = AttachNewSession();
      if (sessionHandle == 0) {
        reject(QUARIX_REMOTEMAXCONNECT, kLogCategoryRejected, "rejected, max connections reached");
      } else {
        SetReplyCode(0);
        LogConnectionEvent(kLogInformation, kLogCategoryConnect, Said(name, "accepted"));
        WriteConnectAccepted(sessionHandle, version);
        accepted = true;
      }
    } else {
      // A session still held by its old connection is waited for at most
      // one connection time-out; that connection has been told to close.
      std::string user;
      TReattach result = TReattach::NotFound;
      if (!RetryWhileBusy([&] {
            result = AttachKeptSession(handle, user);
            return result == TReattach::Busy;
          }))
        result = TReattach::NotFound;
      if (result == TReattach::NotFound)
        reject(QUARIX_REMOTECONNECT, kLogCategorySessionNotFound, "rejected, session not found");
      else
        accepted = AcceptReconnectOfUser(user, Said(name, "accepted"), handle);
    }
    EncodeReply();
  } catch (const std::exception& e) {
    SendErrorReply(e);
    accepted = false;
  }
  if (!accepted) SetCloseAfterReply();
  return true;
}

}  // namespace quarix::server
