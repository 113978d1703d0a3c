// The frame of the remote protocol, shared by the remote client and the
// database server: a 27-byte little-endian header, the payload of
// length-prefixed values, and padding up to a multiple of 8 bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/crypto/md5.h"

namespace quarix {

inline constexpr std::uint32_t kRemoteHeaderSize = 27;
inline constexpr std::uint32_t kRemoteFrameRounding = 8;
// Everything from here to the end of a frame is enciphered on an encrypted
// connection.
inline constexpr std::uint32_t kRemoteCipherOffset = 20;
// Between requests each side keeps buffers of this size.
inline constexpr std::uint32_t kRemoteKeptBufferSize = 65528;
// No frame, and no decompressed payload, may be larger: the same bound the
// engine puts on every decompression.
inline constexpr std::uint32_t kRemoteMaxFrameSize = std::uint32_t{256} << 20;

struct TRemoteMessageHeader {
  TMD5Digest Digest{};
  std::uint32_t TotalLength = 0;
  std::uint8_t Compression = 0;
  std::uint16_t Code = 0;
  std::uint32_t PayloadLength = 0;
};

inline void WriteRemoteHeader(const TRemoteMessageHeader& h, std::uint8_t* out) noexcept {
  std::memcpy(out, h.Digest.bytes, 16);
  std::memcpy(out + 16, &h.TotalLength, 4);
  out[20] = h.Compression;
  std::memcpy(out + 21, &h.Code, 2);
  std::memcpy(out + 23, &h.PayloadLength, 4);
}

inline TRemoteMessageHeader ReadRemoteHeader(const std::uint8_t* in) noexcept {
  TRemoteMessageHeader h;
  std::memcpy(h.Digest.bytes, in, 16);
  std::memcpy(&h.TotalLength, in + 16, 4);
  h.Compression = in[20];
  std::memcpy(&h.Code, in + 21, 2);
  std::memcpy(&h.PayloadLength, in + 23, 4);
  return h;
}

// The total of a frame with this payload: header and payload rounded up to
// whole 8-byte blocks. An enciphered frame leaves the last 4 bytes of its
// last block plain, so it reserves them for padding.
inline std::uint32_t RemoteFrameTotal(std::uint32_t payloadLength, bool enciphered) noexcept {
  std::uint32_t used = kRemoteHeaderSize + payloadLength + (enciphered ? 4 : 0);
  return (used + kRemoteFrameRounding - 1) / kRemoteFrameRounding * kRemoteFrameRounding;
}

}  // namespace quarix
