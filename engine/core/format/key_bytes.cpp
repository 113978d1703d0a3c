/*
 * Turns integers and doubles into big-endian bytes, moving negative numbers below positive ones
 * first where the type is signed; all of it ends in PutBigEndian, which fills from the last byte
 * backwards.
 */
#include "engine/core/format/key_bytes.h"

#include <cstring>

namespace quarix {

namespace {

void PutBigEndian(std::uint64_t v, int n, std::uint8_t* dest) {
  for (int i = n - 1; i >= 0; --i) {
    dest[i] = static_cast<std::uint8_t>(v);
    v >>= 8;
  }
}

}  // namespace

// Flipping the sign bit puts negatives first: -1 becomes 7F FF, 0 becomes 80 00.
void SmallIntToKeyBytes(std::int16_t value, std::uint8_t* dest) noexcept {
  PutBigEndian(static_cast<std::uint16_t>(value) ^ 0x8000u, 2, dest);
}

void WordToKeyBytes(std::uint16_t value, std::uint8_t* dest) noexcept {
  PutBigEndian(value, 2, dest);
}

void IntToKeyBytes(std::int32_t value, std::uint8_t* dest) noexcept {
  PutBigEndian(static_cast<std::uint32_t>(value) ^ 0x8000'0000u, 4, dest);
}

void Int64ToKeyBytes(std::int64_t value, std::uint8_t* dest) noexcept {
  PutBigEndian(static_cast<std::uint64_t>(value) ^ 0x8000'0000'0000'0000ull, 8, dest);
}

void CurrToKeyBytes(std::int64_t currency, std::uint8_t* dest) noexcept {
  Int64ToKeyBytes(currency, dest);
}

void FloatToKeyBytes(double value, std::uint8_t* dest) noexcept {
  if (value == 0) value = 0.0;  // negative zero keys as zero
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // A negative's larger magnitude must sort lower, so all its bits flip: -1.0 starts 40 0F, while
  // 1.0 starts BF F0.
  if (bits & 0x8000'0000'0000'0000ull)
    bits = ~bits;
  else
    bits |= 0x8000'0000'0000'0000ull;
  PutBigEndian(bits, 8, dest);
}

}  // namespace quarix
