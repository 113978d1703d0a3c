// Field values of record buffers: reading and writing them, the table's
// default values, the required, minimum and maximum checks, auto-increment
// values and the record hash; and the lookups of field descriptors.
#include "engine/cursor/cursor_fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/crypto/md5_lanes.h"
#include "engine/core/data_table.h"
#include "engine/core/format/counters.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/os/os_locale.h"
#include "engine/core/os/os_time.h"
#include "engine/core/storage/blob_file.h"
#include "engine/core/storage/data_file.h"
#include "engine/core/text/convert_error.h"
#include "engine/core/text/number_text.h"
#include "engine/core/text/text_forms.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/data_cursor.h"
#include "engine/expr/exp_token.h"
#include "platform/db/bcd.h"
#include "platform/db/charset.h"
#include "platform/db/rounding.h"

namespace quarix {

namespace {

int Sign(long double difference) noexcept { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }

// The number is compared as a signed 16-bit value, the same form FindCursorFieldByNumber uses.
// ReadFieldValue and WriteFieldValue branch on this test, because a hidden field has no flag byte
// in front of its value and is not written through here.
bool IsHiddenField(const TFieldDesc& desc) noexcept {
  const auto number = static_cast<std::int16_t>(desc.FieldNo);
  return number == kRecordIDFieldNo || number == kRecordHashFieldNo;
}

// A BLOB field keeps a four-byte reference in the record, so its PhysicalSize is not used. The
// flag byte is not counted: a field takes ValueSize plus one bytes from its RecordOffset on.
std::uint32_t ValueSize(const TFieldDesc& desc) noexcept {
  return desc.FieldType == ftBlob ? 4u : desc.PhysicalSize;
}

// The integer of a text; the field's own range is checked by the caller.
std::int64_t IntegerOfText(std::string_view text) {
  std::int64_t value = 0;
  // Blanks around the number are accepted, while the error carries the text as it was given.
  // Parsing into 64 bits first lets the callers refuse a value too large for a narrower field
  // instead of cutting it.
  if (!TryTextToInt64(TrimBlanks(text), value))
    throw MakeConvertError(text, "is not a valid integer value");
  return value;
}

double FloatOfText(std::string_view text) { return AnsiStrToFloat(TrimBlanks(text)); }

}  // namespace

// ---- Descriptor lookups ----

const TFieldDesc& TCursorFields::GetCursorFieldDesc(int position) const {
  // The hidden numbers are tested before the range check, since they do not count as positions in
  // the field list.
  if (position == kRecordIDFieldNo) return RecordIDFieldDesc();
  if (position == kRecordHashFieldNo) return RecordHashFieldDesc();
  if (position < 1) cursor_.RaiseCursorError(QUARIX_OUTOFRANGE, {.Message = std::to_string(position)});
  return FieldAt(static_cast<std::size_t>(position));
}

const TFieldDesc& TCursorFields::GetTableFieldDesc(int position) const {
  const TFieldDesc* desc = cursor_.Table().GetFieldDesc(position);
  if (desc == nullptr) cursor_.RaiseCursorError(QUARIX_OUTOFRANGE, {.Message = std::to_string(position)});
  return *desc;
}

// The search goes by FieldNo, not by position, and gives null when nothing matches. A pointer to a
// listed field points into fields_, so it must not be kept across a replacement of the list.
const TFieldDesc* TCursorFields::FindCursorFieldByNumber(int number) const {
  if (number == kRecordIDFieldNo) return &RecordIDFieldDesc();
  if (number == kRecordHashFieldNo) return &RecordHashFieldDesc();
  for (const TFieldDesc& field : fields_)
    if (static_cast<std::int16_t>(field.FieldNo) == number) return &field;
  return nullptr;
}

const TFieldDesc* TCursorFields::FindTableFieldByNumber(int number) const {
  if (cursor_.table_ == nullptr) return nullptr;
  // Outside a restructure target the number serves as a position in the table. In a restructure
  // target it is looked up as a field number, except that a negative one still goes to
  // GetFieldDesc.
  if (!cursor_.restructureTarget_ || number < 0) return cursor_.table_->GetFieldDesc(number);
  return cursor_.table_->FindFieldByNumber(number);
}

const TFieldDesc& TCursorFields::FieldDescByNumber(int number) const {
  // The cursor-side counterpart of FindTableFieldByNumber: a restructure target matches FieldNo,
  // any other cursor takes the number as a position. Code that passes numbers on must not assume
  // that the two agree.
  if (cursor_.restructureTarget_) {
    const TFieldDesc* desc = FindCursorFieldByNumber(number);
    if (desc == nullptr) cursor_.RaiseCursorError(QUARIX_OUTOFRANGE, {.Message = std::to_string(number)});
    return *desc;
  }
  return GetCursorFieldDesc(number);
}

const TFieldDesc& TCursorFields::TableFieldDescByNumber(int number) const {
  const TFieldDesc* desc = FindTableFieldByNumber(number);
  if (desc == nullptr) cursor_.RaiseCursorError(QUARIX_OUTOFRANGE, {.Message = std::to_string(number)});
  return *desc;
}

const TFieldDesc& TCursorFields::FieldDescByName(std::string_view name) const {
  for (const TFieldDesc& field : fields_)
    if (SameTextFold(field.Name, name)) return field;
  cursor_.RaiseCursorError(QUARIX_OUTOFRANGE, {.FieldName = name, .Message = name});
}

bool TCursorFields::HasField(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const TFieldDesc& field) { return SameTextFold(field.Name, name); });
}

