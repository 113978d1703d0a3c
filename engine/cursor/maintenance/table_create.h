// Checking a table definition, creating a table from it, and the whole-table
// operations that need no copy of the records: delete, rename and empty.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/data_table.h"
#include "engine/core/format/data_format.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/index_format.h"

namespace quarix {

class TDataCursor;

class TTableCreate {
 public:
  explicit TTableCreate(TDataCursor& cursor) noexcept : cursor_(cursor) {}

  // Checks and completes a definition in place (trimmed names, physical
  // sizes, key sizes, record offsets when asked); raises at the first error.
  void CheckTableDefinition(TTableDefinition& definition, bool assignOffsets,
                            bool allowComputed = false) const;
  void CheckFieldDefinitions(std::vector<TFieldDesc>& fields, bool assignOffsets,
                             bool allowComputed) const;
  void CheckIndexDefinitions(TTableDefinition& definition) const;
  // A copy of the definition with its page and block sizes rounded up to
  // whole 8-byte units, checked and laid out as a new table file needs it.
  TTableDefinition CheckedForNewFile(const TTableDefinition& source) const;
  static std::int32_t DefaultIndexPageSize(std::span<const TIndexDesc> indexes,
                                           std::span<const TFieldDesc> fields);

  // The cursor names the table and must be closed (and exclusive and
  // writable to create); empty needs it open and exclusive.
  void Create(const TTableDefinition& definition, bool replaceExisting);
  void Delete();
  void Rename(std::string_view newName);
  void Empty();

  // The definition of the open table, as creating it again would need it.
  TTableDefinition GetTableDefinition() const;
  void UpdateHeaderInfo(const TTableInfo& info, std::string_view password);

 private:
  TDataCursor& cursor_;
};

}  // namespace quarix
