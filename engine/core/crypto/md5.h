// MD5 digests (RFC 1321): the engine signature, password digests, record
// hashes and markers.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarix {

struct TMD5Digest {
  std::uint8_t bytes[16];
};

struct TMD5Context {
  std::uint32_t state[4];
  std::uint64_t count;  // bytes hashed so far
  std::uint8_t buffer[64];
};

void MD5Init(TMD5Context& context) noexcept;
void MD5Update(TMD5Context& context, const void* data, std::uint32_t length) noexcept;
// Writes the digest and clears the context.
void MD5Final(TMD5Context& context, TMD5Digest& digest) noexcept;
// One 64-byte block into the state.
void MD5Transform(std::uint32_t state[4], const std::uint8_t block[64]) noexcept;

void MD5String(std::string_view text, TMD5Digest& digest) noexcept;
void MD5Buffer(const void* data, std::uint32_t length, TMD5Digest& digest) noexcept;
bool MD5DigestsEqual(const TMD5Digest& a, const TMD5Digest& b) noexcept;

// destination[i] = source[i] ^ mask[i] for i < count.
void XorBytes(const void* source, const void* mask, void* destination,
              std::uint32_t count) noexcept;

}  // namespace quarix
