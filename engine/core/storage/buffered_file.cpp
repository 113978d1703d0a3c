#include "engine/core/storage/buffered_file.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <span>

#include "engine/core/engine_error.h"
#include "engine/core/os/os_memory.h"
#include "engine/core/util/scope_exit.h"
#include "engine/core/util/scoped_flag.h"

namespace quarix {

namespace {

// Longest single transfer; a longer run of dirty buffers goes out in several
// writes rather than overflowing the 32-bit count of a transfer.
constexpr std::uint64_t kMaxTransfer = std::uint64_t{1} << 30;
// Largest staging area of a flush. A commit writes every buffer of its
// transaction, often as one run; staged whole, that run would double the
// memory the transaction holds at its peak. Longer runs go out as
// consecutive writes of this size, which cost no more than one. Kept this
// small, the area stays in the processor's caches from one write to the
// next; a megabyte of it missed them at every line a commit staged.
constexpr std::uint64_t kMaxWriteStage = std::uint64_t{128} << 10;
// Changed buffers a transaction keeps in memory before they go to its
// spill file. A buffer in the cache takes more than its bytes (its object,
// its place in the lists and the number table), so a transaction that kept
// all of them held more than twice what it changed; past this bound it
// holds the bound, its index pages and a bit for each buffer spilled.
std::atomic<std::uint64_t> gTransactionSpillBytes{std::uint64_t{32} << 20};
// Bytes a read window may stage however small the cache: with the slots a
// cursor passes over left out of the cache, a window of short records
// under a sparse filter reaches its wanted records in one transfer where a
// window bounded by the cache limit would take a read for each.
constexpr std::uint64_t kMinWindowBytes = std::uint64_t{1} << 20;
// Most bytes of buffers one window of a walk keeps. A walk reuses the
// buffers it passed last, so its window, the one before and the staging
// area make up what it touches; kept this small they stay in the
// processor's own caches. A large cache's windows of thousands of records
// went through memory at every one, and cost more than the few extra reads.
constexpr std::uint64_t kWindowBytes = std::uint64_t{128} << 10;
// Largest read staging area kept between windows.
constexpr std::uint64_t kKeptReadStage = std::uint64_t{1} << 20;
// Buffers a flush may pass on its walks to link the ones it makes clean:
// this many and one more for each buffer it writes. Past them it leaves the
// rest to the merge, which walks the clean list from its head once more, so
// a flush that gives up has walked at most that much in vain.
constexpr std::uint32_t kMinLinkSteps = 256;
constexpr std::uint32_t kMaxLinkSteps = std::uint32_t{1} << 30;
// A cache above this size no longer fits in the processor's own caches
// beside everything else, so its least recently used buffers are cold.
constexpr std::uint64_t kProcessorCacheBytes = std::uint64_t{1} << 20;
// Slots between one probe of the number table and the next: into the
// following line of slots, one place on. Odd, so that a probe reaches every
// slot of the table; not 1, so that the numbers of one line that lose their
// slots spread over different runs rather than all into the next line.
constexpr std::size_t kProbeStep = 5;
// Steps from one slot to another are counted by multiplying their distance
// by the step's inverse: the table's size is a power of two.
constexpr std::size_t InverseOf(std::size_t odd) {
  std::size_t x = odd;
  for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
  return x;
}
constexpr std::size_t kProbeStepInverse = InverseOf(kProbeStep);
static_assert(kProbeStep * kProbeStepInverse == 1);

}  // namespace

std::uint32_t ComputeMaxBufferCount(std::int32_t memorySetting, std::int32_t countSetting,
                                    std::uint32_t bufferSize, std::uint32_t bufferOverhead) {
  const std::int64_t countLimit = std::max<std::int64_t>(countSetting, 1);
  std::int64_t result = countLimit;
  if (bufferSize != 0) {
    const std::int64_t perBuffer = std::int64_t{bufferSize} + bufferOverhead;
    result = std::max<std::int64_t>(memorySetting, 0) / perBuffer;
  }
  result = std::clamp<std::int64_t>(result, 1, countLimit);
  return static_cast<std::uint32_t>(result);
}

TBufferedFile::TBufferedFile(const TBufferKind& kind, TCacheTable& table)
    : kind_(kind), table_(&table) {}

TBufferedFile::~TBufferedFile() {
  mruHead_ = mruTail_ = nullptr;
  for (const TSlot& slot : slots_) delete slot.Buffer;
  detached_.clear();
  spares_.clear();
}

std::string TBufferedFile::GetName() const { return table_->GetTableName(); }

std::unique_ptr<TBuffer> TBufferedFile::NewBuffer() { return std::make_unique<TBuffer>(*this); }

void TBufferedFile::RaiseCorrupt() const {
  const std::string name = GetName();
  const std::string database = table_->GetDatabaseName();
  RaiseError(kind_.CorruptCode, {.DatabaseName = database, .TableName = name});
}

void TBufferedFile::RaiseFileError(TErrorCode code) const {
  const std::string name = GetName();
  const std::string database = table_->GetDatabaseName();
  RaiseError(code, {.DatabaseName = database, .TableName = name});
}

std::uint32_t TBufferedFile::GetReadAheadCount(TCacheCursor& /*cursor*/,
                                               TReadDirection /*direction*/) {
  return 1;
}

std::uint32_t TBufferedFile::GetReadWindow(TCacheCursor& cursor, TReadDirection& direction) {
  return GetReadAheadCount(cursor, direction);
}

bool TBufferedFile::GetReadAheadWanted(TCacheCursor& /*cursor*/, std::uint32_t /*first*/,
                                       std::uint32_t /*count*/,
                                       std::vector<std::uint32_t>& /*wanted*/) {
  return false;
}

bool TBufferedFile::ExceedsProcessorCaches() const noexcept {
  // Inside a transaction the cache grows with the buffers it changes,
  // which are all recently used.
  return std::uint64_t{capacity_} * GetDiskBufferSize() >= kProcessorCacheBytes &&
         !table_->InTransaction();
}

bool TBufferedFile::MakesPieceBuffers() const noexcept {
  // A small cache's few buffers would each hold a block of their size
  // class that nothing else fills.
  return std::uint64_t{capacity_} * GetBufferSize() >= kProcessorCacheBytes;
}

std::uint32_t TBufferedFile::GetReadWindowSpan() const {
  const std::uint32_t disk = GetDiskBufferSize();
  if (disk == 0) return 1;
  // Asked at every miss; the divisions are kept for the size they were
  // made for.
  if (disk != spanDisk_) {
    spanDisk_ = disk;
    spanMinimum_ = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(kMinWindowBytes / disk, std::numeric_limits<std::uint32_t>::max()));
    spanMaximum_ = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
        kMaxTransfer / disk, 1, std::numeric_limits<std::uint32_t>::max()));
  }
  return std::clamp(std::max(capacity_, spanMinimum_), std::uint32_t{1}, spanMaximum_);
}

std::uint32_t TBufferedFile::ReadExact(std::uint64_t offset, void* data, std::uint32_t count,
                                       bool shortAllowed) {
  if (io_ == nullptr) RaiseFileError(QUARIX_READERR);
  std::int64_t n = io_->ReadAt(offset, data, count);
  // What the transaction spilled is newer than the file, and may lie past
  // its end.
  if (n >= 0 && n <= count && spill_ != nullptr && !spill_->Empty())
    n = ReadSpilled(offset, data, count, n);
  if (n < 0 || n > count || (n != count && !shortAllowed)) RaiseFileError(QUARIX_READERR);
  return static_cast<std::uint32_t>(n);
}

std::int64_t TBufferedFile::ReadSpilled(std::uint64_t offset, void* data, std::uint32_t count,
                                        std::int64_t got) {
  const std::uint32_t disk = GetDiskBufferSize();
  const std::uint64_t base = GetFirstBufferOffset();
  // Headers and descriptors lie before the first buffer.
  if (disk == 0 || offset < base || (offset - base) % disk != 0) return got;
  const std::uint64_t first64 = (offset - base) / disk + 1;
  const std::uint32_t whole = count / disk;
  if (whole == 0 || first64 + whole - 1 > std::numeric_limits<std::uint32_t>::max()) return got;
  const auto first = static_cast<std::uint32_t>(first64);
  auto* bytes = static_cast<std::uint8_t*>(data);
  auto reach = static_cast<std::uint64_t>(got);
  for (std::uint32_t number = spill_->NextHeld(first); number != 0 && number - first < whole;) {
    std::uint32_t end = number + 1;
    while (end - first < whole && spill_->Holds(end)) ++end;
    const std::uint64_t at = std::uint64_t{number - first} * disk;
    const std::uint64_t length = std::uint64_t{end - number} * disk;
    // Between the file's end and a spilled buffer lie only buffers the
    // cache holds changed, which a read leaves as they are.
    if (at > reach) std::memset(bytes + reach, 0, at - reach);
    if (spill_->ReadAt(offset + at, bytes + at, static_cast<std::uint32_t>(length)) !=
        static_cast<std::int64_t>(length))
      return -1;
    reach = std::max(reach, at + length);
    if (end - first >= whole) break;
    number = spill_->NextHeld(end);
  }
  return static_cast<std::int64_t>(reach);
}

void TBufferedFile::WriteExact(std::uint64_t offset, const void* data, std::uint32_t count) {
  if (io_ == nullptr) RaiseFileError(QUARIX_WRITEERR);
  KeepForUndo(offset, count);
  const bool written = io_->WriteAt(offset, data, count) == count;
  // The disk holds the new bytes there, or after a failed write bytes
  // nobody can tell.
  ForgetDiskImages(offset, count);
  if (!written) RaiseFileError(QUARIX_WRITEERR);
}

void TBufferedFile::KeepDiskImage(TBuffer& buffer) noexcept {
  const std::uint32_t disk = GetDiskBufferSize();
  if (io_ == nullptr || disk == 0 || buffer.number_ == 0) return;
  // A buffer a transaction spilled holds the spill file's bytes, not the
  // table file's.
  if (spill_ != nullptr && spill_->Holds(buffer.number_)) return;
  try {
    // One kept already is still what the file holds there.
    const auto [it, added] = diskImages_.try_emplace(buffer.number_);
    if (!added) return;
    try {
      it->second.resize(disk);
      buffer.CopyDiskImage(it->second);
    } catch (...) {
      diskImages_.erase(it);
    }
  } catch (...) {
    // Without it, an undo reads the old bytes from the file.
  }
}

