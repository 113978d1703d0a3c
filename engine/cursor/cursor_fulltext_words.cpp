/*
 * Turns a text into a sorted word list under two character sets. Text from a record first passes
 * through FilterTextIndexText; SplitWords then walks it byte by byte, asks FilterTextIndexToken
 * about each finished word and adds the kept ones to a TWordList. That list holds words and values
 * in two parallel containers, which have to change together. Both filters are engine hooks, and an
 * exception in either one leaves the text or the word as it was.
 */
#include "engine/cursor/cursor_fulltext_words.h"

#include <algorithm>

#include "engine/core/data_engine.h"

namespace quarix {

TTextCharSet GetDefaultSpaceChars() {
  TTextCharSet set{};
  for (int c = 1; c <= 32; ++c) AddToCharSet(set, static_cast<unsigned char>(c));
  // This range includes the star (42), which is why SplitWords has to exempt it in pattern mode.
  for (int c = 42; c <= 47; ++c) AddToCharSet(set, static_cast<unsigned char>(c));
  for (int c = 58; c <= 62; ++c) AddToCharSet(set, static_cast<unsigned char>(c));
  AddToCharSet(set, 92);
  AddToCharSet(set, 96);
  return set;
}

TTextCharSet GetDefaultIncludeChars() {
  TTextCharSet set{};
  for (int c = '0'; c <= '9'; ++c) AddToCharSet(set, static_cast<unsigned char>(c));
  for (int c = 'A'; c <= 'Z'; ++c) AddToCharSet(set, static_cast<unsigned char>(c));
  for (int c = 'a'; c <= 'z'; ++c) AddToCharSet(set, static_cast<unsigned char>(c));
  AddToCharSet(set, '_');
  for (int c = 128; c <= 254; ++c) AddToCharSet(set, static_cast<unsigned char>(c));
  return set;
}

void GetDefaultTextIndexParams(TLocaleStringList& stopWords, TTextCharSet& spaceChars,
                               TTextCharSet& includeChars) {
  static constexpr std::string_view kStopWords[] = {
      "A",  "AN",   "AND", "BE",   "FOR", "HOW", "IN",   "IS",   "IT",    "OF",  "ON",
      "OR", "THAT", "THE", "THIS", "TO",  "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};
  for (std::string_view word : kStopWords) stopWords.Add(word);
  spaceChars = GetDefaultSpaceChars();
  includeChars = GetDefaultIncludeChars();
}

void TWordList::Delete(std::size_t i) {
  if (i >= values_.size()) return;
  words_.Delete(i);
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(i));
}

void TWordList::Clear() {
  words_.Clear();
  values_.clear();
}

void TWordList::Add(std::string_view word, bool countMode, std::uint32_t position) {
  const std::size_t before = words_.Count();
  const std::size_t index = words_.Add(word);
  // A grown count means that the word was new, and its value goes in at the same index to keep
  // both containers in step. A repeated word keeps its first position outside count mode.
  if (words_.Count() != before) {
    values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(index), countMode ? 1u : position);
  } else if (countMode && values_[index] < kMaxWordCount) {
    ++values_[index];
  }
}

std::string FilterTextIndexText(const TDataEngine& engine, std::string_view tableName,
                                std::string_view fieldName, std::string_view text) {
  const auto& hook = engine.TextIndexFilterHook();
  if (!hook.IsSet()) return std::string(text);
  std::string filtered(text);
  try {
    hook.Method(hook.Owner, tableName, fieldName, filtered);
  } catch (...) {
    // A failing filter must not stop the record's change: the text is
    // indexed as it stands.
    return std::string(text);
  }
  return filtered;
}

bool FilterTextIndexToken(const TDataEngine& engine, std::string_view tableName,
                          std::string_view fieldName, std::string_view word) {
  const auto& hook = engine.TextIndexTokenFilterHook();
  if (!hook.IsSet()) return true;
  bool include = true;
  try {
    hook.Method(hook.Owner, tableName, fieldName, word, include);
  } catch (...) {
    return true;
  }
  return include;
}

void SplitWords(const TDataEngine& engine, std::string_view tableName, std::string_view fieldName,
                std::string_view text, TWordList& list, const TTextCharSet& spaceChars,
                const TTextCharSet& includeChars, bool countMode, bool patternMode) {
  list.Clear();
  std::string word;
  std::uint32_t start = 0;
  auto finish = [&] {
    if (word.empty()) return;
    if (FilterTextIndexToken(engine, tableName, fieldName, word)) list.Add(word, countMode, start);
    word.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool star = patternMode && c == '*';
    if (InCharSet(spaceChars, c) && !star) {
      finish();
      continue;
    }
    // A character in neither set is dropped without ending the word, so with the default sets
    // "don't" becomes "dont". Past 61 characters the rest is dropped in the same way until a space
    // character comes.
    if ((star || InCharSet(includeChars, c)) && word.size() < kMaxTextWordLength) {
      if (word.empty()) start = static_cast<std::uint32_t>(i);
      word.push_back(static_cast<char>(c));
    }
  }
  // The last word has no space character after it to end it.
  finish();
}

}  // namespace quarix
