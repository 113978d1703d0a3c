// Sortable key bytes of numbers: an unsigned byte comparison of the bytes
// orders them as the numbers. Each routine writes its fixed count of bytes.
//
// Inline: an index build turns every record of a table into a key for
// each index, and a call for four bytes cost more than the bytes did.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace quarix {

namespace key_bytes_detail {

template <typename T>
inline void PutBigEndian(T v, std::uint8_t* dest) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof v == 2)
      v = __builtin_bswap16(v);
    else if constexpr (sizeof v == 4)
      v = __builtin_bswap32(v);
    else
      v = __builtin_bswap64(v);
  }
  std::memcpy(dest, &v, sizeof v);
}

}  // namespace key_bytes_detail

inline void SmallIntToKeyBytes(std::int16_t value, std::uint8_t* dest) noexcept {  // 2 bytes
  key_bytes_detail::PutBigEndian(
      static_cast<std::uint16_t>(static_cast<std::uint16_t>(value) ^ 0x8000u), dest);
}

inline void WordToKeyBytes(std::uint16_t value, std::uint8_t* dest) noexcept {  // 2 bytes
  key_bytes_detail::PutBigEndian(value, dest);
}

inline void IntToKeyBytes(std::int32_t value, std::uint8_t* dest) noexcept {  // 4 bytes
  key_bytes_detail::PutBigEndian(static_cast<std::uint32_t>(value) ^ 0x8000'0000u, dest);
}

inline void Int64ToKeyBytes(std::int64_t value, std::uint8_t* dest) noexcept {  // 8 bytes
  key_bytes_detail::PutBigEndian(static_cast<std::uint64_t>(value) ^ 0x8000'0000'0000'0000ull,
                                 dest);
}

inline void CurrToKeyBytes(std::int64_t currency, std::uint8_t* dest) noexcept {  // 8 bytes
  Int64ToKeyBytes(currency, dest);
}

inline void FloatToKeyBytes(double value, std::uint8_t* dest) noexcept {  // 8 bytes
  if (value == 0) value = 0.0;  // negative zero keys as zero
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if (bits & 0x8000'0000'0000'0000ull)
    bits = ~bits;
  else
    bits |= 0x8000'0000'0000'0000ull;
  key_bytes_detail::PutBigEndian(bits, dest);
}

}  // namespace quarix
