// The lock file of a data directory: its stored image (change counter and the
// table names whose positions are the tables' lock slots) and the byte
// regions far beyond its end on which the directory's and tables' locks
// between processes are taken.
//
// Stored form, little-endian, always written whole from offset 0:
//   0  int32  change counter, one more on every rewrite (2,147,483,647 -> 1)
//   4  int32  L = 4 + sum over the names of (1 + name length)
//   8  L - 4  the names in slot order, each a length byte and its characters
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/format/data_format.h"

namespace quarix {

// A directory never holds more table names than this; slots are 1..4096.
inline constexpr std::int32_t kMaxLockSlots = 4096;
inline constexpr std::size_t kMaxLockNameLength = 255;
inline constexpr std::size_t kLockImageHeaderSize = 8;
inline constexpr std::int32_t kMinLockListLength = 4;
inline constexpr std::int32_t kMaxLockListLength =
    kMinLockListLength + kMaxLockSlots * static_cast<std::int32_t>(1 + kMaxLockNameLength);
// A read lock takes byte base + r - 1 of a region for r in 1..65534.
inline constexpr std::uint16_t kMaxLockReadByte = 65534;

struct TLockFileImage {
  std::int32_t ChangeCounter = 0;
  std::vector<std::string> Names;
};

// L of the stored form; names longer than 255 characters count as cut.
std::int64_t LockListLength(const std::vector<std::string>& names) noexcept;
// The whole stored form. Names are cut to 255 characters; callers keep the
// count within kMaxLockSlots.
std::vector<std::uint8_t> EncodeLockFileImage(const TLockFileImage& image);
bool IsValidLockListLength(std::int32_t length) noexcept;
// The names in the L - 4 bytes that follow L. False, with `names` untouched,
// when a name runs past the end or there are more than kMaxLockSlots.
bool DecodeLockFileNames(std::span<const std::uint8_t> list, std::vector<std::string>& names);

// Regions of the lock file, downward from the lock-file region top. Each is
// nothing for a slot outside 1..TableSlotCount or for positions that cannot
// hold the regions (an engine that never derived them).
// The lock file's own access region; its read locks take one byte of it.
std::optional<TLockRange> LockFileAccessRange(const TLockPositions& positions) noexcept;
// One table's transaction byte, and all of them for a whole-directory
// transaction.
std::optional<TLockRange> TransByteRange(const TLockPositions& positions,
                                         std::int64_t slot) noexcept;
std::optional<TLockRange> AllTransRange(const TLockPositions& positions) noexcept;
// The transaction bytes of slots 1 to `slots`, which lie side by side.
std::optional<TLockRange> FirstTransRange(const TLockPositions& positions,
                                          std::int64_t slots) noexcept;
// One table's write region, whose bytes its readers lock one each, and all
// of them for the directory-wide write lock.
std::optional<TLockRange> TableRegionRange(const TLockPositions& positions,
                                           std::int64_t slot) noexcept;
std::optional<TLockRange> AllTablesRange(const TLockPositions& positions) noexcept;

// The engine's positions, or those its current large-file setting gives
// when the engine has not derived them yet.
TLockPositions CurrentLockPositions();

}  // namespace quarix
