// The little-endian forms in which the engine's files store integers and
// floats, and the length-prefixed short strings of their headers.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace quarix {

// Stored integers and floats are little-endian whatever the machine.
template <typename T>
inline T LoadLE(const std::uint8_t* p) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  std::uint8_t b[sizeof(T)];
  std::memcpy(b, p, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) std::reverse(b, b + sizeof(T));
  T value;
  std::memcpy(&value, b, sizeof(T));
  return value;
}

template <typename T>
inline void StoreLE(std::uint8_t* p, T value) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  std::uint8_t b[sizeof(T)];
  std::memcpy(b, &value, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) std::reverse(b, b + sizeof(T));
  std::memcpy(p, b, sizeof(T));
}

// A length byte followed by room for max_length characters. A length byte
// beyond the room reads as the whole room; text beyond it is cut on writing.
inline std::string LoadShortString(const std::uint8_t* p, std::size_t max_length) {
  const std::size_t n = std::min<std::size_t>(p[0], max_length);
  return std::string(reinterpret_cast<const char*>(p + 1), n);
}

inline void StoreShortString(std::uint8_t* p, std::size_t max_length, std::string_view text) {
  const std::size_t n = std::min(text.size(), max_length);
  p[0] = static_cast<std::uint8_t>(n);
  std::memcpy(p + 1, text.data(), n);
  std::memset(p + 1 + n, 0, max_length - n);
}

}  // namespace quarix
