// Feeds arbitrary administration requests to a logged-in administration
// connection: each frame carries a request code of the administration
// table and arbitrary values, enciphered as a real client sends them. The
// requests that would create folders named by the input or bind the main
// listener's port are left out.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/crypto/md5.h"
#include "engine/core/os/os_sockets.h"
#include "engine/core/remote/remote_message.h"
#include "engine/core/remote/request_codes.h"
#include "engine/server/admin_thread.h"
#include "engine/server/configuration.h"
#include "engine/server/data_server.h"

namespace {

using namespace quarix;
using namespace quarix::server;

// A single server lives for the whole process, and each run plays one complete client conversation
// against it. The run first builds all the bytes in memory: a plain connect frame, an enciphered
// login, then one enciphered frame per record of the input. It then sends them into one end of a
// socket pair, and an administration thread object reads the other end until the stream is
// finished. One cipher context passes through the enciphered frames, so they must reach the wire
// in the order they were built.
server::TDataServer* gServer = nullptr;

// The input's code byte is taken modulo the 45 entries, so byte 47 picks index 2, REQUEST_LOGOUT.
// Adding, removing or moving an entry changes what saved inputs mean.
const std::uint16_t kCodes[] = {REQUEST_PING,
                                REQUEST_LOGIN,
                                REQUEST_LOGOUT,
                                REQUEST_SESSIONPARAMS,
                                REQUEST_GETUSERNAMES,
                                REQUEST_ADDUSER,
                                REQUEST_MODIFYUSER,
                                REQUEST_DELETEUSER,
                                REQUEST_GETUSER,
                                REQUEST_GETDBNAMES,
                                REQUEST_GETPROCNAMES,
                                REQUEST_ADDPROC,
                                REQUEST_MODIFYPROC,
                                REQUEST_DELETEDB,
                                REQUEST_DELETEPROC,
                                REQUEST_GETDB,
                                REQUEST_GETPROC,
                                REQUEST_GETDBUSERNAMES,
                                REQUEST_GETPROCUSERNAMES,
                                REQUEST_ADDDBUSER,
                                REQUEST_ADDPROCUSER,
                                REQUEST_MODIFYDBUSER,
                                REQUEST_MODIFYPROCUSER,
                                REQUEST_DELETEDBUSER,
                                REQUEST_DELETEPROCUSER,
                                REQUEST_GETDBUSER,
                                REQUEST_GETPROCUSER,
                                REQUEST_GETEVENTNAMES,
                                REQUEST_ADDEVENT,
                                REQUEST_MODIFYEVENT,
                                REQUEST_DELETEEVENT,
                                REQUEST_GETEVENT,
                                REQUEST_MODIFYCONFIG,
                                REQUEST_GETCONFIG,
                                REQUEST_GETLOGCOUNT,
                                REQUEST_GETLOGRECORD,
                                REQUEST_GETSERVERNAME,
                                REQUEST_GETUPTIME,
                                REQUEST_GETMAINPORT,
                                REQUEST_GETSESSIONS,
                                REQUEST_GETSESSIONINFO,
                                REQUEST_DISCONNECTSESSION,
                                REQUEST_REMOVESESSION,
                                REQUEST_GETUTCDATETIME,
                                REQUEST_GETMAINTHREADCACHESIZE};

// A null cipher gives a plain frame. The header keeps the payload's own size apart from the total,
// and bytes the payload leaves unfilled stay zero.
std::vector<std::uint8_t> Frame(std::uint16_t code, const std::vector<std::uint8_t>& payload,
                                TCipherContext* cipher) {
  TRemoteMessageHeader h;
  h.Digest = GetEngine().SignatureDigest();
  h.TotalLength = RemoteFrameTotal(static_cast<std::uint32_t>(payload.size()), cipher != nullptr);
  h.Code = code;
  h.PayloadLength = static_cast<std::uint32_t>(payload.size());
  std::vector<std::uint8_t> f(h.TotalLength);
  WriteRemoteHeader(h, f.data());
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!payload.empty()) std::memcpy(f.data() + kRemoteHeaderSize, payload.data(), payload.size());
  // Enciphering works in place, so it comes after header and payload are written; bytes before
  // kRemoteCipherOffset stay readable.
  if (cipher != nullptr)
    GetEngine().EncryptBuffer(*cipher, f.data() + kRemoteCipherOffset,
                              h.TotalLength - kRemoteCipherOffset);
  return f;
}

