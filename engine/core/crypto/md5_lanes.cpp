#include "engine/core/crypto/md5_lanes.h"

#include <string.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/core/crypto/md5_words.h"

namespace quarix {
namespace {

using md5_words::Load32;
using md5_words::Store32;

// The state of Lanes buffers, word by word: each step's operation is done
// for every lane before the next, with no dependency between lanes, so
// their chains run side by side (and the compiler may keep a word of all
// lanes in one vector register). Within a lane the steps keep the work on
// the newest word last, as MD5Transform does: the word and the constant
// go into a first, and G's half without b is added apart (its two halves
// never share a bit, so their sum is their OR).
template <std::size_t Lanes>
struct TLaneWords {
  std::uint32_t w[Lanes];
};

template <std::size_t Lanes>
inline void Rotl(TLaneWords<Lanes>& v, int s) {
  for (std::size_t l = 0; l < Lanes; ++l) v.w[l] = (v.w[l] << s) | (v.w[l] >> (32 - s));
}

#define LANES_LOOP for (std::size_t l = 0; l < Lanes; ++l)

template <std::size_t Lanes>
inline void StepF(TLaneWords<Lanes>& a, const TLaneWords<Lanes>& b, const TLaneWords<Lanes>& c,
                  const TLaneWords<Lanes>& d, const TLaneWords<Lanes>& x, std::uint32_t t, int s) {
  LANES_LOOP a.w[l] += x.w[l] + t;
  LANES_LOOP a.w[l] += d.w[l] ^ (b.w[l] & (c.w[l] ^ d.w[l]));
  Rotl(a, s);
  LANES_LOOP a.w[l] += b.w[l];
}

template <std::size_t Lanes>
inline void StepG(TLaneWords<Lanes>& a, const TLaneWords<Lanes>& b, const TLaneWords<Lanes>& c,
                  const TLaneWords<Lanes>& d, const TLaneWords<Lanes>& x, std::uint32_t t, int s) {
  LANES_LOOP a.w[l] += x.w[l] + t + (c.w[l] & ~d.w[l]);
  LANES_LOOP a.w[l] += b.w[l] & d.w[l];
  Rotl(a, s);
  LANES_LOOP a.w[l] += b.w[l];
}

template <std::size_t Lanes>
inline void StepH(TLaneWords<Lanes>& a, const TLaneWords<Lanes>& b, const TLaneWords<Lanes>& c,
                  const TLaneWords<Lanes>& d, const TLaneWords<Lanes>& x, std::uint32_t t, int s) {
  LANES_LOOP a.w[l] += x.w[l] + t;
  LANES_LOOP a.w[l] += b.w[l] ^ (c.w[l] ^ d.w[l]);
  Rotl(a, s);
  LANES_LOOP a.w[l] += b.w[l];
}

template <std::size_t Lanes>
inline void StepI(TLaneWords<Lanes>& a, const TLaneWords<Lanes>& b, const TLaneWords<Lanes>& c,
                  const TLaneWords<Lanes>& d, const TLaneWords<Lanes>& x, std::uint32_t t, int s) {
  LANES_LOOP a.w[l] += x.w[l] + t;
  LANES_LOOP a.w[l] += c.w[l] ^ (b.w[l] | ~d.w[l]);
  Rotl(a, s);
  LANES_LOOP a.w[l] += b.w[l];
}

// One 64-byte block of each lane into its state. Always inlined, so that a
// caller built for wider vectors keeps a word of more lanes in a register.
template <std::size_t Lanes>
[[gnu::always_inline]] inline void TransformLanes(TLaneWords<Lanes> state[4],
                                                  const std::uint8_t* const block[Lanes]) {
  TLaneWords<Lanes> x[16];
  for (int i = 0; i < 16; ++i) LANES_LOOP x[i].w[l] = Load32(block[l] + 4 * i);
  TLaneWords<Lanes> a = state[0], b = state[1], c = state[2], d = state[3];

  StepF(a, b, c, d, x[0], 0xd76aa478, 7);
  StepF(d, a, b, c, x[1], 0xe8c7b756, 12);
  StepF(c, d, a, b, x[2], 0x242070db, 17);
  StepF(b, c, d, a, x[3], 0xc1bdceee, 22);
  StepF(a, b, c, d, x[4], 0xf57c0faf, 7);
  StepF(d, a, b, c, x[5], 0x4787c62a, 12);
  StepF(c, d, a, b, x[6], 0xa8304613, 17);
  StepF(b, c, d, a, x[7], 0xfd469501, 22);
  StepF(a, b, c, d, x[8], 0x698098d8, 7);
  StepF(d, a, b, c, x[9], 0x8b44f7af, 12);
  StepF(c, d, a, b, x[10], 0xffff5bb1, 17);
  StepF(b, c, d, a, x[11], 0x895cd7be, 22);
  StepF(a, b, c, d, x[12], 0x6b901122, 7);
  StepF(d, a, b, c, x[13], 0xfd987193, 12);
  StepF(c, d, a, b, x[14], 0xa679438e, 17);
  StepF(b, c, d, a, x[15], 0x49b40821, 22);

  StepG(a, b, c, d, x[1], 0xf61e2562, 5);
  StepG(d, a, b, c, x[6], 0xc040b340, 9);
  StepG(c, d, a, b, x[11], 0x265e5a51, 14);
  StepG(b, c, d, a, x[0], 0xe9b6c7aa, 20);
  StepG(a, b, c, d, x[5], 0xd62f105d, 5);
  StepG(d, a, b, c, x[10], 0x02441453, 9);
  StepG(c, d, a, b, x[15], 0xd8a1e681, 14);
  StepG(b, c, d, a, x[4], 0xe7d3fbc8, 20);
  StepG(a, b, c, d, x[9], 0x21e1cde6, 5);
  StepG(d, a, b, c, x[14], 0xc33707d6, 9);
  StepG(c, d, a, b, x[3], 0xf4d50d87, 14);
  StepG(b, c, d, a, x[8], 0x455a14ed, 20);
  StepG(a, b, c, d, x[13], 0xa9e3e905, 5);
  StepG(d, a, b, c, x[2], 0xfcefa3f8, 9);
  StepG(c, d, a, b, x[7], 0x676f02d9, 14);
  StepG(b, c, d, a, x[12], 0x8d2a4c8a, 20);

  StepH(a, b, c, d, x[5], 0xfffa3942, 4);
  StepH(d, a, b, c, x[8], 0x8771f681, 11);
  StepH(c, d, a, b, x[11], 0x6d9d6122, 16);
  StepH(b, c, d, a, x[14], 0xfde5380c, 23);
  StepH(a, b, c, d, x[1], 0xa4beea44, 4);
  StepH(d, a, b, c, x[4], 0x4bdecfa9, 11);
  StepH(c, d, a, b, x[7], 0xf6bb4b60, 16);
  StepH(b, c, d, a, x[10], 0xbebfbc70, 23);
  StepH(a, b, c, d, x[13], 0x289b7ec6, 4);
  StepH(d, a, b, c, x[0], 0xeaa127fa, 11);
  StepH(c, d, a, b, x[3], 0xd4ef3085, 16);
  StepH(b, c, d, a, x[6], 0x04881d05, 23);
  StepH(a, b, c, d, x[9], 0xd9d4d039, 4);
  StepH(d, a, b, c, x[12], 0xe6db99e5, 11);
  StepH(c, d, a, b, x[15], 0x1fa27cf8, 16);
  StepH(b, c, d, a, x[2], 0xc4ac5665, 23);

  StepI(a, b, c, d, x[0], 0xf4292244, 6);
  StepI(d, a, b, c, x[7], 0x432aff97, 10);
  StepI(c, d, a, b, x[14], 0xab9423a7, 15);
  StepI(b, c, d, a, x[5], 0xfc93a039, 21);
  StepI(a, b, c, d, x[12], 0x655b59c3, 6);
  StepI(d, a, b, c, x[3], 0x8f0ccc92, 10);
  StepI(c, d, a, b, x[10], 0xffeff47d, 15);
  StepI(b, c, d, a, x[1], 0x85845dd1, 21);
  StepI(a, b, c, d, x[8], 0x6fa87e4f, 6);
  StepI(d, a, b, c, x[15], 0xfe2ce6e0, 10);
  StepI(c, d, a, b, x[6], 0xa3014314, 15);
  StepI(b, c, d, a, x[13], 0x4e0811a1, 21);
  StepI(a, b, c, d, x[4], 0xf7537e82, 6);
  StepI(d, a, b, c, x[11], 0xbd3af235, 10);
  StepI(c, d, a, b, x[2], 0x2ad7d2bb, 15);
  StepI(b, c, d, a, x[9], 0xeb86d391, 21);

  LANES_LOOP {
    state[0].w[l] += a.w[l];
    state[1].w[l] += b.w[l];
    state[2].w[l] += c.w[l];
    state[3].w[l] += d.w[l];
  }
}

#undef LANES_LOOP

// Eight lanes fill a 256-bit register a word, on a processor with AVX2;
// built for it alone, and chosen when the processor has it.
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2")]] void TransformEightLanesWide(TLaneWords<8> state[4],
                                                     const std::uint8_t* const block[8]) {
  TransformLanes<8>(state, block);
}

bool HasWideLanes() noexcept {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#else
void TransformEightLanesWide(TLaneWords<8> state[4], const std::uint8_t* const block[8]) {
  TransformLanes<8>(state, block);
}

bool HasWideLanes() noexcept { return false; }
#endif

// One buffer's blocks: the whole ones where they lie, then one or two of
// its own holding the rest, the padding and the length.
struct TLaneInput {
  const std::uint8_t* data;
  std::uint32_t whole;   // blocks taken in place
  std::uint32_t blocks;  // with the tail's
  std::uint8_t tail[128];

  void Prepare(const void* bytes, std::uint32_t length) noexcept {
    data = static_cast<const std::uint8_t*>(bytes);
    whole = length / 64;
    const std::uint32_t left = length % 64;
    const std::uint32_t end = left < 56 ? 64 : 128;
    // Cleared whole, at a size known here, and then written over: a few
    // wide stores where a clearing of just the gap cost a call of its own
    // for every buffer of every group.
    if (end == 64)
      std::memset(tail, 0, 64);
    else
      std::memset(tail, 0, 128);
    if (left != 0) std::memcpy(tail, data + std::size_t{whole} * 64, left);
    tail[left] = 0x80;
    const std::uint64_t bits = std::uint64_t{length} * 8;
    Store32(tail + end - 8, static_cast<std::uint32_t>(bits));
    Store32(tail + end - 4, static_cast<std::uint32_t>(bits >> 32));
    blocks = whole + end / 64;
  }
  const std::uint8_t* Block(std::uint32_t n) const noexcept {
    return n < whole ? data + std::size_t{n} * 64 : tail + std::size_t{n - whole} * 64;
  }
};

template <std::size_t Lanes>
void RunLanes(TLaneInput* input, TMD5Digest* digests) {
  TLaneWords<Lanes> state[4];
  for (std::size_t l = 0; l < Lanes; ++l) {
    state[0].w[l] = 0x67452301;
    state[1].w[l] = 0xefcdab89;
    state[2].w[l] = 0x98badcfe;
    state[3].w[l] = 0x10325476;
  }
  std::uint32_t common = input[0].blocks;
  for (std::size_t l = 1; l < Lanes; ++l) common = std::min(common, input[l].blocks);
  for (std::uint32_t n = 0; n < common; ++n) {
    const std::uint8_t* block[Lanes];
    for (std::size_t l = 0; l < Lanes; ++l) block[l] = input[l].Block(n);
    // Eight lanes are taken only where the processor has AVX2.
    if constexpr (Lanes == 8)
      TransformEightLanesWide(state, block);
    else
      TransformLanes<Lanes>(state, block);
  }
  // Longer buffers finish alone: records written together are mostly of
  // one length, so this is rare.
  for (std::size_t l = 0; l < Lanes; ++l) {
    std::uint32_t words[4] = {state[0].w[l], state[1].w[l], state[2].w[l], state[3].w[l]};
    for (std::uint32_t n = common; n < input[l].blocks; ++n) MD5Transform(words, input[l].Block(n));
    for (int i = 0; i < 4; ++i) Store32(digests[l].bytes + 4 * i, words[i]);
  }
}

}  // namespace

void MD5Buffers(const void* const* data, const std::uint32_t* lengths, TMD5Digest* digests,
                std::size_t count) noexcept {
  TLaneInput input[kMD5Lanes];
  for (std::size_t at = 0; at < count;) {
    // The widest group the buffers left fill: eight lanes cost about what
    // four do on a processor with AVX2, and four what two do.
    const std::size_t left = count - at;
    const std::size_t lanes = left >= 8 && HasWideLanes() ? 8 : std::min<std::size_t>(4, left);
    for (std::size_t l = 0; l < lanes; ++l) input[l].Prepare(data[at + l], lengths[at + l]);
    switch (lanes) {
      case 8:
        RunLanes<8>(input, digests + at);
        break;
      case 4:
        RunLanes<4>(input, digests + at);
        break;
      case 3:
        RunLanes<3>(input, digests + at);
        break;
      case 2:
        RunLanes<2>(input, digests + at);
        break;
      default:
        MD5Buffer(data[at], lengths[at], digests[at]);
        break;
    }
    at += lanes;
  }
  // As MD5Buffer's clearing: a tail may be part of a password.
  explicit_bzero(input, sizeof input);
}

}  // namespace quarix