void TBufferedFile::ForgetDiskImages(std::uint64_t offset, std::uint64_t count) noexcept {
  if (diskImages_.empty() || count == 0) return;
  const std::uint64_t disk = GetDiskBufferSize();
  const std::uint64_t first = GetFirstBufferOffset();
  if (disk == 0) {
    diskImages_.clear();
    return;
  }
  const std::uint64_t end = count > ~std::uint64_t{0} - offset ? ~std::uint64_t{0} : offset + count;
  if (end <= first) return;
  const std::uint64_t from = (std::max(offset, first) - first) / disk + 1;
  const std::uint64_t to = (end - 1 - first) / disk + 1;
  if (to - from >= diskImages_.size()) {
    std::erase_if(diskImages_,
                  [&](const auto& entry) { return entry.first >= from && entry.first <= to; });
    return;
  }
  for (std::uint64_t n = from; n <= to; ++n) diskImages_.erase(static_cast<std::uint32_t>(n));
}

void TBufferedFile::KeepForUndo(std::uint64_t offset, std::uint32_t count) {
  if (!writeUndoOpen_ || io_ == nullptr || count == 0) return;
  const std::uint64_t first = GetFirstBufferOffset();
  const std::uint32_t disk = GetDiskBufferSize();
  // Keeps the bytes at..at+length as they stand for every level that has
  // not kept them yet; bytes past the length a level began with are cut
  // off again by its undo and need nothing.
  // A buffer's image kept before its first change is what the file holds
  // there: no read is needed. Anything else (the header region, a buffer
  // changed without one) is read from the file.
  const auto keep = [&](std::uint64_t at, std::uint64_t length,
                        const std::vector<std::uint8_t>* image, auto&& keptBy) {
    std::vector<std::uint8_t> bytes;
    for (TUndoLevel& level : undoLevels_) {
      if (level.Lost || at >= level.Size || !keptBy(level)) continue;
      const auto kept = static_cast<std::uint32_t>(std::min(length, level.Size - at));
      const bool fromImage = image != nullptr && image->size() >= kept;
      if (!fromImage && bytes.size() < kept) {
        // Straight from the file: what a transaction spilled is not on disk.
        bytes.resize(kept);
        if (io_->ReadAt(at, bytes.data(), kept) != static_cast<std::int64_t>(kept)) {
          // The file is shorter than the level knew it (cut meanwhile):
          // what stood there is gone.
          level.Lost = true;
          bytes.clear();
          continue;
        }
      }
      TWriteUndo undo;
      undo.Offset = at;
      if (fromImage)
        undo.Bytes.assign(image->begin(), image->begin() + kept);
      else
        undo.Bytes.assign(bytes.begin(), bytes.begin() + kept);
      level.Images.push_back(std::move(undo));
      level.Bytes += kept;
      // An undo that would hold more than a transaction keeps in memory
      // lets its images go: the old state is then lost, which whoever
      // undoes it is told.
      if (level.Bytes > gTransactionSpillBytes.load(std::memory_order_relaxed)) {
        level.Lost = true;
        level.Images.clear();
        level.Images.shrink_to_fit();
        level.Kept.clear();
        level.KeptHeaders.clear();
        level.Bytes = 0;
      }
    }
  };
  std::uint64_t end = offset + count;
  // The header region is kept by the exact range written: its writes are
  // few and small, and newest-first undo puts any overlap back in order.
  if (offset < first || disk == 0) {
    const std::uint64_t headerEnd = disk == 0 ? end : std::min(end, first);
    const std::pair<std::uint64_t, std::uint32_t> range{
        offset, static_cast<std::uint32_t>(headerEnd - offset)};
    keep(offset, headerEnd - offset, nullptr, [&](TUndoLevel& level) {
      if (std::find(level.KeptHeaders.begin(), level.KeptHeaders.end(), range) !=
          level.KeptHeaders.end())
        return false;
      level.KeptHeaders.push_back(range);
      return true;
    });
    offset = headerEnd;
    if (offset >= end) return;
  }
  // Whole buffers, each at its first write only.
  for (std::uint64_t number = (offset - first) / disk + 1; offset < end; ++number) {
    const std::uint64_t at = first + (number - 1) * disk;
    const std::vector<std::uint8_t>* image = nullptr;
    if (!diskImages_.empty()) {
      const auto found = diskImages_.find(static_cast<std::uint32_t>(number));
      if (found != diskImages_.end()) image = &found->second;
    }
    keep(at, disk, image, [&](TUndoLevel& level) {
      return level.Kept.insert(static_cast<std::uint32_t>(number)).second;
    });
    offset = at + disk;
  }
}

std::uint64_t TBufferedFile::BufferOffset(std::uint32_t number) const {
  return GetFirstBufferOffset() + std::uint64_t{number - 1} * GetDiskBufferSize();
}

std::uint64_t TBufferedFile::GetFileEnd() const {
  return GetFirstBufferOffset() + std::uint64_t{GetBufferCount()} * GetDiskBufferSize();
}

// --- lists ---

std::size_t TBufferedFile::SlotOf(std::uint32_t number) const noexcept {
  // Groups of four numbers share one processor cache line of slots, so a
  // scan through the file touches a new line only every fourth buffer. The
  // groups are spread by the top bits of a multiplicative hash, which lays
  // consecutive groups evenly over the table, so runs of cached numbers do
  // not pile up into long probes. A number displaced from its slot goes on
  // by kProbeStep: stepping to the next slot, the four numbers of a cached
  // group would each spill into the line after, and runs of occupied slots
  // would grow four at a time, all walked by every removal.
  const std::size_t size = slots_.size();
  const int groupBits = std::countr_zero(size) - 2;
  if (groupBits <= 0) return number & (size - 1);
  const std::uint64_t group =
      (std::uint64_t{number >> 2} * 0x9E3779B97F4A7C15ull) >> (64 - groupBits);
  return static_cast<std::size_t>((group << 2) | (number & 3));
}

TBuffer* TBufferedFile::FindCached(std::uint32_t number) const noexcept {
  if (cachedCount_ == 0) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = SlotOf(number);; i = (i + kProbeStep) & mask) {
    const TSlot& slot = slots_[i];
    if (slot.Buffer == nullptr) return nullptr;
    if (slot.Number == number) return slot.Buffer;
  }
}

void TBufferedFile::ReserveTable(std::size_t count) {
  if (count * 2 <= slots_.size()) return;
  std::size_t size = 16;
  while (size < count * 2) size *= 2;
  std::vector<TSlot> grown(size, TSlot{.Number = 0, .Buffer = nullptr});
  grown.swap(slots_);
  for (const TSlot& slot : grown) {
    if (slot.Buffer != nullptr) TableInsert(slot.Buffer);
  }
}

void TBufferedFile::TableInsert(TBuffer* buffer) noexcept {
  const std::size_t mask = slots_.size() - 1;
  const std::size_t home = SlotOf(buffer->number_);
  std::size_t i = home;
  while (slots_[i].Buffer != nullptr) i = (i + kProbeStep) & mask;
  slots_[i] = {buffer->number_, static_cast<std::uint32_t>(home), buffer};
}

