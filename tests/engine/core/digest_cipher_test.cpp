/*
 * Checks the engine's MD5 and Blowfish code against published digests, OpenSSL and values worked
 * out on the spot. MD5 is tried in its one-shot, incremental and many-buffers forms, which must
 * agree. For Blowfish the starting tables are compared with computed digits of pi, then single
 * blocks with OpenSSL, then the chained forms that work on buffers. Random input comes from fixed
 * seeds, so a failure repeats exactly.
 */
#define OPENSSL_SUPPRESS_DEPRECATED  // the low-level calls serve only as an oracle
#include <gtest/gtest.h>
#include <openssl/blowfish.h>
#include <openssl/md5.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/crypto/blowfish.h"
#include "engine/core/crypto/blowfish_tables.h"
#include "engine/core/crypto/md5.h"
#include "engine/core/crypto/md5_lanes.h"

namespace quarix {
namespace {

// Writes the high half of each byte first, so 0x0F becomes "0f"; failures then show readable text
// instead of raw arrays.
std::string Hex(const std::uint8_t* bytes, std::size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return text;
}

// The same seed gives the same bytes on each run; the cast keeps the low 8 bits of each 32-bit
// number drawn.
std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

TEST(MD5, KnownDigests) {
  const struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    TMD5Digest digest;
    MD5String(c.text, digest);
    EXPECT_EQ(Hex(digest.bytes, 16), c.digest) << c.text;
  }
}

TEST(MD5, MatchesOracleAcrossBlockBoundariesAndPieces) {
  const std::vector<std::uint8_t> data = RandomBytes(5000, 7);
  // Padding adds one marker byte and an 8-byte length. 55 bytes just fill a block (55 + 1 + 8 =
  // 64) while 56 spill into a second; 119 and 120 do the same one block later.
  for (std::uint32_t length :
       {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 1000u, 5000u}) {
    TMD5Digest ours;
    MD5Buffer(data.data(), length, ours);
    std::uint8_t theirs[16];
    MD5(data.data(), length, theirs);
    EXPECT_EQ(Hex(ours.bytes, 16), Hex(theirs, 16)) << length;

    // Fed in uneven pieces, the incremental form gives the same digest.
    TMD5Context context;
    MD5Init(context);
    for (std::uint32_t at = 0; at < length;) {
      // Piece sizes run from 1 to 37 and depend on the position: 1, 2, 4, 8, 16, 32, then 27 at
      // offset 63. They cross block edges at varying places, and min() stops the last piece at the
      // end of the data.
      const std::uint32_t piece = std::min<std::uint32_t>(length - at, 1 + at % 37);
      MD5Update(context, data.data() + at, piece);
      at += piece;
    }
    TMD5Digest pieces;
    MD5Final(context, pieces);
    EXPECT_TRUE(MD5DigestsEqual(pieces, ours)) << length;
    const std::uint8_t zero[sizeof context] = {};
    // The whole context must be zero after MD5Final, so it needs MD5Init before it can be used
    // again.
    EXPECT_EQ(std::memcmp(&context, zero, sizeof context), 0) << "the final step clears";
  }
  TMD5Digest a, b;
  MD5String("a", a);
  MD5String("b", b);
  EXPECT_FALSE(MD5DigestsEqual(a, b));

  // The mask flips the bits it has set: 0F ^ FF = F0, F0 ^ FF = 0F, AA ^ 0F = A5.
  const std::uint8_t source[3] = {0x0F, 0xF0, 0xAA}, mask[3] = {0xFF, 0xFF, 0x0F};
  std::uint8_t out[3];
  XorBytes(source, mask, out, 3);
  EXPECT_EQ(Hex(out, 3), "f00fa5");
}

// Several buffers hashed together give each the digest it has alone: every
// length up to 300 (the tail's one or two blocks on each side of 56), all
// lanes alike and with lengths mixed, so that lanes finish at different
// blocks; counts beyond one group of lanes, and buffers at odd addresses.
TEST(MD5, BuffersTogetherMatchEachAlone) {
  // Room for the largest group, with a stride of 301 bytes per buffer, which exceeds the longest
  // length of 300, and one spare byte for the shift of 1.
  const std::vector<std::uint8_t> data = RandomBytes((2 * kMD5Lanes + 1) * 301 + 1, 11);
  const auto expect = [&](const std::vector<std::uint32_t>& lengths, std::size_t shift) {
    std::vector<const void*> starts;
    for (std::size_t i = 0; i < lengths.size(); ++i)
      starts.push_back(data.data() + shift + i * 301);
    std::vector<TMD5Digest> together(lengths.size());
    MD5Buffers(starts.data(), lengths.data(), together.data(), lengths.size());
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      TMD5Digest alone;
      MD5Buffer(starts[i], lengths[i], alone);
      // ASSERT leaves just this lambda, so the calls after a failed one still run.
      ASSERT_EQ(Hex(together[i].bytes, 16), Hex(alone.bytes, 16))
          << "buffer " << i << " of " << lengths.size() << ", length " << lengths[i];
    }
  };
  for (std::uint32_t n = 0; n <= 300; ++n) {
    for (std::size_t count = 1; count <= 2 * kMD5Lanes + 1; ++count) {
      expect(std::vector<std::uint32_t>(count, n), n % 2);
      // Steps of 67 modulo 301 spread the lengths: for n = 0 they are 0, 67, 134, 201, 268, then
      // 34.
      std::vector<std::uint32_t> mixed;
      for (std::size_t i = 0; i < count; ++i)
        mixed.push_back(static_cast<std::uint32_t>((n + 67 * i) % 301));
      expect(mixed, 0);
    }
  }
  // Lanes that share no length but whose tails fall in one block, two
  // blocks, and on both sides of the length's room.
  expect({55, 56, 63, 64}, 1);
  // These need 1, 5, 2 and 3 blocks, so the lanes finish at four different times.
  expect({0, 300, 119, 120}, 0);
}

