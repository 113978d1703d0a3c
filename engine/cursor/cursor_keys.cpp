// Index keys: per key field a null flag (1 value, 0 NULL) and the field's
// sortable key bytes; a non-unique index appends the record's RecordID so
// that every stored key is unique. Keys compare byte by byte in the current
// index's order, strings with the table's locale.
#include "engine/cursor/cursor_keys.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/core/data_table.h"
#include "engine/core/format/byte_routines.h"
#include "engine/core/format/field_types.h"
#include "engine/core/format/key_bytes.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/os/os_locale.h"
#include "engine/core/util/scope_exit.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_token.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

constexpr std::uint32_t kTextFieldOffset = 1;
constexpr std::uint32_t kTextWordOffset = 3;
constexpr std::uint32_t kTextWordLength = 61;
constexpr std::uint32_t kTextIdOffset = 64;
// Several characters may sort as one under a locale; a step that still
// compares equal after this many tries gives up rather than loop.
constexpr int kMaxLocaleSteps = 512;

int Sign(int value) noexcept { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// The plain cases of BuildFieldKey, read straight from the record: a value
// of the size its type has, and text whose case is kept.
void PlanKeyConversion(TKeyField& field, bool caseInsensitive) {
  const TFieldDesc& desc = field.Desc;
  const auto number = static_cast<std::int16_t>(desc.FieldNo);
  field.Hidden = number == kRecordIDFieldNo || number == kRecordHashFieldNo;
  field.Conversion = TKeyConversion::ByDesc;
  // A field whose NULL flag would fall into the record's header reads as
  // NULL through its descriptor.
  if (!field.Hidden && desc.RecordOffset < kRecordHeaderSize) return;
  field.ValueOffset = desc.RecordOffset + (field.Hidden ? 0u : 1u);
  field.RecordEnd = field.ValueOffset + desc.PhysicalSize;
  const std::uint32_t size = desc.PhysicalSize;
  if (field.Size != size) return;
  switch (desc.FieldType) {
    case ftString:
      if (!caseInsensitive) field.Conversion = TKeyConversion::Text;
      break;
    case ftDate:
    case ftInteger:
    case ftTime:
      if (size == 4) field.Conversion = TKeyConversion::Int32;
      break;
    case ftBoolean:
    case ftWord:
      if (size == 2) field.Conversion = TKeyConversion::Word;
      break;
    case ftSmallInt:
      if (size == 2) field.Conversion = TKeyConversion::SmallInt;
      break;
    case ftFloat:
    case ftTimeStamp:
      if (size == 8) field.Conversion = TKeyConversion::Float;
      break;
    case ftLargeInt:
      if (size == 8) field.Conversion = TKeyConversion::Int64;
      break;
    default:
      break;
  }
}

}  // namespace

// ---- Current index state ----

void TCursorKeys::ForgetIndexStates() noexcept {
  for (TParkedIndexState& parked : parkedIndexStates_) parked.Valid = false;
  loadedIndexState_ = kNoIndexChosen;
}

// Appends and deletes select every index of the table in turn, so the key
// layout of each is kept once built: the state loaded last is parked (by
// swapping, without copies) and a parked one comes back while the table's
// field and index descriptors are still the ones it was built from. Every
// change of a descriptor in memory (adding, deleting or altering an index
// or a field, descriptors read again from the files, another table object
// behind the cursor) takes a new stamp, so comparing the two stamps is as
// good as comparing every descriptor, and costs nothing beside a key.
bool TCursorKeys::KeyLayoutStillHolds(const TTableDescStamps& builtFrom) const {
  return builtFrom == cursor_.Table().GetDescStamps();
}

