/*
 * Checks that numeric values, once encoded as byte keys, can be ordered by plain byte comparison,
 * and exercises the byte helpers used alongside them. Fixed encodings pin the exact layout, then a
 * seeded random run feeds pairs of values through an encoder and compares the two keys with
 * CompareBytes. The remaining tests cover comparison direction, capped byte counts, buffer
 * resizing and a scrambler that undoes itself.
 */
#include "engine/core/format/key_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/core/format/byte_routines.h"

namespace quarix {
namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<int> v) {
  return std::vector<std::uint8_t>(v.begin(), v.end());
}

TEST(KeyBytes, KnownEncodings) {
  std::uint8_t k[8];
  // Signed keys are big-endian with the sign bit flipped, so negatives sort below zero: -1 is
  // FFFFFFFF in two's complement and becomes 7FFFFFFF, while 0 becomes 80000000.
  IntToKeyBytes(-1, k);
  EXPECT_EQ(std::vector<std::uint8_t>(k, k + 4), Bytes({0x7F, 0xFF, 0xFF, 0xFF}));
  IntToKeyBytes(0, k);
  EXPECT_EQ(std::vector<std::uint8_t>(k, k + 4), Bytes({0x80, 0, 0, 0}));
  IntToKeyBytes(1, k);
  EXPECT_EQ(std::vector<std::uint8_t>(k, k + 4), Bytes({0x80, 0, 0, 1}));
  // A non-negative double has only its sign bit flipped (3FF0... becomes BFF0...). A negative one
  // has every bit inverted (BFF0... becomes 400F FF...), because a larger magnitude must sort
  // lower.
  FloatToKeyBytes(1.0, k);
  EXPECT_EQ(std::vector<std::uint8_t>(k, k + 8), Bytes({0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
  FloatToKeyBytes(-1.0, k);
  EXPECT_EQ(std::vector<std::uint8_t>(k, k + 8),
            Bytes({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  std::uint8_t z[8];
  // The two zeros differ in their sign bit but compare equal as values, so they must share one
  // key.
  FloatToKeyBytes(0.0, z);
  FloatToKeyBytes(-0.0, k);
  EXPECT_EQ(std::memcmp(z, k, 8), 0);
  SmallIntToKeyBytes(-32768, k);
  EXPECT_EQ(std::vector<std::uint8_t>(k, k + 2), Bytes({0, 0}));
  // Unsigned words need only big-endian order, with no sign flip.
  WordToKeyBytes(0x1234, k);
  EXPECT_EQ(std::vector<std::uint8_t>(k, k + 2), Bytes({0x12, 0x34}));
  Int64ToKeyBytes(INT64_MIN, k);
  EXPECT_EQ(std::vector<std::uint8_t>(k, k + 8), Bytes({0, 0, 0, 0, 0, 0, 0, 0}));
}

// Keys must compare with memcmp exactly as their values compare.
template <typename T, typename Encode>
void CheckOrder(std::vector<T> values, std::size_t width, Encode encode) {
  std::uint8_t a[8], b[8];
  // Only neighbours are compared, so the input need not be sorted; unsorted data yields both
  // smaller and larger outcomes.
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    const T x = values[i], y = values[i + 1];
    encode(x, a);
    encode(y, b);
    const int expected = x < y ? -1 : (y < x ? 1 : 0);
    // Width limits the comparison to the bytes the encoder is expected to fill, as a and b start
    // uninitialised. Unary plus promotes 16-bit values to int for the failure message.
    EXPECT_EQ(CompareBytes(a, b, width, false), expected) << +x << " vs " << +y;
  }
}

TEST(KeyBytes, KeysSortAsValues) {
  std::mt19937_64 rng(12345);
  std::vector<std::int16_t> s16 = {INT16_MIN, -1, 0, 1, INT16_MAX};
  std::vector<std::uint16_t> u16 = {0, 1, 0x7FFF, 0x8000, 0xFFFF};
  std::vector<std::int32_t> s32 = {INT32_MIN, -1, 0, 1, INT32_MAX};
  std::vector<std::int64_t> s64 = {INT64_MIN, -1, 0, 1, INT64_MAX};
  std::vector<double> f = {-std::numeric_limits<double>::infinity(),
                           -1e300,
                           -1.0,
                           -1e-300,
                           -0.0,
                           0.0,
                           1e-300,
                           1.0,
                           1e300,
                           std::numeric_limits<double>::infinity()};
  for (int i = 0; i < 2000; ++i) {
    const std::uint64_t r = rng();
    s16.push_back(static_cast<std::int16_t>(r));
    u16.push_back(static_cast<std::uint16_t>(r));
    s32.push_back(static_cast<std::int32_t>(r));
    s64.push_back(static_cast<std::int64_t>(r));
    double d;
    std::memcpy(&d, &r, 8);
    // Random bit patterns reach extreme exponents but can also be NaN, which is unordered:
    // expected would be 0 although the keys may differ.
    if (std::isfinite(d)) f.push_back(d);
    f.push_back(static_cast<double>(static_cast<std::int32_t>(r)) / 1000.0);
  }
  // Mixes the hand-picked extremes, listed in ascending order, among the random values.
  std::shuffle(f.begin(), f.end(), rng);
  CheckOrder(s16, 2, [](std::int16_t v, std::uint8_t* k) { SmallIntToKeyBytes(v, k); });
  CheckOrder(u16, 2, [](std::uint16_t v, std::uint8_t* k) { WordToKeyBytes(v, k); });
  CheckOrder(s32, 4, [](std::int32_t v, std::uint8_t* k) { IntToKeyBytes(v, k); });
  CheckOrder(s64, 8, [](std::int64_t v, std::uint8_t* k) { Int64ToKeyBytes(v, k); });
  CheckOrder(s64, 8, [](std::int64_t v, std::uint8_t* k) { CurrToKeyBytes(v, k); });
  CheckOrder(f, 8, [](double v, std::uint8_t* k) { FloatToKeyBytes(v, k); });
}

TEST(ByteRoutines, CompareAndCounts) {
  const std::uint8_t a[] = {1, 2, 3, 0, 0}, b[] = {1, 2, 4, 0, 0};
  EXPECT_EQ(CompareBytes(a, b, 3, false), -1);
  // The last argument selects descending order, which reverses the sign of the result.
  EXPECT_EQ(CompareBytes(a, b, 3, true), 1);
  EXPECT_EQ(CompareBytes(a, b, 2, false), 0);
  EXPECT_EQ(CompareBytes(nullptr, b, 3, false), 1);
  EXPECT_EQ(CountEqualLeadingBytes(a, b, 5), 2u);
  // The pointer is one past the end, since counting runs backwards.
  EXPECT_EQ(CountTrailingZeroBytes(a + 5, 5), 2u);
  std::vector<std::uint8_t> big(300, 0);
  // Both counts stop at 254, even when all 300 bytes qualify.
  EXPECT_EQ(CountEqualLeadingBytes(big.data(), big.data(), 300), 254u);
  EXPECT_EQ(CountTrailingZeroBytes(big.data() + 300, 300), 254u);
}

TEST(ByteRoutines, BufferSizingAndScrambler) {
  std::vector<std::uint8_t> buf;
  SetBufferSize(4, buf, false);
  EXPECT_EQ(buf, std::vector<std::uint8_t>(4, 0));
  buf[0] = 7;
  SetBufferSize(8, buf, false);
  EXPECT_EQ(buf.size(), 8u);
  EXPECT_EQ(buf[0], 7);
  EXPECT_EQ(buf[7], 0);
  // With false as the last argument a smaller non-zero request leaves the size alone; true forces
  // the shrink, and zero empties the buffer either way.
  SetBufferSize(2, buf, false);
  EXPECT_EQ(buf.size(), 8u);
  SetBufferSize(2, buf, true);
  EXPECT_EQ(buf.size(), 2u);
  SetBufferSize(0, buf, false);
  EXPECT_TRUE(buf.empty());

  std::vector<std::uint8_t> data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  const auto original = data;
  ScrambleBuffer(data.data(), data.size(), 0x5A, 0xC3);
  EXPECT_NE(data, original);
  // A second pass with the same two key values restores the data.
  ScrambleBuffer(data.data(), data.size(), 0x5A, 0xC3);
  EXPECT_EQ(data, original);
}

}  // namespace
}  // namespace quarix
