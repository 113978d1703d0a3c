#include "engine/core/os/os_memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QUARIX_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QUARIX_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QUARIX_POISON(p, n) ((void)(p), (void)(n))
#define QUARIX_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace quarix {

namespace {

// Blocks given back are kept for the next large file up to this bound, as
// the heap keeps what it has grown to: a table loaded into memory again
// (a book opened once more, a listing rebuilt) then takes no fresh memory
// at all, where blocks returned to the system would be faulted in anew.
constexpr std::size_t kKeptLargeBlocks = 48;

struct TKeptBlocks {
  std::mutex lock;
  std::vector<void*> blocks;
};

// Never destroyed: a memory file freed during the program's exit still
// gives its blocks back here.
TKeptBlocks& Kept() {
  static auto* kept = new TKeptBlocks;
  return *kept;
}

struct TRegion {
  std::uint8_t* Data;
  std::size_t Size;
};

struct TRegions {
  std::mutex lock;
  // Regions given out, to know the size of one given back.
  std::vector<TRegion> live;
  // Given back, the longest kept first.
  std::vector<TRegion> kept;
  std::size_t keptBytes = 0;
};

// Never destroyed, as the kept blocks.
TRegions& Regions() {
  static auto* regions = new TRegions;
  return *regions;
}

std::uint8_t* MapRegion(std::size_t size) {
  // One block more than needed, so that an aligned start lies inside; the
  // ends around it are given back at once.
  const std::size_t mapped = size + kLargeBlockSize;
  void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = (start + kLargeBlockSize - 1) & ~(kLargeBlockSize - 1);
  if (aligned != start) ::munmap(p, aligned - start);
  const std::uintptr_t tail = start + mapped - (aligned + size);
  if (tail != 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  auto* region = reinterpret_cast<std::uint8_t*>(aligned);
  // Only advice: refused (huge pages switched off, an old kernel), the
  // region is faulted in small pages as any other memory.
  ::madvise(region, size, MADV_HUGEPAGE);
  return region;
}

void UnmapRegion(const TRegion& region) noexcept {
  QUARIX_UNPOISON(region.Data, region.Size);
  ::munmap(region.Data, region.Size);
}

// The head of a block of pieces, at its start: a piece's block is found
// by rounding its address down to the block size.
struct TPieceBlock {
  // Among the blocks of its piece size that have room.
  TPieceBlock* Previous;
  TPieceBlock* Next;
  // Pieces given back, each holding the next.
  void* Free;
  std::uint32_t PieceSize;
  std::uint32_t Capacity;
  // Pieces taken from the block's end so far, and pieces given out now.
  std::uint32_t Carved;
  std::uint32_t Live;

  bool Full() const noexcept { return Free == nullptr && Carved == Capacity; }
};
constexpr std::size_t kPieceBlockHead = 64;
static_assert(sizeof(TPieceBlock) <= kPieceBlockHead);

struct TPieces {
  std::mutex lock;
  TPieceBlock* room[kLargestPiece / kPieceUnit + 1] = {};
  std::size_t inUse = 0;
};

// Never destroyed, as the kept blocks.
TPieces& Pieces() {
  static auto* pieces = new TPieces;
  return *pieces;
}

void Link(TPieceBlock*& head, TPieceBlock* block) noexcept {
  block->Previous = nullptr;
  block->Next = head;
  if (head != nullptr) head->Previous = block;
  head = block;
}

void Unlink(TPieceBlock*& head, TPieceBlock* block) noexcept {
  if (block->Previous != nullptr)
    block->Previous->Next = block->Next;
  else
    head = block->Next;
  if (block->Next != nullptr) block->Next->Previous = block->Previous;
}

}  // namespace

void TLargeBlockFree::operator()(std::uint8_t* block) const noexcept {
  if (block == nullptr) return;
  TKeptBlocks& kept = Kept();
  {
    std::lock_guard<std::mutex> guard(kept.lock);
    if (kept.blocks.size() < kKeptLargeBlocks) {
      try {
        kept.blocks.push_back(block);
        return;
      } catch (...) {
        // No room to keep it: it goes back to the system.
      }
    }
  }
  ::munmap(block, kLargeBlockSize);
}

TLargeBlock OSAllocateLargeBlock() {
  {
    TKeptBlocks& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.lock);
    if (!kept.blocks.empty()) {
      void* block = kept.blocks.back();
      kept.blocks.pop_back();
      return TLargeBlock(static_cast<std::uint8_t*>(block));
    }
  }
  // Mapped apart from the heap rather than taken from it: a block carved
  // from heap memory already touched in small pages is never a huge page,
  // and the parts of it not touched yet each cost a fault.
  std::uint8_t* block = MapRegion(kLargeBlockSize);
  return TLargeBlock(block);
}

std::uint8_t* OSAllocateLargeRegion(std::size_t bytes) {
  if (bytes == 0 || bytes > (std::size_t{1} << 62)) throw std::bad_alloc();
  const std::size_t size = (bytes + kLargeBlockSize - 1) & ~(kLargeBlockSize - 1);
  TRegions& regions = Regions();
  std::lock_guard<std::mutex> guard(regions.lock);
  // Room for the entry first, so that nothing can fail after the region is
  // taken.
  regions.live.reserve(regions.live.size() + 1);
  auto best = regions.kept.end();
  for (auto r = regions.kept.begin(); r != regions.kept.end(); ++r)
    if (r->Size >= size && (best == regions.kept.end() || r->Size < best->Size)) best = r;
  TRegion region;
  if (best != regions.kept.end()) {
    region = *best;
    regions.kept.erase(best);
    regions.keptBytes -= region.Size;
    QUARIX_UNPOISON(region.Data, region.Size);
  } else {
    region = {MapRegion(size), size};
  }
  regions.live.push_back(region);
  return region.Data;
}

