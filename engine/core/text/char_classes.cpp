/*
 * Classifies single bytes and keeps character sets as bit arrays. The name tests build on each
 * other, so a change to the start characters also changes which characters may follow. Text
 * converts to a set and back, which sorts it and drops repeats.
 */
#include "engine/core/text/char_classes.h"

namespace quarix {

bool IsIdentStartChar(unsigned char c) noexcept {
  // Bytes 128 to 254 count as letters, but 255 does not.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

bool IsDigitChar(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

bool IsIdentChar(unsigned char c) noexcept { return IsIdentStartChar(c) || IsDigitChar(c); }

bool IsExtraNameChar(unsigned char c) noexcept { return c == '!' || c == '$' || c == '@'; }

bool IsTextSpaceChar(unsigned char c) noexcept {
  switch (c) {
    case '*':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '\\':
    case '`':
      return true;
    default:
      return false;
  }
}

bool IsBitSet(std::uint32_t value, int n) noexcept {
  // The mask keeps the shift within 0 to 31, where it is defined, so n = 33 tests bit 1.
  return (value >> (static_cast<unsigned>(n) & 31u)) & 1u;
}

void SetBitState(std::uint32_t& variable, int n, bool on) noexcept {
  const std::uint32_t bit = 1u << (static_cast<unsigned>(n) & 31u);
  variable = on ? (variable | bit) : (variable & ~bit);
}

bool InCharSet(const TCharSet& set, unsigned char c) noexcept {
  return (set[c >> 3] >> (c & 7)) & 1;
}

void IncludeChar(TCharSet& set, unsigned char c) noexcept {
  set[c >> 3] = static_cast<std::uint8_t>(set[c >> 3] | (1u << (c & 7)));
}

std::string CharSetToString(const TCharSet& set) {
  std::string s;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int c = 1; c <= 255; ++c)
    if (InCharSet(set, static_cast<unsigned char>(c))) s += static_cast<char>(c);
  return s;
}

TCharSet StringToCharSet(std::string_view text) noexcept {
  TCharSet set{};
  for (char ch : text) IncludeChar(set, static_cast<unsigned char>(ch));
  return set;
}

}  // namespace quarix
