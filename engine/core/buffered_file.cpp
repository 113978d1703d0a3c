/*
 * Caches the numbered blocks of a file: it finds or reads a block, reads neighbours ahead, evicts
 * the least recently used clean block and writes dirty ones in runs. buffers_ owns the cached
 * blocks sorted by number, a linked list through the same objects orders them by use, and
 * detached_ keeps pinned blocks that left the cache. GetBuffer hands out pinned buffers, and
 * ReleaseBuffer must take each one back, or it can neither be evicted nor written. During a
 * transaction a full cache grows instead of writing.
 */
#include "engine/core/buffered_file.h"

#include <algorithm>
#include <limits>
#include <span>

#include "engine/core/engine_error.h"

namespace quarix {

namespace {

// Longest single transfer; a longer run of dirty buffers goes out in several
// writes rather than overflowing the 32-bit count of a transfer.
constexpr std::uint64_t kMaxTransfer = std::uint64_t{1} << 30;

}  // namespace

// A memory setting of 1000000 with 4096-byte buffers and 104 bytes of overhead gives 1000000 /
// 4200 = 238, then capped by the count setting. Zero or negative settings still yield 1, and with
// a buffer size of 0 the count setting alone decides.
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
  // These are raw pointers into buffers_, so they are cleared before the buffers they name are
  // destroyed.
  mruHead_ = mruTail_ = nullptr;
  buffers_.clear();
  detached_.clear();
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
  // One buffer is the requested one alone, so this answer means no read-ahead.
  return 1;
}

std::uint32_t TBufferedFile::ReadExact(std::uint64_t offset, void* data, std::uint32_t count,
                                       bool shortAllowed) {
  if (io_ == nullptr) RaiseFileError(QUARIX_READERR);
  const std::int64_t n = io_->ReadAt(offset, data, count);
  // A shortfall passes only when the caller allows it; a negative count or one above the request
  // raises in either case.
  if (n < 0 || n > count || (n != count && !shortAllowed)) RaiseFileError(QUARIX_READERR);
  return static_cast<std::uint32_t>(n);
}

void TBufferedFile::WriteExact(std::uint64_t offset, const void* data, std::uint32_t count) {
  if (io_ == nullptr) RaiseFileError(QUARIX_WRITEERR);
  if (io_->WriteAt(offset, data, count) != count) RaiseFileError(QUARIX_WRITEERR);
}

std::uint64_t TBufferedFile::BufferOffset(std::uint32_t number) const {
  // Numbers start at 1: with a first offset of 512 and 4096-byte disk buffers, number 3 begins at
  // 512 + 2 * 4096 = 8704. Widening before the product keeps large files from overflowing 32 bits.
  return GetFirstBufferOffset() + std::uint64_t{number - 1} * GetDiskBufferSize();
}

std::uint64_t TBufferedFile::GetFileEnd() const {
  return GetFirstBufferOffset() + std::uint64_t{GetBufferCount()} * GetDiskBufferSize();
}

// --- lists ---

std::size_t TBufferedFile::LowerBound(std::uint32_t number) const noexcept {
  const auto it = std::lower_bound(
      buffers_.begin(), buffers_.end(), number,
      [](const std::unique_ptr<TBuffer>& b, std::uint32_t n) { return b->number_ < n; });
  return static_cast<std::size_t>(it - buffers_.begin());
}

TBuffer* TBufferedFile::FindCached(std::uint32_t number) {
  const std::size_t i = LowerBound(number);
  if (i < buffers_.size() && buffers_[i]->number_ == number) return buffers_[i].get();
  return nullptr;
}

void TBufferedFile::MruUnlink(TBuffer* buffer) noexcept {
  // Missing neighbours can also mean that the buffer is in no list, so head and tail move only
  // when they name this buffer.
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
}

void TBufferedFile::MruTouch(TBuffer* buffer) noexcept {
  if (mruHead_ == buffer) return;
  MruUnlink(buffer);
  MruPushHead(buffer);
}

TBuffer* TBufferedFile::FindVictim() const noexcept {
  for (TBuffer* b = mruTail_; b != nullptr; b = b->mruPrev_) {
    // The walk starts at the least recently used end. Evicting a dirty buffer would lose its
    // changes, and evicting a pinned one would leave a caller with a dangling pointer.
    if (!b->dirty_ && b->pinCount_ == 0) return b;
  }
  return nullptr;
}

TBuffer* TBufferedFile::Place(std::unique_ptr<TBuffer> buffer) {
  const std::size_t i = LowerBound(buffer->number_);
  // Two buffers of one number could let a change go to one and a later read come from the other,
  // so a duplicate is refused before anything is inserted.
  if (i < buffers_.size() && buffers_[i]->number_ == buffer->number_) RaiseCorrupt();
  TBuffer* b = buffer.get();
  // The insertion can throw, so the flag and the list links are set only after it; until then no
  // list points at the buffer.
  buffers_.insert(buffers_.begin() + static_cast<std::ptrdiff_t>(i), std::move(buffer));
  b->cached_ = true;
  MruPushHead(b);
  return b;
}