void TBufferedFile::TableErase(TBuffer* buffer) noexcept {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = SlotOf(buffer->number_);
  while (slots_[i].Buffer != buffer) {
    if (slots_[i].Buffer == nullptr) {
      // Renumbered by a caller while cached: look for it everywhere.
      i = 0;
      while (slots_[i].Buffer != buffer) ++i;
      break;
    }
    i = (i + kProbeStep) & mask;
  }
  // Later entries of the probe sequence move back into the hole, so no
  // search ever stops short of them. Distances are counted in steps.
  for (std::size_t j = (i + kProbeStep) & mask; slots_[j].Buffer != nullptr;
       j = (j + kProbeStep) & mask) {
    const std::size_t home = slots_[j].Home;
    if ((((j - home) * kProbeStepInverse) & mask) >= (((j - i) * kProbeStepInverse) & mask)) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = {.Number = 0, .Buffer = nullptr};
}

void TBufferedFile::MruUnlink(TBuffer* buffer) noexcept {
  if (buffer->mruPrev_ != nullptr) {
    buffer->mruPrev_->mruNext_ = buffer->mruNext_;
  } else if (mruHead_ == buffer) {
    mruHead_ = buffer->mruNext_;
  }
  if (buffer->mruNext_ != nullptr) {
    buffer->mruNext_->mruPrev_ = buffer->mruPrev_;
  } else if (mruTail_ == buffer) {
    mruTail_ = buffer->mruPrev_;
  }
  buffer->mruNext_ = buffer->mruPrev_ = nullptr;
}

void TBufferedFile::MruPushHead(TBuffer* buffer) noexcept {
  buffer->mruPrev_ = nullptr;
  buffer->mruNext_ = mruHead_;
  if (mruHead_ != nullptr) mruHead_->mruPrev_ = buffer;
  mruHead_ = buffer;
  if (mruTail_ == nullptr) mruTail_ = buffer;
  buffer->stamp_ = ++clock_;
}

void TBufferedFile::MruTouch(TBuffer* buffer) noexcept {
  buffer->coolWhenClean_ = false;
  if (mruHead_ == buffer) return;
  MruUnlink(buffer);
  MruPushHead(buffer);
  if (buffer->side_ == kCleanSide && cleanHead_ != buffer) {
    SideUnlink(buffer);
    SidePushHead(cleanHead_, cleanTail_, buffer);
    buffer->side_ = kCleanSide;
  }
}

void TBufferedFile::SideUnlink(TBuffer* buffer) noexcept {
  // The cold ones lie together at the clean list's tail.
  if (buffer == coldTop_) coldTop_ = buffer->sideNext_;
  TBuffer*& head = buffer->side_ == kDirtySide ? dirtyHead_ : cleanHead_;
  TBuffer*& tail = buffer->side_ == kDirtySide ? dirtyTail_ : cleanTail_;
  const bool wasDirty = buffer->side_ == kDirtySide;
  if (buffer->side_ != kNoSide) {
    if (buffer->sidePrev_ != nullptr) {
      buffer->sidePrev_->sideNext_ = buffer->sideNext_;
    } else {
      head = buffer->sideNext_;
    }
    if (buffer->sideNext_ != nullptr) {
      buffer->sideNext_->sidePrev_ = buffer->sidePrev_;
    } else {
      tail = buffer->sidePrev_;
    }
  }
  buffer->sideNext_ = buffer->sidePrev_ = nullptr;
  buffer->side_ = kNoSide;
  if (wasDirty) {
    --dirtyCount_;
    DirtyLeft();
  }
}

void TBufferedFile::DirtyPushHead(TBuffer* buffer) noexcept {
  SidePushHead(dirtyHead_, dirtyTail_, buffer);
  buffer->side_ = kDirtySide;
  ++dirtyCount_;
  // Past this many the list's own walk serves: the order would only add
  // memory to a large commit that its writes outweigh anyway.
  constexpr std::size_t kMaxDirtyOrder = std::size_t{1} << 20;
  if (!dirtyOrderExact_) return;
  if (dirtyOrder_.size() < kMaxDirtyOrder) {
    try {
      dirtyOrder_.push_back(buffer);
      return;
    } catch (const std::bad_alloc&) {
      // The list's walk serves until it is empty again.
    }
  }
  dirtyOrderExact_ = false;
  dirtyOrder_.clear();
}

void TBufferedFile::DirtyLeft() noexcept {
  if (dirtyHead_ == nullptr) {
    dirtyOrderExact_ = true;
    dirtyOrder_.clear();
    constexpr std::size_t kKeptDirtyOrder = std::size_t{1} << 16;
    if (dirtyOrder_.capacity() > kKeptDirtyOrder) std::vector<TBuffer*>().swap(dirtyOrder_);
    return;
  }
  // Which one left is not looked up: the order is rebuilt from the next
  // time the list is empty.
  if (dirtyOrderExact_) {
    dirtyOrderExact_ = false;
    dirtyOrder_.clear();
  }
}

void TBufferedFile::SidePushHead(TBuffer*& head, TBuffer*& tail, TBuffer* buffer) noexcept {
  buffer->sidePrev_ = nullptr;
  buffer->sideNext_ = head;
  if (head != nullptr) head->sidePrev_ = buffer;
  head = buffer;
  if (tail == nullptr) tail = buffer;
}

void TBufferedFile::CleanInsert(TBuffer* buffer) noexcept {
  // A buffer turns clean soon after it was used, so its place is near the
  // head.
  TBuffer* after = nullptr;
  TBuffer* before = cleanHead_;
  while (before != nullptr && before->stamp_ > buffer->stamp_) {
    after = before;
    before = before->sideNext_;
  }
  CleanLinkBetween(buffer, after, before);
}

void TBufferedFile::CleanLinkBetween(TBuffer* buffer, TBuffer* after, TBuffer* before) noexcept {
  buffer->sidePrev_ = after;
  buffer->sideNext_ = before;
  if (after != nullptr) {
    after->sideNext_ = buffer;
  } else {
    cleanHead_ = buffer;
  }
  if (before != nullptr) {
    before->sidePrev_ = buffer;
  } else {
    cleanTail_ = buffer;
  }
  buffer->side_ = kCleanSide;
}

void TBufferedFile::DirtyChanged(TBuffer& buffer) noexcept {
  SideUnlink(&buffer);
  // A changed buffer is no longer one a scan merely passed.
  if (buffer.dirty_) buffer.streamed_ = 0;
  if (buffer.dirty_) {
    DirtyPushHead(&buffer);
  } else if (buffer.coolWhenClean_ && deferClean_) {
    cooled_.push_back({buffer.stamp_, &buffer});
  } else if (buffer.coolWhenClean_) {
    CleanInsertCold(&buffer);
  } else if (deferClean_) {
    if (!LinkCleanedInOrder(&buffer)) cleaned_.push_back({buffer.stamp_, &buffer});
  } else {
    CleanInsert(&buffer);
  }
}

bool TBufferedFile::LinkCleanedInOrder(TBuffer* buffer) noexcept {
  const std::uint64_t stamp = buffer->stamp_;
  // A stamp of 0 ties with the cooled ones; the merge places it.
  if (stamp == 0 || linkSteps_ > linkBudget_) return false;
  // The list is in stamp order with the ones linked so far, so this one's
  // place is a walk away from the last of them, which lies near it when
  // the change went through the file in either direction.
  TBuffer* after = nullptr;
  TBuffer* before = cleanHead_;
  if (TBuffer* last = linkedLast_) {
    // That one turned dirty again (a write that failed): the merge takes
    // the rest.
    if (last->side_ != kCleanSide) return false;
    if (stamp > last->stamp_) {
      before = last;
      after = last->sidePrev_;
      while (after != nullptr && after->stamp_ <= stamp) {
        if (++linkSteps_ > linkBudget_) return false;
        before = after;
        after = after->sidePrev_;
      }
      CleanLinkBetween(buffer, after, before);
      linkedLast_ = buffer;
      return true;
    }
    after = last;
    before = last->sideNext_;
  }
  while (before != nullptr && before->stamp_ > stamp) {
    if (++linkSteps_ > linkBudget_) return false;
    after = before;
    before = before->sideNext_;
  }
  CleanLinkBetween(buffer, after, before);
  linkedLast_ = buffer;
  return true;
}

void TBufferedFile::MergeCleaned() noexcept {
  deferClean_ = false;
  linkedLast_ = nullptr;
  // Newest first, each one's place is found walking on from the last one's.
  // They come in file order, which a change that went through the file in
  // that order made oldest first: turned round, they need no sort.
  const auto newer = [](const TCleaned& a, const TCleaned& b) { return a.Stamp > b.Stamp; };
  if (std::is_sorted(cleaned_.rbegin(), cleaned_.rend(), newer))
    std::reverse(cleaned_.begin(), cleaned_.end());
  else
    std::sort(cleaned_.begin(), cleaned_.end(), newer);
  TBuffer* after = nullptr;
  TBuffer* before = cleanHead_;
  for (std::size_t i = 0; i < cleaned_.size(); ++i) {
    // Linked in, each one is written to; the flush passed it too long ago
    // for it to be in the processor's caches still.
    if (i + 8 < cleaned_.size()) __builtin_prefetch(cleaned_[i + 8].Buffer, 1);
    TBuffer* b = cleaned_[i].Buffer;
    // One that turned dirty again, or left the cache, since.
    if (b->side_ != kNoSide || !b->cached_ || b->dirty_) continue;
    while (before != nullptr && before->stamp_ > b->stamp_) {
      after = before;
      before = before->sideNext_;
    }
    CleanLinkBetween(b, after, before);
    after = b;
  }
  cleaned_.clear();
  // Oldest first, each going above the one before. Past the processor's
  // caches they go in the order of their memory instead: nobody reads their
  // bytes again soon, so any order among them serves alike, and the reads
  // that take their places next (thousands after a large delete) then go
  // through memory in one direction, which the processor fetches ahead by
  // itself, where in the order they were last used each would be a wait on
  // memory of its own. The ones of later flushes still go above these.
  const auto older = [](const TCleaned& a, const TCleaned& b) { return a.Stamp < b.Stamp; };
  const auto lower = [](const TCleaned& a, const TCleaned& b) {
    return std::less<const TBuffer*>()(a.Buffer, b.Buffer);
  };
  if (VictimsCold()) {
    if (!std::is_sorted(cooled_.begin(), cooled_.end(), lower))
      std::sort(cooled_.begin(), cooled_.end(), lower);
  } else if (!std::is_sorted(cooled_.begin(), cooled_.end(), older)) {
    if (std::is_sorted(cooled_.rbegin(), cooled_.rend(), older))
      std::reverse(cooled_.begin(), cooled_.end());
    else
      std::sort(cooled_.begin(), cooled_.end(), older);
  }
  const auto waiting = [](const TBuffer* b) {
    return b->side_ == kNoSide && b->cached_ && !b->dirty_ && b->coolWhenClean_;
  };
  if (!VictimsCold()) {
    for (const TCleaned& c : cooled_)
      if (waiting(c.Buffer)) CleanInsertCold(c.Buffer);
    cooled_.clear();
    return;
  }
  // In a large cache they leave it for the spares at once, rather than
  // wait at the cold end to be taken one by one: the next buffers made are
  // these, with no victim to look for and no number to take out of the
  // table then, when each of those was a wait on memory. Here the numbers
  // are known ahead and their slots are asked for together. Highest first,
  // so that the spares are taken again in the order of their memory. A
  // pinned one stays cached, its holder may still change it.
  constexpr std::size_t kObjectAhead = 16;
  constexpr std::size_t kSlotAhead = 8;
  for (std::size_t i = cooled_.size(); i-- > 0;) {
    if (i >= kObjectAhead) {
      const TBuffer* ahead = cooled_[i - kObjectAhead].Buffer;
      __builtin_prefetch(ahead, 1);
      __builtin_prefetch(reinterpret_cast<const char*>(ahead) + 64, 1);
    }
    if (i >= kSlotAhead) PrefetchErase(cooled_[i - kSlotAhead].Buffer->number_);
    TBuffer* b = cooled_[i].Buffer;
    if (!waiting(b)) continue;
    if (b->pinCount_ != 0) {
      CleanInsertCold(b);
      continue;
    }
    Recycle(Remove(b));
  }
  cooled_.clear();
}

void TBufferedFile::CoolWhenClean(TBuffer& buffer) noexcept {
  if (buffer.cached_ && buffer.dirty_) buffer.coolWhenClean_ = true;
}

void TBufferedFile::CleanInsertCold(TBuffer* buffer) noexcept {
  buffer->coolWhenClean_ = false;
  // Above the ones cooled before it: a table reuses its deleted records
  // newest first, so the oldest go first.
  TBuffer* below = coldTop_;
  if (buffer != below && buffer->mruNext_ != below) {
    MruUnlink(buffer);
    if (below != nullptr) {
      buffer->mruPrev_ = below->mruPrev_;
      buffer->mruNext_ = below;
      if (below->mruPrev_ != nullptr) {
        below->mruPrev_->mruNext_ = buffer;
      } else {
        mruHead_ = buffer;
      }
      below->mruPrev_ = buffer;
    } else {
      buffer->mruNext_ = nullptr;
      buffer->mruPrev_ = mruTail_;
      if (mruTail_ != nullptr) mruTail_->mruNext_ = buffer;
      mruTail_ = buffer;
      if (mruHead_ == nullptr) mruHead_ = buffer;
    }
  }
  // Older than anything a touch stamps, so that insertions by stamp stop
  // above the cold ones.
  buffer->stamp_ = 0;
  CleanLinkBetween(buffer, below != nullptr ? below->sidePrev_ : cleanTail_, below);
  coldTop_ = buffer;
}

TBuffer* TBufferedFile::FindVictim() const noexcept {
  // Only pinned buffers are passed over, and few are pinned at a time.
  for (TBuffer* b = cleanTail_; b != nullptr; b = b->sidePrev_) {
    if (b->pinCount_ == 0) return b;
  }
  return nullptr;
}

bool TBufferedFile::GrowsInsteadOfWriting() const noexcept {
  // Inside a transaction nothing may reach the disk before the commit.
  if (table_->InTransaction()) return true;
  // Records appended through an exclusive cursor are written once and not
  // looked at again, but the index pages they change are changed again
  // soon: written to make room, each would be read back on its own a
  // moment later. They stay until the table flushes, which writes them in
  // file order, up to a bound past which they are written as any others:
  // a load's memory stays within its cache and this bound whatever its
  // size, at the cost of reading back some pages of an index whose keys
  // come in no order.
  constexpr std::uint64_t kExclusiveDirtyBytes = std::uint64_t{16} << 20;
  return kind_.KeepsDirtyWhenExclusive && keepsDirty_ && table_->IsExclusive() &&
         std::uint64_t{cachedCount_} * GetDiskBufferSize() < kExclusiveDirtyBytes;
}

TBuffer* TBufferedFile::TakeStreamedVictim() noexcept {
  // The buffers the cursor passed last are taken first: they are still in
  // the processor's caches, so a scan keeps reusing the few buffers of its
  // last windows. Taken oldest first, a scan would walk through the whole
  // cache, and in a large one every buffer it loads into would be cold.
  constexpr std::size_t kNewestLooked = 8;
  const auto drop = [this](std::size_t i) {
    if (i + 1 == streamed_.size()) {
      streamed_.pop_back();
    } else {
      streamed_.erase(streamed_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  };
  std::size_t looked = 0;
  std::size_t dropped = 0;
  for (std::size_t i = streamed_.size(); i-- > 0 && looked < kNewestLooked;) {
    // Spent entries come in thousands after a change that turned every
    // buffer of its windows dirty. Past the first few, the ones further on
    // are asked for ahead, the number slot first and the object once its
    // slot is there, so that dropping them waits on memory for many at a
    // time rather than one after another.
    constexpr std::size_t kSlotAhead = 16;
    constexpr std::size_t kObjectAhead = 8;
    if (dropped >= 4) {
      if (i >= kSlotAhead) __builtin_prefetch(&slots_[SlotOf(streamed_[i - kSlotAhead].Number)]);
      if (i >= kObjectAhead) {
        if (const TBuffer* ahead = FindCached(streamed_[i - kObjectAhead].Number))
          __builtin_prefetch(&ahead->streamed_);
      }
    }
    const TStreamed entry = streamed_[i];
    TBuffer* b = FindCached(entry.Number);
    if (b == nullptr || b->streamed_ == 0 || b->dirty_) {
      if (b != nullptr) b->streamed_ = 0;
      drop(i);
      ++dropped;
      continue;
    }
    ++looked;
    // Still ahead of the cursor in the last window, or in use.
    if (b->streamed_ == 1 && entry.Window + 1 >= windowCount_) continue;
    if (b->pinCount_ != 0) continue;
    drop(i);
    return b;
  }
  // The newest ones are all ahead of the cursor or held: the oldest, when
  // the cursor has passed it.
  while (!streamed_.empty()) {
    const TStreamed front = streamed_.front();
    TBuffer* b = FindCached(front.Number);
    if (b != nullptr && b->streamed_ != 0 && !b->dirty_) {
      // The last window's records may still be ahead of its cursor, which
      // can step out of it for one record stored elsewhere and come back.
      // Unused ones of earlier windows were passed over.
      if (b->streamed_ == 1 && front.Window + 1 >= windowCount_) return nullptr;
      if (b->pinCount_ != 0) return nullptr;
      streamed_.pop_front();
      return b;
    }
    if (b != nullptr) b->streamed_ = 0;
    streamed_.pop_front();
  }
  return nullptr;
}

bool TBufferedFile::VictimsCold() const noexcept {
  return std::uint64_t{capacity_} * GetDiskBufferSize() >= kProcessorCacheBytes;
}

void TBufferedFile::PrefetchNextVictims() const noexcept {
  // Streamed entries are taken newest first. Their distances are counted
  // from the newest; entries dropped on the way only make a guess miss.
  constexpr std::size_t kSlotAhead = 6;
  constexpr std::size_t kObjectAhead = 3;
  constexpr std::size_t kContentAhead = 1;
  const std::size_t streamed = streamed_.size();
  if (streamed > kSlotAhead)
    __builtin_prefetch(&slots_[SlotOf(streamed_[streamed - 1 - kSlotAhead].Number)], 1);
  if (streamed > kObjectAhead) {
    if (const TBuffer* b = FindCached(streamed_[streamed - 1 - kObjectAhead].Number)) {
      __builtin_prefetch(b, 1);
      __builtin_prefetch(reinterpret_cast<const char*>(b) + 64, 1);
    }
  }
  if (streamed > kContentAhead) {
    if (const TBuffer* b = FindCached(streamed_[streamed - 1 - kContentAhead].Number)) {
      for (const TBuffer* n : {b->mruPrev_, b->mruNext_, b->sidePrev_, b->sideNext_})
        if (n != nullptr) __builtin_prefetch(n, 1);
      b->PrefetchContent();
    }
  }
  // The clean list is followed from its tail, each object read for the
  // link to the next; the ones read here were asked for by earlier calls.
  const TBuffer* b = cleanTail_;
  for (std::size_t depth = 0; b != nullptr && depth <= kObjectAhead; ++depth) {
    if (depth == kObjectAhead) {
      __builtin_prefetch(b, 1);
      __builtin_prefetch(reinterpret_cast<const char*>(b) + 64, 1);
      break;
    }
    if (depth == kContentAhead) {
      __builtin_prefetch(&slots_[SlotOf(b->number_)], 1);
      if (b->mruPrev_ != nullptr) __builtin_prefetch(b->mruPrev_, 1);
      b->PrefetchContent();
    }
    b = b->sidePrev_;
  }
}

void TBufferedFile::PrefetchVictim() const noexcept {
  if (cachedCount_ < capacity_) return;
  TBuffer* v = nullptr;
  if (!streamed_.empty()) v = FindCached(streamed_.back().Number);
  if (v == nullptr || v->pinCount_ != 0 || v->dirty_) v = cleanTail_;
  if (v == nullptr) return;
  for (TBuffer* n : {v->mruPrev_, v->mruNext_, v->sidePrev_, v->sideNext_}) {
    if (n != nullptr) __builtin_prefetch(n, 1);
  }
  __builtin_prefetch(&slots_[SlotOf(v->number_)], 1);
  v->PrefetchContent();
}

void TBufferedFile::PrefetchErase(std::uint32_t number) const noexcept {
  // The removal moves the entries after the slot back, and the next probe
  // lies in the following line of slots.
  const std::size_t home = SlotOf(number);
  __builtin_prefetch(&slots_[home], 1);
  __builtin_prefetch(&slots_[(home + kProbeStep) & (slots_.size() - 1)], 1);
}

TBuffer* TBufferedFile::Place(std::unique_ptr<TBuffer> buffer, bool knownAbsent) {
  if (!knownAbsent && FindCached(buffer->number_) != nullptr) RaiseCorrupt();
  ReserveTable(std::size_t{cachedCount_} + 1);
  TBuffer* b = buffer.release();
  TableInsert(b);
  b->cached_ = true;
  ++cachedCount_;
  MruPushHead(b);
  if (b->dirty_) {
    DirtyPushHead(b);
  } else {
    SidePushHead(cleanHead_, cleanTail_, b);
    b->side_ = kCleanSide;
  }
  return b;
}

std::unique_ptr<TBuffer> TBufferedFile::Remove(TBuffer* buffer) noexcept {
  // Only changed buffers in the cache keep their disk image.
  if (!diskImages_.empty()) diskImages_.erase(buffer->number_);
  TableErase(buffer);
  MruUnlink(buffer);
  SideUnlink(buffer);
  buffer->cached_ = false;
  buffer->streamed_ = 0;
  buffer->coolWhenClean_ = false;
  --cachedCount_;
  return std::unique_ptr<TBuffer>(buffer);
}

void TBufferedFile::Recycle(std::unique_ptr<TBuffer> buffer) {
  buffer->mruNext_ = buffer->mruPrev_ = nullptr;
  buffer->sideNext_ = buffer->sidePrev_ = nullptr;
  buffer->side_ = kNoSide;
  buffer->cached_ = false;
  buffer->streamed_ = 0;
  buffer->coolWhenClean_ = false;
  if (buffer->IsPinned()) {
    // Still held by a caller, which releases it later.
    detached_.push_back(std::move(buffer));
    return;
  }
  const std::uint32_t size = GetBufferSize();
  if (spareSize_ != size) {
    spares_.clear();
    spareSize_ = size;
  }
  if (std::size_t{cachedCount_} + spares_.size() >= capacity_) return;
  // Made for an earlier size of the file's buffers.
  if (buffer->Size() != 0 && buffer->Size() != size) return;
  try {
    spares_.push_back(std::move(buffer));
  } catch (const std::bad_alloc&) {
    // Freed instead: a spare is only worth keeping while it costs nothing.
  }
}

std::unique_ptr<TBuffer> TBufferedFile::MakeBuffer(std::uint32_t kind, std::uint32_t number,
                                                   bool forLoad) {
  std::unique_ptr<TBuffer> b;
  if (!spares_.empty() && spareSize_ == GetBufferSize()) {
    b = std::move(spares_.back());
    spares_.pop_back();
    // Thousands of spares left by a large delete have long left the
    // processor's caches; the next ones are asked for a few ahead, the
    // object first and its bytes once the object is there.
    constexpr std::size_t kObjectAhead = 8;
    constexpr std::size_t kContentAhead = 3;
    const std::size_t left = spares_.size();
    if (left > kObjectAhead) {
      const TBuffer* ahead = spares_[left - 1 - kObjectAhead].get();
      __builtin_prefetch(ahead, 1);
      __builtin_prefetch(reinterpret_cast<const char*>(ahead) + 64, 1);
    }
    if (left > kContentAhead) spares_[left - 1 - kContentAhead]->PrefetchContent();
  } else {
    spares_.clear();
    b = NewBuffer();
  }
  // Whether spare or new, its bytes are another number's or undefined.
  if (forLoad) {
    b->PrepareLoad(kind);
  } else {
    b->Clear(kind);
  }
  b->number_ = number;
  return b;
}

std::unique_ptr<TBuffer> TBufferedFile::ObtainBuffer(std::uint32_t kind, std::uint32_t number,
                                                     bool forLoad, std::uint32_t maxCount) {
  if (cachedCount_ < capacity_) return MakeBuffer(kind, number, forLoad);
  if (dirtyCount_ != 0 && !spillRefused_ && table_->InTransaction() &&
      std::uint64_t{dirtyCount_} * GetDiskBufferSize() >= gTransactionSpillBytes.load() &&
      SpillsInTransaction())
    SpillDirty();
  // The buffers a transaction changes stay until its commit. Counted as
  // part of the cache, they would leave fewer and fewer clean ones, until a
  // read window evicted its own records before they were used and was read
  // again for each one: the clean ones keep the whole limit to themselves.
  // In a large cache a transaction's clean ones need only a quarter of it,
  // room for at least two of the windows it reads. Growing there made a
  // fresh buffer for every record changed, and the trim after the commit
  // then freed as many long unused ones: two cold buffers for each record,
  // where taking the unused one now costs one.
  const std::uint32_t limit = maxCount != 0 ? maxCount : GetMaxBufferCount();
  const std::uint32_t clean = cachedCount_ - dirtyCount_;
  if (dirtyCount_ != 0 && clean < limit && GrowsInsteadOfWriting() &&
      !(clean >= limit / 4 && table_->InTransaction() &&
        std::uint64_t{limit} * GetDiskBufferSize() >= kProcessorCacheBytes)) {
    capacity_ += std::max<std::uint32_t>(GetCapacityStep(), 1);
    return MakeBuffer(kind, number, forLoad);
  }
  TBuffer* victim = TakeStreamedVictim();
  // A walk's own passed buffers are still in the processor's caches, and so
  // are the next ones it takes: fetching ahead is for the cold ones only.
  const bool streamedVictim = victim != nullptr;
  if (victim == nullptr) victim = FindVictim();
  if (victim == nullptr && !GrowsInsteadOfWriting()) {
    FlushDirty(true);
    // The flush may have let deleted records go to the spares.
    if (cachedCount_ < capacity_) return MakeBuffer(kind, number, forLoad);
    victim = FindVictim();
  }
  if (victim != nullptr) {
    std::unique_ptr<TBuffer> owned = Remove(victim);
    // The next victim's object and number slot are asked for now, while
    // their addresses are at hand, so that the look at it before the next
    // read finds them without waiting.
    if (!streamedVictim && VictimsCold()) PrefetchNextVictims();
    if (forLoad) {
      owned->PrepareLoad(kind);
    } else {
      owned->Clear(kind);
    }
    owned->number_ = number;
    return owned;
  }
  capacity_ += std::max<std::uint32_t>(GetCapacityStep(), 1);
  return MakeBuffer(kind, number, forLoad);
}

// --- cache operations ---

TGetBufferResult TBufferedFile::GetBuffer(TCacheCursor* cursor, std::uint32_t kind,
                                          std::uint32_t number, bool readAheadAllowed,
                                          TReadDirection direction) {
  if (number == 0) RaiseCorrupt();
  const std::uint32_t count = GetBufferCount();

  if (std::uint64_t{number} == std::uint64_t{count} + 1) {
    CheckCanGrow();
    // A buffer left behind past the end of a file that shrank must not
    // become a twin of the one appended now.
    if (TBuffer* stale = FindCached(number)) Recycle(Remove(stale));
    TBuffer* b = Place(ObtainBuffer(kind, number));
    // Dirty from the start: the header counts it now, so it must reach the
    // disk even when the caller leaves it cleared, or the file would end
    // short of its own count.
    b->SetDirty(true);
    IncBufferCount();
    b->Pin();
    return {true, b};
  }

  TBuffer* b = nullptr;
  std::uint32_t depth = GetMruSearchDepth();
  for (TBuffer* p = mruHead_; p != nullptr && depth != 0; p = p->mruNext_, --depth) {
    if (p->number_ == number) {
      b = p;
      break;
    }
  }
  if (b == nullptr) b = FindCached(number);

  if (b != nullptr) {
    MruTouch(b);
    // The first use of a window buffer is its cursor passing it; a second
    // one makes it an ordinary cached buffer. A walk's buffer is looked at
    // again by the walk before it passes it.
    if (b->streamed_ != 0 && b->streamed_ != 3) b->streamed_ = b->streamed_ == 1 ? 2 : 0;
  } else {
    if (cursor != nullptr && !table_->StrictChangeDetection() && cursor->CheckTableChanged()) {
      return {false, nullptr};
    }
    std::uint32_t readCount = 1;
    const TReadDirection walk = direction;
    if (readAheadAllowed && direction != rdNone && cursor != nullptr) {
      std::uint64_t want = GetReadWindow(*cursor, direction);
      // The window stays inside the buffers the file holds: forward up to
      // the last one, backward down to the first.
      const std::uint64_t available =
          direction == rdBackward ? number : (number <= count ? count - number + 1 : 1);
      want = std::min<std::uint64_t>({want, available, GetReadWindowSpan()});
      readCount = static_cast<std::uint32_t>(std::max<std::uint64_t>(want, 1));
      // A walk whose next records lie all over the file (an index whose
      // order is not the file's) finds no window around the record: each
      // of them would be a miss of its own, with its own change check and
      // read. They are read now, under this miss's check, and the walk
      // finds them cached.
      constexpr std::uint32_t kScatterBelow = 2;
      if (readCount <= kScatterBelow && ReadsScattered())
        b = ReadScattered(*cursor, kind, number, walk);
    }
    if (b == nullptr) b = ReadBuffers(cursor, kind, number, direction, readCount);
  }
  if (b == nullptr || b->number_ != number) RaiseCorrupt();
  b->Pin();
  return {true, b};
}

TBuffer* TBufferedFile::TouchCached(std::uint32_t number) noexcept {
  // A change stores its record right after reading it, which left it at
  // the head.
  TBuffer* b = mruHead_ != nullptr && mruHead_->number_ == number ? mruHead_ : FindCached(number);
  if (b == nullptr) return nullptr;
  MruTouch(b);
  if (b->streamed_ != 0) b->streamed_ = b->streamed_ == 1 ? 2 : 0;
  return b;
}

TGetBufferResult TBufferedFile::GetWalkBuffer(TCacheCursor* cursor, std::uint32_t kind,
                                              std::uint32_t number) {
  const bool cached = FindCached(number) != nullptr;
  const TGetBufferResult r = GetBuffer(cursor, kind, number, false, rdNone);
  if (r.Success && !cached && r.Buffer->cached_ && !r.Buffer->dirty_) r.Buffer->streamed_ = 3;
  return r;
}

void TBufferedFile::PassedByWalk(std::uint32_t number) noexcept {
  TBuffer* b = FindCached(number);
  if (b == nullptr || b->streamed_ != 3 || b->dirty_) return;
  try {
    const TStreamed entry{number, windowCount_};
    streamed_.push_back(entry);
  } catch (const std::bad_alloc&) {
    // Left as an ordinary buffer: the mark only chooses a victim.
    b->streamed_ = 0;
    return;
  }
  b->streamed_ = 2;
}

TGetBufferResult TBufferedFile::GetBufferWindow(TCacheCursor* cursor, std::uint32_t kind,
                                                std::uint32_t number, TReadDirection direction,
                                                std::uint32_t count, std::uint32_t stride) {
  const std::uint32_t total = GetBufferCount();
  if (count <= 1 || direction == rdNone || number == 0 || number > total ||
      FindCached(number) != nullptr)
    return GetBuffer(cursor, kind, number, false, rdNone);
  // The same change check as any miss: a table changed elsewhere drops the
  // cache, and the caller asks again from what the disk holds now.
  if (cursor != nullptr && !table_->StrictChangeDetection() && cursor->CheckTableChanged())
    return {false, nullptr};
  const std::uint32_t available = direction == rdBackward ? number : total - number + 1;
  // Without the cursor: its walk would keep only the buffers it passes.
  TBuffer* b = ReadBuffers(nullptr, kind, number, direction, std::min(count, available), stride);
  if (b == nullptr || b->number_ != number) RaiseCorrupt();
  b->Pin();
  return {true, b};
}

TBuffer* TBufferedFile::ReadBuffers(TCacheCursor* cursor, std::uint32_t kind, std::uint32_t number,
                                    TReadDirection direction, std::uint32_t count,
                                    std::uint32_t stride) {
  const std::uint32_t disk = GetDiskBufferSize();
  if (disk == 0) RaiseCorrupt();
  count = static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(count, 1, std::max<std::uint64_t>(kMaxTransfer / disk, 1)));
  if (direction == rdBackward && count > number) count = number;
  const std::uint32_t first = direction == rdBackward ? number - count + 1 : number;
  const std::uint64_t length = std::uint64_t{count} * disk;

  // The window shields dirty buffers inside it from an eviction flush while
  // it is distributed: written now, they would be overwritten by the older
  // image just read.
  TScopeExit guard([this] {
    readWindowOffset_ = 0;
    readWindowLength_ = 0;
  });
  readWindowOffset_ = BufferOffset(first);
  readWindowLength_ = length;
  TScopeExit stageGuard([this] {
    if (readStageSize_ > kKeptReadStage) {
      readStage_.reset();
      readStageSize_ = 0;
    }
  });
  std::uint8_t* const stage = ReadStage(length);

  if (count == 1 && VictimsCold()) PrefetchVictim();
  const bool shortAllowed =
      (table_->IsExclusive() || table_->InTransaction()) && table_->IsChanged(*this);
  const std::uint32_t got =
      ReadExact(readWindowOffset_, stage, static_cast<std::uint32_t>(length), shortAllowed);
  const std::uint32_t whole = got / disk;

  // A scan that stopped half way leaves entries that are never taken; past
  // what the cache can hold they go.
  while (streamed_.size() > std::size_t{cachedCount_} + whole) {
    if (TBuffer* old = FindCached(streamed_.front().Number)) old->streamed_ = 0;
    streamed_.pop_front();
  }
  // The buffers the window keeps: every one, or under a sparse filter the
  // ones the cursor will take, the one asked for always among them. A slot
  // passed over came only because reading through it costs less than a
  // read of its own; a buffer for it would take the place of one in use
  // and cost its upkeep for nothing. A cached one is left as it is.
  wanted_.clear();
  bool sparse = false;
  if (whole > 1 && stride > 1 && number >= first && number - first < whole) {
    // A caller's guess of the buffers it asks for next: the ones a step
    // apart from number on, as far as the window reaches.
    sparse = true;
    if (direction == rdBackward) {
      for (std::uint32_t n = number; n >= first && n - first < whole; n -= stride) {
        wanted_.push_back(n);
        if (n - first < stride) break;
      }
      std::reverse(wanted_.begin(), wanted_.end());
    } else {
      for (std::uint32_t k = number - first; k < whole; k += stride) wanted_.push_back(first + k);
    }
  } else if (whole > 1 && cursor != nullptr && GetReadAheadWanted(*cursor, first, whole, wanted_)) {
    sparse = true;
    std::erase_if(wanted_, [&](std::uint32_t n) { return n < first || n - first >= whole; });
    if (!std::is_sorted(wanted_.begin(), wanted_.end())) std::sort(wanted_.begin(), wanted_.end());
    if (number >= first && number - first < whole) {
      const auto at = std::lower_bound(wanted_.begin(), wanted_.end(), number);
      if (at == wanted_.end() || *at != number) wanted_.insert(at, number);
    }
  }
  const std::uint32_t handled = sparse ? static_cast<std::uint32_t>(wanted_.size()) : whole;
  const bool window = handled > 1;
  // Newly streamed numbers, queued after the window in the order the
  // cursor will pass them, which is the reverse of the order handled.
  std::vector<std::uint32_t> marked;
  TBuffer* result = nullptr;
  // Inside a transaction the table's transaction byte keeps every other
  // writer out, and taking it dropped whatever they had changed before: a
  // clean cached buffer holds what the disk holds. Loaded again, it would
  // only come back through the processor's caches, long after it left them
  // in a large cache. Elsewhere the reload is what shows a reader that
  // makes no change check another process's commit.
  const bool cachedCurrent = table_->InTransaction();
  // In a large cache the number slots of a window's buffers are cold too;
  // each is asked for a few buffers before it is looked up.
  constexpr std::uint32_t kSlotAhead = 8;
  const bool prefetchSlots = window && cachedCount_ != 0 && VictimsCold();
  // Asked once for the window rather than for each buffer it takes.
  const std::uint32_t maxCount = GetMaxBufferCount();
  auto handle = [&](std::uint32_t k) {
    if (prefetchSlots) {
      const std::uint32_t later = direction == rdBackward ? k + kSlotAhead : k - kSlotAhead;
      if (later < handled)
        __builtin_prefetch(&slots_[SlotOf(sparse ? wanted_[later] : first + later)]);
    }
    const std::uint32_t i = sparse ? wanted_[k] - first : k;
    const std::uint32_t n = first + i;
    const std::span<const std::uint8_t> image(stage + std::uint64_t{i} * disk, disk);
    TBuffer* c = FindCached(n);
    // Buffers the cache already held for other uses stay ordinary.
    bool streamed = window && (c == nullptr || c->streamed_ != 0);
    if (c == nullptr) {
      std::unique_ptr<TBuffer> fresh = ObtainBuffer(kind, n, true, maxCount);
      fresh->LoadImage(image);
      // Making room only takes buffers out: the number is still absent.
      c = Place(std::move(fresh), true);
    } else if (!c->dirty_ && c->pinCount_ == 0 && !cachedCurrent) {
      try {
        c->LoadImage(image);
      } catch (...) {
        // Half loaded, it would later be served as if it were the record.
        Remove(c);
        throw;
      }
      MruTouch(c);
    } else {
      MruTouch(c);
    }
    if (streamed && !c->dirty_) {
      if (c->streamed_ == 0) marked.push_back(n);
      c->streamed_ = n == number ? 2 : 1;
    }
    result = c;
  };
  // The buffer asked for is handled last, so it ends at the head of the
  // list and no later eviction of this window can take it.
  if (direction == rdBackward) {
    for (std::uint32_t k = 0; k < handled; ++k) handle(k);
  } else {
    for (std::uint32_t k = handled; k-- > 0;) handle(k);
  }
  if (!marked.empty()) {
    for (auto it = marked.rbegin(); it != marked.rend(); ++it)
      streamed_.push_back({*it, windowCount_});
    ++windowCount_;
  }
  return result;
}

std::uint8_t* TBufferedFile::ReadStage(std::uint64_t length) {
  // Kept for the next window up to a bound: a scan reads one window after
  // another, and a large allocation costs the system calls and page faults
  // of fresh memory each time. The caller frees anything larger.
  if (readStageSize_ < length) {
    readStage_.reset();
    readStageSize_ = 0;
    readStage_ = std::make_unique_for_overwrite<std::uint8_t[]>(length);
    readStageSize_ = length;
  }
  return readStage_.get();
}

TBuffer* TBufferedFile::ReadScattered(TCacheCursor& cursor, std::uint32_t kind,
                                      std::uint32_t number, TReadDirection direction) {
  const std::uint32_t total = GetBufferCount();
  const std::uint32_t disk = GetDiskBufferSize();
  if (disk == 0 || number == 0 || number > total) return nullptr;
  const std::uint32_t maxCount = GetMaxBufferCount();
  // The window stays well inside the cache, so that none of its buffers
  // pushes out another before the walk has taken it; and short enough that
  // the read lock it is read under holds other processes' writers back a
  // few milliseconds at most. A large cache takes thousands: where they
  // are a few in a hundred of the file's records, neighbours lie within a
  // read of each other and the window costs a few long reads instead of
  // one each; in a cache of a few hundred records they lie apart whatever
  // the bound.
  constexpr std::uint32_t kSpare = 8;
  constexpr std::uint32_t kMaxRecords = 4096;
  if (maxCount <= kSpare + 1) return nullptr;
  const std::uint32_t limit = std::min(maxCount - kSpare, kMaxRecords);
  scattered_.clear();
  cursor.WalkAhead(direction, limit - 1, scattered_);
  std::erase_if(scattered_, [&](std::uint32_t n) {
    return n == 0 || n > total || n == number || FindCached(n) != nullptr;
  });
  if (scattered_.empty()) return nullptr;
  scattered_.push_back(number);
  std::sort(scattered_.begin(), scattered_.end());
  scattered_.erase(std::unique(scattered_.begin(), scattered_.end()), scattered_.end());

  TScopeExit guard([this] {
    readWindowOffset_ = 0;
    readWindowLength_ = 0;
    if (readStageSize_ > kKeptReadStage) {
      readStage_.reset();
      readStageSize_ = 0;
    }
  });
  const bool shortAllowed =
      (table_->IsExclusive() || table_->InTransaction()) && table_->IsChanged(*this);
  // Neighbours closer than the gap come in one transfer, as a window's do;
  // a run spans no more than a window would, nor more than the stage kept
  // from read to read: in a large cache the records wanted lie so close
  // that runs join across the whole file, and a stage made for each would
  // cost the faults of fresh memory every time.
  const std::uint64_t gap = GetScatterGap();
  const std::uint64_t span =
      std::clamp<std::uint64_t>(kKeptReadStage / disk, 1, GetReadWindowSpan());
  TBuffer* result = nullptr;
  // Reads the run from..to - 1 and places its buffers; the one asked for
  // is placed last, at the head of the list, where nothing of this read
  // can push it out.
  const auto readRun = [&](std::size_t from, std::size_t to) {
    const std::uint32_t first = scattered_[from];
    const std::uint64_t length = std::uint64_t{scattered_[to - 1] - first + 1} * disk;
    std::uint8_t* const stage = ReadStage(length);
    // Dirty buffers inside the run are shielded from an eviction flush, as
    // a window's are.
    readWindowOffset_ = BufferOffset(first);
    readWindowLength_ = length;
    const std::uint32_t got =
        ReadExact(readWindowOffset_, stage, static_cast<std::uint32_t>(length), shortAllowed);
    const std::uint32_t whole = got / disk;
    const auto place = [&](std::uint32_t n) {
      const std::uint32_t i = n - first;
      if (i >= whole) return;
      TBuffer* c = FindCached(n);
      if (c == nullptr) {
        std::unique_ptr<TBuffer> fresh = ObtainBuffer(kind, n, true, maxCount);
        fresh->LoadImage({stage + std::uint64_t{i} * disk, disk});
        c = Place(std::move(fresh), true);
      } else {
        MruTouch(c);
      }
      if (n == number) result = c;
    };
    bool holdsNumber = false;
    for (std::size_t k = from; k < to; ++k) {
      if (scattered_[k] == number)
        holdsNumber = true;
      else
        place(scattered_[k]);
    }
    if (holdsNumber) place(number);
  };
  std::size_t numberFrom = 0;
  std::size_t numberTo = 0;
  for (std::size_t from = 0; from < scattered_.size();) {
    std::size_t to = from + 1;
    while (to < scattered_.size() && scattered_[to] - scattered_[to - 1] - 1 <= gap &&
           scattered_[to] - scattered_[from] < span)
      ++to;
    if (number >= scattered_[from] && number <= scattered_[to - 1]) {
      numberFrom = from;
      numberTo = to;
    } else {
      readRun(from, to);
    }
    from = to;
  }
  readRun(numberFrom, numberTo);
  return result;
}

void TBufferedFile::ReleaseBuffer(TBuffer* buffer) noexcept {
  if (buffer == nullptr) return;
  if (buffer->owner_ != this) {
    buffer->owner_->ReleaseBuffer(buffer);
    return;
  }
  buffer->Unpin();
  if (!buffer->cached_ && buffer->pinCount_ == 0) {
    const auto it = std::find_if(detached_.begin(), detached_.end(),
                                 [buffer](const auto& p) { return p.get() == buffer; });
    if (it != detached_.end()) detached_.erase(it);
  }
}

void TBufferedFile::BeginWriteUndo(bool tableWide) noexcept {
  try {
    TUndoLevel& level = undoLevels_.emplace_back();
    level.MarksWritten = !tableWide;
    writeUndoOpen_ = true;
    try {
      if (io_ != nullptr) level.Size = io_->GetSize();
    } catch (...) {
      // Without the length nothing can be put back.
      level.Lost = true;
    }
  } catch (...) {
    // No room even for the level: the writes go unguarded, as before there
    // was an undo.
  }
}

void TBufferedFile::EndWriteUndo() noexcept {
  if (!undoLevels_.empty()) undoLevels_.pop_back();
  writeUndoOpen_ = !undoLevels_.empty();
  if (!writeUndoOpen_ && !table_->InTransaction()) {
    spill_.reset();
    spillRefused_ = false;
  }
}

void TBufferedFile::EndAllWriteUndos() noexcept {
  while (!undoLevels_.empty()) EndWriteUndo();
}

bool TBufferedFile::UndoWrites() noexcept {
  if (undoLevels_.empty()) return true;
  TUndoLevel& level = undoLevels_.back();
  bool sound = !level.Lost;
  const std::uint64_t disk = GetDiskBufferSize();
  const std::uint64_t first = GetFirstBufferOffset();
  for (auto it = level.Images.rbegin(); it != level.Images.rend(); ++it) {
    const auto count = static_cast<std::uint32_t>(it->Bytes.size());
    const bool back = io_ != nullptr && io_->WriteAt(it->Offset, it->Bytes.data(), count) == count;
    if (!back) sound = false;
    ForgetDiskImages(it->Offset, count);
    // A cached buffer whose write is undone is changed again: what the
    // disk holds under it is now this image, which its next write's undo
    // keeps.
    if (!back || disk == 0 || count != disk || it->Offset < first ||
        (it->Offset - first) % disk != 0)
      continue;
    const auto number = static_cast<std::uint32_t>((it->Offset - first) / disk + 1);
    if (FindCached(number) == nullptr) continue;
    try {
      diskImages_[number] = std::move(it->Bytes);
    } catch (...) {
      // Read from the file when needed.
    }
  }
  level.Images.clear();
  level.Kept.clear();
  level.KeptHeaders.clear();
  level.Bytes = 0;
  // What the writes added at the end goes too: a longer file than its
  // header counts is what a cut write leaves, and repair's business.
  if (io_ != nullptr && !level.Lost) {
    try {
      if (io_->GetSize() > level.Size && !io_->Truncate(level.Size)) sound = false;
    } catch (...) {
      sound = false;
    }
    ForgetDiskImages(level.Size, ~std::uint64_t{0} - level.Size);
  }
  // Those buffers were made clean by writes the disk no longer holds.
  for (const std::uint32_t number : level.Written) {
    if (TBuffer* buffer = FindCached(number)) buffer->SetDirty(true);
  }
  level.Written.clear();
  // The outer levels kept the bytes the undone writes replaced, which are
  // back on disk: what they hold still puts the file back.
  return sound;
}

std::uint64_t TBufferedFile::SetTransactionSpillBytes(std::uint64_t bytes) noexcept {
  return gTransactionSpillBytes.exchange(bytes);
}

void TBufferedFile::SpillDirty() {
  try {
    if (spill_ == nullptr) {
      const std::string folder = table_->SpillFolder();
      if (!folder.empty()) spill_ = TSpillFile::Create(folder);
      if (spill_ == nullptr) {
        spillRefused_ = true;
        return;
      }
    }
    const TScopedFlag spillingScope(spilling_, true);
    WriteDirty(true);
  } catch (...) {
    // A full or failing folder costs memory, not the transaction: what did
    // not reach the spill file stays changed in the cache, which grows.
    spillRefused_ = true;
  }
}

bool TBufferedFile::CopySpilled() {
  const std::uint32_t disk = GetDiskBufferSize();
  const std::uint32_t total = GetBufferCount();
  if (disk == 0) RaiseCorrupt();
  const std::uint32_t most = static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(kKeptReadStage / disk, 1, GetReadWindowSpan()));
  std::uint8_t* const stage = ReadStage(std::uint64_t{most} * disk);
  TScopeExit stageGuard([this] {
    if (readStageSize_ > kKeptReadStage) {
      readStage_.reset();
      readStageSize_ = 0;
    }
  });
  bool copied = false;
  // Buffers past the count are appends the transaction took back.
  for (std::uint32_t number = spill_->NextHeld(1); number != 0 && number <= total;) {
    std::uint32_t end = number + 1;
    while (end <= total && end - number < most && spill_->Holds(end)) ++end;
    const std::uint64_t offset = BufferOffset(number);
    const auto length = static_cast<std::uint32_t>(std::uint64_t{end - number} * disk);
    if (spill_->ReadAt(offset, stage, length) != static_cast<std::int64_t>(length))
      RaiseFileError(QUARIX_READERR);
    WriteExact(offset, stage, length);
    copied = true;
    if (end > total) break;
    number = spill_->NextHeld(end);
  }
  if (copied) table_->SetChanged(*this);
  return copied;
}

bool TBufferedFile::FlushDirty(bool evicting) {
  if (spilling_ || table_->InTransaction()) return WriteDirty(evicting);
  // A commit: the spilled buffers go first, and the changed ones the cache
  // still holds, newer than any spilled image of theirs, after them.
  const bool copied = spill_ != nullptr && CopySpilled();
  const bool written = WriteDirty(evicting);
  // Under a write undo the commit may yet be put back, after which the
  // transaction still needs what it spilled; the undo's end lets it go.
  if (!writeUndoOpen_) {
    spill_.reset();
    spillRefused_ = false;
  }
  return copied || written;
}

bool TBufferedFile::WriteDirty(bool evicting) {
  const TScopedFlag evictingScope(evictingWrite_, evicting);
  writeList_.clear();
  const std::uint32_t disk = GetDiskBufferSize();
  // A window lies on whole buffers, so it covers a range of numbers.
  std::uint64_t windowFirst = 0;
  std::uint64_t windowEnd = 0;
  if (readWindowLength_ != 0 && disk != 0) {
    const std::uint64_t base = GetFirstBufferOffset();
    const std::uint64_t end = readWindowOffset_ + readWindowLength_;
    windowFirst = readWindowOffset_ > base ? (readWindowOffset_ - base + disk - 1) / disk + 1 : 1;
    windowEnd = end > base ? (end - base + disk - 1) / disk + 1 : 0;
  }
  const std::uint32_t count = GetBufferCount();
  // Past the end of a file whose count went back (an append that was
  // undone): written, such a buffer would leave the file longer than its
  // header says. Cleaned after the walk, which cleaning would disturb.
  std::vector<TBuffer*> pastEnd;
  const auto consider = [&](TBuffer* b) {
    if (b->number_ > count) {
      if (b->pinCount_ == 0) pastEnd.push_back(b);
      return;
    }
    if (b->pinCount_ != 0) {
      if (!evicting) RaiseCorrupt();
      return;
    }
    if (b->number_ >= windowFirst && b->number_ < windowEnd) return;
    writeList_.push_back({.Number = b->number_, .Buffer = b});
  };
  if (dirtyOrderExact_) {
    // Only the number and the pin count are read here, which lie in one
    // line of the object.
    constexpr std::size_t kAhead = 16;
    const std::size_t size = dirtyOrder_.size();
    for (std::size_t k = 0; k < size; ++k) {
      if (k + kAhead < size) __builtin_prefetch(&dirtyOrder_[k + kAhead]->pinCount_);
      consider(dirtyOrder_[k]);
    }
  } else {
    for (TBuffer* b = dirtyHead_; b != nullptr; b = b->sideNext_) consider(b);
  }
  for (TBuffer* b : pastEnd) b->SetDirty(false);
  if (writeList_.empty()) return false;
  if (disk == 0) RaiseCorrupt();
  // Buffers changed in file order come oldest first from the dirty array
  // and newest first from the dirty list: in order, or turned round, they
  // need no sort.
  const auto lower = [](const TSlot& a, const TSlot& b) { return a.Number < b.Number; };
  if (!std::is_sorted(writeList_.begin(), writeList_.end(), lower)) {
    if (std::is_sorted(writeList_.rbegin(), writeList_.rend(), lower))
      std::reverse(writeList_.begin(), writeList_.end());
    else
      std::sort(writeList_.begin(), writeList_.end(), lower);
  }
  TScopeExit cleanedScope([this] { MergeCleaned(); });
  deferClean_ = true;
  linkedLast_ = nullptr;
  linkSteps_ = 0;
  linkBudget_ = kMinLinkSteps +
                static_cast<std::uint32_t>(std::min<std::size_t>(writeList_.size(), kMaxLinkSteps));

  const std::size_t maxRun = std::max<std::uint64_t>(kMaxWriteStage / disk, 1);
  const auto runEnd = [&](std::size_t start) {
    std::size_t end = start + 1;
    while (end < writeList_.size() && end - start < maxRun &&
           writeList_[end].Number == writeList_[end - 1].Number + 1) {
      ++end;
    }
    return end;
  };
  std::size_t longest = 1;
  for (std::size_t start = 0, end = 0; start < writeList_.size(); start = end) {
    end = runEnd(start);
    longest = std::max(longest, end - start);
  }
  // One staging area serves every run, and it is kept for the next flush
  // up to the read window's bound: a table written in many flushes (an
  // exclusive load making room in its cache) would otherwise take fresh
  // memory, with its page faults, for each of them.
  const std::uint64_t stageLength = std::uint64_t{longest} * disk;
  if (writeStageSize_ < stageLength) {
    writeStage_.reset();
    writeStageSize_ = 0;
    writeStage_ = std::make_unique_for_overwrite<std::uint8_t[]>(stageLength);
    writeStageSize_ = stageLength;
  }
  TScopeExit stageGuard([this] {
    if (writeStageSize_ > kKeptReadStage) {
      writeStage_.reset();
      writeStageSize_ = 0;
    }
  });
  try {
    for (std::size_t start = 0, end = 0; start < writeList_.size(); start = end) {
      end = runEnd(start);
      WriteRun(start, end, writeStage_.get());
    }
  } catch (...) {
    writeList_.clear();
    throw;
  }
  writeList_.clear();
  return true;
}

void TBufferedFile::WriteRun(std::size_t first, std::size_t last, std::uint8_t* stage) {
  const std::uint32_t disk = GetDiskBufferSize();
  const std::size_t count = last - first;
  const std::uint64_t length = std::uint64_t{count} * disk;
  const std::uint64_t offset = BufferOffset(writeList_[first].Number);
  // A file in memory growing at its end takes each image where it will lie,
  // rather than in the stage to be copied there; the rest are staged.
  std::vector<std::uint8_t*> rooms;
  // Not cleared: every buffer's save writes its whole image, zeros included,
  // so nothing of an earlier run can go out again.
  try {
    for (std::size_t k = first; k < last; ++k) {
      // The buffers of a large commit lie all over memory and have long
      // left the processor's caches. Asked for a few ahead, the object
      // first and its bytes once the object is there, they arrive while
      // the ones before them are staged. Ahead in the flush, not only in
      // this run: a change scattered over the file writes runs of a few
      // buffers each, shorter than the distance asked ahead.
      const std::size_t listed = writeList_.size();
      if (k + 16 < listed) {
        // Both lines of the object: the bytes' address is read from it.
        const char* ahead = reinterpret_cast<const char*>(writeList_[k + 16].Buffer);
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + 64);
      }
      if (k + 8 < listed) writeList_[k + 8].Buffer->PrefetchContent();
      const std::uint64_t at = std::uint64_t{k - first} * disk;
      std::uint8_t* image = stage + at;
      if (std::uint8_t* room =
              io_ != nullptr && !spilling_ ? io_->WriteRoom(offset + at, disk) : nullptr) {
        if (rooms.empty()) rooms.assign(count, nullptr);
        rooms[k - first] = room;
        image = room;
      }
      writeList_[k].Buffer->SaveImage(std::span<std::uint8_t>(image, disk));
    }
    if (spilling_) {
      if (spill_->WriteAt(offset, stage, static_cast<std::uint32_t>(length)) !=
          static_cast<std::int64_t>(length))
        RaiseFileError(QUARIX_WRITEERR);
      // Read from the spill file from now on; a buffer it does not note
      // stays changed in the cache.
      spill_->Note(writeList_[first].Number, static_cast<std::uint32_t>(count));
    } else if (rooms.empty()) {
      WriteExact(offset, stage, static_cast<std::uint32_t>(length));
    } else {
      // In the order of the file, so that no write past the end fills the
      // gap before it over an image already made in its room.
      for (std::size_t a = 0, b = 0; a < count; a = b) {
        const std::uint8_t* from = rooms[a] != nullptr ? rooms[a] : stage + std::uint64_t{a} * disk;
        for (b = a + 1; b < count; ++b) {
          const bool follows =
              rooms[a] != nullptr ? rooms[b] == rooms[b - 1] + disk : rooms[b] == nullptr;
          if (!follows) break;
        }
        WriteExact(offset + std::uint64_t{a} * disk, from,
                   static_cast<std::uint32_t>((b - a) * disk));
      }
    }
  } catch (...) {
    // Saving the image marked them clean; what did not reach the disk must
    // stay dirty or the next eviction would silently drop it.
    for (std::size_t k = first; k < last; ++k) writeList_[k].Buffer->SetDirty(true);
    throw;
  }
  // The table's file is unchanged by a spill.
  if (spilling_) return;
  if (writeUndoOpen_) {
    // Only an operation's undo marks them again: a table's own, for all
    // its writes, is undone only when the table goes with its buffers.
    TUndoLevel& level = undoLevels_.back();
    if (level.MarksWritten)
      for (std::size_t k = first; k < last; ++k) level.Written.push_back(writeList_[k].Number);
  }
  // Only after the write, which noted its bytes as changed: the pages now
  // stand for exactly what the file holds there.
  if (TWriteJournal* journal = PageJournal()) {
    try {
      for (std::size_t k = first; k < last; ++k) {
        if (std::shared_ptr<const TPage> page = writeList_[k].Buffer->PublishPage())
          journal->NotePage(offset + std::uint64_t{k - first} * disk, disk, std::move(page));
      }
    } catch (const std::bad_alloc&) {
      // The write is done. A page not noted only sends the other sessions
      // to the file, and the write already took back any noted before it.
    }
  }
  table_->SetChanged(*this);
}

