// What a field's type, sub-type and declared size mean for its storage:
// room in a record, room for any value of the type, room and byte form in an
// index key, acceptable default texts, and the table-file version texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/core/text/locale_text.h"
#include "engine/core/format/type_codes.h"

namespace quarix {

// Room in the record, without the record's null-flag byte.
std::uint32_t GetPhysicalFieldSize(TFieldType type, TFieldSubType sub_type,
                                   std::uint32_t declared_size) noexcept;
// Room of a buffer that holds any value of the type; 0 for unknown codes.
std::uint16_t GetMaxValueSize(TFieldType type, TFieldSubType sub_type) noexcept;

// Texts longer than this reach custom functions and statements as memo BLOB
// parameters.
inline constexpr std::size_t kMaxStringParamLength = 512;
// The in-process slot of a memo parameter: a 4-byte length followed by the
// native address of the bytes. It never reaches a file or the wire.
inline constexpr std::uint16_t kMemoParamSlotSize = 4 + sizeof(const std::uint8_t*);
// Room in an index key slot, without the slot's presence byte.
std::uint32_t GetKeyFieldSize(TFieldType type, std::uint32_t physical_size) noexcept;

// Writes the key bytes of a record-form value into key (the slot after its
// presence byte). value holds the field's physical bytes, key at least the
// key size; strings are copied up to their NUL, the caller's zero fill
// ending them. False when either span is too small or a BCD value is not
// decimal.
bool BuildFieldKey(TFieldType type, std::uint32_t physical_size,
                   std::span<const std::uint8_t> value, std::span<std::uint8_t> key,
                   TLocaleId locale, bool no_case) noexcept;

bool IsValidDefaultText(std::string_view text, std::uint16_t type) noexcept;

inline constexpr std::uint8_t kCurrentTableVersion = 6;
bool IsKnownTableVersion(std::uint8_t index) noexcept;
std::string GetTableVersionText(std::uint8_t index);

}  // namespace quarix