void TCursorKeys::LoadIndexState(std::uint8_t indexNo) {
  // Every way out leaves the comparison shortcut in step with the fields.
  const TScopeExit bytewise([this] {
    keyBytewise_ = std::none_of(keyFields_.begin(), keyFields_.end(), [this](const TKeyField& f) {
      return f.Descending || (f.IsString && locale_ != 0);
    });
  });
  if (indexNo < kIndexSlotCount && indexNo == loadedIndexState_ &&
      KeyLayoutStillHolds(loadedBuiltFrom_)) {
    indexNo_ = indexNo;
    keySize_ = index_.KeySize;
    return;
  }
  if (loadedIndexState_ < kIndexSlotCount && loadedIndexState_ != indexNo) {
    if (parkedIndexStates_.size() <= loadedIndexState_)
      parkedIndexStates_.resize(std::size_t{loadedIndexState_} + 1);
    TParkedIndexState& parked = parkedIndexStates_[loadedIndexState_];
    // The descriptor of a slot is all the stamps say it is, so a parked one
    // with the loaded one's stamps is that descriptor already (it was taken
    // back by copying), and only the key fields need to go back.
    if (parked.BuiltFrom != loadedBuiltFrom_) {
      std::swap(parked.Index, index_);
      parked.BuiltFrom = loadedBuiltFrom_;
    }
    std::swap(parked.Fields, keyFields_);
    parked.Valid = true;
  }
  loadedIndexState_ = kNoIndexChosen;
  indexNo_ = indexNo;
  keySize_ = 0;
  if (indexNo < kIndexSlotCount && indexNo < parkedIndexStates_.size()) {
    TParkedIndexState& parked = parkedIndexStates_[indexNo];
    if (parked.Valid) {
      parked.Valid = false;
      if (KeyLayoutStillHolds(parked.BuiltFrom)) {
        // One copy of the descriptor costs a third of two swaps, which
        // move its key-field arrays through temporaries.
        index_ = parked.Index;
        std::swap(parked.Fields, keyFields_);
        loadedBuiltFrom_ = parked.BuiltFrom;
        keySize_ = index_.KeySize;
        loadedIndexState_ = indexNo;
        return;
      }
    }
  }
  keyFields_.clear();
  index_ = TIndexDesc{};
  if (indexNo >= kIndexSlotCount) return;
  loadedBuiltFrom_ = cursor_.Table().GetDescStamps();
  const TIndexDesc& desc = cursor_.Table().GetIndexDesc(indexNo);
  index_ = desc;
  keySize_ = index_.KeySize;
  // A descriptor whose fields do not add up to its key size would send key
  // building past the key.
  if (keySize_ == 0 || keySize_ > kMaxIndexKeySize + kKeySuffixSize ||
      index_.FieldCount > kMaxIndexKeyFields)
    cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT, {.IndexName = index_.Name});
  if (indexNo == kFullTextIndexNo) {
    if (keySize_ != kFullTextKeySize)
      cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT, {.IndexName = index_.Name});
    loadedIndexState_ = indexNo;
    return;
  }
  std::uint32_t offset = 0;
  for (std::uint32_t i = 0; i < index_.FieldCount; ++i) {
    const std::int16_t number = index_.FieldNumbers[i];
    TKeyField field;
    if (number == kRecordIDFieldNo)
      field.Desc = RecordIDFieldDesc();
    else if (number == kRecordHashFieldNo)
      field.Desc = RecordHashFieldDesc();
    else if (const TFieldDesc* desc = cursor_.FindTableFieldByNumber(number))
      field.Desc = *desc;
    else
      cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT, {.IndexName = index_.Name});
    field.Offset = offset;
    field.Size = GetKeyFieldSize(field.Desc);
    field.Descending = index_.DescendingFields[i] != 0;
    field.IsString = field.Desc.FieldType == ftString;
    PlanKeyConversion(field, index_.CaseInsensitive);
    offset += field.Size + 1;
    keyFields_.push_back(std::move(field));
  }
  if (offset + (index_.Unique ? 0 : kKeySuffixSize) > keySize_)
    cursor_.RaiseCursorError(QUARIX_INDEXCORRUPT, {.IndexName = index_.Name});
  loadedIndexState_ = indexNo;
}

std::uint32_t TCursorKeys::GetKeyLength() const noexcept {
  return indexNo_ == kPhysicalOrder ? kPhysicalKeyLength : keySize_;
}

// ---- Building ----

