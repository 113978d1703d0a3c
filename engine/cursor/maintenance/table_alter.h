// Changing the structure of a local table: fields, indexes, the text index
// and its word parameters, and header values.
#pragma once

#include <span>

#include "engine/core/data_table.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/index_format.h"

namespace quarix {

class TDataCursor;

class TTableAlter {
 public:
  explicit TTableAlter(TDataCursor& cursor) noexcept : cursor_(cursor) {}

  // The cursor names the table and must be closed, exclusive and writable.
  void Run(const TTableDefinition& definition, bool noBackup);

  static bool FieldDefChanged(const TFieldDesc& oldDesc, const TFieldDesc& newDesc);
  bool IndexDefChanged(const TIndexDesc& oldDesc, const TIndexDesc& newDesc,
                       std::span<const TFieldDesc> newFields) const;
  // Field numbers become positions, and the indexes follow them.
  static void RenumberFields(TTableDefinition& definition);

 private:
  // Rebuilds the secondary indexes from the first one that differs, and the
  // text index with the wanted word parameters when asked, leaving the data
  // file as it is; false when the data-lost callback stopped it and the old
  // index file was put back.
  bool Reindex(const TTableDefinition& current, const TTableDefinition& wanted, bool noBackup,
               bool rebuildText);

  TDataCursor& cursor_;
};

}  // namespace quarix