void OSFreeLargeRegion(std::uint8_t* data) noexcept {
  if (data == nullptr) return;
  TRegions& regions = Regions();
  std::lock_guard<std::mutex> guard(regions.lock);
  const auto live = std::find_if(regions.live.begin(), regions.live.end(),
                                 [&](const TRegion& r) { return r.Data == data; });
  // Not one of ours: a caller's bug that must not unmap memory it names.
  if (live == regions.live.end()) std::abort();
  const TRegion region = *live;
  regions.live.erase(live);
  if (region.Size > kKeptLargeRegionBytes) {
    UnmapRegion(region);
    return;
  }
  while (regions.keptBytes + region.Size > kKeptLargeRegionBytes) {
    regions.keptBytes -= regions.kept.front().Size;
    UnmapRegion(regions.kept.front());
    regions.kept.erase(regions.kept.begin());
  }
  try {
    regions.kept.push_back(region);
  } catch (...) {
    UnmapRegion(region);
    return;
  }
  regions.keptBytes += region.Size;
  // A kept region read or written is a use after it was given back.
  QUARIX_POISON(region.Data, region.Size);
}

void* OSAllocatePiece(std::size_t bytes) {
  if (bytes > kLargestPiece) throw std::bad_alloc();
  const std::size_t sizeClass = std::max<std::size_t>((bytes + kPieceUnit - 1) / kPieceUnit, 1);
  const std::size_t size = sizeClass * kPieceUnit;
  TPieces& pieces = Pieces();
  std::lock_guard<std::mutex> guard(pieces.lock);
  TPieceBlock*& head = pieces.room[sizeClass];
  if (head == nullptr) {
    TLargeBlock fresh = OSAllocateLargeBlock();
    auto* block = ::new (static_cast<void*>(fresh.release())) TPieceBlock{};
    block->PieceSize = static_cast<std::uint32_t>(size);
    block->Capacity = static_cast<std::uint32_t>((kLargeBlockSize - kPieceBlockHead) / size);
    QUARIX_POISON(reinterpret_cast<std::uint8_t*>(block) + kPieceBlockHead,
                  kLargeBlockSize - kPieceBlockHead);
    Link(head, block);
  }
  TPieceBlock* block = head;
  void* piece;
  if (block->Free != nullptr) {
    piece = block->Free;
    QUARIX_UNPOISON(piece, size);
    block->Free = *static_cast<void**>(piece);
  } else {
    piece = reinterpret_cast<std::uint8_t*>(block) + kPieceBlockHead + block->Carved * size;
    QUARIX_UNPOISON(piece, size);
    ++block->Carved;
  }
  ++block->Live;
  ++pieces.inUse;
  if (block->Full()) Unlink(head, block);
  return piece;
}

std::size_t OSPiecesInUse() noexcept {
  TPieces& pieces = Pieces();
  std::lock_guard<std::mutex> guard(pieces.lock);
  return pieces.inUse;
}

void OSFreePiece(void* piece) noexcept {
  if (piece == nullptr) return;
  auto* block = reinterpret_cast<TPieceBlock*>(reinterpret_cast<std::uintptr_t>(piece) &
                                               ~(kLargeBlockSize - 1));
  TPieces& pieces = Pieces();
  std::lock_guard<std::mutex> guard(pieces.lock);
  TPieceBlock*& head = pieces.room[block->PieceSize / kPieceUnit];
  const bool full = block->Full();
  *static_cast<void**>(piece) = block->Free;
  block->Free = piece;
  QUARIX_POISON(piece, block->PieceSize);
  --block->Live;
  --pieces.inUse;
  if (block->Live == 0) {
    // Empty: back to the kept blocks, where a memory file or pieces of
    // another size can take it.
    if (!full) Unlink(head, block);
    QUARIX_UNPOISON(block, kLargeBlockSize);
    TLargeBlockFree()(reinterpret_cast<std::uint8_t*>(block));
  } else if (full) {
    Link(head, block);
  }
}

std::size_t OSKeptLargeRegionBytes() noexcept {
  TRegions& regions = Regions();
  std::lock_guard<std::mutex> guard(regions.lock);
  return regions.keptBytes;
}

void OSReleaseKeptLargeRegions() noexcept {
  TRegions& regions = Regions();
  std::lock_guard<std::mutex> guard(regions.lock);
  for (const TRegion& region : regions.kept) UnmapRegion(region);
  regions.kept.clear();
  regions.keptBytes = 0;
}

std::size_t OSFreeMemoryHeld() noexcept {
  std::size_t held = OSKeptLargeRegionBytes();
  {
    TKeptBlocks& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.lock);
    held += kept.blocks.size() * kLargeBlockSize;
  }
  return held + mallinfo2().fordblks;
}

void OSGiveBackFreeMemory() noexcept {
  OSReleaseKeptLargeRegions();
  std::vector<void*> blocks;
  {
    TKeptBlocks& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.lock);
    blocks.swap(kept.blocks);
  }
  for (void* block : blocks) ::munmap(block, kLargeBlockSize);
  ::malloc_trim(0);
}

}  // namespace quarix
