// Windows-1252 text: the one code page of everything the engine stores, and
// the fixed case tables of locale 0. Nothing here reads the process locale,
// so keys and comparisons come out the same on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarix {

// Locale-0 case mapping of one Windows-1252 byte.
unsigned char UpperChar(unsigned char c) noexcept;
unsigned char LowerChar(unsigned char c) noexcept;

// Whole-string forms of the above.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// Byte-wise comparison after the locale-0 upper-case fold: <0, 0 or >0.
int CompareTextFold(std::string_view a, std::string_view b) noexcept;
bool SameTextFold(std::string_view a, std::string_view b) noexcept;

// Windows-1252 <-> UTF-8. Bytes with no character in the code page (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) travel as the C1 controls of the same number so
// that a round trip keeps them; a character the code page lacks becomes '?'.
std::string Cp1252ToUtf8(std::string_view s);
std::string Utf8ToCp1252(std::string_view s);

}  // namespace quarix
