// Byte comparison, key-compression counts, buffer sizing and the byte
// scrambler of old table headers and the server's configuration file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarix {

// -1, 0 or 1 comparing n unsigned bytes; reversed when descending. An absent
// left operand gives 1. Every index key is compared through this routine.
int CompareBytes(const std::uint8_t* left, const std::uint8_t* right, std::size_t n,
                 bool descending) noexcept;

// Leading equal bytes of a and b, at most n and at most 254.
std::size_t CountEqualLeadingBytes(const std::uint8_t* a, const std::uint8_t* b,
                                   std::size_t n) noexcept;
// Zero bytes going backwards from just before end, at most n and at most 254.
std::size_t CountTrailingZeroBytes(const std::uint8_t* end, std::size_t n) noexcept;

void ZeroBytes(void* buffer, std::size_t n) noexcept;

// Keeps a heap buffer at a size: growing zeroes the new bytes, shrinking
// happens only when allowed, a size of 0 or less frees it.
void SetBufferSize(std::int64_t new_size, std::vector<std::uint8_t>& buffer, bool may_shrink);

// XORs each byte with a running 16-bit value built from the two seeds.
// Applying it twice with the same seeds restores the buffer. Lengths above
// 65,535 are served only up to that length.
void ScrambleBuffer(std::uint8_t* buffer, std::size_t length, std::uint8_t seed_low,
                    std::uint8_t seed_high) noexcept;

}  // namespace quarix
