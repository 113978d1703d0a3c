// Bytes held in memory as a positional file.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/format/little_endian.h"
#include "engine/core/os/positional_io.h"

namespace quarix {

// A file image in memory: scratch images and tests.
class TMemoryByteStore final : public TPositionalIO {
 public:
  TMemoryByteStore() = default;
  explicit TMemoryByteStore(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // Fewer bytes than asked only at the end of the store.
  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(count, bytes_.size() - offset);
    if (n != 0) std::memcpy(buffer, bytes_.data() + offset, n);
    return static_cast<std::int64_t>(n);
  }
  // A gap before the offset reads back as zeros.
  std::int64_t WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count) override {
    if (count == 0) return 0;
    if (offset > kMaxSize || count > kMaxSize - offset) return -1;
    if (bytes_.size() < offset + count) bytes_.resize(offset + count);
    std::memcpy(bytes_.data() + offset, buffer, count);
    return count;
  }
  std::uint64_t GetSize() override { return bytes_.size(); }
  // Cuts the store at size; never grows it.
  bool Truncate(std::uint64_t size) override {
    if (size < bytes_.size()) bytes_.resize(size);
    return true;
  }
  bool Flush() override { return true; }

  std::vector<std::uint8_t>& Bytes() noexcept { return bytes_; }

 private:
  // A memory image never grows past what a table file may hold.
  static constexpr std::uint64_t kMaxSize = 1ull << 40;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace quarix
