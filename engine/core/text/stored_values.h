// Text-validity tests and the conversion of stored date, time and number
// values to and from text in a record-sized buffer. None of these raise:
// they answer false.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/format/type_codes.h"

namespace quarix {

bool IsWordText(std::string_view text) noexcept;
bool IsIntegerText(std::string_view text) noexcept;
bool IsSmallIntText(std::string_view text) noexcept;
bool IsLargeIntText(std::string_view text) noexcept;
// What the fixed text forms accept.
bool IsAnsiBoolText(std::string_view text) noexcept;
bool IsAnsiFloatText(std::string_view text) noexcept;
bool IsAnsiCurrText(std::string_view text) noexcept;
bool IsAnsiDateText(std::string_view text) noexcept;
bool IsAnsiDateTimeText(std::string_view text) noexcept;
bool IsAnsiTimeText(std::string_view text) noexcept;
// The process's short date and time formats.
bool IsDateText(std::string_view text) noexcept;
bool IsDateTimeText(std::string_view text) noexcept;
bool IsTimeText(std::string_view text) noexcept;

// The buffer holds zero-terminated text (or text filling it); for a date,
// time or timestamp type it is overwritten with the stored value. A failed
// parse stores the value of 30 December 1899 at midnight. Other types: true,
// buffer untouched. A buffer too small for the stored value gives false.
bool AnsiTextToStoredDateTime(std::span<std::uint8_t> buffer, TFieldType type) noexcept;
bool FormattedTextToStoredDateTime(std::span<std::uint8_t> buffer, TFieldType type,
                                   std::string_view date_picture,
                                   std::string_view time_picture) noexcept;
// The stored value is replaced by zero-terminated text; a timestamp is the
// date picture, one space and the time picture. Failure (also a text that
// does not fit) leaves an empty text.
bool StoredDateTimeToFormattedText(std::span<std::uint8_t> buffer, TFieldType type,
                                   std::string_view date_picture,
                                   std::string_view time_picture) noexcept;
// Float: 8 bytes; BCD: 34 bytes with the given scale.
bool FormattedTextToStoredNumber(std::span<std::uint8_t> buffer, TFieldType type, int scale,
                                 char decimal_separator) noexcept;
bool StoredNumberToFormattedText(std::span<std::uint8_t> buffer, TFieldType type,
                                 char decimal_separator) noexcept;

}  // namespace quarix