// The cursor's own list decides first. A name that is not in fields_, or that belongs to a
// computed field there, gives null even if the table has a field of that name.
const TFieldDesc* TCursorFields::TableFieldDescByName(std::string_view name) const {
  if (cursor_.table_ == nullptr) return nullptr;
  for (const TFieldDesc& field : fields_) {
    if (!SameTextFold(field.Name, name)) continue;
    if (field.Computed) return nullptr;
    return cursor_.table_->FindFieldByName(name);
  }
  return nullptr;
}

int TCursorFields::TableFieldNumberByName(std::string_view name) const {
  // Asks the table and not fields_, so a field left out of the cursor's list can be found too.
  return cursor_.Table().GetFieldNumber(name);
}

bool TCursorFields::SetTableFieldDesc(int position, const TFieldDesc& desc) {
  if (!cursor_.Table().SetFieldDesc(position, desc)) return false;
  if (position >= 1 && static_cast<std::size_t>(position) <= fields_.size() &&
      !fields_[static_cast<std::size_t>(position) - 1].Computed) {
    // The cursor's copy is refreshed from what the table now holds, not from the argument, so both
    // sides show the same descriptor. A computed field at that position is left alone, as it does
    // not come from the table.
    const TFieldDesc* stored = cursor_.table_->GetFieldDesc(position);
    if (stored != nullptr) fields_[static_cast<std::size_t>(position) - 1] = *stored;
  }
  return true;
}

// ---- Reading and writing values ----

TFieldValue TCursorFields::ReadFieldValue(const TFieldDesc& desc,
                                        std::span<const std::uint8_t> record) const {
  // A hidden field's value starts right at its RecordOffset, with no flag byte, and is never
  // reported as NULL when it fits. It is also exempt from the rule below that a value lies behind
  // the record header.
  if (IsHiddenField(desc)) {
    if (std::size_t{desc.RecordOffset} + desc.PhysicalSize > record.size()) return {};
    return {false, record.subspan(desc.RecordOffset, desc.PhysicalSize)};
  }
  const std::uint32_t size = ValueSize(desc);
  if (desc.RecordOffset < kRecordHeaderSize ||
      std::size_t{desc.RecordOffset} + 1 + size > record.size())
    return {};
  // A flag byte of 0 means NULL. With offset 40 and a four-byte value, the flag is byte 40 and the
  // value bytes 41 to 44, so the record needs at least 45 bytes. The returned bytes are a view
  // into the caller's buffer: they live no longer than it does, and a later write to the field
  // shows through them.
  return {record[desc.RecordOffset] == 0, record.subspan(desc.RecordOffset + 1u, size)};
}

