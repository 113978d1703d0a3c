// Counters that wrap: record identifiers, auto-increment values, BLOB
// identifiers and the lock file's change counter never become 0 or negative.
#pragma once

#include <cstdint>

namespace quarix {

inline constexpr std::int32_t NextCounter(std::int32_t value) noexcept {
  return value == INT32_MAX ? 1 : static_cast<std::int32_t>(value + 1);
}

// The negative of a 32-bit value; the lowest value is its own negative.
inline constexpr std::int32_t NegateInt(std::int32_t value) noexcept {
  return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value));
}

}  // namespace quarix
