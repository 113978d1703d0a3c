/*
 * Tells whether one field of a stored record can be read back as its declared type, changing
 * nothing in the record. The null byte is judged first and settles the answer for NULL fields;
 * after that each type applies its own test to the little-endian bytes. A type without a case
 * passes whatever it holds.
 */
#include "engine/cursor/maintenance/field_value_check.h"

#include <cmath>

#include "engine/core/format/little_endian.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/format/type_codes.h"
#include "platform/db/bcd.h"
#include "platform/db/date_time.h"

namespace quarix {

namespace {

// The largest amount a currency value holds, in units: money fields are
// summed and rounded to cents through it, so an amount beyond it is no
// amount at all.
constexpr double kLargestMoney = 922337203685477.0;

}  // namespace

// blobBlocks is the highest block number a BLOB reference may name: with 10 blocks, references 0
// to 10 pass, while 11 and negative numbers fail.
bool StoredFieldValid(const TFieldDesc& field, std::span<const std::uint8_t> record,
                      std::uint32_t blobBlocks) noexcept {
  const std::span<const std::uint8_t> bytes = FieldValue(field, record);
  if (bytes.empty()) return true;
  const std::uint8_t present = record[field.RecordOffset];
  if (present > 1) return false;
  if (present == 0) return true;
  const std::uint8_t* value = bytes.data();
  // A value area shorter than its type needs is not judged: the cases return true before loading,
  // so no load runs past the bytes.
  auto has = [&](std::size_t size) { return size <= bytes.size(); };
  switch (field.FieldType) {
    case ftFloat: {
      if (!has(8)) return true;
      const double v = LoadLE<double>(value);
      if (!std::isfinite(v)) return false;
      return field.SubType != fstMoney || std::fabs(v) <= kLargestMoney;
    }
    case ftBCD: {
      if (!has(kBcdSize)) return true;
      TCurrency unused;
      return BCDToCurrency(value, unused);
    }
    case ftBoolean:
      return !has(2) || LoadLE<std::uint16_t>(value) <= 1;
    case ftDate: {
      TDateTime unused;
      return !has(4) || StoredDateToDateTime(LoadLE<std::int32_t>(value), unused);
    }
    case ftTime: {
      TDateTime unused;
      return !has(4) || StoredTimeToDateTime(LoadLE<std::int32_t>(value), unused);
    }
    case ftTimeStamp: {
      TDateTime unused;
      return !has(8) || StoredTimeStampToDateTime(LoadLE<double>(value), unused);
    }
    case ftBlob: {
      if (!has(8)) return true;
      const auto first = LoadLE<std::int32_t>(value);
      return first >= 0 && static_cast<std::uint32_t>(first) <= blobBlocks;
    }
    default:
      return true;
  }
}

}  // namespace quarix
