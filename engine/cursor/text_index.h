// The full-text index of a cursor's table: its word parameters (stop words,
// space and include characters) and the pages that keep them, the word keys
// that follow the record changes of the cursor, rebuilding and checking,
// and the searches the filters and expressions ask of it. One per cursor;
// it works through the cursor's current index, which it makes the text
// index for as long as it needs it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/format/field_desc.h"
#include "engine/core/records_bitmap.h"
#include "engine/cursor/cursor_fulltext_words.h"

namespace quarix {

class TDataCursor;

class TTextIndex {
 public:
  explicit TTextIndex(TDataCursor& cursor) noexcept : cursor_(cursor) {}
  TTextIndex(const TTextIndex&) = delete;
  TTextIndex& operator=(const TTextIndex&) = delete;

  // ---- Word parameters (text_index.cpp) ----
  // Read once per cursor from the index file (or the server), or the
  // engine's defaults when the table stores none.
  void LoadParams();
  const TLocaleStringList& GetStopWords();
  TTextCharSet GetSpaceChars();
  TTextCharSet GetIncludeChars();
  // None empties the stop words. Stored when the cursor writes its headers.
  void SetParams(const TLocaleStringList* stopWords, const TTextCharSet& spaceChars,
                 const TTextCharSet& includeChars);
  // The parameters as read from a server.
  void TakeParams(TLocaleStringList stopWords, const TTextCharSet& spaceChars,
                  const TTextCharSet& includeChars) noexcept;
  void ReadParamPages();
  void WriteParamPages();
  // Writes changed parameters under the table's write lock and flushes.
  void StoreParams();
  // The parameters as held, without reading them first.
  const TLocaleStringList& HeldStopWords() const noexcept { return stopWords_; }
  const TTextCharSet& HeldSpaceChars() const noexcept { return spaceChars_; }
  const TTextCharSet& HeldIncludeChars() const noexcept { return includeChars_; }
  bool ParamsChanged() const noexcept { return paramsChanged_; }
  void MarkParamsChanged() noexcept { paramsChanged_ = true; }
  // The next use reads them from the index file again.
  void ForgetParams() noexcept { paramsLoaded_ = false; }
  // Whatever was read or set goes, changes included.
  void DropParams() noexcept { paramsLoaded_ = paramsChanged_ = false; }
  // The cursor closes: nothing of the table is kept.
  void Clear() noexcept;
  // The engine's defaults, to be written into the index file.
  void UseDefaultParams();

  // ---- Fields ----
  bool IsIndexedField(int fieldNo) const;
  bool Exists() const;
  void SplitFieldWords(std::string_view fieldName, std::string_view text, TWordList& list,
                       bool countMode, bool patternMode);

  // ---- Records ----
  // The words of every indexed field of a record: after an insert, after an
  // update (true when a key changed), before a deletion, and for rebuilds
  // and checks. The slot is the record's number in the data file.
  void AddRecordWords(std::span<const std::uint8_t> record, std::int32_t slot);
  bool ModifyRecordWords(std::span<const std::uint8_t> newRecord,
                         std::span<const std::uint8_t> oldRecord, std::int32_t slot);
  void DeleteRecordWords(std::span<const std::uint8_t> record);
  bool CheckRecordWords(std::span<const std::uint8_t> record, std::int32_t slot);
  // Empties the text index and indexes the words of every record again.
  void Rebuild();

  // ---- Searching (text_index_search.cpp) ----
  // TEXTSEARCH and TEXTOCCURS over a column's value.
  bool TextSearch(std::string_view columnName, std::string_view columnValue,
                  std::string_view words);
  std::int32_t TextOccurs(std::string_view columnName, std::string_view columnValue,
                          std::string_view words);
  // The words of a search that the index can answer, each with whether it
  // is a prefix; stop words are left out, as the index never holds them.
  std::vector<std::pair<std::string, bool>> SearchWords(std::string_view fieldName,
                                                        std::string_view text);
  // Records a TEXTSEARCH of `text` in the field would find: the smallest
  // count of its words (patterns by prefix) in the text index; stop words
  // do not count, and 0 when no word remains.
  std::int32_t EstimateSearch(std::int16_t fieldNumber, std::string_view fieldName,
                              std::string_view text);
  // The records whose field holds every usable word of the search (a word
  // ending in '*' as a prefix), from the text index, joined into the
  // bitmap; false, and the bitmap untouched, when the field is not in the
  // text index or the search has no word the index holds.
  bool BuildSearchBitmap(std::int16_t fieldNumber, std::string_view fieldName,
                         std::string_view text, TRecordsBitmap& bitmap);

 private:
  class TCurrent;
  void WordToBitmap(std::int16_t fieldNumber, const std::string& word, bool prefix,
                    TRecordsBitmap& records);
  bool IsStopWord(std::string_view word) const;
  void BuildKey(std::int16_t fieldNo, std::string_view word, std::int32_t recordID,
                std::span<std::uint8_t> key) const;
  std::vector<std::int16_t> Fields() const;
  // The text of an indexed field in the record; none for NULL and for
  // fields whose text cannot be read here.
  bool ReadIndexedText(const TFieldDesc& desc, std::span<const std::uint8_t> record,
                       std::string& text) const;
  bool ReadIndexedMemo(const TFieldDesc& desc, std::span<const std::uint8_t> record,
                       std::string& text) const;
  void SplitFiltered(std::string_view fieldName, std::string_view text, TWordList& list,
                     bool countMode);
  // Readies the text index for a change and calls the step with each
  // indexed field of the record that holds text.
  void ForEachIndexedText(
      std::span<const std::uint8_t> record,
      const std::function<void(std::int16_t, const TFieldDesc&, const std::string&)>& step);
  // Calls the step with the key of each word of the text that is not a
  // stop word, until the step answers false; answers whether it ran out.
  bool ForEachWordKey(std::int16_t fieldNo, std::string_view fieldName, std::string_view text,
                      std::int32_t recordID,
                      const std::function<bool(std::span<const std::uint8_t>)>& step);
  void AddWords(std::int16_t fieldNo, std::string_view fieldName, std::string_view text,
                std::int32_t recordID, std::int32_t slot);
  bool ModifyWords(std::int16_t fieldNo, std::string_view fieldName, std::string_view newText,
                   std::string_view oldText, std::int32_t newRecordID, std::int32_t oldRecordID,
                   std::int32_t slot);
  void DeleteWords(std::int16_t fieldNo, std::string_view fieldName, std::int32_t recordID,
                   std::string_view text);
  bool CheckWords(std::int16_t fieldNo, std::string_view fieldName, std::int32_t slot,
                  std::int32_t recordID, std::string_view text);

  TDataCursor& cursor_;
  TLocaleStringList stopWords_;
  TTextCharSet spaceChars_{};
  TTextCharSet includeChars_{};
  bool paramsLoaded_ = false;
  bool paramsChanged_ = false;
};

}  // namespace quarix
