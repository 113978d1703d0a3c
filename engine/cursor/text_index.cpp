// The full-text index: the table's word parameters and the pages that keep
// them, the word keys that follow record changes, rebuilding and checking.
#include "engine/cursor/text_index.h"

#include <algorithm>
#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/format/key_bytes.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/storage/blob_file.h"
#include "engine/core/storage/index_file.h"
#include "engine/core/util/quietly.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/local/local_cursor_backend.h"

namespace quarix {

namespace {

// Keeps a table's full-text index in step with its records by splitting the indexed fields into
// words and storing one key for each word that is not a stop word. The word parameters are loaded
// on first need, through the backend, and changes to them stay in memory until they are written to
// a chain of index pages. The word methods work on whichever index the cursor has selected, so the
// record methods select the full-text index first. Adding, modifying and deleting leave it
// selected; checking, rebuilding and the parameter pages put the earlier index back.
constexpr std::uint32_t kTextFieldOffset = 1;
// The word has bytes 3 to 63 of the key, 61 in all, between the field number and the record ID.
// Moving any of these offsets makes the stored keys unreadable.
constexpr std::uint32_t kTextWordOffset = 3;
constexpr std::uint32_t kTextIdOffset = 64;
// Serves both as the filter in SetParams and as the corruption check in ReadParamPages: lowering
// it would make pages that already hold longer words fail to load.
constexpr std::size_t kMaxStoredStopWord = 255;

}  // namespace

// ---- Parameters ----

void TTextIndex::LoadParams() {
  if (paramsLoaded_) return;
  cursor_.Backend().LoadTextIndexParams(*this);
  // Set after the load has returned, so a load that throws is tried again at the next call.
  paramsLoaded_ = true;
}

// Leaves the loaded flag alone; LoadParams sets it once the backend has returned.
void TTextIndex::TakeParams(TLocaleStringList stopWords, const TTextCharSet& spaceChars,
                            const TTextCharSet& includeChars) noexcept {
  stopWords_ = std::move(stopWords);
  spaceChars_ = spaceChars;
  includeChars_ = includeChars;
}

// Unsaved changes are dropped too. The character sets keep their old values, which the next load
// replaces.
void TTextIndex::Clear() noexcept {
  stopWords_.Clear();
  paramsLoaded_ = paramsChanged_ = false;
}

void TTextIndex::UseDefaultParams() {
  stopWords_.Clear();
  stopWords_.SetLocaleID(cursor_.locale_);
  GetDefaultTextIndexParams(stopWords_, spaceChars_, includeChars_);
  paramsLoaded_ = true;
  // Marked as changed so that the next write stores the defaults, unlike the defaults
  // ReadParamPages falls back on.
  paramsChanged_ = true;
}

const TLocaleStringList& TTextIndex::GetStopWords() {
  LoadParams();
  return stopWords_;
}

TTextCharSet TTextIndex::GetSpaceChars() {
  LoadParams();
  return spaceChars_;
}

TTextCharSet TTextIndex::GetIncludeChars() {
  LoadParams();
  return includeChars_;
}

// A null list means no stop words at all, not the default ones. Nothing reaches the index pages
// until StoreParams or WriteParamPages runs.
void TTextIndex::SetParams(const TLocaleStringList* stopWords, const TTextCharSet& spaceChars,
                           const TTextCharSet& includeChars) {
  stopWords_.Clear();
  stopWords_.SetLocaleID(cursor_.locale_);
  if (stopWords != nullptr)
    for (std::size_t i = 0; i < stopWords->Count(); ++i) {
      // Longer words could not be stored and would never match a word of
      // at most 61 characters anyway.
      if ((*stopWords)[i].size() <= kMaxStoredStopWord) stopWords_.Add((*stopWords)[i]);
    }
  spaceChars_ = spaceChars;
  includeChars_ = includeChars;
  paramsLoaded_ = true;
  paramsChanged_ = true;
}

// The stream is a word count, a length and the bytes for each word, then the space and the include
// characters, each behind its own size. WriteParamPages must produce exactly this order.
void TTextIndex::ReadParamPages() {
  stopWords_.Clear();
  stopWords_.SetLocaleID(cursor_.locale_);
  spaceChars_ = {};
  includeChars_ = {};
  const std::uint32_t first = cursor_.GetTextParamRoot();
  // Without a root page no parameters were stored: the defaults apply, and they are not marked as
  // changed, so merely reading does not lead to a write.
  if (first == 0) {
    GetDefaultTextIndexParams(stopWords_, spaceChars_, includeChars_);
    paramsChanged_ = false;
    return;
  }
  const std::uint8_t previous = cursor_.indexNo_;
  auto corrupt = [&]() { cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT); };
  try {
    RetryOnReload([&] {
      // The block may run more than once, so it drops the words of a broken pass and starts again
      // at the first page.
      stopWords_.Clear();
      cursor_.SelectIndex(kFullTextIndexNo);
      std::uint32_t pageNo = first;
      std::uint32_t offset = 0;
      std::uint32_t visited = 0;
      const std::uint32_t pageCount = cursor_.Table().GetIndexPageCount();
      TPagePin pin(cursor_, cursor_.PinPage(pageNo));
      if (pin.Page().GetPageType() != ptData) corrupt();
      // Copies the next item of n bytes, moving to the next page of the
      // chain when it does not fit in the rest of this one.
      auto take = [&](std::uint8_t* out, std::uint32_t n) {
        const std::span<const std::uint8_t> body = pin.Page().RawData();
        if (n > body.size()) corrupt();
        // Items are not split across pages. With a 1000-byte body and offset 998, a 4-byte number
        // is read from the start of the next page and the last 2 bytes are skipped, as the writer
        // left them.
        if (offset + n > body.size()) {
          const std::uint32_t next = pin.Page().GetNextPage();
          // Counts the moves along the chain, so that links forming a loop end in an error: with 8
          // index pages, the ninth move raises.
          if (next == 0 || ++visited > pageCount) corrupt();
          pin = TPagePin(cursor_, cursor_.PinPage(next));
          if (pin.Page().GetPageType() != ptData) corrupt();
          offset = 0;
          if (n > pin.Page().RawData().size()) corrupt();
        }
        std::memcpy(out, pin.Page().RawData().data() + offset, n);
        offset += n;
      };
      auto takeInt = [&]() {
        std::uint8_t bytes[4];
        take(bytes, 4);
        return LoadLE<std::int32_t>(bytes);
      };
      const std::int32_t count = takeInt();
      if (count < 0) corrupt();
      std::string word;
      for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t length = takeInt();
        // Checked before the word is sized, so a damaged length cannot ask for a huge buffer.
        if (length < 0 || static_cast<std::size_t>(length) > kMaxStoredStopWord) corrupt();
        word.assign(static_cast<std::size_t>(length), '\0');
        // An empty word has its length but no item of its own; the writer leaves it out as well.
        if (length > 0) take(reinterpret_cast<std::uint8_t*>(word.data()), length);
        stopWords_.Add(word);
      }
      for (TTextCharSet* set : {&spaceChars_, &includeChars_}) {
        if (takeInt() != static_cast<std::int32_t>(set->size())) corrupt();
        take(set->data(), static_cast<std::uint32_t>(set->size()));
      }
    });
  } catch (...) {
    // Run quietly so that a failure to go back to the old index does not hide the error being
    // thrown.
    Quietly([&] { cursor_.SelectIndex(previous); });
    // Half-read parameters must not stay behind, or text would be split by rules the table does
    // not have.
    stopWords_.Clear();
    spaceChars_ = includeChars_ = {};
    throw;
  }
  cursor_.SelectIndex(previous);
  paramsChanged_ = false;
}

