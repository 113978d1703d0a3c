/*
 * Maps a field's type to its storage: bytes in a record, the largest buffer a value needs, bytes
 * in an index key, and the default texts it accepts. Key building takes the record form of a
 * value, checks both buffers against the sizes computed here, and converts by type into the
 * caller's key slot. The size functions and the key builder must agree on each type, since the
 * builder copies fixed-width numbers according to the type alone.
 */
#include "engine/core/format/field_types.h"

#include <algorithm>
#include <cstring>

#include "platform/db/bcd.h"
#include "platform/db/charset.h"
#include "engine/core/format/key_bytes.h"
#include "engine/core/text/stored_values.h"

namespace quarix {

// Strings get one extra byte for their terminating NUL, and wide ones two bytes per declared unit
// plus that one. A BLOB takes a fixed 8 bytes whatever its content's length. Types without a case
// of their own, byte fields among them, use the declared size as it is.
std::uint32_t GetPhysicalFieldSize(TFieldType type, TFieldSubType sub_type,
                                   std::uint32_t declared_size) noexcept {
  switch (type) {
    case ftString:
      return sub_type == fstWide ? 2 * declared_size + 1 : declared_size + 1;
    case ftDate:
    case ftInteger:
    case ftTime:
      return 4;
    case ftBlob:
    case ftFloat:
    case ftTimeStamp:
    case ftLargeInt:
      return 8;
    case ftBoolean:
    case ftSmallInt:
    case ftWord:
      return 2;
    case ftBCD:
      return static_cast<std::uint32_t>(kBcdSize);
    default:
      return declared_size;
  }
}

std::uint16_t GetMaxValueSize(TFieldType type, TFieldSubType sub_type) noexcept {
  switch (type) {
    case ftString:
      if (sub_type == fstWide) return 256;
      if (sub_type == fstGUID) return 39;
      // This is one more than kMaxStringParamLength, leaving room for a NUL after 512 bytes of
      // text.
      return 513;
    case ftBlob:
    case ftBytes:
    case ftVarBytes:
      return 513;
    case ftDate:
    case ftInteger:
    case ftTime:
      return 4;
    case ftFloat:
    case ftTimeStamp:
    case ftLargeInt:
      return 8;
    case ftBoolean:
    case ftSmallInt:
    case ftWord:
      return 2;
    case ftBCD:
      return static_cast<std::uint16_t>(kBcdSize);
    default:
      return 0;
  }
}

// A BCD value is turned into a currency value for the key, so its slot is 8 bytes and not the
// record's kBcdSize.
std::uint32_t GetKeyFieldSize(TFieldType type, std::uint32_t physical_size) noexcept {
  return type == ftBCD ? 8 : physical_size;
}

bool BuildFieldKey(TFieldType type, std::uint32_t physical_size,
                   std::span<const std::uint8_t> value, std::span<std::uint8_t> key,
                   TLocaleId locale, bool no_case) noexcept {
  const std::uint32_t key_size = GetKeyFieldSize(type, physical_size);
  // Only physical_size is checked here, so it must be the type's own size as GetPhysicalFieldSize
  // gives it. An integer passed with a size of 2 would get through and still be read as 4 bytes.
  if (value.size() < physical_size || key.size() < key_size) return false;
  // Copies the bytes out because a value inside a record may lie at any address, where a direct
  // typed read could be misaligned.
  auto read = [&](auto& v) { std::memcpy(&v, value.data(), sizeof v); };
  switch (type) {
    case ftString: {
      const auto* p = reinterpret_cast<const char*>(value.data());
      // The search is bounded by the field's size, so a value that fills its room without a NUL is
      // taken whole.
      const void* nul = std::memchr(p, 0, physical_size);
      std::string_view text(p, nul ? static_cast<const char*>(nul) - p : physical_size);
      try {
        // The upper-cased string must outlive the view that is pointed at it, which is why the
        // copy into the key happens inside this same block.
        const std::string upper = no_case ? UpperLocaleText(locale, text) : std::string();
        if (no_case) text = upper;
        // Changing case may change the length, so the result is cut to the key's room. The text
        // "abc" in a 21-byte key writes 3 bytes and leaves 18 to the caller's zero fill.
        const std::size_t n = std::min<std::size_t>(text.size(), key_size);
        if (n > 0) std::memcpy(key.data(), text.data(), n);
      } catch (...) {
        // The function is noexcept, so a failed allocation has to become a plain refusal here or
        // it would end the process.
        return false;
      }
      return true;
    }
    case ftDate:
    case ftInteger:
    case ftTime: {
      std::int32_t v;
      read(v);
      IntToKeyBytes(v, key.data());
      return true;
    }
    case ftBoolean:
    case ftWord: {
      std::uint16_t v;
      read(v);
      WordToKeyBytes(v, key.data());
      return true;
    }
    // Kept apart from the unsigned 16-bit types because the same bits mean different values:
    // 0xFFFF is -1 here and 65535 there.
    case ftSmallInt: {
      std::int16_t v;
      read(v);
      SmallIntToKeyBytes(v, key.data());
      return true;
    }
    case ftFloat:
    case ftTimeStamp: {
      double v;
      read(v);
      FloatToKeyBytes(v, key.data());
      return true;
    }
    case ftBCD: {
      TCurrency c;
      if (!BCDToCurrency(value.data(), c)) return false;
      CurrToKeyBytes(c, key.data());
      return true;
    }
    case ftLargeInt: {
      std::int64_t v;
      read(v);
      Int64ToKeyBytes(v, key.data());
      return true;
    }
    default:
      // The size test avoids a memcpy on an empty span, whose pointer may be null.
      if (physical_size > 0) std::memcpy(key.data(), value.data(), physical_size);
      return true;
  }
}

// An empty text means no default and passes for every type, even a BLOB, which refuses anything
// else. A timestamp takes the date and time keywords as well as its own. Types without a case
// accept any text.
bool IsValidDefaultText(std::string_view text, std::uint16_t type) noexcept {
  if (text.empty()) return true;
  switch (type) {
    case ftDate:
      return SameTextFold(text, "CURRENT_DATE") || IsAnsiDateText(text);
    case ftBlob:
      return false;
    case ftBoolean:
      return IsAnsiBoolText(text);
    case ftSmallInt:
      return IsSmallIntText(text);
    case ftInteger:
      return IsIntegerText(text);
    case ftFloat:
      return IsAnsiFloatText(text);
    case ftBCD:
      return IsAnsiCurrText(text);
    case ftTime:
      return SameTextFold(text, "CURRENT_TIME") || IsAnsiTimeText(text);
    case ftTimeStamp:
      return SameTextFold(text, "CURRENT_TIMESTAMP") || SameTextFold(text, "CURRENT_DATE") ||
             SameTextFold(text, "CURRENT_TIME") || IsAnsiDateTimeText(text);
    case ftWord:
      return IsWordText(text);
    case ftLargeInt:
      return IsLargeIntText(text);
    default:
      return true;
  }
}

bool IsKnownTableVersion(std::uint8_t index) noexcept { return index <= kCurrentTableVersion; }

std::string GetTableVersionText(std::uint8_t index) {
  // The index is a position in this list, so kCurrentTableVersion must stay equal to its last
  // position: 6 reads "4.00", and 7 is refused before the list is touched.
  static constexpr const char* kTexts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  return IsKnownTableVersion(index) ? kTexts[index] : "";
}

}  // namespace quarix
