// Minimum and maximum of the engine's numeric kinds.
#pragma once

#include <cstdint>

namespace quarix {

// On a tie the second argument is returned, which for integers cannot be told from the first.
constexpr std::int32_t IntMax(std::int32_t a, std::int32_t b) noexcept { return a > b ? a : b; }
constexpr std::int32_t IntMin(std::int32_t a, std::int32_t b) noexcept { return a < b ? a : b; }
constexpr std::int64_t Int64Max(std::int64_t a, std::int64_t b) noexcept { return a > b ? a : b; }
constexpr std::int64_t Int64Min(std::int64_t a, std::int64_t b) noexcept { return a < b ? a : b; }
// The operands are compared as int after promotion, but the result is one of the two arguments, so
// narrowing it back to 16 bits loses nothing.
constexpr std::uint16_t WordMax(std::uint16_t a, std::uint16_t b) noexcept { return a > b ? a : b; }
constexpr std::uint16_t WordMin(std::uint16_t a, std::uint16_t b) noexcept { return a < b ? a : b; }
constexpr std::int16_t SmallIntMax(std::int16_t a, std::int16_t b) noexcept {
  return a > b ? a : b;
}
constexpr std::int16_t SmallIntMin(std::int16_t a, std::int16_t b) noexcept {
  return a < b ? a : b;
}
// Currency values are scaled 64-bit integers.
constexpr std::int64_t CurrMax(std::int64_t a, std::int64_t b) noexcept { return a > b ? a : b; }
constexpr std::int64_t CurrMin(std::int64_t a, std::int64_t b) noexcept { return a < b ? a : b; }
// A comparison with NaN is false, so b is returned: FloatMax(NaN, 1) gives 1, but FloatMax(1, NaN)
// gives NaN. Argument order matters here, and in FloatMin too.
constexpr double FloatMax(double a, double b) noexcept { return a > b ? a : b; }
constexpr double FloatMin(double a, double b) noexcept { return a < b ? a : b; }
constexpr std::uint8_t ByteMax(std::uint8_t a, std::uint8_t b) noexcept { return a > b ? a : b; }

}  // namespace quarix
