// The BLOB file of a table on disk: its header, enciphered for a table with
// a password, and its blocks through the buffer cache. The file is the block
// store of its chains, so values are written and read through the cache.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/format/blob_format.h"
#include "engine/core/storage/table_buffers.h"
#include "engine/core/storage/table_file.h"

namespace quarix {

class TBlobFile final : public TTableFile, public TBlockStore {
 public:
  // The block size comes from the data header; outside 64 to 65,535 it is
  // refused with 8961.
  TBlobFile(TCacheTable& table, std::uint32_t blockSize, std::string fileName,
            bool inMemory = false, TFileRegistry* registry = nullptr);
  ~TBlobFile() override;

  // A new file, held exclusively until closed: the current version, the
  // engine's signature, no blocks, header changed.
  void CreateFile();
  // Reads and checks the header whatever the verify setting says: the
  // blocks it counts must be in the file and its free-block head among
  // them. The file is closed again when a check fails.
  void Open();
  // For verify and repair: only the version and signature are checked.
  void OpenForRepair();

  const TBlobHeader& Header() const noexcept { return header_; }
  std::uint32_t BlockSize() const noexcept { return blockSize_; }
  // Values as chains of blocks, read and written through the cache.
  TBlobChains& Chains() noexcept { return chains_; }
  const TBlobChains& Chains() const noexcept { return chains_; }

  // The block of that number, pinned; none when the table was changed by
  // another session or process. The next block number appends a cleared
  // block.
  TBlockBuffer* GetBlock(TCacheCursor* cursor, std::uint32_t number, bool readAhead = false);
  void ReleaseBlock(TBlockBuffer* block) noexcept { ReleaseBuffer(block); }
  std::uint32_t GetFreeBlockNo() const noexcept { return chains_.GetFreeBlockNo(); }
  void SetFreeBlockHead(std::uint32_t number) noexcept { chains_.SetFreeBlockHead(number); }
  bool IsValidBlockNo(std::uint32_t number) const noexcept {
    return chains_.IsValidBlockNo(number);
  }

  // For repair: how far the file's blocks, read at that block size, bear it
  // out: every block that reads as part of a value counts, and every chain
  // link that the block it names returns counts twice. A file's length
  // alone proves no block size: one cut at half its blocks measures as
  // blocks of half the size.
  std::uint64_t BlockSizeEvidence(std::uint32_t blockSize);
  // Cuts the file after the header: no blocks, the change counter moved on.
  void Empty();
  // Raises 8961 when the free-block head is not a block of the file.
  void VerifyHeader() const;
  // Logs every problem; unless verifying, fixes the header and cuts a
  // partial block off the end of the file. True when nothing was wrong.
  bool RepairHeader(const TRepairLog& log, bool verifyOnly);

  // --- block store ---
  std::uint32_t GetBlockCount() const override { return GetBufferCount(); }
  void ReadBlock(std::uint32_t block, std::span<std::uint8_t> image) override;
  void WriteBlock(std::uint32_t block, std::span<const std::uint8_t> image) override;
  void AppendBlock(TBlobHeader& header) override;
  // For repair: replaces a block on disk without reading it, where its own
  // bytes cannot be taken into the cache (a link beyond the file). The
  // cache is written and dropped first, so no cached copy outlives it.
  void ReplaceBlockImage(std::uint32_t block, std::span<const std::uint8_t> image);

  // --- kind operations ---
  std::unique_ptr<TBuffer> NewBuffer() override;
  void CheckCanGrow() override;
  void IncBufferCount() override;
  std::uint32_t GetMaxBufferCount() const override;
  std::uint32_t GetReadAheadLimit() const override { return 1; }
  std::uint32_t GetDiskBufferSize() const override { return blockSize_; }
  std::uint32_t GetBufferSize() const override { return blockSize_ - kBlockHeaderSize; }
  std::uint64_t GetFirstBufferOffset() const override { return kBlobHeaderSize; }
  std::uint32_t GetBufferCount() const override;
  std::uint32_t GetChangeCount() const override;
  std::uint32_t GetReadAheadCount(TCacheCursor& cursor, TReadDirection direction) override;
  // Reads the header again and checks it as on opening; a header that fails
  // leaves the one held before.
  void ReadHeader() override;
  bool StoreHeader(bool force) override;
  void IncChangeCount() override;
  std::uint32_t ReadDiskChangeCount() override;

 protected:
  void TakeHeaderCopy(std::span<const std::uint8_t> header) override;

 private:
  void OpenFile(bool forRepair);
  // The file's size, which the header must fit.
  std::uint64_t ReadHeaderImage(std::array<std::uint8_t, kBlobHeaderSize>& image);
  void ReadRepairableHeader();

  std::uint32_t blockSize_;
  TBlobHeader header_;
  TBlobChains chains_;
  bool repairOpen_ = false;
  // What the repair open found wrong and mended in memory, for the header
  // repair to report.
  std::vector<TLogMessage> repairFaults_;
};

}  // namespace quarix
