// Record and BLOB copying, progress and the final file swap shared by
// optimise, copy and alter.
#include "engine/cursor/cursor_maintenance_copy.h"

#include <algorithm>
#include <cstring>

#include "engine/core/blob_file.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_table.h"
#include "engine/core/error_codes.h"
#include "engine/core/little_endian.h"
#include "engine/core/type_codes.h"

namespace quarix {

TRecordCopyProgress::TRecordCopyProgress(TDataCursor& cursor, std::int64_t total)
    : cursor_(cursor), total_(total), step_(cursor.GetProgressStep()) {
  // A step of 0 becomes 100, which leaves no reports between start and end.
  if (step_ == 0) step_ = 100;
}

// Calls back only once the percentage has grown by a full step. With 200 records, a step of 10 and
// 10 percent reported last, position 39 gives 19 and stays silent, while position 40 gives 20 and
// is reported. A total of 0 returns before the division.
void TRecordCopyProgress::Report(std::int64_t position) {
  if (total_ <= 0 || finished_) return;
  const auto percent =
      static_cast<std::uint16_t>(std::clamp<std::int64_t>(position * 100 / total_, 0, 100));
  // With a step of 30 the reports can stop at 90, as the next would need 120; Finish then delivers
  // the 100.
  if (percent < last_ + step_) return;
  last_ = percent;
  cursor_.DoProgress(percent);
  if (percent == 100) finished_ = true;
}

void TRecordCopyProgress::Finish() {
  if (finished_) return;
  // Set before the callback, so that 100 percent is not reported again if the callback throws.
  finished_ = true;
  cursor_.DoProgress(100);
}

// The field holds eight bytes, the start of the chain and then the BLOB's ID, and the value itself
// is read from the source's BLOB file. A null field, a start of 0 or less and a table without a
// BLOB file all give an empty result, which StoreBlobValue writes as null.
std::vector<std::uint8_t> ReadBlobValue(TDataCursor& source, const TFieldDesc& from,
                                        std::span<const std::uint8_t> sourceRecord) {
  const TFieldValue value = source.ReadFieldValue(from, sourceRecord);
  if (value.IsNull || value.Bytes.size() < 8) return {};
  const std::int32_t first = LoadLE<std::int32_t>(value.Bytes.data());
  const std::int32_t id = LoadLE<std::int32_t>(value.Bytes.data() + 4);
  TDataTable& table = source.Table();
  if (first <= 0 || !table.HasBlobFile()) return {};
  return table.BlobFile().Chains().ReadValue(static_cast<std::uint32_t>(first), id);
}

void StoreBlobValue(TDataCursor& target, const TFieldDesc& to, std::span<std::uint8_t> targetRecord,
                    std::span<const std::uint8_t> data) {
  std::uint8_t image[8] = {};
  if (!data.empty()) {
    TDataTable& table = target.Table();
    // Raised only when there is data to store; an empty value needs no BLOB file.
    if (!table.HasBlobFile()) target.RaiseCursorError(QUARIX_BLOBLIMIT, {.FieldName = to.Name});
    // The value gets an ID and a chain of the target's own, because the source's reference means
    // nothing in another BLOB file.
    const std::int32_t id = target.AllocateBlobID();
    const std::uint32_t first = table.BlobFile().Chains().WriteValue(id, data);
    StoreLE<std::int32_t>(image, static_cast<std::int32_t>(first));
    StoreLE<std::int32_t>(image + 4, id);
  }
  if (data.empty()) {
    target.WriteFieldValue(to, targetRecord, false, false, nullptr);
    return;
  }
  const std::size_t at = to.RecordOffset;
  // One byte for the null flag and eight for the reference: a field at offset 100 needs a record
  // of at least 109 bytes.
  if (at + 1 + sizeof image > targetRecord.size())
    target.RaiseCursorError(QUARIX_OUTOFRANGE, {.FieldName = to.Name});
  targetRecord[at] = 1;
  std::memcpy(targetRecord.data() + at + 1, image, sizeof image);
}

void CopyFieldValue(TDataCursor& source, const TFieldDesc& from,
                    std::span<const std::uint8_t> sourceRecord, TDataCursor& target,
                    const TFieldDesc& to, std::span<std::uint8_t> targetRecord) {
  // The bytes of a BLOB field are only a reference into the source's file, so the value is read
  // and stored anew instead of being copied as it stands.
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
  // A longer value is cut to the target's size: 20 bytes into a field of 10 copy the first 10.
  // After a shorter one the rest of the field keeps what the caller's buffer held.
  const std::size_t size = std::min<std::size_t>(value.Bytes.size(), to.PhysicalSize);
  if (at + 1 + size > targetRecord.size())
    target.RaiseCursorError(QUARIX_OUTOFRANGE, {.FieldName = to.Name});
  targetRecord[at] = 1;
  std::memcpy(targetRecord.data() + at + 1, value.Bytes.data(), size);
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

// The old table is parked under a temporary name first, which frees its own name for the work
// table. If that second rename fails, the old table is moved back and the error goes on to the
// caller.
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
  // The new table is in place from here on; an error in this last step leaves it there and
  // concerns only the parked one.
  if (noBackup)
    directory.DeleteTable(parked);
  else
    directory.RenameTable(parked, directory, true, tableName);
}

}  // namespace quarix