void TCursorKeys::BuildFieldKeyByDesc(const TKeyField& field, std::span<const std::uint8_t> record,
                                      std::span<std::uint8_t> key) const {
  const TFieldValue value = cursor_.ReadFieldValue(field.Desc, record);
  if (value.IsNull) return;
  key[field.Offset] = 1;
  // A value that cannot be keyed (a damaged BCD) keys as zero bytes
  // rather than as whatever the buffer held.
  if (!BuildFieldKey(field.Desc.FieldType, field.Desc.PhysicalSize, value.Bytes,
                     key.subspan(field.Offset + 1, field.Size), locale_,
                     index_.CaseInsensitive && field.IsString))
    std::fill_n(key.begin() + field.Offset + 1, field.Size, std::uint8_t{0});
}

void TCursorKeys::BuildKeyFromRecord(std::span<const std::uint8_t> record,
                                     std::span<std::uint8_t> key) const {
  const std::uint32_t length = GetKeyLength();
  if (key.size() < length) cursor_.RaiseCursorError(QUARIX_INVALIDKEY);
  if (indexNo_ == kPhysicalOrder || indexNo_ >= kIndexSlotCount || FullTextIndex()) {
    std::fill_n(key.begin(), length, std::uint8_t{0});
    if (indexNo_ == kPhysicalOrder)
      StoreLE<std::int32_t>(key.data(), cursor_.GetRecordNumber(record));
    // Full-text keys are made word by word by the full-text index itself.
    return;
  }
  // Each field clears only what its value leaves unwritten: an index build
  // makes a key of every record for every index, and clearing each key
  // whole before writing most of it again was a tenth of the key's cost.
  // The fields lie one after another from the key's start; what follows
  // the last of them and is not the RecordID is cleared at the end.
  std::uint32_t fieldsEnd = 0;
  for (const TKeyField& field : keyFields_) {
    std::uint8_t* out = key.data() + field.Offset;
    fieldsEnd = field.Offset + field.Size + 1;
    if (field.Conversion == TKeyConversion::ByDesc || record.size() < field.RecordEnd) {
      std::memset(out, 0, field.Size + 1);
      BuildFieldKeyByDesc(field, record, key);
      continue;
    }
    WriteStoredFieldKey(field.Conversion, field.Hidden, record.data() + field.ValueOffset,
                        field.Size, out);
  }
  // A non-unique key ends with the RecordID, written next.
  const std::uint32_t clearEnd = index_.Unique ? length : length - kKeySuffixSize;
  if (fieldsEnd < clearEnd) std::memset(key.data() + fieldsEnd, 0, clearEnd - fieldsEnd);
  if (!index_.Unique) IntToKeyBytes(GetRecordID(record), key.data() + keySize_ - kKeySuffixSize);
}

TRecordKeyPlan TCursorKeys::PlanRecordKeys(std::uint32_t recordSize) const {
  TRecordKeyPlan plan;
  const std::uint32_t length = GetKeyLength();
  // The RecordID that ends a key lies in the record's header.
  if (indexNo_ == kPhysicalOrder || indexNo_ >= kIndexSlotCount || FullTextIndex() ||
      keyFields_.empty() || recordSize < kRecordHeaderSize)
    return plan;
  std::uint32_t fieldsEnd = 0;
  for (const TKeyField& field : keyFields_) {
    if (field.Conversion == TKeyConversion::ByDesc || recordSize < field.RecordEnd) return plan;
    plan.steps_.push_back({.ValueOffset = field.ValueOffset,
                           .Out = field.Offset,
                           .Size = field.Size,
                           .Conversion = field.Conversion,
                           .Hidden = field.Hidden});
    fieldsEnd = field.Offset + field.Size + 1;
  }
  const std::uint32_t clearEnd = index_.Unique ? length : length - kKeySuffixSize;
  plan.clearFrom_ = fieldsEnd;
  plan.clearTo_ = std::max(fieldsEnd, clearEnd);
  plan.suffix_ = !index_.Unique;
  plan.suffixAt_ = keySize_ - kKeySuffixSize;
  plan.valid_ = true;
  return plan;
}

bool TCursorKeys::CurrentRecordMatchesKey(std::span<const std::uint8_t> key,
                                          std::uint32_t n) const {
  const std::uint32_t length = GetKeyLength();
  if (key.size() < std::min(n, length)) return false;
  TKeyBuffer own{};
  BuildKeyFromRecord(cursor_.currentRecord_, own);
  return CompareKeys(own.data(), key.data(), std::min(n, length)) == 0;
}

