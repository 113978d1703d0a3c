/*
 * Converts the lock file's name list to bytes and back, and works out the byte range that stands
 * for each lock. LockListLength and EncodeLockFileImage cut names at the same length, so the
 * buffer sized by the one is filled exactly by the other. The range functions count down from a
 * region's top and pass the result through Checked, so positions that cannot hold a range give
 * nothing. CurrentLockPositions supplies positions for them.
 */
#include "engine/core/locks/lock_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/storage/byte_store.h"

namespace quarix {
namespace {

constexpr std::uint64_t kLockLimit = static_cast<std::uint64_t>(INT64_MAX);

// A range is handed out only when it has bytes and stays below the share-mode
// sentinel byte.
std::optional<TLockRange> Checked(std::uint64_t offset, std::uint64_t length) noexcept {
  // Testing the offset first keeps kLockLimit - offset from wrapping, and comparing with that
  // difference avoids a sum that could overflow. A range may end just below kLockLimit but not
  // include it.
  if (length == 0 || offset > kLockLimit || length > kLockLimit - offset) return std::nullopt;
  return TLockRange{offset, length};
}

bool SlotInRange(const TLockPositions& p, std::int64_t slot) noexcept {
  return slot >= 1 && static_cast<std::uint64_t>(slot) <= p.TableSlotCount;
}

}  // namespace

std::int64_t LockListLength(const std::vector<std::string>& names) noexcept {
  std::int64_t length = kMinLockListLength;
  for (const std::string& name : names)
    length += 1 + static_cast<std::int64_t>(std::min(name.size(), kMaxLockNameLength));
  return length;
}

std::vector<std::uint8_t> EncodeLockFileImage(const TLockFileImage& image) {
  const std::int64_t listLength = LockListLength(image.Names);
  // L counts its own four bytes, so they come off the header size. Names "ab" and "c" give L = 4 +
  // 3 + 2 = 9 and 8 - 4 + 9 = 13 bytes.
  std::vector<std::uint8_t> bytes(kLockImageHeaderSize - kMinLockListLength +
                                  static_cast<std::size_t>(listLength));
  StoreLE<std::int32_t>(bytes.data(), image.ChangeCounter);
  StoreLE<std::int32_t>(bytes.data() + 4, static_cast<std::int32_t>(listLength));
  std::size_t at = kLockImageHeaderSize;
  for (const std::string& name : image.Names) {
    const std::size_t n = std::min(name.size(), kMaxLockNameLength);
    bytes[at++] = static_cast<std::uint8_t>(n);
    std::memcpy(bytes.data() + at, name.data(), n);
    at += n;
  }
  return bytes;
}

bool IsValidLockListLength(std::int32_t length) noexcept {
  return length >= kMinLockListLength && length <= kMaxLockListLength;
}

bool DecodeLockFileNames(std::span<const std::uint8_t> list, std::vector<std::string>& names) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at < list.size()) {
    if (found.size() >= static_cast<std::size_t>(kMaxLockSlots)) return false;
    const std::size_t n = list[at++];
    // Here at is past the length byte and at most list.size(), so the subtraction cannot wrap.
    if (n > list.size() - at) return false;
    found.emplace_back(reinterpret_cast<const char*>(list.data() + at), n);
    at += n;
  }
  names = std::move(found);
  return true;
}

std::optional<TLockRange> LockFileAccessRange(const TLockPositions& p) noexcept {
  if (p.LockFileRegionTop > kLockLimit || p.LockFileRegionSize >= p.LockFileRegionTop)
    return std::nullopt;
  return Checked(p.LockFileRegionTop - p.LockFileRegionSize, p.LockFileRegionSize);
}

std::optional<TLockRange> TransByteRange(const TLockPositions& p, std::int64_t slot) noexcept {
  if (!SlotInRange(p, slot) || p.TableSlotCount >= p.TransRegionTop) return std::nullopt;
  return Checked(p.TransRegionTop - static_cast<std::uint64_t>(slot), 1);
}

std::optional<TLockRange> AllTransRange(const TLockPositions& p) noexcept {
  if (p.TableSlotCount >= p.TransRegionTop) return std::nullopt;
  return Checked(p.TransRegionTop - p.TableSlotCount, p.TableSlotCount);
}

std::optional<TLockRange> FirstTransRange(const TLockPositions& p, std::int64_t slots) noexcept {
  if (!SlotInRange(p, slots) || p.TableSlotCount >= p.TransRegionTop) return std::nullopt;
  // With TransRegionTop at 1000, three slots give bytes 997 to 999, slot 1 having the highest.
  return Checked(p.TransRegionTop - static_cast<std::uint64_t>(slots),
                 static_cast<std::uint64_t>(slots));
}

// The zero test must precede the division by the size, and the division must precede the product
// it keeps from overflowing.
std::optional<TLockRange> TableRegionRange(const TLockPositions& p, std::int64_t slot) noexcept {
  // The readers' bytes lie inside the write region, so the two sizes agree
  // in every engine that derives them; anything else is not a usable layout.
  if (!SlotInRange(p, slot) || p.SlotWriteRangeSize == 0 ||
      p.SlotReadRangeSize != p.SlotWriteRangeSize || p.SlotWriteRangeSize < kMaxLockReadByte ||
      p.TableSlotCount > std::numeric_limits<std::uint64_t>::max() / p.SlotWriteRangeSize ||
      p.TableSlotCount * p.SlotWriteRangeSize >= p.SlotWriteRegionTop)
    return std::nullopt;
  // With a top of 1,000,000 and ranges of 65,536 bytes, slot 2 starts at 868,928 and ends just
  // below slot 1's start, 934,464.
  return Checked(p.SlotWriteRegionTop - static_cast<std::uint64_t>(slot) * p.SlotWriteRangeSize,
                 p.SlotWriteRangeSize);
}

std::optional<TLockRange> AllTablesRange(const TLockPositions& p) noexcept {
  if (p.TotalSlotRegionSize >= p.SlotWriteRegionTop) return std::nullopt;
  return Checked(p.SlotWriteRegionTop - p.TotalSlotRegionSize, p.TotalSlotRegionSize);
}

TLockPositions CurrentLockPositions() {
  TDataEngine& engine = GetEngine();
  TLockPositions positions = engine.LockPositions();
  // A zero top means not derived yet; the derived positions go into this local copy, and the two
  // limits are dropped.
  if (positions.LockFileRegionTop == 0) {
    std::int64_t maxFileSize = 0;
    std::uint32_t maxRecordCount = 0;
    DeriveEngineLimits(engine.LargeFileSupport, maxFileSize, maxRecordCount, positions);
  }
  return positions;
}

}  // namespace quarix