std::unique_ptr<TBuffer> TBufferedFile::Remove(TBuffer* buffer) noexcept {
  // The buffer must be cached and still carry the number it was placed under, because the slot is
  // found by number alone.
  const std::size_t i = LowerBound(buffer->number_);
  std::unique_ptr<TBuffer> owned = std::move(buffers_[i]);
  buffers_.erase(buffers_.begin() + static_cast<std::ptrdiff_t>(i));
  MruUnlink(buffer);
  buffer->cached_ = false;
  return owned;
}

std::unique_ptr<TBuffer> TBufferedFile::MakeBuffer(std::uint32_t kind, std::uint32_t number) {
  std::unique_ptr<TBuffer> b = NewBuffer();
  b->Clear(kind);
  b->number_ = number;
  return b;
}

// Returns a cleared buffer that is in no list yet, ready for Place. It allocates while there is
// capacity, then reuses an evictable buffer, then flushes to make one evictable, and as a last
// resort raises capacity_.
std::unique_ptr<TBuffer> TBufferedFile::ObtainBuffer(std::uint32_t kind, std::uint32_t number) {
  if (buffers_.size() < capacity_) return MakeBuffer(kind, number);
  TBuffer* victim = FindVictim();
  // Inside a transaction nothing may reach the disk before the commit, so
  // the cache grows instead.
  if (victim == nullptr && !table_->InTransaction()) {
    FlushDirty(true);
    victim = FindVictim();
  }
  if (victim != nullptr) {
    // Taken out under its old number before it gets the new one, since the lookup in Remove
    // depends on it.
    std::unique_ptr<TBuffer> owned = Remove(victim);
    owned->Clear(kind);
    owned->number_ = number;
    return owned;
  }
  // At least 1, so that the cache still grows when the step is 0.
  capacity_ += std::max<std::uint32_t>(GetCapacityStep(), 1);
  return MakeBuffer(kind, number);
}

// --- cache operations ---

TGetBufferResult TBufferedFile::GetBuffer(TCacheCursor* cursor, std::uint32_t kind,
                                          std::uint32_t number, bool readAheadAllowed,
                                          TReadDirection direction) {
  // One past the last number means append: with 7 buffers, number 8 creates a buffer, while 9 goes
  // through the lookup and read path.
  if (number == 0) RaiseCorrupt();
  const std::uint32_t count = GetBufferCount();

  if (std::uint64_t{number} == std::uint64_t{count} + 1) {
    CheckCanGrow();
    // A buffer left behind past the end of a file that shrank must not
    // become a twin of the one appended now.
    if (TBuffer* stale = FindCached(number)) {
      std::unique_ptr<TBuffer> owned = Remove(stale);
      // A caller may still hold the stale buffer, so it lives on in detached_ until its last
      // release.
      if (owned->IsPinned()) detached_.push_back(std::move(owned));
    }
    TBuffer* b = Place(ObtainBuffer(kind, number));
    // Dirty from the start: the header counts it now, so it must reach the
    // disk even when the caller leaves it cleared, or the file would end
    // short of its own count.
    b->dirty_ = true;
    // Counted only after the buffer is placed, so a failure while obtaining it does not leave the
    // count one too high.
    IncBufferCount();
    b->Pin();
    return {true, b};
  }

  TBuffer* b = nullptr;
  // Tries the few most recently used buffers before the binary search; the depth changes the cost,
  // never the result.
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
  } else {
    // Only a miss gets here. Without strict change detection, a cursor that sees the table changed
    // gets false and no buffer, and nothing is pinned, so callers must test the flag before using
    // the pointer.
    if (cursor != nullptr && !table_->StrictChangeDetection() && cursor->CheckTableChanged()) {
      return {false, nullptr};
    }
    std::uint32_t readCount = 1;
    if (readAheadAllowed && direction != rdNone && cursor != nullptr) {
      // The window stays inside the buffers the file holds: forward up to
      // the last one, backward down to the first.
      const std::uint64_t available =
          direction == rdBackward ? number : (number <= count ? count - number + 1 : 1);
      // With 10 buffers and number 8, a forward window may hold 10 - 8 + 1 = 3 buffers and a
      // backward one 8. The wish is also capped by capacity_, so one window does not ask for more
      // than the cache may hold.
      std::uint64_t want = GetReadAheadCount(*cursor, direction);
      want = std::min<std::uint64_t>({want, available, capacity_});
      readCount = static_cast<std::uint32_t>(std::max<std::uint64_t>(want, 1));
    }
    b = ReadBuffers(kind, number, direction, readCount);
  }
  // A short read can miss the requested buffer: no whole buffer gives null, and a backward window
  // cut short ends at a lower number. Both are raised as corruption.
  if (b == nullptr || b->number_ != number) RaiseCorrupt();
  b->Pin();
  return {true, b};
}

