// A file kept wholly in memory, for the in-memory database. Its content
// lives in chunks; other processes never see it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/os/os_memory.h"
#include "engine/core/storage/base_file.h"

namespace quarix {

// Not 65,536: the chunk and its allocator header stay within 64 KiB.
inline constexpr std::int64_t kMemoryFileChunkSize = 65528;
// A memory file stays below 2 GiB; growing beyond gives 9479.
inline constexpr std::int64_t kMaxMemoryFileSize = 0x7FFFFFFF;

class TMemoryFile : public TBaseFile {
 public:
  TMemoryFile();
  ~TMemoryFile() override;

  std::int32_t CreateFile() override;
  std::int32_t Read(std::uint32_t handle, void* buffer, std::uint32_t count) override;
  // -9479 when the file would grow beyond kMaxMemoryFileSize, -11016 when
  // memory runs out; the file is unchanged then.
  std::int32_t Write(std::uint32_t handle, const void* buffer, std::uint32_t count) override;
  // Within one chunk only.
  std::uint8_t* WriteRoom(std::int64_t offset, std::uint32_t count) override;

  // Bytes held in chunks, always a multiple of the chunk size.
  std::int64_t AllocatedBytes();

 private:
  // Grows the chunks to hold `target` bytes, or frees them all when it is 0
  // or less; never shrinks otherwise.
  void Reserve(std::int64_t target);
  void CopyOut(std::int64_t offset, std::uint8_t* out, std::int64_t count) const;
  void CopyIn(std::int64_t offset, const std::uint8_t* in, std::int64_t count);
  void ZeroFrom(std::int64_t offset, std::int64_t count);

  // The first chunks as pieces, which small tables share blocks for, so
  // that none holds a whole large block; the rest carved from large blocks.
  static constexpr std::size_t kSmallChunkCount = 32;
  static constexpr std::size_t kChunksPerLargeBlock = kLargeBlockSize / kMemoryFileChunkSize;
  static_assert(kChunksPerLargeBlock > 0);

  // Where each chunk starts, in file order.
  std::vector<std::uint8_t*> chunks_;
  std::vector<TPiece> smallChunks_;
  std::vector<TLargeBlock> largeBlocks_;
};

}  // namespace quarix
