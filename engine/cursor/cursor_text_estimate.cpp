// How many records a text search would find, counted from the text index
// without reading a record, so that a TEXTSEARCH can be weighed against
// other conditions.
#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/data_table.h"
#include "engine/core/locale_text.h"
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

std::int32_t TDataCursor::EstimateTextSearch(std::int16_t fieldNumber, std::string_view fieldName,
                                             std::string_view text) {
  if (!HasTextIndex() || !IsTextIndexedField(fieldNumber)) return 0;
  LoadTextIndexParams();
  TWordList words(locale_);
  SplitFieldWords(fieldName, text, words, false, true);
  const std::uint8_t previous = indexNo_;
  std::int32_t best = -1;
  TRecordsBitmap records;
  records.SetSize(static_cast<std::uint32_t>(GetPhysicalRecordCount()));
  try {
    SelectIndex(kFullTextIndexNo);
    for (std::size_t i = 0; i < words.Count(); ++i) {
      std::string word = words.Word(i);
      const bool prefix = !word.empty() && word.back() == '*';
      if (prefix) word.pop_back();
      if (!prefix && IsStopWord(word)) continue;
      if (word.empty()) continue;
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
      // The text index keeps no key counts in its pages, so the range is
      // walked; a record with several words under a prefix counts once.
      KeyRangeToBitmap(low, high, records);
      const auto count = static_cast<std::int32_t>(records.CountSet());
      best = best < 0 ? count : std::min(best, count);
    }
  } catch (...) {
    try {
      SelectIndex(previous);
    } catch (...) {
    }
    throw;
  }
  SelectIndex(previous);
  return std::max(best, 0);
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
