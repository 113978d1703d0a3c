/*
 * Stores variable-length values as doubly linked chains of fixed-size blocks and converts the file
 * header and block headers to and from their byte images. TBlobChains takes block numbers from the
 * free list or the end of the file, and passes whole block images through TBlockStore, using
 * TBlock to check and edit one block at a time. Freed chains are first held in memory and join the
 * free list only when ReleaseHeld runs. Changes to the free list head or the block count just set
 * HeaderChanged; the chain code does not write the file header itself. RepairBlobHeader works
 * without chains, from the file size alone.
 */
#include "engine/core/format/blob_format.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/little_endian.h"

namespace quarix {
bool IsValidBlobBlockSize(std::uint32_t blockSize) noexcept {
  return blockSize >= kMinBlobBlockSize && blockSize <= kMaxBlobBlockSize;
}

// Fields sit at fixed byte offsets, some of them unaligned, so they are stored one by one rather
// than by copying the struct. The memset also gives bytes 4 to 7, which hold no field, a fixed
// value of zero. LoadBlobHeader must use the same offsets.
void SaveBlobHeader(const TBlobHeader& header, std::span<std::uint8_t, kBlobHeaderSize> image) {
  std::uint8_t* p = image.data();
  std::memset(p, 0, kBlobHeaderSize);
  StoreLE<std::uint32_t>(p, static_cast<std::uint32_t>(header.ChangeCount));
  p[8] = header.Version;
  std::memcpy(p + 9, header.Signature.data(), header.Signature.size());
  StoreLE<std::uint32_t>(p + 25, header.FreeBlockHead);
  StoreLE<std::uint32_t>(p + 29, header.NextBlockNo);
  p[33] = header.HeaderChanged ? 1 : 0;
}

TBlobHeader LoadBlobHeader(std::span<const std::uint8_t, kBlobHeaderSize> image) {
  const std::uint8_t* p = image.data();
  TBlobHeader h;
  h.ChangeCount = static_cast<std::int32_t>(LoadLE<std::uint32_t>(p));
  h.Version = p[8];
  std::memcpy(h.Signature.data(), p + 9, h.Signature.size());
  h.FreeBlockHead = LoadLE<std::uint32_t>(p + 25);
  h.NextBlockNo = LoadLE<std::uint32_t>(p + 29);
  // Any nonzero byte counts as set, though saving writes 1.
  h.HeaderChanged = p[33] != 0;
  return h;
}

void SaveBlockHeader(const TBlockHeader& header, std::span<std::uint8_t, kBlockHeaderSize> image) {
  std::uint8_t* p = image.data();
  StoreLE<std::uint32_t>(p, header.PrevBlock);
  StoreLE<std::uint32_t>(p + 4, header.NextBlock);
  // Low byte first: a length of 500 is stored as 244, then 1, and loads back as 244 + 1 * 256.
  p[8] = static_cast<std::uint8_t>(header.UsedLength);
  p[9] = static_cast<std::uint8_t>(header.UsedLength >> 8);
  StoreLE<std::uint32_t>(p + 10, static_cast<std::uint32_t>(header.BlobID));
  StoreLE<std::uint32_t>(p + 14, static_cast<std::uint32_t>(header.BlobLength));
}

TBlockHeader LoadBlockHeader(std::span<const std::uint8_t, kBlockHeaderSize> image) {
  const std::uint8_t* p = image.data();
  TBlockHeader h;
  h.PrevBlock = LoadLE<std::uint32_t>(p);
  h.NextBlock = LoadLE<std::uint32_t>(p + 4);
  h.UsedLength = static_cast<std::uint16_t>(p[8] | p[9] << 8);
  h.BlobID = static_cast<std::int32_t>(LoadLE<std::uint32_t>(p + 10));
  h.BlobLength = static_cast<std::int32_t>(LoadLE<std::uint32_t>(p + 14));
  return h;
}

TBlock::TBlock(std::uint32_t blockSize) : blockSize_(blockSize) {
  if (!IsValidBlobBlockSize(blockSize)) RaiseError(QUARIX_HEADERCORRUPT);
  data_.assign(DataSize(), 0);
}

void TBlock::SetErrorNames(std::string tableName, std::string databaseName) {
  tableName_ = std::move(tableName);
  databaseName_ = std::move(databaseName);
}

void TBlock::Clear() {
  header_ = TBlockHeader{};
  std::fill(data_.begin(), data_.end(), 0);
  dirty_ = false;
}

// Takes over the block size, contents and dirty flag, but keeps this block's own error names.
void TBlock::Assign(const TBlock& other) {
  if (&other == this) return;
  blockSize_ = other.blockSize_;
  header_ = other.header_;
  data_ = other.data_;
  dirty_ = other.dirty_;
}

// Block numbers in the image may be 0, meaning no neighbour, or up to blockCount. The block is
// cleared first, and the new header is adopted only after the checks, so a rejected image leaves
// an empty block instead of stale or half-loaded contents.
void TBlock::LoadImage(std::span<const std::uint8_t> image, std::uint32_t blockCount) {
  Clear();
  const TErrorContext context{.DatabaseName = databaseName_, .TableName = tableName_};
  if (image.size() != blockSize_) RaiseError(QUARIX_MEMOCORRUPT, context);
  const TBlockHeader h = LoadBlockHeader(image.first<kBlockHeaderSize>());
  if (h.UsedLength > DataSize() || h.PrevBlock > blockCount || h.NextBlock > blockCount) {
    RaiseError(QUARIX_MEMOCORRUPT, context);
  }
  header_ = h;
  std::memcpy(data_.data(), image.data() + kBlockHeaderSize, DataSize());
}

// Not const, because copying the block out resets the dirty flag.
void TBlock::SaveImage(std::span<std::uint8_t> image) {
  if (image.size() != blockSize_) {
    RaiseError(QUARIX_MEMOCORRUPT, {.DatabaseName = databaseName_, .TableName = tableName_});
  }
  SaveBlockHeader(header_, image.first<kBlockHeaderSize>());
  std::uint8_t* body = image.data() + kBlockHeaderSize;
  std::memcpy(body, data_.data(), header_.UsedLength);
  // Bytes past the used length may be left over from longer contents, as SetUsedLength and
  // WriteData do not erase them; zeros go into the image instead.
  std::memset(body + header_.UsedLength, 0, DataSize() - header_.UsedLength);
  dirty_ = false;
}

// Like the other header setters, marks the block dirty only when the value really changes. The
// bound matters to SaveImage, which uses this length for its copy and for the size of the zero
// fill.
void TBlock::SetUsedLength(std::uint16_t length) {
  if (length > DataSize()) RaiseBlobLength();
  if (header_.UsedLength == length) return;
  header_.UsedLength = length;
  dirty_ = true;
}

void TBlock::SetBlobLength(std::int32_t length) {
  if (header_.BlobLength == length) return;
  header_.BlobLength = length;
  dirty_ = true;
}

void TBlock::SetBlobID(std::int32_t id) {
  if (header_.BlobID == id) return;
  header_.BlobID = id;
  dirty_ = true;
}

void TBlock::SetPrevBlock(std::uint32_t block) {
  if (header_.PrevBlock == block) return;
  header_.PrevBlock = block;
  dirty_ = true;
}

void TBlock::SetNextBlock(std::uint32_t block) {
  if (header_.NextBlock == block) return;
  header_.NextBlock = block;
  dirty_ = true;
}

void TBlock::RaiseBlobLength() const {
  RaiseError(QUARIX_INVALIDBLOBLEN, {.DatabaseName = databaseName_, .TableName = tableName_});
}

// A range that runs past the used bytes but stays inside the data area is shortened, not refused:
// with 100 bytes used, offset 80 and count 50 copy 20 bytes and return 20. An offset beyond the
// used length, or a range beyond the data area, raises an error.
std::uint32_t TBlock::ReadData(std::uint32_t offset, std::uint32_t count,
                               std::uint8_t* destination) const {
  if (count > DataSize() || offset > header_.UsedLength ||
      static_cast<std::uint64_t>(offset) + count > DataSize()) {
    RaiseBlobLength();
  }
  const std::uint32_t copied = std::min<std::uint32_t>(count, header_.UsedLength - offset);
  if (copied > 0) std::memcpy(destination, data_.data() + offset, copied);
  return copied;
}

std::uint32_t TBlock::WriteData(std::uint32_t offset, std::uint32_t count,
                                const std::uint8_t* source) {
  // The sum is taken in 64 bits so that a large offset cannot wrap around and pass the check.
  if (count > DataSize() || static_cast<std::uint64_t>(offset) + count > DataSize()) {
    RaiseBlobLength();
  }
  // The used length becomes the end of this write even when that is shorter than before, so
  // writing into the middle of a block drops what followed.
  header_.UsedLength = static_cast<std::uint16_t>(offset + count);
  if (count > 0) std::memcpy(data_.data() + offset, source, count);
  dirty_ = true;
  return count;
}

// Only advances the count in the header; the new block gets its contents when its image is written
// later.
void TBlockStore::AppendBlock(TBlobHeader& header) {
  ++header.NextBlockNo;
  header.HeaderChanged = true;
}

TBlobChains::TBlobChains(TBlobHeader& header, std::uint32_t blockSize, TBlockStore& store)
    : header_(header), blockSize_(blockSize), store_(store) {
  if (!IsValidBlobBlockSize(blockSize)) RaiseError(QUARIX_HEADERCORRUPT);
  image_.assign(blockSize, 0);
}

void TBlobChains::SetErrorNames(std::string tableName, std::string databaseName) {
  tableName_ = std::move(tableName);
  databaseName_ = std::move(databaseName);
}

void TBlobChains::RaiseCorrupt() const {
  RaiseError(QUARIX_MEMOCORRUPT, {.DatabaseName = databaseName_, .TableName = tableName_});
}

// Blocks are numbered from 1 and NextBlockNo is the first number not yet in use, so a NextBlockNo
// of 11 means 10 blocks.
std::uint32_t TBlobChains::GetBlockCount() const noexcept {
  return header_.NextBlockNo > 0 ? header_.NextBlockNo - 1 : 0;
}

// Only looks at the number that comes next; AllocateBlock does the taking.
std::uint32_t TBlobChains::GetFreeBlockNo() const noexcept {
  return header_.FreeBlockHead != 0 ? header_.FreeBlockHead : header_.NextBlockNo;
}

void TBlobChains::SetFreeBlockHead(std::uint32_t block) noexcept {
  if (header_.FreeBlockHead == block) return;
  header_.FreeBlockHead = block;
  header_.HeaderChanged = true;
}

// Accepts 0, which stands for no block in links and in the free list head. Code that needs a real
// block must rule out 0 itself, as LoadBlock and ReleaseBlock do.
bool TBlobChains::IsValidBlockNo(std::uint32_t block) const noexcept {
  return block <= GetBlockCount();
}

void TBlobChains::VerifyHeader() const {
  if (!IsValidBlockNo(header_.FreeBlockHead)) {
    RaiseError(QUARIX_HEADERCORRUPT, {.DatabaseName = databaseName_, .TableName = tableName_});
  }
}

void TBlobChains::LoadBlock(std::uint32_t number, TBlock& block) {
  if (number == 0 || number > GetBlockCount()) RaiseCorrupt();
  // image_ is one buffer shared by loads and stores, so its contents last only until the next of
  // either.
  store_.ReadBlock(number, image_);
  // Set before the image is parsed, so that an error raised by the block names the right table.
  block.SetErrorNames(tableName_, databaseName_);
  block.LoadImage(image_, GetBlockCount());
}

// Does not check the number; callers pass one that came from AllocateBlock or was already accepted
// by LoadBlock.
void TBlobChains::StoreBlock(std::uint32_t number, TBlock& block) {
  block.SaveImage(image_);
  store_.WriteBlock(number, image_);
}

// Free blocks are reused before the file grows. The caller gets the block cleared and not yet
// written, and has to fill and store it under the returned number.
std::uint32_t TBlobChains::AllocateBlock(TBlock& block) {
  const std::uint32_t number = GetFreeBlockNo();
  if (header_.FreeBlockHead != 0) {
    LoadBlock(number, block);
    // A free block that names itself would be handed out twice.
    if (block.GetNextBlock() == number) RaiseCorrupt();
    // The head moves on to the next free block, which takes this one off the list.
    SetFreeBlockHead(block.GetNextBlock());
  } else {
    // A NextBlockNo of 0 would hand out number 0, which means no block.
    if (header_.NextBlockNo == 0 || header_.NextBlockNo >= INT32_MAX) {
      RaiseError(QUARIX_TABLEFULL, {.DatabaseName = databaseName_, .TableName = tableName_});
    }
    store_.AppendBlock(header_);
    // The store must advance the count by exactly one, or the number chosen above would not be the
    // block it added.
    if (header_.NextBlockNo != number + 1) RaiseCorrupt();
  }
  block.Clear();
  return number;
}

// Only notes the number. The block's stored image stays as it was and AllocateBlock cannot hand it
// out until ReleaseHeld has linked it into the free list.
void TBlobChains::ReleaseBlock(std::uint32_t number) {
  if (number == 0 || number > GetBlockCount()) RaiseCorrupt();
  held_.push_back(number);
}

// Each block is pushed on the front of the free list, so the last one released is reused first:
// with an empty list, held blocks 3 and 7 give head 7, then 3, then the end.
void TBlobChains::ReleaseHeld() {
  TBlock block(blockSize_);
  // In the order given up, as they would have gone at once; a failure
  // leaves the rest still held.
  std::size_t done = 0;
  try {
    for (; done < held_.size(); ++done) {
      const std::uint32_t number = held_[done];
      LoadBlock(number, block);
      block.SetNextBlock(header_.FreeBlockHead);
      StoreBlock(number, block);
      // The head moves only after the block's new link is stored; if the write fails, the list is
      // still the old one and the block stays held.
      SetFreeBlockHead(number);
    }
  } catch (...) {
    // Drops the blocks already linked, so that a later call does not free them twice.
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(done));
    throw;
  }
  held_.clear();
}

