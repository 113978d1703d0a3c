// Blowfish (16 rounds, standard key schedule) with the engine's own
// chaining: CBC from a fixed initialisation vector that every buffer
// restarts from, whole 8-byte blocks only.
#pragma once

#include <cstdint>

namespace quarix {

struct TBlowfishContext {
  std::uint8_t iv[8];
  std::uint8_t chain[8];
  std::uint32_t s[4][256];
  std::uint32_t p[18];
};

inline constexpr std::uint32_t kBlowfishContextSize = 4184;
static_assert(sizeof(TBlowfishContext) == kBlowfishContextSize);

// Key setup; a missing IV is eight zero bytes. The chain starts at the IV.
// Key bytes past the 72nd take no part (the schedule cycles 72 bytes).
void BlowfishInit(TBlowfishContext& context, const void* key, std::uint32_t keyLength,
                  const std::uint8_t* iv = nullptr) noexcept;

// One block, no chaining. Each block is two big-endian 32-bit halves.
void BlowfishEncryptBlock(const TBlowfishContext& context, const std::uint8_t in[8],
                          std::uint8_t out[8]) noexcept;
void BlowfishDecryptBlock(const TBlowfishContext& context, const std::uint8_t in[8],
                          std::uint8_t out[8]) noexcept;

// out = Encrypt(in ^ chain); chain = out.
void BlowfishEncryptCBC(TBlowfishContext& context, const std::uint8_t in[8],
                        std::uint8_t out[8]) noexcept;
// out = Decrypt(in) ^ chain; chain = in. `in` and `out` may be the same block.
void BlowfishDecryptCBC(TBlowfishContext& context, const std::uint8_t in[8],
                        std::uint8_t out[8]) noexcept;
void BlowfishResetChain(TBlowfishContext& context) noexcept;

// In place: every whole 8-byte block through the chain, the tail of
// length % 8 bytes left plain, and the chain reset afterwards so each buffer
// starts from the IV.
void EncryptBuffer(TBlowfishContext& context, void* buffer, std::uint32_t length) noexcept;
void DecryptBuffer(TBlowfishContext& context, void* buffer, std::uint32_t length) noexcept;

}  // namespace quarix
