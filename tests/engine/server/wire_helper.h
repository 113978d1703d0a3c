// The client side of the wire, as a test drives it: builds request frames
// (optionally compressed and enciphered), reads reply frames, and also
// sends raw bytes for frames that are broken on purpose.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/engine_hooks.h"
#include "engine/core/os/os_sockets.h"
#include "engine/core/remote/remote_message.h"

namespace quarix::testing {

// Values of a request or reply payload.
class TValues {
 public:
  TValues& Bytes(const void* data, std::uint32_t length);
  TValues& Text(std::string_view text) {
    return Bytes(text.data(), static_cast<std::uint32_t>(text.size()));
  }
  template <typename T>
  TValues& Number(T value) {
    return Bytes(&value, sizeof value);
  }
  const std::vector<std::uint8_t>& Payload() const { return payload_; }
  std::vector<std::uint8_t>& Payload() { return payload_; }

 private:
  std::vector<std::uint8_t> payload_;
};

struct TReply {
  bool Received = false;
  TRemoteMessageHeader Header;
  std::vector<std::uint8_t> Frame;    // as it came over the wire
  std::vector<std::uint8_t> Payload;  // deciphered and decompressed
  // The payload's values in order; empty when they do not parse.
  std::vector<std::string> Values;
  bool ValuesParse = false;

  std::string Text(std::size_t i) const { return i < Values.size() ? Values[i] : std::string(); }
  template <typename T>
  T Number(std::size_t i) const {
    T v{};
    if (i < Values.size() && Values[i].size() == sizeof v)
      std::memcpy(&v, Values[i].data(), sizeof v);
    return v;
  }
};

// Encryption starts, as on a real client, after a successful connect.
class TWireClient {
 public:
  TWireClient() = default;
  explicit TWireClient(std::uint16_t port) { Connect(port); }
  ~TWireClient();
  TWireClient(const TWireClient&) = delete;
  TWireClient& operator=(const TWireClient&) = delete;

  bool Connect(std::uint16_t port);
  // From a source address of the loopback net other than 127.0.0.1, as a
  // second machine would be seen.
  bool ConnectFrom(std::string_view source, std::uint16_t port);
  void Close();
  TOSSocket Socket() const { return socket_; }

  // The connection's cipher, keyed with the MD5 digest of the password.
  void SetEncryption(bool on, std::string_view password = "brumaskipol");
  void SetCipherInForce(bool on) { cipherInForce_ = on; }
  bool CipherInForce() const { return cipherInForce_; }

  // A whole request frame with the engine's signature digest.
  std::vector<std::uint8_t> BuildFrame(std::uint16_t code, const TValues& values,
                                       std::uint8_t compression = 0) const;
  bool Send(std::uint16_t code, const TValues& values = {}, std::uint8_t compression = 0);
  bool SendRaw(const void* bytes, std::size_t length);
  // Waits for the next reply frame without a time limit; Received is false
  // when the server closed the connection instead.
  TReply Receive();
  TReply Call(std::uint16_t code, const TValues& values = {}, std::uint8_t compression = 0);
  // The test connect: version and encryption flag; the cipher starts after
  // a reply with code 0.
  TReply Handshake(std::int64_t version, bool encrypted, std::string_view identity = "prueba",
                   std::uint32_t tag = 7);
  // A raw reconnect to a session handle.
  TReply Reconnect(std::uint32_t handle, std::string_view identity = "prueba",
                   std::uint32_t tag = 7, std::int64_t version = 42600);
  // The login value, enciphered with the server's password.
  TReply Login(std::string_view user, std::string_view password,
               std::string_view serverPassword = "brumaskipol");
  // True when the server closes the connection before sending anything more.
  bool WaitForClose();

 private:
  TOSSocket socket_ = OS_INVALID_SOCKET;
  bool encrypted_ = false;
  bool cipherInForce_ = false;
  std::uint16_t lastCode_ = 0;
  mutable TCipherContext cipher_;
};

// Parses a payload into its values; false when one runs past the end.
bool ParseValues(const std::vector<std::uint8_t>& payload, std::vector<std::string>& values);

}  // namespace quarix::testing
