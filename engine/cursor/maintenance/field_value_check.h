// Whether a field's bytes in a record hold a value of its type. A record
// whose hash no longer matches may hold anything; repair keeps each field
// that passes and sets the others to NULL, so that no reader meets a value
// its type cannot have (a float that is not a number, a Boolean of 7).
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/format/field_desc.h"

namespace quarix {

// True when the field's null flag is 0 or 1 and, when it says a value is
// present, the value is one of the type: a finite float (a money amount
// that fits the currency range), a BCD of decimal digits that fits it, a
// Boolean of 0 or 1, a date, time or timestamp of years 1 to 9999, a BLOB
// reference to a block the BLOB file has (0 for an empty value). Text,
// bytes and integers take any bytes.
bool StoredFieldValid(const TFieldDesc& field, std::span<const std::uint8_t> record,
                      std::uint32_t blobBlocks) noexcept;

}  // namespace quarix
