/*
 * Reads and writes the parts of a record buffer in place: the header values at fixed offsets, and
 * each field as a null byte followed by its value. Header accessors check the buffer's size
 * through HasHeader, and field accessors check the descriptor through FieldFitsRecord, so a
 * mismatch gives a neutral result instead of an access outside the buffer. The hash covers only
 * the bytes after the header. Storing a field does not update the stored hash; a caller computes
 * it and sets it separately.
 */
#include "engine/core/format/record_layout.h"

#include <algorithm>
#include <cstring>

#include "engine/core/storage/byte_store.h"
#include "engine/core/format/type_codes.h"

namespace quarix {

namespace {

constexpr std::size_t kOffStatus = 0;
// These four bytes hold either the free-list link or the record's own number, so the status byte
// decides how they are read.
constexpr std::size_t kOffNextFree = 1;

bool HasHeader(std::span<const std::uint8_t> record) noexcept {
  return record.size() >= kRecordHeaderSize;
}

}  // namespace

std::uint8_t GetRecordStatus(std::span<const std::uint8_t> record) noexcept {
  return HasHeader(record) ? record[kOffStatus] : kRecordInUse;
}

void SetRecordStatus(std::span<std::uint8_t> record, std::uint8_t status) noexcept {
  if (HasHeader(record)) record[kOffStatus] = status;
}

// In a record that is not deleted these bytes may hold its own number, which must not be followed
// as a link.
std::int32_t GetRecordNextFree(std::span<const std::uint8_t> record) noexcept {
  if (!HasHeader(record) || record[kOffStatus] != kRecordDeleted) return 0;
  return LoadLE<std::int32_t>(record.data() + kOffNextFree);
}

// The status is left alone: GetRecordNextFree returns this link only once the status is
// kRecordDeleted.
void SetRecordNextFree(std::span<std::uint8_t> record, std::int32_t next) noexcept {
  if (HasHeader(record)) StoreLE<std::int32_t>(record.data() + kOffNextFree, next);
}

void SetRecordNo(std::span<std::uint8_t> record, std::int32_t number) noexcept {
  if (HasHeader(record)) StoreLE<std::int32_t>(record.data() + kOffNextFree, number);
}

std::int32_t GetRecordID(std::span<const std::uint8_t> record) noexcept {
  return HasHeader(record) ? LoadLE<std::int32_t>(record.data() + kRecordIDOffset) : 0;
}

void SetRecordID(std::span<std::uint8_t> record, std::int32_t id) noexcept {
  if (HasHeader(record)) StoreLE<std::int32_t>(record.data() + kRecordIDOffset, id);
}

TMD5Digest GetRecordHash(std::span<const std::uint8_t> record) noexcept {
  TMD5Digest hash{};
  if (HasHeader(record)) std::memcpy(hash.bytes, record.data() + kRecordHashOffset, 16);
  return hash;
}

void SetRecordHash(std::span<std::uint8_t> record, const TMD5Digest& hash) noexcept {
  if (HasHeader(record)) std::memcpy(record.data() + kRecordHashOffset, hash.bytes, 16);
}

// Computed fields take no room. Stored fields of 4 and 21 bytes give 25 + 5 + 22 = 52, rounded up
// to 56.
std::uint32_t ComputeRecordLength(std::span<const TFieldDesc> fields) noexcept {
  std::uint32_t length = kRecordHeaderSize;
  for (const TFieldDesc& field : fields) {
    if (!field.Computed) length += field.PhysicalSize + 1u;
  }
  return RoundUpTo8(length);
}

// The extra 1 is the null byte: a 4-byte field at offset 25 ends at 30, so it fits a length of 30
// but not 29.
bool FieldFitsRecord(const TFieldDesc& field, std::uint32_t record_length) noexcept {
  return field.RecordOffset >= kRecordHeaderSize &&
         std::uint32_t{field.RecordOffset} + 1u + field.PhysicalSize <= record_length;
}

namespace {

bool MayZero(const TFieldDesc& field) noexcept {
  return !field.Computed && (field.FieldType == ftBlob || field.Excluded);
}

}  // namespace

// Looks at the descriptors alone, without a record length, so it can be true for a field that
// ComputeRecordHash then ignores because it does not fit.
bool HashZeroesFields(std::span<const TFieldDesc> fields) noexcept {
  return std::any_of(fields.begin(), fields.end(), MayZero);
}

// Leaving the header out means that a new status, link, RecordID or stored hash does not change
// the result.
TMD5Digest ComputePlainRecordHash(std::span<const std::uint8_t> record) {
  TMD5Digest digest{};
  if (!HasHeader(record)) {
    // Gives MD5Buffer a real address for zero bytes; a record too short for its header gets the
    // digest of empty input.
    static const std::uint8_t kNothing = 0;
    MD5Buffer(&kNothing, 0, digest);
    return digest;
  }
  const std::span<const std::uint8_t> body = record.subspan(kRecordHeaderSize);
  MD5Buffer(body.data(), static_cast<std::uint32_t>(body.size()), digest);
  return digest;
}

TMD5Digest ComputeRecordHash(std::span<const TFieldDesc> fields,
                             std::span<const std::uint8_t> record) {
  // BLOB and excluded fields count as zeros; a record without them, the
  // usual case, is hashed where it lies rather than copied first.
  const auto zeroed = [&](const TFieldDesc& field) {
    return MayZero(field) && FieldFitsRecord(field, static_cast<std::uint32_t>(record.size()));
  };
  if (!HasHeader(record) || std::none_of(fields.begin(), fields.end(), zeroed))
    return ComputePlainRecordHash(record);
  TMD5Digest digest{};
  const std::span<const std::uint8_t> body = record.subspan(kRecordHeaderSize);
  // The zeroing works on a copy, so the caller's record keeps its BLOB and excluded values.
  std::vector<std::uint8_t> data(body.begin(), body.end());
  for (const TFieldDesc& field : fields) {
    if (!zeroed(field)) continue;
    // The copy starts after the header, so a field at offset 25 begins at 0 in it. The null byte
    // is cleared along with the value.
    std::memset(data.data() + (field.RecordOffset - kRecordHeaderSize), 0, field.PhysicalSize + 1u);
  }
  MD5Buffer(data.data(), static_cast<std::uint32_t>(data.size()), digest);
  return digest;
}

// Skips the null byte, so the span can be filled without marking the field as set; StoreFieldValue
// does both.
std::span<std::uint8_t> FieldValue(const TFieldDesc& field,
                                   std::span<std::uint8_t> record) noexcept {
  if (field.Computed || !FieldFitsRecord(field, static_cast<std::uint32_t>(record.size())))
    return {};
  return record.subspan(field.RecordOffset + 1u, field.PhysicalSize);
}

std::span<const std::uint8_t> FieldValue(const TFieldDesc& field,
                                         std::span<const std::uint8_t> record) noexcept {
  if (field.Computed || !FieldFitsRecord(field, static_cast<std::uint32_t>(record.size())))
    return {};
  return record.subspan(field.RecordOffset + 1u, field.PhysicalSize);
}

bool IsFieldNull(const TFieldDesc& field, std::span<const std::uint8_t> record) noexcept {
  if (field.Computed || !FieldFitsRecord(field, static_cast<std::uint32_t>(record.size())))
    return true;
  return record[field.RecordOffset] == 0;
}

void SetFieldNull(const TFieldDesc& field, std::span<std::uint8_t> record) noexcept {
  if (field.Computed || !FieldFitsRecord(field, static_cast<std::uint32_t>(record.size()))) return;
  std::memset(record.data() + field.RecordOffset, 0, field.PhysicalSize + 1u);
}

// A refused value leaves the record untouched, since both checks come before the first write.
bool StoreFieldValue(const TFieldDesc& field, std::span<std::uint8_t> record,
                     std::span<const std::uint8_t> value) noexcept {
  std::span<std::uint8_t> room = FieldValue(field, record);
  if (room.empty() || value.size() > room.size()) return false;
  std::memcpy(room.data(), value.data(), value.size());
  // Clears what a longer earlier value left behind; otherwise equal values could differ in bytes
  // and hash.
  std::memset(room.data() + value.size(), 0, room.size() - value.size());
  record[field.RecordOffset] = 1;
  return true;
}

bool StoreStringValue(const TFieldDesc& field, std::span<std::uint8_t> record,
                      std::string_view text) noexcept {
  // With no NUL, find returns npos and min keeps the whole text.
  text = text.substr(0, std::min(text.size(), text.find('\0')));
  std::span<std::uint8_t> room = FieldValue(field, record);
  // Equal size is refused too: a room of 21 bytes takes at most 20 characters, and the zero fill
  // in StoreFieldValue then supplies the terminator.
  if (room.empty() || text.size() >= room.size()) return false;
  return StoreFieldValue(field, record,
                         std::span<const std::uint8_t>(
                             reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace quarix