void TBufferedFile::Trim() {
  const std::uint32_t limit = std::max<std::uint32_t>(GetMaxBufferCount(), 1);
  const std::size_t before = std::size_t{cachedCount_} + spares_.size();
  bool flushed = false;
  while (cachedCount_ > limit) {
    TBuffer* victim = FindVictim();
    if (victim == nullptr) {
      // Inside a transaction nothing is written before the commit; the cache
      // then stays above its limit until the transaction ends.
      if (flushed || table_->InTransaction()) break;
      flushed = true;
      FlushDirty(true);
      continue;
    }
    Remove(victim);
  }
  capacity_ = std::max<std::uint32_t>(cachedCount_, limit);
  // Spares beyond the limit would keep what the trim gives back.
  if (spares_.size() > capacity_ - cachedCount_) spares_.resize(capacity_ - cachedCount_);
  // After a transaction the table may have grown far past the limit.
  if (slots_.size() > 64 && slots_.size() / 8 > capacity_) {
    std::size_t size = slots_.size();
    while (size > 64 && size / 8 > capacity_) size /= 2;
    std::vector<TSlot> smaller(size, TSlot{.Number = 0, .Buffer = nullptr});
    smaller.swap(slots_);
    for (const TSlot& slot : smaller) {
      if (slot.Buffer != nullptr) TableInsert(slot.Buffer);
    }
  }
  // A large transaction's buffers, freed, would stay with the process as
  // kept blocks and free heap.
  constexpr std::uint64_t kGiveBackBytes = std::uint64_t{8} << 20;
  const std::size_t after = std::size_t{cachedCount_} + spares_.size();
  if (before > after &&
      std::uint64_t{before - after} * (std::uint64_t{GetBufferSize()} + sizeof(TBuffer)) >
          kGiveBackBytes) {
    // The buffers left lie scattered among the blocks that the freed ones
    // filled, one here and there, and each keeps its whole block with the
    // process: the clean ones, whose bytes are on disk, go too, and so do
    // the spares.
    while (TBuffer* victim = FindVictim()) Remove(victim);
    spares_.clear();
    spares_.shrink_to_fit();
    dirtyOrder_.shrink_to_fit();
    writeList_.clear();
    writeList_.shrink_to_fit();
    OSGiveBackFreeMemory();
  }
}

