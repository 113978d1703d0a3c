// What an emptied or cut index file took with it. The secondary index
// definitions live only in that file, so a repair that makes it anew must
// say which were lost: by the names the surviving bytes or a backup of the
// file still hold, else by the count its header kept, else only that any
// there were are gone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/maintenance_log.h"

namespace quarix {

struct TLostIndexDefs {
  // How many definitions were lost; empty when the header that counted
  // them was not there to read.
  std::optional<std::uint32_t> Count;
  // One entry per lost slot, in slot order, empty where nothing names it;
  // when the count is unknown, only the names a backup gave.
  std::vector<std::string> SlotNames;
  // Some names were read from the backup of the index file.
  bool NamedByBackup = false;

  // Nothing was lost: the header was read and counted no secondary index.
  bool None() const noexcept { return Count.has_value() && *Count == 0 && SlotNames.empty(); }
  // "secondary index definitions lost with it: A, B", or by count, or
  // unknown.
  TLogLine Describe() const;
};

using TImageDecrypt = std::function<void(std::span<std::uint8_t>)>;

// The start of an index file as it was found (up to the first page; shorter
// when cut). Slots from fromSlot on count as lost; slots before it survived.
// The decryption, when given, is applied as the file applies it.
TLostIndexDefs ReadLostIndexDefs(std::span<const std::uint8_t> start, std::uint32_t fromSlot,
                                 const TImageDecrypt& decrypt);

// The names of the secondary indexes of an intact index file's start (a
// backup), in slot order; empty when it cannot be read as one.
std::vector<std::string> ReadSecondaryIndexNames(std::span<const std::uint8_t> start,
                                                 const TImageDecrypt& decrypt);

// Fills in the names a backup holds for the slots the damaged file could no
// longer name.
void NameLostFromBackup(TLostIndexDefs& lost, std::uint32_t fromSlot,
                        const std::vector<std::string>& backupNames);

}  // namespace quarix
