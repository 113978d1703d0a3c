#include "engine/cursor/maintenance/record_tear.h"

#include <algorithm>
#include <cstddef>

namespace quarix {

TRecordTear FindRecordTear(std::span<const std::uint8_t> stored, std::uint64_t offset) noexcept {
  const auto zero = [](std::uint8_t b) { return b == 0; };
  if (stored.empty()) return {};
  if (std::all_of(stored.begin(), stored.end(), zero)) return {TTearKind::AllZero, 0};
  const std::uint64_t end = offset + stored.size();
  // The first sector boundary inside the record, then every one after it.
  std::uint64_t boundary = (offset / kTearGrid + 1) * kTearGrid;
  // The zero head that reaches furthest, and the zero tail that starts
  // earliest, are the ones that tell.
  std::uint32_t head = 0;
  // A live record's status byte is zero; its RecordID never is. A zero head
  // must reach past it to tell a tear from a record that starts there.
  constexpr std::size_t kRecordIDEnd = 5;
  std::uint32_t tail = 0;
  for (; boundary < end; boundary += kTearGrid) {
    const auto at = static_cast<std::uint32_t>(boundary - offset);
    const std::size_t headEnd = std::min(std::max<std::size_t>(at, kRecordIDEnd), stored.size());
    if (std::all_of(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(headEnd), zero))
      head = at;
    if (tail == 0 && std::all_of(stored.begin() + at, stored.end(), zero)) tail = at;
  }
  if (head != 0) return {TTearKind::ZeroHead, head};
  if (tail != 0) return {TTearKind::ZeroTail, tail};
  return {};
}

}  // namespace quarix
