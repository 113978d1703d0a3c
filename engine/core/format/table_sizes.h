// The sizes a table's definition may give its index pages and BLOB blocks.
// The data header stores both; the index and BLOB files are laid out by them.
#pragma once

#include <cstdint>

namespace quarix {

inline constexpr std::uint32_t kMinIndexPageSize = 1024;
inline constexpr std::uint32_t kMaxIndexPageSize = 16384;
inline constexpr std::uint32_t kMinBlobBlockSize = 64;
// One short of 65,536, so that a block size always fits 16 bits; a table
// definition asking for 65,536 is refused.
inline constexpr std::uint32_t kMaxBlobBlockSize = 65535;

}  // namespace quarix
