/*
 * Runs a client connection from its socket to its end. ClientExecute loops: ReceiveRequest gathers
 * a frame, DecodeRequest deciphers and unpacks it in receiveBuffer_, and the read methods walk
 * through it from readPos_ to requestEnd_. Replies go through BeginReply, the write methods and
 * EncodeReply before ProcessRequest sends them. Derived classes override DispatchRequest to supply
 * the requests and use the login, handshake and user-count methods here. One object can serve
 * several connections in turn, so ConnectionStarted must set the state anew each time.
 */
#include "engine/server/base_thread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/os/os_time.h"
#include "engine/core/os/path_routines.h"
#include "engine/core/util/scope_exit.h"
#include "engine/server/data_server.h"
#include "engine/server/server_log.h"
#include "engine/server/server_session.h"

namespace quarix::server {
namespace {

bool IsHandshake(std::uint16_t code) {
  return code == REQUEST_CONNECTPARAMS || code == REQUEST_RECONNECT;
}

// Buffers go back to exactly this size between requests, so a connection
// gives back the memory of a large request or reply at once.
void SetExactSize(std::vector<std::uint8_t>& buffer, std::size_t size) {
  // Capacity is compared too, since a vector made smaller by resize keeps its memory. When both
  // match, the buffer stays as it is, old bytes included.
  if (buffer.size() == size && buffer.capacity() == size) return;
  std::vector<std::uint8_t> fresh(size);
  buffer.swap(fresh);
}

}  // namespace

TBaseThread::TBaseThread(TDataServer& server) : server_(server) {
  SetExactSize(receiveBuffer_, kRemoteKeptBufferSize);
  SetExactSize(replyBuffer_, kRemoteKeptBufferSize);
  receiveBufferSize_ = receiveBuffer_.capacity();
}

TBaseThread::~TBaseThread() = default;

// The flag is set before the socket is shut down, so a loop that comes back from an ended read
// finds it set.
void TBaseThread::Terminate() noexcept {
  terminated_ = true;
  CloseConnection();
}

void TBaseThread::CloseConnection() noexcept {
  // The exchange lets only the first caller shut the socket down, so this may be called repeatedly
  // and from another thread.
  if (!closed_.exchange(true)) OSShutdownSocket(socket_.load());
}

bool TBaseThread::Connected() const noexcept { return !closed_.load(); }

std::uint32_t TBaseThread::IdleTimeoutMs() const {
  // The setting is in seconds: 60 becomes 60000 milliseconds.
  return static_cast<std::uint32_t>(server_.Configuration().ConnectionTimeout()) * 1000u;
}

// A session alone is not enough, as the handshake attaches one before any user is known. The
// waiting time and the frame limits depend on this difference.
bool TBaseThread::LoggedIn() const noexcept { return session_ != nullptr && session_->HasUser(); }

// Before the login a wait is cut to what remains of the login time, so sending a little now and
// then does not extend it. With 10 seconds left and an idle time-out of 60, the result is 10000.
std::int32_t TBaseThread::WaitLimitMs() const {
  const std::uint32_t idle = IdleTimeoutMs();
  if (LoggedIn()) return static_cast<std::int32_t>(idle);
  // Unsigned subtraction stays right when the tick counter wraps: from 4294967290 to 10 gives 16.
  const std::uint32_t spent = OSGetTickCount() - connectTick_;
  const std::uint32_t left = spent >= kLoginTimeMs ? 0 : kLoginTimeMs - spent;
  return static_cast<std::int32_t>(std::min(idle, left));
}

void TBaseThread::LeavePreLogin() {
  // Called both after a login and at the end of the connection; the flag makes sure the address's
  // count is lowered once.
  if (!preLoginCounted_) return;
  preLoginCounted_ = false;
  server_.LeavePreLogin(clientAddress_);
}

bool TBaseThread::WaitForData(std::int32_t milliseconds) {
  return OSWaitReadable(socket_.load(), milliseconds) == 1;
}

// Chooses between a read timed by the socket and a wait followed by a read. The socket option is
// set only when the socket or the limit changed, which after the login is rare because the limit
// is then the idle time-out.
std::int32_t TBaseThread::ReceiveWithinLimit(void* buffer, std::uint32_t count) {
  const TOSSocket socket = socket_.load();
  const std::int32_t limit = WaitLimitMs();
  // A blocking read with the socket's own time-out is one system call where
  // a read that finds nothing, a wait and a read again are three; a link
  // sends its next request mostly after the reply, when nothing is there yet.
  if (limit > 0 && (socket != timedSocket_ || limit != timedLimitMs_)) {
    // Forgotten before the call, so that if setting the time-out fails, the read below falls back
    // to OSReceiveWaiting.
    timedSocket_ = OS_INVALID_SOCKET;
    if (OSSetReceiveTimeout(socket, limit)) {
      timedSocket_ = socket;
      timedLimitMs_ = limit;
    }
  }
  // A limit of 0 must not take this path, because a socket time-out of 0 commonly means waiting
  // without end.
  if (limit > 0 && socket == timedSocket_) return OSReceiveTimed(socket, buffer, count);
  return OSReceiveWaiting(socket, buffer, count, limit);
}

std::int32_t TBaseThread::ReceiveBytes(void* buffer, std::uint32_t count) {
  return OSReceiveBytes(socket_.load(), buffer, count);
}

std::int32_t TBaseThread::SendBytes(const void* buffer, std::uint32_t count) {
  return OSSendBytes(socket_.load(), buffer, count);
}

// Serves one connection until it ends. ConnectionEnded has its own try block, so it also runs
// after a failure in the loop, and its own failure does not keep the socket open. Only the refusal
// for too many connections returns without it.
void TBaseThread::ClientExecute(TOSSocket socket, std::string_view peerAddress) {
  socket_ = socket;
  // An invalid socket starts out as closed, so the loop is skipped.
  closed_ = socket == OS_INVALID_SOCKET;
  // A new socket has no read time-out yet, whatever number it got.
  timedSocket_ = OS_INVALID_SOCKET;
  try {
    if (!terminated_ && Connected()) {
      clientAddress_ =
          std::string(peerAddress.substr(0, std::min<std::size_t>(255, peerAddress.size())));
      connectTick_ = OSGetTickCount();
      heardTick_ = connectTick_;
      // A flood of connections that never log in, from one address, must
      // not take the places of everybody else's.
      preLoginCounted_ = server_.EnterPreLogin(clientAddress_);
      // Nothing was counted and ConnectionStarted has not run, so there is nothing for
      // ConnectionEnded to undo.
      if (!preLoginCounted_) {
        LogConnectionEvent(kLogWarning, kLogCategoryRejected,
                           "Connection rejected, too many connections from the address "
                           "without a login");
        CloseConnection();
        socket_ = OS_INVALID_SOCKET;
        return;
      }
      ConnectionStarted();
      while (!terminated_ && Connected()) {
        int result;
        heardTick_ = OSGetTickCount();
        try {
          result = ReceiveRequest();
        } catch (const std::exception& e) {
          // After a failed read the position in the stream is unknown, so the connection cannot go
          // on to another frame.
          LogConnectionEvent(kLogError, kLogCategoryRequest,
                             std::string("Internal error receiving request [") + e.what() + "]");
          CloseConnection();
          break;
        }
        if (result == kReceiveFrame) {
          try {
            ProcessRequest();
          } catch (const std::exception& e) {
            LogConnectionEvent(kLogError, kLogCategoryRequest,
                               std::string("Internal error processing request [") + e.what() + "]");
            CloseConnection();
          }
        } else {
          // Silence past the time-out, a closed peer and a bad frame all end here, without a
          // reply.
          CloseConnection();
        }
      }
    }
  } catch (const std::exception& e) {
    LogConnectionEvent(kLogError, kLogCategoryRequest,
                       std::string("Internal error [") + e.what() + "]");
  }
  try {
    ConnectionEnded();
  } catch (const std::exception& e) {
    LogConnectionEvent(kLogError, kLogCategoryRequest,
                       std::string("Internal error [") + e.what() + "]");
  }
  CloseConnection();
  socket_ = OS_INVALID_SOCKET;
}

// Resets what the previous connection left on this object. A new member that holds connection
// state needs its reset here.
void TBaseThread::ConnectionStarted() {
  firstRequest_ = true;
  loginFailures_ = 0;
  session_ = nullptr;
  closeAfterReply_ = false;
  clientIdentity_.clear();
  clientValue_ = 0;
  // A cached thread must not carry the last client's version into the next
  // connection.
  peerVersion_ = 0;
  encrypted_ = false;
  // Each connection works with its own cipher context, taken from the server.
  cipher_ = server_.CipherContext();
  requestedReplyLevel_ = 0;
  requestHeader_ = TRemoteMessageHeader{};
  ahead_ = {};
  SetKeptBufferSizes();
}

// Gives back the pre-login place and empties the buffers; an override should call it as well. The
// session pointer and the last request header stay, so a log entry written afterwards still has
// them.
void TBaseThread::ConnectionEnded() {
  LeavePreLogin();
  cipher_.clear();
  cipher_.shrink_to_fit();
  receiveBuffer_ = {};
  replyBuffer_ = {};
  savedBuffer_ = {};
  ahead_ = {};
  receiveBufferSize_ = 0;
  receivedBytes_ = 0;
  firstRequest_ = false;
  closeAfterReply_ = false;
}

void TBaseThread::DispatchRequest(TRequestCode) { SendInvalidRequest(); }

void TBaseThread::SetKeptBufferSizes() {
  SetExactSize(receiveBuffer_, kRemoteKeptBufferSize);
  SetExactSize(replyBuffer_, kRemoteKeptBufferSize);
  receiveBufferSize_ = receiveBuffer_.capacity();
}

// Gathers one whole frame in receiveBuffer_. kReceiveNothing means not a byte came,
// kReceiveBadFrame that a frame began but is wrong or incomplete. Only the digest and the total
// length are examined here; the rest may still be enciphered.
int TBaseThread::ReceiveRequest() {
  receivedBytes_ = 0;
  std::uint8_t* const buffer = receiveBuffer_.data();
  const auto room = static_cast<std::uint32_t>(receiveBuffer_.size());

  // What arrived behind the last frame in its read (a ping of the client's
  // keep-alive written right after a request) is the start of this one.
  std::uint32_t have = 0;
  if (!ahead_.empty()) {
    have = static_cast<std::uint32_t>(std::min<std::size_t>(ahead_.size(), room));
    std::memcpy(buffer, ahead_.data(), have);
    ahead_.erase(ahead_.begin(), ahead_.begin() + have);
    receivedBytes_ = have;
  }

  // The client may write a frame in as many pieces as it likes; each piece
  // must come within the idle time-out. What has arrived is taken without a
  // readiness wait, as much as the buffer holds: under load the next request
  // is mostly there by the time the last reply is out, and then one read
  // takes all of it.
  bool any = have > 0;
  // Reads until `need` bytes are there but accepts up to `limit`. The first call asks for the
  // frame's start and takes whatever fits in the buffer.
  auto fill = [&](std::uint32_t need, std::uint32_t limit) {
    while (have < need) {
      if (terminated_ || !Connected()) return false;
      std::int32_t got = ReceiveWithinLimit(buffer + have, limit - have);
      if (got <= 0) return false;
      any = true;
      have += static_cast<std::uint32_t>(got);
      receivedBytes_ += static_cast<std::size_t>(got);
    }
    return true;
  };
  if (!fill(kRemoteCipherOffset, room)) return any ? kReceiveBadFrame : kReceiveNothing;
  TMD5Digest digest;
  std::memcpy(digest.bytes, buffer, 16);
  // The digest is tested before the length is used, so bytes from something that does not speak
  // this protocol are not taken as a size.
  if (!GetEngine().IsKnownSignatureDigest(digest)) return kReceiveBadFrame;
  std::uint32_t total;
  std::memcpy(&total, buffer + 16, 4);
  // The lower bound also protects DecodeRequest, which subtracts the header size from this number
  // without sign.
  if (total < kRemoteHeaderSize || total > kRemoteMaxFrameSize) return kReceiveBadFrame;
  // Until the login a smaller limit applies, which keeps the memory for a connection without a
  // user low.
  if (!LoggedIn() && total > kPreLoginFrameLimit) return kReceiveBadFrame;

  if (total <= room) {
    if (have > total) {
      // With 300 bytes read and a frame of 260, the last 40 go to ahead_ for the next call. They
      // are put at the front because anything still in ahead_ arrived after them.
      ahead_.insert(ahead_.begin(), buffer + total, buffer + have);
      return kReceiveFrame;
    }
    // The limit is now the frame's own length, so this read takes nothing of the next frame.
    return fill(total, total) ? kReceiveFrame : kReceiveBadFrame;
  }

  // A large frame is gathered in pieces as they arrive, so a peer that
  // announces much and sends little costs no more than it sent.
  std::vector<std::vector<std::uint8_t>> pieces;
  pieces.emplace_back(buffer, buffer + have);
  std::vector<std::uint8_t> chunk(kSocketTransferChunk);
  std::size_t pieceBytes = have;
  while (have < total) {
    // Each piece gets its own wait, with the limit worked out anew, so before a login the login
    // time still bounds the whole frame.
    if (terminated_ || !Connected() || !WaitForData(WaitLimitMs())) return kReceiveBadFrame;
    std::int32_t got = ReceiveBytes(chunk.data(), std::min(total - have, kSocketTransferChunk));
    if (got <= 0) return kReceiveBadFrame;
    pieces.emplace_back(chunk.begin(), chunk.begin() + got);
    have += static_cast<std::uint32_t>(got);
    pieceBytes += static_cast<std::size_t>(got);
    receivedBytes_ += static_cast<std::size_t>(got);
    // Counts the pieces too, so the figure shows what a large frame holds while it is still coming
    // in.
    receiveBufferSize_ = receiveBuffer_.capacity() + pieceBytes;
  }
  std::vector<std::uint8_t> whole;
  whole.reserve(total);
  for (auto& p : pieces) {
    whole.insert(whole.end(), p.begin(), p.end());
    p = {};
  }
  receiveBuffer_.swap(whole);
  receiveBufferSize_ = receiveBuffer_.capacity();
  return kReceiveFrame;
}

// Turns the received frame into a plain one in the same buffer and places readPos_ on the first
// value. False means a broken frame, and ProcessRequest then closes the connection. It must run
// exactly once for a frame, since a second run would decipher plain bytes.
bool TBaseThread::DecodeRequest() {
  readPos_ = 0;
  std::uint32_t total;
  // The length is taken before deciphering because it lies ahead of the enciphered part.
  std::memcpy(&total, receiveBuffer_.data() + 16, 4);
  if (CipherInForce())
    GetEngine().DecryptBuffer(cipher_, receiveBuffer_.data() + kRemoteCipherOffset,
                              total - kRemoteCipherOffset);
  requestHeader_ = ReadRemoteHeader(receiveBuffer_.data());
  // A payload longer than what arrived is a broken frame; nothing may be
  // read beyond the bytes received.
  if (requestHeader_.PayloadLength > total - kRemoteHeaderSize) return false;
  const std::uint8_t c = requestHeader_.Compression;
  // One byte carries two levels. Below 10 it stands for both; otherwise the last digit is this
  // payload's level and the rest the level wanted for replies. 6 means both at 6, and 61 means
  // packed at 1 with replies at 6.
  const std::uint8_t level = c < 10 ? c : c % 10;
  if (level != 0) {
    std::vector<std::uint8_t> plain;
    // The unpacked size is limited as well, to the same frame limit less the header, so a small
    // frame cannot unpack into more than an unpacked one may carry.
    GetEngine().DecompressBuffer(
        receiveBuffer_.data() + kRemoteHeaderSize, requestHeader_.PayloadLength, plain,
        (LoggedIn() ? kRemoteMaxFrameSize : kPreLoginFrameLimit) - kRemoteHeaderSize);
    std::vector<std::uint8_t> whole(kRemoteHeaderSize + plain.size());
    std::memcpy(whole.data(), receiveBuffer_.data(), kRemoteHeaderSize);
    std::memcpy(whole.data() + kRemoteHeaderSize, plain.data(), plain.size());
    plain = {};
    receiveBuffer_.swap(whole);
    receiveBufferSize_ = receiveBuffer_.capacity();
    // From here on the lengths describe the unpacked payload, as if it had come that way.
    requestHeader_.PayloadLength =
        static_cast<std::uint32_t>(receiveBuffer_.size()) - kRemoteHeaderSize;
    requestHeader_.TotalLength = static_cast<std::uint32_t>(receiveBuffer_.size());
  } else {
    requestHeader_.TotalLength = requestHeader_.PayloadLength + kRemoteHeaderSize;
  }
  // Based on the payload and not on the frame's length, so padding behind the payload is not read
  // as values.
  requestEnd_ = requestHeader_.TotalLength;
  readPos_ = kRemoteHeaderSize;
  // Levels above 9 do not exist; a client that asks for one gets the
  // strongest.
  requestedReplyLevel_ = std::min<std::uint8_t>(c < 10 ? c : c / 10, 9);
  return true;
}

// A view into receiveBuffer_, so it is good only until that buffer is replaced by another request.
// Without a payload it is empty.
std::span<const std::uint8_t> TBaseThread::RequestPayload() const noexcept {
  if (requestEnd_ <= kRemoteHeaderSize || requestEnd_ > receiveBuffer_.size()) return {};
  return {receiveBuffer_.data() + kRemoteHeaderSize, requestEnd_ - kRemoteHeaderSize};
}

// Puts a request in place as if it had just been received and decoded. The payload is copied
// before the buffers are swapped, so it may even be a view into the present receiveBuffer_. A
// payload beyond the frame limit is cut there.
void TBaseThread::TakeRequest(std::uint16_t code, std::span<const std::uint8_t> payload) {
  const std::size_t size =
      std::min<std::size_t>(payload.size(), kRemoteMaxFrameSize - kRemoteHeaderSize);
  std::vector<std::uint8_t> whole(kRemoteHeaderSize + size);
  if (size > 0) std::memcpy(whole.data() + kRemoteHeaderSize, payload.data(), size);
  receiveBuffer_.swap(whole);
  receiveBufferSize_ = receiveBuffer_.capacity();
  requestHeader_ = TRemoteMessageHeader{};
  requestHeader_.Code = code;
  requestHeader_.PayloadLength = static_cast<std::uint32_t>(size);
  requestHeader_.TotalLength = static_cast<std::uint32_t>(receiveBuffer_.size());
  requestEnd_ = requestHeader_.TotalLength;
  readPos_ = kRemoteHeaderSize;
  // The request came without a compression byte, so its reply goes out unpacked.
  requestedReplyLevel_ = 0;
}

// A value is a 4-byte length followed by that many bytes. Both the bytes left and the caller's
// capacity limit the length, and the read position moves only on success. With 10 bytes left, a
// length of up to 6 is accepted.
std::uint32_t TBaseThread::ReadRequestValue(void* destination, std::uint32_t capacity) {
  if (requestEnd_ < readPos_ || requestEnd_ - readPos_ < 4) RaiseError(QUARIX_UNCOMPRESS);
  std::uint32_t n;
  std::memcpy(&n, receiveBuffer_.data() + readPos_, 4);
  // Subtracting on the right avoids an overflow that adding a huge length to the position would
  // cause.
  if (n > requestEnd_ - readPos_ - 4 || n > capacity) RaiseError(QUARIX_UNCOMPRESS);
  if (n > 0) std::memcpy(destination, receiveBuffer_.data() + readPos_ + 4, n);
  readPos_ += 4 + n;
  return n;
}

// Reads a number of at most 8 bytes whose width must match exactly: 2 bytes sent for a 4-byte
// number are refused. The position is then put back to where the value starts.
void TBaseThread::ReadFixedValue(void* destination, std::uint32_t width) {
  std::uint32_t saved = readPos_;
  std::uint8_t value[8] = {};
  std::uint32_t n = ReadRequestValue(value, sizeof value);
  if (n != width) {
    readPos_ = saved;
    RaiseError(QUARIX_UNCOMPRESS);
  }
  std::memcpy(destination, value, width);
}

// Texts in a request are limited to 255 bytes; a longer one raises the error and is not cut. The
// length is given to the string, so no ending zero is needed.
std::string TBaseThread::ReadRequestText() {
  char text[255];
  std::uint32_t n = ReadRequestValue(text, sizeof text);
  return std::string(text, n);
}

std::vector<std::string> TBaseThread::ReadNameList() {
  const auto count = ReadRequestNumber<std::uint32_t>();
  std::vector<std::string> names;
  // Each name is a value of its own: a count beyond the values sent ends
  // in 15002 at the first missing one, before anything is stored.
  for (std::uint32_t i = 0; i < count; ++i) names.push_back(ReadRequestText());
  return names;
}

// Looks at the length without moving on, then lets ReadRequestValue read the same value whole. The
// length is checked before the vector is made, so an invented size allocates nothing.
std::vector<std::uint8_t> TBaseThread::ReadRequestBytes() {
  if (requestEnd_ < readPos_ || requestEnd_ - readPos_ < 4) RaiseError(QUARIX_UNCOMPRESS);
  std::uint32_t n;
  std::memcpy(&n, receiveBuffer_.data() + readPos_, 4);
  if (n > requestEnd_ - readPos_ - 4) RaiseError(QUARIX_UNCOMPRESS);
  std::vector<std::uint8_t> bytes(n);
  ReadRequestValue(bytes.data(), n);
  return bytes;
}

void TBaseThread::BeginReply() {
  // Room for the header is left in front; EncodeReply fills it in once the sizes are known.
  // Beginning again discards what was written before.
  writePos_ = kRemoteHeaderSize;
  replyHeader_.PayloadLength = 0;
  if (replyBuffer_.size() < kRemoteHeaderSize) replyBuffer_.resize(kRemoteKeptBufferSize);
}

void TBaseThread::WriteReplyValue(const void* bytes, std::uint32_t length) {
  // Added up as size_t, so that a large length cannot wrap around and pass the test below.
  std::size_t need = static_cast<std::size_t>(writePos_) + 4 + length;
  if (need > kRemoteMaxFrameSize) RaiseError(QUARIX_COMPRESS, {.Message = "reply too large"});
  // Grows at least twofold up to the frame limit, so many small values do not cause a copy each. A
  // buffer of 10000 needing 10500 becomes 20000, if the limit allows it.
  if (replyBuffer_.size() < need)
    replyBuffer_.resize(
        std::max(need, std::min<std::size_t>(replyBuffer_.size() * 2, kRemoteMaxFrameSize)));
  std::memcpy(replyBuffer_.data() + writePos_, &length, 4);
  if (length > 0) std::memcpy(replyBuffer_.data() + writePos_ + 4, bytes, length);
  writePos_ += 4 + length;
}

void TBaseThread::WriteReplyText(std::string_view text) {
  WriteReplyValue(text.data(), static_cast<std::uint32_t>(text.size()));
}

void TBaseThread::WriteNameList(const std::vector<std::string>& names) {
  WriteReplyNumber<std::uint32_t>(static_cast<std::uint32_t>(names.size()));
  for (const auto& name : names) WriteReplyText(name);
}

// Packs, pads, writes the header and enciphers, in that order, since the header holds the final
// lengths and lies partly within the enciphered range. Run it once for each begun reply: a second
// run would pack or encipher the result again. The reply code must be set before it.
void TBaseThread::EncodeReply() {
  std::uint32_t payload = writePos_ - kRemoteHeaderSize;
  const std::uint8_t requested = requestedReplyLevel_;
  std::uint8_t level = requested;
  // Newer clients accept a level other than the one they asked for, so small payloads are packed
  // lightly or not at all.
  if (peerVersion_ >= kVersionSmallPayloadRule && requested != 0) {
    if (payload <= 16)
      level = 0;
    else if (payload <= 1024)
      level = 1;
  }
  // The counterpart of the split in DecodeRequest. Asked for 6, a payload of 500 bytes is packed
  // at 1 and marked 61, one of 10 bytes is left plain and marked 60, and a large one is marked 6.
  const std::uint8_t code =
      level == requested ? level : static_cast<std::uint8_t>(level + 10 * requested);
  if (level != 0) {
    std::vector<std::uint8_t> packed;
    GetEngine().CompressBuffer(replyBuffer_.data() + kRemoteHeaderSize, payload, level, packed);
    payload = static_cast<std::uint32_t>(packed.size());
    if (replyBuffer_.size() < kRemoteHeaderSize + payload)
      replyBuffer_.resize(kRemoteHeaderSize + payload);
    std::memcpy(replyBuffer_.data() + kRemoteHeaderSize, packed.data(), payload);
  }
  // The reply to a connect or reconnect is read before the client keys its
  // cipher, so it always goes out plain.
  const bool encipher = CipherInForce() && !IsHandshake(requestHeader_.Code);
  const std::uint32_t total = RemoteFrameTotal(payload, encipher);
  if (replyBuffer_.size() < total) replyBuffer_.resize(total);
  // Zeroes what lies between the payload and the frame's end. Otherwise remains of the unpacked
  // reply or of an earlier one would be sent as padding.
  std::fill(replyBuffer_.begin() + kRemoteHeaderSize + payload, replyBuffer_.begin() + total, 0);
  replyHeader_.Digest = GetEngine().SignatureDigest();
  replyHeader_.TotalLength = total;
  replyHeader_.Compression = code;
  replyHeader_.PayloadLength = payload;
  WriteRemoteHeader(replyHeader_, replyBuffer_.data());
  if (encipher)
    GetEngine().EncryptBuffer(cipher_, replyBuffer_.data() + kRemoteCipherOffset,
                              total - kRemoteCipherOffset);
  replyTotal_ = total;
}

// A send may take only part of the bytes, so the loop goes on from where it stopped. False means
// the client did not get the whole reply, and the callers then close the connection.
bool TBaseThread::SendReply() {
  std::uint32_t sent = 0;
  while (sent < replyTotal_) {
    if (terminated_ || !Connected()) return false;
    std::int32_t n = SendBytes(replyBuffer_.data() + sent, replyTotal_ - sent);
    if (n <= 0) return false;
    sent += static_cast<std::uint32_t>(n);
  }
  return true;
}

// Writes eight texts in a fixed order and, for newer clients, two numbers. Both branches must keep
// that layout, because the client reads them the same way.
void TBaseThread::WriteErrorFields(const std::exception& error) {
  const auto* engineError = dynamic_cast<const EQuarixEngineError*>(&error);
  const bool positions = peerVersion_ >= kVersionErrorPosition;
  if (engineError != nullptr) {
    const TEngineErrorInfo& info = engineError->ErrorInfo();
    WriteReplyText(info.UserName);
    WriteReplyText(info.DatabaseName);
    WriteReplyText(ExtractTableName(info.TableName, GetEngine().TableDataExtension));
    WriteReplyText(info.FieldName);
    WriteReplyText(info.IndexName);
    WriteReplyText(info.Message);
    WriteReplyText(info.ProcedureName);
    WriteReplyText(info.EventName);
    if (positions) {
      WriteReplyNumber<std::int32_t>(info.Line);
      WriteReplyNumber<std::int32_t>(info.Column);
    }
    return;
  }
  std::string message = error.what();
  if (message.size() > 255) message.resize(255);
  // Five empty texts stand in for the names, so that the message lands in sixth place as it does
  // for an engine error.
  for (int i = 0; i < 5; ++i) WriteReplyText({});
  WriteReplyText(message);
  WriteReplyText({});
  WriteReplyText({});
  if (positions) {
    WriteReplyNumber<std::int32_t>(0);
    WriteReplyNumber<std::int32_t>(0);
  }
}

void TBaseThread::LogRequestError(const std::exception& error, std::string_view statement) {
  if (const auto* e = dynamic_cast<const EQuarixEngineError*>(&error)) {
    switch (e->ErrorCode()) {
      case QUARIX_KEYORRECDELETED:
      case QUARIX_NOCURRREC:
      case QUARIX_RECNOTFOUND:
      case QUARIX_KEYVIOL:
        // These four results are left out of the log only; SendErrorReply still sends them to the
        // client.
        return;
      default:
        break;
    }
  }
  std::string text = std::string("Engine error [") + error.what() + "]";
  if (!statement.empty()) text += " SQL [" + std::string(statement) + "]";
  LogConnectionEvent(kLogError, kLogCategoryRequest, text);
}

// May be called with a reply half written, because BeginReply starts over. An exception that is no
// engine error goes out under QUARIX_REMOTEUNKNOWN.
void TBaseThread::SendErrorReply(const std::exception& error, std::string_view statement) {
  LogRequestError(error, statement);
  const auto* e = dynamic_cast<const EQuarixEngineError*>(&error);
  SetReplyCode(e != nullptr ? e->ErrorCode() : QUARIX_REMOTEUNKNOWN);
  BeginReply();
  WriteErrorFields(error);
  EncodeReply();
}

void TBaseThread::SendInvalidRequest() {
  SetReplyCode(QUARIX_REMOTEINVREQUEST);
  BeginReply();
  // The same layout as WriteErrorFields with nothing filled in, so the client reads it like any
  // other error.
  for (int i = 0; i < 8; ++i) WriteReplyText({});
  if (peerVersion_ >= kVersionErrorPosition) {
    WriteReplyNumber<std::int32_t>(0);
    WriteReplyNumber<std::int32_t>(0);
  }
  EncodeReply();
}

void TBaseThread::ProcessRequest() {
  // Runs on every way out, exceptions included, and only after the reply is sent, which still
  // needs its buffer.
  TScopeExit keep([this] { SetKeptBufferSizes(); });
  // A frame whose payload runs past its end closes the connection like any
  // other bad frame, without a reply.
  if (!DecodeRequest()) {
    CloseConnection();
    return;
  }
  // Copied, because a callback during the request can leave another frame's header in
  // requestHeader_.
  const TRequestCode code = requestHeader_.Code;
  noReply_ = false;
  DispatchRequest(code);
  // Done right after the request that logged the user in, so the connection stops counting against
  // its address's limit at once.
  if (preLoginCounted_ && LoggedIn()) LeavePreLogin();
  if (terminated_ || !Connected() || code == REQUEST_PING || noReply_) return;
  bool sent = SendReply();
  if (!sent || closeAfterReply_) CloseConnection();
  // Enciphering starts with the first request after a successful connect
  // or reconnect; a refused or unrelated first request does not start it.
  if (sent && IsHandshake(code) && replyHeader_.Code == 0) firstRequest_ = false;
}

// Keeps a reply aside while others are built in the same buffer. There is room for one only; a
// second call before RestoreReply replaces the first.
void TBaseThread::SaveReply() {
  savedHeader_ = replyHeader_;
  // Whichever is longer is kept: the part written so far, or the finished frame with its padding.
  savedBuffer_.assign(replyBuffer_.begin(),
                      replyBuffer_.begin() + std::max(writePos_, replyTotal_));
  savedWritePos_ = writePos_;
  savedReplyTotal_ = replyTotal_;
}

void TBaseThread::RestoreReply() {
  replyHeader_ = savedHeader_;
  if (replyBuffer_.size() < savedBuffer_.size()) replyBuffer_.resize(savedBuffer_.size());
  std::copy(savedBuffer_.begin(), savedBuffer_.end(), replyBuffer_.begin());
  writePos_ = savedWritePos_;
  replyTotal_ = savedReplyTotal_;
  savedBuffer_ = {};
}

// Waits in the middle of a request for the client's answer, and serves other requests that come
// first. On kReceiveFrame the answer is in place to be read; on any other result the interrupted
// request's header is back. The frames received here replace receiveBuffer_, so the interrupted
// request's arguments must have been read before.
int TBaseThread::WaitForCallbackResponse() {
  const TRemoteMessageHeader outerRequest = requestHeader_;
  const std::uint8_t outerLevel = requestedReplyLevel_;
  int result = kReceiveBadFrame;
  while (!terminated_ && Connected()) {
    result = ReceiveRequest();
    if (result != kReceiveFrame) break;
    if (!DecodeRequest()) {
      CloseConnection();
      break;
    }
    const TRequestCode code = requestHeader_.Code;
    if (code == REQUEST_CALLBACKRESPONSE) {
      // The answer is read from this frame; the reply being built still
      // belongs to the interrupted request.
      requestedReplyLevel_ = outerLevel;
      return kReceiveFrame;
    }
    DispatchRequest(code);
    // These replies are built in the shared buffer, so a caller with a reply half written needs
    // SaveReply before and RestoreReply after the wait.
    if (code != REQUEST_PING && !terminated_ && Connected() && !SendReply()) CloseConnection();
    result = kReceiveBadFrame;
  }
  requestHeader_ = outerRequest;
  requestedReplyLevel_ = outerLevel;
  // A frame that could not be decoded leaves kReceiveFrame in result although no answer came.
  return result == kReceiveFrame ? kReceiveBadFrame : result;
}

std::string TBaseThread::GetUserName() const {
  return session_ != nullptr ? session_->UserName() : std::string();
}

void TBaseThread::LogConnectionEvent(std::uint8_t kind, std::uint8_t category,
                                     const std::string& text) {
  // The request code is that of the latest decoded header, so an entry written between requests
  // names the previous one.
  TLogEvent e;
  e.Kind = kind;
  e.Category = category;
  e.DateTime = OSGetLocalDateTime();
  e.Text = text;
  e.ClientVersion = peerVersion_;
  e.ClientAddress = clientAddress_;
  e.Encrypted = encrypted_;
  e.UserName = GetUserName();
  e.RequestCode = requestHeader_.Code;
  e.ThreadId = threadId_;
  if (session_ != nullptr) e.SessionHandle = session_->Handle();
  server_.LogEvent(e);
}

// ---- The handshake ----

std::int64_t TBaseThread::ReadConnectRequest(std::uint32_t* handle) {
  const auto version = ReadRequestNumber<std::int64_t>();
  if (handle != nullptr) *handle = ReadRequestNumber<std::uint32_t>();
  const bool encrypted = ReadRequestNumber<std::uint8_t>() != 0;
  std::string identity = ReadRequestText();
  const auto value = ReadRequestNumber<std::uint32_t>();
  SetPeerVersion(version);
  SetEncrypted(encrypted);
  clientIdentity_ = std::move(identity);
  clientValue_ = value;
  return version;
}

// Asks every 200 milliseconds until busy() says no. It gives up after the connection time-out or
// when the thread is to stop, but asks at least once.
bool TBaseThread::RetryWhileBusy(const std::function<bool()>& busy) {
  const std::uint32_t limit =
      static_cast<std::uint32_t>(Server().Configuration().ConnectionTimeout()) * 1000u;
  const std::uint32_t start = OSGetTickCount();
  while (busy()) {
    if (Terminated() || OSGetTickCount() - start >= limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

void TBaseThread::RejectRequest(std::uint16_t code, std::uint8_t category, const std::string& text,
                                const std::string& userName, std::uint32_t sessionHandle) {
  // Filled in here and not by LogConnectionEvent, because a refused user or session is often not
  // the one attached. An empty user name falls back to the session's.
  TLogEvent e;
  e.Kind = kLogWarning;
  e.Category = category;
  e.DateTime = OSGetLocalDateTime();
  e.Text = text;
  e.ClientVersion = PeerVersion();
  e.ClientAddress = ClientAddress();
  e.Encrypted = Encrypted();
  e.UserName = userName.empty() ? GetUserName() : userName;
  e.RequestCode = RequestHeader().Code;
  e.ThreadId = ThreadId();
  e.SessionHandle = sessionHandle;
  Server().LogEvent(e);
  // Only sets the code; beginning and encoding the reply is left to the caller.
  SetReplyCode(code);
}

void TBaseThread::DelayFailedLogin() {
  ++loginFailures_;
  // The larger of the connection's and the address's count decides, so connecting again does not
  // bring back the short delay. A delay of 120 milliseconds is slept as about 50, 50 and 20.
  const std::uint32_t failures = std::max(loginFailures_, server_.NoteFailedLogin(clientAddress_));
  const std::uint32_t delay = FailedLoginDelayMs(failures);
  const std::uint32_t start = OSGetTickCount();
  // In slices, so that a stopping server is not kept waiting.
  while (!terminated_ && OSGetTickCount() - start < delay)
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::min<std::uint32_t>(50, delay - (OSGetTickCount() - start))));
}

void TBaseThread::HoldUserConnection(const std::string& user) {
  // The name is kept so that the count goes back to the user it was taken from, whoever the
  // session belongs to by then.
  holdsUser_ = true;
  heldUser_ = user;
}

bool TBaseThread::AcceptReconnectOfUser(const std::string& user, const std::string& acceptedText,
                                        std::uint32_t handle) {
  // The session already has its user, so there is nothing to attach, and a refusal is logged under
  // the session's own name.
  return AcceptUser(user, kLogCategoryReconnect, acceptedText, nullptr, {}, handle);
}

bool TBaseThread::AcceptLoginOfUser(const std::string& user, const std::string& acceptedText,
                                    const std::function<void()>& logIn,
                                    const std::string& rejectUser, std::uint32_t rejectHandle) {
  return AcceptUser(user, kLogCategoryLogin, acceptedText, logIn, rejectUser, rejectHandle);
}

bool TBaseThread::AcceptUser(const std::string& user, std::uint8_t category,
                             const std::string& acceptedText, const std::function<void()>& attach,
                             const std::string& rejectUser, std::uint32_t rejectHandle) {
  // A second login on one connection gives the first one's count back.
  GiveBackUserConnection();
  // Takes one of the user's allowed connections. If that fails, the connection holds none, because
  // the earlier one has already been given back.
  if (!Server().Configuration().AcquireUserConnection(user)) {
    RejectRequest(QUARIX_REMOTEMAXCONNECT, kLogCategoryRejected,
                  "Connection rejected, max user connections reached", rejectUser, rejectHandle);
    return false;
  }
  // Noted before attach() runs, so that if attaching throws, GiveBackUserConnection can still
  // return the count.
  HoldUserConnection(user);
  if (attach) attach();
  SetReplyCode(0);
  // Logged after attaching, because the entry takes the user and the handle from the session.
  LogConnectionEvent(kLogInformation, category, acceptedText);
  return true;
}

void TBaseThread::GiveBackUserConnection() {
  // May be called at any time, for instance at logout and again at the end; only the first call
  // after a hold releases anything.
  if (!holdsUser_) return;
  holdsUser_ = false;
  Server().Configuration().ReleaseUserConnection(heldUser_);
  heldUser_.clear();
}

void TBaseThread::WriteConnectAccepted(std::uint32_t sessionHandle, std::int64_t clientVersion) {
  WriteReplyNumber<std::uint32_t>(sessionHandle);
  WriteReplyNumber<std::int64_t>(kServerVersion);
  // Older clients do not expect this number and would take it for the edition text that follows.
  if (clientVersion >= kVersionConnectCapability) WriteReplyNumber<std::int32_t>(1);
  WriteReplyText(kServerEdition);
}

// Deciphers a block of two texts, each with one length byte in front. The bytes 3, b, o, b, 2, p,
// w and one filler give user bob and password pw. False means the block does not hold both; the
// user may be filled in even then.
bool TBaseThread::ReadLoginValue(std::string& user, std::string& password) {
  std::vector<std::uint8_t> block = ReadRequestBytes();
  // Whole cipher blocks only, and each length must fit in what arrived.
  if (block.empty() || block.size() % 8 != 0) return false;
  // A context of its own, so deciphering the login does not involve the connection's cipher_.
  TCipherContext cipher = Server().CipherContext();
  GetEngine().DecryptBuffer(cipher, block.data(), static_cast<std::uint32_t>(block.size()));
  std::size_t pos = 0;
  auto take = [&](std::string& out) {
    if (pos >= block.size()) return false;
    const std::size_t n = block[pos++];
    // The length byte can say up to 255, so it is held against what is left of the block before
    // anything is copied.
    if (n > block.size() - pos) return false;
    out.assign(reinterpret_cast<const char*>(block.data() + pos), n);
    pos += n;
    return true;
  };
  return take(user) && take(password);
}

}  // namespace quarix::server
