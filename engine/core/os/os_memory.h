// Large blocks of memory for data that grows by megabytes at a time, taken
// in whole huge pages where the system offers them: touching fresh memory
// a small page at a time costs a page fault for every 4 KiB, which on a
// virtual machine costs far more than filling the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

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

// Regions: one piece of contiguous memory in whole large blocks, for the
// scratch arrays of one large piece of work (a sort, the keys of an index
// build) that outgrow a block. Given back, a region is kept for the next
// such work, which then touches no fresh memory: the heap would return
// pieces this large to the system at once, and the next load would fault
// every page of them again.
//
// What is kept is bounded: the scratch of loading and indexing a table of
// a few hundred thousand rows fits, while a process that once sorted far
// more does not go on holding it. Past the bound the regions kept longest
// go back to the system first.
inline constexpr std::size_t kKeptLargeRegionBytes = std::size_t{64} << 20;

// At least `bytes` (more than zero), aligned to kLargeBlockSize, not
// cleared: the smallest kept region that holds them, else a fresh one.
// Raises std::bad_alloc when memory runs out.
std::uint8_t* OSAllocateLargeRegion(std::size_t bytes);
// Gives back a region OSAllocateLargeRegion answered; nullptr is ignored.
void OSFreeLargeRegion(std::uint8_t* region) noexcept;
struct TLargeRegionFree {
  void operator()(std::uint8_t* region) const noexcept { OSFreeLargeRegion(region); }
};
using TLargeRegion = std::unique_ptr<std::uint8_t[], TLargeRegionFree>;
// The bytes the kept regions hold now.
std::size_t OSKeptLargeRegionBytes() noexcept;
// Returns every kept region to the system.
void OSReleaseKeptLargeRegions() noexcept;
// After a large piece of work has let its memory go (a bulk load's cache,
// a large transaction's changes): the kept blocks and regions, and what
// the heap holds free, go back to the system, so that the process is as
// large as what it still uses. The next large work faults its memory in
// again.
void OSGiveBackFreeMemory() noexcept;
// What the process holds and uses for nothing now: the kept blocks and
// regions, and the heap's free memory.
std::size_t OSFreeMemoryHeld() noexcept;

// Scratch arrays from this size up come from regions; smaller ones from the
// heap, which serves them well, where a region would waste most of a block.
inline constexpr std::size_t kLargeRegionMinimum = std::size_t{256} << 10;

// For the vectors of such scratch: std::vector<T, TScratchAllocator<T>>.
template <typename T>
struct TScratchAllocator {
  using value_type = T;
  static_assert(alignof(T) <= kLargeBlockSize);

  TScratchAllocator() noexcept = default;
  template <typename U>
  TScratchAllocator(const TScratchAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    if (n * sizeof(T) < kLargeRegionMinimum) return std::allocator<T>().allocate(n);
    return reinterpret_cast<T*>(OSAllocateLargeRegion(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) < kLargeRegionMinimum)
      std::allocator<T>().deallocate(p, n);
    else
      OSFreeLargeRegion(reinterpret_cast<std::uint8_t*>(p));
  }

  template <typename U>
  bool operator==(const TScratchAllocator<U>&) const noexcept {
    return true;
  }
};

template <typename T>
using TScratchVector = std::vector<T, TScratchAllocator<T>>;

// Pieces: many small buffers of a few sizes that come and go together, as
// the entries of the index pages of a table built in memory, carved from
// large blocks. The heap would give its top back to the system when they
// are freed together, and the next such table would fault every page of it
// again; a block whose pieces are all given back goes to the kept blocks.
// Pieces of one size (rounded up to kPieceUnit) share blocks, so memory a
// block holds for pieces of one size serves no other until it empties.
inline constexpr std::size_t kPieceUnit = 256;
inline constexpr std::size_t kLargestPiece = std::size_t{64} << 10;

// At least `bytes` (at most kLargestPiece), aligned to 64, not cleared.
// Raises std::bad_alloc when memory runs out.
void* OSAllocatePiece(std::size_t bytes);
// Gives back a piece OSAllocatePiece answered; nullptr is ignored.
void OSFreePiece(void* piece) noexcept;
// Pieces given out and not given back yet, of every size.
std::size_t OSPiecesInUse() noexcept;

struct TPieceFree {
  void operator()(std::uint8_t* piece) const noexcept { OSFreePiece(piece); }
};
using TPiece = std::unique_ptr<std::uint8_t[], TPieceFree>;

}  // namespace quarix
