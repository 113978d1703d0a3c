// What a cursor tells of its table as a whole: the values of the data
// header, the counts and sizes of the table's files, copies of their
// headers, and the index descriptors. The cursor is made of this part (as a base), so callers name
// the getters on the cursor.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/core/format/blob_format.h"
#include "engine/core/format/data_header.h"
#include "engine/core/format/index_format.h"
#include "engine/core/text/data_locale.h"
#include "platform/db/date_time.h"

namespace quarix {

class TDataCursor;

class TCursorTableFacts {
 public:
  explicit TCursorTableFacts(TDataCursor& cursor) noexcept : cursor_(cursor) {}
  TCursorTableFacts(const TCursorTableFacts&) = delete;
  TCursorTableFacts& operator=(const TCursorTableFacts&) = delete;

  // ---- Header values: an open cursor's table, else the named table's
  // data header ----
  std::int32_t GetBlobBlockSize();
  std::int32_t GetBlobBlockDataSize();
  std::int32_t GetIndexPageSize();
  std::int32_t GetIndexPageDataSize();
  TLocaleId GetLocaleID();
  std::uint16_t GetUserMajorVersion();
  std::uint16_t GetUserMinorVersion();
  std::string GetTableVersion();
  // The data header of the named table, read from its file.
  TDataHeader GetDataHeader() const;

  // ---- Facts of the open table ----
  std::uint16_t GetBlobFieldCount() const;
  std::uint32_t GetIndexPageCount() const;
  std::uint32_t GetBlobBlockCount() const;
  std::string GetDescription() const;
  TDateTime GetLastUpdated() const;
  bool IsEncrypted() const;
  std::string GetPassword() const;

  // ---- Sizes of the table's files; 0 when closed ----
  std::int64_t TableSize() const;
  std::int64_t GetDataFileSize() const;
  std::int64_t GetIndexFileSize() const;
  std::int64_t GetBlobFileSize() const;

  // ---- Index descriptors of the open table; a change to the current
  // index's reloads its key layout ----
  const TIndexDesc& GetIndexDesc(std::uint32_t indexNo) const;
  bool HasDefaultPrimaryIndex() const;
  std::uint32_t GetIndexCount() const;
  void SetIndexCount(std::uint32_t count);
  bool IsIndexUnique(std::uint32_t indexNo) const;
  void SetIndexDesc(std::uint32_t indexNo, const TIndexDesc& desc);
  void UpdateIndexDesc(std::uint32_t indexNo, const TIndexDesc& desc);

  // Copies of the open table's index and BLOB headers; nothing when the
  // cursor is closed or the table has no BLOB file.
  void GetIndexHeader(std::array<std::uint8_t, kIndexHeaderSize>& header) const;
  void GetBlobHeader(std::array<std::uint8_t, kBlobHeaderSize>& header) const;

 private:
  TDataCursor& cursor_;
};

}  // namespace quarix