void TTextIndex::WriteParamPages() {
  if (!paramsChanged_) return;
  // Everything is first cut into items that must each stay whole on one page, so the loop below
  // has just one rule for moving on.
  std::vector<std::vector<std::uint8_t>> items;
  auto addInt = [&](std::int32_t value) {
    std::vector<std::uint8_t> bytes(4);
    StoreLE<std::int32_t>(bytes.data(), value);
    items.push_back(std::move(bytes));
  };
  addInt(static_cast<std::int32_t>(stopWords_.Count()));
  for (std::size_t i = 0; i < stopWords_.Count(); ++i) {
    const std::string& word = stopWords_[i];
    addInt(static_cast<std::int32_t>(word.size()));
    if (!word.empty()) items.emplace_back(word.begin(), word.end());
  }
  for (const TTextCharSet* set : {&spaceChars_, &includeChars_}) {
    addInt(static_cast<std::int32_t>(set->size()));
    items.emplace_back(set->begin(), set->end());
  }

  const std::uint8_t previous = cursor_.indexNo_;
  try {
    cursor_.SelectIndex(kFullTextIndexNo);
    TPagePin pin(cursor_, nullptr);
    if (cursor_.GetTextParamRoot() == 0) {
      pin = TPagePin(cursor_, cursor_.NewIndexPage());
      pin->Edit([](TPage& p) {
        p.SetPageType(ptData);
        p.SetRawSize();
      });
      cursor_.SetTextParamRoot(pin.Number());
    } else {
      pin = TPagePin(cursor_, cursor_.PinPage(cursor_.GetTextParamRoot()));
      if (pin.Page().GetPageType() != ptData) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
    }
    std::uint32_t offset = 0;
    // Shorter parameters may end before the chain does. The later pages stay linked with their old
    // bytes, and the reader stops by its counts before it gets to them.
    for (const std::vector<std::uint8_t>& item : items) {
      const std::uint32_t room = static_cast<std::uint32_t>(pin.Page().RawData().size());
      if (item.size() > room) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
      if (offset + item.size() > room) {
        // Reuse the chain as far as it goes; grow it only at its end.
        const std::uint32_t next = pin.Page().GetNextPage();
        if (next != 0) {
          pin = TPagePin(cursor_, cursor_.PinPage(next));
          if (pin.Page().GetPageType() != ptData) cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT);
        } else {
          TPagePin added(cursor_, cursor_.NewIndexPage());
          added->Edit([](TPage& p) {
            p.SetPageType(ptData);
            p.SetRawSize();
          });
          const std::uint32_t number = added.Number();
          // The new page has its type and size before the chain points to it, so a reader
          // following the link finds a data page.
          pin->Edit([&](TPage& p) { p.SetNextPage(number); });
          pin = std::move(added);
        }
        offset = 0;
      }
      pin->Edit([&](TPage& p) {
        std::memcpy(p.RawData().data() + offset, item.data(), item.size());
        p.SetDirty(true);
      });
      offset += static_cast<std::uint32_t>(item.size());
    }
  } catch (...) {
    Quietly([&] { cursor_.SelectIndex(previous); });
    throw;
  }
  cursor_.SelectIndex(previous);
  // Cleared on success alone: after an error the parameters still count as unsaved and the next
  // call writes them again.
  paramsChanged_ = false;
}

