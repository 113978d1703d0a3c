/*
 * Speaks the server's wire protocol frame by frame, so that tests can choose each field and
 * inspect raw replies. A connection starts in the clear; Handshake or Reconnect comes first, and
 * its accepted reply puts the cipher in force for the frames that follow. Call joins Send and
 * Receive, which share the code last sent, because replies to those two requests are read without
 * deciphering. Payloads are lists of length-prefixed values, written by TValues and split by
 * ParseValues.
 */
#include "wire_helper.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/core/crypto/md5.h"

namespace quarix::testing {

// Appends a 4-byte length in the machine's byte order and then the data: "ab" becomes 02 00 00 00
// 61 62 on a little-endian machine. With length 0 the data pointer is not read.
TValues& TValues::Bytes(const void* data, std::uint32_t length) {
  const auto* l = reinterpret_cast<const std::uint8_t*>(&length);
  payload_.insert(payload_.end(), l, l + 4);
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (length > 0) payload_.insert(payload_.end(), p, p + length);
  return *this;
}

// Succeeds only if the values fill the payload exactly; an empty payload gives an empty list and
// true. If 02 00 00 00 is followed by a single byte, the length 2 exceeds the 1 left and the
// result is false, with the values before it kept in the list.
bool ParseValues(const std::vector<std::uint8_t>& payload, std::vector<std::string>& values) {
  values.clear();
  std::size_t pos = 0;
  while (pos < payload.size()) {
    if (payload.size() - pos < 4) return false;
    std::uint32_t n;
    std::memcpy(&n, payload.data() + pos, 4);
    pos += 4;
    if (n > payload.size() - pos) return false;
    values.emplace_back(reinterpret_cast<const char*>(payload.data() + pos), n);
    pos += n;
  }
  return true;
}

TWireClient::~TWireClient() { Close(); }

bool TWireClient::Connect(std::uint16_t port) {
  Close();
  socket_ = OSConnectSocket("127.0.0.1", port);
  // A new connection talks in the clear until its own handshake; encrypted_ and the key are kept,
  // which Reconnect relies on.
  cipherInForce_ = false;
  return socket_ != OS_INVALID_SOCKET;
}

// Binds to the given loopback address before connecting, so the server sees that address as its
// peer. The local port stays 0, which leaves the choice to the system.
bool TWireClient::ConnectFrom(std::string_view source, std::uint16_t port) {
  Close();
  cipherInForce_ = false;
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string from(source);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  if (::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1 ||
      ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr) != 1)
    return false;
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(s);
    return false;
  }
  socket_ = s;
  return true;
}

void TWireClient::Close() {
  OSCloseSocket(socket_);
  socket_ = OS_INVALID_SOCKET;
}

// The 16-byte MD5 digest of the password is the cipher key. It is prepared even with encryption
// off, but BuildFrame and Receive use it only when encrypted_ is set too.
void TWireClient::SetEncryption(bool on, std::string_view password) {
  encrypted_ = on;
  TMD5Digest digest;
  MD5String(password, digest);
  GetEngine().InitCipher(digest.bytes, 16, cipher_);
}

std::vector<std::uint8_t> TWireClient::BuildFrame(std::uint16_t code, const TValues& values,
                                                  std::uint8_t compression) const {
  std::vector<std::uint8_t> payload = values.Payload();
  // The last decimal digit is the level: 6 and 16 both compress at 6, while 10 gives 0 and leaves
  // the payload as it is. The header still carries the full value.
  std::uint8_t level = compression < 10 ? compression : compression % 10;
  if (level != 0) {
    std::vector<std::uint8_t> packed;
    GetEngine().CompressBuffer(payload.data(), static_cast<std::uint32_t>(payload.size()), level,
                               packed);
    payload = std::move(packed);
  }
  // Both flags are needed: one says that encryption is wanted, the other that the server has
  // accepted the handshake.
  bool encipher = encrypted_ && cipherInForce_;
  TRemoteMessageHeader h;
  h.Digest = GetEngine().SignatureDigest();
  h.TotalLength = RemoteFrameTotal(static_cast<std::uint32_t>(payload.size()), encipher);
  h.Compression = compression;
  h.Code = code;
  // The length after compression. The receiver needs it besides the total, which also depends on
  // enciphering; bytes of the frame beyond the payload stay zero until enciphered.
  h.PayloadLength = static_cast<std::uint32_t>(payload.size());
  std::vector<std::uint8_t> frame(h.TotalLength);
  WriteRemoteHeader(h, frame.data());
  if (!payload.empty())
    std::memcpy(frame.data() + kRemoteHeaderSize, payload.data(), payload.size());
  if (encipher)
    GetEngine().EncryptBuffer(cipher_, frame.data() + kRemoteCipherOffset,
                              h.TotalLength - kRemoteCipherOffset);
  return frame;
}

bool TWireClient::Send(std::uint16_t code, const TValues& values, std::uint8_t compression) {
  // Receive needs the code to tell handshake replies from others. SendRaw does not set it, so
  // after raw bytes the previous code still counts.
  lastCode_ = code;
  std::vector<std::uint8_t> frame = BuildFrame(code, values, compression);
  return SendRaw(frame.data(), frame.size());
}

