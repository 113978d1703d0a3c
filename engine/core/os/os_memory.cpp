#include "engine/core/os/os_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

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
  std::free(block);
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
  void* block = std::aligned_alloc(kLargeBlockSize, kLargeBlockSize);
  if (block == nullptr) throw std::bad_alloc();
  // Only advice: refused (huge pages switched off, an old kernel), the block
  // is faulted in small pages as any other memory.
  ::madvise(block, kLargeBlockSize, MADV_HUGEPAGE);
  return TLargeBlock(static_cast<std::uint8_t*>(block));
}

}  // namespace quarix