void TBufferedFile::DiscardAll() {
  ++discardCount_;
  detached_.reserve(detached_.size() + cachedCount_);
  spares_.reserve(capacity_);
  cachedCount_ = 0;
  dirtyCount_ = 0;
  for (TSlot& slot : slots_) {
    if (slot.Buffer != nullptr) Recycle(std::unique_ptr<TBuffer>(slot.Buffer));
    slot = {.Number = 0, .Buffer = nullptr};
  }
  mruHead_ = mruTail_ = nullptr;
  cleanHead_ = cleanTail_ = dirtyHead_ = dirtyTail_ = nullptr;
  coldTop_ = nullptr;
  dirtyOrder_.clear();
  dirtyOrderExact_ = true;
  streamed_.clear();
  windowCount_ = 0;
  // The spilled buffers go with the cached ones they were.
  spill_.reset();
  spillRefused_ = false;
  diskImages_.clear();
}

std::uint64_t TBufferedFile::ReleaseMemory() noexcept {
  const std::uint64_t held = (std::uint64_t{cachedCount_} + spares_.size()) *
                             (std::uint64_t{GetBufferSize()} + sizeof(TBuffer));
  // Kept as spares, the buffers of a bulk load or a large transaction
  // would stay with the closed file until it is opened again.
  capacity_ = 0;
  DiscardAll();
  spares_.clear();
  spares_.shrink_to_fit();
  slots_.clear();
  slots_.shrink_to_fit();
  dirtyOrder_.clear();
  dirtyOrder_.shrink_to_fit();
  cleaned_.clear();
  cleaned_.shrink_to_fit();
  cooled_.clear();
  cooled_.shrink_to_fit();
  writeList_.clear();
  writeList_.shrink_to_fit();
  wanted_.clear();
  wanted_.shrink_to_fit();
  scattered_.clear();
  scattered_.shrink_to_fit();
  streamed_.clear();
  streamed_.shrink_to_fit();
  undoLevels_.clear();
  undoLevels_.shrink_to_fit();
  writeUndoOpen_ = false;
  std::unordered_map<std::uint32_t, std::vector<std::uint8_t>>().swap(diskImages_);
  readStage_.reset();
  readStageSize_ = 0;
  writeStage_.reset();
  writeStageSize_ = 0;
  capacity_ = 1;
  return held;
}

