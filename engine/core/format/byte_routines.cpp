/*
 * Stateless helpers that work on raw byte ranges: comparison, run counts, zeroing, vector sizing
 * and an XOR stream. Apart from the null tests in CompareBytes, the ranges given are taken as
 * valid.
 */
#include "engine/core/format/byte_routines.h"

#include <cstring>

namespace quarix {

int CompareBytes(const std::uint8_t* left, const std::uint8_t* right, std::size_t n,
                 bool descending) noexcept {
  // Answered before the direction is applied: an absent left operand gives 1 in both directions,
  // while an absent right one gives 1 ascending and -1 descending.
  if (left == nullptr) return 1;
  int c = 0;
  if (n > 0 && right != nullptr) {
    const int r = std::memcmp(left, right, n);
    c = r < 0 ? -1 : (r > 0 ? 1 : 0);
  } else if (n > 0) {
    c = 1;
  }
  return descending ? -c : c;
}

std::size_t CountEqualLeadingBytes(const std::uint8_t* a, const std::uint8_t* b,
                                   std::size_t n) noexcept {
  if (n > 254) n = 254;
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

std::size_t CountTrailingZeroBytes(const std::uint8_t* end, std::size_t n) noexcept {
  if (n > 254) n = 254;
  // For the bytes 05 00 00 the loop steps back over two zeros, stops at 05 and returns 2.
  std::size_t i = 0;
  while (i < n && *(end - 1 - i) == 0) ++i;
  return i;
}

void ZeroBytes(void* buffer, std::size_t n) noexcept {
  if (n > 0) std::memset(buffer, 0, n);
}

void SetBufferSize(std::int64_t new_size, std::vector<std::uint8_t>& buffer, bool may_shrink) {
  if (new_size <= 0) {
    // The swap gives up the capacity too, which clear() would keep.
    std::vector<std::uint8_t>().swap(buffer);
    return;
  }
  const auto size = static_cast<std::size_t>(new_size);
  if (size > buffer.size()) {
    buffer.resize(size, 0);
  } else if (size < buffer.size() && may_shrink) {
    buffer.resize(size);
    buffer.shrink_to_fit();
  }
}

void ScrambleBuffer(std::uint8_t* buffer, std::size_t length, std::uint8_t seed_low,
                    std::uint8_t seed_high) noexcept {
  constexpr std::uint8_t kLowStep = 0x3D;
  constexpr std::uint8_t kHighStep = 0x17;
  if (length > 65535) length = 65535;
  std::uint8_t low = seed_low, high = seed_high;
  for (std::size_t i = 0; i < length; ++i) {
    // The key depends on position and seeds, not on the data, so a second pass cancels the first.
    buffer[i] ^= static_cast<std::uint8_t>(low ^ high);
    low = static_cast<std::uint8_t>(low + kLowStep);
    high = static_cast<std::uint8_t>(high - kHighStep);
  }
}

}  // namespace quarix
