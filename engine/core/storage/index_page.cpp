#include "engine/core/storage/index_page.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/storage/index_file.h"

namespace quarix {
namespace {

// Where the zero run that a trail count replaces ends, and how far back it
// may reach. Non-unique keys keep their RecordID suffix out of the run.
struct TTrailSpan {
  std::uint32_t End;
  std::uint32_t Length;
  bool Suffix;
};

TTrailSpan TrailSpan(std::uint32_t keySize, std::uint32_t lead, bool unique) noexcept {
  const std::uint32_t rest = keySize > lead ? keySize - lead : 0;
  if (unique) return {keySize, rest, false};
  if (rest < kKeySuffixSize + 1) return {keySize, 0, false};
  return {keySize - kKeySuffixSize, rest - kKeySuffixSize, true};
}

std::uint32_t CountBytesOf(TIndexCompression compression) noexcept {
  switch (compression) {
    case icDuplicateByte:
    case icTrailingByte:
      return 1;
    case icFull:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

std::uint32_t PackLeadCount(std::span<const std::uint8_t> previousKey,
                            std::span<const std::uint8_t> key) noexcept {
  const std::size_t limit = std::min<std::size_t>({previousKey.size(), key.size(), kMaxPackCount});
  // Eight bytes at a time: sorted keys share long prefixes, and every
  // entry a leaf takes is measured against the one before it.
  std::size_t lead = 0;
  for (; lead + 8 <= limit; lead += 8) {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, previousKey.data() + lead, 8);
    std::memcpy(&b, key.data() + lead, 8);
    if (a != b) {
      const std::uint64_t differ = a ^ b;
      return static_cast<std::uint32_t>(
          lead + static_cast<std::size_t>(std::endian::native == std::endian::little
                                              ? std::countr_zero(differ)
                                              : std::countl_zero(differ)) /
                     8);
    }
  }
  while (lead < limit && previousKey[lead] == key[lead]) ++lead;
  return static_cast<std::uint32_t>(lead);
}

std::uint32_t PackTrailCount(std::span<const std::uint8_t> key, std::uint32_t lead,
                             bool unique) noexcept {
  const TTrailSpan span = TrailSpan(static_cast<std::uint32_t>(key.size()), lead, unique);
  const std::uint32_t limit = std::min(span.Length, kMaxPackCount);
  std::uint32_t trail = 0;
  // Eight bytes at a time from the end, as the lead from the start.
  for (; trail + 8 <= limit; trail += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, key.data() + span.End - trail - 8, 8);
    if (w != 0)
      return trail + static_cast<std::uint32_t>(std::endian::native == std::endian::little
                                                    ? std::countl_zero(w)
                                                    : std::countr_zero(w)) /
                         8;
  }
  while (trail < limit && key[span.End - 1 - trail] == 0) ++trail;
  return trail;
}

std::uint32_t PackedEntrySize(TIndexCompression compression, std::uint32_t keySize,
                              std::uint32_t lead, std::uint32_t trail) noexcept {
  switch (compression) {
    case icDuplicateByte:
      return keySize - lead + 5;
    case icTrailingByte:
      return keySize - trail + 5;
    case icFull:
      return keySize - lead - trail + 6;
    default:
      return keySize + 4;
  }
}

TPage::TPage(std::uint32_t pageSize) : pageSize_(pageSize) {
  if (pageSize < kMinIndexPageSize || pageSize > kMaxIndexPageSize) {
    RaiseError(QUARIX_HEADERCORRUPT);
  }
}

void TPage::SetErrorNames(std::string tableName, std::string databaseName) {
  tableName_ = std::move(tableName);
  databaseName_ = std::move(databaseName);
}

void TPage::RaiseCorrupt() const {
  RaiseError(QUARIX_INDEXCORRUPT, {.DatabaseName = databaseName_, .TableName = tableName_});
}

void TPage::Clear(const TPageIndexParams& params) {
  params_ = params;
  type_ = ptRootNode;
  keyCount_ = 0;
  prevPage_ = 0;
  nextPage_ = 0;
  packedSize_ = 0;
  data_.clear();
  dirty_ = false;
  // A buffer's page is cleared for every page it loads: a body kept for
  // the page it held before would stay allocated under a page only read.
  if (packed_.capacity() != 0) decltype(packed_)().swap(packed_);
  if (starts_.capacity() != 0) decltype(starts_)().swap(starts_);
  packedSame_ = 0;
  saves_ = 0;
}

void TPage::Assign(const TPage& other) {
  if (&other == this) return;
  pageSize_ = other.pageSize_;
  params_ = other.params_;
  type_ = other.type_;
  keyCount_ = other.keyCount_;
  prevPage_ = other.prevPage_;
  nextPage_ = other.nextPage_;
  packedSize_ = other.packedSize_;
  // Copied as bytes: a plain assignment builds the entries one byte at a
  // time through the allocator.
  SizeUncleared(other.data_.size());
  if (!data_.empty()) std::memcpy(data_.data(), other.data_.data(), data_.size());
  dirty_ = other.dirty_;
  // The kept body is copied, never shared: the page copied may be one
  // handed to other sessions, which read it on their own threads while
  // this copy's saves write into its body.
  saves_ = other.saves_;
  packedSame_ = other.packedSame_;
  if (other.saves_ == 2) {
    packed_.clear();
    packed_.reserve(other.packed_.capacity());
    packed_.resize(other.packed_.size());
    if (!packed_.empty()) std::memcpy(packed_.data(), other.packed_.data(), packed_.size());
    starts_ = other.starts_;
  } else {
    packed_.clear();
    starts_.clear();
  }
}

std::shared_ptr<TPage> TPage::CopyForChange() const {
  auto copy = std::make_shared<TPage>(pageSize_);
  copy->data_.reserve(std::max(data_.size(), std::size_t{GetCapacity() + 1} * SlotSize()));
  copy->Assign(*this);
  copy->tableName_ = tableName_;
  copy->databaseName_ = databaseName_;
  return copy;
}

void TPage::SetPageType(TPageType type) {
  if (type_ == type) return;
  // A root and a page below it pack their entries alike.
  const auto format = [](TPageType t) {
    return t == ptData ? 0 : (t == ptRootNode || t == ptNode) ? 1 : 2;
  };
  if (format(type) != format(type_)) packedSame_ = 0;
  type_ = type;
  dirty_ = true;
}

void TPage::SetKeyCount(std::uint16_t count) {
  Touch(std::uint32_t{std::min(keyCount_, count)} + 1);
  keyCount_ = count;
  dirty_ = true;
  // A data page's body is raw bytes, not entry slots.
  if (type_ == ptData) return;
  data_.resize(static_cast<std::size_t>(count) * SlotSize(), 0);
}

void TPage::SetPrevPage(std::uint32_t page) {
  if (prevPage_ == page) return;
  prevPage_ = page;
  dirty_ = true;
}

void TPage::SetNextPage(std::uint32_t page) {
  if (nextPage_ == page) return;
  nextPage_ = page;
  dirty_ = true;
}

void TPage::SetRawSize() {
  packedSame_ = 0;
  data_.assign(pageSize_ - kPageHeaderSize, 0);
  dirty_ = true;
}

void TPage::CheckEntry(std::uint32_t n) const {
  if (type_ == ptData || n == 0 || n > keyCount_) RaiseCorrupt();
}

std::span<const std::uint8_t> TPage::GetEntryKey(std::uint32_t n) const {
  CheckEntry(n);
  return {Slot(n), params_.KeySize};
}

void TPage::SetEntryKey(std::uint32_t n, std::span<const std::uint8_t> key) {
  CheckEntry(n);
  if (key.size() != params_.KeySize) RaiseError(QUARIX_INVALIDKEY);
  std::memcpy(Slot(n), key.data(), key.size());
  Touch(n);
  dirty_ = true;
}

std::uint32_t TPage::GetEntryRef(std::uint32_t n) const {
  if (keyCount_ == 0) return 0;
  CheckEntry(n);
  return LoadLE<std::uint32_t>(Slot(n) + params_.KeySize);
}

void TPage::SetEntryRef(std::uint32_t n, std::uint32_t value) {
  if (keyCount_ == 0) return;
  CheckEntry(n);
  StoreLE<std::uint32_t>(Slot(n) + params_.KeySize, value);
  Touch(n);
  dirty_ = true;
}

void TPage::InsertEntry(std::span<const std::uint8_t> key, std::uint32_t& position) {
  if (type_ == ptData || position > keyCount_ || keyCount_ == UINT16_MAX) RaiseCorrupt();
  if (key.size() != params_.KeySize) RaiseError(QUARIX_INVALIDKEY);
  const std::size_t at = static_cast<std::size_t>(position) * SlotSize();
  // A page read from the file holds its entries exactly. Doubled at its
  // first insert, a nearly full page took almost twice a full page's
  // memory; a full page's room is enough for all but a packed leaf.
  const std::size_t need = data_.size() + SlotSize();
  if (need > data_.capacity()) {
    const std::size_t full = std::size_t{GetCapacity() + 1} * SlotSize();
    data_.reserve(need <= full ? full : std::max(need, data_.capacity() * 2));
  }
  data_.insert(data_.begin() + static_cast<std::ptrdiff_t>(at), SlotSize(), 0);
  std::memcpy(data_.data() + at, key.data(), key.size());
  Touch(position + 1);
  ++keyCount_;
  ++position;
  dirty_ = true;
}

bool TPage::AppendLeafEntry(std::span<const std::uint8_t> key, std::uint32_t record) {
  if (!IsLeaf() || keyCount_ == UINT16_MAX) RaiseCorrupt();
  const std::uint32_t k = params_.KeySize;
  if (key.size() != k) RaiseError(QUARIX_INVALIDKEY);
  // The packing comes from the key at hand and the page's last key, before
  // anything is written: a key the page cannot take is refused with
  // nothing to take back, and the entry is stored in one go.
  std::uint32_t lead = 0;
  std::uint32_t trail = 0;
  std::uint32_t packed = 0;
  if (IsCompressedLeaf()) {
    const TIndexCompression mode = params_.Compression;
    if ((mode == icDuplicateByte || mode == icFull) && keyCount_ > 0)
      lead = PackLeadCount({Slot(keyCount_), k}, key);
    if (mode == icTrailingByte || mode == icFull) trail = PackTrailCount(key, lead, params_.Unique);
    packed = PackedEntrySize(mode, k, lead, trail);
    if (packedSize_ + packed > pageSize_ - kPageHeaderSize) return false;
  } else {
    packedSize_ = 0;
    // A leaf's capacity without a division for every key.
    if ((std::uint32_t{keyCount_} + 1) * (k + 4u) > pageSize_ - kPageHeaderSize) return false;
  }
  // Room for a full page at once rather than growth by doubling.
  if (data_.capacity() == 0) data_.reserve(std::size_t{GetCapacity() + 1} * SlotSize());
  // The slot is appended from its bytes rather than cleared and then
  // written: a resize clears it a byte at a time.
  std::uint8_t rest[10] = {};
  StoreLE<std::uint32_t>(rest, record);
  rest[8] = static_cast<std::uint8_t>(lead);
  rest[9] = static_cast<std::uint8_t>(trail);
  data_.insert(data_.end(), key.begin(), key.end());
  data_.insert(data_.end(), rest, rest + sizeof rest);
  packedSize_ += packed;
  ++keyCount_;
  dirty_ = true;
  return true;
}

std::size_t TPage::AppendLeafEntries(std::span<const TSortedKey> keys) {
  if (!IsLeaf() || keyCount_ == UINT16_MAX) RaiseCorrupt();
  const std::uint32_t k = params_.KeySize;
  const std::uint32_t body = pageSize_ - kPageHeaderSize;
  const TIndexCompression mode = IsCompressedLeaf() ? params_.Compression : icNone;
  const bool leads = mode == icDuplicateByte || mode == icFull;
  const bool trails = mode == icTrailingByte || mode == icFull;
  // Every entry takes at least its record number and a count byte, so no
  // page takes more entries than this.
  constexpr std::size_t kMostEntries = (kMaxIndexPageSize - kPageHeaderSize) / 5 + 1;
  std::uint8_t counts[kMostEntries][2];
  std::size_t fit = 0;
  std::uint32_t packed = packedSize_;
  const std::size_t room = std::min<std::size_t>(UINT16_MAX - keyCount_, kMostEntries);
  if (mode == icNone) {
    packed = 0;
    const std::size_t capacity = body / (k + 4u);
    fit = std::min({keys.size(), capacity > keyCount_ ? capacity - keyCount_ : 0, room});
  } else {
    const std::uint8_t* previous = keyCount_ > 0 ? Slot(keyCount_) : nullptr;
    for (; fit < keys.size() && fit < room; ++fit) {
      const std::span<const std::uint8_t> key(keys[fit].Key, k);
      const std::uint32_t lead =
          leads && previous != nullptr ? PackLeadCount({previous, k}, key) : 0;
      const std::uint32_t trail = trails ? PackTrailCount(key, lead, params_.Unique) : 0;
      const std::uint32_t size = PackedEntrySize(mode, k, lead, trail);
      if (packed + size > body) break;
      packed += size;
      counts[fit][0] = static_cast<std::uint8_t>(lead);
      counts[fit][1] = static_cast<std::uint8_t>(trail);
      previous = key.data();
    }
  }
  packedSize_ = packed;
  if (fit == 0) return 0;
  const std::uint32_t slotSize = SlotSize();
  const std::size_t at = static_cast<std::size_t>(keyCount_) * slotSize;
  // Room for a full page at once rather than growth by doubling.
  if (data_.capacity() == 0) data_.reserve(std::size_t{GetCapacity() + 1} * slotSize);
  // One clearing of the new slots, then their bytes.
  data_.resize(at + fit * slotSize, 0);
  std::uint8_t* slot = data_.data() + at;
  for (std::size_t n = 0; n < fit; ++n, slot += slotSize) {
    std::memcpy(slot, keys[n].Key, k);
    StoreLE<std::uint32_t>(slot + k, keys[n].Record);
    if (mode != icNone) {
      slot[k + 8] = counts[n][0];
      slot[k + 9] = counts[n][1];
    }
  }
  keyCount_ = static_cast<std::uint16_t>(keyCount_ + fit);
  dirty_ = true;
  return fit;
}

void TPage::DeleteEntry(std::uint32_t& position) {
  CheckEntry(position);
  const std::size_t at = static_cast<std::size_t>(position - 1) * SlotSize();
  data_.erase(data_.begin() + static_cast<std::ptrdiff_t>(at),
              data_.begin() + static_cast<std::ptrdiff_t>(at + SlotSize()));
  Touch(position);
  --keyCount_;
  if (position > keyCount_) position = keyCount_;
  dirty_ = true;
}

void TPage::AppendEntriesOf(const TPage& source, std::uint32_t first) {
  if (type_ == ptData || source.type_ == ptData || first == 0 || first > source.keyCount_ ||
      source.params_.KeySize != params_.KeySize)
    RaiseCorrupt();
  const std::uint32_t moved = source.keyCount_ - first + 1;
  if (std::uint32_t{keyCount_} + moved > UINT16_MAX) RaiseCorrupt();
  const std::uint8_t* from = source.Slot(first);
  // The new page of a split goes on to take inserts: room for a full page
  // now spares it a second allocation and copy at the first of them.
  const std::size_t need = data_.size() + std::size_t{moved} * SlotSize();
  if (need > data_.capacity())
    data_.reserve(std::max(need, std::size_t{GetCapacity() + 1} * SlotSize()));
  data_.insert(data_.end(), from, from + static_cast<std::size_t>(moved) * SlotSize());
  keyCount_ = static_cast<std::uint16_t>(keyCount_ + moved);
  dirty_ = true;
}

void TPage::KeepFirstEntries(std::uint32_t count) {
  if (type_ == ptData || count > keyCount_) RaiseCorrupt();
  data_.resize(static_cast<std::size_t>(count) * SlotSize(), 0);
  Touch(count + 1);
  keyCount_ = static_cast<std::uint16_t>(count);
  dirty_ = true;
}

std::uint32_t TPage::GetEntryCount(std::uint32_t n) const {
  if (!IsNode()) return 1;
  if (keyCount_ == 0) return 0;
  CheckEntry(n);
  return LoadLE<std::uint32_t>(Slot(n) + params_.KeySize + 4);
}

void TPage::SetEntryCount(std::uint32_t n, std::uint32_t count) {
  if (!IsNode() || keyCount_ == 0 || params_.NoCounts) return;
  CheckEntry(n);
  StoreLE<std::uint32_t>(Slot(n) + params_.KeySize + 4, count);
  Touch(n);
  dirty_ = true;
}

void TPage::IncEntryCount(std::uint32_t n) {
  if (!IsNode() || keyCount_ == 0 || params_.NoCounts) return;
  SetEntryCount(n, GetEntryCount(n) + 1);
}

void TPage::DecEntryCount(std::uint32_t n) {
  if (!IsNode() || keyCount_ == 0 || params_.NoCounts) return;
  const std::uint32_t count = GetEntryCount(n);
  // A count already at zero means the tree is out of step; going negative
  // would turn every position computed from it into nonsense.
  if (count == 0) RaiseCorrupt();
  SetEntryCount(n, count - 1);
}

std::uint64_t TPage::GetTotalCount() const {
  if (!IsNode()) return keyCount_;
  std::uint64_t total = 0;
  for (std::uint32_t n = 1; n <= keyCount_; ++n) total += GetEntryCount(n);
  return total;
}

std::uint64_t TPage::GetCountBefore(std::uint32_t n) const {
  if (!IsNode()) return n > 0 ? n - 1 : 0;
  std::uint64_t total = 0;
  const std::uint32_t last = std::min<std::uint32_t>(n > 0 ? n - 1 : 0, keyCount_);
  for (std::uint32_t i = 1; i <= last; ++i) total += GetEntryCount(i);
  return total;
}

std::uint32_t TPage::GetCapacity() const noexcept {
  const std::uint32_t body = pageSize_ - kPageHeaderSize;
  if (IsNode() && !params_.NoCounts) return body / (params_.KeySize + 8u);
  return body / (params_.KeySize + 4u);
}

bool TPage::IsOverfull() const noexcept {
  if (IsCompressedLeaf()) return packedSize_ > pageSize_ - kPageHeaderSize;
  return keyCount_ > GetCapacity();
}

std::uint8_t TPage::GetLeadCount(std::uint32_t n) const {
  CheckEntry(n);
  return Slot(n)[params_.KeySize + 8];
}

void TPage::SetLeadCount(std::uint32_t n, std::uint8_t lead) {
  CheckEntry(n);
  Slot(n)[params_.KeySize + 8] = lead;
  Touch(n);
}

std::uint8_t TPage::GetTrailCount(std::uint32_t n) const {
  CheckEntry(n);
  return Slot(n)[params_.KeySize + 9];
}

void TPage::SetTrailCount(std::uint32_t n, std::uint8_t trail) {
  CheckEntry(n);
  Slot(n)[params_.KeySize + 9] = trail;
  Touch(n);
}

std::uint32_t TPage::EntrySize(std::uint32_t n) const noexcept {
  const std::uint8_t* slot = Slot(n);
  return PackedEntrySize(params_.Compression, params_.KeySize, slot[params_.KeySize + 8],
                         slot[params_.KeySize + 9]);
}

// Lead against the entry now before n (none for the first), then the trail
// with that lead, as the compression mode uses them.
void TPage::SetLeadAndTrail(std::uint32_t n) {
  const std::uint32_t k = params_.KeySize;
  std::uint8_t* slot = Slot(n);
  const std::span<const std::uint8_t> key(slot, k);
  std::uint32_t lead = 0;
  std::uint32_t trail = 0;
  if (params_.Compression == icDuplicateByte || params_.Compression == icFull) {
    if (n > 1) lead = PackLeadCount({Slot(n - 1), k}, key);
  }
  if (params_.Compression == icTrailingByte || params_.Compression == icFull) {
    trail = PackTrailCount(key, lead, params_.Unique);
  }
  // Only a count that moves makes the entry pack otherwise: a page
  // recomputed whole after a split keeps the packing of its first half.
  if (slot[k + 8] != lead || slot[k + 9] != trail) Touch(n);
  slot[k + 8] = static_cast<std::uint8_t>(lead);
  slot[k + 9] = static_cast<std::uint8_t>(trail);
}

std::uint32_t TPage::UpdateCompression(std::uint32_t n, bool inserting) {
  if (!IsCompressedLeaf()) {
    packedSize_ = 0;
    return 0;
  }
  CheckEntry(n);
  const bool neighbours = params_.Compression != icTrailingByte;
  std::uint32_t packed = packedSize_;
  std::uint32_t result = 0;
  if (inserting) {
    SetLeadAndTrail(n);
    packed += EntrySize(n);
    if (neighbours && n < keyCount_) {
      packed -= EntrySize(n + 1);
      SetLeadAndTrail(n + 1);
      packed += EntrySize(n + 1);
      result = GetLeadCount(n + 1);
    }
  } else {
    packed -= EntrySize(n);
    if (neighbours && n < keyCount_) {
      packed -= EntrySize(n + 1);
      const std::uint32_t k = params_.KeySize;
      std::uint8_t* next = Slot(n + 1);
      const std::span<const std::uint8_t> key(next, k);
      const std::uint32_t lead = n > 1 ? PackLeadCount({Slot(n - 1), k}, key) : 0;
      Touch(n + 1);
      next[k + 8] = static_cast<std::uint8_t>(lead);
      if (params_.Compression == icFull) {
        next[k + 9] = static_cast<std::uint8_t>(PackTrailCount(key, lead, params_.Unique));
      }
      packed += EntrySize(n + 1);
    }
  }
  packedSize_ = packed;
  dirty_ = true;
  return result;
}

std::uint32_t TPage::ComputePackedSize() const noexcept {
  if (!IsCompressedLeaf()) return 0;
  std::uint32_t packed = 0;
  for (std::uint32_t n = 1; n <= keyCount_; ++n) packed += EntrySize(n);
  return packed;
}

void TPage::RecomputeCompression() {
  if (!IsCompressedLeaf()) {
    packedSize_ = 0;
    return;
  }
  for (std::uint32_t n = 1; n <= keyCount_; ++n) SetLeadAndTrail(n);
  packedSize_ = ComputePackedSize();
  dirty_ = true;
}

void TPage::LoadImage(std::span<const std::uint8_t> image, std::uint32_t pageCount) {
  const TPageIndexParams params = params_;
  Clear(params);
  if (image.size() != pageSize_) RaiseCorrupt();
  const std::uint8_t* h = image.data();
  if (h[0] > ptData) RaiseCorrupt();
  const std::uint32_t prev = LoadLE<std::uint32_t>(h + 3);
  const std::uint32_t next = LoadLE<std::uint32_t>(h + 7);
  if (prev > pageCount || next > pageCount) RaiseCorrupt();
  type_ = static_cast<TPageType>(h[0]);
  prevPage_ = prev;
  nextPage_ = next;
  const std::uint16_t count = LoadLE<std::uint16_t>(h + 1);
  const std::uint16_t packed = LoadLE<std::uint16_t>(h + 11);
  const std::span<const std::uint8_t> body = image.subspan(kPageHeaderSize);
  if (type_ == ptData) {
    keyCount_ = count;
    data_.assign(body.begin(), body.end());
    return;
  }
  try {
    keyCount_ = count;
    LoadEntries(body, pageCount);
    if (IsCompressedLeaf() && packed != packedSize_) RaiseCorrupt();
  } catch (...) {
    Clear(params);
    throw;
  }
}

void TPage::SizeUncleared(std::size_t size) {
  // Grown from empty, so that no byte of another page's entries is moved
  // along when the room is too small.
  data_.clear();
  data_.resize(size);
}

void TPage::LoadEntries(std::span<const std::uint8_t> body, std::uint32_t pageCount) {
  const std::uint32_t k = params_.KeySize;
  const std::uint32_t count = keyCount_;
  const std::uint32_t slot = SlotSize();
  if (!IsCompressedLeaf()) {
    const bool counts = IsNode() && !params_.NoCounts;
    const std::uint32_t entry = k + 4 + (counts ? 4 : 0);
    if (static_cast<std::uint64_t>(count) * entry > body.size()) RaiseCorrupt();
    SizeUncleared(static_cast<std::size_t>(count) * slot);
    const std::uint8_t* p = body.data();
    for (std::uint32_t n = 1; n <= count; ++n, p += entry) {
      std::uint8_t* s = Slot(n);
      std::memcpy(s, p, k + 4);
      // A slot's bytes the entry does not give read as zeros, as in a slot
      // an insert makes.
      std::memset(s + k + 4, 0, 6);
      if (IsNode()) {
        const std::uint32_t child = LoadLE<std::uint32_t>(p + k);
        if (child == 0 || child > pageCount) RaiseCorrupt();
        if (counts) {
          const std::uint32_t subtree = LoadLE<std::uint32_t>(p + k + 4);
          if (subtree > INT32_MAX) RaiseCorrupt();
          StoreLE<std::uint32_t>(s + k + 4, subtree);
        }
      }
    }
    packedSize_ = 0;
    return;
  }
  // Every packed entry takes at least its count bytes and record number, so a
  // key count beyond that bound cannot be real and is refused before sizing.
  const std::uint32_t minEntry = CountBytesOf(params_.Compression) + 4;
  if (static_cast<std::uint64_t>(count) * minEntry > body.size()) RaiseCorrupt();
  SizeUncleared(static_cast<std::size_t>(count) * slot);
  const TIndexCompression mode = params_.Compression;
  std::size_t at = 0;
  for (std::uint32_t n = 1; n <= count; ++n) {
    std::uint8_t* s = Slot(n);
    std::uint32_t lead = 0;
    std::uint32_t trail = 0;
    if (body.size() - at < minEntry) RaiseCorrupt();
    if (mode == icDuplicateByte || mode == icFull) lead = body[at++];
    if (mode == icTrailingByte || mode == icFull) trail = body[at++];
    if (lead > k || (n == 1 && lead != 0)) RaiseCorrupt();
    const TTrailSpan span = TrailSpan(k, lead, params_.Unique);
    if (trail > span.Length) RaiseCorrupt();
    if (lead > 0) std::memcpy(s, Slot(n - 1), lead);
    const std::uint32_t stored = span.End - lead - trail;
    const std::uint32_t suffix = span.Suffix ? kKeySuffixSize : 0;
    if (body.size() - at < static_cast<std::size_t>(stored) + suffix + 4) RaiseCorrupt();
    std::memcpy(s + lead, body.data() + at, stored);
    // The zeros the trail count stands for.
    std::memset(s + lead + stored, 0, trail);
    at += stored;
    if (suffix != 0) {
      std::memcpy(s + k - suffix, body.data() + at, suffix);
      at += suffix;
    }
    std::memcpy(s + k, body.data() + at, 4);
    at += 4;
    StoreLE<std::uint32_t>(s + k + 4, 0);
    s[k + 8] = static_cast<std::uint8_t>(lead);
    s[k + 9] = static_cast<std::uint8_t>(trail);
  }
  packedSize_ = static_cast<std::uint32_t>(at);
}

std::uint32_t TPage::PackEntriesFrom(std::uint32_t first, std::size_t at,
                                     std::span<std::uint8_t> body, std::uint16_t* starts) const {
  const std::uint32_t k = params_.KeySize;
  if (!IsCompressedLeaf()) {
    const std::size_t entry = EntryBytes();
    for (std::uint32_t n = first + 1; n <= keyCount_; ++n) {
      if (body.size() - at < entry) RaiseCorrupt();
      std::memcpy(body.data() + at, Slot(n), entry);
      at += entry;
    }
    return static_cast<std::uint32_t>(at);
  }
  const TIndexCompression mode = params_.Compression;
  const bool leads = mode == icDuplicateByte || mode == icFull;
  const bool trails = mode == icTrailingByte || mode == icFull;
  const std::uint32_t countBytes = CountBytesOf(mode);
  // Each entry is measured once and written in place: a full leaf holds
  // hundreds of entries, and a bounds check and a call for each piece of
  // each cost more than the bytes.
  for (std::uint32_t n = first + 1; n <= keyCount_; ++n) {
    const std::uint8_t* s = Slot(n);
    const std::uint8_t lead = s[k + 8];
    const std::uint8_t trail = s[k + 9];
    const TTrailSpan span = TrailSpan(k, lead, params_.Unique);
    // Stored counts that no longer describe the key would write a page that
    // unpacks to other keys.
    if (lead > k || (n == 1 && lead != 0) || trail > span.Length) RaiseCorrupt();
    const std::uint32_t stored = span.End - lead - trail;
    const std::uint32_t suffix = span.Suffix ? kKeySuffixSize : 0;
    const std::size_t size = std::size_t{countBytes} + stored + suffix + 4;
    if (body.size() - at < size) RaiseCorrupt();
    if (starts != nullptr) starts[n - 1] = static_cast<std::uint16_t>(at);
    std::uint8_t* out = body.data() + at;
    if (leads) *out++ = lead;
    if (trails) *out++ = trail;
    std::memcpy(out, s + lead, stored);
    out += stored;
    if (suffix != 0) {
      std::memcpy(out, s + k - kKeySuffixSize, kKeySuffixSize);
      out += kKeySuffixSize;
    }
    std::memcpy(out, s + k, 4);
    at += size;
  }
  return static_cast<std::uint32_t>(at);
}

void TPage::SaveImage(std::span<std::uint8_t> image) {
  if (image.size() != pageSize_) RaiseCorrupt();
  // Packed straight into the image: a flush saves thousands of pages, and a
  // body of its own for each would cost an allocation, a clearing and a copy.
  const std::span<std::uint8_t> body = image.subspan(kPageHeaderSize);
  std::uint16_t packed = 0;
  std::size_t used = 0;
  if (type_ == ptData) {
    used = std::min(data_.size(), body.size());
    std::memcpy(body.data(), data_.data(), used);
  } else {
    // A page saved again and again (the last leaf of an index that
    // appends, a leaf a key changes in over and over) keeps its packed body
    // from its second save on, and then packs only the entries changed since
    // its last save. Most pages are saved once while cached, and a body kept
    // for them would only double their memory.
    const bool keep = saves_ != 0;
    const bool starts = IsCompressedLeaf();
    const std::uint32_t same = saves_ == 2 ? packedSame_ : 0;
    std::size_t from = 0;
    if (same != 0) {
      from = starts ? starts_[same] : std::size_t{same} * EntryBytes();
      std::memcpy(body.data(), packed_.data(), from);
    }
    if (keep && starts && starts_.size() <= keyCount_) starts_.resize(std::size_t{keyCount_} + 1);
    // A refused save leaves the body and the entries it stands for as they
    // were: only the starts of entries past `same` were written.
    used = PackEntriesFrom(same, from, body, keep && starts ? starts_.data() : nullptr);
    if (starts) packed = static_cast<std::uint16_t>(used);
    if (keep) {
      if (packed_.capacity() < used) {
        // Grown ahead of need: an appending leaf saves a little more each
        // time.
        const std::size_t room = std::max<std::size_t>(used + used / 4, 64);
        packed_.reserve(std::min(room, body.size()));
      }
      packed_.resize(used);
      // An emptied page has no body bytes at all, and none to copy.
      if (used > from) std::memcpy(packed_.data() + from, body.data() + from, used - from);
      if (starts) starts_[keyCount_] = static_cast<std::uint16_t>(used);
      packedSame_ = keyCount_;
      saves_ = 2;
    } else {
      saves_ = 1;
    }
  }
  std::memset(body.data() + used, 0, body.size() - used);
  StoreHeader(image, packed);
  dirty_ = false;
}

// `packed`: the body's packed length on a compressed leaf, else 0.
void TPage::StoreHeader(std::span<std::uint8_t> image, std::uint16_t packed) const {
  std::uint8_t* header = image.data();
  header[0] = type_;
  StoreLE<std::uint16_t>(header + 1, keyCount_);
  StoreLE<std::uint32_t>(header + 3, prevPage_);
  StoreLE<std::uint32_t>(header + 7, nextPage_);
  StoreLE<std::uint16_t>(header + 11, packed);
}

void TPage::CopyImage(std::span<std::uint8_t> image) const {
  if (image.size() != pageSize_) RaiseCorrupt();
  const std::span<std::uint8_t> body = image.subspan(kPageHeaderSize);
  std::uint16_t packed = 0;
  std::size_t used = 0;
  if (type_ == ptData) {
    used = std::min(data_.size(), body.size());
    std::memcpy(body.data(), data_.data(), used);
  } else {
    // The body kept from the last save serves as far as it is unchanged.
    const bool starts = IsCompressedLeaf();
    const std::uint32_t same = saves_ == 2 ? packedSame_ : 0;
    std::size_t from = 0;
    if (same != 0) {
      from = starts ? starts_[same] : std::size_t{same} * EntryBytes();
      std::memcpy(body.data(), packed_.data(), from);
    }
    used = PackEntriesFrom(same, from, body, nullptr);
    if (starts) packed = static_cast<std::uint16_t>(used);
  }
  std::memset(body.data() + used, 0, body.size() - used);
  StoreHeader(image, packed);
}

}  // namespace quarix
