/*
 * Converts one field value to another type inside a single buffer, which holds the source on entry
 * and the target on return. ConvertValue checks the sizes, Convert loads the source value and
 * picks the From function for its type, and that function hands the result to a TTarget, which
 * checks range and room before writing. Because source and target share the same bytes, a source
 * has to be read before the first write. A failed conversion returns false and, once the sizes
 * have been accepted, leaves a defined value such as zero in the target.
 */
#include "engine/expr/value_conversion.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>
#include <string>

#include "engine/core/text/number_text.h"
#include "engine/core/text/text_forms.h"
#include "platform/db/bcd.h"
#include "platform/db/date_time.h"
#include "platform/db/format_settings.h"

namespace quarix {

namespace {

// The zero date-time (30 December 1899) as a stored timestamp: what a text
// that is not a timestamp leaves behind.
constexpr double kZeroTimeStamp = static_cast<double>(kDateDelta) * kMSecsPerDay;
// Longer string fields are cut to this many bytes before the date, number and boolean readers see
// them.
constexpr std::size_t kMaxReaderText = 255;
// Bounds of the doubles that truncate into a signed 64-bit integer: -2^63
// is exact, 2^63 itself is already outside.
constexpr double kInt64Low = -9223372036854775808.0;
constexpr double kInt64High = 9223372036854775808.0;

// Atomic, since it may be replaced while another thread converts; null selects the system clock.
std::atomic<TLocalDayFunc> gLocalDay{nullptr};

// Today's local date as a stored day number: the TDateTime day plus kDateDelta. If the clock
// cannot be broken down or encoded, the result is kDateDelta, the zero date.
std::int32_t ClockLocalDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  TDateTime date = 0;
  if (localtime_r(&now, &local) == nullptr ||
      !TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date))
    return kDateDelta;
  return static_cast<std::int32_t>(date) + kDateDelta;
}

// The bytes a source of this type must at least have to be loaded. 0 means no fixed form, which
// Convert handles separately for strings, byte fields and the remaining types.
std::size_t FormWidth(TFieldType type) {
  switch (type) {
    case ftBoolean:
    case ftSmallInt:
    case ftWord:
      return 2;
    case ftDate:
    case ftInteger:
    case ftTime:
      return 4;
    case ftFloat:
    case ftTimeStamp:
    case ftLargeInt:
      return 8;
    case ftBCD:
      return kBcdSize;
    default:
      return 0;
  }
}

