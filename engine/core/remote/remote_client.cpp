/*
 * Runs request and reply exchanges with a database server over one socket. A request is gathered
 * in request_, FinishRequest turns it into frame_ (compressed and enciphered as configured), and
 * SendRequest sends frame_ without changing it, so the same frame can go out again after a
 * reconnect. ReceiveMessage and UnpackReply fill reply_, which the Read methods consume in order
 * through readPos_. WaitForReply serves callbacks that arrive before the real reply, and
 * SendAndWait adds the reconnect. These buffers are shared by each exchange, the ping's included,
 * so an exchange must hold lock_ from BeginRequest to its last read.
 */
#include "engine/core/remote/remote_client.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/error_messages.h"
#include "engine/core/crypto/md5.h"
#include "engine/core/os/os_system.h"
#include "engine/core/os/os_time.h"
#include "engine/core/remote/remote_ping.h"
#include "engine/core/silent_abort.h"
#include "engine/core/util/percent_steps.h"
#include "engine/core/util/scope_exit.h"

namespace quarix {
namespace {

// The kind put into a trace record, which tells the trace hook which event it describes.
constexpr std::uint8_t kTraceConnect = 0;
constexpr std::uint8_t kTraceReconnect = 1;
constexpr std::uint8_t kTraceDisconnect = 2;
constexpr std::uint8_t kTraceRequest = 3;
constexpr std::uint8_t kTraceReply = 4;

// Callback kinds that WaitForReply answers itself. Another kind is handed to the caller.
constexpr std::int32_t kCallbackPassword = 0;
constexpr std::int32_t kCallbackProcedureProgress = 7;
// The reply code that marks a message as a callback; its first value is then the 16-bit callback
// kind.
constexpr std::uint16_t kReplyCallback = 11284;

}  // namespace

namespace {

// Computed again in a forked child: a child that kept its parent's name and
// tag would share the parent's "Memory" and could take over its sessions.
struct TClientIdentity {
  // 0 matches no running process, so the first call fills the identity in.
  pid_t Pid = 0;
  std::string Name;
  // Never 0 once filled in: a random draw of 0 is repeated.
  std::uint32_t Tag = 0;
};

// Compares the stored pid with the current one at each call, which is how a forked child notices
// that it needs a new identity. The answer is a copy, so callers hold nothing of the shared object
// once the lock is released.
TClientIdentity CurrentClientIdentity() {
  static std::mutex lock;
  static TClientIdentity identity;
  std::lock_guard<std::mutex> guard(lock);
  const pid_t pid = ::getpid();
  if (identity.Pid != pid) {
    identity.Pid = pid;
    // Computer name and pid are joined without a separator: "alpha" and 4321 give "alpha4321".
    identity.Name = OSGetComputerName() + std::to_string(pid);
    std::random_device device;
    identity.Tag = 0;
    while (identity.Tag == 0) identity.Tag = device();
  }
  return identity;
}

}  // namespace

std::string RemoteClientName() { return CurrentClientIdentity().Name; }

std::uint32_t RemoteClientTag() { return CurrentClientIdentity().Tag; }

TRemoteClient::TRemoteClient(TDataSession& session) : session_(session) {
  request_.resize(kRemoteKeptBufferSize);
}

// The ping goes first, so that its thread no longer uses the client during teardown. Logout
// returns early when nobody is logged in and then leaves the socket open, hence the Disconnect of
// its own.
TRemoteClient::~TRemoteClient() {
  StopPing();
  Logout();
  Disconnect();
}

std::string TRemoteClient::GetRemoteName() const {
  return settings_.Host.empty() ? settings_.Address : settings_.Host;
}

void TRemoteClient::RaiseCommLost() {
  const std::string name = GetRemoteName();
  RaiseError(QUARIX_REMOTECOMMLOST, {.ServerName = name});
}

void TRemoteClient::RaiseError15002() { RaiseError(QUARIX_UNCOMPRESS); }

// The key is the MD5 digest of the encryption password. Code that enciphers or deciphers works on
// a copy of cipher_, so each block starts from the state set here.
void TRemoteClient::KeyCipher() {
  TMD5Digest digest;
  MD5String(settings_.EncryptionPassword, digest);
  cipher_.clear();
  GetEngine().InitCipher(digest.bytes, sizeof digest.bytes, cipher_);
}

// Fills in what the trace events have in common; callers add the duration or the request and reply
// fields.
TRemoteTraceRecord TRemoteClient::TraceRecord(std::uint8_t kind) const {
  TRemoteTraceRecord record;
  record.Time = OSGetLocalDateTime();
  record.Kind = kind;
  record.Encrypted = settings_.Encryption ? 1 : 0;
  record.Compression = settings_.Compression;
  record.Host = settings_.Host;
  record.Address = settings_.Address;
  record.Port = static_cast<std::int32_t>(settings_.Port);
  record.Service = settings_.Service;
  record.User = settings_.User;
  return record;
}

// Closes the old connection, opens a new one and keys the cipher. No handshake is made here:
// Connect and TryReconnect must follow up with one before other requests go out.
bool TRemoteClient::OpenSocket(std::uint8_t traceKind) {
  Disconnect();
  const std::uint32_t start = OSGetTickCount();
  socket_ = OSConnectSocket(settings_.Address, static_cast<std::uint16_t>(settings_.Port));
  if (socket_ == OS_INVALID_SOCKET) return false;
  if (settings_.Trace) {
    TRemoteTraceRecord record = TraceRecord(traceKind);
    record.Duration = static_cast<std::int32_t>(OSGetTickCount() - start);
    session_.CallTraceHook(record);
  }
  // A cipher that cannot be keyed counts as a failed connection. The socket is closed first, or
  // Connected() would answer true for a link without a key.
  try {
    KeyCipher();
  } catch (...) {
    Disconnect();
    return false;
  }
  return true;
}

// Does nothing on a closed socket, so error paths may call it again. loggedIn_ and sessionId_ stay
// as they are, because a reconnect needs them to take the server session back.
void TRemoteClient::Disconnect() noexcept {
  if (socket_ == OS_INVALID_SOCKET) return;
  OSShutdownSocket(socket_);
  OSCloseSocket(socket_);
  // Cleared before the trace hook runs, so a hook that asks Connected() gets false.
  socket_ = OS_INVALID_SOCKET;
  if (settings_.Trace) session_.CallTraceHook(TraceRecord(kTraceDisconnect));
}

void TRemoteClient::Unlock() {
  // A swap with a new vector gives the memory of one large request back; resize alone would keep
  // the capacity. Both buffers are handled before the unlock, since another thread may use them
  // right after it.
  if (request_.size() != kRemoteKeptBufferSize)
    std::vector<std::uint8_t>(kRemoteKeptBufferSize).swap(request_);
  if (reply_.size() > kRemoteKeptBufferSize) std::vector<std::uint8_t>().swap(reply_);
  lock_.unlock();
}

// The handshake runs with the cipher off: the server reads these frames
// before it knows whether the connection is enciphered.
void TRemoteClient::Handshake(bool reconnect) {
  // FinishRequest and ReceiveMessage both read this flag. It is cleared on a throw too, otherwise
  // later frames would go out without compression and encryption.
  handshake_ = true;
  TScopeExit clear([this] { handshake_ = false; });
  if (reconnect) {
    BeginRequest(REQUEST_RECONNECT);
    AddNumber<std::int64_t>(kClientVersion);
    AddNumber<std::uint32_t>(sessionId_);
  } else {
    BeginRequest(REQUEST_CONNECTPARAMS);
    AddNumber<std::int64_t>(kClientVersion);
  }
  AddNumber<std::uint8_t>(settings_.Encryption ? 1 : 0);
  AddText(RemoteClientName());
  AddNumber<std::uint32_t>(RemoteClientTag());
  FinishRequest();
  SendRequest();
  std::int32_t kind = -1;
  const std::uint16_t code = WaitForReply(kind);
  // A callback the session does not serve (kind >= 0) is no valid answer to a handshake and is
  // treated as an error. The socket is closed before the error goes on, so a half-made connection
  // does not pass for a usable one.
  if (code != 0 || kind >= 0) {
    try {
      RaiseReplyError();
    } catch (...) {
      Disconnect();
      throw;
    }
  }
  if (!reconnect) {
    // Only a first connect reads these values; a reconnect keeps those it has. The order is fixed,
    // and a server of version 42250 sends no capability, so capability_ becomes 0 and the next
    // value read is already the edition.
    sessionId_ = ReadNumber<std::uint32_t>();
    serverVersion_ = ReadNumber<std::int64_t>();
    capability_ = serverVersion_ >= kServerCapabilityVersion ? ReadNumber<std::int32_t>() : 0;
    ReadText();  // the server's edition
  }
}

// Starts a new server session, whose id replaces sessionId_; taking an old session back is the
// work of TryReconnect.
void TRemoteClient::Connect() {
  if (Connected()) return;
  stopReconnecting_ = false;
  if (!OpenSocket(kTraceConnect)) {
    const std::string name = GetRemoteName();
    RaiseError(QUARIX_REMOTECONNECT, {.ServerName = name});
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Handshake(false);
}

// Makes one attempt and raises when it fails, so a normal return means the server has accepted the
// old session id. The reply side is not kept: the handshake's own reply replaces whatever was
// being read.
void TRemoteClient::TryReconnect() {
  session_.ConfirmReconnect(stopReconnecting_);
  // The request being built belongs to the caller and goes out after the
  // reconnect.
  TRemoteMessageHeader savedHeader = requestHeader_;
  std::vector<std::uint8_t> savedRequest = request_;
  std::uint32_t savedPos = writePos_;
  std::vector<std::uint8_t> savedFrame = frame_;
  if (!OpenSocket(kTraceReconnect)) {
    const std::string name = GetRemoteName();
    RaiseError(QUARIX_REMOTECONNECT, {.ServerName = name});
  }
  Handshake(true);
  requestHeader_ = savedHeader;
  request_.swap(savedRequest);
  writePos_ = savedPos;
  frame_.swap(savedFrame);
}

// Sees only a socket that this client has closed. A link dropped by the server still counts as
// connected until a send, a receive or the check in SendAndWait finds out.
void TRemoteClient::EnsureConnected() {
  if (!Connected()) TryReconnect();
}

// Asks the login hook whenever user or password is empty, and loops while the server refuses the
// pair. The lock is taken anew in each round, after the hook has returned.
void TRemoteClient::Login() {
  int failures = 0;
  for (;;) {
    if (settings_.User.empty() || settings_.Password.empty()) {
      std::string user = settings_.User;
      std::string password = settings_.Password;
      if (!session_.CallLoginHook(user, password)) {
        Disconnect();
        const std::string name = GetRemoteName();
        RaiseError(QUARIX_REMOTEINVLOGIN, {.ServerName = name});
      }
      // Each length travels in one byte, so a longer answer from the hook is cut to 255 bytes.
      settings_.User = user.substr(0, 255);
      settings_.Password = password.substr(0, 255);
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Must come before the block is enciphered, because a reconnect keys cipher_ anew.
    EnsureConnected();
    BeginRequest(REQUEST_LOGIN);
    // One value, always enciphered with the session cipher: length-prefixed
    // user and password padded with zeros to whole cipher blocks.
    std::vector<std::uint8_t> block;
    block.push_back(static_cast<std::uint8_t>(settings_.User.size()));
    block.insert(block.end(), settings_.User.begin(), settings_.User.end());
    block.push_back(static_cast<std::uint8_t>(settings_.Password.size()));
    block.insert(block.end(), settings_.Password.begin(), settings_.Password.end());
    // User "anna" and password "secret" make 1 + 4 + 1 + 6 = 12 bytes, padded to 16. A block of
    // exactly 16 stays 16.
    block.resize((block.size() + 7) / 8 * 8, 0);
    TCipherContext cipher = cipher_;
    GetEngine().EncryptBuffer(cipher, block.data(), static_cast<std::uint32_t>(block.size()));
    AddArgument(block.data(), static_cast<std::uint32_t>(block.size()));
    FinishRequest();
    const std::uint16_t code = SendAndWait(true);
    if (code == 0) {
      // Set before StartPing, which does nothing while this is false.
      loggedIn_ = true;
      StartPing();
      return;
    }
    // The first and second refusal clear both fields, so the next round asks the hook again; the
    // third falls through and raises the server's error.
    if (code == QUARIX_REMOTEINVLOGIN && ++failures < 3) {
      settings_.User.clear();
      settings_.Password.clear();
      continue;
    }
    try {
      RaiseReplyError();
    } catch (...) {
      Disconnect();
      throw;
    }
  }
}

// Sends the request without waiting for a reply and swallows errors, since it also runs from the
// destructor. loggedIn_ is cleared before anything can fail, so one login gets at most one logout.
void TRemoteClient::Logout() noexcept {
  StopPing();
  if (!loggedIn_) return;
  loggedIn_ = false;
  try {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    EnsureConnected();
    BeginRequest(REQUEST_LOGOUT);
    FinishRequest();
    // SendFrame has closed the socket when it fails. The reconnect puts the logout frame back in
    // place, and it is tried once more.
    if (!SendFrame()) {
      TryReconnect();
      SendFrame();
    }
  } catch (...) {
  }
  Disconnect();
}

void TRemoteClient::SetPing(bool on) {
  if (on == settings_.Ping) return;
  // Stored even while logged out: Login calls StartPing, which then finds the setting.
  settings_.Ping = on;
  if (on)
    StartPing();
  else
    StopPing();
}

void TRemoteClient::SetPingInterval(std::uint16_t seconds) {
  seconds = std::max<std::uint16_t>(seconds, 1);
  if (seconds == settings_.PingInterval) return;
  settings_.PingInterval = seconds;
  // The ping thread gets its interval only when it is made, so a running one is replaced. The stop
  // must come first, as StartPing returns when a ping exists.
  if (Pinging()) {
    StopPing();
    StartPing();
  }
}

void TRemoteClient::StartPing() {
  if (ping_ || !loggedIn_ || !settings_.Ping) return;
  ping_ = std::make_unique<TPingThread>(
      *this, std::chrono::milliseconds(std::int64_t{settings_.PingInterval} * 1000));
}

void TRemoteClient::StopPing() noexcept { ping_.reset(); }

void TRemoteClient::Ping(const std::function<bool()>& stopping) noexcept {
  try {
    // Waiting for the lock without end could deadlock a StopPing made by a
    // thread that holds it (a hook inside an exchange): poll, and give up
    // once the ping is told to stop.
    std::unique_lock<std::recursive_mutex> guard(lock_, std::defer_lock);
    while (!guard.try_lock()) {
      if (stopping && stopping()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Checked only under the lock, because a logout may have finished while this thread was
    // polling.
    if (!loggedIn_) return;
    EnsureConnected();
    BeginRequest(REQUEST_PING);
    FinishRequest();
    // The progress hooks belong to the application's own exchanges.
    pinging_ = true;
    TScopeExit clear([this] { pinging_ = false; });
    try {
      // No reply is read for a ping. After a failed send TryReconnect restores frame_, so the
      // second SendRequest sends the same ping.
      SendRequest();
    } catch (...) {
      TryReconnect();
      SendRequest();
    }
  } catch (...) {
  }
}

// Starts writing behind the room left for the header. Old bytes in request_ are not cleared, since
// writePos_ alone decides what belongs to the request.
void TRemoteClient::BeginRequest(TRequestCode code) {
  requestHeader_ = TRemoteMessageHeader{};
  requestHeader_.Code = code;
  writePos_ = kRemoteHeaderSize;
  if (request_.size() < kRemoteHeaderSize) request_.resize(kRemoteKeptBufferSize);
}

void TRemoteClient::AddArgument(const void* bytes, std::uint32_t length) {
  // Computed in size_t and checked before anything is written, so a refused value leaves the
  // request as it was. The limit applies to the size before compression.
  const std::size_t need = std::size_t{writePos_} + 4 + length;
  if (need > kRemoteMaxFrameSize) RaiseError(QUARIX_COMPRESS, {.Message = "request too large"});
  if (request_.size() < need) request_.resize(std::max(need, request_.size() * 2));
  // Each value is its 4-byte length followed by its bytes: a 2-byte number takes 6. A length of 0
  // writes the prefix only, and `bytes` is then not touched.
  std::memcpy(request_.data() + writePos_, &length, 4);
  if (length > 0) std::memcpy(request_.data() + writePos_ + 4, bytes, length);
  writePos_ += 4 + length;
}

// Leaves request_ alone and builds the result in frame_. The order is fixed: compress, size the
// frame, write the header, encipher.
void TRemoteClient::FinishRequest() {
  std::uint32_t payload = writePos_ - kRemoteHeaderSize;
  const std::uint8_t configured = std::min<std::uint8_t>(settings_.Compression, 9);
  std::uint8_t level = configured;
  // Small payloads are hardly worth packing: up to 16 bytes go plain, up to 1024 at level 1. Older
  // servers get the configured level at any size.
  if (serverVersion_ >= kServerSmallPayloadVersion && level > 0) {
    if (payload <= 16)
      level = 0;
    else if (payload <= 1024)
      level = 1;
  }
  if (handshake_) level = 0;
  // The code carries both levels when they differ. With 6 configured, a 500-byte payload uses
  // level 1 and gives 1 + 60 = 61, a 10-byte one gives 60, and a large one plain 6. The used level
  // is the last digit, which is why the configured one is limited to 9.
  const std::uint8_t code =
      level == configured ? level : static_cast<std::uint8_t>(level + 10 * configured);
  const std::uint8_t* body = request_.data() + kRemoteHeaderSize;
  std::vector<std::uint8_t> packed;
  if (level > 0) {
    GetEngine().CompressBuffer(body, payload, level, packed);
    payload = static_cast<std::uint32_t>(packed.size());
    body = packed.data();
  }
  const bool encipher = settings_.Encryption && !handshake_;
  // Enciphering works on whole blocks from byte 20 and leaves the last 4
  // bytes plain, so an enciphered frame reserves them.
  const std::uint32_t total = RemoteFrameTotal(payload, encipher);
  // Filled with zeros, so the padding behind the payload holds no leftover bytes.
  frame_.assign(total, 0);
  std::memmove(frame_.data() + kRemoteHeaderSize, body, payload);
  requestHeader_.Digest = GetEngine().SignatureDigest();
  requestHeader_.TotalLength = total;
  requestHeader_.Compression = code;
  // The length after compression and without padding, which lets the receiver cut the padding off.
  requestHeader_.PayloadLength = payload;
  WriteRemoteHeader(requestHeader_, frame_.data());
  // The header has to be complete by now, because its part from kRemoteCipherOffset on is
  // enciphered too. Digest and total length before it stay readable, so the receiver can tell how
  // much to read.
  if (encipher) {
    TCipherContext cipher = cipher_;
    GetEngine().EncryptBuffer(cipher, frame_.data() + kRemoteCipherOffset,
                              total - kRemoteCipherOffset);
  }
}

// The plain send for Logout: no hooks, no trace, no exception. A failure closes the socket, since
// part of the frame may already be out.
bool TRemoteClient::SendFrame() noexcept {
  if (!Connected()) return false;
  if (!OSSendAll(socket_, frame_.data(), static_cast<std::uint32_t>(frame_.size()))) {
    Disconnect();
    return false;
  }
  return true;
}

void TRemoteClient::SendRequest() {
  const bool report = !pinging_;
  if (report) session_.CallSendProgressHook(0, 0);
  const std::size_t total = frame_.size();
  TPercentSteps steps(static_cast<std::int64_t>(total), session_.GetProgressStep());
  std::size_t sent = 0;
  while (sent < total) {
    // Asked in each round, because a progress hook may have closed the connection.
    if (!Connected()) RaiseCommLost();
    const std::int32_t n =
        OSSendBytes(socket_, frame_.data() + sent, static_cast<std::uint32_t>(total - sent));
    if (n <= 0) {
      Disconnect();
      RaiseCommLost();
    }
    sent += static_cast<std::size_t>(n);
    std::uint16_t percent;
    if (report && sent < total && steps.Next(sent, percent))
      session_.CallSendProgressHook(static_cast<std::int64_t>(sent), percent);
  }
  if (report) session_.CallSendProgressHook(static_cast<std::int64_t>(total), 100);
  if (settings_.Trace) {
    TRemoteTraceRecord record = TraceRecord(kTraceRequest);
    record.RequestCode = requestHeader_.Code;
    record.RequestName = std::string(GetRequestName(requestHeader_.Code));
    record.RequestSize = static_cast<std::int32_t>(total);
    session_.CallTraceHook(record);
  }
}

bool TRemoteClient::UnpackReply(std::vector<std::uint8_t>& frame, bool enciphered) {
  // The size is checked before deciphering, as the subtraction below would wrap on a shorter
  // frame.
  if (frame.size() < kRemoteHeaderSize || frame.size() % kRemoteFrameRounding != 0) return false;
  if (enciphered) {
    TCipherContext cipher = cipher_;
    GetEngine().DecryptBuffer(cipher, frame.data() + kRemoteCipherOffset,
                              static_cast<std::uint32_t>(frame.size()) - kRemoteCipherOffset);
  }
  replyHeader_ = ReadRemoteHeader(frame.data());
  if (replyHeader_.TotalLength != frame.size()) return false;
  if (replyHeader_.PayloadLength > frame.size() - kRemoteHeaderSize) return false;
  const std::uint8_t c = replyHeader_.Compression;
  // The last digit is the level in use: 61 gives 1, while 60 gives 0 and the payload is taken as
  // it is.
  const std::uint8_t level = c < 10 ? c : c % 10;
  if (level > 0) {
    std::vector<std::uint8_t> plain;
    try {
      // The output limit keeps header and unpacked data together within kRemoteMaxFrameSize,
      // however small the packed form was.
      GetEngine().DecompressBuffer(frame.data() + kRemoteHeaderSize, replyHeader_.PayloadLength,
                                   plain, kRemoteMaxFrameSize - kRemoteHeaderSize);
    } catch (...) {
      return false;
    }
    // Both branches keep the header in front of the values, so reading starts at the same offset
    // either way.
    reply_.assign(frame.begin(), frame.begin() + kRemoteHeaderSize);
    reply_.insert(reply_.end(), plain.begin(), plain.end());
  } else {
    reply_.assign(frame.begin(), frame.begin() + kRemoteHeaderSize + replyHeader_.PayloadLength);
  }
  readPos_ = kRemoteHeaderSize;
  replyEnd_ = static_cast<std::uint32_t>(reply_.size());
  return true;
}

// Timeout is answered only while no byte of the message has been read. A stall after that is a
// Failure, because the stream then stands in the middle of a frame and waiting again would misread
// it.
TRemoteClient::TReceive TRemoteClient::ReceiveMessage() {
  const std::int32_t timeout = static_cast<std::int32_t>(settings_.Timeout) * 1000;
  if (!Connected()) return TReceive::Failure;
  const int ready = OSWaitReadable(socket_, timeout);
  if (ready == 0) return TReceive::Timeout;
  if (ready < 0) return TReceive::Failure;
  session_.CallReceiveProgressHook(0, 0);
  std::uint8_t head[kRemoteCipherOffset];
  if (!OSReceiveAll(socket_, head, 16, timeout)) return TReceive::Failure;
  TMD5Digest digest;
  std::memcpy(digest.bytes, head, 16);
  if (!GetEngine().IsKnownSignatureDigest(digest)) return TReceive::Failure;
  if (!OSReceiveAll(socket_, head + 16, 4, timeout)) return TReceive::Failure;
  std::uint32_t total;
  std::memcpy(&total, head + 16, 4);
  if (total < kRemoteHeaderSize || total > kRemoteMaxFrameSize || total % 8 != 0)
    return TReceive::Failure;
  // Gathered as it arrives, so a server that announces much and sends
  // little costs no more than it sent.
  std::vector<std::uint8_t> frame(head, head + kRemoteCipherOffset);
  std::vector<std::uint8_t> chunk(kSocketTransferChunk);
  TPercentSteps steps(static_cast<std::int64_t>(total), session_.GetProgressStep());
  while (frame.size() < total) {
    // Never asks for more than this frame still lacks, so bytes of a following message stay in the
    // socket.
    const std::uint32_t want = std::min<std::uint32_t>(
        total - static_cast<std::uint32_t>(frame.size()), kSocketTransferChunk);
    if (OSWaitReadable(socket_, timeout) != 1) return TReceive::Failure;
    const std::int32_t got = OSReceiveBytes(socket_, chunk.data(), want);
    if (got <= 0) return TReceive::Failure;
    frame.insert(frame.end(), chunk.begin(), chunk.begin() + got);
    std::uint16_t percent;
    if (frame.size() < total && steps.Next(frame.size(), percent))
      session_.CallReceiveProgressHook(static_cast<std::int64_t>(frame.size()), percent);
  }
  if (!UnpackReply(frame, settings_.Encryption && !handshake_)) return TReceive::Failure;
  session_.CallReceiveProgressHook(total, 100);
  if (settings_.Trace) {
    TRemoteTraceRecord record = TraceRecord(kTraceReply);
    record.ReplyCode = replyHeader_.Code;
    record.ReplyName = std::string(GetErrorName(replyHeader_.Code));
    record.ReplySize = static_cast<std::int32_t>(total);
    session_.CallTraceHook(record);
  }
  return TReceive::Message;
}

void TRemoteClient::SendCallbackResponse(std::uint8_t answer) {
  BeginRequest(REQUEST_CALLBACKRESPONSE);
  AddNumber<std::uint8_t>(answer);
  FinishRequest();
  SendRequest();
}

// Ends with a real reply, with a callback left to the caller, or with an exception. On a timeout
// or failure the socket is closed before raising: a late reply would otherwise be taken for the
// answer to the next request.
std::uint16_t TRemoteClient::WaitForReply(std::int32_t& callbackKind) {
  callbackKind = -1;
  for (;;) {
    const TReceive result = ReceiveMessage();
    if (result == TReceive::Timeout) {
      bool keepWaiting = false;
      try {
        keepWaiting = session_.ContinueAfterTimeout();
      } catch (...) {
        Disconnect();
        throw;
      }
      if (keepWaiting) continue;
      Disconnect();
      RaiseCommLost();
    }
    if (result == TReceive::Failure) {
      Disconnect();
      RaiseCommLost();
    }
    if (replyHeader_.Code != kReplyCallback) return replyHeader_.Code;
    const std::int32_t kind = ReadNumber<std::uint16_t>();
    // The frame waited on is kept aside, so that a request made from the
    // hook neither clobbers it nor the reply being read.
    TRemoteMessageHeader savedHeader = requestHeader_;
    std::vector<std::uint8_t> savedFrame = frame_;
    // Runs at the end of each callback round, on a throw as well. Without it the resend in
    // SendAndWait would send the callback's answer in place of the request.
    TScopeExit restore([&] {
      requestHeader_ = savedHeader;
      frame_.swap(savedFrame);
    });
    if (kind == kCallbackPassword) {
      const bool retry = session_.AskPassword();
      SendCallbackResponse(retry ? 1 : 0);
      continue;
    }
    if (kind == kCallbackProcedureProgress) {
      // The values are read before the hook is called, since a request made from the hook replaces
      // reply_.
      const std::string status = ReadText();
      const std::uint16_t percent = ReadNumber<std::uint16_t>();
      const bool abort = ReadNumber<std::uint8_t>() != 0;
      bool goOn = !abort;
      session_.CallProcedureProgressHook(status, percent, goOn);
      // The sense is the reverse of the password answer: here 1 means abort and 0 go on.
      SendCallbackResponse(goOn ? 0 : 1);
      continue;
    }
    callbackKind = kind;
    return replyHeader_.Code;
  }
}

std::uint16_t TRemoteClient::SendAndWait(bool repeatable, std::int32_t* callbackKind) {
  std::int32_t local = -1;
  std::int32_t& kind = callbackKind != nullptr ? *callbackKind : local;
  bool sent = false;
  // Between requests the server sends nothing: a readable socket means the
  // link has ended, and the request has not left yet.
  if (Connected() && OSWaitReadable(socket_, 0) != 0) Disconnect();
  try {
    EnsureConnected();
    SendRequest();
    // Reached only when the whole frame has left; a send that broke off halfway leaves it false,
    // and the request may then be repeated.
    sent = true;
    return WaitForReply(kind);
  } catch (const EQuarixEngineError& e) {
    if (e.ErrorCode() != QUARIX_REMOTECOMMLOST) throw;
  }
  // Outside the try block, so a second loss goes to the caller and the request is sent at most
  // twice. It comes before the raise below, which is why the session is usable after that error.
  TryReconnect();
  if (!repeatable && sent) RaiseCommLost();
  SendRequest();
  return WaitForReply(kind);
}

std::uint32_t TRemoteClient::ReadArgument(void* buffer, std::uint32_t capacity) {
  if (replyEnd_ < readPos_ || replyEnd_ - readPos_ < 4) RaiseError15002();
  std::uint32_t n;
  std::memcpy(&n, reply_.data() + readPos_, 4);
  // Written as a subtraction so that a huge length cannot wrap: with 10 unread bytes, at most 6
  // can be data. A refused value leaves readPos_ and the buffer unchanged.
  if (n > replyEnd_ - readPos_ - 4 || n > capacity) RaiseError15002();
  if (n > 0) std::memcpy(buffer, reply_.data() + readPos_ + 4, n);
  readPos_ += 4 + n;
  return n;
}

// Checks only that the 4-byte length is there. Whether the data behind it is complete is checked
// by ReadArgument.
std::uint32_t TRemoteClient::PeekArgumentLength() const {
  if (replyEnd_ < readPos_ || replyEnd_ - readPos_ < 4) RaiseError15002();
  std::uint32_t n;
  std::memcpy(&n, reply_.data() + readPos_, 4);
  return n;
}

// A text over 255 bytes raises 15002. The length comes from the prefix, so no terminator is
// expected.
std::string TRemoteClient::ReadText() {
  char text[255];
  const std::uint32_t n = ReadArgument(text, sizeof text);
  return std::string(text, n);
}

std::vector<std::string> TRemoteClient::ReadNameList() {
  const std::uint32_t count = ReadNumber<std::uint32_t>();
  std::vector<std::string> names;
  // Every name takes at least 4 bytes: a count beyond that is a bad reply.
  if (count > (replyEnd_ - readPos_) / 4) RaiseError15002();
  names.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) names.push_back(ReadText());
  return names;
}

void TRemoteClient::CheckReply() {
  // A callback that the session does not serve has a nonzero code too, so RemoteExchange ends here
  // with an error instead of reading it as a result.
  if (replyHeader_.Code != 0) RaiseReplyError();
}

void TRemoteClient::RaiseReplyError() {
  std::string texts[8];
  std::int32_t line = 0, column = 0;
  try {
    // Texts read before the reply runs out are kept: a reply with two texts raises with those two,
    // six empty ones and position 0, 0.
    for (auto& text : texts) text = ReadText();
    if (serverVersion_ >= kServerErrorPositionVersion) {
      line = ReadNumber<std::int32_t>();
      column = ReadNumber<std::int32_t>();
    }
  } catch (const EQuarixEngineError&) {
    // A short error reply still carries its code.
  }
  const std::string name = GetRemoteName();
  RaiseError(replyHeader_.Code, name, texts[0], texts[1], texts[2], texts[3], texts[4], texts[5],
             texts[6], texts[7], line, column);
}

}  // namespace quarix
