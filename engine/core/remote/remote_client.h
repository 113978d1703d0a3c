// The client end of a remote session: one TCP connection to a database
// server, the request and reply frames, the handshake, the login and the
// single reconnect that takes the server session back after a lost link.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_hooks.h"
#include "engine/core/os/os_sockets.h"
#include "engine/core/remote/remote_message.h"
#include "engine/core/remote/request_codes.h"

namespace quarix {

class TDataSession;
class TPingThread;
struct TRemoteTraceRecord;

inline constexpr std::int64_t kClientVersion = 42600;
inline constexpr std::int64_t kServerCapabilityVersion = 42300;
inline constexpr std::int64_t kServerSmallPayloadVersion = 41100;
inline constexpr std::int64_t kServerErrorPositionVersion = 40900;

// The connection settings of a remote session.
struct TRemoteSettings {
  std::string Host;
  std::string Address = "127.0.0.1";
  std::uint32_t Port = 12005;
  std::string Service;
  std::string User;
  std::string Password;
  std::uint16_t Timeout = 300;  // seconds
  std::uint8_t Compression = 0;
  bool Encryption = false;
  std::string EncryptionPassword = "brumaskipol";
  bool Trace = false;
  bool Ping = false;
  std::uint16_t PingInterval = 60;  // seconds
};

// The text and tag that name this process to the server at connect and
// reconnect: the same for every connection the process makes, and new in
// a forked child.
std::string RemoteClientName();
std::uint32_t RemoteClientTag();

class TRemoteClient {
 public:
  explicit TRemoteClient(TDataSession& session);
  ~TRemoteClient();
  TRemoteClient(const TRemoteClient&) = delete;
  TRemoteClient& operator=(const TRemoteClient&) = delete;

  TRemoteSettings& Settings() noexcept { return settings_; }
  const TRemoteSettings& Settings() const noexcept { return settings_; }
  // The server's name in messages: the host when set, else the address.
  std::string GetRemoteName() const;

  bool Connected() const noexcept { return socket_ != OS_INVALID_SOCKET; }
  bool LoggedIn() const noexcept { return loggedIn_; }
  std::uint32_t SessionId() const noexcept { return sessionId_; }
  std::int64_t ServerVersion() const noexcept { return serverVersion_; }

  void Connect();
  void Disconnect() noexcept;
  void TryReconnect();
  void EnsureConnected();
  void Login();
  void Logout() noexcept;

  // Pinging runs only while logged in with `Ping` on; a change of either
  // setting while pinging leaves exactly one ping thread.
  void SetPing(bool on);
  void SetPingInterval(std::uint16_t seconds);
  void StartPing();
  void StopPing() noexcept;
  bool Pinging() const noexcept { return ping_ != nullptr; }
  // One ping, no reply: reconnects once when the send fails, and swallows
  // every error, since a failed keep-alive must not disturb the session.
  void Ping(const std::function<bool()>& stopping = {}) noexcept;

  // The exchange lock: one request and its reply at a time. Re-entrant, so
  // that a request made from a callback hook runs on the same thread.
  void Lock() { lock_.lock(); }
  void Unlock();

  // ---- Building a request ----
  void BeginRequest(TRequestCode code);
  void AddArgument(const void* bytes, std::uint32_t length);
  void AddText(std::string_view text) {
    AddArgument(text.data(), static_cast<std::uint32_t>(text.size()));
  }
  template <typename T>
  void AddNumber(T value) {
    AddArgument(&value, sizeof value);
  }
  void FinishRequest();
  void SendRequest();
  // The reply code; callbacks that the session serves (password, procedure
  // progress) are answered inside, others come back with their kind.
  std::uint16_t WaitForReply(std::int32_t& callbackKind);
  // Sends the finished request and waits for a reply that is not a
  // callback of another kind. A lost link reconnects once; the request is
  // sent again only when it had not fully left or cannot change anything
  // (`repeatable`), else the caller gets 11276 with the session usable.
  // Callbacks of kinds the session does not serve come back through
  // `callbackKind` (-1 for a real reply).
  std::uint16_t SendAndWait(bool repeatable, std::int32_t* callbackKind = nullptr);
  // Answers a callback with one byte and goes on waiting.
  void SendCallbackResponse(std::uint8_t answer);

