// String routines of the engine. Texts are Windows-1252 bytes. The routines
// named ...Z work on zero-terminated text: they stop at the first NUL of
// their input. Positions are 1-based, 0 meaning not found.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/text/locale_text.h"

namespace quarix {

inline constexpr std::size_t kShortStringMax = 255;

// Names, paths and messages of the engine hold at most 255 characters.
std::string ToShortString(std::string_view s);

std::string PadLeftChar(std::string_view text, std::size_t length, char ch);
std::string RepeatText(std::string_view text, int n);
std::string LeftChars(std::string_view text, std::size_t n);
std::string RightChars(std::string_view text, std::size_t n);
std::string MidChars(std::string_view text, std::size_t start, std::size_t n);
std::size_t TextPos(std::string_view sub, std::string_view text) noexcept;
std::size_t TextLastPos(std::string_view sub, std::string_view text) noexcept;

// Returns the part before the first delimiter and leaves what follows it in
// text; without a delimiter returns the whole text and empties it.
std::string SplitFirstPart(std::string& text, char delimiter);
// "a,b," gives a and b; ",a" gives an empty item and a.
void SplitToList(std::string text, char delimiter, std::vector<std::string>& list);

void TrimCharZ(std::string& text, char ch);
void TrimRightCharZ(std::string& text, char ch);
void TrimLeftCharZ(std::string& text, char ch);
std::string LeftCharsZ(std::string_view text, std::size_t n);
std::string RightCharsZ(std::string_view text, std::size_t n);
std::string RepeatZ(std::string_view text, int n);  // once when n <= 1
std::size_t TextPosZ(std::string_view sub, std::string_view text) noexcept;
// Non-overlapping occurrences; an empty sub occurs nowhere.
std::size_t CountOccurrencesZ(std::string_view sub, std::string_view text) noexcept;
std::size_t ReplacedLengthZ(std::string_view old_text, std::string_view new_text,
                            std::string_view text) noexcept;
std::string ReplaceAllZ(std::string_view old_text, std::string_view new_text,
                        std::string_view text);

std::string RemoveLineBreaks(std::string_view text);
// quote '"' or '\'' undoubles only that character, any other both kinds.
std::string CollapseDoubledQuotes(char quote, std::string_view text);

// False when exactly one list is absent; else equal counts and every pair
// equal in the locale with case ignored.
bool SameStringLists(TLocaleId locale, const std::vector<std::string>* a,
                     const std::vector<std::string>* b);

}  // namespace quarix