void TTextIndex::StoreParams() {
  const bool inTransaction = cursor_.InTransaction();
  bool writeLocked = false;
  auto release = [&] {
    Quietly([&] { cursor_.ReadUnlockTable(); });
    // The write lock is given back just when BeginTableWrite reported that it was taken here; if
    // that call throws, the flag is still false.
    if (writeLocked) Quietly([&] { cursor_.WriteUnlockTable(); });
  };
  try {
    writeLocked = cursor_.BeginTableWrite(inTransaction);
    WriteParamPages();
    // Flushed while the locks are still held, so the new parameters are handed on before another
    // session can get the table.
    cursor_.FlushBuffers(false, false, false, true, false);
  } catch (...) {
    release();
    throw;
  }
  release();
}

// ---- Fields of the index ----

std::vector<std::int16_t> TTextIndex::Fields() const {
  std::vector<std::int16_t> numbers;
  const TIndexDesc& desc = cursor_.Table().GetIndexDesc(kFullTextIndexNo);
  for (std::int16_t number : desc.FieldNumbers) {
    // The descriptor's list ends at its first zero: 3, 7, 0 gives fields 3 and 7.
    if (number == 0) break;
    numbers.push_back(number);
  }
  return numbers;
}

bool TTextIndex::IsIndexedField(int fieldNo) const {
  if (fieldNo == 0) return false;
  const std::vector<std::int16_t> numbers = Fields();
  return std::find(numbers.begin(), numbers.end(), fieldNo) != numbers.end();
}