  // ---- Reading the reply ----
  std::uint16_t ReplyCode() const noexcept { return replyHeader_.Code; }
  std::uint32_t ReadArgument(void* buffer, std::uint32_t capacity);
  std::string ReadText();
  std::vector<std::string> ReadNameList();
  template <typename T>
  T ReadNumber() {
    T value{};
    std::uint8_t bytes[8] = {};
    if (ReadArgument(bytes, sizeof bytes) != sizeof value) RaiseError15002();
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }
  // The length of the next reply value, without reading it (15002 when
  // the reply holds none).
  std::uint32_t PeekArgumentLength() const;
  // The reply's unread values, as they travel, and skipping them all.
  std::span<const std::uint8_t> UnreadReply() const noexcept {
    return {reply_.data() + readPos_, replyEnd_ - readPos_};
  }
  void SkipReply() noexcept { readPos_ = replyEnd_; }
  void CheckReply();
  [[noreturn]] void RaiseReplyError();

  // Takes a received frame apart as the reply: deciphers, checks and
  // decompresses it. False when it is malformed. Public for the fuzzer.
  bool UnpackReply(std::vector<std::uint8_t>& frame, bool enciphered);
  void KeyCipher();

 private:
  enum class TReceive { Timeout, Message, Failure };
  TReceive ReceiveMessage();
  [[noreturn]] void RaiseCommLost();
  [[noreturn]] static void RaiseError15002();
  bool OpenSocket(std::uint8_t traceKind);
  TRemoteTraceRecord TraceRecord(std::uint8_t kind) const;
  void Handshake(bool reconnect);
  bool SendFrame() noexcept;

  TDataSession& session_;
  TRemoteSettings settings_;
  std::recursive_mutex lock_;
  TOSSocket socket_ = OS_INVALID_SOCKET;
  bool loggedIn_ = false;
  bool handshake_ = false;
  bool stopReconnecting_ = false;
  std::uint32_t sessionId_ = 0;
  std::int64_t serverVersion_ = 0;
  std::int32_t capability_ = 0;
  TCipherContext cipher_;

  TRemoteMessageHeader requestHeader_;
  std::vector<std::uint8_t> request_;
  std::uint32_t writePos_ = kRemoteHeaderSize;
  std::vector<std::uint8_t> frame_;  // the finished request as sent

  TRemoteMessageHeader replyHeader_;
  std::vector<std::uint8_t> reply_;
  std::uint32_t readPos_ = 0;
  std::uint32_t replyEnd_ = 0;

  std::unique_ptr<TPingThread> ping_;
  bool pinging_ = false;  // a ping is being sent: no progress reports
};

// Holds the client for one exchange, whatever way it ends.
class TRemoteClientLock {
 public:
  explicit TRemoteClientLock(TRemoteClient& client) : client_(client) { client_.Lock(); }
  ~TRemoteClientLock() { client_.Unlock(); }
  TRemoteClientLock(const TRemoteClientLock&) = delete;
  TRemoteClientLock& operator=(const TRemoteClientLock&) = delete;

 private:
  TRemoteClient& client_;
};

// One exchange under the client's lock: the request is built by `build`,
// the reply read by `read` after its code is checked.
template <typename TBuild, typename TRead>
void RemoteExchange(TRemoteClient& client, TRequestCode code, bool repeatable, TBuild&& build,
                    TRead&& read) {
  TRemoteClientLock lock(client);
  client.BeginRequest(code);
  build();
  client.FinishRequest();
  client.SendAndWait(repeatable);
  client.CheckReply();
  read();
}

}  // namespace quarix