void TCursorFields::WriteFieldValue(const TFieldDesc& desc, std::span<std::uint8_t> record,
                                  bool blobEmpty, bool allowComputed, const std::uint8_t* value) {
  // Writes to hidden fields, and to computed fields without allowComputed, are dropped silently.
  // Only WriteComputedValue passes allowComputed in this code, so PutFieldValue on a computed
  // field changes nothing and raises nothing.
  if (IsHiddenField(desc) || (desc.Computed && !allowComputed)) return;
  const std::uint32_t size = ValueSize(desc);
  if (desc.RecordOffset < kRecordHeaderSize ||
      std::size_t{desc.RecordOffset} + 1 + size > record.size())
    cursor_.RaiseCursorError(QUARIX_OUTOFRANGE, {.FieldName = desc.Name});
  std::uint8_t& flag = record[desc.RecordOffset];
  std::uint8_t* bytes = record.data() + desc.RecordOffset + 1;
  if (value == nullptr) {
    // The value bytes are zeroed along with the flag, so nothing of the old value stays behind a
    // NULL, and the record's bytes do not depend on what the field held before.
    std::memset(bytes, 0, size);
    flag = 0;
  } else {
    switch (desc.FieldType) {
      case ftString: {
        // One byte is kept for the terminating zero. With a size of 6 the room is 5: "abc"
        // followed by two blanks is stored as three letters and three zeros, while an fstFixed
        // field keeps the blanks and gets one zero.
        const std::size_t room = size > 0 ? size - 1u : 0u;
        // Every row written passes here: the text is measured and trimmed
        // in place, and copied only when its case changes.
        const char* text = reinterpret_cast<const char*>(value);
        // The length is bounded before trimming, so text without a terminator is read for no more
        // than the field's room. Blanks are then removed from the end of the cut text, and text of
        // blanks alone comes down to length 0 unless the field is fstFixed.
        std::size_t length = strnlen(text, room);
        if (desc.SubType != fstFixed)
          while (length > 0 && text[length - 1] == ' ') --length;
        std::string cased;
        if (desc.CharCase == TFieldCharCase::Upper)
          cased = LocaleUpperCase(cursor_.locale_, std::string_view(text, length));
        else if (desc.CharCase == TFieldCharCase::Lower)
          cased = LocaleLowerCase(cursor_.locale_, std::string_view(text, length));
        if (desc.CharCase == TFieldCharCase::Upper || desc.CharCase == TFieldCharCase::Lower) {
          text = cased.data();
          length = cased.size();
        }
        // Changing case can change the number of bytes, so the limit is applied a second time.
        // Without it a longer result would run over the terminator and into the next field.
        length = std::min(length, room);
        // The value may be read from the record itself.
        std::memmove(bytes, text, length);
        // Everything behind the text is cleared, so equal strings leave equal bytes whatever was
        // stored before. This matters because the record hash can be taken over the plain bytes.
        std::memset(bytes + length, 0, size - length);
        // An empty string is stored as NULL.
        flag = length == 0 ? 0 : 1;
        break;
      }
      case ftBlob: {
        std::memcpy(bytes, value, 4);
        const std::int32_t reference = LoadLE<std::int32_t>(bytes);
        // A reference of 0 is NULL and a positive one is a value. A negative one says nothing
        // about content by itself, so the caller's blobEmpty decides: -3 with blobEmpty true gives
        // flag 0, and with false gives flag 1.
        flag = (reference < 0 ? blobEmpty : reference == 0) ? 0 : 1;
        break;
      }
      case ftBoolean: {
        // Any nonzero input is stored as 1, so true has a single form in the record; an input of
        // 0xFFFF is written as 1.
        const bool on = LoadLE<std::uint16_t>(value) != 0;
        StoreLE<std::uint16_t>(bytes, on ? 1 : 0);
        flag = 1;
        break;
      }
      default:
        std::memcpy(bytes, value, size);
        flag = 1;
        break;
    }
  }
  // Every value set passes here: the call is spared where nothing is
  // computed.
  if (!desc.Computed && hasComputed_) CalculateFields(record);
}

