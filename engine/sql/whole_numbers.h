// Whole numbers as records and expression values store them: 2, 4 or 8
// bytes in the machine's order, read into and written from one 64-bit value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/format/type_codes.h"

namespace quarix {

// 0 for a type that is not a whole number.
inline std::size_t WholeNumberSize(TFieldType type) {
  switch (type) {
    case ftSmallInt:
    case ftWord:
      return 2;
    case ftInteger:
      return 4;
    case ftLargeInt:
      return 8;
    default:
      return 0;
  }
}

inline bool IsWholeNumber(TFieldType type) { return WholeNumberSize(type) != 0; }

// Any type that is not 2 or 8 bytes wide is read as 4 bytes (dates, times).
inline std::int64_t LoadWholeNumber(TFieldType type, const std::uint8_t* bytes) {
  switch (type) {
    case ftSmallInt: {
      std::int16_t v;
      std::memcpy(&v, bytes, 2);
      return v;
    }
    case ftWord: {
      std::uint16_t v;
      std::memcpy(&v, bytes, 2);
      return v;
    }
    case ftLargeInt: {
      std::int64_t v;
      std::memcpy(&v, bytes, 8);
      return v;
    }
    default: {
      std::int32_t v;
      std::memcpy(&v, bytes, 4);
      return v;
    }
  }
}

// False, writing nothing, when the number does not fit the type; any type
// that is not 2 or 8 bytes wide is written as 4 bytes.
inline bool StoreWholeNumber(TFieldType type, std::int64_t value, std::uint8_t* bytes) {
  switch (type) {
    case ftSmallInt: {
      if (value < INT16_MIN || value > INT16_MAX) return false;
      const auto v = static_cast<std::int16_t>(value);
      std::memcpy(bytes, &v, 2);
      return true;
    }
    case ftWord: {
      if (value < 0 || value > UINT16_MAX) return false;
      const auto v = static_cast<std::uint16_t>(value);
      std::memcpy(bytes, &v, 2);
      return true;
    }
    case ftLargeInt:
      std::memcpy(bytes, &value, 8);
      return true;
    default: {
      if (value < INT32_MIN || value > INT32_MAX) return false;
      const auto v = static_cast<std::int32_t>(value);
      std::memcpy(bytes, &v, 4);
      return true;
    }
  }
}

}  // namespace quarix
