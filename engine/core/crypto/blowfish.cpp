/*
 * Expands a key into the tables of a context, then enciphers and deciphers 8-byte blocks with
 * them, singly, chained, or over a whole buffer in place. BlowfishInit must run first, since the
 * other functions read the tables and the IV it leaves in the context. The ciphering never alters
 * the tables; what the chained calls carry from one to the next is the chain, so their order
 * matters until a reset puts the IV back.
 */
#include "engine/core/crypto/blowfish.h"

#include <cstring>

#include "engine/core/crypto/blowfish_tables.h"

namespace quarix {
namespace {

inline std::uint32_t LoadBE(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

inline void StoreBE(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Each byte of x indexes its own table, so no index passes 255. The sums wrap modulo 2^32, and the
// order add, xor, add must stay, as the operations do not commute with each other.
inline std::uint32_t Round(const TBlowfishContext& c, std::uint32_t x) {
  return ((c.s[0][x >> 24] + c.s[1][(x >> 16) & 0xFF]) ^ c.s[2][(x >> 8) & 0xFF]) +
         c.s[3][x & 0xFF];
}

inline void Encipher(const TBlowfishContext& c, std::uint32_t& left, std::uint32_t& right) {
  std::uint32_t l = left, r = right;
  // Two rounds a pass with the halves trading roles, which saves a swap after each round. The
  // crossed assignment after the loop puts the halves in their final order.
  for (int i = 0; i < 16; i += 2) {
    l ^= c.p[i];
    r ^= Round(c, l);
    r ^= c.p[i + 1];
    l ^= Round(c, r);
  }
  left = r ^ c.p[17];
  right = l ^ c.p[16];
}

inline void Decipher(const TBlowfishContext& c, std::uint32_t& left, std::uint32_t& right) {
  std::uint32_t l = left, r = right;
  // The same network with the p words taken from 17 down to 0: the first xor here cancels the last
  // one Encipher applied.
  for (int i = 17; i > 1; i -= 2) {
    l ^= c.p[i];
    r ^= Round(c, l);
    r ^= c.p[i - 1];
    l ^= Round(c, r);
  }
  left = r ^ c.p[0];
  right = l ^ c.p[1];
}

}  // namespace

void BlowfishInit(TBlowfishContext& context, const void* key, std::uint32_t keyLength,
                  const std::uint8_t* iv) noexcept {
  std::memcpy(context.p, kBlowfishInitP, sizeof context.p);
  std::memcpy(context.s, kBlowfishInitS, sizeof context.s);
  const auto* k = static_cast<const std::uint8_t*>(key);
  // Without key bytes the p words keep their initial values, and the expansion below still runs.
  if (k != nullptr && keyLength > 0) {
    std::uint32_t at = 0;
    for (std::uint32_t& word : context.p) {
      std::uint32_t data = 0;
      for (int b = 0; b < 4; ++b) {
        data = (data << 8) | k[at];
        // The key repeats across word boundaries: with 5 bytes, the first word takes bytes 0 to 3
        // and the second takes 4, 0, 1, 2.
        at = at + 1 == keyLength ? 0 : at + 1;
      }
      word ^= data;
    }
  }
  // Each pair is the previous one enciphered under tables already partly replaced, so l and r
  // carry on from p into s and the order of filling cannot change. It takes 9 + 512 = 521
  // encipherments, which makes keying costly next to a block.
  std::uint32_t l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    Encipher(context, l, r);
    context.p[i] = l;
    context.p[i + 1] = r;
  }
  for (auto& box : context.s) {
    for (int i = 0; i < 256; i += 2) {
      Encipher(context, l, r);
      box[i] = l;
      box[i + 1] = r;
    }
  }
  if (iv != nullptr) {
    std::memcpy(context.iv, iv, 8);
  } else {
    std::memset(context.iv, 0, 8);
  }
  std::memcpy(context.chain, context.iv, 8);
}

void BlowfishEncryptBlock(const TBlowfishContext& context, const std::uint8_t in[8],
                          std::uint8_t out[8]) noexcept {
  std::uint32_t l = LoadBE(in), r = LoadBE(in + 4);
  Encipher(context, l, r);
  StoreBE(out, l);
  StoreBE(out + 4, r);
}

void BlowfishDecryptBlock(const TBlowfishContext& context, const std::uint8_t in[8],
                          std::uint8_t out[8]) noexcept {
  std::uint32_t l = LoadBE(in), r = LoadBE(in + 4);
  Decipher(context, l, r);
  StoreBE(out, l);
  StoreBE(out + 4, r);
}

void BlowfishEncryptCBC(TBlowfishContext& context, const std::uint8_t in[8],
                        std::uint8_t out[8]) noexcept {
  std::uint32_t l = LoadBE(in) ^ LoadBE(context.chain);
  std::uint32_t r = LoadBE(in + 4) ^ LoadBE(context.chain + 4);
  Encipher(context, l, r);
  StoreBE(out, l);
  StoreBE(out + 4, r);
  std::memcpy(context.chain, out, 8);
}

void BlowfishDecryptCBC(TBlowfishContext& context, const std::uint8_t in[8],
                        std::uint8_t out[8]) noexcept {
  std::uint8_t cipher[8];
  // Kept aside because writing out may overwrite in, and the ciphertext is still needed as the
  // next chain.
  std::memcpy(cipher, in, 8);
  std::uint32_t l = LoadBE(cipher), r = LoadBE(cipher + 4);
  Decipher(context, l, r);
  StoreBE(out, l ^ LoadBE(context.chain));
  StoreBE(out + 4, r ^ LoadBE(context.chain + 4));
  std::memcpy(context.chain, cipher, 8);
}

void BlowfishResetChain(TBlowfishContext& context) noexcept {
  std::memcpy(context.chain, context.iv, 8);
}

// The chain is kept in registers across the buffer; the result equals
// BlowfishEncryptCBC block by block followed by BlowfishResetChain.
void EncryptBuffer(TBlowfishContext& context, void* buffer, std::uint32_t length) noexcept {
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::uint32_t cl = LoadBE(context.chain), cr = LoadBE(context.chain + 4);
  // A length of 20 gives two blocks and leaves the last 4 bytes untouched.
  for (std::uint32_t blocks = length / 8; blocks > 0; --blocks, p += 8) {
    cl ^= LoadBE(p);
    cr ^= LoadBE(p + 4);
    Encipher(context, cl, cr);
    StoreBE(p, cl);
    StoreBE(p + 4, cr);
  }
  BlowfishResetChain(context);
}

void DecryptBuffer(TBlowfishContext& context, void* buffer, std::uint32_t length) noexcept {
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::uint32_t cl = LoadBE(context.chain), cr = LoadBE(context.chain + 4);
  for (std::uint32_t blocks = length / 8; blocks > 0; --blocks, p += 8) {
    // The ciphertext is saved before the plain text replaces it in the buffer, as it masks the
    // next block.
    const std::uint32_t nextL = LoadBE(p), nextR = LoadBE(p + 4);
    std::uint32_t l = nextL, r = nextR;
    Decipher(context, l, r);
    StoreBE(p, l ^ cl);
    StoreBE(p + 4, r ^ cr);
    cl = nextL;
    cr = nextR;
  }
  BlowfishResetChain(context);
}

}  // namespace quarix
