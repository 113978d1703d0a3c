// Searching with the text index: TEXTSEARCH and TEXTOCCURS over a value,
// and how many records a text search would find, counted from the index
// without reading a record, so that a TEXTSEARCH can be weighed against
// other conditions.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/data_table.h"
#include "engine/core/text/locale_text.h"
#include "engine/cursor/cursor_fulltext_words.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/text_index.h"

namespace quarix {

namespace {

// Text keys: flag, field number (2 bytes, high first), the word (zero
// padded), then the RecordID.
constexpr std::uint32_t kFieldOffset = 1;
constexpr std::uint32_t kWordOffset = 3;
constexpr std::uint32_t kIdOffset = 64;

bool IsPattern(std::string_view word) { return !word.empty() && word.back() == '*'; }

bool HasPrefix(TLocaleId locale, std::string_view word, std::string_view prefix) {
  if (word.size() < prefix.size()) return false;
  return CompareLocaleText(locale, word.substr(0, prefix.size()), prefix, true) == 0;
}

}  // namespace

// Makes the text index current and the previous index current again
// afterwards, also on failure.
class TTextIndex::TCurrent {
 public:
  explicit TCurrent(TDataCursor& cursor) : cursor_(cursor), previous_(cursor.indexNo_) {
    cursor_.SelectIndex(kFullTextIndexNo);
  }
  ~TCurrent() {
    try {
      cursor_.SelectIndex(previous_);
    } catch (...) {
      // The search's own error is the one worth keeping.
    }
  }
  TCurrent(const TCurrent&) = delete;
  TCurrent& operator=(const TCurrent&) = delete;

 private:
  TDataCursor& cursor_;
  std::uint8_t previous_;
};

std::vector<std::pair<std::string, bool>> TTextIndex::SearchWords(std::string_view fieldName,
                                                                  std::string_view text) {
  std::vector<std::pair<std::string, bool>> result;
  LoadParams();
  TWordList words(cursor_.locale_);
  SplitFieldWords(fieldName, text, words, false, true);
  for (std::size_t i = 0; i < words.Count(); ++i) {
    std::string word = words.Word(i);
    const bool prefix = !word.empty() && word.back() == '*';
    if (prefix) word.pop_back();
    if (!prefix && IsStopWord(word)) continue;
    if (word.empty()) continue;
    result.emplace_back(std::move(word), prefix);
  }
  return result;
}

// Into the bitmap, the records whose field holds the word (or a word that
// starts with it); the text index must be current.
void TTextIndex::WordToBitmap(std::int16_t fieldNumber, const std::string& word, bool prefix,
                              TRecordsBitmap& records) {
  TKeyBuffer low{};
  TKeyBuffer high{};
  low[0] = 1;
  const auto number = static_cast<std::uint16_t>(fieldNumber);
  low[kFieldOffset] = static_cast<std::uint8_t>(number >> 8);
  low[kFieldOffset + 1] = static_cast<std::uint8_t>(number & 0xFF);
  const std::string upper = UpperLocaleText(cursor_.locale_, word);
  const std::size_t length = std::min(upper.size(), kMaxTextWordLength);
  std::memcpy(low.data() + kWordOffset, upper.data(), length);
  high = low;
  // A whole word: every RecordID under it; a prefix: every word that
  // starts with it.
  const std::size_t open = prefix ? kWordOffset + length : kIdOffset;
  std::fill(high.begin() + static_cast<std::ptrdiff_t>(open), high.begin() + kFullTextKeySize,
            std::uint8_t{0xFF});
  cursor_.KeyRangeToBitmap(low, high, records);
}

std::int32_t TTextIndex::EstimateSearch(std::int16_t fieldNumber, std::string_view fieldName,
                                        std::string_view text) {
  if (!Exists() || !IsIndexedField(fieldNumber)) return 0;
  const auto words = SearchWords(fieldName, text);
  const TCurrent current(cursor_);
  std::int32_t best = -1;
  TRecordsBitmap records;
  records.SetSize(static_cast<std::uint32_t>(cursor_.GetPhysicalRecordCount()));
  for (const auto& [word, prefix] : words) {
    // The text index keeps no key counts in its pages, so the range is
    // walked; a record with several words under a prefix counts once.
    WordToBitmap(fieldNumber, word, prefix, records);
    const auto count = static_cast<std::int32_t>(records.CountSet());
    best = best < 0 ? count : std::min(best, count);
  }
  return std::max(best, 0);
}

bool TTextIndex::BuildSearchBitmap(std::int16_t fieldNumber, std::string_view fieldName,
                                   std::string_view text, TRecordsBitmap& bitmap) {
  if (!Exists() || !IsIndexedField(fieldNumber)) return false;
  const auto words = SearchWords(fieldName, text);
  if (words.empty()) return false;
  const TCurrent current(cursor_);
  TRecordsBitmap word;
  word.SetSize(bitmap.Size());
  for (const auto& [text, prefix] : words) {
    WordToBitmap(fieldNumber, text, prefix, word);
    bitmap.AndBitmap(word);
  }
  return true;
}

// ---- Searching ----

bool TTextIndex::TextSearch(std::string_view columnName, std::string_view columnValue,
                            std::string_view words) {
  TWordList search(cursor_.locale_);
  TWordList field(cursor_.locale_);
  SplitFieldWords(columnName, words, search, false, true);
  SplitFiltered(columnName, columnValue, field, false);
  for (std::size_t i = 0; i < search.Count(); ++i) {
    const std::string& word = search.Word(i);
    if (IsPattern(word)) {
      const std::string_view prefix = std::string_view(word).substr(0, word.size() - 1);
      bool found = false;
      for (std::size_t k = 0; k < field.Count() && !found; ++k)
        found = HasPrefix(cursor_.locale_, field.Word(k), prefix);
      if (!found) return false;
      continue;
    }
    if (IsStopWord(word)) continue;
    std::size_t index = 0;
    if (!field.Find(word, index)) return false;
  }
  return true;
}

std::int32_t TTextIndex::TextOccurs(std::string_view columnName, std::string_view columnValue,
                                    std::string_view words) {
  TWordList search(cursor_.locale_);
  TWordList field(cursor_.locale_);
  SplitFieldWords(columnName, words, search, false, true);
  SplitFiltered(columnName, columnValue, field, true);
  std::int64_t total = 0;
  for (std::size_t i = 0; i < search.Count(); ++i) {
    const std::string& word = search.Word(i);
    if (IsPattern(word)) {
      const std::string_view prefix = std::string_view(word).substr(0, word.size() - 1);
      for (std::size_t k = 0; k < field.Count(); ++k)
        if (HasPrefix(cursor_.locale_, field.Word(k), prefix)) total += field.Value(k);
      continue;
    }
    if (IsStopWord(word)) continue;
    std::size_t index = 0;
    if (field.Find(word, index)) total += field.Value(index);
  }
  return static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
}

}  // namespace quarix