// Asked on every change of a record: answered from the descriptor without
// building the list.
bool TTextIndex::Exists() const {
  return cursor_.Table().GetIndexDesc(kFullTextIndexNo).FieldNumbers[0] != 0;
}

// False means there is nothing to index: a null, an unsuited type or a memo without readable text.
// The text is emptied in that case as well, and ModifyRecordWords depends on it.
bool TTextIndex::ReadIndexedText(const TFieldDesc& desc, std::span<const std::uint8_t> record,
                                 std::string& text) const {
  text.clear();
  if (desc.FieldType == ftBlob && desc.SubType == fstMemo)
    return ReadIndexedMemo(desc, record, text);
  if (desc.FieldType != ftString) return false;
  const TFieldValue value = cursor_.ReadFieldValue(desc, record);
  if (value.IsNull) return false;
  const auto* chars = reinterpret_cast<const char*>(value.Bytes.data());
  // The value ends at its first zero byte or, when it fills the field, at the field's size: a
  // 10-byte field holding "abc" and zeros gives 3 characters.
  text.assign(chars, strnlen(chars, value.Bytes.size()));
  return true;
}

// A memo's words are those of its stored value as the record names it. The
// chains are read as they stand, so adding, checking and removing words see
// the same text; a chain that cannot be read holds no words, and the BLOB
// checks of verify report it.
bool TTextIndex::ReadIndexedMemo(const TFieldDesc& desc, std::span<const std::uint8_t> record,
                                 std::string& text) const {
  const TDataTable& table = cursor_.Table();
  const std::size_t offset = desc.RecordOffset;
  // A memo takes 9 bytes of the record: a flag that is zero for null, the number its chain starts
  // at, and the ID the chain is read with.
  if (!table.HasBlobFile() || offset + 9 > record.size() || record[offset] == 0) return false;
  const std::int32_t first = LoadLE<std::int32_t>(record.data() + offset + 1);
  const std::int32_t id = LoadLE<std::int32_t>(record.data() + offset + 5);
  if (first <= 0) return false;
  std::vector<std::uint8_t> value;
  try {
    value = cursor_.Blobs().DecompressBlobValue(
        desc, table.BlobFile().Chains().ReadValue(static_cast<std::uint32_t>(first), id));
  } catch (const EQuarixEngineError& e) {
    if (e.ErrorCode() == QUARIX_MEMOCORRUPT) return false;
    throw;
  }
  text.assign(value.begin(), value.end());
  return !text.empty();
}

// ---- Words ----

void TTextIndex::SplitFieldWords(std::string_view fieldName, std::string_view text, TWordList& list,
                                 bool countMode, bool patternMode) {
  LoadParams();
  SplitWords(cursor_.GetSession().Engine(), cursor_.tableName_, fieldName, text, list, spaceChars_,
             includeChars_, countMode, patternMode);
}

// Adding, removing and checking all come through here, so the same text has to be filtered the
// same way each time for its stored keys to be found again.
void TTextIndex::SplitFiltered(std::string_view fieldName, std::string_view text, TWordList& list,
                               bool countMode) {
  const std::string filtered =
      FilterTextIndexText(cursor_.GetSession().Engine(), cursor_.tableName_, fieldName, text);
  SplitFieldWords(fieldName, filtered, list, countMode, false);
}

// Does not load the parameters itself. Its callers split their text first, and that has loaded
// them.
bool TTextIndex::IsStopWord(std::string_view word) const {
  std::size_t index = 0;
  return stopWords_.Find(word, index);
}