// Stores an evaluated result in a computed field, through WriteFieldValue with allowComputed set.
// Strings go as zero-terminated text and so get the same trimming, case change and empty-to-NULL
// rule as any other string.
void TCursorFields::WriteComputedValue(const TFieldDesc& desc, std::span<std::uint8_t> record,
                                     const TExpToken& value) {
  if (desc.FieldType == ftString) {
    const std::string text = value.StringValue();
    WriteFieldValue(desc, record, false, true, reinterpret_cast<const std::uint8_t*>(text.c_str()));
    return;
  }
  // A result shorter than the field's value cannot be copied as it is.
  if (value.ValueCapacity() < static_cast<std::int32_t>(ValueSize(desc)) ||
      value.size < static_cast<std::int32_t>(std::min<std::uint32_t>(ValueSize(desc), 1))) {
    // WriteFieldValue copies a full ValueSize bytes, so a smaller result would be read past its
    // end. Such a result is stored as NULL, and so is one whose size is 0 for a field that has
    // value bytes.
    WriteFieldValue(desc, record, false, true, nullptr);
    return;
  }
  WriteFieldValue(desc, record, false, true, value.Value());
}

TFieldValue TCursorFields::GetFieldValue(int fieldNo, std::span<const std::uint8_t> record) const {
  return ReadFieldValue(FieldDescByNumber(fieldNo), record);
}

void TCursorFields::PutFieldValue(int fieldNo, std::span<std::uint8_t> record,
                                const std::uint8_t* value, bool blobEmpty) {
  WriteFieldValue(FieldDescByNumber(fieldNo), record, blobEmpty, false, value);
}

TFieldValue TCursorFields::GetTableFieldValue(int fieldNo,
                                            std::span<const std::uint8_t> record) const {
  return ReadFieldValue(TableFieldDescByNumber(fieldNo), record);
}

void TCursorFields::PutTableFieldValue(int fieldNo, std::span<std::uint8_t> record,
                                     const std::uint8_t* value, bool blobEmpty) {
  WriteFieldValue(TableFieldDescByNumber(fieldNo), record, blobEmpty, false, value);
}

// All flag bytes become 0, so every ordinary field reads as NULL afterwards. The header is cleared
// as well, and a buffer longer than recordSize_ keeps its remaining bytes.
void TCursorFields::ClearRecordBuffer(std::span<std::uint8_t> record) const {
  std::fill_n(record.begin(), std::min<std::size_t>(record.size(), recordSize_), std::uint8_t{0});
}

// ---- Default values ----

void TCursorFields::ConvertDefault(const TFieldDesc& desc, std::string_view text,
                                 std::span<std::uint8_t> record) {
  // The clock is read once per call, so a date part and a time part are taken from the same
  // instant. A now of 45000.75 gives the day 45000 and the time 0.75.
  const TDateTime now = clock_ != nullptr ? clock_() : OSGetLocalDateTime();
  // Values go through WriteFieldValue, so defaults follow the same trimming, case and NULL rules
  // as values set by a caller, and computed fields are evaluated again after each one.
  auto put = [&](const void* bytes) {
    WriteFieldValue(desc, record, false, false, static_cast<const std::uint8_t*>(bytes));
  };
  auto failed = [&](std::string_view what) { throw MakeConvertError(text, what); };
  auto is = [&](std::string_view word) { return SameTextFold(TrimBlanks(text), word); };
  switch (desc.FieldType) {
    case ftString: {
      // The keyword is recognized with blanks around it, but any other text is passed on as it
      // stands, leading blanks included. A new GUID is made on each call, so every record gets its
      // own.
      const std::string value = is("CURRENT_GUID") ? NewGUIDText() : std::string(text);
      put(value.c_str());
      return;
    }
    case ftDate: {
      const TDateTime day = is("CURRENT_DATE") ? std::floor(now) : AnsiStrToDate(text);
      std::int32_t stored = 0;
      if (!DateTimeToStoredDate(day, stored)) failed("is not a valid date");
      put(&stored);
      return;
    }
    case ftTime: {
      const TDateTime time = is("CURRENT_TIME") ? now - std::floor(now) : AnsiStrToTime(text);
      std::int32_t stored = 0;
      if (!DateTimeToStoredTime(time, stored)) failed("is not a valid time");
      put(&stored);
      return;
    }
    case ftTimeStamp: {
      TDateTime stamp = 0;
      if (is("CURRENT_TIMESTAMP"))
        stamp = now;
      else if (is("CURRENT_DATE"))
        stamp = std::floor(now);
      else if (is("CURRENT_TIME"))
        stamp = now - std::floor(now);
      else
        stamp = AnsiStrToDateTime(text);
      double stored = 0;
      if (!DateTimeToStoredTimeStamp(stamp, stored)) failed("is not a valid date and time");
      put(&stored);
      return;
    }
    case ftBoolean: {
      const std::uint16_t value = AnsiStrToBool(TrimBlanks(text)) ? 1 : 0;
      put(&value);
      return;
    }
    case ftSmallInt: {
      const std::int64_t value = IntegerOfText(text);
      // The range is checked before the cast. Without it a default of 40000 would be stored as
      // -25536; here it is refused as a conversion error.
      if (value < INT16_MIN || value > INT16_MAX) failed("is not a valid integer value");
      const auto stored = static_cast<std::int16_t>(value);
      put(&stored);
      return;
    }
    case ftWord: {
      const std::int64_t value = IntegerOfText(text);
      // Negative numbers must be refused before the cast to unsigned, which would turn -1 into
      // 65535.
      if (value < 0 || value > UINT16_MAX) failed("is not a valid integer value");
      const auto stored = static_cast<std::uint16_t>(value);
      put(&stored);
      return;
    }
    case ftInteger: {
      const std::int64_t value = IntegerOfText(text);
      if (value < INT32_MIN || value > INT32_MAX) failed("is not a valid integer value");
      const auto stored = static_cast<std::int32_t>(value);
      put(&stored);
      return;
    }
    case ftLargeInt: {
      const std::int64_t value = IntegerOfText(text);
      put(&value);
      return;
    }
    case ftFloat: {
      const double value = FloatOfText(text);
      put(&value);
      return;
    }
    case ftBCD: {
      // The text becomes a currency amount first and is then packed with the field's own Scale.
      const TBcd value = CurrencyToBCD(AnsiStrToCurr(TrimBlanks(text)), desc.Scale);
      put(value.data());
      return;
    }
    default: {
      // Types without a text conversion get a value of zeros, not NULL. At least one byte is
      // allocated so that the pointer is not null, which WriteFieldValue would take as a request
      // to write NULL.
      const std::vector<std::uint8_t> zeros(std::max<std::uint32_t>(ValueSize(desc), 1), 0);
      put(zeros.data());
      return;
    }
  }
}