void TBufferedFile::Drop(TBuffer* buffer) { Recycle(Remove(buffer)); }

void TBufferedFile::ReleaseClean(std::uint32_t first, std::uint32_t last) {
  for (std::uint64_t n = first; n <= last && cachedCount_ != 0; ++n) {
    TBuffer* b = FindCached(static_cast<std::uint32_t>(n));
    if (b != nullptr && !b->dirty_ && b->pinCount_ == 0) Drop(b);
  }
}

void TBufferedFile::DiscardRuns(const std::vector<TWriteJournal::TRun>& runs,
                                const std::vector<TWriteJournal::TImage>* images) {
  const std::uint64_t disk = GetDiskBufferSize();
  if (disk == 0) {
    DiscardAll();
    return;
  }
  ++discardCount_;
  const std::uint64_t base = GetFirstBufferOffset();
  // A buffer in use or holding changes of its own is dropped as before.
  auto takes = [&](TBuffer* b) {
    if (images == nullptr || images->empty() || b->dirty_ || b->pinCount_ != 0) return false;
    const std::uint64_t offset = BufferOffset(b->BufferNumber());
    const auto found = std::lower_bound(
        images->begin(), images->end(), offset,
        [](const TWriteJournal::TImage& image, std::uint64_t at) { return image.Offset < at; });
    return found != images->end() && found->Offset == offset && b->TakePage(found->Page);
  };
  constexpr std::uint64_t kLastNumber = std::numeric_limits<std::uint32_t>::max();
  for (const TWriteJournal::TRun& run : runs) {
    // Another session wrote there.
    ForgetDiskImages(run.Offset, run.Length);
    const std::uint64_t end = run.Offset + run.Length;
    if (run.Length == 0 || end <= base) continue;
    const std::uint64_t first = (std::max(run.Offset, base) - base) / disk + 1;
    const std::uint64_t last = std::min((end - 1 - base) / disk + 1, kLastNumber);
    if (first > last) continue;
    if (last - first >= cachedCount_) {
      // A long run: the cache is shorter to walk than the numbers.
      std::vector<TBuffer*> hit;
      for (const TSlot& slot : slots_) {
        if (slot.Buffer != nullptr && slot.Number >= first && slot.Number <= last)
          hit.push_back(slot.Buffer);
      }
      for (TBuffer* b : hit) {
        if (!takes(b)) Drop(b);
      }
      continue;
    }
    for (std::uint64_t n = first; n <= last; ++n) {
      if (TBuffer* b = FindCached(static_cast<std::uint32_t>(n))) {
        if (!takes(b)) Drop(b);
      }
    }
  }
}

