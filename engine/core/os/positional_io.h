// A file seen as bytes at offsets: the one interface through which the table
// formats and the buffer cache reach the file beneath them. The engine file
// implements it over a registry handle, the memory byte store over a vector
// (scratch images, tests), and tests wrap it to count or fail transfers.
#pragma once

#include <cstdint>

namespace quarix {

class TPositionalIO {
 public:
  virtual ~TPositionalIO() = default;

  // Each transfer returns the bytes moved, or a negative value on failure.
  // A count that differs from the one asked for is the caller's to judge:
  // the cache and the formats raise the short read or write themselves.
  virtual std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count) = 0;
  virtual std::int64_t WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count) = 0;
  // Where `count` bytes at `offset` may be made before WriteAt writes them
  // from there, without a copy; nullptr where they must be made apart. The
  // file is unchanged until that write.
  virtual std::uint8_t* WriteRoom(std::uint64_t /*offset*/, std::uint32_t /*count*/) {
    return nullptr;
  }
  virtual std::uint64_t GetSize() = 0;
  // Ends the file at the given size; false when the file could not be cut.
  virtual bool Truncate(std::uint64_t size) = 0;
  // Asks the operating system to write its caches of the file.
  virtual bool Flush() = 0;
};

}  // namespace quarix
