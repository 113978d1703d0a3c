/*
 * Tests whether text can be read as a given type, and converts field values between text and
 * binary within one buffer. The tests run the real parser and drop its value, turning exceptions
 * into false. The conversions use the buffer as both source and destination, so the input is first
 * copied out to a string or a local variable and the result is written afterwards. Dates and times
 * are stored as 4-byte integers, timestamps and floats as 8-byte doubles, and BCD values pass
 * through scaled currency.
 */
#include "engine/core/text/stored_values.h"

#include <cstring>
#include <exception>
#include <string>

#include "engine/core/text/formatted_parse.h"
#include "engine/core/text/number_text.h"
#include "engine/core/text/text_forms.h"
#include "platform/db/bcd.h"
#include "platform/db/date_time.h"
#include "platform/db/format_settings.h"

namespace quarix {

namespace {

// Runs the parser for its exceptions alone. Something thrown that is not a std::exception would
// leave a noexcept function and end the process.
template <typename Parse>
bool Accepts(Parse parse) noexcept {
  try {
    parse();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Parses in 64 bits first, so a value such as 65536 is read correctly and then fails the range
// test instead of wrapping.
bool IsIntegerInRange(std::string_view text, std::int64_t low, std::int64_t high) {
  std::int64_t v;
  return TryTextToInt64(text, v) && v >= low && v <= high;
}

// Returns a copy, since callers overwrite the same buffer with the binary value. The search for
// the terminator is bounded by the buffer, so text that fills it needs none.
std::string TextIn(std::span<const std::uint8_t> buffer) {
  const auto* p = reinterpret_cast<const char*>(buffer.data());
  const void* nul = std::memchr(p, 0, buffer.size());
  return std::string(p, nul ? static_cast<const char*>(nul) - p : buffer.size());
}

// Zero marks a type that is no date or time. TextToStored treats that as success with nothing to
// do, StoredDateTimeToFormattedText as failure.
std::size_t StoredSize(TFieldType type) {
  switch (type) {
    case ftDate:
    case ftTime:
      return 4;
    case ftTimeStamp:
      return 8;
    default:
      return 0;
  }
}

// Writes the stored form of a date-time value of the type; false when the
// value has no stored form.
bool PutStored(std::span<std::uint8_t> buffer, TFieldType type, TDateTime value) {
  if (type == ftDate) {
    std::int32_t d;
    if (!DateTimeToStoredDate(value, d)) return false;
    // Copied bytewise because a field in a record buffer need not be aligned. The conversion has
    // succeeded by now, so a refused value leaves the buffer as it was.
    std::memcpy(buffer.data(), &d, 4);
  } else if (type == ftTime) {
    std::int32_t t;
    if (!DateTimeToStoredTime(value, t)) return false;
    std::memcpy(buffer.data(), &t, 4);
  } else {
    double ts;
    if (!DateTimeToStoredTimeStamp(value, ts)) return false;
    std::memcpy(buffer.data(), &ts, 8);
  }
  return true;
}

// Shared path of both text-to-date-time conversions; parse chooses the grammar. The size is
// checked before anything is read or written.
template <typename Parse>
bool TextToStored(std::span<std::uint8_t> buffer, TFieldType type, Parse parse) noexcept {
  const std::size_t size = StoredSize(type);
  if (size == 0) return true;
  if (buffer.size() < size) return false;
  const std::string text = TextIn(buffer);
  TDateTime value = 0;
  bool ok;
  try {
    value = parse(text);
    ok = true;
  } catch (const std::exception&) {
    ok = false;
  }
  // A text may parse and still have no stored form; that case takes the same fallback as a parse
  // error, so the field does not keep its text bytes.
  if (ok && PutStored(buffer, type, value)) return true;
  PutStored(buffer, type, 0);
  return false;
}

// The terminator counts towards the size: ten characters need eleven bytes. Text that does not fit
// is not cut but replaced by an empty one.
bool PutText(std::span<std::uint8_t> buffer, const std::string& text) {
  if (text.size() + 1 > buffer.size()) {
    if (!buffer.empty()) buffer[0] = 0;
    return false;
  }
  std::memcpy(buffer.data(), text.data(), text.size());
  buffer[text.size()] = 0;
  return true;
}

}  // namespace

bool IsWordText(std::string_view text) noexcept { return IsIntegerInRange(text, 0, 65535); }
bool IsIntegerText(std::string_view text) noexcept {
  return IsIntegerInRange(text, INT32_MIN, INT32_MAX);
}
bool IsSmallIntText(std::string_view text) noexcept {
  return IsIntegerInRange(text, -32768, 32767);
}
bool IsLargeIntText(std::string_view text) noexcept {
  std::int64_t v;
  // No range test is needed, as the parser itself refuses what exceeds 64 bits.
  return TryTextToInt64(text, v);
}

bool IsAnsiBoolText(std::string_view text) noexcept {
  return Accepts([&] { AnsiStrToBool(text); });
}
bool IsAnsiFloatText(std::string_view text) noexcept {
  return Accepts([&] { AnsiStrToFloat(text); });
}
bool IsAnsiCurrText(std::string_view text) noexcept {
  return Accepts([&] { AnsiStrToCurr(text); });
}
bool IsAnsiDateText(std::string_view text) noexcept {
  return Accepts([&] { AnsiStrToDate(text); });
}
bool IsAnsiDateTimeText(std::string_view text) noexcept {
  return Accepts([&] { AnsiStrToDateTime(text); });
}
bool IsAnsiTimeText(std::string_view text) noexcept {
  return Accepts([&] { AnsiStrToTime(text); });
}

bool IsDateText(std::string_view text) noexcept {
  return Accepts([&] { FormattedTextToDate(text, GetFormatSettings().short_date_format); });
}
bool IsDateTimeText(std::string_view text) noexcept {
  return Accepts([&] {
    // One copy of the settings supplies both pictures, so they come from the same reading.
    const TFormatSettings f = GetFormatSettings();
    FormattedTextToDateTime(text, f.short_date_format, f.short_time_format);
  });
}
bool IsTimeText(std::string_view text) noexcept {
  return Accepts([&] { FormattedTextToTime(text, GetFormatSettings().short_time_format); });
}

bool AnsiTextToStoredDateTime(std::span<std::uint8_t> buffer, TFieldType type) noexcept {
  return TextToStored(buffer, type, [type](const std::string& text) {
    if (type == ftDate) return AnsiStrToDate(text);
    if (type == ftTime) return AnsiStrToTime(text);
    // Reached for timestamps alone, because TextToStored calls the parser just for types with a
    // stored size.
    return AnsiStrToDateTime(text);
  });
}

bool FormattedTextToStoredDateTime(std::span<std::uint8_t> buffer, TFieldType type,
                                   std::string_view date_picture,
                                   std::string_view time_picture) noexcept {
  return TextToStored(buffer, type, [&](const std::string& text) {
    if (type == ftDate) return FormattedTextToDate(text, date_picture);
    if (type == ftTime) return FormattedTextToTime(text, time_picture);
    return FormattedTextToDateTime(text, date_picture, time_picture);
  });
}

bool StoredDateTimeToFormattedText(std::span<std::uint8_t> buffer, TFieldType type,
                                   std::string_view date_picture,
                                   std::string_view time_picture) noexcept {
  const std::size_t size = StoredSize(type);
  if (size == 0 || buffer.size() < size) {
    if (!buffer.empty()) buffer[0] = 0;
    return false;
  }
  try {
    TDateTime value = 0;
    std::string text;
    if (type == ftDate) {
      std::int32_t d;
      // The value moves into a local before the text overwrites its bytes.
      std::memcpy(&d, buffer.data(), 4);
      if (StoredDateToDateTime(d, value)) text = FormatDateTime(date_picture, value);
    } else if (type == ftTime) {
      std::int32_t t;
      std::memcpy(&t, buffer.data(), 4);
      if (StoredTimeToDateTime(t, value)) text = FormatDateTime(time_picture, value);
    } else {
      double ts;
      std::memcpy(&ts, buffer.data(), 8);
      if (StoredTimeStampToDateTime(ts, value)) {
        const std::string date = FormatDateTime(date_picture, value);
        if (!date.empty()) text = date + " " + FormatDateTime(time_picture, value);
      }
    }
    // Text is still empty when the stored value could not be converted, or when the picture
    // produced nothing; both count as failure.
    if (text.empty()) {
      buffer[0] = 0;
      return false;
    }
    return PutText(buffer, text);
  } catch (const std::exception&) {
    // In range, because the size check above guarantees at least four bytes.
    buffer[0] = 0;
    return false;
  }
}

// Unlike the date-time conversions, a failure here leaves the text in the buffer unchanged, since
// the copy into it is the last step.
bool FormattedTextToStoredNumber(std::span<std::uint8_t> buffer, TFieldType type, int scale,
                                 char decimal_separator) noexcept {
  if (type != ftFloat && type != ftBCD) return true;
  const std::string text = TextIn(buffer);
  if (type == ftFloat) {
    double v;
    if (buffer.size() < 8 || !TryTextToFloat(text, decimal_separator, v)) return false;
    std::memcpy(buffer.data(), &v, 8);
    return true;
  }
  std::int64_t c;
  // BCD input goes through currency, so it carries at most four decimals: "1.23456" is read as
  // 12346 ten-thousandths.
  if (buffer.size() < kBcdSize || !TryTextToCurr(text, decimal_separator, c)) return false;
  try {
    const TBcd bcd = CurrencyToBCD(c, scale);
    std::memcpy(buffer.data(), bcd.data(), kBcdSize);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// A type other than float or BCD fails and empties the buffer, whereas the opposite conversion
// returns true and leaves it alone.
bool StoredNumberToFormattedText(std::span<std::uint8_t> buffer, TFieldType type,
                                 char decimal_separator) noexcept {
  try {
    if (type == ftFloat && buffer.size() >= 8) {
      double v;
      std::memcpy(&v, buffer.data(), 8);
      // The buffer must hold the text, not just the 8-byte value: 0.123456 needs nine bytes with
      // its terminator, so an 8-byte buffer ends up empty.
      return PutText(buffer, FloatToText(v, decimal_separator));
    }
    if (type == ftBCD && buffer.size() >= kBcdSize) {
      std::int64_t c;
      if (BCDToCurrency(buffer.data(), c)) return PutText(buffer, CurrToText(c, decimal_separator));
    }
  } catch (const std::exception&) {
  }
  // Unsupported types, short buffers, refused BCD values and exceptions all end here.
  if (!buffer.empty()) buffer[0] = 0;
  return false;
}

}  // namespace quarix
