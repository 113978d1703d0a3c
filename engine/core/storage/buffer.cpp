/*
 * Holds the bytes of one cached buffer and moves them between memory and disk images, while
 * tracking whether they differ from the disk and how many users hold them. In-place changes first
 * call WillChange, so a cached clean buffer can hand over its old image, and then set the dirty
 * flag, which a cached buffer reports to its owner. Loading or saving an image ends with the
 * buffer clean. The data area is either a separate array or the tail of the object's own
 * allocation, and following_ decides whether it is freed separately.
 */
#include "engine/core/storage/buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/core/engine_error.h"
#include "engine/core/os/os_memory.h"
#include "engine/core/storage/buffered_file.h"

namespace quarix {

namespace {

// Before every buffer object: where its memory came from. A whole alignment
// unit, so the object stays aligned for anything.
constexpr std::size_t kOriginBytes = alignof(std::max_align_t);
enum : std::uint8_t { kFromHeap = 0, kFromPieces = 1 };

void* AfterOrigin(void* block, std::uint8_t origin) noexcept {
  auto* bytes = static_cast<std::uint8_t*>(block);
  bytes[0] = origin;
  return bytes + kOriginBytes;
}

}  // namespace

void* TBuffer::operator new(std::size_t size) {
  return AfterOrigin(::operator new(kOriginBytes + size), kFromHeap);
}

void* TBuffer::operator new(std::size_t size, TFollowingBytes bytes) {
  // With 16-byte alignment, a 100-byte object and 512 data bytes take 16 + 112 + 512 = 640 bytes.
  const std::size_t total = kOriginBytes + FollowingOffset(size) + bytes.Size;
  if (bytes.FromPieces && total <= kLargestPiece)
    return AfterOrigin(OSAllocatePiece(total), kFromPieces);
  return AfterOrigin(::operator new(total), kFromHeap);
}

void TBuffer::operator delete(void* p) noexcept {
  if (p == nullptr) return;
  auto* block = static_cast<std::uint8_t*>(p) - kOriginBytes;
  // The tag lies before the object, so it is still readable after the destructor has run.
  if (block[0] == kFromPieces) {
    OSFreePiece(block);
  } else {
    ::operator delete(block);
  }
}

TBuffer::TBuffer(TBufferedFile& owner) : TBuffer(owner, owner.GetBufferSize()) {}

TBuffer::TBuffer(TBufferedFile& owner, std::uint32_t size) : owner_(&owner) {
  if (size != 0) storage_ = new std::uint8_t[size];
  capacity_ = size_ = size;
}

TBuffer::TBuffer(TBufferedFile& owner, TFollowingBytes bytes, std::uint8_t* following)
    : owner_(&owner), storage_(following), following_(true) {
  capacity_ = size_ = bytes.Size;
}

TBuffer::~TBuffer() {
  if (!following_) delete[] storage_;
}

// Steps by 64 bytes with write intent; a size of 130 touches offsets 0, 64 and 128.
void TBuffer::PrefetchContent() const noexcept {
  __builtin_prefetch(this, 1);
  __builtin_prefetch(reinterpret_cast<const char*>(this) + 64, 1);
  const std::uint8_t* data = storage_;
  for (std::uint32_t at = 0; at < size_; at += 64) __builtin_prefetch(data + at, 1);
}

void TBuffer::Assign(const TBuffer& other) {
  WillChange();
  SetDirty(other.dirty_);
  number_ = other.number_;
  const std::uint32_t n = std::min(size_, other.size_);
  if (n != 0) std::memcpy(storage_, other.storage_, n);
}

void TBuffer::SetData(std::span<const std::uint8_t> data) {
  if (data.size() < size_) owner_->RaiseCorrupt();
  // Has to precede both the copy and SetDirty: once the bytes are overwritten or the flag is set,
  // the old disk image can no longer be handed over.
  WillChange();
  if (size_ != 0) std::memcpy(storage_, data.data(), size_);
  SetDirty(true);
}

void TBuffer::GetData(std::span<std::uint8_t> data) const {
  if (data.size() < size_) owner_->RaiseCorrupt();
  if (size_ != 0) std::memcpy(data.data(), storage_, size_);
}

void TBuffer::Clear(std::uint32_t /*kind*/) {
  WillChange();
  // Clears up to the capacity, so bytes beyond the current size are zeroed too.
  if (capacity_ != 0) std::memset(storage_, 0, capacity_);
  SetDirty(false);
}

void TBuffer::PrepareLoad(std::uint32_t /*kind*/) { SetDirty(false); }

void TBuffer::LoadImage(std::span<const std::uint8_t> image) {
  if (image.size() < size_) owner_->RaiseCorrupt();
  if (size_ != 0) std::memcpy(storage_, image.data(), size_);
  SetDirty(false);
}

void TBuffer::SaveImage(std::span<std::uint8_t> image) {
  if (image.size() < size_) owner_->RaiseCorrupt();
  if (size_ != 0) std::memcpy(image.data(), storage_, size_);
  // A record's buffer is its whole image; only a shorter one leaves bytes.
  if (image.size() != size_) std::memset(image.data() + size_, 0, image.size() - size_);
  SetDirty(false);
}

void TBuffer::CopyDiskImage(std::span<std::uint8_t> image) const {
  if (image.size() < size_) owner_->RaiseCorrupt();
  if (size_ != 0) std::memcpy(image.data(), storage_, size_);
  if (image.size() != size_) std::memset(image.data() + size_, 0, image.size() - size_);
}

// Compares only this buffer's size, so the test is one-sided: 100 bytes match a 120-byte buffer
// that starts with them, but not the reverse.
bool TBuffer::SameAs(const TBuffer& other) const {
  return other.size_ >= size_ && (size_ == 0 || std::memcmp(storage_, other.storage_, size_) == 0);
}

bool TBuffer::SameData(std::span<const std::uint8_t> data) const {
  return data.size() >= size_ && (size_ == 0 || std::memcmp(storage_, data.data(), size_) == 0);
}

void TBuffer::SetSize(std::uint32_t size) {
  // An area that follows the object stays with it until outgrown.
  if (size == 0) {
    if (!following_) delete[] storage_;
    storage_ = nullptr;
    following_ = false;
    capacity_ = 0;
  } else if (size > capacity_) {
    // Allocated before the old area is let go, so a failed allocation leaves the buffer as it was.
    auto* grown = new std::uint8_t[size];
    if (size_ != 0) std::memcpy(grown, storage_, size_);
    if (!following_) delete[] storage_;
    storage_ = grown;
    following_ = false;
    capacity_ = size;
  }
  // The area is not cleared when taken, and may hold what this buffer held
  // at a larger size.
  if (size > size_) std::memset(storage_ + size_, 0, size - size_);
  size_ = size;
}

void TBuffer::SetDirty(bool dirty) noexcept {
  // The owner hears only of real transitions, not of repeated settings.
  if (dirty_ == dirty) return;
  dirty_ = dirty;
  if (cached_) owner_->DirtyChanged(*this);
}

void TBuffer::KeepDiskImage() noexcept { owner_->KeepDiskImage(*this); }

void TBuffer::Pin() {
  if (pinCount_ == std::numeric_limits<std::uint32_t>::max()) {
    RaiseError(QUARIX_INTERNALLIMIT, {.TableName = owner_->GetName()});
  }
  ++pinCount_;
}

void TBuffer::Unpin() noexcept {
  // An extra call stays at 0 instead of wrapping to the maximum, which would leave the buffer
  // looking pinned.
  if (pinCount_ != 0) --pinCount_;
}

}  // namespace quarix
