// The BLOB file: its header, the block format, the chains of blocks that hold
// one value, the free-block list and the header repair.
//
// The chain code reads and writes whole block images through `TBlockStore`,
// which the buffered BLOB file implements (with its cache and cipher); tests
// use a store in memory.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/format/table_sizes.h"
#include "engine/core/maintenance_log.h"

namespace quarix {

inline constexpr std::size_t kBlobHeaderSize = 512;
inline constexpr std::uint32_t kBlockHeaderSize = 18;
inline constexpr std::uint8_t kBlobFileVersion = 6;

bool IsValidBlobBlockSize(std::uint32_t blockSize) noexcept;

struct TBlobHeader {
  std::int32_t ChangeCount = 0;
  std::uint8_t Version = 0;
  std::array<std::uint8_t, 16> Signature{};
  std::uint32_t FreeBlockHead = 0;
  std::uint32_t NextBlockNo = 0;
  bool HeaderChanged = false;
};

void SaveBlobHeader(const TBlobHeader& header, std::span<std::uint8_t, kBlobHeaderSize> image);
TBlobHeader LoadBlobHeader(std::span<const std::uint8_t, kBlobHeaderSize> image);

struct TBlockHeader {
  std::uint32_t PrevBlock = 0;
  std::uint32_t NextBlock = 0;
  std::uint16_t UsedLength = 0;
  std::int32_t BlobID = 0;
  std::int32_t BlobLength = 0;
};

void SaveBlockHeader(const TBlockHeader& header, std::span<std::uint8_t, kBlockHeaderSize> image);
TBlockHeader LoadBlockHeader(std::span<const std::uint8_t, kBlockHeaderSize> image);

// One block in memory: its header fields and its data area.
class TBlock {
 public:
  // A block size outside 64 to 65,535 is refused as a corrupt header.
  explicit TBlock(std::uint32_t blockSize);

  std::uint32_t BlockSize() const noexcept { return blockSize_; }
  std::uint32_t DataSize() const noexcept { return blockSize_ - kBlockHeaderSize; }
  bool IsDirty() const noexcept { return dirty_; }
  void SetDirty(bool dirty) noexcept { dirty_ = dirty; }
  void SetErrorNames(std::string tableName, std::string databaseName);

  void Clear();
  void Assign(const TBlock& other);
  // Takes a block image. A used count beyond the data area or a chain link
  // beyond the file's block count raises 8963 and leaves the block cleared.
  void LoadImage(std::span<const std::uint8_t> image, std::uint32_t blockCount);
  // Writes header and data; bytes after the used count are zero.
  void SaveImage(std::span<std::uint8_t> image);

  std::uint16_t GetUsedLength() const noexcept { return header_.UsedLength; }
  void SetUsedLength(std::uint16_t length);
  std::int32_t GetBlobLength() const noexcept { return header_.BlobLength; }
  void SetBlobLength(std::int32_t length);
  std::int32_t GetBlobID() const noexcept { return header_.BlobID; }
  void SetBlobID(std::int32_t id);
  std::uint32_t GetPrevBlock() const noexcept { return header_.PrevBlock; }
  void SetPrevBlock(std::uint32_t block);
  std::uint32_t GetNextBlock() const noexcept { return header_.NextBlock; }
  void SetNextBlock(std::uint32_t block);

  // Copies up to count bytes from offset, no further than the used bytes.
  // A count or range beyond the data area, or an offset past the used
  // bytes, raises 10029.
  std::uint32_t ReadData(std::uint32_t offset, std::uint32_t count,
                         std::uint8_t* destination) const;
  // The used bytes become offset + count; a range beyond the data area
  // raises 10029.
  std::uint32_t WriteData(std::uint32_t offset, std::uint32_t count, const std::uint8_t* source);

 private:
  [[noreturn]] void RaiseBlobLength() const;

