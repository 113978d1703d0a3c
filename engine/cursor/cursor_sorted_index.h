// Building an empty index in one pass over the records: every key is made,
// the keys are sorted, and the tree is written bottom-up, page after page,
// instead of by one descent and insert per key.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/os/os_memory.h"
#include "engine/core/storage/index_file.h"

namespace quarix {

class TDataCursor;

// Where a byte-ordered sort keeps each key's first 16 bytes beside it.
struct TKeySortEntry {
  std::uint64_t High;
  std::uint64_t Low;
  std::uint32_t Index;
};

// Record images side by side in large blocks rather than in one vector:
// they take tens of megabytes for a large table, and blocks given back by
// an earlier build or in-memory table come without a fault on every page.
class TRecordImages {
 public:
  // Empties the images and takes their size, at most kLargeBlockSize.
  void Reset(std::uint32_t recordSize) {
    blocks_.clear();
    count_ = 0;
    recordSize_ = recordSize;
    perBlock_ = recordSize == 0 ? 0 : kLargeBlockSize / recordSize;
  }
  // Raises std::bad_alloc when memory runs out.
  void Append(std::span<const std::uint8_t> record) {
    const std::size_t within = count_ % perBlock_;
    if (within == 0) blocks_.push_back(OSAllocateLargeBlock());
    std::copy(record.begin(), record.end(), blocks_.back().get() + within * recordSize_);
    ++count_;
  }
  std::span<const std::uint8_t> operator[](std::size_t n) const {
    return {blocks_[n / perBlock_].get() + (n % perBlock_) * recordSize_, recordSize_};
  }
  std::size_t Size() const noexcept { return count_; }
  // Every image in order, block by block, until f answers false: a build
  // that looks at each once needs none of the divisions of operator[].
  template <typename F>
  bool ForEach(F&& f) const {
    std::size_t left = count_;
    for (const TLargeBlock& block : blocks_) {
      const std::size_t n = std::min(left, perBlock_);
      const std::uint8_t* p = block.get();
      for (std::size_t i = 0; i < n; ++i, p += recordSize_)
        if (!f(std::span<const std::uint8_t>(p, recordSize_))) return false;
      left -= n;
    }
    return true;
  }

 private:
  std::uint32_t recordSize_ = 0;
  std::size_t perBlock_ = 0;
  std::size_t count_ = 0;
  std::vector<TLargeBlock> blocks_;
};

// The live records of a table, read once in slot order, so that several
// indexes built one after the other need not read the table each; and the
// work space of those builds, kept from one to the next: memory the
// process has not touched yet costs a fault on every page, which for a
// large table is as much as the sort.
struct TLiveRecords {
  bool Read = false;
  std::uint32_t RecordSize = 0;
  TRecordImages Images;
  TScratchVector<std::uint32_t> Slots;
  TScratchVector<std::uint8_t> Arena;
  TScratchVector<std::uint32_t> Records;
  TScratchVector<TKeySortEntry> Entries;
  // The other half of a radix sort's moves.
  TScratchVector<TKeySortEntry> Spare;
  TScratchVector<TSortedKey> Keys;
  // Records are removed (a repeated unique key) or the table changed: the
  // next build reads the table again.
  void Forget() {
    Read = false;
    Images.Reset(0);
    Slots = {};
  }
};

// The cursor stands on the index indexNo, which has no keys yet. Answers
// false, with nothing written to the index, when its keys cannot go in that
// way: the full-text index, an index that already has a root, a unique
// index with a repeated key, or a record whose key cannot be made. The
// caller then inserts key by key, which reports those records as it always
// has. Progress is reported as the records are read, in steps above
// lastReported, which keeps the last percent reported so that a key-by-key
// build that follows never reports less. With `shared`, the records read
// are kept there (when they fit) and a later build takes them from there.
bool BuildIndexFromSortedKeys(TDataCursor& cursor, std::uint8_t indexNo, std::int32_t& lastReported,
                              TLiveRecords* shared = nullptr);

}  // namespace quarix