// For field 258, the word "cat" and some record ID, byte 0 is 1, bytes 1 and 2 are 1 and 2, bytes
// 3 to 5 are "CAT", the rest up to byte 63 is zero, and the ID starts at 64. Longer words are cut
// to the maximum length.
void TTextIndex::BuildKey(std::int16_t fieldNo, std::string_view word, std::int32_t recordID,
                          std::span<std::uint8_t> key) const {
  // Callers reuse one buffer for many words: without the fill, "CAT" after "HOUSE" would be stored
  // as "CATSE".
  std::fill_n(key.begin(), kFullTextKeySize, std::uint8_t{0});
  key[0] = 1;
  const auto number = static_cast<std::uint16_t>(fieldNo);
  key[kTextFieldOffset] = static_cast<std::uint8_t>(number >> 8);
  key[kTextFieldOffset + 1] = static_cast<std::uint8_t>(number & 0xFF);
  const std::string upper = UpperLocaleText(cursor_.locale_, word);
  std::memcpy(key.data() + kTextWordOffset, upper.data(),
              std::min(upper.size(), kMaxTextWordLength));
  IntToKeyBytes(recordID, key.data() + kTextIdOffset);
}

// Calls step with the key of each word that is not a stop word and ends early, returning false,
// when step does. The key buffer is reused, so step must not keep the span.
bool TTextIndex::ForEachWordKey(std::int16_t fieldNo, std::string_view fieldName,
                                std::string_view text, std::int32_t recordID,
                                const std::function<bool(std::span<const std::uint8_t>)>& step) {
  TWordList words(cursor_.locale_);
  SplitFiltered(fieldName, text, words, false);
  TKeyBuffer key{};
  for (std::size_t i = 0; i < words.Count(); ++i) {
    if (IsStopWord(words.Word(i))) continue;
    BuildKey(fieldNo, words.Word(i), recordID, key);
    if (!step(key)) return false;
  }
  return true;
}

// The record ID becomes part of the key, while the slot is stored as what the key points to. The
// full-text index must already be selected.
void TTextIndex::AddWords(std::int16_t fieldNo, std::string_view fieldName, std::string_view text,
                          std::int32_t recordID, std::int32_t slot) {
  ForEachWordKey(fieldNo, fieldName, text, recordID, [&](std::span<const std::uint8_t> key) {
    cursor_.InsertKey(key, static_cast<std::uint32_t>(slot));
    return true;
  });
}

bool TTextIndex::ModifyWords(std::int16_t fieldNo, std::string_view fieldName,
                             std::string_view newText, std::string_view oldText,
                             std::int32_t newRecordID, std::int32_t oldRecordID,
                             std::int32_t slot) {
  TWordList added(cursor_.locale_);
  TWordList removed(cursor_.locale_);
  SplitFiltered(fieldName, newText, added, false);
  SplitFiltered(fieldName, oldText, removed, false);
  // Words in both texts need no work while the ID stays the same: from "red car" to "red bus",
  // "red" cancels out, "car" is deleted and "bus" inserted. With a new ID every key differs, so
  // nothing may cancel.
  if (newRecordID == oldRecordID) {
    // Runs backwards so that deleting a word does not shift those still to be visited.
    for (std::size_t i = added.Count(); i-- > 0;) {
      std::size_t index = 0;
      if (removed.Find(added.Word(i), index)) {
        removed.Delete(index);
        added.Delete(i);
      }
    }
  }
  bool changed = false;
  TKeyBuffer key{};
  for (std::size_t i = 0; i < removed.Count(); ++i) {
    if (IsStopWord(removed.Word(i))) continue;
    BuildKey(fieldNo, removed.Word(i), oldRecordID, key);
    // A key the index lacks (a damaged index) is not worth failing the
    // update for: the record's new words are what matter.
    if (!cursor_.KeyExists(std::span<const std::uint8_t>(key.data(), kFullTextKeySize))) continue;
    cursor_.DeleteKey(key);
    changed = true;
  }
  for (std::size_t i = 0; i < added.Count(); ++i) {
    if (IsStopWord(added.Word(i))) continue;
    BuildKey(fieldNo, added.Word(i), newRecordID, key);
    cursor_.InsertKey(key, static_cast<std::uint32_t>(slot));
    changed = true;
  }
  return changed;
}

