#include "engine/core/crypto/md5.h"

#include <string.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/core/crypto/md5_words.h"

namespace quarix {
namespace {

using md5_words::Load32;
using md5_words::Store32;

inline std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

// The four rounds written out: this runs for every record written, so the
// compiler gets straight-line code with constant shifts.
//
// Each step waits for the one before it, so what counts is how long the
// newest word (b) takes to reach the next: the word and the constant are
// added to a first, apart from it, and each function keeps the work on b
// to the end. G's two halves never share a bit, so their sum is their OR,
// and the half without b is added ahead; H's other two words are joined
// before b comes.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  a += (x) + (t);                        \
  a += f(b, c, d);                       \
  a = Rotl(a, s) + b;
#define MD5_STEP_G(a, b, c, d, x, t, s) \
  a += (x) + (t) + ((c) & ~(d));        \
  a += (b) & (d);                       \
  a = Rotl(a, s) + b;
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_H(x, y, z) ((x) ^ ((y) ^ (z)))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

void MD5Transform(std::uint32_t state[4], const std::uint8_t block[64]) noexcept {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = Load32(block + 4 * i);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7)
  MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12)
  MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17)
  MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22)
  MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7)
  MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12)
  MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17)
  MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22)
  MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7)
  MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12)
  MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17)
  MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22)
  MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7)
  MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12)
  MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17)
  MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22)

  MD5_STEP_G(a, b, c, d, x[1], 0xf61e2562, 5)
  MD5_STEP_G(d, a, b, c, x[6], 0xc040b340, 9)
  MD5_STEP_G(c, d, a, b, x[11], 0x265e5a51, 14)
  MD5_STEP_G(b, c, d, a, x[0], 0xe9b6c7aa, 20)
  MD5_STEP_G(a, b, c, d, x[5], 0xd62f105d, 5)
  MD5_STEP_G(d, a, b, c, x[10], 0x02441453, 9)
  MD5_STEP_G(c, d, a, b, x[15], 0xd8a1e681, 14)
  MD5_STEP_G(b, c, d, a, x[4], 0xe7d3fbc8, 20)
  MD5_STEP_G(a, b, c, d, x[9], 0x21e1cde6, 5)
  MD5_STEP_G(d, a, b, c, x[14], 0xc33707d6, 9)
  MD5_STEP_G(c, d, a, b, x[3], 0xf4d50d87, 14)
  MD5_STEP_G(b, c, d, a, x[8], 0x455a14ed, 20)
  MD5_STEP_G(a, b, c, d, x[13], 0xa9e3e905, 5)
  MD5_STEP_G(d, a, b, c, x[2], 0xfcefa3f8, 9)
  MD5_STEP_G(c, d, a, b, x[7], 0x676f02d9, 14)
  MD5_STEP_G(b, c, d, a, x[12], 0x8d2a4c8a, 20)

  MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4)
  MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11)
  MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16)
  MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23)
  MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4)
  MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11)
  MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16)
  MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23)
  MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4)
  MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11)
  MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16)
  MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23)
  MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4)
  MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11)
  MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16)
  MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23)

  MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6)
  MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10)
  MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15)
  MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21)
  MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6)
  MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10)
  MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15)
  MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21)
  MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6)
  MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10)
  MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15)
  MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21)
  MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6)
  MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10)
  MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15)
  MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21)

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

#undef MD5_STEP
#undef MD5_F
#undef MD5_STEP_G
#undef MD5_H
#undef MD5_I

void MD5Init(TMD5Context& context) noexcept {
  context.state[0] = 0x67452301;
  context.state[1] = 0xefcdab89;
  context.state[2] = 0x98badcfe;
  context.state[3] = 0x10325476;
  context.count = 0;
}

void MD5Update(TMD5Context& context, const void* data, std::uint32_t length) noexcept {
  const auto* input = static_cast<const std::uint8_t*>(data);
  std::size_t used = static_cast<std::size_t>(context.count % 64);
  context.count += length;
  if (used != 0) {
    const std::size_t take = std::min<std::size_t>(64 - used, length);
    std::memcpy(context.buffer + used, input, take);
    input += take;
    length -= static_cast<std::uint32_t>(take);
    if (used + take < 64) return;
    MD5Transform(context.state, context.buffer);
  }
  for (; length >= 64; input += 64, length -= 64) MD5Transform(context.state, input);
  if (length != 0) std::memcpy(context.buffer, input, length);
}

void MD5Final(TMD5Context& context, TMD5Digest& digest) noexcept {
  // The padding and the length are written into the last block in place:
  // every record written ends here, and going through MD5Update twice cost
  // as much as the block itself.
  const std::uint64_t bits = context.count * 8;
  std::size_t used = static_cast<std::size_t>(context.count % 64);
  context.buffer[used++] = 0x80;
  if (used > 56) {
    std::memset(context.buffer + used, 0, 64 - used);
    MD5Transform(context.state, context.buffer);
    used = 0;
  }
  std::memset(context.buffer + used, 0, 56 - used);
  for (int i = 0; i < 8; ++i) context.buffer[56 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  MD5Transform(context.state, context.buffer);
  for (int i = 0; i < 4; ++i) Store32(digest.bytes + 4 * i, context.state[i]);
  // A clearing the compiler may not drop: the context may have held a
  // password.
  explicit_bzero(&context, sizeof context);
}

void MD5String(std::string_view text, TMD5Digest& digest) noexcept {
  TMD5Context context;
  MD5Init(context);
  // A std::string_view may exceed 4 GiB; feed it in pieces.
  while (text.size() > 0x40000000) {
    MD5Update(context, text.data(), 0x40000000);
    text.remove_prefix(0x40000000);
  }
  MD5Update(context, text.data(), static_cast<std::uint32_t>(text.size()));
  MD5Final(context, digest);
}

void MD5Buffer(const void* data, std::uint32_t length, TMD5Digest& digest) noexcept {
  // Every record written is hashed here in one call: its whole blocks are
  // taken where they lie, and only the tail goes through a block of its
  // own with the padding and the length, without a context's bookkeeping.
  const auto* input = static_cast<const std::uint8_t*>(data);
  std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  std::uint32_t left = length;
  for (; left >= 64; input += 64, left -= 64) MD5Transform(state, input);
  std::uint8_t tail[128];
  if (left != 0) std::memcpy(tail, input, left);
  tail[left] = 0x80;
  // The length takes the last 8 bytes; a tail that leaves no room for it
  // spills into a second block.
  const std::uint32_t end = left < 56 ? 64 : 128;
  std::memset(tail + left + 1, 0, end - 8 - (left + 1));
  const std::uint64_t bits = std::uint64_t{length} * 8;
  for (int i = 0; i < 8; ++i) tail[end - 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  MD5Transform(state, tail);
  if (end == 128) MD5Transform(state, tail + 64);
  for (int i = 0; i < 4; ++i) Store32(digest.bytes + 4 * i, state[i]);
  // As the context's clearing: the tail may be part of a password.
  explicit_bzero(tail, end);
}

bool MD5DigestsEqual(const TMD5Digest& a, const TMD5Digest& b) noexcept {
  return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

void XorBytes(const void* source, const void* mask, void* destination,
              std::uint32_t count) noexcept {
  const auto* s = static_cast<const std::uint8_t*>(source);
  const auto* m = static_cast<const std::uint8_t*>(mask);
  auto* d = static_cast<std::uint8_t*>(destination);
  for (std::uint32_t i = 0; i < count; ++i) d[i] = static_cast<std::uint8_t>(s[i] ^ m[i]);
}

}  // namespace quarix