// Appends a four-byte length in host byte order, then the bytes: "fuzz" with length 4 adds eight
// bytes, without the terminating zero.
void Value(std::vector<std::uint8_t>& payload, const void* bytes, std::uint32_t length) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  payload.insert(payload.end(), reinterpret_cast<const std::uint8_t*>(&length),
                 reinterpret_cast<const std::uint8_t*>(&length) + 4);
  payload.insert(payload.end(), p, p + length);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string folder = std::filesystem::temp_directory_path() / "quarix-admin-fuzz";
  std::filesystem::create_directories(folder);
  TServerSettings settings;
  // Must equal the text hashed at the start of each run, from which the client's key is made.
  settings.ServerEncryptionPassword = "brumaskipol";
  settings.ServerConfigFileName = folder + "/fuzz.scf";
  gServer = new server::TDataServer(settings);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TMD5Digest digest;
  MD5String("brumaskipol", digest);
  TCipherContext cipher;
  // A fresh context for each run, so that no cipher state carries over from the previous input.
  GetEngine().InitCipher(digest.bytes, 16, cipher);

  // The handshake and the login of the default administrator.
  std::vector<std::uint8_t> connect;
  const std::int64_t version = 42600;
  const std::uint8_t encrypted = 1;
  const std::uint32_t tag = 7;
  Value(connect, &version, 8);
  Value(connect, &encrypted, 1);
  Value(connect, "fuzz", 4);
  Value(connect, &tag, 4);
  std::vector<std::uint8_t> wire = Frame(REQUEST_CONNECTPARAMS, connect, nullptr);
  std::vector<std::uint8_t> block;
  const std::string user(kDefaultAdminUser), password(kDefaultAdminPassword);
  block.push_back(static_cast<std::uint8_t>(user.size()));
  block.insert(block.end(), user.begin(), user.end());
  block.push_back(static_cast<std::uint8_t>(password.size()));
  block.insert(block.end(), password.begin(), password.end());
  // Zero-pads to a multiple of 8: 14 bytes become 16, while 16 stay 16.
  block.resize((block.size() + 7) / 8 * 8, 0);
  // The block is enciphered with a copy, which leaves the shared context at its starting state for
  // the login frame.
  TCipherContext loginCipher = cipher;
  GetEngine().EncryptBuffer(loginCipher, block.data(), static_cast<std::uint32_t>(block.size()));
  std::vector<std::uint8_t> login;
  Value(login, block.data(), static_cast<std::uint32_t>(block.size()));
  auto append = [&](const std::vector<std::uint8_t>& frame) {
    wire.insert(wire.end(), frame.begin(), frame.end());
  };
  append(Frame(REQUEST_LOGIN, login, &cipher));

  // Then frames of [code byte][length byte][payload bytes].
  std::size_t pos = 0;
  // A record needs its two leading bytes; a single byte left at the end is ignored.
  while (pos + 2 <= size) {
    const std::uint16_t code = kCodes[data[pos] % (sizeof kCodes / sizeof kCodes[0])];
    // Clips the length to what remains: with size 5 and a first record claiming 200 bytes, 3 are
    // taken and the loop ends.
    const std::size_t length = std::min<std::size_t>(data[pos + 1], size - pos - 2);
    // The payload is not passed through Value, so the input also spells the length prefixes,
    // including wrong ones.
    std::vector<std::uint8_t> payload(data + pos + 2, data + pos + 2 + length);
    pos += 2 + length;
    append(Frame(code, payload, &cipher));
  }

  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  // The conversation is sent before anything reads it, and no one reads the replies, so both
  // directions ask for room.
  int big = 1 << 20;
  ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  ::setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  // The half-close that follows marks the end of the requests while replies can still be written.
  OSSendAll(pair[0], wire.data(), static_cast<std::uint32_t>(wire.size()));
  ::shutdown(pair[0], SHUT_WR);
  {
    // The scope destroys the thread object before its socket is closed and the server shut down.
    TAdminThread thread(*gServer);
    thread.ClientExecute(pair[1], "127.0.0.1");
  }
  ::close(pair[0]);
  ::close(pair[1]);
  // Every run starts from the same server: no sessions, default settings.
  gServer->Shutdown();
  // Requests can change users and configuration on the shared server; without this, a later run's
  // login or result could depend on earlier inputs.
  gServer->Configuration().SetDefaults();
  return 0;
}
