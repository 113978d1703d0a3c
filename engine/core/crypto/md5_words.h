// The little-endian words an MD5 block is read as and its state written in,
// whatever the processor's order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace quarix::md5_words {

inline std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline void Store32(std::uint8_t* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

}  // namespace quarix::md5_words
