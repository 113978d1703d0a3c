// Locale identifiers, and comparison and case mapping of Windows-1252 text
// by locale. Locale 0 compares bytes and maps case with the fixed tables;
// the other locales are a fixed list with a collation of our own, so that an
// index sorts the same on every machine whatever the process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarix {

// Language id in the low 16 bits, sort id above.
using TLocaleId = std::uint32_t;

constexpr TLocaleId OSMakeLCID(std::uint16_t language, std::uint16_t sort) noexcept {
  return static_cast<TLocaleId>(sort) * 65536u + language;
}
constexpr std::uint16_t OSMakeLangID(std::uint8_t primary, std::uint8_t sub) noexcept {
  return static_cast<std::uint16_t>(sub * 1024u + primary);
}
constexpr std::uint16_t OSPrimaryLangID(std::uint16_t language) noexcept {
  return language & 0x3FF;
}
constexpr std::uint16_t OSSubLangID(std::uint16_t language) noexcept {
  return static_cast<std::uint16_t>(language >> 10);
}

struct TOSLocaleInfo {
  TLocaleId id;
  std::string abbreviation;  // three letters
  std::string name;
};

// The locales this system supports (0 is not among them).
std::vector<TOSLocaleInfo> OSEnumLocales();
bool OSIsValidLocale(TLocaleId locale) noexcept;

// Case-insensitive comparison with the fixed case tables: -1, 0 or 1.
int CompareShortText(std::string_view a, std::string_view b) noexcept;

// -1, 0 or 1. With a locale, accents are ignored (except letters of their
// own in the language, such as Spanish ñ) and lower case sorts before upper
// case; without one, the unsigned bytes decide.
int LocaleCompareChar(TLocaleId locale, char a, char b) noexcept;

// Compares zero-terminated texts over at most n characters each (n <= 0:
// the whole texts); a text shorter than n takes part with its terminating
// NUL and nothing after it counts. -1, 0 or 1.
int LocaleCompareText(TLocaleId locale, const char* text1, const char* text2, bool ignoreCase,
                      int n = 0) noexcept;

// In place over a zero-terminated text; the length never changes.
void LocaleUpperCase(TLocaleId locale, char* text) noexcept;
void LocaleLowerCase(TLocaleId locale, char* text) noexcept;

// Whole-string forms of the above.
std::string LocaleUpperCase(TLocaleId locale, std::string_view text);
std::string LocaleLowerCase(TLocaleId locale, std::string_view text);

}  // namespace quarix