bool TWireClient::SendRaw(const void* bytes, std::size_t length) {
  return OSSendAll(socket_, bytes, static_cast<std::uint32_t>(length));
}

TReply TWireClient::Receive() {
  TReply r;
  std::uint8_t head[kRemoteHeaderSize];
  // The first 20 bytes end with the total length, which says how much is left to read.
  if (!OSReceiveAll(socket_, head, 20, -1)) return r;
  std::uint32_t total;
  std::memcpy(&total, head + 16, 4);
  // Checked before the resize: a smaller total would make total - 20 wrap or leave no room for the
  // header, a larger one would reserve memory on the word of the peer.
  if (total < kRemoteHeaderSize || total > kRemoteMaxFrameSize) return r;
  r.Frame.assign(head, head + 20);
  r.Frame.resize(total);
  if (!OSReceiveAll(socket_, r.Frame.data() + 20, total - 20, -1)) return r;
  // Deciphering works on a copy, so that Frame keeps the bytes as they came over the wire.
  std::vector<std::uint8_t> plain = r.Frame;
  bool handshakeReply = lastCode_ == 0 || lastCode_ == 10;
  if (encrypted_ && cipherInForce_ && !handshakeReply)
    GetEngine().DecryptBuffer(cipher_, plain.data() + kRemoteCipherOffset,
                              total - kRemoteCipherOffset);
  r.Header = ReadRemoteHeader(plain.data());
  // Keeps the copy below inside the frame. Here Received stays false although Frame and Header are
  // already filled.
  if (r.Header.PayloadLength > total - kRemoteHeaderSize) return r;
  r.Payload.assign(plain.begin() + kRemoteHeaderSize,
                   plain.begin() + kRemoteHeaderSize + r.Header.PayloadLength);
  std::uint8_t c = r.Header.Compression;
  if ((c < 10 ? c : c % 10) != 0) {
    std::vector<std::uint8_t> out;
    GetEngine().DecompressBuffer(r.Payload.data(), static_cast<std::uint32_t>(r.Payload.size()),
                                 out);
    r.Payload = std::move(out);
  }
  // A payload that is no list of values only clears ValuesParse; the reply still counts as
  // received.
  r.ValuesParse = ParseValues(r.Payload, r.Values);
  r.Received = true;
  return r;
}

TReply TWireClient::Call(std::uint16_t code, const TValues& values, std::uint8_t compression) {
  if (!Send(code, values, compression)) return {};
  return Receive();
}

TReply TWireClient::Handshake(std::int64_t version, bool encrypted, std::string_view identity,
                              std::uint32_t tag) {
  SetEncryption(encrypted);
  TReply r = Call(0, TValues()
                         .Number<std::int64_t>(version)
                         .Number<std::uint8_t>(encrypted)
                         .Text(identity)
                         .Number<std::uint32_t>(tag));
  // Set only after the reply, so that on a new connection the handshake request itself goes out in
  // the clear. It is set without encryption too, where encrypted_ keeps the frames plain.
  if (r.Received && r.Header.Code == 0) cipherInForce_ = true;
  return r;
}

TReply TWireClient::Reconnect(std::uint32_t handle, std::string_view identity, std::uint32_t tag,
                              std::int64_t version) {
  // Needs a fresh Connect and takes the encryption choice and key of the earlier session, as it
  // does not call SetEncryption.
  TReply r = Call(10, TValues()
                          .Number<std::int64_t>(version)
                          .Number<std::uint32_t>(handle)
                          .Number<std::uint8_t>(encrypted_)
                          .Text(identity)
                          .Number<std::uint32_t>(tag));
  if (r.Received && r.Header.Code == 0) cipherInForce_ = encrypted_;
  return r;
}

TReply TWireClient::Login(std::string_view user, std::string_view password,
                          std::string_view serverPassword) {
  // Each text follows its length in one byte, so neither may exceed 255 bytes. The block is then
  // filled with zeros to a multiple of 8: a user of 3 and a password of 5 bytes take 1 + 3 + 1 + 5
  // = 10, and (10 + 7) / 8 * 8 gives 16.
  std::vector<std::uint8_t> block;
  block.push_back(static_cast<std::uint8_t>(user.size()));
  block.insert(block.end(), user.begin(), user.end());
  block.push_back(static_cast<std::uint8_t>(password.size()));
  block.insert(block.end(), password.begin(), password.end());
  block.resize((block.size() + 7) / 8 * 8, 0);
  TMD5Digest digest;
  MD5String(serverPassword, digest);
  // A cipher of its own, keyed by the server password, so the block is enciphered even when the
  // frames are not.
  TCipherContext cipher;
  GetEngine().InitCipher(digest.bytes, sizeof digest.bytes, cipher);
  GetEngine().EncryptBuffer(cipher, block.data(), static_cast<std::uint32_t>(block.size()));
  return Call(20, TValues().Bytes(block.data(), static_cast<std::uint32_t>(block.size())));
}

bool TWireClient::WaitForClose() {
  std::uint8_t byte;
  // A socket is also readable at the end of its stream, where the read returns 0. If data arrives
  // instead, one byte of it is consumed and the result is false.
  if (OSWaitReadable(socket_, -1) != 1) return false;
  return OSReceiveBytes(socket_, &byte, 1) <= 0;
}

}  // namespace quarix::testing
