// Cutting a text into the words of the full-text index: the character sets
// that end and keep word characters, the default stop words and sets, and
// the sorted word list that indexing and searching share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/text/locale_text.h"
#include "engine/expr/locale_string_list.h"

namespace quarix {

class TDataEngine;

// Bit c of byte c / 8 stands for character code c.
using TTextCharSet = std::array<std::uint8_t, 32>;

inline bool InCharSet(const TTextCharSet& set, unsigned char c) noexcept {
  return (set[c >> 3] & (1u << (c & 7))) != 0;
}
inline void AddToCharSet(TTextCharSet& set, unsigned char c) noexcept {
  set[c >> 3] = static_cast<std::uint8_t>(set[c >> 3] | (1u << (c & 7)));
}

// Words are kept to this many characters.
inline constexpr std::size_t kMaxTextWordLength = 61;
// Counts of one word stop here.
inline constexpr std::uint32_t kMaxWordCount = 65535;

TTextCharSet GetDefaultSpaceChars();
TTextCharSet GetDefaultIncludeChars();
// Adds the default stop words to the list and gives the default sets.
void GetDefaultTextIndexParams(TLocaleStringList& stopWords, TTextCharSet& spaceChars,
                               TTextCharSet& includeChars);

// The words of a text, sorted with the locale and without regard to case;
// each carries its count (count mode) or the position of its first kept
// character.
class TWordList {
 public:
  explicit TWordList(TLocaleId locale) { words_.SetLocaleID(locale); }

  std::size_t Count() const { return words_.Count(); }
  const std::string& Word(std::size_t i) const { return words_[i]; }
  std::uint32_t Value(std::size_t i) const { return values_.at(i); }
  bool Find(std::string_view word, std::size_t& index) const { return words_.Find(word, index); }
  void Delete(std::size_t i);
  void Clear();
  void Add(std::string_view word, bool countMode, std::uint32_t position);

 private:
  TLocaleStringList words_;
  std::vector<std::uint32_t> values_;
};

// The text through the engine's text filter; the text itself without a
// filter or when the filter raises.
std::string FilterTextIndexText(const TDataEngine& engine, std::string_view tableName,
                                std::string_view fieldName, std::string_view text);
// Whether the engine's word filter keeps the word; true without a filter or
// when the filter raises.
bool FilterTextIndexToken(const TDataEngine& engine, std::string_view tableName,
                          std::string_view fieldName, std::string_view word);

// Empties the list and fills it with the words of the text. In pattern mode
// '*' is a word character that is kept.
void SplitWords(const TDataEngine& engine, std::string_view tableName, std::string_view fieldName,
                std::string_view text, TWordList& list, const TTextCharSet& spaceChars,
                const TTextCharSet& includeChars, bool countMode, bool patternMode);

}  // namespace quarix
