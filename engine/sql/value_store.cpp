/*
 * Writes NULLs and BLOB contents into a record through the cursor, testing for NULL first, and
 * returns false without touching the record for other values.
 */
#include "engine/sql/value_store.h"

#include <algorithm>

#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

bool StoreNullOrBlobValue(TDataCursor& cursor, const TFieldDesc& field,
                          std::span<std::uint8_t> record, TExpToken& value) {
  if (value.isNull) {
    cursor.PutTableFieldValue(field.FieldNo, record, nullptr);
    return true;
  }
  if (field.FieldType != ftBlob) return false;
  // Texts and memos count their terminating zero; the stored value has none.
  std::int32_t length = value.size;
  // A text of size 6 stores 5 bytes; size 0 stays 0.
  if (value.type == ftString || (value.type == ftBlob && value.subType == fstMemo))
    length = std::max(0, length - 1);
  length = std::clamp(length, 0, value.ValueCapacity());
  cursor.Blobs().OpenBlob(field.FieldNo, record, false, true, kBlobOpenWrite);
  // Emptied first, so a shorter value keeps no tail of the old one.
  cursor.Blobs().TruncateBlob(field.FieldNo, record, true, 0);
  cursor.Blobs().PutBlob(
      field.FieldNo, record, true,
      std::span<const std::uint8_t>(value.Value(), static_cast<std::size_t>(length)), 0);
  return true;
}

}  // namespace quarix