// Looks up stop words too, so a key stored before its word joined the stop list is removed with
// the rest.
void TTextIndex::DeleteWords(std::int16_t fieldNo, std::string_view fieldName,
                             std::int32_t recordID, std::string_view text) {
  TWordList words(cursor_.locale_);
  SplitFiltered(fieldName, text, words, false);
  TKeyBuffer key{};
  for (std::size_t i = 0; i < words.Count(); ++i) {
    BuildKey(fieldNo, words.Word(i), recordID, key);
    if (cursor_.KeyExists(std::span<const std::uint8_t>(key.data(), kFullTextKeySize)))
      cursor_.DeleteKey(key);
  }
}

// Ends at the first key that fails to verify. A text with no words to index passes.
bool TTextIndex::CheckWords(std::int16_t fieldNo, std::string_view fieldName, std::int32_t slot,
                            std::int32_t recordID, std::string_view text) {
  return ForEachWordKey(fieldNo, fieldName, text, recordID, [&](std::span<const std::uint8_t> key) {
    return cursor_.VerifyKeyEntry(key.first(kFullTextKeySize), static_cast<std::uint32_t>(slot));
  });
}

// ---- Records ----

void TTextIndex::ForEachIndexedText(
    std::span<const std::uint8_t> record,
    const std::function<void(std::int16_t, const TFieldDesc&, const std::string&)>& step) {
  // A table without indexed fields returns here, before the parameters are loaded or the selected
  // index is changed.
  const std::vector<std::int16_t> numbers = Fields();
  if (numbers.empty()) return;
  LoadParams();
  cursor_.SelectIndex(kFullTextIndexNo);
  std::string text;
  for (std::int16_t number : numbers) {
    const TFieldDesc* desc = cursor_.FindTableFieldByNumber(number);
    if (desc == nullptr || !ReadIndexedText(*desc, record, text)) continue;
    step(number, *desc, text);
  }
}

void TTextIndex::AddRecordWords(std::span<const std::uint8_t> record, std::int32_t slot) {
  // Every append passes here, and most tables index no text at all.
  const auto& numbers = cursor_.Table().GetIndexDesc(kFullTextIndexNo).FieldNumbers;
  if (numbers.empty() || numbers.front() == 0) return;
  ForEachIndexedText(record,
                     [&](std::int16_t number, const TFieldDesc& desc, const std::string& text) {
                       AddWords(number, desc.Name, text, cursor_.GetRecordID(record), slot);
                     });
}

bool TTextIndex::ModifyRecordWords(std::span<const std::uint8_t> newRecord,
                                   std::span<const std::uint8_t> oldRecord, std::int32_t slot) {
  // The usual table has no text index: its UPDATE pays for no word list.
  if (!Exists()) return false;
  const std::vector<std::int16_t> numbers = Fields();
  LoadParams();
  cursor_.SelectIndex(kFullTextIndexNo);
  bool changed = false;
  std::string newText;
  std::string oldText;
  for (std::int16_t number : numbers) {
    const TFieldDesc* desc = cursor_.FindTableFieldByNumber(number);
    if (desc == nullptr) continue;
    // Both versions are read before either answer is tested. A field that became null leaves
    // newText empty, so all its old words are removed; one that was null before has all its new
    // words added.
    const bool hasNew = ReadIndexedText(*desc, newRecord, newText);
    const bool hasOld = ReadIndexedText(*desc, oldRecord, oldText);
    if (!hasNew && !hasOld) continue;
    if (ModifyWords(number, desc->Name, newText, oldText, cursor_.GetRecordID(newRecord),
                    cursor_.GetRecordID(oldRecord), slot))
      changed = true;
  }
  return changed;
}

