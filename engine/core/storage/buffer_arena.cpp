#include "engine/core/storage/buffer_arena.h"

#include <algorithm>
#include <new>

#include "engine/core/os/os_memory.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QUARIX_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QUARIX_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QUARIX_POISON(p, n) ((void)(p), (void)(n))
#define QUARIX_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace quarix {

// At the start of every block, which is aligned to its size: a chunk finds
// its block by rounding its address down.
struct TBufferArena::TBlock {
  TSizeClass* Class;
  TBlock* Prev = nullptr;
  TBlock* Next = nullptr;
  // Freed chunks, linked through their first bytes.
  void* FreeList = nullptr;
  std::uint32_t Live = 0;
  // Chunks handed out from the untouched end, in address order.
  std::uint32_t Bumped = 0;
  std::uint32_t Capacity;
  // On its class's list of blocks with a free chunk.
  bool Open = false;
};

namespace {

constexpr std::size_t kHeaderBytes = 64;
constexpr std::size_t kChunkAlign = alignof(std::max_align_t);

std::uint8_t* ChunksOf(void* block) { return static_cast<std::uint8_t*>(block) + kHeaderBytes; }

}  // namespace

TBufferArena& TBufferArena::Shared() {
  // Never destroyed: buffers freed during the program's exit still find it.
  static auto* arena = new TBufferArena;
  return *arena;
}

TBufferArena::~TBufferArena() {
  for (TSizeClass* c : classes_) delete c;
}

TBufferArena::TSizeClass& TBufferArena::ClassFor(std::size_t chunkSize) {
  for (TSizeClass* c : classes_)
    if (c->ChunkSize == chunkSize) return *c;
  classes_.reserve(classes_.size() + 1);
  auto* c = new TSizeClass;
  c->ChunkSize = chunkSize;
  classes_.push_back(c);
  return *c;
}

void TBufferArena::Unlink(TSizeClass& sizeClass, TBlock* block) noexcept {
  if (block->Prev != nullptr) {
    block->Prev->Next = block->Next;
  } else {
    sizeClass.Open = block->Next;
  }
  if (block->Next != nullptr) block->Next->Prev = block->Prev;
  block->Prev = block->Next = nullptr;
  block->Open = false;
}

void* TBufferArena::Allocate(std::size_t size) {
  static_assert(sizeof(TBlock) <= kHeaderBytes);
  if (size > kMaxChunk) throw std::bad_alloc();
  const std::size_t chunkSize =
      std::max((size + kChunkAlign - 1) & ~(kChunkAlign - 1), sizeof(void*) * 2);
  std::lock_guard<std::mutex> guard(lock_);
  TSizeClass& sizeClass = ClassFor(chunkSize);
  TBlock* block = sizeClass.Open;
  if (block == nullptr) {
    TLargeBlock memory = OSAllocateLargeBlock();
    block = new (memory.release()) TBlock{
        .Class = &sizeClass,
        .Capacity = static_cast<std::uint32_t>((kLargeBlockSize - kHeaderBytes) / chunkSize)};
    // Chunks not handed out are off limits, so that a buffer written past
    // its end is caught where the checks run.
    QUARIX_POISON(ChunksOf(block), kLargeBlockSize - kHeaderBytes);
    block->Open = true;
    sizeClass.Open = block;
    ++blockCount_;
  }
  void* chunk;
  if (block->FreeList != nullptr) {
    chunk = block->FreeList;
    QUARIX_UNPOISON(chunk, sizeof(void*));
    block->FreeList = *static_cast<void**>(chunk);
  } else {
    chunk = ChunksOf(block) + std::size_t{block->Bumped} * chunkSize;
    ++block->Bumped;
  }
  QUARIX_UNPOISON(chunk, chunkSize);
  ++block->Live;
  if (block->FreeList == nullptr && block->Bumped == block->Capacity) Unlink(sizeClass, block);
  ++chunkCount_;
  return chunk;
}

void TBufferArena::Free(void* chunk) noexcept {
  if (chunk == nullptr) return;
  auto* block = reinterpret_cast<TBlock*>(reinterpret_cast<std::uintptr_t>(chunk) &
                                          ~(std::uintptr_t{kLargeBlockSize} - 1));
  std::lock_guard<std::mutex> guard(lock_);
  TSizeClass& sizeClass = *block->Class;
  --chunkCount_;
  if (--block->Live == 0) {
    if (block->Open) Unlink(sizeClass, block);
    --blockCount_;
    QUARIX_UNPOISON(ChunksOf(block), kLargeBlockSize - kHeaderBytes);
    block->~TBlock();
    // Kept for the next large cache or memory file, or back to the system.
    TLargeBlock(reinterpret_cast<std::uint8_t*>(block)).reset();
    return;
  }
  *static_cast<void**>(chunk) = block->FreeList;
  block->FreeList = chunk;
  QUARIX_POISON(static_cast<std::uint8_t*>(chunk) + sizeof(void*),
                sizeClass.ChunkSize - sizeof(void*));
  QUARIX_POISON(chunk, sizeof(void*));
  if (!block->Open) {
    block->Open = true;
    block->Prev = nullptr;
    block->Next = sizeClass.Open;
    if (sizeClass.Open != nullptr) sizeClass.Open->Prev = block;
    sizeClass.Open = block;
  }
}

std::size_t TBufferArena::BlockCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return blockCount_;
}

std::size_t TBufferArena::ChunkCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return chunkCount_;
}

}  // namespace quarix
