// One connection of the database server, from its first byte to its close:
// receive a request frame, check and reassemble it, decipher and decompress
// it, hand the code to the dispatcher, and send one reply frame back,
// compressed and enciphered as the client asked. Long operations send the
// client interim callback frames through the same connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_hooks.h"
#include "engine/core/os/os_sockets.h"
#include "engine/core/remote/remote_message.h"
#include "engine/core/remote/request_codes.h"

namespace quarix::server {

// Clients from this version are told the server's capabilities on connect.
inline constexpr std::int64_t kVersionConnectCapability = 42300;
// Fixed text known to server and client; the client ignores it.
inline constexpr std::string_view kServerEdition = "QUARIX-SERVER-";

class TDataServer;
class TBaseSession;

// Results of ReceiveRequest and WaitForCallbackResponse.
inline constexpr int kReceiveNothing = 0;
inline constexpr int kReceiveFrame = 1;
inline constexpr int kReceiveBadFrame = 2;

// Before a login a connection may send no more than a connect and a login
// need: frames of this size at most, declared or inflated.
inline constexpr std::uint32_t kPreLoginFrameLimit = 8192;
// A connection that has not logged in within this time is closed.
inline constexpr std::uint32_t kLoginTimeMs = 10000;

// How a reconnect request found the session it names.
enum class TReattach { NotFound, Busy, Attached };

// What tells the handshakes of the two listeners apart; the steps are the
// same on both.
struct THandshakePolicy {
  // How the log names a connect and a reconnect on this port.
  std::string_view ConnectName = "Connection";
  std::string_view ReconnectName = "Re-connection";
  // The connection must be enciphered.
  bool EncryptionRequired = false;
  // A reconnect counts against the server's maximum of connections.
  bool LimitsReconnects = false;
  // A refusal that names no session is logged with the connection's own.
  bool LogsOwnSession = false;
};

// Client versions from which the protocol changes.
inline constexpr std::int64_t kVersionErrorPosition = 40900;
inline constexpr std::int64_t kVersionSmallPayloadRule = 41100;

class TBaseThread {
 public:
  explicit TBaseThread(TDataServer& server);
  virtual ~TBaseThread();
  TBaseThread(const TBaseThread&) = delete;
  TBaseThread& operator=(const TBaseThread&) = delete;

  // Serves one accepted connection to its end; the socket stays open for
  // the caller to close.
  void ClientExecute(TOSSocket socket, std::string_view peerAddress);

  // Asks the connection to end: the waits return and nothing more is sent.
  void Terminate() noexcept;
  bool Terminated() const noexcept { return terminated_.load(); }
  // Called by the listener before a cached thread takes a new connection.
  void ClearTerminated() noexcept { terminated_ = false; }
  // Closes the socket if it is connected; never fails.
  void CloseConnection() noexcept;
  bool Connected() const noexcept;
  // The tick from which the client has been silent: it was last heard from
  // or answered then.
  std::uint32_t HeardTick() const noexcept { return heardTick_.load(); }

  // The operating-system id of the thread that serves the connection.
  std::uint32_t ThreadId() const noexcept { return threadId_.load(); }
  void SetThreadId(std::uint32_t id) noexcept { threadId_ = id; }

  // Read by other threads while a request is being received.
  std::size_t ReceiveBufferSize() const noexcept { return receiveBufferSize_.load(); }
  std::size_t ReceivedBytes() const noexcept { return receivedBytes_.load(); }

  std::int64_t PeerVersion() const noexcept { return peerVersion_; }
  // A session with a user is attached: the pre-login limits are over.
  virtual bool LoggedIn() const noexcept;
  bool Encrypted() const noexcept { return encrypted_; }
  const std::string& ClientAddress() const noexcept { return clientAddress_; }
  TBaseSession* Session() const noexcept { return session_; }
  const std::string& ClientIdentity() const noexcept { return clientIdentity_; }
  std::uint32_t ClientValue() const noexcept { return clientValue_; }
  TDataServer& Server() const noexcept { return server_; }

 protected:
  virtual void ConnectionStarted();
  virtual void ConnectionEnded();
  // Leaves an encoded reply (or error reply) in the reply buffer.
  virtual void DispatchRequest(TRequestCode code);

