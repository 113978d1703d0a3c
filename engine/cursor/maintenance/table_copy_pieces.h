// Pieces shared by the operations that copy a table's records into a new
// table: copying one value with its BLOB, and the work cursor that is
// closed and, on failure, removed again. Their progress is TCursorProgress.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/format/field_desc.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/cursor_progress.h"

namespace quarix {

// Copies a stored value of source field from into target field to as it is:
// NULL stays NULL, a BLOB value goes whole (plain) into a temporary value of
// the target, which the target's append stores.
void CopyFieldValue(TDataCursor& source, const TFieldDesc& from,
                    std::span<const std::uint8_t> sourceRecord, TDataCursor& target,
                    const TFieldDesc& to, std::span<std::uint8_t> targetRecord);

// Opens a temporary value of the target holding the data, to be stored
// with the record's append; the caller frees the target's values after it.
void StoreBlobValue(TDataCursor& target, const TFieldDesc& to, std::span<std::uint8_t> targetRecord,
                    std::span<const std::uint8_t> data);

// The whole plain value of a BLOB field of a source record, decompressed at
// the source field's level; empty for NULL.
std::vector<std::uint8_t> ReadBlobValue(TDataCursor& source, const TFieldDesc& from,
                                        std::span<const std::uint8_t> sourceRecord);

// Gives the target the source's own stop words and character sets, when it
// has any, so that the target indexes its words with them and stores them
// when it closes.
void KeepTextIndexParams(TDataCursor& source, TDataCursor& target);

// Closes the cursor if it is open, keeping the caller's error.
void CloseQuietly(TDataCursor& cursor) noexcept;
// Deletes a table of the directory, keeping the caller's error.
void DeleteQuietly(TDataDirectory& directory, const std::string& tableName) noexcept;

// Puts the finished work table of the directory in place of the table:
// the old files go under a temporary name first, so that a failed move
// leaves the old table where it was; then they are deleted, or become the
// table's backup files.
void SwapInWorkTable(TDataDirectory& directory, const std::string& tableName,
                     const std::string& workName, bool noBackup);

}  // namespace quarix