TBuffer* TBufferedFile::ReadBuffers(std::uint32_t kind, std::uint32_t number,
                                    TReadDirection direction, std::uint32_t count) {
  const std::uint32_t disk = GetDiskBufferSize();
  if (disk == 0) RaiseCorrupt();
  // Keeps the byte length within a single transfer: with 4096-byte disk buffers at most 2^30 /
  // 4096 = 262144 buffers, and at least one.
  count = static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(count, 1, std::max<std::uint64_t>(kMaxTransfer / disk, 1)));
  if (direction == rdBackward && count > number) count = number;
  // A backward window ends at the number asked for: number 10 and count 4 cover 7 to 10, while
  // forward they cover 10 to 13.
  const std::uint32_t first = direction == rdBackward ? number - count + 1 : number;
  const std::uint64_t length = std::uint64_t{count} * disk;

  // The window shields dirty buffers inside it from an eviction flush while
  // it is distributed: written now, they would be overwritten by the older
  // image just read.
  struct TWindowGuard {
    TBufferedFile& f;
    ~TWindowGuard() {
      f.readWindowOffset_ = 0;
      f.readWindowLength_ = 0;
      std::vector<std::uint8_t>().swap(f.readStage_);
    }
  } guard{*this};
  readWindowOffset_ = BufferOffset(first);
  readWindowLength_ = length;
  readStage_.resize(length);

  // Appended buffers are counted before they are written, so in a changed file that is held
  // exclusively or in a transaction the disk may end before the window does.
  const bool shortAllowed =
      (table_->IsExclusive() || table_->InTransaction()) && table_->IsChanged(*this);
  const std::uint32_t got = ReadExact(readWindowOffset_, readStage_.data(),
                                      static_cast<std::uint32_t>(length), shortAllowed);
  // The division drops a partly read buffer at the end, so only complete images are distributed.
  const std::uint32_t whole = got / disk;

  TBuffer* result = nullptr;
  // Places one image of the window. A buffer already cached takes the image only when it is clean
  // and unpinned: a dirty one holds newer data, and a pinned one is in use.
  auto handle = [&](std::uint32_t i) {
    const std::uint32_t n = first + i;
    const std::span<const std::uint8_t> image(readStage_.data() + std::uint64_t{i} * disk, disk);
    TBuffer* c = FindCached(n);
    if (c == nullptr) {
      std::unique_ptr<TBuffer> fresh = ObtainBuffer(kind, n);
      // Loaded before it is placed, so an image that fails to load never enters the cache.
      fresh->LoadImage(image);
      c = Place(std::move(fresh));
    } else if (!c->dirty_ && c->pinCount_ == 0) {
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
    result = c;
  };
  // The buffer asked for is handled last, so it ends at the head of the
  // list and no later eviction of this window can take it.
  if (direction == rdBackward) {
    for (std::uint32_t i = 0; i < whole; ++i) handle(i);
  } else {
    for (std::uint32_t i = whole; i-- > 0;) handle(i);
  }
  return result;
}

void TBufferedFile::ReleaseBuffer(TBuffer* buffer) noexcept {
  if (buffer == nullptr) return;
  if (buffer->owner_ != this) {
    // The buffer belongs to another file object, whose detached_ list may own it, so the release
    // must happen there.
    buffer->owner_->ReleaseBuffer(buffer);
    return;
  }
  buffer->Unpin();
  // A detached buffer is destroyed with its last pin, so the caller's pointer is dead after this.
  if (!buffer->cached_ && buffer->pinCount_ == 0) {
    const auto it = std::find_if(detached_.begin(), detached_.end(),
                                 [buffer](const auto& p) { return p.get() == buffer; });
    if (it != detached_.end()) detached_.erase(it);
  }
}

