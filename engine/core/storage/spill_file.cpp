/*
 * Transfers go straight to one nameless file at the caller's offsets, while a separate bitmap, 64
 * buffer numbers to a word, records what the file holds. The two are not tied together here: the
 * caller writes an image, then notes its number, and later walks the noted numbers through
 * NextHeld.
 */
#include "engine/core/storage/spill_file.h"

#include <bit>
#include <limits>

namespace quarix {

std::unique_ptr<TSpillFile> TSpillFile::Create(std::string_view folder) {
  const TOSFileHandle file = OSCreateNamelessFile(folder);
  if (file == OS_INVALID_HANDLE) return nullptr;
  return std::unique_ptr<TSpillFile>(new TSpillFile(file));
}

TSpillFile::~TSpillFile() { OSCloseFile(file_); }

std::int64_t TSpillFile::ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count) {
  // A larger offset would turn negative in the cast to the signed type the system call takes.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return -1;
  return OSReadFileAt(file_, static_cast<std::int64_t>(offset), buffer, count);
}

std::int64_t TSpillFile::WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return -1;
  return OSWriteFileAt(file_, static_cast<std::int64_t>(offset), buffer, count);
}

std::uint64_t TSpillFile::GetSize() {
  const std::int64_t end = OSSeekFile(file_, OS_SEEK_END, 0);
  return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

bool TSpillFile::Truncate(std::uint64_t /*size*/) { return false; }

void TSpillFile::Note(std::uint32_t first, std::uint32_t count) {
  if (count == 0) return;
  // Widened to 64 bits, so that a run ending at the highest 32-bit number neither wraps here nor
  // loops forever below.
  const std::uint64_t last = std::uint64_t{first} + count - 1;
  if (last / 64 >= held_.size()) held_.resize(static_cast<std::size_t>(last / 64 + 1), 0);
  for (std::uint64_t n = first; n <= last; ++n) {
    std::uint64_t& word = held_[static_cast<std::size_t>(n / 64)];
    const std::uint64_t bit = std::uint64_t{1} << (n % 64);
    if ((word & bit) == 0) ++count_;
    word |= bit;
  }
}

std::uint32_t TSpillFile::NextHeld(std::uint32_t from) const noexcept {
  std::size_t word = from / 64;
  if (word >= held_.size()) return 0;
  // From 70, word 1 is masked below bit 6; a held 75 is bit 11 and gives 64 + 11.
  std::uint64_t bits = held_[word] & (~std::uint64_t{0} << (from % 64));
  while (bits == 0) {
    if (++word >= held_.size()) return 0;
    bits = held_[word];
  }
  return static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
}

}  // namespace quarix
