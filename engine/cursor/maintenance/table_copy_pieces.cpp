// Record and BLOB copying, progress and the final file swap shared by
// optimise, copy and alter.
#include "engine/cursor/maintenance/table_copy_pieces.h"

#include <algorithm>
#include <cstring>

#include "engine/core/storage/blob_file.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_table.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/format/type_codes.h"
#include "engine/cursor/cursor_blobs.h"

namespace quarix {

// Bytes of a BLOB field in a record: the null flag, the first block (or an
// open value's negated handle) and the BLOB identifier.
constexpr std::size_t kBlobFieldBytes = 9;

std::vector<std::uint8_t> ReadBlobValue(TDataCursor& source, const TFieldDesc& from,
                                        std::span<const std::uint8_t> sourceRecord) {
  const std::size_t at = from.RecordOffset;
  if (from.FieldType != ftBlob || at + kBlobFieldBytes > sourceRecord.size() ||
      sourceRecord[at] == 0)
    return {};
  const std::int32_t first = LoadLE<std::int32_t>(sourceRecord.data() + at + 1);
  if (first < 0) {
    const TBlobBuffer* open = source.Blobs().FindOpenBlob(from, sourceRecord);
    if (open == nullptr)
      source.RaiseCursorError(QUARIX_INVALIDBLOBHANDLE, {.FieldName = from.Name});
    return open->Data;
  }
  const std::int32_t id = LoadLE<std::int32_t>(sourceRecord.data() + at + 5);
  TDataTable& table = source.Table();
  if (first == 0) return {};
  if (!table.HasBlobFile()) source.RaiseCursorError(QUARIX_MEMOCORRUPT, {.FieldName = from.Name});
  return source.Blobs().DecompressBlobValue(
      from, table.BlobFile().Chains().ReadValue(static_cast<std::uint32_t>(first), id));
}

void StoreBlobValue(TDataCursor& target, const TFieldDesc& to, std::span<std::uint8_t> targetRecord,
                    std::span<const std::uint8_t> data) {
  target.WriteFieldValue(to, targetRecord, false, false, nullptr);
  if (data.empty()) return;
  if (to.FieldType != ftBlob) target.RaiseCursorError(QUARIX_NOTABLOB, {.FieldName = to.Name});
  // Through a handle of the target, so that the append stores the value
  // at the target field's own compression level.
  const int number = static_cast<std::int16_t>(to.FieldNo);
  target.Blobs().OpenBlob(number, targetRecord, true, true, kBlobOpenWrite);
  target.Blobs().PutBlob(number, targetRecord, true, data, 0);
}

void CopyFieldValue(TDataCursor& source, const TFieldDesc& from,
                    std::span<const std::uint8_t> sourceRecord, TDataCursor& target,
                    const TFieldDesc& to, std::span<std::uint8_t> targetRecord) {
  if (from.FieldType == ftBlob) {
    StoreBlobValue(target, to, targetRecord, ReadBlobValue(source, from, sourceRecord));
    return;
  }
  const TFieldValue value = source.ReadFieldValue(from, sourceRecord);
  if (value.IsNull) {
    target.WriteFieldValue(to, targetRecord, false, false, nullptr);
    return;
  }
  // The stored bytes go over unchanged, so that a copy is byte-equal to its
  // source whatever the case or blank rules of the field say today.
  const std::size_t at = to.RecordOffset;
  const std::size_t size = std::min<std::size_t>(value.Bytes.size(), to.PhysicalSize);
  if (at + 1 + size > targetRecord.size())
    target.RaiseCursorError(QUARIX_OUTOFRANGE, {.FieldName = to.Name});
  targetRecord[at] = 1;
  std::memcpy(targetRecord.data() + at + 1, value.Bytes.data(), size);
}

void KeepTextIndexParams(TDataCursor& source, TDataCursor& target) {
  if (!source.TextIndex().Exists() || source.GetTextParamRoot() == 0) return;
  target.TextIndex().SetParams(&source.TextIndex().GetStopWords(),
                               source.TextIndex().GetSpaceChars(),
                               source.TextIndex().GetIncludeChars());
}

void CloseQuietly(TDataCursor& cursor) noexcept {
  try {
    if (cursor.IsOpen()) cursor.CloseCursor(false);
  } catch (...) {
    // The caller's own error is the one worth keeping.
  }
}

void DeleteQuietly(TDataDirectory& directory, const std::string& tableName) noexcept {
  try {
    if (directory.TableExists(tableName, false, false)) directory.DeleteTable(tableName);
  } catch (...) {
    // A work table left behind is harmless; the caller's error matters.
  }
}

void SwapInWorkTable(TDataDirectory& directory, const std::string& tableName,
                     const std::string& workName, bool noBackup) {
  const std::string parked = directory.MakeTempTableName();
  directory.RenameTable(tableName, directory, false, parked);
  try {
    directory.RenameTable(workName, directory, false, tableName);
  } catch (...) {
    try {
      directory.RenameTable(parked, directory, false, tableName);
    } catch (...) {
      // The old table stays under the parked name; the first error tells why.
    }
    throw;
  }
  if (noBackup)
    directory.DeleteTable(parked);
  else
    directory.RenameTable(parked, directory, true, tableName);
}

}  // namespace quarix