void TCursorFields::SetDefaultValues(std::span<std::uint8_t> record) {
  // Clearing comes first, so fields without a default end up NULL and nothing of an earlier record
  // remains. This holds even when the table has no defaults at all.
  ClearRecordBuffer(record);
  if (!hasDefaults_ || cursor_.table_ == nullptr) return;
  for (int i = 1; i <= cursor_.table_->GetFieldCount(); ++i) {
    const TFieldDesc* desc = cursor_.table_->GetFieldDesc(i);
    // BLOB fields are skipped because their record bytes are a reference, which a default text
    // cannot supply. A default that does not convert throws, leaving the fields before it already
    // filled.
    if (desc == nullptr || desc->DefaultValue.empty() || desc->FieldType == ftBlob) continue;
    ConvertDefault(*desc, desc->DefaultValue, record);
  }
}

// ---- Constraints ----

int TCursorFields::CheckBound(const TFieldDesc& desc, TFieldValue value,
                            std::string_view bound) const {
  const std::uint8_t* bytes = value.Bytes.data();
  // A value shorter than its field counts as NULL, so the loads below do not read past its bytes.
  // Apart from strings, NULL compares as 0 and therefore meets both a minimum and a maximum.
  const bool null = value.IsNull || value.Bytes.size() < ValueSize(desc);
  switch (desc.FieldType) {
    case ftString: {
      // A NULL string is compared as empty text. The stored bytes are measured only up to the
      // field's size and then copied, which gives the comparison a terminated string.
      const std::string text =
          null ? std::string()
               : std::string(reinterpret_cast<const char*>(bytes),
                             strnlen(reinterpret_cast<const char*>(bytes), value.Bytes.size()));
      const std::string limit(bound);
      return LocaleCompareText(cursor_.locale_, text.c_str(), limit.c_str(), false);
    }
    case ftDate: {
      TDateTime stored = 0;
      if (null || !StoredDateToDateTime(LoadLE<std::int32_t>(bytes), stored)) return 0;
      return Sign(static_cast<long double>(stored) - AnsiStrToDate(bound));
    }
    case ftTime: {
      TDateTime stored = 0;
      if (null || !StoredTimeToDateTime(LoadLE<std::int32_t>(bytes), stored)) return 0;
      return Sign(static_cast<long double>(stored) - AnsiStrToTime(bound));
    }
    case ftTimeStamp: {
      TDateTime stored = 0;
      if (null || !StoredTimeStampToDateTime(LoadLE<double>(bytes), stored)) return 0;
      return Sign(static_cast<long double>(stored) - AnsiStrToDateTime(bound));
    }
    case ftBoolean: {
      if (null) return 0;
      const int on = LoadLE<std::uint16_t>(bytes) != 0 ? 1 : 0;
      // False counts as 0 and true as 1, so a stored false against a bound of true gives -1.
      return on - (AnsiStrToBool(TrimBlanks(bound)) ? 1 : 0);
    }
    case ftSmallInt:
      // The difference is taken in floating point, so a value and a bound at opposite ends of the
      // range cannot overflow the integer type.
      return null ? 0
                  : Sign(static_cast<long double>(LoadLE<std::int16_t>(bytes)) -
                         IntegerOfText(bound));
    case ftWord:
      return null ? 0
                  : Sign(static_cast<long double>(LoadLE<std::uint16_t>(bytes)) -
                         IntegerOfText(bound));
    case ftInteger:
      return null ? 0
                  : Sign(static_cast<long double>(LoadLE<std::int32_t>(bytes)) -
                         IntegerOfText(bound));
    case ftLargeInt: {
      if (null) return 0;
      // Compared as integers: the difference of two 64-bit values can overflow, and a floating
      // type with 53 bits of precision would take neighbouring large values as equal.
      const std::int64_t stored = LoadLE<std::int64_t>(bytes);
      const std::int64_t limit = IntegerOfText(bound);
      return stored < limit ? -1 : (stored > limit ? 1 : 0);
    }
    case ftFloat: {
      if (null) return 0;
      double stored = LoadLE<double>(bytes);
      double limit = FloatOfText(bound);
      // Money is compared on the amount rounded to cents.
      if (desc.SubType == fstMoney) {
        // Both sides are rounded, so a stored 10.004 equals a maximum of 10.00 and passes, while
        // 10.01 is above it.
        stored = RoundFloat(stored, 2);
        limit = RoundFloat(limit, 2);
      }
      return Sign(static_cast<long double>(stored) - limit);
    }
    case ftBCD: {
      TCurrency stored = 0;
      if (null || !BCDToCurrency(bytes, stored)) return 0;
      const TCurrency limit = AnsiStrToCurr(TrimBlanks(bound));
      return stored < limit ? -1 : (stored > limit ? 1 : 0);
    }
    default:
      return 0;
  }
}