// Returns the number of the chain's first block, or 0 for an empty value, which takes no blocks.
std::uint32_t TBlobChains::WriteValue(std::int32_t blobID, std::span<const std::uint8_t> data) {
  if (data.empty()) return 0;
  // The first block keeps the total length as a signed 32-bit number.
  if (data.size() > static_cast<std::size_t>(INT32_MAX)) {
    RaiseError(QUARIX_INVALIDBLOBLEN, {.DatabaseName = databaseName_, .TableName = tableName_});
  }
  const std::uint32_t payload = blockSize_ - kBlockHeaderSize;
  // Rounds up: with a payload of 1000, 2500 bytes need (2500 + 999) / 1000 = 3 blocks, used to
  // 1000, 1000 and 500 bytes.
  const std::size_t count = (data.size() + payload - 1) / payload;
  std::vector<std::uint32_t> numbers;
  std::vector<TBlock> blocks;
  numbers.reserve(count);
  blocks.reserve(count);
  // Numbers for the whole chain are gathered before anything is written, because each block stores
  // the number of the one after it.
  for (std::size_t i = 0; i < count; ++i) {
    blocks.emplace_back(blockSize_);
    const std::uint32_t number = AllocateBlock(blocks.back());
    // A loop in the free list hands out a block this chain already holds.
    if (std::find(numbers.begin(), numbers.end(), number) != numbers.end()) RaiseCorrupt();
    numbers.push_back(number);
  }
  for (std::size_t i = 0; i < count; ++i) {
    TBlock& block = blocks[i];
    const std::size_t offset = i * payload;
    const std::uint32_t length =
        static_cast<std::uint32_t>(std::min<std::size_t>(payload, data.size() - offset));
    block.SetPrevBlock(i > 0 ? numbers[i - 1] : 0);
    block.SetNextBlock(i + 1 < count ? numbers[i + 1] : 0);
    block.SetBlobID(blobID);
    // The total length is kept in the first block only; the others store 0.
    block.SetBlobLength(i == 0 ? static_cast<std::int32_t>(data.size()) : 0);
    block.WriteData(0, length, data.data() + offset);
    StoreBlock(numbers[i], block);
  }
  return numbers.front();
}

