// Feeds arbitrary bytes to a connection of the database server: receive,
// decipher, decompress, decode and the reading of request values, for plain,
// compressed and enciphered frames. The bytes come through a socket pair, as
// they would from a client.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/crypto/md5.h"
#include "engine/core/os/os_sockets.h"
#include "engine/core/remote/remote_message.h"
#include "engine/server/data_server.h"
#include "engine/server/server_thread.h"

namespace {

using namespace quarix;
using namespace quarix::server;

// Reads every value the frame holds in every way a handler may, then
// answers; a connect (code 0) switches the connection to encrypted.
class TFuzzThread : public TServerThread {
 public:
  using TServerThread::TServerThread;
  // Frames of every size a logged-in client may send; the smaller limits
  // before a login cut the same code paths shorter.
  bool LoggedIn() const noexcept override { return true; }

 protected:
  void DispatchRequest(TRequestCode code) override {
    try {
      if (code == REQUEST_CONNECTPARAMS) {
        SetEncrypted(true);
        SetReplyCode(0);
        BeginReply();
        EncodeReply();
        return;
      }
      std::uint8_t small[16];
      for (int i = 0; i < 64; ++i) {
        switch (i % 4) {
          case 0:
            ReadRequestValue(small, sizeof small);
            break;
          case 1:
            ReadRequestText();
            break;
          case 2:
            ReadRequestBytes();
            break;
          default:
            ReadRequestNumber<std::uint32_t>();
            break;
        }
      }
      SetReplyCode(0);
      BeginReply();
      EncodeReply();
    } catch (const std::exception& e) {
      SendErrorReply(e);
    }
  }
};

server::TDataServer* gServer = nullptr;

std::vector<std::uint8_t> Frame(std::uint16_t code, std::uint8_t compression,
                                const std::vector<std::uint8_t>& payload, TCipherContext* cipher) {
  TRemoteMessageHeader h;
  h.Digest = GetEngine().SignatureDigest();
  h.TotalLength = RemoteFrameTotal(static_cast<std::uint32_t>(payload.size()), cipher != nullptr);
  h.Compression = compression;
  h.Code = code;
  h.PayloadLength = static_cast<std::uint32_t>(payload.size());
  std::vector<std::uint8_t> f(h.TotalLength);
  WriteRemoteHeader(h, f.data());
  if (!payload.empty()) std::memcpy(f.data() + kRemoteHeaderSize, payload.data(), payload.size());
  if (cipher != nullptr)
    GetEngine().EncryptBuffer(*cipher, f.data() + kRemoteCipherOffset,
                              h.TotalLength - kRemoteCipherOffset);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string folder = std::filesystem::temp_directory_path() / "quarix-frame-fuzz";
  std::filesystem::create_directories(folder);
  TServerSettings settings;
  settings.ServerEncryptionPassword = "brumaskipol";
  settings.ServerConfigFileName = folder + "/fuzz.scf";
  gServer = new server::TDataServer(settings);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t variant = data[0] % 5;
  std::vector<std::uint8_t> rest(data + 1, data + size);
  std::vector<std::uint8_t> wire;
  TMD5Digest digest;
  MD5String("brumaskipol", digest);
  TCipherContext cipher;
  GetEngine().InitCipher(digest.bytes, 16, cipher);
  switch (variant) {
    case 0:  // raw bytes as they come
      wire = rest;
      break;
    case 1:  // a well-formed frame whose compressed payload is arbitrary
      wire =
          Frame(77, rest.empty() ? 1 : static_cast<std::uint8_t>(1 + rest[0] % 99), rest, nullptr);
      break;
    case 2: {  // arbitrary values, properly compressed
      std::vector<std::uint8_t> packed;
      GetEngine().CompressBuffer(rest.data(), static_cast<std::uint32_t>(rest.size()), 6, packed);
      wire = Frame(77, 66, packed, nullptr);
      break;
    }
    case 3:    // after an encrypted connect: arbitrary bytes deciphered
    case 4: {  // after an encrypted connect: arbitrary values enciphered
      wire = Frame(REQUEST_CONNECTPARAMS, 0, {}, nullptr);
      std::vector<std::uint8_t> next = variant == 3 ? rest : Frame(77, 0, rest, &cipher);
      wire.insert(wire.end(), next.begin(), next.end());
      break;
    }
  }

  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  int big = 1 << 20;
  ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  ::setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  OSSendAll(pair[0], wire.data(), static_cast<std::uint32_t>(wire.size()));
  ::shutdown(pair[0], SHUT_WR);
  {
    TFuzzThread thread(*gServer);
    thread.ClientExecute(pair[1], "127.0.0.1");
    // Nothing may be kept beyond what arrived.
    if (thread.ReceiveBufferSize() > kRemoteKeptBufferSize + wire.size()) __builtin_trap();
  }
  ::close(pair[0]);
  ::close(pair[1]);
  return 0;
}
