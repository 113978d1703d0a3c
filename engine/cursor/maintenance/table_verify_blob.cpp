// The BLOB checks of verify and repair: each record's chains, followed link
// by link with the block numbers it reaches marked as used, and the free
// block list, which must stay inside the file and clear of every chain.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/data_table.h"
#include "engine/core/storage/blob_file.h"
#include "engine/core/storage/table_buffers.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/maintenance/maintenance_access.h"
#include "engine/cursor/maintenance/repair_run.h"
#include "engine/cursor/maintenance/table_repair.h"

namespace quarix {

namespace {

// A pinned BLOB block, released when the pin goes.
class TBlockPin {
 public:
  TBlockPin(TDataTable& table, TCacheCursor* cursor, std::uint32_t number) : table_(table) {
    buffer_ = table.GetBlobBlock(cursor, number);
    // The table is held exclusively, so a reload cannot happen; a missing
    // buffer is treated as an unreadable block.
    if (buffer_ == nullptr) RaiseError(QUARIX_MEMOCORRUPT);
  }
  ~TBlockPin() { table_.ReleaseBlobBlock(buffer_); }
  TBlockPin(const TBlockPin&) = delete;
  TBlockPin& operator=(const TBlockPin&) = delete;
  TBlockBuffer* operator->() const noexcept { return buffer_; }

