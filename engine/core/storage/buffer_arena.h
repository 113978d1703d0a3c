// Memory for the buffers of a large cache, carved out of large blocks in
// chunks of one size each. A transaction that changes a hundred thousand
// records makes a buffer for each; taken from the heap, each 4 KiB of them
// cost a page fault of fresh memory, which on a virtual machine weighs more
// than filling them. Large blocks come in huge pages, and blocks given back
// when their last chunk is freed are kept for the next large cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace quarix {

class TBufferArena {
 public:
  // The one arena of the process; sessions of any thread share it.
  static TBufferArena& Shared();

  TBufferArena() = default;
  ~TBufferArena();
  TBufferArena(const TBufferArena&) = delete;
  TBufferArena& operator=(const TBufferArena&) = delete;

  // Chunks larger than this do not share blocks well; their callers take
  // heap memory instead.
  static constexpr std::size_t kMaxChunk = std::size_t{64} << 10;

  // A chunk of at least size bytes (at most kMaxChunk), aligned for any
  // object, not cleared. Raises std::bad_alloc when memory runs out.
  void* Allocate(std::size_t size);
  // Gives back a chunk of this arena; a block whose chunks are all free
  // goes back to the large blocks kept for the process.
  void Free(void* chunk) noexcept;

  // Blocks held now, and chunks handed out and not freed yet.
  std::size_t BlockCount() const;
  std::size_t ChunkCount() const;

 private:
  struct TBlock;
  // The blocks of one chunk size; those with a free chunk are linked.
  struct TSizeClass {
    std::size_t ChunkSize = 0;
    TBlock* Open = nullptr;
  };

  TSizeClass& ClassFor(std::size_t chunkSize);
  void Unlink(TSizeClass& sizeClass, TBlock* block) noexcept;

  mutable std::mutex lock_;
  // Few sizes are in use at a time: one for each record length of a table
  // with a large cache.
  std::vector<TSizeClass*> classes_;
  std::size_t blockCount_ = 0;
  std::size_t chunkCount_ = 0;
};

}  // namespace quarix
