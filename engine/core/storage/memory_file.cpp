#include "engine/core/storage/memory_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "engine/core/error_codes.h"

namespace quarix {

TMemoryFile::TMemoryFile() = default;
TMemoryFile::~TMemoryFile() = default;

std::int64_t TMemoryFile::AllocatedBytes() {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  return static_cast<std::int64_t>(chunks_.size()) * kMemoryFileChunkSize;
}

void TMemoryFile::Reserve(std::int64_t target) {
  if (target <= 0) {
    chunks_.clear();
    chunks_.shrink_to_fit();
    smallChunks_.clear();
    smallChunks_.shrink_to_fit();
    largeBlocks_.clear();
    largeBlocks_.shrink_to_fit();
    return;
  }
  const auto needed =
      static_cast<std::size_t>((target + kMemoryFileChunkSize - 1) / kMemoryFileChunkSize);
  // Room first, so that a chunk taken is always listed.
  chunks_.reserve(needed);
  // Not cleared here: Write clears what the file takes in without writing
  // it. A table loaded into memory would otherwise touch every page twice.
  while (chunks_.size() < needed) {
    if (chunks_.size() < kSmallChunkCount) {
      smallChunks_.push_back(
          TPiece(static_cast<std::uint8_t*>(OSAllocatePiece(kMemoryFileChunkSize))));
      chunks_.push_back(smallChunks_.back().get());
    } else {
      // A large file grows a huge page at a time: the first write to each
      // costs one fault where small pages would cost one every 4 KiB.
      const std::size_t within = (chunks_.size() - kSmallChunkCount) % kChunksPerLargeBlock;
      if (within == 0) largeBlocks_.push_back(OSAllocateLargeBlock());
      chunks_.push_back(largeBlocks_.back().get() + within * kMemoryFileChunkSize);
    }
  }
}

void TMemoryFile::CopyOut(std::int64_t offset, std::uint8_t* out, std::int64_t count) const {
  while (count > 0) {
    const std::int64_t within = offset % kMemoryFileChunkSize;
    const std::int64_t n = std::min(count, kMemoryFileChunkSize - within);
    std::memcpy(out, chunks_[static_cast<std::size_t>(offset / kMemoryFileChunkSize)] + within,
                static_cast<std::size_t>(n));
    offset += n;
    out += n;
    count -= n;
  }
}

void TMemoryFile::CopyIn(std::int64_t offset, const std::uint8_t* in, std::int64_t count) {
  while (count > 0) {
    const std::int64_t within = offset % kMemoryFileChunkSize;
    const std::int64_t n = std::min(count, kMemoryFileChunkSize - within);
    std::uint8_t* to = chunks_[static_cast<std::size_t>(offset / kMemoryFileChunkSize)] + within;
    // Bytes made in their room (WriteRoom) are where they belong already.
    if (to != in) std::memcpy(to, in, static_cast<std::size_t>(n));
    offset += n;
    in += n;
    count -= n;
  }
}

void TMemoryFile::ZeroFrom(std::int64_t offset, std::int64_t count) {
  while (count > 0) {
    const std::int64_t within = offset % kMemoryFileChunkSize;
    const std::int64_t n = std::min(count, kMemoryFileChunkSize - within);
    std::memset(chunks_[static_cast<std::size_t>(offset / kMemoryFileChunkSize)] + within, 0,
                static_cast<std::size_t>(n));
    offset += n;
    count -= n;
  }
}

std::int32_t TMemoryFile::CreateFile() {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  Reserve(0);
  return TBaseFile::CreateFile();
}

std::int32_t TMemoryFile::Read(std::uint32_t handle, void* buffer, std::uint32_t count) {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  const std::int32_t n = TBaseFile::Read(handle, buffer, count);
  if (n > 0) CopyOut(FindHandle(handle)->position - n, static_cast<std::uint8_t*>(buffer), n);
  return n;
}

std::uint8_t* TMemoryFile::WriteRoom(std::int64_t offset, std::uint32_t count) {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  // Bytes before the end are the file's own until they are written over;
  // the room lies past them, so that what the writer leaves there unwritten
  // (it failed half way) is never read.
  if (count == 0 || offset < size_ || offset > kMaxMemoryFileSize - count) return nullptr;
  const std::int64_t within = offset % kMemoryFileChunkSize;
  if (within + count > kMemoryFileChunkSize) return nullptr;
  try {
    Reserve(offset + count);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return chunks_[static_cast<std::size_t>(offset / kMemoryFileChunkSize)] + within;
}

std::int32_t TMemoryFile::Write(std::uint32_t handle, const void* buffer, std::uint32_t count) {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  THandleEntry* entry = FindHandle(handle);
  if (entry == nullptr || entry->position < 0) return 0;
  const std::int64_t position = entry->position;
  const std::int64_t n = std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max());
  const std::int64_t end = position + n;
  if (end > kMaxMemoryFileSize) return -QUARIX_TABLEFULL;
  try {
    if (n == 0 || end > size_) Reserve(end);
  } catch (const std::bad_alloc&) {
    // Chunks appended before the failure stay; they lie past the end and
    // only count as capacity.
    return -QUARIX_OSENOMEM;
  }
  // What lies past the end (never written, or cut off by a truncation) is
  // not kept: a file that grows past its end gets zeros up to the bytes
  // written, as a disk file reads them, not older content.
  if (position > size_) ZeroFrom(size_, position - size_);
  if (n > 0) CopyIn(position, static_cast<const std::uint8_t*>(buffer), n);
  return TBaseFile::Write(handle, buffer, static_cast<std::uint32_t>(n));
}

}  // namespace quarix
