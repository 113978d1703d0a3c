/*
 * Copies a table's records back to back into one byte buffer and maps each key to its row number
 * there. Find multiplies that number by the record size to get back to the bytes, so both
 * containers must grow together. Load empties both before it starts, and again on refusal or
 * exception.
 */
#include "engine/sql/point_rows.h"

#include "engine/core/error_codes.h"
#include "engine/core/format/field_desc.h"
#include "engine/cursor/data_cursor.h"
#include "engine/sql/whole_numbers.h"

namespace quarix {

bool TPointRows::Load(TDataCursor& cursor, std::int16_t keyField, std::size_t maxBytes) {
  Clear();
  recordSize_ = cursor.GetRecordSize();
  const std::int32_t count = cursor.GetRecordCount();
  // Dividing the limit avoids an overflowing product, and the zero test must precede it. With
  // records of 300 bytes and a limit of 1000, three records pass and four are refused.
  if (recordSize_ == 0 || count < 0 || static_cast<std::size_t>(count) > maxBytes / recordSize_)
    return false;
  const TFieldDesc& field = cursor.TableFieldDescByNumber(keyField);
  const std::uint8_t index = cursor.GetIndexNo();
  cursor.SwitchToIndex(kPhysicalOrder);
  cursor.SetToBegin();
  rows_.reserve(static_cast<std::size_t>(count));
  bytes_.reserve(static_cast<std::size_t>(count) * recordSize_);
  std::vector<std::uint8_t> record(recordSize_);
  try {
    for (;;) {
      const TErrorCode code = cursor.GetNextRecord(record);
      if (code == QUARIX_EOF) break;
      if (code != 0) cursor.RaiseCursorError(code);
      const TFieldValue key = cursor.GetTableFieldValue(keyField, record);
      if (key.IsNull) continue;
      // The table may have grown since it was counted.
      if (bytes_.size() + recordSize_ > maxBytes) {
        Clear();
        cursor.SwitchToIndex(index);
        return false;
      }
      const auto row = static_cast<std::uint32_t>(bytes_.size() / recordSize_);
      // For a repeated key the first record in physical order stays, and skipping the append keeps
      // row numbers dense.
      if (!rows_.emplace(LoadWholeNumber(field.FieldType, key.Bytes.data()), row).second) continue;
      bytes_.insert(bytes_.end(), record.begin(), record.end());
    }
  } catch (...) {
    Clear();
    cursor.SwitchToIndex(index);
    throw;
  }
  cursor.SwitchToIndex(index);
  loaded_ = true;
  return true;
}

std::span<const std::uint8_t> TPointRows::Find(std::int64_t key) const {
  const auto at = rows_.find(key);
  if (at == rows_.end()) return {};
  // The span points into bytes_, so the next Load or Clear invalidates it.
  return {bytes_.data() + std::size_t{at->second} * recordSize_, recordSize_};
}

void TPointRows::Clear() {
  rows_.clear();
  bytes_.clear();
  loaded_ = false;
}

}  // namespace quarix
