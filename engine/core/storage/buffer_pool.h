// The data areas of cache buffers that were given up, kept for the next
// buffer of the same size instead of going back to the heap. A table that
// closes and opens again, or a session of the server that drops its cache
// when another one commits, would otherwise take fresh memory for every
// buffer: page faults, and memory that is cold in the processor's caches.
//
// One pool serves the whole process, so it is shared by the server's
// session threads. It is a cold path: each cache keeps its own spare
// buffers first, and comes here only to fill up or when it closes. The pool
// holds a bounded number of bytes; what would pass the bound is freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quarix {

class TBufferPool {
 public:
  // Bytes the pool keeps at most unless told otherwise: more than the
  // default caches of many open tables together.
  static constexpr std::size_t kDefaultLimit = std::size_t{4} << 20;

  // An area of exactly size bytes whose content is undefined (it may hold
  // another table's bytes); the caller overwrites or clears all of it.
  static std::unique_ptr<std::uint8_t[]> Take(std::uint32_t size);
  // Keeps an area of size bytes for a later Take of that size, or frees it
  // when the pool is full.
  static void Give(std::unique_ptr<std::uint8_t[]> area, std::uint32_t size) noexcept;

  // Frees everything kept and sets the bound.
  static void SetLimit(std::size_t bytes) noexcept;
  static std::size_t Limit() noexcept;
  static std::size_t HeldBytes() noexcept;
};

}  // namespace quarix
