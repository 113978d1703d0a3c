// How many records a text search would find, counted from the text index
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

namespace quarix {

namespace {

// Text keys: flag, field number (2 bytes, high first), the word (zero
// padded), then the RecordID.
constexpr std::uint32_t kFieldOffset = 1;
constexpr std::uint32_t kWordOffset = 3;
constexpr std::uint32_t kIdOffset = 64;

}  // namespace

// Makes the text index current and the previous index current again
// afterwards, also on failure.
class TDataCursor::TTextIndexCurrent {
 public:
  explicit TTextIndexCurrent(TDataCursor& cursor) : cursor_(cursor), previous_(cursor.indexNo_) {
    cursor_.SelectIndex(kFullTextIndexNo);
  }
  ~TTextIndexCurrent() {
    try {
      cursor_.SelectIndex(previous_);
    } catch (...) {
      // The search's own error is the one worth keeping.
    }
  }
  TTextIndexCurrent(const TTextIndexCurrent&) = delete;
  TTextIndexCurrent& operator=(const TTextIndexCurrent&) = delete;

 private:
  TDataCursor& cursor_;
  std::uint8_t previous_;
};

// The words of a search that the text index can answer, each with whether
// it is a prefix; stop words are left out, as the index never holds them.
std::vector<std::pair<std::string, bool>> TDataCursor::TextSearchWords(std::string_view fieldName,
                                                                       std::string_view text) {
  std::vector<std::pair<std::string, bool>> result;
  LoadTextIndexParams();
  TWordList words(locale_);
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
void TDataCursor::TextWordToBitmap(std::int16_t fieldNumber, const std::string& word, bool prefix,
                                   TRecordsBitmap& records) {
  TKeyBuffer low{};
  TKeyBuffer high{};
  low[0] = 1;
  const auto number = static_cast<std::uint16_t>(fieldNumber);
  low[kFieldOffset] = static_cast<std::uint8_t>(number >> 8);
  low[kFieldOffset + 1] = static_cast<std::uint8_t>(number & 0xFF);
  const std::string upper = UpperLocaleText(locale_, word);
  const std::size_t length = std::min(upper.size(), kMaxTextWordLength);
  std::memcpy(low.data() + kWordOffset, upper.data(), length);
  high = low;
  // A whole word: every RecordID under it; a prefix: every word that
  // starts with it.
  const std::size_t open = prefix ? kWordOffset + length : kIdOffset;
  std::fill(high.begin() + static_cast<std::ptrdiff_t>(open), high.begin() + kFullTextKeySize,
            std::uint8_t{0xFF});
  KeyRangeToBitmap(low, high, records);
}

std::int32_t TDataCursor::EstimateTextSearch(std::int16_t fieldNumber, std::string_view fieldName,
                                             std::string_view text) {
  if (!HasTextIndex() || !IsTextIndexedField(fieldNumber)) return 0;
  const auto words = TextSearchWords(fieldName, text);
  const TTextIndexCurrent current(*this);
  std::int32_t best = -1;
  TRecordsBitmap records;
  records.SetSize(static_cast<std::uint32_t>(GetPhysicalRecordCount()));
  for (const auto& [word, prefix] : words) {
    // The text index keeps no key counts in its pages, so the range is
    // walked; a record with several words under a prefix counts once.
    TextWordToBitmap(fieldNumber, word, prefix, records);
    const auto count = static_cast<std::int32_t>(records.CountSet());
    best = best < 0 ? count : std::min(best, count);
  }
  return std::max(best, 0);
}

bool TDataCursor::BuildTextSearchBitmap(std::int16_t fieldNumber, std::string_view fieldName,
                                        std::string_view text, TRecordsBitmap& bitmap) {
  if (!HasTextIndex() || !IsTextIndexedField(fieldNumber)) return false;
  const auto words = TextSearchWords(fieldName, text);
  if (words.empty()) return false;
  const TTextIndexCurrent current(*this);
  TRecordsBitmap word;
  word.SetSize(bitmap.Size());
  for (const auto& [text, prefix] : words) {
    TextWordToBitmap(fieldNumber, text, prefix, word);
    bitmap.AndBitmap(word);
  }
  return true;
}

void TDataCursor::GetIndexHeader(std::array<std::uint8_t, kIndexHeaderSize>& header) const {
  if (!open_) return;
  header = Table().GetIndexHeaderImage();
}

void TDataCursor::GetBlobHeader(std::array<std::uint8_t, kBlobHeaderSize>& header) const {
  if (!open_ || !Table().HasBlobFile()) return;
  header = Table().GetBlobHeaderImage();
}

}  // namespace quarix
