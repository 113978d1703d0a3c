// Keys of the secondary indexes that an exclusive cursor's append holds back
// and writes later in key order, instead of one descent and insert per row.
//
// Inserted row by row, the keys of an index whose order is not the order of
// the rows (a customer's code, say) land all over the tree: every page of
// it turns dirty again and again, and once the index outgrows the cache the
// load either holds far more pages than the cache or writes and reads back
// a page for nearly every key. Held back and sorted, the keys of each index
// go into the tree one page after another, at its right edge.
//
// Holding starts only once the index file's cache is full and keeps no
// more changed pages, or holds pages of half the bound below or of its own
// limit, the larger: a load whose indexes fit in that goes on inserting row
// by row, and leaves the pages a transaction of the same rows leaves. Only the keys of indexes that
// refuse no key are held: a unique index must refuse a repeated key at the
// row that repeats it, so its keys still go in row by row.
//
// What is held stays within a fixed number of bytes whatever the size of
// the load; past it the held keys are sorted and written as a run to a
// temporary file in the session's private folder, which has no name from
// the moment it is made, so that it goes with the process whatever happens.
// The runs and what is held are merged into the indexes when the cursor
// closes, when anything reads or changes one of those indexes (the table
// asks through TPendingIndexKeys), and when a transaction starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/core/os/os_files.h"
#include "engine/core/transaction_watcher.h"

namespace quarix {

class TDataCursor;

class TAppendIndexKeys final : public TPendingIndexKeys {
 public:
  explicit TAppendIndexKeys(TDataCursor& cursor) noexcept : cursor_(cursor) {}
  ~TAppendIndexKeys();
  TAppendIndexKeys(const TAppendIndexKeys&) = delete;
  TAppendIndexKeys& operator=(const TAppendIndexKeys&) = delete;

  // The append path, for index n's key of the record stored in slot. True
  // when the key is held back; false when it is to be inserted now (the
  // index is unique, the cursor is not a local exclusive one, a transaction
  // runs, the index cache is not full yet). The first key of a row may
  // spill what is held to a run.
  bool Hold(std::uint8_t n, std::span<const std::uint8_t> key, std::uint32_t slot);
  // The append that held keys for slot failed before it was done: its keys,
  // the last ones held, go.
  void DropRow(std::uint32_t slot) noexcept;
  // Writes every key held and in runs into the indexes.
  void WritePendingKeys() override;
  // The cursor closes: what is held is written and the file is closed.
  // Nothing is kept when the writing fails, which is raised.
  void Close();

  // The bytes held in memory before they spill to a run; for tests, which
  // spill after a few rows. 0 restores the default.
  static void SetMemoryLimit(std::size_t bytes) noexcept;
  // Runs spilled since the process started; for tests.
  static std::uint64_t SpilledRuns() noexcept;

 private:
  struct TRun {
    std::uint64_t Offset = 0;
    std::uint64_t Length = 0;
  };
  bool CanHold(std::uint8_t n) const;
  // Whether holding may start (see above).
  bool CacheFull();
  // Reserves the whole bound at once, so that holding never reallocates
  // past it.
  void Engage();
  std::size_t EntrySize(std::uint8_t n) const noexcept { return 5 + keySizes_[n]; }
  // Sorts what is held, in index order and then by key bytes.
  void SortHeld();
  void Spill();
  // False when the file could not be made or written; nothing is raised.
  bool OpenFile() noexcept;
  bool WriteRun();
  bool WriteFile(const std::uint8_t* data, std::size_t length, std::uint64_t offset) noexcept;
  void ReadFile(std::uint8_t* data, std::size_t length, std::uint64_t offset);
  void InsertEntry(const std::uint8_t* entry);
  // Every key held and in runs into the indexes, in key order.
  void Merge();
  void Forget() noexcept;
  void CloseFile() noexcept;

  TDataCursor& cursor_;
  bool engaged_ = false;
  // The bytes of index pages past which holding starts; 0 until the first
  // key asks.
  std::uint64_t pageBound_ = 0;
  // Held keys at some time since the cursor opened.
  bool everEngaged_ = false;
  // Entries side by side: the index number, the slot (4 bytes, as the
  // machine keeps it) and the key.
  std::vector<std::uint8_t> held_;
  std::vector<std::uint32_t> offsets_;
  // The most one row may add to held_: what a new row must find room for.
  std::size_t rowBytes_ = 0;
  std::uint32_t keySizes_[32] = {};
  std::uint32_t indexes_ = 0;
  std::uint32_t lastSlot_ = 0;
  std::size_t rowStart_ = 0;
  std::vector<TRun> runs_;
  std::uint64_t fileEnd_ = 0;
  TOSFileHandle file_ = OS_INVALID_HANDLE;
  bool writing_ = false;
  // Entries the merge under way has passed; after a failed merge, the
  // entries it wrote, which the next one passes over.
  std::size_t skipped_ = 0;
  std::size_t written_ = 0;
};

}  // namespace quarix
