// The field descriptor: one 768-byte image per field in the data file, and
// the definition of a field everywhere else (cursor field lists, remote
// replies, table streams).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/core/format/type_codes.h"

namespace quarix {

inline constexpr std::size_t kFieldDescSize = 768;
inline constexpr std::size_t kMaxFieldNameLength = 60;
inline constexpr std::size_t kMaxFieldTextLength = 100;

// The numbers of the hidden fields, as index descriptors hold them. In a field
// descriptor's unsigned 16-bit number they read 65535 and 65534, so compare
// a descriptor's number after converting it to std::int16_t.
inline constexpr std::int16_t kRecordIDFieldNo = -1;
inline constexpr std::int16_t kRecordHashFieldNo = -2;

enum class TFieldCharCase : std::uint8_t { None = 0, Upper = 1, Lower = 2 };

struct TFieldDesc {
  std::uint16_t FieldNo = 0;
  std::string Name;
  std::string Description;
  TFieldType FieldType = 0;
  TFieldSubType SubType = 0;
  std::uint16_t Size = 0;
  std::uint8_t Scale = 0;
  std::uint16_t PhysicalSize = 0;
  std::uint8_t PhysicalScale = 0;
  // Where the field's null byte sits in the record; the value follows it.
  std::uint16_t RecordOffset = 0;
  bool Required = false;
  TFieldCharCase CharCase = TFieldCharCase::None;
  std::string MinValue;
  std::string MaxValue;
  std::string DefaultValue;
  std::uint8_t CompressionLevel = 0;
  // Computed columns of result cursors take no room in a record.
  bool Computed = false;
  // The computed column's expression; lives only in memory and is written
  // as zero, since an address means nothing in a file or to a peer.
  void* Expression = nullptr;
  // Left out when a field list is stored as a table and from RecordHash.
  bool Excluded = false;
  std::string OriginName;
  std::uint16_t OriginFieldNo = 0;
  std::uint16_t LookupPos = 0;
  std::string OriginDatabase;
};

// Reads one image. Length bytes beyond their room read as the whole room.
TFieldDesc LoadFieldDesc(std::span<const std::uint8_t, kFieldDescSize> image);
// Writes one image; reserved bytes and the expression slot are zero, texts
// longer than their room are cut.
void SaveFieldDesc(const TFieldDesc& desc, std::span<std::uint8_t, kFieldDescSize> image);

// Offsets of the value itself: the hidden fields have no null byte.
inline constexpr std::uint16_t kRecordIDOffset = 5;
inline constexpr std::uint16_t kRecordHashOffset = 9;

const TFieldDesc& RecordIDFieldDesc() noexcept;
const TFieldDesc& RecordHashFieldDesc() noexcept;

void SetPhysicalFieldSize(TFieldDesc& desc) noexcept;
void SetPhysicalFieldScale(TFieldDesc& desc) noexcept;
std::uint16_t GetKeyFieldSize(const TFieldDesc& desc) noexcept;

}  // namespace quarix