// ---- Comparing ----

int TCursorKeys::CompareTextKeys(const std::uint8_t* a, const std::uint8_t* b) const {
  int result = CompareBytes(a, b, kTextWordOffset, false);
  if (result != 0) return result;
  result = Sign(LocaleCompareText(locale_, reinterpret_cast<const char*>(a + kTextWordOffset),
                                  reinterpret_cast<const char*>(b + kTextWordOffset), false,
                                  static_cast<int>(kTextWordLength)));
  if (result != 0) return result;
  return CompareBytes(a + kTextIdOffset, b + kTextIdOffset, kKeySuffixSize, false);
}

int TCursorKeys::CompareKeyFields(const std::uint8_t* a, const std::uint8_t* b,
                                  std::uint32_t n) const {
  // The fields lie one after another from the key's start, so where each
  // compares as bytes the whole prefix does.
  if (keyBytewise_) return CompareBytes(a, b, n, false);
  std::uint32_t consumed = 0;
  for (const TKeyField& field : keyFields_) {
    if (consumed >= n) return 0;
    const std::uint8_t* x = a + field.Offset;
    const std::uint8_t* y = b + field.Offset;
    if (field.IsString && locale_ != 0) {
      int result = CompareBytes(x, y, 1, field.Descending);
      if (result != 0) return result;
      const std::uint32_t chars = std::min(field.Size, n - consumed - 1);
      if (chars > 0) {
        result = Sign(LocaleCompareText(locale_, reinterpret_cast<const char*>(x + 1),
                                        reinterpret_cast<const char*>(y + 1), false,
                                        static_cast<int>(chars)));
        if (field.Descending) result = -result;
        if (result != 0) return result;
      }
      consumed += chars + 1;
    } else {
      const std::uint32_t length = std::min(field.Size + 1, n - consumed);
      const int result = CompareBytes(x, y, length, field.Descending);
      if (result != 0) return result;
      consumed += length;
    }
  }
  if (consumed < n) return CompareBytes(a + consumed, b + consumed, n - consumed, false);
  return 0;
}