 private:
  TDataTable& table_;
  TBlockBuffer* buffer_ = nullptr;
};

}  // namespace

bool TTableRepair::CheckBlobChain(bool verifyOnly, std::int32_t& firstBlock, bool adoptIDs,
                                  std::int32_t recordID, std::int32_t recordNo,
                                  std::int32_t blobID) {
  TDataCursor& c = cursor_;
  if (firstBlock == 0) return true;
  TDataTable& table = c.Table();
  auto log = [&](TLogMessage message) {
    c.DoLog(TLogLine(message, RecordArgs(recordNo, recordID)).FixedUnless(verifyOnly));
  };
  const std::uint32_t blocks = BlobBlocksInFile();
  if (blobUsed_.size() < std::size_t{blocks} + 1) blobUsed_.resize(std::size_t{blocks} + 1, false);
  if (firstBlock < 0 || static_cast<std::uint32_t>(firstBlock) > blocks ||
      blobUsed_[static_cast<std::uint32_t>(firstBlock)]) {
    log(TLogMessage::BlobOffsetInto);
    if (!verifyOnly) firstBlock = 0;
    return false;
  }
  const auto first = static_cast<std::uint32_t>(firstBlock);
  std::unique_ptr<TBlockPin> held;
  try {
    held = std::make_unique<TBlockPin>(table, &c, first);
  } catch (...) {
    // A block whose own header is unreadable cannot start a chain.
    log(TLogMessage::BlobOffsetInto);
    if (!verifyOnly) firstBlock = 0;
    return false;
  }
  if ((*held)->GetBlobID() != blobID) {
    if (!adoptIDs) {
      log(TLogMessage::BlobOffsetIn);
      if (!verifyOnly) firstBlock = 0;
      return false;
    }
    if (!verifyOnly) (*held)->SetBlobID(blobID);
  }
  if (!verifyOnly && (*held)->GetPrevBlock() != 0) (*held)->SetPrevBlock(0);
  const std::int64_t total = (*held)->GetBlobLength();
  if (total <= 0) {
    log(TLogMessage::BlobSizeMismatch);
    if (!verifyOnly) firstBlock = 0;
    return false;
  }
  blobUsed_[first] = true;
  // The blocks this chain holds, given back if the chain is dropped.
  std::vector<std::uint32_t> chain{first};

  const std::int64_t dataSize = static_cast<std::int64_t>(table.BlobFile().BlockSize()) -
                                static_cast<std::int64_t>(kBlockHeaderSize);
  std::int64_t sum = 0;
  std::uint32_t heldNo = first;
  bool sound = true;
  auto cut = [&](TLogMessage message) {
    log(message);
    if (!verifyOnly) (*held)->SetNextBlock(0);
    sound = false;
  };
  while ((*held)->GetNextBlock() != 0) {
    const std::int64_t expected = std::min(dataSize, std::max<std::int64_t>(total - sum, 0));
    if ((*held)->GetUsedLength() != expected) {
      cut(TLogMessage::BlobBlockSizeOfChain);
      break;
    }
    const std::uint32_t next = (*held)->GetNextBlock();
    if (next < 1 || next > blocks) {
      cut(TLogMessage::BlobIntraBlockPointer);
      break;
    }
    // A link back into this chain, or into another record's, would make two
    // owners of one block or a walk without end.
    if (next == heldNo || blobUsed_[next]) {
      cut(TLogMessage::BlobRecursivePointer);
      break;
    }
    std::unique_ptr<TBlockPin> following;
    try {
      following = std::make_unique<TBlockPin>(table, &c, next);
    } catch (...) {
      cut(TLogMessage::BlobIntraBlockPointer);
      break;
    }
    if ((*following)->GetBlobID() != blobID) {
      if (!adoptIDs) {
        cut(TLogMessage::BlobIntraBlockPointer);
        break;
      }
      if (!verifyOnly) (*following)->SetBlobID(blobID);
    }
    // Only the first block carries the value's length; a length in a later
    // one would make a reader take it for the start of another value.
    if ((*following)->GetBlobLength() != 0) {
      log(TLogMessage::BlobSizeMismatch);
      if (!verifyOnly) (*following)->SetBlobLength(0);
      sound = false;
    }
    sum += (*held)->GetUsedLength();
    if (!verifyOnly && (*following)->GetPrevBlock() != heldNo) (*following)->SetPrevBlock(heldNo);
    held = std::move(following);
    heldNo = next;
    blobUsed_[next] = true;
    chain.push_back(next);
  }
  sum += (*held)->GetUsedLength();
  if (sum != total) {
    log(TLogMessage::BlobSizeMismatch);
    sound = false;
    if (!verifyOnly) {
      held.reset();
      if (sum <= 0 || sum > INT32_MAX) {
        firstBlock = 0;
        for (const std::uint32_t b : chain) blobUsed_[b] = false;
      } else {
        TBlockPin head(table, &c, first);
        head->SetBlobLength(static_cast<std::int32_t>(sum));
      }
    }
  }
  return sound;
}

void TTableRepair::CheckFreeBlobBlocks(TRepairRun& run) {
  TDataCursor& c = cursor_;
  TDataTable& table = c.Table();
  const std::uint32_t blocks = BlobBlocksInFile();
  if (blobUsed_.size() < std::size_t{blocks} + 1) blobUsed_.resize(std::size_t{blocks} + 1, false);
  std::vector<bool> seen(std::size_t{blocks} + 1, false);
  bool broken = false;
  std::uint32_t number = table.BlobFile().Header().FreeBlockHead;
  while (number != 0) {
    if (number > blocks || seen[number] || blobUsed_[number]) {
      broken = true;
      break;
    }
    seen[number] = true;
    try {
      TBlockPin pin(table, &c, number);
      number = pin->GetNextBlock();
    } catch (...) {
      broken = true;
      break;
    }
  }
  if (broken) {
    c.DoLog(run.Fixed(TLogMessage::FreeBlobList));
    run.Result = false;
  }
  // Blocks in no chain and not free are lost to the file: a chain cut by
  // damage, or blocks given up by a commit that was cut before the free
  // list took them. Each repair would otherwise leave more of them.
  bool lost = false;
  if (!broken && run.PassErrors == 0) {
    // Only blocks the file holds: a damaged header may count far more,
    // which its own check reports.
    const std::uint64_t size = table.BlobFile().GetFileSize();
    const std::uint64_t held =
        size > kBlobHeaderSize ? (size - kBlobHeaderSize) / table.BlobFile().BlockSize() : 0;
    const auto last = static_cast<std::uint32_t>(std::min<std::uint64_t>(blocks, held));
    std::uint32_t count = 0;
    for (std::uint32_t b = 1; b <= last; ++b)
      if (!blobUsed_[b] && !seen[b]) ++count;
    if (count > 0) {
      c.DoLog(run.Fixed(TLogMessage::BlobBlocksUnowned, {std::to_string(count)}));
      run.Result = false;
      lost = true;
    }
  }
  if (run.VerifyOnly || !(broken || lost || run.BlobDamage)) return;
  // Blocks of no chain go back on the list; after a record that could not
  // be read nobody knows which blocks its chains hold, so none is reused.
  std::uint32_t head = 0;
  if (run.PassErrors == 0) {
    std::vector<std::uint8_t> image(table.BlobFile().BlockSize(), 0);
    for (std::uint32_t b = blocks; b >= 1; --b) {
      if (blobUsed_[b]) continue;
      TBlockHeader header;
      header.NextBlock = head;
      std::fill(image.begin(), image.end(), std::uint8_t{0});
      SaveBlockHeader(header,
                      std::span<std::uint8_t, kBlockHeaderSize>(image.data(), kBlockHeaderSize));
      try {
        table.BlobFile().WriteBlock(b, image);
        head = b;
      } catch (...) {
        // Its own bytes could not be read in: it is written over unread.
        try {
          table.BlobFile().ReplaceBlockImage(b, image);
          head = b;
        } catch (...) {
          // A block that cannot be written at all stays out of every list.
        }
      }
    }
  } else if (!broken) {
    return;
  }
  table.SetNextFreeBlobBlock(head);
}

}  // namespace quarix