bool TBufferedFile::FlushDirty(bool evicting) {
  writeList_.clear();
  const std::uint32_t disk = GetDiskBufferSize();
  for (const std::unique_ptr<TBuffer>& p : buffers_) {
    TBuffer* b = p.get();
    if (!b->dirty_) continue;
    if (b->pinCount_ != 0) {
      // A pinned buffer may still be changing. An eviction flush passes over it, but a full flush
      // cannot be complete without it and raises.
      if (!evicting) RaiseCorrupt();
      continue;
    }
    if (readWindowLength_ != 0) {
      const std::uint64_t at = BufferOffset(b->number_);
      if (at >= readWindowOffset_ && at < readWindowOffset_ + readWindowLength_) continue;
    }
    // buffers_ is sorted by number, so this list is too, which lets neighbours be found by
    // comparing adjacent entries.
    writeList_.push_back(b);
  }
  if (writeList_.empty()) return false;
  if (disk == 0) RaiseCorrupt();

  const std::size_t maxRun = std::max<std::uint64_t>(kMaxTransfer / disk, 1);
  try {
    std::size_t start = 0;
    // Dirty buffers 3, 4, 5 and 9 go out as two writes, 3 to 5 and then 9. When a run fails, the
    // earlier runs are already written and clean, and the later ones have not been touched.
    while (start < writeList_.size()) {
      std::size_t end = start + 1;
      while (end < writeList_.size() && end - start < maxRun &&
             writeList_[end]->number_ == writeList_[end - 1]->number_ + 1) {
        ++end;
      }
      WriteRun(start, end);
      start = end;
    }
  } catch (...) {
    std::vector<std::uint8_t>().swap(writeStage_);
    writeList_.clear();
    throw;
  }
  std::vector<std::uint8_t>().swap(writeStage_);
  writeList_.clear();
  return true;
}

void TBufferedFile::WriteRun(std::size_t first, std::size_t last) {
  const std::uint32_t disk = GetDiskBufferSize();
  const std::uint64_t length = std::uint64_t{last - first} * disk;
  // Zeroed first because a buffer may save fewer bytes than its disk slot holds; the remainder
  // then goes out as zeros.
  writeStage_.assign(length, 0);
  try {
    for (std::size_t k = first; k < last; ++k) {
      writeList_[k]->SaveImage(
          std::span<std::uint8_t>(writeStage_.data() + std::uint64_t{k - first} * disk, disk));
    }
    WriteExact(BufferOffset(writeList_[first]->number_), writeStage_.data(),
               static_cast<std::uint32_t>(length));
  } catch (...) {
    // Saving the image marked them clean; what did not reach the disk must
    // stay dirty or the next eviction would silently drop it.
    for (std::size_t k = first; k < last; ++k) writeList_[k]->dirty_ = true;
    throw;
  }
  table_->SetChanged(*this);
}

void TBufferedFile::Trim() {
  const std::uint32_t limit = std::max<std::uint32_t>(GetMaxBufferCount(), 1);
  bool flushed = false;
  while (buffers_.size() > limit) {
    TBuffer* victim = FindVictim();
    if (victim == nullptr) {
      // Inside a transaction nothing is written before the commit; the cache
      // then stays above its limit until the transaction ends.
      if (flushed || table_->InTransaction()) break;
      // One flush is enough: what it had to skip, such as pinned buffers, a second would skip as
      // well, and the loop would never end.
      flushed = true;
      FlushDirty(true);
      continue;
    }
    Remove(victim);
  }
  // Takes back growth from ObtainBuffer, down to the limit or to the number of buffers that could
  // not be evicted.
  capacity_ = std::max<std::uint32_t>(static_cast<std::uint32_t>(buffers_.size()), limit);
}

void TBufferedFile::DiscardAll() {
  // Reserved up front so that no push_back can throw midway, with some buffers already unlinked.
  // Dirty contents are dropped here, not written.
  detached_.reserve(detached_.size() + buffers_.size());
  for (std::unique_ptr<TBuffer>& p : buffers_) {
    p->cached_ = false;
    p->mruNext_ = p->mruPrev_ = nullptr;
    if (p->pinCount_ != 0) detached_.push_back(std::move(p));
  }
  buffers_.clear();
  mruHead_ = mruTail_ = nullptr;
}

void TBufferedFile::ResetCache() {
  capacity_ = std::max<std::uint32_t>(GetMaxBufferCount(), 1);
  readAheadLimit_ = std::max<std::uint32_t>(GetReadAheadLimit(), 1);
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
  // Equal change counts mean the cache still matches the disk. Otherwise the cached buffers go,
  // dirty ones included, before the header is read again, so no old block is served under the new
  // header.
  if (ReadDiskChangeCount() == GetChangeCount()) return false;
  DiscardAll();
  ReadHeader();
  return true;
}

std::vector<std::uint32_t> TBufferedFile::MruNumbers() const {
  std::vector<std::uint32_t> out;
  // Runs from the most to the least recently used, the reverse of the order in which victims are
  // sought.
  for (const TBuffer* b = mruHead_; b != nullptr; b = b->mruNext_) out.push_back(b->number_);
  return out;
}

std::vector<std::uint32_t> TBufferedFile::ListNumbers() const {
  std::vector<std::uint32_t> out;
  out.reserve(buffers_.size());
  for (const auto& b : buffers_) out.push_back(b->number_);
  return out;
}

}  // namespace quarix