  // ---- The handshake, whose session side each listener supplies ----
  virtual THandshakePolicy HandshakePolicy() const;
  // Makes the session of an accepted connect and returns its handle; 0 when
  // the server has no room for it.
  virtual std::uint32_t AttachNewSession();
  // Gives this connection the session a reconnect names, and its user.
  virtual TReattach AttachKeptSession(std::uint32_t handle, std::string& userName);
  // Serves a connect or reconnect request, closing the connection after the
  // reply unless it was accepted; false for any other code.
  bool ServeHandshake(TRequestCode code);
  // False, with the invalid-request reply, when the connection has no live
  // session, or its session no user.
  bool CheckSession();
  bool CheckLoggedIn();

 public:
  // ---- The steps of a request, for the dispatchers ----
  int ReceiveRequest();
  // False for a frame whose payload length runs past its end.
  bool DecodeRequest();
  // Copies the next value to the destination and returns its length. A
  // value that runs past the payload, or is longer than the destination,
  // raises 15002.
  std::uint32_t ReadRequestValue(void* destination, std::uint32_t capacity);
  // A fixed-width value: its length must be exactly the width (15002).
  template <typename T>
  T ReadRequestNumber() {
    T value{};
    ReadFixedValue(&value, sizeof value);
    return value;
  }
  // At most 255 characters (15002).
  std::string ReadRequestText();
  // A count, then that many texts.
  std::vector<std::string> ReadNameList();
  std::vector<std::uint8_t> ReadRequestBytes();

  void SetReplyCode(std::uint16_t code) noexcept { replyHeader_.Code = code; }
  void BeginReply();
  void WriteReplyValue(const void* bytes, std::uint32_t length);
  template <typename T>
  void WriteReplyNumber(T value) {
    WriteReplyValue(&value, sizeof value);
  }
  void WriteReplyText(std::string_view text);
  void WriteNameList(const std::vector<std::string>& names);
  void EncodeReply();
  bool SendReply();

  void WriteErrorFields(const std::exception& error);
  void LogRequestError(const std::exception& error, std::string_view statement);
  void SendErrorReply(const std::exception& error, std::string_view statement = {});
  void SendInvalidRequest();
  void ProcessRequest();

  void SaveReply();
  void RestoreReply();
  int WaitForCallbackResponse();

  bool WaitForData(std::int32_t milliseconds);
  std::int32_t ReceiveBytes(void* buffer, std::uint32_t count);
  std::int32_t SendBytes(const void* buffer, std::uint32_t count);

  std::string GetUserName() const;
  // Writes a log record with this connection's client fields.
  void LogConnectionEvent(std::uint8_t kind, std::uint8_t category, const std::string& text);

  // ---- The handshake, alike on both listeners ----
  // Reads a connect (or, with handle given, a reconnect) request's head:
  // version, [session handle,] encryption flag, client identity and value,
  // and takes them as this connection's. Returns the client's version.
  std::int64_t ReadConnectRequest(std::uint32_t* handle = nullptr);
  // Calls attempt until it stops answering that the session is busy, every
  // 200 ms for at most one connection time-out; false when time ran out or
  // the thread is told to end.
  bool RetryWhileBusy(const std::function<bool()>& busy);
  // Logs the warning of a refused handshake or login request (the
  // connection's user when userName is empty) and sets its code; the reply
  // carries nothing else.
  void RejectRequest(std::uint16_t code, std::uint8_t category, const std::string& text,
                     const std::string& userName, std::uint32_t sessionHandle);
  // Counts a wrong user or password on this connection and from its
  // address; from the fourth on, the answer waits longer each time, so that
  // passwords cannot be guessed at the speed of the network.
  void DelayFailedLogin();
  // One of the configuration's connections of a user, held by this
  // connection until given back (at most one at a time).
  void HoldUserConnection(const std::string& user);
  void GiveBackUserConnection();
  // Ends an accepted reconnect: takes one of the user's connections and
  // logs acceptedText, or refuses the reconnect when the user has none left.
  bool AcceptReconnectOfUser(const std::string& user, const std::string& acceptedText,
                             std::uint32_t handle);
  // Ends an accepted login: gives back what an earlier login on this
  // connection held, takes one of the user's connections, lets logIn attach
  // the user to the session and logs acceptedText; refuses the login when
  // the user has no connection left (rejectUser and rejectHandle name it in
  // the log).
  bool AcceptLoginOfUser(const std::string& user, const std::string& acceptedText,
                         const std::function<void()>& logIn, const std::string& rejectUser,
                         std::uint32_t rejectHandle);
  // The fields of an accepted connect after the reply code.
  void WriteConnectAccepted(std::uint32_t sessionHandle, std::int64_t clientVersion);
  // The two texts of a login value, enciphered with the server's cipher;
  // false when the value cannot hold them.
  bool ReadLoginValue(std::string& user, std::string& password);