// Needs the record as it was indexed, with its memo chains still in place, because the keys to
// remove are worked out again from the stored text.
void TTextIndex::DeleteRecordWords(std::span<const std::uint8_t> record) {
  ForEachIndexedText(record,
                     [&](std::int16_t number, const TFieldDesc& desc, const std::string& text) {
                       DeleteWords(number, desc.Name, cursor_.GetRecordID(record), text);
                     });
}

// Finds words the index lacks for this record. It does not look for surplus keys, and a table
// without a text index passes at once.
bool TTextIndex::CheckRecordWords(std::span<const std::uint8_t> record, std::int32_t slot) {
  const std::vector<std::int16_t> numbers = Fields();
  if (numbers.empty()) return true;
  LoadParams();
  const std::uint8_t previous = cursor_.indexNo_;
  bool present = true;
  try {
    cursor_.SelectIndex(kFullTextIndexNo);
    std::string text;
    for (std::int16_t number : numbers) {
      const TFieldDesc* desc = cursor_.FindTableFieldByNumber(number);
      if (desc == nullptr || !ReadIndexedText(*desc, record, text)) continue;
      if (!CheckWords(number, desc->Name, slot, cursor_.GetRecordID(record), text)) {
        present = false;
        break;
      }
    }
  } catch (...) {
    Quietly([&] { cursor_.SelectIndex(previous); });
    throw;
  }
  cursor_.SelectIndex(previous);
  return present;
}

// Drops the whole key tree and builds it again from the records in use, under the table's write
// lock. The parameters are read, not rewritten.
void TTextIndex::Rebuild() {
  cursor_.CheckWritable();
  if (!Exists()) return;
  const std::uint8_t previous = cursor_.indexNo_;
  const bool inTransaction = cursor_.InTransaction();
  bool writeLocked = false;
  auto release = [&] {
    Quietly([&] { cursor_.SelectIndex(previous); });
    Quietly([&] { cursor_.ReadUnlockTable(); });
    if (writeLocked) Quietly([&] { cursor_.WriteUnlockTable(); });
  };
  try {
    writeLocked = cursor_.BeginTableWrite(inTransaction);
    cursor_.SelectIndex(kFullTextIndexNo);
    // The root is set to zero once the old pages are freed, so the first insert starts a new tree
    // instead of following a freed page.
    if (const std::uint32_t root = cursor_.GetRootPage(); root != 0) {
      cursor_.FreeIndexPages(root);
      cursor_.SetIndexRoot(0);
    }
    std::vector<std::uint8_t> copy(cursor_.recordSize_, 0);
    const auto slots = static_cast<std::int32_t>(cursor_.Table().GetPhysicalRecordCount());
    for (std::int32_t slot = 1; slot <= slots; ++slot) {
      TRecord* buffer = nullptr;
      // A null buffer means the read has to be repeated, so the loop goes on until the slot's
      // record arrives.
      while ((buffer = cursor_.ReadRecord(slot, false, rdNone)) == nullptr) {
      }
      // Cleared for each slot, or a buffer shorter than the record would leave the previous
      // record's bytes at the end.
      std::fill(copy.begin(), copy.end(), std::uint8_t{0});
      std::copy_n(buffer->Data().begin(), std::min<std::size_t>(buffer->Size(), copy.size()),
                  copy.begin());
      // The words are made from the copy, so no record buffer is held while index pages and memo
      // chains are read.
      cursor_.ReleaseRecord(buffer);
      if (cursor_.GetRecordStatus(copy) != kRecordInUse) continue;
      AddRecordWords(copy, slot);
    }
    cursor_.FlushBuffers(false, false, false, true, false);
  } catch (...) {
    release();
    throw;
  }
  release();
}

// The local answer to LoadParams reads the index pages directly; the remote backend asks the
// server and hands the result to TakeParams.
void TLocalCursorBackend::LoadTextIndexParams(TTextIndex& index) { index.ReadParamPages(); }

}  // namespace quarix
