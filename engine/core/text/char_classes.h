// Character classes of names and text-index words, bit tests and 256-bit
// character sets (bit c of byte c div 8 for character c).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarix {

using TCharSet = std::array<std::uint8_t, 32>;

bool IsIdentStartChar(unsigned char c) noexcept;
bool IsDigitChar(unsigned char c) noexcept;
bool IsIdentChar(unsigned char c) noexcept;
bool IsExtraNameChar(unsigned char c) noexcept;
// Characters that separate words in the text index besides codes 1 to 32.
bool IsTextSpaceChar(unsigned char c) noexcept;

// Bit n modulo 32.
bool IsBitSet(std::uint32_t value, int n) noexcept;
void SetBitState(std::uint32_t& variable, int n, bool on) noexcept;

bool InCharSet(const TCharSet& set, unsigned char c) noexcept;
void IncludeChar(TCharSet& set, unsigned char c) noexcept;
// Members 1 to 255 in ascending order.
std::string CharSetToString(const TCharSet& set);
TCharSet StringToCharSet(std::string_view text) noexcept;

}  // namespace quarix
