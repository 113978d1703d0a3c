// Arbitrary replies through the remote client's unpacking and value reading:
// plain, compressed (the compression code comes from the input) and
// enciphered. Nothing may crash or allocate what a reply merely announces.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/engine_error.h"
#include "engine/core/remote/remote_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarix;
  if (size < 2) return 0;
  static TDataSession* session = [] {
    TDataSession* s = GetEngine().CreateSession();
    s->SetRemote(true);
    s->RemoteClient()->KeyCipher();
    return s;
  }();
  TRemoteClient& client = *session->RemoteClient();
  const std::uint8_t mode = data[0];
  std::vector<std::uint8_t> frame(data + 1, data + size);
  // Mostly well-framed input, so that the payload gets read: a rounded
  // size and a total that agrees with it.
  if ((mode & 1) != 0) {
    frame.resize((frame.size() + 7) / 8 * 8 + (frame.size() < kRemoteHeaderSize ? 32 : 0));
    const std::uint32_t total = static_cast<std::uint32_t>(frame.size());
    std::memcpy(frame.data() + 16, &total, 4);
  }
  const bool enciphered = (mode & 2) != 0;
  if (enciphered && frame.size() >= kRemoteHeaderSize && frame.size() % 8 == 0) {
    // Encipher what the fuzzer wrote, so the client deciphers it back.
    TCipherContext cipher;
    TMD5Digest digest;
    MD5String("brumaskipol", digest);
    GetEngine().InitCipher(digest.bytes, sizeof digest.bytes, cipher);
    GetEngine().EncryptBuffer(cipher, frame.data() + kRemoteCipherOffset,
                              static_cast<std::uint32_t>(frame.size()) - kRemoteCipherOffset);
  }
  if (!client.UnpackReply(frame, enciphered)) return 0;
  try {
    switch ((mode >> 2) % 4) {
      case 0:
        client.ReadNameList();
        break;
      case 1:
        client.RaiseReplyError();
      case 2:
        for (int i = 0; i < 64; ++i) client.ReadText();
        break;
      default:
        client.ReadNumber<std::uint32_t>();
        client.ReadNumber<std::int64_t>();
        client.ReadText();
    }
  } catch (const EQuarixEngineError&) {
  }
  return 0;
}