int TCursorKeys::CompareKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) const {
  if (indexNo_ == kPhysicalOrder) {
    const std::int32_t x = LoadLE<std::int32_t>(a);
    const std::int32_t y = LoadLE<std::int32_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (FullTextIndex()) return CompareTextKeys(a, b);
  return CompareKeyFields(a, b, std::min(n, keySize_));
}

// ---- Lowest and highest keys ----

void TCursorKeys::FillSpan(std::uint8_t* key, const TKeyField& field, std::uint32_t from,
                           bool high) const {
  const bool top = high != field.Descending;
  const std::uint8_t value = field.IsString ? (top ? HighestChar() : LowestChar())
                                            : (top ? std::uint8_t{0xFF} : std::uint8_t{0x00});
  const std::uint32_t end = field.Offset + field.Size + 1;
  std::fill(key + std::max(from, field.Offset), key + end, value);
}

void TCursorKeys::FillLowKey(std::span<std::uint8_t> key, std::uint32_t position) const {
  FillKeyFrom(key, position, false);
}

void TCursorKeys::FillHighKey(std::span<std::uint8_t> key, std::uint32_t position) const {
  FillKeyFrom(key, position, true);
}

// The key's bytes from the position on become the lowest or the highest a
// key can hold, field by field, so that a range over a prefix takes in every
// key that starts with it.
void TCursorKeys::FillKeyFrom(std::span<std::uint8_t> key, std::uint32_t position,
                              bool high) const {
  if (key.size() < keySize_) cursor_.RaiseCursorError(QUARIX_INVALIDKEY);
  const std::uint8_t pad = high ? std::uint8_t{0xFF} : std::uint8_t{0x00};
  if (FullTextIndex()) {
    const std::uint32_t kept = std::min(position > 0 ? position - 1 : 0, kTextWordLength);
    std::fill_n(key.begin() + kTextWordOffset + kept, kTextWordLength - kept,
                high ? HighestChar() : LowestChar());
    std::fill_n(key.begin() + kTextIdOffset, kKeySuffixSize, pad);
    return;
  }
  std::uint32_t end = 0;
  for (const TKeyField& field : keyFields_) {
    end = field.Offset + field.Size + 1;
    if (end > position) FillSpan(key.data(), field, position, high);
  }
  if (keySize_ > std::max(end, position))
    std::fill(key.begin() + std::max(end, position), key.begin() + keySize_, pad);
}

void TCursorKeys::SetLowestKey(std::span<std::uint8_t> key) const {
  if (key.size() < keySize_) cursor_.RaiseCursorError(QUARIX_INVALIDKEY);
  if (FullTextIndex()) {
    std::fill_n(key.begin(), kTextWordOffset, std::uint8_t{0x00});
    FillLowKey(key, 0);
    return;
  }
  std::fill_n(key.begin(), keySize_, std::uint8_t{0});
  for (const TKeyField& field : keyFields_) {
    FillSpan(key.data(), field, field.Offset + 1, false);
    key[field.Offset] = field.Descending ? 1 : 0;
  }
}

void TCursorKeys::SetHighestKey(std::span<std::uint8_t> key) const {
  if (key.size() < keySize_) cursor_.RaiseCursorError(QUARIX_INVALIDKEY);
  if (FullTextIndex()) {
    std::fill_n(key.begin(), kTextWordOffset, std::uint8_t{0xFF});
    FillHighKey(key, 0);
    return;
  }
  std::fill_n(key.begin(), keySize_, std::uint8_t{0xFF});
  for (const TKeyField& field : keyFields_) {
    FillSpan(key.data(), field, field.Offset + 1, true);
    key[field.Offset] = field.Descending ? 0 : 1;
  }
}

// ---- Next and prior keys ----

std::uint8_t TCursorKeys::NextChar(std::uint8_t c) const {
  const auto at = std::find(charOrder_.begin(), charOrder_.end(), c);
  std::size_t position =
      at == charOrder_.end() ? 0 : static_cast<std::size_t>(at - charOrder_.begin());
  while (++position < charOrder_.size()) {
    const std::uint8_t candidate = charOrder_[position];
    if (LocaleCompareChar(locale_, static_cast<char>(candidate), static_cast<char>(c)) != 0)
      return candidate;
  }
  return HighestChar();
}

std::uint8_t TCursorKeys::PriorChar(std::uint8_t c) const {
  const auto at = std::find(charOrder_.begin(), charOrder_.end(), c);
  std::size_t position =
      at == charOrder_.end() ? 0 : static_cast<std::size_t>(at - charOrder_.begin());
  while (position-- > 0) {
    const std::uint8_t candidate = charOrder_[position];
    if (LocaleCompareChar(locale_, static_cast<char>(candidate), static_cast<char>(c)) != 0)
      return candidate;
  }
  return LowestChar();
}

bool TCursorKeys::StepKeyUp(std::span<std::uint8_t> key, std::uint32_t position,
                            std::uint32_t length, bool descending, bool isString) const {
  // "Top" is where a byte can rise no further in index order.
  auto topOf = [&](std::uint32_t at) -> std::uint8_t {
    if (isString && at > 0) return descending ? LowestChar() : HighestChar();
    return descending ? 0x00 : 0xFF;
  };
  auto bottomOf = [&](std::uint32_t at) -> std::uint8_t {
    if (isString && at > 0) return descending ? HighestChar() : LowestChar();
    return descending ? 0xFF : 0x00;
  };
  std::uint32_t at = position;
  while (at > 0 && key[at] == topOf(at)) {
    key[at] = bottomOf(at);
    --at;
  }
  if (key[at] == topOf(at)) {
    for (std::uint32_t i = 0; i <= length; ++i) key[i] = topOf(i);
    return false;
  }
  if (isString && at > 0)
    key[at] = descending ? PriorChar(key[at]) : NextChar(key[at]);
  else
    key[at] = descending ? static_cast<std::uint8_t>(key[at] - 1)
                         : static_cast<std::uint8_t>(key[at] + 1);
  return true;
}

bool TCursorKeys::StepKeyDown(std::span<std::uint8_t> key, std::uint32_t position,
                              std::uint32_t length, bool descending, bool isString) const {
  // Stepping down an ascending field is stepping up the same field taken as
  // descending, and the other way round.
  return StepKeyUp(key, position, length, !descending, isString);
}

bool TCursorKeys::StepTextCase(std::uint8_t* text, std::uint32_t length, bool up) const {
  // Under a locale, texts with the same letters sort by the case of the
  // first letter that differs, lower before upper. The next such text turns
  // the last lower-case letter that has an upper-case form to upper case and
  // every letter after it to lower case; the prior one the other way round.
  auto caseOf = [&](std::uint8_t c, bool upper) {
    char one[2] = {static_cast<char>(c), 0};
    if (upper)
      LocaleUpperCase(locale_, one);
    else
      LocaleLowerCase(locale_, one);
    return static_cast<std::uint8_t>(one[0]);
  };
  for (std::uint32_t i = length; i-- > 0;) {
    const std::uint8_t turned = caseOf(text[i], up);
    if (turned == text[i]) continue;
    text[i] = turned;
    for (std::uint32_t j = i + 1; j < length; ++j) text[j] = caseOf(text[j], !up);
    return true;
  }
  return false;
}

void TCursorKeys::StepText(std::span<std::uint8_t> key, std::uint32_t length, bool up) const {
  std::uint8_t* text = key.data() + 1;
  const auto used =
      static_cast<std::uint32_t>(strnlen(reinterpret_cast<const char*>(text), length - 1));
  if (StepTextCase(text, used, up)) return;
  if (up && used < length - 1) {
    // All letters upper case already: the next text is the shortest longer
    // one, the text followed by the lowest character there is.
    text[used] = charOrder_[1];
    return;
  }
  // Otherwise the last character steps through the locale's order until the
  // key moves, as several characters may sort as one.
  TKeyBuffer start{};
  std::copy_n(key.begin(), keySize_, start.begin());
  const std::uint32_t position = up && used > 0 ? used : length - 1;
  const std::string before(reinterpret_cast<const char*>(start.data() + 1), used);
  for (int step = 0; step < kMaxLocaleSteps; ++step) {
    const bool moved = up ? StepKeyUp(key, position, length, false, true)
                          : StepKeyDown(key, position, length, false, true);
    if (!moved) return;
    const int c = LocaleCompareText(locale_, reinterpret_cast<const char*>(text), before.c_str(),
                                    false, static_cast<int>(length - 1));
    if (up ? c > 0 : c < 0) return;
  }
}

void TCursorKeys::NextKey(std::span<std::uint8_t> key, std::uint32_t compareLength,
                          TFieldType fieldType) const {
  if (keyFields_.empty() || compareLength == 0) return;
  const TKeyField& field = keyFields_.front();
  const bool isString = fieldType == ftString;
  const std::uint32_t length = std::min(compareLength, field.Size);
  if (key.size() < std::max<std::size_t>(keySize_, length + 1))
    cursor_.RaiseCursorError(QUARIX_INVALIDKEY);
  if (isString && locale_ != 0 && length > 1 && key[0] == 1) {
    StepText(key, length, !field.Descending);
    return;
  }
  StepKeyUp(key, isString ? length - 1 : length, length, field.Descending, isString);
}

void TCursorKeys::PriorKey(std::span<std::uint8_t> key, std::uint32_t compareLength,
                           TFieldType fieldType) const {
  if (keyFields_.empty() || compareLength == 0) return;
  const TKeyField& field = keyFields_.front();
  const bool isString = fieldType == ftString;
  const std::uint32_t length = std::min(compareLength, field.Size);
  if (key.size() < std::max<std::size_t>(keySize_, length + 1))
    cursor_.RaiseCursorError(QUARIX_INVALIDKEY);
  if (isString && locale_ != 0 && length > 1 && key[0] == 1) {
    StepText(key, length, field.Descending);
    return;
  }
  StepKeyDown(key, isString ? length - 1 : length, length, field.Descending, isString);
}

// ---- Ranges of conditions ----

bool TCursorKeys::StrictTextRangeByExclusion(TFieldType fieldType, std::uint8_t op) const {
  // Under a locale a character may sort as several (or as none), so the
  // character order cannot name the key next to a text for certain; the
  // range then takes the constant's own keys out of the inclusive one.
  return fieldType == ftString && locale_ != 0 && (op == ocGreater || op == ocLess);
}

void TCursorKeys::BuildConditionRange(std::uint8_t op, TFieldType fieldType, bool keepNull,
                                      bool constantIsNull, std::span<std::uint8_t> low,
                                      std::span<std::uint8_t> high, std::uint32_t partialLength,
                                      std::uint32_t keyFieldSize) const {
  if (low.size() < keySize_ || high.size() < keySize_ || keyFields_.empty())
    cursor_.RaiseCursorError(QUARIX_INVALIDKEY);
  const bool isString = fieldType == ftString;
  const bool descending = keyFields_.front().Descending;
  const std::uint32_t compareLength = partialLength != 0 ? partialLength + 1 : keyFieldSize;
  auto swapKeys = [&] { std::swap_ranges(low.begin(), low.begin() + keySize_, high.begin()); };

  if (!isString && constantIsNull && (op == ocGreaterEqual || op == ocLessEqual)) op = ocEqual;
  switch (op) {
    case ocBetween:
    case ocNotBetween:
      if (descending) swapKeys();
      break;
    case ocGreater:
    case ocLess:
    case ocGreaterEqual:
    case ocLessEqual: {
      if (descending) {
        if (op == ocGreater)
          op = ocLess;
        else if (op == ocLess)
          op = ocGreater;
        else if (op == ocGreaterEqual)
          op = ocLessEqual;
        else
          op = ocGreaterEqual;
      }
      if (constantIsNull && ((op == ocGreater && !descending) || (op == ocLess && descending)))
        low[0] = 1;
      if (op == ocGreater && !constantIsNull) NextKey(low, compareLength, fieldType);
      if (op == ocLess && !constantIsNull) PriorKey(low, compareLength, fieldType);
      const bool open = op == ocLess || op == ocLessEqual;
      if (open) {
        std::copy_n(low.begin(), keySize_, high.begin());
        SetLowestKey(low);
      } else {
        SetHighestKey(high);
      }
      // NULL keys are left out on the open side only: the constant's side
      // keeps the flag a step may have carried into, which puts a range past
      // the largest value, or below the smallest, out of reach.
      if (!keepNull && !isString && (op == ocGreater || op == ocLess || !constantIsNull)) {
        const std::span<std::uint8_t> side = open ? low : high;
        if (side[0] == 0) side[0] = 1;
      }
      break;
    }
    default:
      std::copy_n(low.begin(), keySize_, high.begin());
      if (op == ocNotEqual && constantIsNull) {
        low[0] = 1;
        high[0] = 1;
      }
      break;
  }
  const std::uint32_t from =
      constantIsNull ? 1 : (partialLength != 0 ? partialLength + 1 : keyFieldSize + 1);
  FillLowKey(low, from);
  FillHighKey(high, from);
}

std::int32_t TCursorKeys::EstimateCondition(std::uint8_t op, const TExpToken& column,
                                            std::uint32_t partialLength, const TExpToken* constant,
                                            bool keepConstantCase) {
  const TFieldDesc& field = cursor_.TableFieldDescByNumber(column.fieldNumber);
  const bool isString = field.FieldType == ftString;
  const bool constantIsNull = constant == nullptr || constant->isNull;
  if (constantIsNull &&
      (((op == ocGreater || op == ocLess) && !isString) || (op == ocLess && isString)))
    return 0;
  TKeyBuffer constantKey{};
  if (!constantIsNull) {
    // The constant in record form, zero-filled to the field's size.
    std::vector<std::uint8_t> value(std::max<std::size_t>(field.PhysicalSize, 1), 0);
    const auto available = static_cast<std::size_t>(
        std::clamp<std::int32_t>(constant->size, 0, constant->ValueCapacity()));
    std::copy_n(constant->Value(), std::min(available, value.size()), value.begin());
    if (isString && !value.empty()) value.back() = 0;
    constantKey[0] = 1;
    const std::uint32_t size = GetKeyFieldSize(field);
    if (size + 1 <= constantKey.size())
      BuildFieldKey(field.FieldType, field.PhysicalSize, value,
                    std::span<std::uint8_t>(constantKey).subspan(1, size), locale_,
                    index_.CaseInsensitive && isString && !keepConstantCase);
  }
  const std::uint32_t keyFieldSize = GetKeyFieldSize(field);
  auto inclusive = [&](std::uint8_t code, bool keepNull) {
    TKeyBuffer low = constantKey;
    TKeyBuffer high{};
    BuildConditionRange(code, field.FieldType, keepNull, constantIsNull, low, high, partialLength,
                        keyFieldSize);
    return cursor_.CountKeyRange(low, high);
  };
  auto count = [&](std::uint8_t code, bool keepNull) {
    if (constantIsNull || !StrictTextRangeByExclusion(field.FieldType, code))
      return inclusive(code, keepNull);
    return inclusive(code == ocGreater ? ocGreaterEqual : ocLessEqual, keepNull) -
           inclusive(ocEqual, false);
  };
  if (op == ocNotEqual && !constantIsNull) {
    if (partialLength != 0) return cursor_.GetPhysicalRecordCount() - count(ocEqual, false);
    return count(ocLess, true) + count(ocGreater, true);
  }
  return count(op, false);
}

// ---- Choosing an index ----

bool TCursorKeys::IndexMatchesFields(const TIndexDesc& requested, const TIndexDesc& index,
                                     bool compareDescending, bool prefixAllowed) const {
  if (!prefixAllowed && requested.FieldCount != index.FieldCount) return false;
  if (compareDescending && requested.Descending != index.Descending) return false;
  bool anyString = false;
  for (std::uint32_t i = 0; i < kMaxIndexKeyFields && requested.FieldNumbers[i] != 0; ++i) {
    const TFieldDesc* desc = cursor_.FindTableFieldByNumber(requested.FieldNumbers[i]);
    if (desc != nullptr && desc->FieldType == ftString) anyString = true;
  }
  if (anyString && requested.CaseInsensitive != index.CaseInsensitive) return false;
  for (std::uint32_t i = 0; i < kMaxIndexKeyFields && requested.FieldNumbers[i] != 0; ++i) {
    if (index.FieldNumbers[i] != requested.FieldNumbers[i]) return false;
    if (compareDescending && index.DescendingFields[i] != requested.DescendingFields[i])
      return false;
  }
  return true;
}

bool TCursorKeys::FindIndexForFields(std::uint32_t fieldCount,
                                     std::span<const std::int16_t> fieldNumbers,
                                     bool compareDescending, bool caseInsensitive,
                                     std::uint8_t& indexNo) {
  TIndexDesc requested;
  const std::uint32_t count = std::min<std::uint32_t>(
      {fieldCount, kMaxIndexKeyFields, static_cast<std::uint32_t>(fieldNumbers.size())});
  requested.FieldCount = static_cast<std::uint8_t>(count);
  std::copy_n(fieldNumbers.begin(), count, requested.FieldNumbers.begin());
  requested.CaseInsensitive = caseInsensitive;
  const TDataTable& table = cursor_.Table();
  for (std::uint32_t slot = 0; slot <= table.GetIndexCount(); ++slot) {
    if (IndexMatchesFields(requested, table.GetIndexDesc(slot), compareDescending, true)) {
      indexNo = static_cast<std::uint8_t>(slot);
      return true;
    }
  }
  return false;
}

bool TCursorKeys::IndexExists(std::string_view name) const {
  const TDataTable& table = cursor_.Table();
  for (std::uint32_t slot = 0; slot <= table.GetIndexCount(); ++slot) {
    if (SameTextFold(table.GetIndexDesc(slot).Name, name)) return true;
  }
  return false;
}

std::uint32_t TCursorKeys::PrefixLength(std::uint32_t fieldCount,
                                        std::uint32_t partialLength) const {
  std::uint32_t length = 0;
  const std::uint32_t fields =
      fieldCount == 0 && partialLength == 0
          ? static_cast<std::uint32_t>(keyFields_.size())
          : std::min<std::uint32_t>(fieldCount, static_cast<std::uint32_t>(keyFields_.size()));
  for (std::uint32_t i = 0; i < fields; ++i) length += keyFields_[i].Size + 1;
  if (partialLength != 0 && fields < keyFields_.size())
    length += std::min(partialLength, keyFields_[fields].Size) + 1;
  return std::min(length, keySize_);
}

}  // namespace quarix