void TCursorFields::CheckConstraints(std::span<const std::uint8_t> record) const {
  if (!hasConstraints_ || cursor_.table_ == nullptr) return;
  for (int i = 1; i <= cursor_.table_->GetFieldCount(); ++i) {
    const TFieldDesc* desc = cursor_.table_->GetFieldDesc(i);
    if (desc == nullptr || (!desc->Required && desc->MinValue.empty() && desc->MaxValue.empty()))
      continue;
    const TFieldValue value = ReadFieldValue(*desc, record);
    // This test has to precede the skipping of NULL values below, or a required field left NULL
    // would pass.
    if (desc->Required && value.IsNull) cursor_.RaiseCursorError(QUARIX_REQDERR, {.FieldName = desc->Name});
    // A NULL string is checked as the empty string.
    if (value.IsNull && desc->FieldType != ftString) continue;
    // Both bounds are inclusive, since only a result strictly below 0 here or above 0 for the
    // maximum raises. With bounds 1 and 4, the value 4 passes and 5 raises QUARIX_MAXVALERR.
    if (!desc->MinValue.empty() && CheckBound(*desc, value, desc->MinValue) < 0)
      cursor_.RaiseCursorError(QUARIX_MINVALERR, {.FieldName = desc->Name});
    if (!desc->MaxValue.empty() && CheckBound(*desc, value, desc->MaxValue) > 0)
      cursor_.RaiseCursorError(QUARIX_MAXVALERR, {.FieldName = desc->Name});
  }
}

// ---- Counters and the record hash ----

