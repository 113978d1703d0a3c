// Where a large transaction's changed buffers wait for its commit once the
// cache has held enough of them: a nameless file in the session's private
// folder. Nothing of the transaction may reach the table's own file before
// the commit, since other sessions read it; the cache reads a buffer back
// from here on a miss, the commit copies them all into the table, and a
// rollback, a close or a crash simply lets the file go.
//
// A buffer lies at the offset it has in the table's file, so that runs of
// consecutive buffers are one transfer either way; the holes between them
// take no room on the disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/os/os_files.h"
#include "engine/core/os/positional_io.h"

namespace quarix {

class TSpillFile final : public TPositionalIO {
 public:
  // None when the folder takes no file.
  static std::unique_ptr<TSpillFile> Create(std::string_view folder);
  ~TSpillFile() override;
  TSpillFile(const TSpillFile&) = delete;
  TSpillFile& operator=(const TSpillFile&) = delete;

  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count) override;
  std::int64_t WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count) override;
  std::uint64_t GetSize() override;
  bool Truncate(std::uint64_t size) override;
  bool Flush() override { return true; }

  // Which buffer numbers the file holds; a number is noted only once its
  // image is written whole.
  void Note(std::uint32_t first, std::uint32_t count);
  bool Holds(std::uint32_t number) const noexcept {
    const std::size_t word = number / 64;
    return word < held_.size() && (held_[word] >> (number % 64) & 1) != 0;
  }
  // The first number from `from` on that the file holds, 0 when none.
  std::uint32_t NextHeld(std::uint32_t from) const noexcept;
  bool Empty() const noexcept { return count_ == 0; }
  std::uint64_t Count() const noexcept { return count_; }

 private:
  explicit TSpillFile(TOSFileHandle file) : file_(file) {}

  TOSFileHandle file_;
  std::vector<std::uint64_t> held_;
  std::uint64_t count_ = 0;
};

}  // namespace quarix
