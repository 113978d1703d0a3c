// Signs in a record's stored bytes that a page write was lost or cut: the
// disk then holds zeros where the record was, all of it or from a sector
// boundary on, which no record the engine writes looks like.
#pragma once

#include <cstdint>
#include <span>

namespace quarix {

// Disks write whole sectors; a write cut short or lost leaves zeros in
// whole sectors, on this grid of file offsets.
inline constexpr std::uint32_t kTearGrid = 512;

enum class TTearKind { None, AllZero, ZeroTail, ZeroHead };

struct TRecordTear {
  TTearKind Kind = TTearKind::None;
  // Offset in the record of the first zero byte of a zero tail, or of the
  // first byte after a zero head.
  std::uint32_t At = 0;
};

// The bytes of a record stored at file offset `offset`, as the disk holds
// them. A zero run that starts or ends on a sector boundary inside the
// record, and reaches the record's end or start, is a tear.
TRecordTear FindRecordTear(std::span<const std::uint8_t> stored, std::uint64_t offset) noexcept;

}  // namespace quarix
