// The full-text index: the table's word parameters and the pages that keep
// them, the word keys that follow record changes, rebuilding and checking,
// and TEXTSEARCH and TEXTOCCURS.
#include <algorithm>
#include <cstring>

#include "engine/core/storage/blob_file.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/storage/index_file.h"
#include "engine/core/format/key_bytes.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/util/quietly.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

namespace {

// A key is one leading byte, the field number in bytes 1 and 2, the word from byte 3 and the
// record id from byte 64. The word area is therefore 64 - 3 = 61 bytes, the same as
// kMaxTextWordLength; changing one of these alone would make the parts overlap.
constexpr std::uint32_t kTextFieldOffset = 1;
constexpr std::uint32_t kTextWordOffset = 3;
constexpr std::uint32_t kTextIdOffset = 64;
// ReadTextIndexParamPages refuses a longer stored word as corrupt, so SetTextIndexParams has to
// drop such words before they can reach the pages.
constexpr std::size_t kMaxStoredStopWord = 255;

// Only a star at the end makes a pattern. In "a*b" the star is an ordinary character, and "*"
// alone is a pattern with an empty prefix.
bool IsPattern(std::string_view word) { return !word.empty() && word.back() == '*'; }

// The word is cut to the prefix's length in bytes and compared under the locale, so "database" is
// tested against "data" as "data". A word shorter than the prefix is turned away first, as it
// cannot begin with it.
bool HasPrefix(TLocaleId locale, std::string_view word, std::string_view prefix) {
  if (word.size() < prefix.size()) return false;
  return CompareLocaleText(locale, word.substr(0, prefix.size()), prefix, true) == 0;
}

}  // namespace

// ---- Parameters ----

void TDataCursor::LoadTextIndexParams() {
  if (textParamsLoaded_) return;
  if (remoteHandle_ != 0)
    RemoteLoadTextIndexParams();
  else
    ReadTextIndexParamPages();
  // Set only after the read has succeeded, so a load that throws is tried again at the next call
  // instead of leaving empty parameters in use.
  textParamsLoaded_ = true;
}

const TLocaleStringList& TDataCursor::GetStopWords() {
  LoadTextIndexParams();
  return stopWords_;
}

TTextCharSet TDataCursor::GetSpaceChars() {
  LoadTextIndexParams();
  return spaceChars_;
}

TTextCharSet TDataCursor::GetIncludeChars() {
  LoadTextIndexParams();
  return includeChars_;
}

// Changes the parameters in memory only; StoreTextIndexParams writes them, and keys already in the
// index are not touched here. A null list means no stop words at all, not the default ones.
void TDataCursor::SetTextIndexParams(const TLocaleStringList* stopWords,
                                     const TTextCharSet& spaceChars,
                                     const TTextCharSet& includeChars) {
  stopWords_.Clear();
  // The locale has to be in place before the first Add, because the list is sorted by it and Find
  // relies on that order.
  stopWords_.SetLocaleID(locale_);
  if (stopWords != nullptr)
    for (std::size_t i = 0; i < stopWords->Count(); ++i) {
      // Longer words could not be stored and would never match a word of
      // at most 61 characters anyway.
      if ((*stopWords)[i].size() <= kMaxStoredStopWord) stopWords_.Add((*stopWords)[i]);
    }
  spaceChars_ = spaceChars;
  includeChars_ = includeChars;
  // Marks the values as loaded, or the next LoadTextIndexParams would overwrite them with the
  // stored ones.
  textParamsLoaded_ = true;
  textParamsChanged_ = true;
}