// Checks the links, owner and lengths while calling visit for each block with its offset in the
// value. Faults further along surface after earlier blocks were visited, so a visitor must not do
// anything that cannot be abandoned. blobLength must not be null.
void TBlobChains::WalkChain(
    std::uint32_t firstBlock, std::int32_t blobID,
    const std::function<void(std::uint32_t, const TBlock&, std::uint64_t)>& visit,
    std::int32_t* blobLength) {
  if (firstBlock == 0) {
    *blobLength = 0;
    return;
  }
  const std::uint32_t payload = blockSize_ - kBlockHeaderSize;
  TBlock block(blockSize_);
  std::uint32_t number = firstBlock;
  std::uint32_t previous = 0;
  std::uint64_t offset = 0;
  std::uint64_t total = 0;
  for (std::uint32_t steps = 0; number != 0; ++steps) {
    if (steps >= GetBlockCount()) RaiseCorrupt();  // more links than blocks: a loop
    LoadBlock(number, block);
    // The back link and the blob ID show that the block belongs at this place in this value's
    // chain, and not to another one.
    if (block.GetBlobID() != blobID || block.GetPrevBlock() != previous) RaiseCorrupt();
    if (steps == 0) {
      if (block.GetBlobLength() < 0) RaiseCorrupt();
      total = static_cast<std::uint64_t>(block.GetBlobLength());
      *blobLength = block.GetBlobLength();
    }
    // Only the last block of a chain may be partly used, and the chain must
    // hold exactly the stored length.
    if (block.GetNextBlock() != 0 && block.GetUsedLength() != payload) RaiseCorrupt();
    if (offset + block.GetUsedLength() > total) RaiseCorrupt();
    visit(number, block, offset);
    offset += block.GetUsedLength();
    previous = number;
    number = block.GetNextBlock();
  }
  // Catches a chain that ends before the stored length is reached.
  if (offset != total) RaiseCorrupt();
}