template <class T>
T Load(const std::uint8_t* p) {
  // Copied bytewise because the buffer need not be aligned for T.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The receiving side of a conversion: it knows the target's type, size and scale and writes at the
// start of the shared buffer. The bool results are meant to be returned directly, true for a
// stored value and false for a failure.
class TTarget {
 public:
  TTarget(std::span<std::uint8_t> buffer, TFieldType type, std::uint16_t size, std::uint8_t scale)
      : buffer_(buffer), type_(type), size_(size), scale_(scale) {}

  TFieldType Type() const { return type_; }

  bool Fail() {
    // Relies on ConvertValue having checked that the target size lies within the buffer.
    std::memset(buffer_.data(), 0, size_);
    // Matters for a string target of size 0, where the line above clears nothing.
    if (type_ == ftString && !buffer_.empty()) buffer_[0] = 0;
    return false;
  }

  // Still reports failure, but leaves the given value instead of zeros when the target has room
  // for it.
  template <class T>
  bool FailWith(T value) {
    if (size_ >= sizeof(T)) {
      Put(value);
      return false;
    }
    return Fail();
  }

  // A target that is too small fails as a whole instead of receiving part of the value. In a
  // larger one, the bytes after the value keep what they held.
  template <class T>
  bool Put(T value) {
    if (size_ < sizeof(T)) return Fail();
    std::memcpy(buffer_.data(), &value, sizeof value);
    return true;
  }

  // Integer-valued results for the four integer types; a value outside the
  // target's range fails rather than keeping its low bits.
  bool PutInteger(std::int64_t v) {
    switch (type_) {
      case ftSmallInt:
        // 40000 fails here but fits ftWord, while -1 fits here and fails there.
        if (v < INT16_MIN || v > INT16_MAX) return Fail();
        return Put(static_cast<std::int16_t>(v));
      case ftWord:
        if (v < 0 || v > UINT16_MAX) return Fail();
        return Put(static_cast<std::uint16_t>(v));
      case ftInteger:
        if (v < INT32_MIN || v > INT32_MAX) return Fail();
        return Put(static_cast<std::int32_t>(v));
      case ftLargeInt:
        return Put(v);
      default:
        return Fail();
    }
  }

  bool PutCurrency(TCurrency value) {
    if (size_ < kBcdSize) return Fail();
    // The scale applied is the target's; the source's scale plays no part.
    const TBcd bcd = CurrencyToBCD(value, scale_);
    std::memcpy(buffer_.data(), bcd.data(), kBcdSize);
    return true;
  }

  bool PutText(const std::string& text) {
    // The room is that of the whole buffer, terminator included, so a text of 5 characters needs 6
    // bytes.
    if (text.size() + 1 > buffer_.size()) return Fail();
    std::memcpy(buffer_.data(), text.data(), text.size());
    buffer_[text.size()] = 0;
    return true;
  }

  // The source value already stands at the start of the buffer; a shorter
  // target keeps its first bytes. Dropping a non-zero byte loses data.
  bool PutCopy(std::uint16_t sourceSize) {
    // A source of 4 bytes holding 5, 0, 0, 0 fits a 2-byte target, as bytes 2 and 3 are zero. With
    // a target at least as long as the source the loop does not run.
    for (std::size_t i = size_; i < sourceSize; ++i)
      if (buffer_[i] != 0) return Fail();
    return true;
  }

  // True has all 16 bits set; readers test for non-zero, so this form and 1 mean the same.
  bool PutBoolean(bool value) { return Put<std::uint16_t>(value ? 0xFFFF : 0); }

 private:
  std::span<std::uint8_t> buffer_;
  TFieldType type_;
  std::uint16_t size_;
  std::uint8_t scale_;
};

bool IsBytesType(TFieldType type) { return type == ftBytes || type == ftVarBytes; }

// Drops the fraction towards zero: 3.9 gives 3 and -3.9 gives -3.
bool TruncateToInt64(double value, std::int64_t& result) {
  const double t = std::trunc(value);
  // Written as a negated test so that NaN, for which both comparisons are false, is refused too.
  // Casting a double outside the range would be undefined behaviour.
  if (!(t >= kInt64Low && t < kInt64High)) return false;
  result = static_cast<std::int64_t>(t);
  return true;
}

// Ten-thousandths, rounded to nearest with halves to even.
bool FloatToCurrency(double value, TCurrency& result) {
  // With 1.23456 the product is about 12345.6, stored as 12346.
  const double scaled = std::nearbyint(value * static_cast<double>(kCurrencyScale));
  if (!(scaled >= kInt64Low && scaled < kInt64High)) return false;
  result = static_cast<TCurrency>(scaled);
  return true;
}

bool IntegerToCurrency(std::int64_t value, TCurrency& result) {
  // Tested by division before multiplying, because a signed overflow in the product would be
  // undefined.
  if (value > std::numeric_limits<TCurrency>::max() / kCurrencyScale ||
      value < std::numeric_limits<TCurrency>::min() / kCurrencyScale)
    return false;
  result = value * kCurrencyScale;
  return true;
}

char SystemDecimalSeparator() { return GetFormatSettings().decimal_separator; }

// Turns the exception of a text reader into a plain false, so each target type can choose its own
// failure value.
template <class F>
bool TryRead(F reader) {
  try {
    reader();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool FromString(std::span<std::uint8_t> buffer, std::uint16_t sourceSize, TTarget& target) {
  const auto* chars = reinterpret_cast<const char*>(buffer.data());
  // The length is bounded by the field size, since a text filling the whole field may have no
  // terminator.
  const std::size_t length = ::strnlen(chars, sourceSize);
  // A copy of its own, so writing the target cannot disturb the text being read.
  std::string text(chars, std::min(length, kMaxReaderText));
  switch (target.Type()) {
    case ftDate: {
      TDateTime value = 0;
      std::int32_t day = 0;
      if (TryRead([&] { value = AnsiStrToDate(text); }) && DateTimeToStoredDate(value, day))
        return target.Put(day);
      // A text that is no date leaves the zero date, 30 December 1899, and still counts as a
      // failure. A bad time leaves plain zero, which is midnight.
      return target.FailWith<std::int32_t>(kDateDelta);
    }
    case ftTime: {
      TDateTime value = 0;
      std::int32_t ms = 0;
      if (TryRead([&] { value = AnsiStrToTime(text); }) && DateTimeToStoredTime(value, ms))
        return target.Put(ms);
      return target.Fail();
    }
    case ftTimeStamp: {
      TDateTime value = 0;
      double stored = 0;
      if (TryRead([&] { value = AnsiStrToDateTime(text); }) &&
          DateTimeToStoredTimeStamp(value, stored))
        return target.Put(stored);
      return target.FailWith(kZeroTimeStamp);
    }
    case ftBoolean: {
      bool value = false;
      if (!TryRead([&] { value = AnsiStrToBool(text); })) return target.Fail();
      // Stores 1 here, unlike the all-bits form of PutBoolean.
      return target.Put<std::uint16_t>(value ? 1 : 0);
    }
    case ftSmallInt:
    case ftWord:
    case ftInteger: {
      // The three types share a 32-bit reader and PutInteger narrows afterwards: 70000 is read but
      // then refused for ftWord.
      std::int32_t value = 0;
      if (!TryTextToInt32(text, value)) return target.Fail();
      return target.PutInteger(value);
    }
    case ftLargeInt: {
      std::int64_t value = 0;
      if (!TryTextToInt64(text, value)) return target.Fail();
      return target.PutInteger(value);
    }
    case ftFloat: {
      double value = 0;
      if (!TryRead([&] { value = AnsiStrToFloat(text); })) return target.Fail();
      return target.Put(value);
    }
    case ftBCD: {
      TCurrency value = 0;
      // Uses the separator of the current format settings, so the same text can convert or fail
      // depending on them.
      if (!TryTextToCurr(text, SystemDecimalSeparator(), value)) return target.Fail();
      return target.PutCurrency(value);
    }
    case ftBytes:
    case ftVarBytes:
      // Whatever followed the terminator in the field is not part of the text.
      std::memset(buffer.data() + length, 0, sourceSize - length);
      return target.PutCopy(sourceSize);
    default:
      return target.Fail();
  }
}

// Serves the signed and unsigned integer sources alike, as each was widened to 64 bits without
// loss. For byte targets the source size counts instead of the value, because the raw source bytes
// are still in the buffer.
bool FromInteger(std::int64_t value, std::uint16_t sourceSize, TTarget& target) {
  switch (target.Type()) {
    case ftString:
      return target.PutText(std::to_string(value));
    case ftBoolean:
      return target.PutBoolean(value != 0);
    case ftSmallInt:
    case ftInteger:
    case ftWord:
    case ftLargeInt:
      return target.PutInteger(value);
    case ftFloat:
      // Beyond 2^53 a double cannot hold every integer, so large values may be rounded without a
      // failure.
      return target.Put(static_cast<double>(value));
    case ftBCD: {
      TCurrency c = 0;
      if (!IntegerToCurrency(value, c)) return target.Fail();
      return target.PutCurrency(c);
    }
    case ftBytes:
    case ftVarBytes:
      return target.PutCopy(sourceSize);
    default:
      return target.Fail();
  }
}

bool FromBoolean(bool value, std::uint16_t sourceSize, TTarget& target) {
  switch (target.Type()) {
    case ftString:
      return target.PutText(AnsiBoolToStr(value));
    case ftSmallInt:
    case ftInteger:
    case ftWord:
    case ftLargeInt:
      return target.PutInteger(value ? 1 : 0);
    case ftFloat:
      return target.Put(value ? 1.0 : 0.0);
    case ftBCD:
      // A currency value counts in units of 1 / kCurrencyScale, so the number one is
      // kCurrencyScale itself.
      return target.PutCurrency(value ? kCurrencyScale : 0);
    case ftBytes:
    case ftVarBytes:
      return target.PutCopy(sourceSize);
    default:
      return target.Fail();
  }
}

bool FromFloat(double value, std::uint16_t sourceSize, TTarget& target) {
  switch (target.Type()) {
    case ftString:
      return target.PutText(AnsiFloatToStr(value));
    case ftBoolean:
      return target.PutBoolean(value != 0.0);
    case ftSmallInt:
    case ftInteger:
    case ftWord:
    case ftLargeInt: {
      std::int64_t whole = 0;
      // The fraction is lost without a failure; a whole part outside 64 bits, an infinity or NaN
      // fails.
      if (!TruncateToInt64(value, whole)) return target.Fail();
      return target.PutInteger(whole);
    }
    case ftBCD: {
      TCurrency c = 0;
      // Unlike the integer targets this rounds to the nearest unit instead of truncating.
      if (!FloatToCurrency(value, c)) return target.Fail();
      return target.PutCurrency(c);
    }
    case ftBytes:
    case ftVarBytes:
      return target.PutCopy(sourceSize);
    default:
      return target.Fail();
  }
}

bool FromBCD(const std::uint8_t* bcd, std::uint16_t sourceSize, TTarget& target) {
  TCurrency value = 0;
  // Decoding comes first for every target, so a BCD value that TCurrency cannot take fails even
  // when its bytes would just be copied.
  if (!BCDToCurrency(bcd, value)) return target.Fail();
  switch (target.Type()) {
    case ftString:
      return target.PutText(CurrToText(value, SystemDecimalSeparator()));
    case ftBoolean:
      return target.PutBoolean(value != 0);
    case ftSmallInt:
    case ftInteger:
    case ftWord:
    case ftLargeInt:
      // Integer division drops the fraction towards zero: 2.75 is held as 27500 and gives 2.
      return target.PutInteger(value / kCurrencyScale);
    case ftFloat:
      return target.Put(static_cast<double>(value) / static_cast<double>(kCurrencyScale));
    case ftBytes:
    case ftVarBytes:
      return target.PutCopy(sourceSize);
    default:
      return target.Fail();
  }
}

bool FromDate(std::int32_t day, std::uint16_t sourceSize, TTarget& target) {
  switch (target.Type()) {
    case ftString: {
      TDateTime value = 0;
      // Day numbers below 1 have no text form here, though they still convert to a timestamp.
      if (day < 1 || !StoredDateToDateTime(day, value)) return target.Fail();
      return target.PutText(AnsiDateToStr(value));
    }
    case ftTimeStamp:
      // Gives midnight of that day. The product is formed in 64 bits because milliseconds exceed
      // 32 bits after less than a month.
      return target.Put(static_cast<double>(static_cast<std::int64_t>(day) * kMSecsPerDay));
    case ftBytes:
    case ftVarBytes:
      return target.PutCopy(sourceSize);
    default:
      return target.Fail();
  }
}

bool FromTime(std::int32_t ms, std::uint16_t sourceSize, TTarget& target) {
  switch (target.Type()) {
    case ftString: {
      TDateTime value = 0;
      if (!StoredTimeToDateTime(ms, value)) return target.Fail();
      return target.PutText(AnsiTimeToStr(1, value));
    }
    case ftTimeStamp: {
      // A time of day has to lie within one day, or the sum below would move into a neighbouring
      // date.
      if (ms < 0 || ms >= kMSecsPerDay) return target.Fail();
      // Loaded once, so the function tested for null is the one called even if it is replaced
      // meanwhile.
      const TLocalDayFunc func = gLocalDay.load();
      const std::int64_t today = func != nullptr ? func() : ClockLocalDay();
      // A bare time has no date, so it is placed on the current local day.
      return target.Put(static_cast<double>(today * kMSecsPerDay + ms));
    }
    case ftBytes:
    case ftVarBytes:
      return target.PutCopy(sourceSize);
    default:
      return target.Fail();
  }
}

bool FromTimeStamp(double stored, std::uint16_t sourceSize, TTarget& target) {
  // Handled before rounding, so that the stored bytes are kept even if they do not form a usable
  // timestamp.
  if (IsBytesType(target.Type())) return target.PutCopy(sourceSize);
  const double rounded = std::nearbyint(stored);
  // Also refuses NaN and infinities before the cast.
  if (!(rounded >= kInt64Low && rounded < kInt64High)) return target.Fail();
  const auto ms = static_cast<std::int64_t>(rounded);
  std::int64_t day = ms / kMSecsPerDay;
  std::int64_t of_day = ms % kMSecsPerDay;
  // Division truncates towards zero, so times before day 0 need a shift to keep the time of day
  // positive. For -1 ms the quotient is 0 and the remainder -1, which become day -1 and the last
  // millisecond of that day.
  if (of_day < 0) {
    of_day += kMSecsPerDay;
    --day;
  }
  switch (target.Type()) {
    case ftString: {
      TDateTime value = 0;
      if (day < 1 || !StoredTimeStampToDateTime(rounded, value)) return target.Fail();
      return target.PutText(AnsiDateTimeToStr(1, value));
    }
    case ftDate:
      // A 64-bit millisecond count can span about 10^11 days, more than a stored date can hold.
      if (day < INT32_MIN || day > INT32_MAX) return target.Fail();
      return target.Put(static_cast<std::int32_t>(day));
    case ftTime:
      // Needs no range check, as the remainder is below one day and was made non-negative above.
      return target.Put(static_cast<std::int32_t>(of_day));
    default:
      return target.Fail();
  }
}

// Bytes are not interpreted: the target keeps them, cut like a string when
// it is shorter.
bool FromBytes(std::span<std::uint8_t> buffer, std::uint16_t sourceSize, TTarget& target,
               std::uint16_t targetSize) {
  if (target.Type() == ftBlob) return target.Fail();
  // Nothing is cut, so the bytes already in the buffer are the result.
  if (targetSize >= sourceSize) return true;
  // The byte at target size - 1 becomes the terminator; it and everything
  // after it must be zero already, or the cut would lose data.
  const std::size_t cut = targetSize == 0 ? 0 : targetSize - 1u;
  // Cutting 8 bytes to 4 requires bytes 3 to 7 to be zero, which leaves 3 bytes of content and a
  // terminator.
  for (std::size_t i = cut; i < sourceSize; ++i)
    if (buffer[i] != 0) return target.Fail();
  return true;
}

bool Convert(TFieldType sourceType, std::uint16_t sourceSize, TFieldType targetType,
             std::uint16_t targetSize, std::uint8_t targetScale, std::span<std::uint8_t> buffer) {
  // Equal types keep their bytes, with no check of range or scale. A string for a shorter target
  // is cut without a failure: with size 5, byte 4 becomes the terminator.
  if (sourceType == targetType) {
    if (sourceType == ftString && targetSize > 0 && targetSize < sourceSize)
      buffer[targetSize - 1u] = 0;
    return true;
  }
  TTarget target(buffer, targetType, targetSize, targetScale);
  if (IsBytesType(sourceType)) return FromBytes(buffer, sourceSize, target, targetSize);
  // Remaining types without a fixed form pass through: the buffer stays as it is and the call
  // succeeds.
  if (sourceType != ftString && FormWidth(sourceType) == 0) return true;
  // Keeps the loads below within the bytes that belong to the source.
  if (sourceSize < FormWidth(sourceType)) return target.Fail();
  const std::uint8_t* p = buffer.data();
  switch (sourceType) {
    case ftString:
      return FromString(buffer, sourceSize, target);
    case ftDate:
      // The value is loaded before the call, so it no longer depends on the buffer once the target
      // is written.
      return FromDate(Load<std::int32_t>(p), sourceSize, target);
    case ftBoolean:
      return FromBoolean(Load<std::uint16_t>(p) != 0, sourceSize, target);
    case ftSmallInt:
      return FromInteger(Load<std::int16_t>(p), sourceSize, target);
    case ftInteger:
      return FromInteger(Load<std::int32_t>(p), sourceSize, target);
    case ftWord:
      return FromInteger(Load<std::uint16_t>(p), sourceSize, target);
    case ftLargeInt:
      return FromInteger(Load<std::int64_t>(p), sourceSize, target);
    case ftFloat:
      return FromFloat(Load<double>(p), sourceSize, target);
    case ftBCD:
      // BCD is passed as a pointer into the shared buffer; FromBCD decodes it before it writes.
      return FromBCD(p, sourceSize, target);
    case ftTime:
      return FromTime(Load<std::int32_t>(p), sourceSize, target);
    case ftTimeStamp:
      return FromTimeStamp(Load<double>(p), sourceSize, target);
    default:
      return true;
  }
}

}  // namespace

bool ConvertValue(TFieldType sourceType, std::uint16_t sourceSize, std::uint8_t /*sourceScale*/,
                  TFieldType targetType, std::uint16_t targetSize, std::uint8_t targetScale,
                  std::span<std::uint8_t> buffer) noexcept {
  // Comes before everything else, as the writing and clearing code trusts both sizes. On this
  // failure the buffer is left untouched.
  if (sourceSize > buffer.size() || targetSize > buffer.size()) return false;
  try {
    return Convert(sourceType, sourceSize, targetType, targetSize, targetScale, buffer);
  } catch (...) {
    // Only allocation can throw here; the target gets its failure value.
    TTarget(buffer, targetType, targetSize, targetScale).Fail();
    return false;
  }
}

// Brings the stored forms of true, such as 1 and 0xFFFF, to one value so that they can be
// compared.
std::uint16_t NormalizeBoolean(std::uint16_t value) noexcept { return value != 0 ? 1 : 0; }

// Subtracts two comparison results instead of negating the value, so the smallest 32-bit integer
// gives -1 without overflow.
std::int32_t CompareSign(std::int32_t value) noexcept { return (value > 0) - (value < 0); }

// Replaces the source of today's date for time to timestamp conversions; null returns to the
// system clock.
void SetConversionLocalDay(TLocalDayFunc func) noexcept { gLocalDay.store(func); }

}  // namespace quarix
