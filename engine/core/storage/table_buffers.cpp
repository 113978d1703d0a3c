/*
 * Turns the disk images of the three table files into cached buffers and back. A load deciphers
 * the image and then decodes it; a save encodes first, enciphers the result and clears the dirty
 * flag. Records live in the buffer's own bytes, while pages and blocks live in a TPage or TBlock
 * and leave the buffer's data area empty. Changes announce themselves with WillChange before they
 * touch anything and mark the buffer dirty afterwards. A page may be shared with cursors and other
 * sessions, so changes and loads go through Own or Fresh, which swap in another page when the
 * current one is held elsewhere.
 */
#include "engine/core/storage/table_buffers.h"

#include <algorithm>
#include <cstring>

#include "engine/core/format/record_layout.h"
#include "engine/core/storage/blob_file.h"
#include "engine/core/storage/data_file.h"
#include "engine/core/storage/index_file.h"

namespace quarix {

// --- records ---

TRecord::TRecord(TDataFile& owner) : TBuffer(owner), file_(&owner) {}

// The data area is the memory right behind the object, so this constructor may only run on a block
// allocated with the same TFollowingBytes.
TRecord::TRecord(TDataFile& owner, TFollowingBytes bytes)
    : TBuffer(owner, bytes, FollowingArea(this)), file_(&owner) {}

std::unique_ptr<TBuffer> TRecord::MakeCached(TDataFile& owner) {
  // One value sizes both the allocation and the buffer, so the two cannot disagree about how many
  // bytes follow the object.
  const TFollowingBytes bytes{owner.GetBufferSize(), owner.MakesPieceBuffers()};
  return std::unique_ptr<TBuffer>(new (bytes) TRecord(owner, bytes));
}

// The image is read-only, so it is copied into the buffer first and deciphered there in place.
void TRecord::LoadImage(std::span<const std::uint8_t> image) {
  TBuffer::LoadImage(image);
  file_->DecryptImage(Data());
  // A deleted record keeps its slot, which holds the link to the next free record; overwriting it
  // would cut the free list. The status can be tested only now that the bytes are deciphered.
  if (Size() >= kRecordHeaderSize && quarix::GetRecordStatus(Data()) != kRecordDeleted) {
    quarix::SetRecordNo(Data(), static_cast<std::int32_t>(BufferNumber()));
  }
}

void TRecord::SaveImage(std::span<std::uint8_t> image) {
  // Taken before the base call, so that a cipher that raises can have the old flag put back and
  // the record still counts as unsaved.
  const bool dirty = IsDirty();
  TBuffer::SaveImage(image);
  try {
    // The image may be longer than the record; only the record's own bytes are enciphered.
    file_->EncryptImage(image.first(Size()));
  } catch (...) {
    SetDirty(dirty);
    throw;
  }
}

// Gives the same bytes as a save but leaves the dirty flag alone, so the record still waits for
// its real write.
void TRecord::CopyDiskImage(std::span<std::uint8_t> image) const {
  TBuffer::CopyDiskImage(image);
  file_->EncryptImage(image.first(Size()));
}

// Records shorter than their header exist only in a damaged file opened for
// repair; they read as zeros and refuse every change.
std::uint8_t TRecord::GetStatus() const noexcept {
  return Size() >= kRecordHeaderSize ? quarix::GetRecordStatus(Data()) : 0;
}

// The length check comes first, so a refused change neither announces itself nor marks the record
// dirty. The other raising setters of the record keep this order.
void TRecord::SetStatus(std::uint8_t status) {
  if (Size() < kRecordHeaderSize) Owner().RaiseCorrupt();
  WillChange();
  quarix::SetRecordStatus(Data(), status);
  SetDirty(true);
}

std::int32_t TRecord::GetNextFree() const noexcept {
  return Size() >= kRecordHeaderSize ? quarix::GetRecordNextFree(Data()) : 0;
}

void TRecord::SetNextFree(std::int32_t next) {
  if (Size() < kRecordHeaderSize) Owner().RaiseCorrupt();
  WillChange();
  quarix::SetRecordNextFree(Data(), next);
  SetDirty(true);
}

// A record too short for the slot is skipped silently, since this may not raise.
void TRecord::SetRecordNo(std::int32_t number) noexcept {
  if (Size() >= kRecordHeaderSize) quarix::SetRecordNo(Data(), number);
}

std::int32_t TRecord::GetRecordID() const noexcept {
  return Size() >= kRecordHeaderSize ? quarix::GetRecordID(Data()) : 0;
}

void TRecord::SetRecordID(std::int32_t id) {
  if (Size() < kRecordHeaderSize) Owner().RaiseCorrupt();
  WillChange();
  quarix::SetRecordID(Data(), id);
  SetDirty(true);
}

TMD5Digest TRecord::GetRecordHash() const noexcept {
  return Size() >= kRecordHeaderSize ? quarix::GetRecordHash(Data()) : TMD5Digest{};
}

void TRecord::SetRecordHash(const TMD5Digest& hash) {
  if (Size() < kRecordHeaderSize) Owner().RaiseCorrupt();
  WillChange();
  quarix::SetRecordHash(Data(), hash);
  SetDirty(true);
}

// --- pages ---

namespace {

// The page and block keep their own storage; the buffer's data area would
// only hold a second, unused copy.
constexpr std::uint32_t kNoBufferStorage = 0;

}  // namespace

// EmptyPage reads file_, so file_ must stay declared before page_ in the class.
TPageBuffer::TPageBuffer(TIndexFile& owner)
    : TBuffer(owner, kNoBufferStorage), file_(&owner), page_(EmptyPage()) {}

std::shared_ptr<TPage> TPageBuffer::EmptyPage() const {
  auto page = std::make_shared<TPage>(file_->PageSize());
  page->SetErrorNames(file_->GetName(), file_->Table().GetDatabaseName());
  return page;
}

// Entries are fetched only for a page that Fresh would reuse; a shared one is about to be replaced
// by a load, and its entries would be fetched for nothing.
void TPageBuffer::PrefetchContent() const noexcept {
  TBuffer::PrefetchContent();
  __builtin_prefetch(page_.get(), 1);
  if (!published_ && page_.use_count() == 1) page_->PrefetchEntries();
}

// With one cursor on the page the use count is 2, so the first change copies it; the copy has a
// count of 1, and later changes happen in place until someone takes the page again. References to
// the earlier page do not follow the buffer to the copy.
TPage& TPageBuffer::Own() {
  if (published_ || page_.use_count() > 1) {
    page_ = page_->CopyForChange();
    published_ = false;
  }
  return *page_;
}

TPage& TPageBuffer::Fresh() {
  if (published_ || page_.use_count() > 1) {
    std::shared_ptr<TPage> page = EmptyPage();
    // A page is read with the parameters of its index, which it keeps
    // across loads.
    page->Clear(page_->IndexParams());
    // The new page is complete before it replaces the old one, so a failure while building it
    // leaves the buffer as it was.
    page_ = std::move(page);
    published_ = false;
  }
  return *page_;
}

std::shared_ptr<const TPage> TPageBuffer::PublishPage() {
  // Set before anyone else can reach the page: from here on every change
  // of this buffer goes to a copy.
  published_ = true;
  return page_;
}

// All checks come before the first assignment, so a refusal leaves the page and the flags
// untouched.
bool TPageBuffer::TakePage(const std::shared_ptr<const TPage>& page) {
  // A page names its table and database in its errors; one opened under
  // another name keeps its own.
  if (page == nullptr || page->PageSize() != page_->PageSize() ||
      page->TableName() != page_->TableName() || page->DatabaseName() != page_->DatabaseName())
    return false;
  // Never changed through this pointer: published_ sends every change to
  // a copy first.
  page_ = std::const_pointer_cast<TPage>(page);
  published_ = true;
  // Whatever the buffer held before is dropped, unsaved changes included.
  SetDirty(false);
  return true;
}

// Two buffers that share one page already agree, and copying would only split them. The content
// goes into Fresh, so a cursor on the old page keeps what it took.
void TPageBuffer::Assign(const TBuffer& other) {
  TBuffer::Assign(other);
  if (const auto* page = dynamic_cast<const TPageBuffer*>(&other)) {
    if (page->page_ != page_) Fresh().Assign(*page->page_);
  }
}

void TPageBuffer::Clear(std::uint32_t kind) {
  WillChange();
  Fresh().Clear(file_->Catalog().PageIndexParams(kind));
  SetDirty(false);
}

// Must run before LoadImage when the buffer last held a page of another index: Fresh carries the
// old parameters over, and the image would be read with the wrong ones.
void TPageBuffer::PrepareLoad(std::uint32_t kind) { Clear(kind); }

void TPageBuffer::LoadImage(std::span<const std::uint8_t> image) {
  const std::uint32_t pages = file_->GetBufferCount();
  if (file_->HasCipher()) {
    // The cipher works in place and the image is read-only, so only an encrypted file pays for
    // this copy.
    std::vector<std::uint8_t> plain(image.begin(), image.end());
    file_->DecryptImage(plain);
    Fresh().LoadImage(plain, pages);
  } else {
    Fresh().LoadImage(image, pages);
  }
  SetDirty(false);
}

// The page's SaveImage works on the page itself, so a shared page is copied first. The buffer's
// flag is cleared last: a cipher that raises leaves it dirty.
void TPageBuffer::SaveImage(std::span<std::uint8_t> image) {
  Own().SaveImage(image);
  file_->EncryptImage(image);
  SetDirty(false);
}

void TPageBuffer::CopyDiskImage(std::span<std::uint8_t> image) const {
  page_->CopyImage(image);
  file_->EncryptImage(image);
}

// Saves a scratch copy instead of the page, so each call costs a copy of the page and an image.
std::vector<std::uint8_t> TPageBuffer::PlainImage() const {
  TPage copy(page_->PageSize());
  copy.Assign(*page_);
  std::vector<std::uint8_t> image(page_->PageSize());
  copy.SaveImage(image);
  return image;
}

void TPageBuffer::SetData(std::span<const std::uint8_t> data) {
  const std::uint32_t body = page_->PageSize() - kPageHeaderSize;
  if (data.size() < body) Owner().RaiseCorrupt();
  WillChange();
  // Taken before Fresh, which may put an empty page in place of this one. It supplies the header
  // that the new body is joined to: a 4096-byte page takes 4083 bytes of data behind its 13-byte
  // header, and further bytes are ignored.
  std::vector<std::uint8_t> image = PlainImage();
  std::memcpy(image.data() + kPageHeaderSize, data.data(), body);
  TPage& page = Fresh();
  page.LoadImage(image, file_->GetBufferCount());
  page.SetDirty(true);
  SetDirty(true);
}

void TPageBuffer::GetData(std::span<std::uint8_t> data) const {
  const std::uint32_t body = page_->PageSize() - kPageHeaderSize;
  if (data.size() < body) Owner().RaiseCorrupt();
  const std::vector<std::uint8_t> image = PlainImage();
  std::memcpy(data.data(), image.data() + kPageHeaderSize, body);
}

// Compares disk images, header included, so what exists only in memory, such as the dirty flag,
// makes no difference.
bool TPageBuffer::SameAs(const TBuffer& other) const {
  const auto* page = dynamic_cast<const TPageBuffer*>(&other);
  return page != nullptr && page->page_->PageSize() == page_->PageSize() &&
         page->PlainImage() == PlainImage();
}

bool TPageBuffer::SameData(std::span<const std::uint8_t> data) const {
  const std::uint32_t body = page_->PageSize() - kPageHeaderSize;
  // Data that is too short counts as different here, where GetData and SetData raise.
  if (data.size() < body) return false;
  const std::vector<std::uint8_t> image = PlainImage();
  return std::memcmp(image.data() + kPageHeaderSize, data.data(), body) == 0;
}

// --- blocks ---

TBlockBuffer::TBlockBuffer(TBlobFile& owner)
    : TBuffer(owner, kNoBufferStorage), file_(&owner), block_(owner.BlockSize()) {
  block_.SetErrorNames(owner.GetName(), owner.Table().GetDatabaseName());
}

// SyncDirty takes the mark over from the block: if the block is not dirty after the call, the
// buffer's flag stays as it was. The setters below work the same way.
void TBlockBuffer::SetUsedLength(std::uint16_t length) {
  WillChange();
  block_.SetUsedLength(length);
  SyncDirty();
}

void TBlockBuffer::SetBlobLength(std::int32_t length) {
  WillChange();
  block_.SetBlobLength(length);
  SyncDirty();
}

void TBlockBuffer::SetBlobID(std::int32_t id) {
  WillChange();
  block_.SetBlobID(id);
  SyncDirty();
}

void TBlockBuffer::SetPrevBlock(std::uint32_t block) {
  WillChange();
  block_.SetPrevBlock(block);
  SyncDirty();
}

void TBlockBuffer::SetNextBlock(std::uint32_t block) {
  WillChange();
  block_.SetNextBlock(block);
  SyncDirty();
}

std::uint32_t TBlockBuffer::ReadData(std::uint32_t offset, std::uint32_t count,
                                     std::uint8_t* destination) const {
  return block_.ReadData(offset, count, destination);
}

std::uint32_t TBlockBuffer::WriteData(std::uint32_t offset, std::uint32_t count,
                                      const std::uint8_t* source) {
  WillChange();
  const std::uint32_t written = block_.WriteData(offset, count, source);
  SyncDirty();
  return written;
}

// Builds the image from the block's getters, so the block and its dirty flag stay as they are. The
// image must be exactly one block long.
void TBlockBuffer::CopyImage(std::span<std::uint8_t> image) const {
  if (image.size() != block_.BlockSize()) Owner().RaiseCorrupt();
  const TBlockHeader header{.PrevBlock = block_.GetPrevBlock(),
                            .NextBlock = block_.GetNextBlock(),
                            .UsedLength = block_.GetUsedLength(),
                            .BlobID = block_.GetBlobID(),
                            .BlobLength = block_.GetBlobLength()};
  SaveBlockHeader(header, image.first<kBlockHeaderSize>());
  std::uint8_t* body = image.data() + kBlockHeaderSize;
  const std::uint32_t used = block_.ReadData(0, header.UsedLength, body);
  // Clears what lies behind the used length, so no old bytes reach the image. In a 512-byte block
  // with 100 bytes used, the data fills bytes 18 to 117 and zeros fill 118 to 511.
  std::fill(body + used, image.data() + image.size(), std::uint8_t{0});
}

// The flags are set only after the load, so an image the block refuses does not mark the buffer
// dirty.
void TBlockBuffer::TakeImage(std::span<const std::uint8_t> image) {
  WillChange();
  block_.LoadImage(image, file_->GetBufferCount());
  block_.SetDirty(true);
  SetDirty(true);
}

void TBlockBuffer::Assign(const TBuffer& other) {
  TBuffer::Assign(other);
  if (const auto* block = dynamic_cast<const TBlockBuffer*>(&other)) block_.Assign(block->block_);
}

void TBlockBuffer::Clear(std::uint32_t /*kind*/) {
  WillChange();
  block_.Clear();
  SetDirty(false);
}

// As for a page, an encrypted image is deciphered in a copy because the one passed in is
// read-only.
void TBlockBuffer::LoadImage(std::span<const std::uint8_t> image) {
  const std::uint32_t blocks = file_->GetBufferCount();
  if (file_->HasCipher()) {
    std::vector<std::uint8_t> plain(image.begin(), image.end());
    file_->DecryptImage(plain);
    block_.LoadImage(plain, blocks);
  } else {
    block_.LoadImage(image, blocks);
  }
  SetDirty(false);
}

void TBlockBuffer::SaveImage(std::span<std::uint8_t> image) {
  block_.SaveImage(image);
  file_->EncryptImage(image);
  SetDirty(false);
}

void TBlockBuffer::CopyDiskImage(std::span<std::uint8_t> image) const {
  CopyImage(image);
  file_->EncryptImage(image);
}

// The header, and with it the used length, comes from the current block, not from the data. The
// length must therefore be set separately if the new content is longer or shorter.
void TBlockBuffer::SetData(std::span<const std::uint8_t> data) {
  const std::uint32_t area = block_.DataSize();
  if (data.size() < area) Owner().RaiseCorrupt();
  std::vector<std::uint8_t> image(block_.BlockSize());
  CopyImage(image);
  std::memcpy(image.data() + kBlockHeaderSize, data.data(), area);
  TakeImage(image);
}

void TBlockBuffer::GetData(std::span<std::uint8_t> data) const {
  const std::uint32_t area = block_.DataSize();
  if (data.size() < area) Owner().RaiseCorrupt();
  std::vector<std::uint8_t> image(block_.BlockSize());
  CopyImage(image);
  std::memcpy(data.data(), image.data() + kBlockHeaderSize, area);
}

// CopyImage zeroes the unused tail, so leftovers behind the used length cannot make equal blocks
// differ.
bool TBlockBuffer::SameAs(const TBuffer& other) const {
  const auto* block = dynamic_cast<const TBlockBuffer*>(&other);
  if (block == nullptr || block->block_.BlockSize() != block_.BlockSize()) return false;
  std::vector<std::uint8_t> mine(block_.BlockSize());
  std::vector<std::uint8_t> theirs(block_.BlockSize());
  CopyImage(mine);
  block->CopyImage(theirs);
  return mine == theirs;
}

// The whole data area is compared, so the caller's bytes behind the used length must be zeros to
// match.
bool TBlockBuffer::SameData(std::span<const std::uint8_t> data) const {
  const std::uint32_t area = block_.DataSize();
  if (data.size() < area) return false;
  std::vector<std::uint8_t> image(block_.BlockSize());
  CopyImage(image);
  return std::memcmp(image.data() + kBlockHeaderSize, data.data(), area) == 0;
}

}  // namespace quarix