// Reads what WriteTextIndexParamPages wrote: the number of stop words, each word as length and
// bytes, then the two sets, each after its size. For the stop words A and AN the items are 2, 1,
// "A", 2, "AN", 32, the space set, 32, the include set: 87 bytes with four for each number.
void TDataCursor::ReadTextIndexParamPages() {
  stopWords_.Clear();
  stopWords_.SetLocaleID(locale_);
  spaceChars_ = {};
  includeChars_ = {};
  const std::uint32_t first = GetTextParamRoot();
  // No root page means that parameters were never stored. The defaults are used without being
  // marked as changed, so merely reading them does not cause a write.
  if (first == 0) {
    GetDefaultTextIndexParams(stopWords_, spaceChars_, includeChars_);
    textParamsChanged_ = false;
    return;
  }
  const std::uint8_t previous = indexNo_;
  auto corrupt = [&]() { RaiseCursorError(QUARIX_INDEXCORRUPT); };
  try {
    RetryOnReload([&] {
      // RetryOnReload may run this body again, so the list is emptied here too and the position in
      // the chain is kept in locals that start afresh.
      stopWords_.Clear();
      SelectIndex(kFullTextIndexNo);
      std::uint32_t pageNo = first;
      std::uint32_t offset = 0;
      std::uint32_t visited = 0;
      const std::uint32_t pageCount = Table().GetIndexPageCount();
      TPagePin pin(*this, PinPage(pageNo));
      if (pin.Page().GetPageType() != ptData) corrupt();
      // Copies the next item of n bytes, moving to the next page of the
      // chain when it does not fit in the rest of this one.
      auto take = [&](std::uint8_t* out, std::uint32_t n) {
        const std::span<const std::uint8_t> body = pin.Page().RawData();
        if (n > body.size()) corrupt();
        // An item is never split: one that does not fit moves whole to the next page and the rest
        // of this one is skipped. With a body of 100 bytes and offset 98, a four-byte number is
        // read at offset 0 of the next page. The writer must make the same choice at the same
        // offset.
        if (offset + n > body.size()) {
          const std::uint32_t next = pin.Page().GetNextPage();
          // The count of moves catches a chain that runs in a circle: in an index file of 5 pages
          // the sixth move is refused instead of looping for ever.
          if (next == 0 || ++visited > pageCount) corrupt();
          pin = TPagePin(*this, PinPage(next));
          if (pin.Page().GetPageType() != ptData) corrupt();
          offset = 0;
          if (n > pin.Page().RawData().size()) corrupt();
        }
        // The body is asked for again because the pin may have moved since the span above was
        // taken.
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
        // Tested before the string is sized, so a damaged length cannot ask for a huge allocation.
        if (length < 0 || static_cast<std::size_t>(length) > kMaxStoredStopWord) corrupt();
        word.assign(static_cast<std::size_t>(length), '\0');
        // An empty word has no bytes item after its length; the writer leaves it out as well.
        if (length > 0) take(reinterpret_cast<std::uint8_t*>(word.data()), length);
        stopWords_.Add(word);
      }
      // The order must match the writer's. The stored size has to be 32, which also catches a
      // stream that has gone out of step in the words before it.
      for (TTextCharSet* set : {&spaceChars_, &includeChars_}) {
        if (takeInt() != static_cast<std::int32_t>(set->size())) corrupt();
        take(set->data(), static_cast<std::uint32_t>(set->size()));
      }
    });
  } catch (...) {
    // The index is put back quietly so that the error on its way up is not replaced by a second
    // one. Half-read parameters are emptied, and LoadTextIndexParams does not mark them as loaded.
    Quietly([&] { SelectIndex(previous); });
    stopWords_.Clear();
    spaceChars_ = includeChars_ = {};
    throw;
  }
  SelectIndex(previous);
  textParamsChanged_ = false;
}

