// Adding, dropping and rebuilding the indexes of a local table.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/core/format/index_format.h"

namespace quarix {

class TDataCursor;
struct TLiveRecords;

class TTableIndexes {
 public:
  explicit TTableIndexes(TDataCursor& cursor) noexcept : cursor_(cursor) {}

  // The cursor is open, exclusive and writable. With dropDuplicates the
  // records that repeat a key of a new unique index are removed, else the
  // data-lost callback is asked.
  void AddPrimary(const TIndexDesc& desc, bool dropDuplicates);
  void AddSecondary(const TIndexDesc& desc, bool dropDuplicates);
  // Each as AddSecondary adds it, in order: one that fails is undone and
  // stops the rest, those before it stay. The records are read once for
  // all of them.
  void AddSecondaries(std::span<const TIndexDesc> descs, bool dropDuplicates);
  // An empty name is the primary index.
  void Delete(std::string_view name);
  void DeleteAll();
  // Gives the table its default primary index again and rebuilds it (an
  // index file that needs repair).
  void ResetDescriptors();
  // Frees the index's pages and its slot; a dropped defined primary gives
  // way to the default one, rebuilt when asked.
  void Drop(std::uint32_t indexNo, bool rebuild);
  void RebuildPrimary();
  // Raises 10022 for a name no index has.
  std::uint32_t FindByName(std::string_view name) const;

 private:
  void Add(const TIndexDesc& desc, bool primary, bool dropDuplicates, TLiveRecords* shared);
  void Build(std::uint8_t indexNo, bool dropDuplicates, TLiveRecords* shared);
  void RemoveRecordForKeyViolation(std::int32_t slot, std::uint8_t keepIndex);
  void FinishChange();

  TDataCursor& cursor_;
};

}  // namespace quarix
