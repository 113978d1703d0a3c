// Stamps of descriptor sets. The field descriptors of a data file and the
// index descriptors of an index file each carry a stamp that is taken anew
// whenever the set changes in memory, from one sequence shared by the whole
// process. Two sets with the same stamp therefore hold the same descriptors,
// even when they belong to different table objects (a copy takes the stamp
// with the descriptors), so whoever built something from a set can tell it
// is still valid by comparing one number instead of every descriptor.
#pragma once

#include <atomic>
#include <cstdint>

namespace quarix {

using TDescStamp = std::uint64_t;

// Never 0, so that 0 can stand for "built from nothing".
inline TDescStamp NextDescStamp() noexcept {
  static std::atomic<TDescStamp> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The stamps of a table's field and index descriptors: while both are what
// they were, so is every descriptor.
struct TTableDescStamps {
  TDescStamp Fields = 0;
  TDescStamp Indexes = 0;
  bool operator==(const TTableDescStamps&) const = default;
};

}  // namespace quarix
