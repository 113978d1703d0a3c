// Large blocks of memory for data that grows by megabytes at a time, taken
// in whole huge pages where the system offers them: touching fresh memory
// a small page at a time costs a page fault for every 4 KiB, which on a
// virtual machine costs far more than filling the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quarix {

// The size of one large block and its alignment: one huge page.
inline constexpr std::size_t kLargeBlockSize = std::size_t{2} << 20;

struct TLargeBlockFree {
  void operator()(std::uint8_t* block) const noexcept;
};
using TLargeBlock = std::unique_ptr<std::uint8_t[], TLargeBlockFree>;

// A block of kLargeBlockSize bytes, not cleared: one given back earlier
// when there is one, else a fresh one. Raises std::bad_alloc when memory
// runs out. Where huge pages are not offered it is ordinary memory.
TLargeBlock OSAllocateLargeBlock();

}  // namespace quarix
