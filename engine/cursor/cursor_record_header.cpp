/*
 * Gives access to the header fields of a raw record image: each method first compares the span's
 * size with kRecordHeaderSize, then calls the record layout routine or, for the number, loads the
 * bytes itself. A setter that finds the span too short returns without telling its caller.
 */
#include "engine/cursor/cursor_record_header.h"

#include "engine/core/format/little_endian.h"
#include "engine/core/format/record_layout.h"

namespace quarix {

std::uint8_t TCursorRecordHeader::GetRecordStatus(std::span<const std::uint8_t> record) noexcept {
  // The quarix:: prefix is needed: the bare name would find this member first.
  return record.size() >= kRecordHeaderSize ? quarix::GetRecordStatus(record) : 0;
}

void TCursorRecordHeader::SetRecordStatus(std::span<std::uint8_t> record,
                                          std::uint8_t status) noexcept {
  if (record.size() >= kRecordHeaderSize) quarix::SetRecordStatus(record, status);
}

// Bytes 1 to 4 hold the number, low byte first: 2C 01 00 00 reads as 300.
std::int32_t TCursorRecordHeader::GetRecordNumber(std::span<const std::uint8_t> record) noexcept {
  // The slot holds the own number of a record in use and the next free
  // record of a deleted one.
  return record.size() >= kRecordHeaderSize ? LoadLE<std::int32_t>(record.data() + 1) : 0;
}

void TCursorRecordHeader::SetRecordNumber(std::span<std::uint8_t> record,
                                          std::int32_t number) noexcept {
  if (record.size() >= kRecordHeaderSize) quarix::SetRecordNo(record, number);
}

std::int32_t TCursorRecordHeader::GetRecordID(std::span<const std::uint8_t> record) noexcept {
  return record.size() >= kRecordHeaderSize ? quarix::GetRecordID(record) : 0;
}

void TCursorRecordHeader::SetRecordID(std::span<std::uint8_t> record, std::int32_t id) noexcept {
  if (record.size() >= kRecordHeaderSize) quarix::SetRecordID(record, id);
}

// A zero digest can also come from a full record whose hash is still to be computed, so it does
// not prove a short buffer.
TMD5Digest TCursorRecordHeader::GetRecordHash(std::span<const std::uint8_t> record) noexcept {
  return record.size() >= kRecordHeaderSize ? quarix::GetRecordHash(record) : TMD5Digest{};
}

void TCursorRecordHeader::SetRecordHash(std::span<std::uint8_t> record,
                                        const TMD5Digest& hash) noexcept {
  if (record.size() >= kRecordHeaderSize) quarix::SetRecordHash(record, hash);
}

}  // namespace quarix
