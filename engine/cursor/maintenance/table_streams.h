// Table streams: the cursor's field definitions and record values as one
// little-endian byte block, and loading such a block back into a table.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/crypto/md5.h"

namespace quarix {

class TDataCursor;

class TTableStreams {
 public:
  // Stream modes: plain records, copies with identity and hash, and the
  // changed slots of the table in physical order.
  static constexpr std::uint8_t kStreamPlain = 0;
  static constexpr std::uint8_t kStreamCopy = 1;
  static constexpr std::uint8_t kStreamChanges = 2;

  explicit TTableStreams(TDataCursor& cursor) noexcept : cursor_(cursor) {}

  // The field definitions and records of the cursor as one byte block.
  std::vector<std::uint8_t> Save(bool progressWanted, std::uint8_t mode);
  // Adds (or in the changes mode applies) the stream's records to the table.
  // The stream is untrusted: anything it declares that it does not hold
  // raises 11312, and records loaded before that stay. A record that fails
  // in the changes mode goes to the cursor's record-error callback.
  void Load(std::span<const std::uint8_t> stream, std::uint8_t reserved, bool progressWanted,
            std::uint8_t mode);

 private:
  void ApplyChangedRecord(std::vector<std::uint8_t>& record, std::int32_t number, std::int32_t id,
                          const TMD5Digest& hash, bool deleted, std::uint8_t& operation);

  TDataCursor& cursor_;
};

}  // namespace quarix