// The initial P-array and S-boxes are the hexadecimal fraction of pi; work
// it out here (Machin's formula in fixed point) and compare every word.
TEST(Blowfish, InitialStateIsTheDigitsOfPi) {
  // The tables take 18 P words and 4 * 256 S words, 1042 in all. The four guard words absorb the
  // rounding of the many truncated divisions.
  constexpr std::size_t kWords = 1 + 1042 + 4;  // integer part, tables, guard
  using Number = std::vector<std::uint32_t>;
  // Long division from the most significant word down. The remainder stays below d, so each
  // quotient fits in 32 bits.
  auto divide = [](Number& n, std::uint32_t d) {
    std::uint64_t rest = 0;
    for (auto& w : n) {
      const std::uint64_t cur = (rest << 32) | w;
      w = static_cast<std::uint32_t>(cur / d);
      rest = cur % d;
    }
  };
  // Works from the least significant word up and modifies a in place. When subtracting, 0 - 1
  // gives -1, which is stored as 2^32 - 1 with a carry of -1 into the next word.
  auto add = [](Number& a, const Number& b, bool subtract) {
    std::int64_t carry = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
      std::int64_t v = static_cast<std::int64_t>(a[i]) + carry +
                       (subtract ? -static_cast<std::int64_t>(b[i]) : b[i]);
      carry = 0;
      if (v < 0) {
        v += std::int64_t{1} << 32;
        carry = -1;
      } else if (v >= (std::int64_t{1} << 32)) {
        v -= std::int64_t{1} << 32;
        carry = 1;
      }
      a[i] = static_cast<std::uint32_t>(v);
    }
  };
  // Sums factor * arctan(1/x) by its alternating series, whose terms are factor / ((2k + 1) *
  // x^(2k + 1)). x * x must fit in 32 bits; for 239 it is 57121.
  auto arctanInverse = [&](std::uint32_t x, std::uint32_t factor) {
    Number sum(kWords), power(kWords), term(kWords);
    power[0] = factor;
    divide(power, x);
    for (std::uint32_t k = 0;; ++k) {
      term = power;
      divide(term, 2 * k + 1);
      // Once a term is zero at this precision the later, smaller ones are zero too, so the series
      // can stop.
      if (std::all_of(term.begin(), term.end(), [](std::uint32_t w) { return w == 0; })) break;
      add(sum, term, k % 2 == 1);
      divide(power, x * x);
    }
    return sum;
  };
  // Machin's formula: pi = 16 arctan(1/5) - 4 arctan(1/239).
  Number pi = arctanInverse(5, 16);
  add(pi, arctanInverse(239, 4), true);
  // Word 0 is the integer part, so the fraction and P[0] begin at word 1.
  ASSERT_EQ(pi[0], 3u);
  for (int i = 0; i < 18; ++i) ASSERT_EQ(kBlowfishInitP[i], pi[1 + i]) << "P " << i;
  // The S-boxes follow the P words without a gap: S1[0], for instance, is word 1 + 18 + 256 = 275.
  for (int box = 0; box < 4; ++box)
    for (int i = 0; i < 256; ++i)
      ASSERT_EQ(kBlowfishInitS[box][i], pi[1 + 18 + 256 * box + i]) << "S" << box << " " << i;
}