  std::uint32_t blockSize_;
  TBlockHeader header_;
  std::vector<std::uint8_t> data_;
  bool dirty_ = false;
  std::string tableName_;
  std::string databaseName_;
};

// Whole block images by 1-based number. Writing block count + 1 appends.
class TBlockStore {
 public:
  virtual ~TBlockStore() = default;
  virtual std::uint32_t GetBlockCount() const = 0;
  virtual void ReadBlock(std::uint32_t block, std::span<std::uint8_t> image) = 0;
  virtual void WriteBlock(std::uint32_t block, std::span<const std::uint8_t> image) = 0;
  // Makes room for block header.NextBlockNo and counts it in the header. A
  // store with a cache appends its buffer here, so that the block exists
  // before it is first written.
  virtual void AppendBlock(TBlobHeader& header);
};

// The chains and the free-block list of one BLOB file, kept in step with the
// header's free-block head and next block number.
class TBlobChains {
 public:
  TBlobChains(TBlobHeader& header, std::uint32_t blockSize, TBlockStore& store);

  void SetErrorNames(std::string tableName, std::string databaseName);

  std::uint32_t GetBlockCount() const noexcept;
  std::uint32_t GetFreeBlockNo() const noexcept;
  void SetFreeBlockHead(std::uint32_t block) noexcept;
  bool IsValidBlockNo(std::uint32_t block) const noexcept;
  // Raises 8961 when the free-block head is not a valid block number.
  void VerifyHeader() const;

  // Takes the head of the free list, or appends a block; returns its number
  // with the block cleared.
  std::uint32_t AllocateBlock(TBlock& block);
  // Sets the block aside: it joins the free list only at ReleaseHeld. Until
  // the records that gave it up are on disk, the file still names it, and a
  // value written into it would destroy what a cut write leaves committed.
  void ReleaseBlock(std::uint32_t number);
  std::size_t HeldCount() const noexcept { return held_.size(); }
  // Puts the blocks set aside on the free list, once the data file no
  // longer refers to them.
  void ReleaseHeld();
  // Forgets them: the header and the records were read back from disk,
  // where the blocks still belong to their chains.
  void DropHeld() noexcept { held_.clear(); }

  // Stores the value as a new chain and returns its first block (0 for an
  // empty value).
  std::uint32_t WriteValue(std::int32_t blobID, std::span<const std::uint8_t> data);
  std::vector<std::uint8_t> ReadValue(std::uint32_t firstBlock, std::int32_t blobID);
  // Bytes offset to offset + count of the value; a range past its length
  // raises 10029.
  void ReadValueRange(std::uint32_t firstBlock, std::int32_t blobID, std::uint64_t offset,
                      std::span<std::uint8_t> destination);
  // Puts every block of the chain on the free list.
  void FreeChain(std::uint32_t firstBlock, std::int32_t blobID);
  // Blocks on the free list; a link outside the file or a loop raises 8963.
  std::uint32_t CountFreeBlocks();

 private:
  [[noreturn]] void RaiseCorrupt() const;
  void LoadBlock(std::uint32_t number, TBlock& block);
  void StoreBlock(std::uint32_t number, TBlock& block);
  // Walks a chain, checking every link, identifier and used count, and
  // calls visit for each block with the value offset of its data.
  void WalkChain(std::uint32_t firstBlock, std::int32_t blobID,
                 const std::function<void(std::uint32_t, const TBlock&, std::uint64_t)>& visit,
                 std::int32_t* blobLength);

  TBlobHeader& header_;
  std::uint32_t blockSize_;
  TBlockStore& store_;
  std::vector<std::uint8_t> image_;
  std::vector<std::uint32_t> held_;
  std::string tableName_;
  std::string databaseName_;
};

struct TBlobHeaderRepair {
  bool Ok = true;
  // The size the file must be cut to; equals the file size when nothing is
  // cut (and always in verify mode).
  std::uint64_t FileSize = 0;
};

// Checks the header against the file size, reporting to the log and fixing
// the header unless verifyOnly. The cut of a partial last block is left to
// the caller, which owns the file.
TBlobHeaderRepair RepairBlobHeader(TBlobHeader& header, std::uint32_t blockSize,
                                   std::uint64_t fileSize, bool verifyOnly, const TRepairLog& log);

}  // namespace quarix