// Lays out all the items in memory first, then places them page by page, by the rules
// ReadTextIndexParamPages follows. StoreTextIndexParams calls it with the table held for writing.
void TDataCursor::WriteTextIndexParamPages() {
  if (!textParamsChanged_) return;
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

  const std::uint8_t previous = indexNo_;
  try {
    SelectIndex(kFullTextIndexNo);
    TPagePin pin(*this, nullptr);
    // The first store creates the page and records it as the root. Later stores overwrite the
    // existing chain from its beginning, so the root stays the same.
    if (GetTextParamRoot() == 0) {
      pin = TPagePin(*this, NewIndexPage());
      pin->Edit([](TPage& p) {
        p.SetPageType(ptData);
        p.SetRawSize();
      });
      SetTextParamRoot(pin.Number());
    } else {
      pin = TPagePin(*this, PinPage(GetTextParamRoot()));
      if (pin.Page().GetPageType() != ptData) RaiseCursorError(QUARIX_INDEXCORRUPT);
    }
    std::uint32_t offset = 0;
    // A shorter list may leave later pages in the chain with their old bytes. The reader does not
    // get that far, since the counts and lengths tell it where the data ends.
    for (const std::vector<std::uint8_t>& item : items) {
      const std::uint32_t room = static_cast<std::uint32_t>(pin.Page().RawData().size());
      if (item.size() > room) RaiseCursorError(QUARIX_INDEXCORRUPT);
      if (offset + item.size() > room) {
        // Reuse the chain as far as it goes; grow it only at its end.
        const std::uint32_t next = pin.Page().GetNextPage();
        if (next != 0) {
          pin = TPagePin(*this, PinPage(next));
          if (pin.Page().GetPageType() != ptData) RaiseCursorError(QUARIX_INDEXCORRUPT);
        } else {
          TPagePin added(*this, NewIndexPage());
          added->Edit([](TPage& p) {
            p.SetPageType(ptData);
            p.SetRawSize();
          });
          // The link is written while the old page is still pinned, since that page has to carry
          // it; only then does the pin move on to the new page.
          const std::uint32_t number = added.Number();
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
    Quietly([&] { SelectIndex(previous); });
    throw;
  }
  SelectIndex(previous);
  // Cleared only when the whole sequence is written, so that after a failure the next store writes
  // everything again.
  textParamsChanged_ = false;
}

void TDataCursor::StoreTextIndexParams() {
  const bool inTransaction = InTransaction();
  // Stays false until BeginTableWrite has answered, so release gives back the write lock only when
  // it was taken here.
  bool writeLocked = false;
  auto release = [&] {
    Quietly([&] { ReadUnlockTable(); });
    if (writeLocked) Quietly([&] { WriteUnlockTable(); });
  };
  try {
    writeLocked = BeginTableWrite(inTransaction);
    WriteTextIndexParamPages();
    // Comes before the locks are released, so the changed pages do not wait in the buffers while
    // another session can already work on the table.
    FlushBuffers(false, false, false, true, false);
  } catch (...) {
    release();
    throw;
  }
  release();
}

// ---- Fields of the index ----

std::vector<std::int16_t> TDataCursor::TextIndexFields() const {
  std::vector<std::int16_t> numbers;
  const TIndexDesc& desc = Table().GetIndexDesc(kFullTextIndexNo);
  for (std::int16_t number : desc.FieldNumbers) {
    // The numbers end at the first 0 or at the end of the array: 3, 7, 0 gives the fields 3 and 7.
    if (number == 0) break;
    numbers.push_back(number);
  }
  return numbers;
}

bool TDataCursor::IsTextIndexedField(int fieldNo) const {
  // 0 is the end mark of the list and not a field, so it is answered without a look at the
  // descriptor.
  if (fieldNo == 0) return false;
  const std::vector<std::int16_t> numbers = TextIndexFields();
  return std::find(numbers.begin(), numbers.end(), fieldNo) != numbers.end();
}

bool TDataCursor::HasTextIndex() const { return !TextIndexFields().empty(); }

// False means that the field has no words. The text is emptied first, so callers can reuse one
// string over many fields and ModifyRecordWords sees a null value as an empty text.
bool TDataCursor::ReadIndexedText(const TFieldDesc& desc, std::span<const std::uint8_t> record,
                                  std::string& text) const {
  text.clear();
  if (desc.FieldType == ftBlob && desc.SubType == fstMemo)
    return ReadIndexedMemo(desc, record, text);
  if (desc.FieldType != ftString) return false;
  const TFieldValue value = ReadFieldValue(desc, record);
  if (value.IsNull) return false;
  const auto* chars = reinterpret_cast<const char*>(value.Bytes.data());
  // A string may fill its field without a closing zero, so the length stops at the first zero or
  // at the end of the value.
  text.assign(chars, strnlen(chars, value.Bytes.size()));
  return true;
}

// A memo's words are those of its stored value as the record names it. The
// chains are read as they stand, so adding, checking and removing words see
// the same text; a chain that cannot be read holds no words, and the BLOB
// checks of verify report it.
bool TDataCursor::ReadIndexedMemo(const TFieldDesc& desc, std::span<const std::uint8_t> record,
                                  std::string& text) const {
  const TDataTable& table = Table();
  const std::size_t offset = desc.RecordOffset;
  // The record keeps nine bytes for a memo: a flag that is 0 for null, the first page and the
  // value's id. At offset 20 these are byte 20, bytes 21 to 24 and bytes 25 to 28, so the record
  // must have at least 29 bytes.
  if (!table.HasBlobFile() || offset + 9 > record.size() || record[offset] == 0) return false;
  const std::int32_t first = LoadLE<std::int32_t>(record.data() + offset + 1);
  const std::int32_t id = LoadLE<std::int32_t>(record.data() + offset + 5);
  if (first <= 0) return false;
  std::vector<std::uint8_t> value;
  try {
    value = DecompressBlobValue(
        desc, table.BlobFile().Chains().ReadValue(static_cast<std::uint32_t>(first), id));
  } catch (const EQuarixEngineError& e) {
    // Other engine errors go on to the caller; swallowing them would let an index change finish
    // with words silently left out.
    if (e.ErrorCode() == QUARIX_MEMOCORRUPT) return false;
    throw;
  }
  text.assign(value.begin(), value.end());
  return !text.empty();
}

// ---- Words ----

void TDataCursor::SplitFieldWords(std::string_view fieldName, std::string_view text,
                                  TWordList& list, bool countMode, bool patternMode) {
  // Loading here means that searches need no step before them, and that IsStopWord has its list
  // once a text has been split.
  LoadTextIndexParams();
  SplitWords(GetSession().Engine(), tableName_, fieldName, text, list, spaceChars_, includeChars_,
             countMode, patternMode);
}

// For texts that come from a record. Search words go straight to SplitFieldWords: the text filter
// does not see them, while the word filter inside SplitWords applies to both.
void TDataCursor::SplitFiltered(std::string_view fieldName, std::string_view text, TWordList& list,
                                bool countMode) {
  const std::string filtered =
      FilterTextIndexText(GetSession().Engine(), tableName_, fieldName, text);
  SplitFieldWords(fieldName, filtered, list, countMode, false);
}

// Looks at the list as it stands and does not load it, so callers split their text first.
bool TDataCursor::IsStopWord(std::string_view word) const {
  std::size_t index = 0;
  return stopWords_.Find(word, index);
}

void TDataCursor::BuildTextKey(std::int16_t fieldNo, std::string_view word, std::int32_t recordID,
                               std::span<std::uint8_t> key) const {
  // The bytes after a short word must be zero, or the same word could give different keys: "cat"
  // fills bytes 3 to 5 and leaves 6 to 63 at zero.
  std::fill_n(key.begin(), kFullTextKeySize, std::uint8_t{0});
  key[0] = 1;
  const auto number = static_cast<std::uint16_t>(fieldNo);
  // The high byte comes first, unlike in the parameter pages: field 258 is stored as 1, 2.
  key[kTextFieldOffset] = static_cast<std::uint8_t>(number >> 8);
  key[kTextFieldOffset + 1] = static_cast<std::uint8_t>(number & 0xFF);
  // Upper case gives "Cat" and "CAT" the same key, in step with the word list, which ignores case.
  // The minimum below keeps the word out of the record id's bytes whatever length the conversion
  // returns.
  const std::string upper = UpperLocaleText(locale_, word);
  std::memcpy(key.data() + kTextWordOffset, upper.data(),
              std::min(upper.size(), kMaxTextWordLength));
  IntToKeyBytes(recordID, key.data() + kTextIdOffset);
}

// The full-text index must be selected already. The list holds a repeated word once, so each word
// of a field gives one key for the record, with the slot stored beside it.
void TDataCursor::AddWords(std::int16_t fieldNo, std::string_view fieldName, std::string_view text,
                           std::int32_t recordID, std::int32_t slot) {
  TWordList words(locale_);
  SplitFiltered(fieldName, text, words, false);
  TKeyBuffer key{};
  for (std::size_t i = 0; i < words.Count(); ++i) {
    if (IsStopWord(words.Word(i))) continue;
    BuildTextKey(fieldNo, words.Word(i), recordID, key);
    InsertKey(key, static_cast<std::uint32_t>(slot));
  }
}

bool TDataCursor::ModifyWords(std::int16_t fieldNo, std::string_view fieldName,
                              std::string_view newText, std::string_view oldText,
                              std::int32_t newRecordID, std::int32_t oldRecordID,
                              std::int32_t slot) {
  TWordList added(locale_);
  TWordList removed(locale_);
  SplitFiltered(fieldName, newText, added, false);
  SplitFiltered(fieldName, oldText, removed, false);
  // With the same record id, words found in both texts keep their keys: going from "red fox" to
  // "red dog" deletes FOX and inserts DOG. The id is part of the key, so when it changes every old
  // key goes and every new one is added.
  if (newRecordID == oldRecordID) {
    // Walks from the end so that deleting entry i does not shift the entries still to be visited.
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
    BuildTextKey(fieldNo, removed.Word(i), oldRecordID, key);
    // A key the index lacks (a damaged index) is not worth failing the
    // update for: the record's new words are what matter.
    if (!KeyExists(std::span<const std::uint8_t>(key.data(), kFullTextKeySize))) continue;
    DeleteKey(key);
    changed = true;
  }
  for (std::size_t i = 0; i < added.Count(); ++i) {
    if (IsStopWord(added.Word(i))) continue;
    BuildTextKey(fieldNo, added.Word(i), newRecordID, key);
    InsertKey(key, static_cast<std::uint32_t>(slot));
    changed = true;
  }
  return changed;
}

// Stop words are not skipped here as they are on adding. One that did get into the index goes out
// with the rest, and KeyExists passes over those that are not there.
void TDataCursor::DeleteWords(std::int16_t fieldNo, std::string_view fieldName,
                              std::int32_t recordID, std::string_view text) {
  TWordList words(locale_);
  SplitFiltered(fieldName, text, words, false);
  TKeyBuffer key{};
  for (std::size_t i = 0; i < words.Count(); ++i) {
    BuildTextKey(fieldNo, words.Word(i), recordID, key);
    if (KeyExists(std::span<const std::uint8_t>(key.data(), kFullTextKeySize))) DeleteKey(key);
  }
}

// Looks for the keys that the text calls for and stops at the first that fails. Surplus keys in
// the index are not noticed, since only words of the text are looked up.
bool TDataCursor::CheckWords(std::int16_t fieldNo, std::string_view fieldName, std::int32_t slot,
                             std::int32_t recordID, std::string_view text) {
  TWordList words(locale_);
  SplitFiltered(fieldName, text, words, false);
  TKeyBuffer key{};
  for (std::size_t i = 0; i < words.Count(); ++i) {
    if (IsStopWord(words.Word(i))) continue;
    BuildTextKey(fieldNo, words.Word(i), recordID, key);
    if (!VerifyKeyEntry(std::span<const std::uint8_t>(key.data(), kFullTextKeySize),
                        static_cast<std::uint32_t>(slot)))
      return false;
  }
  return true;
}

// ---- Records ----

void TDataCursor::AddRecordWords(std::span<const std::uint8_t> record, std::int32_t slot) {
  const std::vector<std::int16_t> numbers = TextIndexFields();
  if (numbers.empty()) return;
  LoadTextIndexParams();
  // The full-text index is still selected on return; a caller that needs another index has to
  // choose it again.
  SelectIndex(kFullTextIndexNo);
  std::string text;
  for (std::int16_t number : numbers) {
    const TFieldDesc* desc = FindTableFieldByNumber(number);
    if (desc == nullptr || !ReadIndexedText(*desc, record, text)) continue;
    AddWords(number, desc->Name, text, GetRecordID(record), slot);
  }
}

void TDataCursor::IndexRecordWords(std::span<const std::uint8_t> record, std::int32_t slot) {
  AddRecordWords(record, slot);
}

bool TDataCursor::ModifyRecordWords(std::span<const std::uint8_t> newRecord,
                                    std::span<const std::uint8_t> oldRecord, std::int32_t slot) {
  const std::vector<std::int16_t> numbers = TextIndexFields();
  if (numbers.empty()) return false;
  LoadTextIndexParams();
  SelectIndex(kFullTextIndexNo);
  bool changed = false;
  std::string newText;
  std::string oldText;
  for (std::int16_t number : numbers) {
    const TFieldDesc* desc = FindTableFieldByNumber(number);
    if (desc == nullptr) continue;
    const bool hasNew = ReadIndexedText(*desc, newRecord, newText);
    const bool hasOld = ReadIndexedText(*desc, oldRecord, oldText);
    // When only one side has a value the other text is empty, so setting a field to null removes
    // all its words and filling a null one adds them all.
    if (!hasNew && !hasOld) continue;
    if (ModifyWords(number, desc->Name, newText, oldText, GetRecordID(newRecord),
                    GetRecordID(oldRecord), slot))
      changed = true;
  }
  return changed;
}

// The keys are built again from the record's text and id, not searched for by record, so the
// record passed in has to be the one that was indexed.
void TDataCursor::DeleteRecordWords(std::span<const std::uint8_t> record) {
  const std::vector<std::int16_t> numbers = TextIndexFields();
  if (numbers.empty()) return;
  LoadTextIndexParams();
  SelectIndex(kFullTextIndexNo);
  std::string text;
  for (std::int16_t number : numbers) {
    const TFieldDesc* desc = FindTableFieldByNumber(number);
    if (desc == nullptr || !ReadIndexedText(*desc, record, text)) continue;
    DeleteWords(number, desc->Name, GetRecordID(record), text);
  }
}

bool TDataCursor::CheckRecordWords(std::span<const std::uint8_t> record, std::int32_t slot) {
  const std::vector<std::int16_t> numbers = TextIndexFields();
  if (numbers.empty()) return true;
  LoadTextIndexParams();
  // Unlike the methods that change words, this one puts the caller's index back on both ways out,
  // so a check can run in the middle of work on another index.
  const std::uint8_t previous = indexNo_;
  bool present = true;
  try {
    SelectIndex(kFullTextIndexNo);
    std::string text;
    for (std::int16_t number : numbers) {
      const TFieldDesc* desc = FindTableFieldByNumber(number);
      if (desc == nullptr || !ReadIndexedText(*desc, record, text)) continue;
      if (!CheckWords(number, desc->Name, slot, GetRecordID(record), text)) {
        present = false;
        break;
      }
    }
  } catch (...) {
    Quietly([&] { SelectIndex(previous); });
    throw;
  }
  SelectIndex(previous);
  return present;
}

void TDataCursor::RebuildTextIndex() {
  CheckWritable();
  if (!HasTextIndex()) return;
  const std::uint8_t previous = indexNo_;
  const bool inTransaction = InTransaction();
  bool writeLocked = false;
  // Each step is wrapped on its own, so that a failure to select the index does not keep the locks
  // from being released.
  auto release = [&] {
    Quietly([&] { SelectIndex(previous); });
    Quietly([&] { ReadUnlockTable(); });
    if (writeLocked) Quietly([&] { WriteUnlockTable(); });
  };
  try {
    writeLocked = BeginTableWrite(inTransaction);
    SelectIndex(kFullTextIndexNo);
    // The old keys are dropped and the root set to 0 before the first insert, so the words go into
    // an empty index. The parameter pages hang on their own root and stay.
    if (const std::uint32_t root = GetRootPage(); root != 0) {
      FreeIndexPages(root);
      SetIndexRoot(0);
    }
    std::vector<std::uint8_t> copy(recordSize_, 0);
    const auto slots = static_cast<std::int32_t>(Table().GetPhysicalRecordCount());
    for (std::int32_t slot = 1; slot <= slots; ++slot) {
      TRecord* buffer = nullptr;
      while ((buffer = ReadRecord(slot, false, rdNone)) == nullptr) {
      }
      // The copy is reused for each slot. Without the fill, a record shorter than recordSize_
      // would keep bytes of the one before it.
      std::fill(copy.begin(), copy.end(), std::uint8_t{0});
      std::copy_n(buffer->Data().begin(), std::min<std::size_t>(buffer->Size(), copy.size()),
                  copy.begin());
      ReleaseRecord(buffer);
      if (GetRecordStatus(copy) != kRecordInUse) continue;
      AddRecordWords(copy, slot);
    }
    FlushBuffers(false, false, false, true, false);
  } catch (...) {
    release();
    throw;
  }
  release();
}

// ---- Searching ----

bool TDataCursor::TextSearch(std::int16_t /*fieldNumber*/, std::string_view columnName,
                             std::string_view columnValue, std::string_view words) {
  TWordList search(locale_);
  TWordList field(locale_);
  SplitFieldWords(columnName, words, search, false, true);
  SplitFiltered(columnName, columnValue, field, false);
  // Every search word must be found. With the default parameters "the quick*" matches "Quickly
  // done": THE is passed over as a stop word and the prefix "quick" fits. A search without words,
  // or with stop words alone, is true.
  for (std::size_t i = 0; i < search.Count(); ++i) {
    const std::string& word = search.Word(i);
    if (IsPattern(word)) {
      const std::string_view prefix = std::string_view(word).substr(0, word.size() - 1);
      bool found = false;
      // Find looks for whole words, so a prefix is compared with the field's words one after
      // another.
      for (std::size_t k = 0; k < field.Count() && !found; ++k)
        found = HasPrefix(locale_, field.Word(k), prefix);
      if (!found) return false;
      continue;
    }
    // AddWords leaves stop words out of the index, so requiring one here would make this answer
    // differ from what the index can hold.
    if (IsStopWord(word)) continue;
    std::size_t index = 0;
    if (!field.Find(word, index)) return false;
  }
  return true;
}

std::int32_t TDataCursor::TextOccurs(std::int16_t /*fieldNumber*/, std::string_view columnName,
                                     std::string_view columnValue, std::string_view words) {
  TWordList search(locale_);
  TWordList field(locale_);
  SplitFieldWords(columnName, words, search, false, true);
  // Count mode makes each value the number of times the word occurs instead of its position.
  SplitFiltered(columnName, columnValue, field, true);
  std::int64_t total = 0;
  for (std::size_t i = 0; i < search.Count(); ++i) {
    const std::string& word = search.Word(i);
    if (IsPattern(word)) {
      const std::string_view prefix = std::string_view(word).substr(0, word.size() - 1);
      // Each search entry adds its own matches, so a word can count more than once: "cat cat*" on
      // "cat category" gives 1 for the word and 2 for the pattern, 3 in all.
      for (std::size_t k = 0; k < field.Count(); ++k)
        if (HasPrefix(locale_, field.Word(k), prefix)) total += field.Value(k);
      continue;
    }
    if (IsStopWord(word)) continue;
    std::size_t index = 0;
    if (field.Find(word, index)) total += field.Value(index);
  }
  // A single word's count stops at 65535, but the sum over many words can pass the 32-bit range,
  // so it is added up in 64 bits and capped before the cast.
  return static_cast<std::int32_t>(std::min<std::int64_t>(total, INT32_MAX));
}

}  // namespace quarix