void TBufferedFile::ResetCache() {
  capacity_ = std::max<std::uint32_t>(GetMaxBufferCount(), 1);
  readAheadLimit_ = std::max<std::uint32_t>(GetReadAheadLimit(), 1);
  const std::uint64_t disk = GetDiskBufferSize();
  if (disk != 0) {
    readAheadLimit_ = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(readAheadLimit_, std::max<std::uint64_t>(kWindowBytes / disk, 1)));
  }
}

void TBufferedFile::EmptyBuffers() {
  // The cached buffers all lie past the new end; kept, they would twin the
  // buffers appended next.
  DiscardAll();
  if (io_ == nullptr || !io_->Truncate(GetFirstBufferOffset())) RaiseFileError(QUARIX_WRITEERR);
  if (table_->ForceBufferFlush() && !io_->Flush()) RaiseFileError(QUARIX_WRITEERR);
  table_->SetChanged(*this);
}

bool TBufferedFile::ReloadIfChanged() {
  if (ReadDiskChangeCount() == GetChangeCount()) return false;
  DiscardAll();
  ReadHeader();
  return true;
}

std::vector<std::uint32_t> TBufferedFile::MruNumbers() const {
  std::vector<std::uint32_t> out;
  for (const TBuffer* b = mruHead_; b != nullptr; b = b->mruNext_) out.push_back(b->number_);
  return out;
}

std::vector<std::uint32_t> TBufferedFile::CleanNumbers() const {
  std::vector<std::uint32_t> out;
  for (const TBuffer* b = cleanHead_; b != nullptr; b = b->sideNext_) out.push_back(b->number_);
  return out;
}

std::vector<std::uint32_t> TBufferedFile::ListNumbers() const {
  std::vector<std::uint32_t> out;
  out.reserve(cachedCount_);
  for (const TSlot& slot : slots_) {
    if (slot.Buffer != nullptr) out.push_back(slot.Number);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace quarix
