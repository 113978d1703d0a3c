// Reading tables written by the older file formats (versions 1.00 to 3.00)
// and converting them, in memory, to the current layout: data header, field
// descriptors, records, index descriptors and BLOB blocks.
//
// Old files are untrusted input: every count, length and offset is checked
// against the bytes given and against the limits of the current format
// before it is used. A bad version or signature raises 12036, anything else
// that does not add up raises the corruption code of the file it came from
// (8961 data header, 8962 data, 8965 index, 8963 BLOB).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/format/blob_format.h"
#include "engine/core/format/data_header.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/index_format.h"

namespace quarix {

// Version indexes as the data header stores them.
inline constexpr std::uint8_t kOldVersion100 = 0;
inline constexpr std::uint8_t kOldVersion102 = 1;
inline constexpr std::uint8_t kOldVersion104 = 2;
inline constexpr std::uint8_t kOldVersion108 = 3;
inline constexpr std::uint8_t kOldVersion200 = 4;
inline constexpr std::uint8_t kOldVersion300 = 5;

inline constexpr std::size_t kOldDataHeaderSize = 127;
inline constexpr std::size_t kOldBlobHeaderSize = 512;
inline constexpr std::size_t kOldIndexPageSize = 4096;

// The size of one old field descriptor and of the first block of the old
// index file, by version.
std::size_t OldFieldDescSize(std::uint8_t version) noexcept;
std::size_t OldIndexBlockSize(std::uint8_t version) noexcept;

struct TOldDataHeader {
  std::int32_t ChangeCount = 0;
  std::int32_t BlobBlockSize = 0;
  std::uint8_t Version = 0;
  std::int32_t FreeRecordHead = 0;
  std::int32_t NextRecordNo = 0;
  std::int32_t LastRecordID = 0;
  std::uint16_t RecordLength = 0;
  std::uint16_t FieldCount = 0;
  std::uint16_t BlobFieldCount = 0;
  double LastUpdate = 0;
  std::string Description;
  bool Encrypted = false;
  std::uint16_t LanguageID = 0;
  std::uint16_t SortID = 0;
  std::uint16_t UserMajorVersion = 0;
  std::uint16_t UserMinorVersion = 0;
  std::int32_t LastBlobID = 0;
};

// The first 127 bytes of an old data file. A version index above 5 raises
// 12036; a short image raises 8961.
TOldDataHeader ReadOldDataHeader(std::span<const std::uint8_t> image);

// The header a closed cursor shows for an old table: the old version index
// kept, everything else in the current layout.
TDataHeader OldHeaderAsCurrent(const TOldDataHeader& old, const TMD5Digest& signature);

// Rewrites an old default, minimum or maximum text of a field.
using TDefaultTextConverter =
    std::function<std::string(const TFieldDesc& field, const std::string& text)>;

struct TUpgradedTable {
  std::uint8_t OldVersion = 0;
  TDataHeader Header;  // version 6, record count 0
  std::vector<TFieldDesc> Fields;
  // Names of fields renamed because they clash with the hidden fields.
  std::vector<std::string> RenamedFields;
  // Record slots 1 .. RecordSlots, Header.RecordLength bytes each.
  std::int32_t RecordSlots = 0;
  std::vector<std::uint8_t> Records;

  bool HasIndexFile = false;
  std::int32_t IndexChangeCount = 0;
  // Primary first; key sizes are left to the table definition check.
  std::vector<TIndexDesc> Indexes;
  // The old primary was the default one (no primary was defined).
  bool DefaultPrimary = false;
  std::vector<std::int16_t> FullTextFields;

  bool HasBlobFile = false;
  TBlobHeader BlobHeader;  // free head and next block as block numbers
  // Blocks 1 .. BlobHeader.NextBlockNo - 1, Header.BlobBlockSize bytes each.
  std::vector<std::uint8_t> BlobBlocks;
};

// Converts a whole old table. `index` and `blob` are the bytes of the index
// and BLOB files when they exist. Encrypted old tables cannot be read (their
// scrambling is not known here) and raise 10498.
TUpgradedTable ConvertOldTable(std::span<const std::uint8_t> data,
                               std::optional<std::span<const std::uint8_t>> index,
                               std::optional<std::span<const std::uint8_t>> blob,
                               const TMD5Digest& signature,
                               const TDefaultTextConverter& convertText);

}  // namespace quarix
