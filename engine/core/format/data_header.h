// The 512-byte header at the start of every data file. It is never
// encrypted: it must be readable before the table's password is known.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/db/date_time.h"
#include "engine/core/crypto/md5.h"

namespace quarix {

inline constexpr std::size_t kDataHeaderSize = 512;
inline constexpr std::size_t kMaxTableDescriptionLength = 100;
inline constexpr std::uint16_t kMaxFieldCount = 1024;
inline constexpr std::uint16_t kMaxBlobFieldCount = 128;

using TPasswordCheck = std::array<std::uint8_t, 16>;

struct TDataHeader {
  std::int32_t ChangeCount = 0;
  std::uint8_t Version = 0;
  TMD5Digest Signature{};
  std::int32_t FreeRecordHead = 0;
  std::int32_t NextRecordNo = 0;
  std::int32_t LastRecordID = 0;
  std::int32_t LastAutoInc = 0;
  std::int32_t RecordCount = 0;
  std::uint16_t RecordLength = 0;
  std::uint16_t FieldCount = 0;
  std::uint16_t BlobFieldCount = 0;
  std::int32_t BlobBlockSize = 0;
  std::int32_t LastBlobID = 0;
  std::int32_t IndexPageSize = 0;
  // Stored as the date-time minus the day number of 30 December 1899.
  double LastUpdate = 0.0;
  std::string Description;
  bool Encrypted = false;
  TPasswordCheck PasswordCheck{};
  std::uint32_t LocaleID = 0;
  std::uint16_t UserMajorVersion = 0;
  std::uint16_t UserMinorVersion = 0;
  bool HeaderChanged = false;
};

TDataHeader LoadDataHeader(std::span<const std::uint8_t, kDataHeaderSize> image);
// Reserved bytes are written as zero.
void SaveDataHeader(const TDataHeader& header, std::span<std::uint8_t, kDataHeaderSize> image);

TDateTime GetHeaderLastUpdate(const TDataHeader& header) noexcept;
void SetHeaderLastUpdate(TDataHeader& header, TDateTime value) noexcept;

}  // namespace quarix
