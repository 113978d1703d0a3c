#include "engine/core/storage/lost_index_defs.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/core/format/index_format.h"

namespace quarix {

namespace {

// The byte after the secondary index count: a header cut after it still
// counts them, unless it is encrypted as one buffer.
constexpr std::size_t kCountedHeaderBytes = 34;

// The header, when the start holds enough of it and it reads as an index
// header of this engine's version.
std::optional<TIndexHeader> ReadHeader(std::span<const std::uint8_t> start,
                                       const TImageDecrypt& decrypt) {
  if (start.size() < (decrypt ? kIndexHeaderSize : kCountedHeaderBytes)) return std::nullopt;
  std::array<std::uint8_t, kIndexHeaderSize> image{};
  std::copy_n(start.begin(), std::min(start.size(), kIndexHeaderSize), image.begin());
  if (decrypt) decrypt(image);
  const TIndexHeader header = LoadIndexHeader(image);
  if (header.Version != kIndexFileVersion || header.SecondaryCount > kMaxSecondaryIndexes)
    return std::nullopt;
  return header;
}

// The descriptor bytes that are there, decrypted as the file reads a block
// cut short: in whole cipher blocks of 8 bytes.
std::vector<std::uint8_t> ReadDescBytes(std::span<const std::uint8_t> start,
                                        const TImageDecrypt& decrypt) {
  if (start.size() <= kIndexHeaderSize) return {};
  std::size_t there = std::min(start.size() - kIndexHeaderSize, kIndexDescBlockSize);
  if (decrypt) there = there / 8 * 8;
  std::vector<std::uint8_t> bytes(
      start.begin() + kIndexHeaderSize,
      start.begin() + static_cast<std::ptrdiff_t>(kIndexHeaderSize + there));
  if (decrypt && !bytes.empty()) decrypt(bytes);
  return bytes;
}

// The name of a slot whose name bytes all survived and read as a name an
// index may have; empty otherwise.
std::string SlotName(const std::vector<std::uint8_t>& descs, std::uint32_t slot) {
  const std::size_t at = std::size_t{slot} * kIndexDescSize;
  if (at >= descs.size()) return {};
  const std::size_t length = descs[at];
  if (length == 0 || length > kMaxIndexNameLength || at + 1 + length > descs.size()) return {};
  std::string name(descs.begin() + static_cast<std::ptrdiff_t>(at + 1),
                   descs.begin() + static_cast<std::ptrdiff_t>(at + 1 + length));
  if (!IsIdentifierStart(name.front())) return {};
  for (const char ch : name)
    if (static_cast<unsigned char>(ch) < 0x20) return {};
  return name;
}

}  // namespace

TLostIndexDefs ReadLostIndexDefs(std::span<const std::uint8_t> start, std::uint32_t fromSlot,
                                 const TImageDecrypt& decrypt) {
  TLostIndexDefs lost;
  const std::optional<TIndexHeader> header = ReadHeader(start, decrypt);
  if (!header) return lost;
  const std::uint32_t count = header->SecondaryCount;
  fromSlot = std::max<std::uint32_t>(fromSlot, 1);
  lost.Count = count >= fromSlot ? count - fromSlot + 1 : 0;
  const std::vector<std::uint8_t> descs = ReadDescBytes(start, decrypt);
  for (std::uint32_t slot = fromSlot; slot <= count; ++slot)
    lost.SlotNames.push_back(SlotName(descs, slot));
  return lost;
}

std::vector<std::string> ReadSecondaryIndexNames(std::span<const std::uint8_t> start,
                                                 const TImageDecrypt& decrypt) {
  const std::optional<TIndexHeader> header = ReadHeader(start, decrypt);
  if (!header || start.size() < kIndexFirstPageOffset) return {};
  const std::vector<std::uint8_t> descs = ReadDescBytes(start, decrypt);
  std::vector<std::string> names;
  for (std::uint32_t slot = 1; slot <= header->SecondaryCount; ++slot)
    names.push_back(SlotName(descs, slot));
  return names;
}

void NameLostFromBackup(TLostIndexDefs& lost, std::uint32_t fromSlot,
                        const std::vector<std::string>& backupNames) {
  fromSlot = std::max<std::uint32_t>(fromSlot, 1);
  if (!lost.Count) {
    // Without the damaged file's count, every index the backup defines is
    // one the table may have had.
    for (const std::string& name : backupNames) {
      if (name.empty()) continue;
      lost.SlotNames.push_back(name);
      lost.NamedByBackup = true;
    }
    return;
  }
  for (std::size_t i = 0; i < lost.SlotNames.size(); ++i) {
    const std::size_t slot = fromSlot + i;
    if (!lost.SlotNames[i].empty() || slot > backupNames.size()) continue;
    lost.SlotNames[i] = backupNames[slot - 1];
    if (!lost.SlotNames[i].empty()) lost.NamedByBackup = true;
  }
}

TLogLine TLostIndexDefs::Describe() const {
  using M = TLogMessage;
  std::string names;
  std::size_t unnamed = 0;
  for (const std::string& name : SlotNames) {
    if (name.empty()) {
      ++unnamed;
      continue;
    }
    names += (names.empty() ? "" : ", ") + name;
  }
  if (!Count) {
    if (names.empty()) return TLogLine(M::LostAnyIndexDefs);
    return TLogLine(M::LostNamedIndexDefsByBackup, {names});
  }
  if (names.empty())
    return TLogLine(*Count == 1 ? M::LostOneIndexDef : M::LostIndexDefs, {std::to_string(*Count)});
  if (unnamed > 0) {
    return TLogLine(
        NamedByBackup ? M::LostNamedIndexDefsAndMoreByBackup : M::LostNamedIndexDefsAndMore,
        {names, std::to_string(unnamed)});
  }
  return TLogLine(NamedByBackup ? M::LostNamedIndexDefsByBackup : M::LostNamedIndexDefs, {names});
}

}  // namespace quarix