TEST(Blowfish, KnownVectorsAndOracle) {
  const struct {
    std::uint8_t key;
    std::uint8_t block;
    const char* cipher;
  } cases[] = {{0x00, 0x00, "4ef997456198dd78"}, {0xFF, 0xFF, "51866fd5b85ecb8a"}};
  for (const auto& c : cases) {
    std::uint8_t key[8], block[8], out[8], back[8];
    std::memset(key, c.key, 8);
    std::memset(block, c.block, 8);
    TBlowfishContext context;
    BlowfishInit(context, key, 8);
    BlowfishEncryptBlock(context, block, out);
    EXPECT_EQ(Hex(out, 8), c.cipher);
    BlowfishDecryptBlock(context, out, back);
    EXPECT_EQ(std::memcmp(back, block, 8), 0);
  }
  // Random keys of many lengths and random blocks against the oracle.
  for (std::uint32_t keyLength : {1u, 5u, 16u, 56u, 72u}) {
    const auto key = RandomBytes(keyLength, keyLength);
    const auto data = RandomBytes(64, keyLength + 100);
    TBlowfishContext ours;
    BlowfishInit(ours, key.data(), keyLength);
    BF_KEY theirs;
    BF_set_key(&theirs, static_cast<int>(keyLength), key.data());
    for (std::size_t at = 0; at < data.size(); at += 8) {
      std::uint8_t a[8], b[8];
      BlowfishEncryptBlock(ours, data.data() + at, a);
      BF_ecb_encrypt(data.data() + at, b, &theirs, BF_ENCRYPT);
      EXPECT_EQ(Hex(a, 8), Hex(b, 8)) << keyLength;
    }
  }
}

class BufferCipher : public ::testing::Test {
 protected:
  void SetUp() override {
    TMD5Digest key;
    MD5String("secreto", key);
    BlowfishInit(context_, key.bytes, 16);
  }
  // Holds the running CBC chain as well as the key schedule, so block-by-block calls depend on
  // what was done before with the same context.
  TBlowfishContext context_;
};

TEST_F(BufferCipher, WholeBlocksOnlyAndTheChainRestartsPerBuffer) {
  // Twenty bytes make two whole blocks and a tail of 4.
  const auto plain = RandomBytes(20, 3);
  std::vector<std::uint8_t> first = plain, second = plain;
  EncryptBuffer(context_, first.data(), 20);
  EncryptBuffer(context_, second.data(), 20);
  EXPECT_EQ(first, second) << "each buffer starts from the IV";
  for (int i = 0; i < 16; i += 8)
    EXPECT_NE(std::memcmp(first.data() + i, plain.data() + i, 8), 0) << i;
  EXPECT_TRUE(std::equal(first.begin() + 16, first.end(), plain.begin() + 16)) << "tail stays";

  // CBC with a zero IV, the same as the oracle's.
  TMD5Digest key;
  MD5String("secreto", key);
  BF_KEY theirs;
  BF_set_key(&theirs, 16, key.bytes);
  std::uint8_t iv[8] = {};
  std::uint8_t expected[16];
  BF_cbc_encrypt(plain.data(), expected, 16, &theirs, iv, BF_ENCRYPT);
  EXPECT_EQ(Hex(first.data(), 16), Hex(expected, 16));

  DecryptBuffer(context_, first.data(), 20);
  EXPECT_EQ(first, plain);

  // Less than one block: both directions must leave the buffer as it was.
  std::vector<std::uint8_t> seven = RandomBytes(7, 9), copy = seven;
  EncryptBuffer(context_, seven.data(), 7);
  EXPECT_EQ(seven, copy);
  DecryptBuffer(context_, seven.data(), 7);
  EXPECT_EQ(seven, copy);
}

TEST_F(BufferCipher, BlockFormsAgreeWithTheBufferForm) {
  const auto plain = RandomBytes(64, 11);
  std::vector<std::uint8_t> buffer = plain, blocks = plain;
  EncryptBuffer(context_, buffer.data(), 64);
  // The context carries the chain from one call to the next, which is what makes eight separate
  // calls equal one 64-byte buffer.
  for (int i = 0; i < 64; i += 8) BlowfishEncryptCBC(context_, &blocks[i], &blocks[i]);
  EXPECT_EQ(blocks, buffer);
  // The chain now holds the last ciphertext block; without the reset the first block would be
  // deciphered against that instead of the zero IV.
  BlowfishResetChain(context_);
  // Decrypting in place block by block works because the ciphertext is kept
  // before the output overwrites it.
  for (int i = 0; i < 64; i += 8) BlowfishDecryptCBC(context_, &blocks[i], &blocks[i]);
  EXPECT_EQ(blocks, plain);
  BlowfishResetChain(context_);

  // Two buffers that start with the same block start with the same cipher.
  std::vector<std::uint8_t> other = RandomBytes(64, 12);
  std::copy(plain.begin(), plain.begin() + 8, other.begin());
  EncryptBuffer(context_, other.data(), 64);
  EXPECT_TRUE(std::equal(other.begin(), other.begin() + 8, buffer.begin()));
  // The second plain blocks differ, so the ciphertexts part from byte 8 on.
  EXPECT_FALSE(std::equal(other.begin() + 8, other.end(), buffer.begin() + 8));
}

}  // namespace
}  // namespace quarix