  // The request being served, as decoded.
  const TRemoteMessageHeader& RequestHeader() const noexcept { return requestHeader_; }
  std::span<const std::uint8_t> RequestPayload() const noexcept;
  // Takes a request that did not come through the socket as the one being
  // served, as if it had just been received and decoded, with a plain reply
  // asked for: for driving the request handlers without a client.
  void TakeRequest(std::uint16_t code, std::span<const std::uint8_t> payload);
  std::uint8_t RequestedReplyLevel() const noexcept { return requestedReplyLevel_; }
  const std::vector<std::uint8_t>& ReplyBuffer() const noexcept { return replyBuffer_; }
  void SetCloseAfterReply() noexcept { closeAfterReply_ = true; }
  // The request being served gets no reply at all; the connection stays.
  void SetNoReply() noexcept { noReply_ = true; }
  bool FirstRequest() const noexcept { return firstRequest_; }

 protected:
  // For the handshake, which lands with the sessions.
  void SetPeerVersion(std::int64_t version) noexcept { peerVersion_ = version; }
  void SetEncrypted(bool encrypted) noexcept { encrypted_ = encrypted; }
  void SetSession(TBaseSession* session) noexcept { session_ = session; }
  friend class TBaseSession;
  friend class TDataServer;
  std::string clientIdentity_;
  std::uint32_t clientValue_ = 0;
  std::string heldUser_;
  bool holdsUser_ = false;

 private:
  // What an accepted login and an accepted reconnect share: one of the
  // user's connections is taken (or the request refused) before attach
  // runs and the acceptance is logged under the category.
  bool AcceptUser(const std::string& user, std::uint8_t category, const std::string& acceptedText,
                  const std::function<void()>& attach, const std::string& rejectUser,
                  std::uint32_t rejectHandle);
  void ReadFixedValue(void* destination, std::uint32_t width);
  bool CipherInForce() const noexcept { return !firstRequest_ && encrypted_; }
  std::uint32_t IdleTimeoutMs() const;
  // The idle time-out, or before a login what is left of the login time.
  std::int32_t WaitLimitMs() const;
  // Gives back this connection's place among its address's connections
  // that have not logged in.
  void LeavePreLogin();
  void SetKeptBufferSizes();
  // One read of what has arrived, waiting up to the wait limit for it.
  std::int32_t ReceiveWithinLimit(void* buffer, std::uint32_t count);

  TDataServer& server_;
  TBaseSession* session_ = nullptr;
  std::atomic<TOSSocket> socket_{OS_INVALID_SOCKET};
  std::atomic<bool> closed_{true};
  std::atomic<bool> terminated_{false};
  std::atomic<std::uint32_t> threadId_{0};

  bool firstRequest_ = true;
  std::uint32_t connectTick_ = 0;
  // When the client was last heard from or answered: the start of the wait
  // for its next request.
  std::atomic<std::uint32_t> heardTick_{0};
  // The read time-out last set on a socket, so that a logged-in link, whose
  // limit stays the same, sets it once.
  TOSSocket timedSocket_ = OS_INVALID_SOCKET;
  std::int32_t timedLimitMs_ = 0;
  std::uint32_t loginFailures_ = 0;
  bool preLoginCounted_ = false;
  bool closeAfterReply_ = false;
  bool noReply_ = false;
  std::int64_t peerVersion_ = 0;
  bool encrypted_ = false;
  TCipherContext cipher_;
  std::uint8_t requestedReplyLevel_ = 0;
  std::string clientAddress_;

  TRemoteMessageHeader requestHeader_;
  std::vector<std::uint8_t> receiveBuffer_;
  std::atomic<std::size_t> receiveBufferSize_{0};
  std::atomic<std::size_t> receivedBytes_{0};
  std::uint32_t requestEnd_ = 0;  // end of the payload as decoded
  // Bytes read behind the frame being served, the start of the next one.
  std::vector<std::uint8_t> ahead_;
  std::uint32_t readPos_ = 0;

  TRemoteMessageHeader replyHeader_;
  std::vector<std::uint8_t> replyBuffer_;
  std::uint32_t writePos_ = kRemoteHeaderSize;
  std::uint32_t replyTotal_ = 0;

  TRemoteMessageHeader savedHeader_;
  std::vector<std::uint8_t> savedBuffer_;
  std::uint32_t savedWritePos_ = 0;
  std::uint32_t savedReplyTotal_ = 0;
};

}  // namespace quarix::server
