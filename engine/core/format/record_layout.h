// The layout of one fixed-length record: the 25-byte record header, each
// field's null byte and value, the record length and the record hash.
//
// Values are stored so that equal values give equal bytes (the record hash
// and record comparison compare bytes): integers little-endian; dates,
// times, timestamps and BCD values in the forms of date_time.h and bcd.h;
// booleans in 2 bytes; strings zero-terminated and zero-filled to their
// physical size.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/format/field_desc.h"
#include "engine/core/crypto/md5.h"

namespace quarix {

inline constexpr std::size_t kRecordHeaderSize = 25;
// A record length must stay below 65,535 bytes.
inline constexpr std::uint32_t kMaxRecordLength = 65528;

inline constexpr std::uint8_t kRecordInUse = 0;
inline constexpr std::uint8_t kRecordDeleted = 1;

// Every accessor needs a span of at least the record header; the callers own
// record buffers of the record length, which is never below it.
std::uint8_t GetRecordStatus(std::span<const std::uint8_t> record) noexcept;
void SetRecordStatus(std::span<std::uint8_t> record, std::uint8_t status) noexcept;
// The next record of the free list; 0 when the record is in use.
std::int32_t GetRecordNextFree(std::span<const std::uint8_t> record) noexcept;
void SetRecordNextFree(std::span<std::uint8_t> record, std::int32_t next) noexcept;
// The record's own number, kept in memory in the slot of the free link.
void SetRecordNo(std::span<std::uint8_t> record, std::int32_t number) noexcept;
std::int32_t GetRecordID(std::span<const std::uint8_t> record) noexcept;
void SetRecordID(std::span<std::uint8_t> record, std::int32_t id) noexcept;
TMD5Digest GetRecordHash(std::span<const std::uint8_t> record) noexcept;
void SetRecordHash(std::span<std::uint8_t> record, const TMD5Digest& hash) noexcept;

// 25 + (physical size + 1) over the stored fields, rounded up to 8. It may
// exceed kMaxRecordLength; the caller refuses such a definition.
std::uint32_t ComputeRecordLength(std::span<const TFieldDesc> fields) noexcept;
inline constexpr std::uint32_t RoundUpTo8(std::uint32_t n) noexcept { return (n + 7) & ~7u; }

// True when the field's null byte and value lie inside a record of the
// given length, after the record header.
bool FieldFitsRecord(const TFieldDesc& field, std::uint32_t record_length) noexcept;

// MD5 of the bytes after the record header, with the null byte and value of
// every BLOB field and of every field left out of the hash taken as zeros.
// Fields that do not fit the record are ignored.
TMD5Digest ComputeRecordHash(std::span<const TFieldDesc> fields,
                             std::span<const std::uint8_t> record);
// False when no field is ever taken as zeros (no BLOB, nothing left out):
// the hash is then that of the bytes as they lie, which a caller that keeps
// this answer for a set of descriptors asks ComputePlainRecordHash for.
bool HashZeroesFields(std::span<const TFieldDesc> fields) noexcept;
TMD5Digest ComputePlainRecordHash(std::span<const std::uint8_t> record);

// The field's value bytes; empty when the field does not fit the record.
std::span<std::uint8_t> FieldValue(const TFieldDesc& field,
                                   std::span<std::uint8_t> record) noexcept;
std::span<const std::uint8_t> FieldValue(const TFieldDesc& field,
                                         std::span<const std::uint8_t> record) noexcept;
// NULL also for a field that does not fit the record.
bool IsFieldNull(const TFieldDesc& field, std::span<const std::uint8_t> record) noexcept;
// Clearing a value zeroes its bytes, so that a NULL field hashes the same
// whatever it held before.
void SetFieldNull(const TFieldDesc& field, std::span<std::uint8_t> record) noexcept;
// Stores the value bytes, zero-filling the rest of the field's room. False
// when the field does not fit the record or the value is longer than it.
bool StoreFieldValue(const TFieldDesc& field, std::span<std::uint8_t> record,
                     std::span<const std::uint8_t> value) noexcept;
// A string up to its first NUL, zero-terminated and zero-filled. False when
// it does not fit (the terminator needs one byte).
bool StoreStringValue(const TFieldDesc& field, std::span<std::uint8_t> record,
                      std::string_view text) noexcept;

}  // namespace quarix