// The result grows with the blocks actually found, so a damaged length field does not cause a huge
// allocation up front.
std::vector<std::uint8_t> TBlobChains::ReadValue(std::uint32_t firstBlock, std::int32_t blobID) {
  std::vector<std::uint8_t> value;
  std::int32_t length = 0;
  WalkChain(
      firstBlock, blobID,
      [&](std::uint32_t, const TBlock& block, std::uint64_t) {
        const std::size_t at = value.size();
        value.resize(at + block.GetUsedLength());
        block.ReadData(0, block.GetUsedLength(), value.data() + at);
      },
      &length);
  return value;
}

// The range must lie wholly inside the value. The walk goes on to the end of the chain even after
// the range is filled, so the full chain is still checked.
void TBlobChains::ReadValueRange(std::uint32_t firstBlock, std::int32_t blobID,
                                 std::uint64_t offset, std::span<std::uint8_t> destination) {
  std::int32_t length = 0;
  const std::uint64_t end = offset + destination.size();
  bool checked = false;
  WalkChain(
      firstBlock, blobID,
      [&](std::uint32_t, const TBlock& block, std::uint64_t at) {
        // Done on the first visit, since only the first block carries the total length, and before
        // any byte is copied.
        if (!checked) {
          checked = true;
          if (end > static_cast<std::uint64_t>(block.GetBlobLength())) {
            RaiseError(QUARIX_INVALIDBLOBLEN,
                       {.DatabaseName = databaseName_, .TableName = tableName_});
          }
        }
        const std::uint64_t blockEnd = at + block.GetUsedLength();
        if (blockEnd <= offset || at >= end) return;
        // Clips the range to this block. With a payload of 1000, offset 900 and 300 bytes, the
        // first block gives its bytes 900 to 999, and the second gives 0 to 199, which land at
        // destination + 100.
        const std::uint64_t from = std::max(offset, at);
        const std::uint64_t to = std::min(end, blockEnd);
        block.ReadData(static_cast<std::uint32_t>(from - at), static_cast<std::uint32_t>(to - from),
                       destination.data() + (from - offset));
      },
      &length);
  // An empty value has no blocks and visit never runs, so any range that ends past 0 is refused
  // here.
  if (!checked && end > 0) {
    RaiseError(QUARIX_INVALIDBLOBLEN, {.DatabaseName = databaseName_, .TableName = tableName_});
  }
}

