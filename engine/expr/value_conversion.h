// The one conversion between the engine's field types, used by CAST, by the
// functions that hand values over between types, by table alteration, by
// text import and export and by the SQL engine's parameters.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/format/type_codes.h"

namespace quarix {

// Converts the value at the start of `buffer` from the source type and size
// into the target type, size and scale, in place. NULL is the caller's
// business: the buffer always holds a value.
//
// False when the value does not convert; the buffer then holds the target's
// failure value (zero, the zero date-time, or an empty text). A value that
// does not fit a narrower target (70000 to SMALLINT, a float beyond the
// INTEGER range, non-zero bytes that a shorter target drops) is a failure
// too, never a silently wrong number. Text results are written whole with
// their terminator whatever the target size, so the buffer should have room
// for 513 bytes; a text that does not fit the buffer fails. A buffer smaller
// than the source or target size fails and is left untouched.
bool ConvertValue(TFieldType sourceType, std::uint16_t sourceSize, std::uint8_t sourceScale,
                  TFieldType targetType, std::uint16_t targetSize, std::uint8_t targetScale,
                  std::span<std::uint8_t> buffer) noexcept;

// A 2-byte boolean brought to 0 or 1.
std::uint16_t NormalizeBoolean(std::uint16_t value) noexcept;

// -1, 0 or 1 by the sign of a comparison result.
std::int32_t CompareSign(std::int32_t value) noexcept;

// TIME to TIMESTAMP puts the time on today's local date. The day comes from
// this function (stored day number), so that tests can fix the date; nullptr
// restores the local clock.
using TLocalDayFunc = std::int32_t (*)();
void SetConversionLocalDay(TLocalDayFunc func) noexcept;

}  // namespace quarix
