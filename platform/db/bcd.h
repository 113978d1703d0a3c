// The 34-byte decimal of BCD fields and the old decimal form of early tables.
//
// Layout: byte 0 the number of digits held (0 stands for zero); byte 1 the
// sign in bit 7 and the number of decimals in bits 0-5; then 32 bytes of
// digits, two per byte, high nibble first, most significant digit first.
#pragma once

#include <array>
#include <cstdint>

#include "platform/db/rounding.h"

namespace quarix {

inline constexpr std::size_t kBcdSize = 34;
using TBcd = std::array<std::uint8_t, kBcdSize>;

// 32 digits with the given decimals (0 to 4, clamped); fewer than four
// decimals round the value to nearest, halves away from zero.
TBcd CurrencyToBCD(TCurrency value, int scale);

// False when the digits are not decimal, the digit count or decimals exceed
// what the 32 bytes hold, or the value does not fit a currency. Decimals
// beyond the fourth are rounded, halves away from zero.
bool BCDToCurrency(const std::uint8_t* bcd, TCurrency& value) noexcept;
inline bool BCDToCurrency(const TBcd& bcd, TCurrency& value) noexcept {
  return BCDToCurrency(bcd.data(), value);
}

// An old decimal: the last decimal digit of the integer is the number of
// decimals, the other digits the unscaled value; 123452 is 123.45. False when
// the value does not fit a currency.
bool OldDecimalToCurrency(std::int64_t old_decimal, TCurrency& value) noexcept;

}  // namespace quarix