// Collects the numbers first and releases them after the walk succeeds, so a damaged chain gives
// up none of its blocks.
void TBlobChains::FreeChain(std::uint32_t firstBlock, std::int32_t blobID) {
  std::vector<std::uint32_t> numbers;
  std::int32_t length = 0;
  WalkChain(
      firstBlock, blobID,
      [&](std::uint32_t number, const TBlock&, std::uint64_t) { numbers.push_back(number); },
      &length);
  for (std::uint32_t number : numbers) ReleaseBlock(number);
}

std::uint32_t TBlobChains::CountFreeBlocks() {
  TBlock block(blockSize_);
  std::uint32_t count = 0;
  for (std::uint32_t number = header_.FreeBlockHead; number != 0; number = block.GetNextBlock()) {
    // The list cannot hold more blocks than the file has; going beyond that means it loops.
    if (count >= GetBlockCount()) RaiseCorrupt();
    LoadBlock(number, block);
    ++count;
  }
  return count;
}

// Trusts the file size over the header's count. With verifyOnly, problems are reported but the
// header stays untouched. Ok turns false for a problem even when it is repaired. The function does
// not resize the file: a trailing partial block is only left out of the returned FileSize.
TBlobHeaderRepair RepairBlobHeader(TBlobHeader& header, std::uint32_t blockSize,
                                   std::uint64_t fileSize, bool verifyOnly, const TRepairLog& log) {
  TBlobHeaderRepair result;
  result.FileSize = fileSize;
  auto report = [&](TLogMessage message) {
    result.Ok = false;
    if (log) log(TLogLine(message).FixedUnless(verifyOnly));
  };
  if (!IsValidBlobBlockSize(blockSize)) RaiseError(QUARIX_HEADERCORRUPT);
  const std::uint64_t body = fileSize > kBlobHeaderSize ? fileSize - kBlobHeaderSize : 0;
  if (body % blockSize != 0) {
    report(TLogMessage::BlobBlocksNotAligned);
    if (!verifyOnly) result.FileSize = fileSize - body % blockSize;
  }
  const std::uint64_t blocks = body / blockSize;
  if (blocks >= INT32_MAX) RaiseError(QUARIX_TABLEFULL);
  // With blocks of 512 bytes, a body of 5220 holds 10 whole blocks and 100 stray bytes, so the
  // next number is 11. A file no longer than its header gives 1.
  const auto next = static_cast<std::uint32_t>(blocks + 1);
  if (header.NextBlockNo != next) {
    report(TLogMessage::BlobBlockCount);
    if (!verifyOnly) header.NextBlockNo = next;
  }
  // Uses the count just repaired, or the header's own count when only verifying.
  const std::uint32_t count = header.NextBlockNo > 0 ? header.NextBlockNo - 1 : 0;
  if (header.FreeBlockHead > count) {
    report(TLogMessage::FreeBlobBlock);
    // Empties the free list; the blocks that were on it still count as part of the file but are no
    // longer offered for reuse.
    if (!verifyOnly) header.FreeBlockHead = 0;
  }
  // Applies to each repair run, even one that found nothing wrong.
  if (!verifyOnly) {
    header.Version = kBlobFileVersion;
    header.HeaderChanged = true;
  }
  return result;
}

}  // namespace quarix
