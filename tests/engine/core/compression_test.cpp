/*
 * Checks the engine's zlib buffer routines in both their forms: the Builtin calls return a code
 * and fill the caller's vector, while CompressBuf and DecompressBuf hand the vector back, the
 * latter throwing on a bad stream. What the engine packs is read by zlib itself as well as by the
 * engine, so the two directions cannot merely agree on a format of their own.
 */
#include "engine/core/storage/compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <stdexcept>
#include <string>

namespace quarix {
namespace {

// Seeds the generator with the length, so a size that fails gives the same bytes again in the next
// run.
std::vector<std::uint8_t> RandomBytes(std::size_t n) {
  std::mt19937 random(static_cast<unsigned>(n));
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

TEST(Compression, RoundTrips) {
  for (std::size_t size : {std::size_t{0}, std::size_t{65528}, std::size_t{1} << 20}) {
    const auto data = RandomBytes(size);
    for (std::uint8_t level : {1, 6, 9}) {
      std::vector<std::uint8_t> packed;
      ASSERT_EQ(BuiltinCompressBuffer(data.data(), static_cast<std::uint32_t>(size), level, packed),
                QUARIX_NONE);
      // A valid zlib stream that zlib itself reads back.
      uLongf plainLength = static_cast<uLongf>(size) + 1;
      // The spare byte keeps this vector non-empty for size 0, so zlib gets a real buffer and can
      // report length 0.
      std::vector<std::uint8_t> plain(plainLength);
      ASSERT_EQ(uncompress(plain.data(), &plainLength, packed.data(), packed.size()), Z_OK);
      EXPECT_EQ(plainLength, size);
      std::vector<std::uint8_t> back;
      ASSERT_EQ(
          BuiltinDecompressBuffer(packed.data(), static_cast<std::uint32_t>(packed.size()), back),
          QUARIX_NONE);
      EXPECT_EQ(back, data) << size << " level " << int{level};
    }
  }
}

TEST(Compression, HighlyCompressibleDataGrowsTheOutput) {
  const std::vector<std::uint8_t> zeros(3 << 20, 0);
  const auto packed = CompressBuf(zeros.data(), static_cast<std::uint32_t>(zeros.size()), 9);
  EXPECT_LT(packed.size(), 10000u);
  EXPECT_EQ(DecompressBuf(packed.data(), static_cast<std::uint32_t>(packed.size())), zeros);
  // The same stream against a smaller limit is refused, not followed.
  std::vector<std::uint8_t> out = {1};
  EXPECT_EQ(BuiltinDecompressBuffer(packed.data(), static_cast<std::uint32_t>(packed.size()), out,
                                    1 << 20),
            QUARIX_UNCOMPRESS);
  // It went in holding one byte, so being empty shows that the failed call cleared it.
  EXPECT_TRUE(out.empty());
}

TEST(Compression, BadStreamsFail) {
  const auto data = RandomBytes(4000);
  auto packed = CompressBuf(data.data(), 4000, 6);
  std::vector<std::uint8_t> out;
  // Cut anywhere, including after the data but before the checksum.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, packed.size() / 2, packed.size() - 1})
    EXPECT_EQ(BuiltinDecompressBuffer(packed.data(), static_cast<std::uint32_t>(cut), out),
              QUARIX_UNCOMPRESS)
        << cut;
  auto corrupt = packed;
  // If the flipped byte still decodes, zlib's checksum at the end of the stream catches the
  // change.
  corrupt[packed.size() / 2] ^= 0x55;
  EXPECT_EQ(
      BuiltinDecompressBuffer(corrupt.data(), static_cast<std::uint32_t>(corrupt.size()), out),
      QUARIX_UNCOMPRESS);
  const std::uint8_t garbage[] = {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'};
  try {
    DecompressBuf(garbage, sizeof garbage);
    ADD_FAILURE() << "garbage decompressed";
  } catch (const std::runtime_error& e) {
    // rfind with start position 0 can match only at the front, which makes this a prefix test.
    EXPECT_EQ(std::string(e.what()).rfind("Decompression error: ", 0), 0u) << e.what();
  }
  EXPECT_EQ(BuiltinCompressBuffer(data.data(), 10, 42, out), QUARIX_COMPRESS) << "bad level";
}

}  // namespace
}  // namespace quarix
