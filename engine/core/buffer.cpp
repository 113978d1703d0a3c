/*
 * Holds the bytes of one numbered block with its dirty flag and pin count, and copies images in
 * and out. Loading or saving an image leaves the buffer clean, while SetData leaves it dirty. The
 * owning file hears of each real flip of the flag made through SetDirty while the buffer is
 * cached, and it evicts only buffers without pins.
 */
#include "engine/core/buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/buffered_file.h"
#include "engine/core/engine_error.h"

namespace quarix {

TBuffer::TBuffer(TBufferedFile& owner) : owner_(&owner) { SetSize(owner.GetBufferSize()); }

TBuffer::~TBuffer() = default;

void TBuffer::Assign(const TBuffer& other) {
  SetDirty(other.dirty_);
  number_ = other.number_;
  // Sizes may differ: only the shared prefix is copied, and bytes of this buffer beyond it stay as
  // they were.
  const std::uint32_t n = std::min(size_, other.size_);
  if (n != 0) std::memcpy(storage_.data(), other.storage_.data(), n);
}

void TBuffer::SetData(std::span<const std::uint8_t> data) {
  if (data.size() < size_) owner_->RaiseCorrupt();
  if (size_ != 0) std::memcpy(storage_.data(), data.data(), size_);
  SetDirty(true);
}

void TBuffer::GetData(std::span<std::uint8_t> data) const {
  if (data.size() < size_) owner_->RaiseCorrupt();
  if (size_ != 0) std::memcpy(data.data(), storage_.data(), size_);
}

void TBuffer::Clear(std::uint32_t /*kind*/) {
  std::fill(storage_.begin(), storage_.end(), std::uint8_t{0});
  SetDirty(false);
}

void TBuffer::LoadImage(std::span<const std::uint8_t> image) {
  if (image.size() < size_) owner_->RaiseCorrupt();
  if (size_ != 0) std::memcpy(storage_.data(), image.data(), size_);
  SetDirty(false);
}

void TBuffer::SaveImage(std::span<std::uint8_t> image) {
  if (image.size() < size_) owner_->RaiseCorrupt();
  if (size_ != 0) std::memcpy(image.data(), storage_.data(), size_);
  SetDirty(false);
}

bool TBuffer::SameAs(const TBuffer& other) const {
  // One-sided: only this buffer's size_ bytes are compared, so a longer `other` with the same
  // prefix matches, while the reverse call returns false.
  return other.size_ >= size_ &&
         (size_ == 0 || std::memcmp(storage_.data(), other.storage_.data(), size_) == 0);
}

bool TBuffer::SameData(std::span<const std::uint8_t> data) const {
  return data.size() >= size_ &&
         (size_ == 0 || std::memcmp(storage_.data(), data.data(), size_) == 0);
}

void TBuffer::SetSize(std::uint32_t size) {
  if (size == 0) {
    std::vector<std::uint8_t>().swap(storage_);
  } else if (size > storage_.size()) {
    // Storage shrinks only at size 0, which frees it. Going from 512 to 256 lowers size_ but keeps
    // 512 bytes allocated.
    storage_.resize(size, 0);
  }
  size_ = size;
}

void TBuffer::SetDirty(bool dirty) noexcept {
  if (dirty_ == dirty) return;
  dirty_ = dirty;
  if (cached_) owner_->DirtyChanged(*this);
}

void TBuffer::Pin() {
  if (pinCount_ == std::numeric_limits<std::uint32_t>::max()) {
    RaiseError(QUARIX_INTERNALLIMIT, {.TableName = owner_->GetName()});
  }
  ++pinCount_;
}

void TBuffer::Unpin() noexcept {
  if (pinCount_ != 0) --pinCount_;
}

}  // namespace quarix