bool TCursorFields::AssignAutoIncValues(std::span<std::uint8_t> record) {
  if (!hasAutoInc_) return false;
  // The next value is worked out once, so every auto-increment field filled in this record gets
  // the same number. The counter is only read here, not stored; the result tells the caller
  // whether the number was used.
  const std::int32_t next = NextCounter(cursor_.Table().GetLastAutoIncValue());
  bool assigned = false;
  for (int i = 1; i <= cursor_.table_->GetFieldCount(); ++i) {
    const TFieldDesc* desc = cursor_.table_->GetFieldDesc(i);
    if (desc == nullptr || desc->FieldType != ftInteger || desc->SubType != fstAutoInc) continue;
    // A value already set is kept, so a caller can supply its own number for the field.
    if (!ReadFieldValue(*desc, record).IsNull) continue;
    WriteFieldValue(*desc, record, false, false, reinterpret_cast<const std::uint8_t*>(&next));
    assigned = true;
  }
  return assigned;
}

TMD5Digest TCursorFields::ComputeRecordHash(std::span<const std::uint8_t> record) const {
  // Only the physical part is hashed. Computed fields lie behind it, so their values do not affect
  // the hash.
  const std::span<const std::uint8_t> physical =
      record.first(std::min<std::size_t>(record.size(), physicalRecordSize_));
  // A result table is hashed by the cursor's own field list, other cursors by the table's stored
  // descriptors. The namespace prefix is needed, because the plain name would find this method
  // instead of the free function.
  if (cursor_.resultTable_) return quarix::ComputeRecordHash(fields_, physical);
  const TDataFileImage& image = cursor_.Table().DataFile().Image();
  // The descriptors are examined again only when their stamp differs from the one the answer was
  // found for. The stamp is stored last, so it never stands beside an answer that was not
  // completed.
  if (hashPlainFrom_ != image.DescStamp) {
    hashPlain_ = !HashZeroesFields(image.FieldDescs);
    hashPlainFrom_ = image.DescStamp;
  }
  if (hashPlain_) return ComputePlainRecordHash(physical);
  return quarix::ComputeRecordHash(image.FieldDescs, physical);
}

void TCursorFields::ComputeRecordHashes(std::span<const std::span<const std::uint8_t>> records,
                                        TMD5Digest* digests) const {
  // Only records hashed as their plain bytes go together; any other is
  // hashed as ComputeRecordHash would, on its own.
  bool plain = !cursor_.resultTable_;
  if (plain) {
    // The same cached answer as in ComputeRecordHash, brought up to date once for the whole batch.
    // Both methods must settle it in the same way, or a record could hash differently alone and in
    // a group.
    const TDataFileImage& image = cursor_.Table().DataFile().Image();
    if (hashPlainFrom_ != image.DescStamp) {
      hashPlain_ = !HashZeroesFields(image.FieldDescs);
      hashPlainFrom_ = image.DescStamp;
    }
    plain = hashPlain_;
  }
  const void* bodies[kMD5Lanes];
  std::uint32_t lengths[kMD5Lanes];
  std::size_t lanes[kMD5Lanes];
  TMD5Digest group[kMD5Lanes];
  std::size_t count = 0;
  const auto hashGroup = [&] {
    MD5Buffers(bodies, lengths, group, count);
    // Slots in the group are not record indexes, because records hashed alone take no slot. If
    // record 1 of three is hashed alone, the lanes hold 0 and 2, and the second digest of the
    // group goes to digests[2].
    for (std::size_t k = 0; k < count; ++k) digests[lanes[k]] = group[k];
    count = 0;
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::size_t size = std::min<std::size_t>(records[i].size(), physicalRecordSize_);
    // A record shorter than its header must not reach the subtraction below, which is unsigned and
    // would wrap to a huge length. A record of exactly the header size does join a group, with a
    // body of length 0.
    if (!plain || size < kRecordHeaderSize) {
      digests[i] = ComputeRecordHash(records[i]);
      continue;
    }
    bodies[count] = records[i].data() + kRecordHeaderSize;
    lengths[count] = static_cast<std::uint32_t>(size - kRecordHeaderSize);
    lanes[count] = i;
    // A full group is hashed at once, which sets count back to 0 and frees the slots for the next
    // records.
    if (++count == kMD5Lanes) hashGroup();
  }
  // Hashes the last group when it is only partly filled; kMD5Lanes + 1 grouped records leave one
  // here.
  if (count > 0) hashGroup();
}

}  // namespace quarix
