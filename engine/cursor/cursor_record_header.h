// The header of a record image as a cursor's users read and stamp it: the
// status, the slot number, the record id and the hash. A buffer shorter
// than the header reads as zero and is left alone. The cursor is made of
// this part (as a base), so callers name these `TDataCursor::GetRecordID`.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/crypto/md5.h"

namespace quarix {

struct TCursorRecordHeader {
  static std::uint8_t GetRecordStatus(std::span<const std::uint8_t> record) noexcept;
  static void SetRecordStatus(std::span<std::uint8_t> record, std::uint8_t status) noexcept;
  static std::int32_t GetRecordNumber(std::span<const std::uint8_t> record) noexcept;
  static void SetRecordNumber(std::span<std::uint8_t> record, std::int32_t number) noexcept;
  static std::int32_t GetRecordID(std::span<const std::uint8_t> record) noexcept;
  static void SetRecordID(std::span<std::uint8_t> record, std::int32_t id) noexcept;
  static TMD5Digest GetRecordHash(std::span<const std::uint8_t> record) noexcept;
  static void SetRecordHash(std::span<std::uint8_t> record, const TMD5Digest& hash) noexcept;
};

}  // namespace quarix
