#include "engine/cursor/append_index_keys.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <queue>
#include <string>
#include <string_view>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/os/os_files.h"
#include "engine/core/os/os_memory.h"
#include "engine/core/storage/index_file.h"
#include "engine/core/util/scope_exit.h"
#include "engine/core/util/scoped_flag.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

namespace {

// What a load holds in memory before it spills, keys and their order
// together: with the cache this is the load's whole working set, whatever
// the number of rows.
constexpr std::size_t kDefaultMemoryLimit = std::size_t{8} << 20;
std::atomic<std::size_t> gMemoryLimit{kDefaultMemoryLimit};
std::atomic<std::uint64_t> gSpilledRuns{0};

// Free memory past this goes back to the system after a load that held
// keys.
constexpr std::size_t kGiveBackBytes = std::size_t{8} << 20;

// The most keys one row holds: one for each index slot.
constexpr std::size_t kRowEntries = 32;

// Each run is read back through a window of this size while they merge.
constexpr std::size_t kRunWindow = std::size_t{256} << 10;

std::uint32_t LoadSlot(const std::uint8_t* entry) noexcept {
  std::uint32_t slot = 0;
  std::memcpy(&slot, entry + 1, sizeof slot);
  return slot;
}

}  // namespace

void TAppendIndexKeys::SetMemoryLimit(std::size_t bytes) noexcept {
  gMemoryLimit.store(bytes != 0 ? bytes : kDefaultMemoryLimit, std::memory_order_relaxed);
}

std::uint64_t TAppendIndexKeys::SpilledRuns() noexcept {
  return gSpilledRuns.load(std::memory_order_relaxed);
}

TAppendIndexKeys::~TAppendIndexKeys() {
  if (cursor_.IsOpen()) cursor_.Table().ForgetPendingKeys(this);
  CloseFile();
}

bool TAppendIndexKeys::CanHold(std::uint8_t n) const {
  if (n == kPrimaryIndexNo || n >= kFullTextIndexNo) return false;
  if (!cursor_.IsOpen() || cursor_.remoteHandle_ != 0 || !cursor_.exclusive_ || cursor_.readOnly_ ||
      cursor_.Directory().IsMemory() || cursor_.InTransaction())
    return false;
  const TIndexDesc& desc = cursor_.Table().GetIndexDesc(n);
  return !desc.Unique && desc.KeySize > 0;
}

bool TAppendIndexKeys::CacheFull() {
  // Index pages take two or three times their size in memory: past half
  // the bound of the keys held, holding them is cheaper than the pages,
  // unless the cache is set larger than that, which it may then fill.
  const TIndexFile& file = cursor_.Table().IndexFile();
  if (pageBound_ == 0)
    pageBound_ =
        std::max<std::uint64_t>(gMemoryLimit.load(std::memory_order_relaxed) / 2,
                                std::uint64_t{file.GetMaxBufferCount()} * file.GetDiskBufferSize());
  return file.KeepsNoMoreDirty() ||
         std::uint64_t{file.GetCacheCount()} * file.GetDiskBufferSize() >= pageBound_;
}

void TAppendIndexKeys::Engage() {
  TDataTable& table = cursor_.Table();
  // The changed pages the index cache kept go to the disk in file order,
  // as the close would write them, and the cache shrinks back to its
  // limit: from here on the keys held are the load's working set, and the
  // indexes still written row by row (the unique ones) write their pages
  // to make room.
  TIndexFile& file = table.IndexFile();
  file.SetKeepsDirty(false);
  file.FlushDirty(false);
  file.Trim();
  std::size_t row = 0;
  for (std::uint32_t n = 1; n <= table.GetIndexCount() && n < kFullTextIndexNo; ++n)
    if (CanHold(static_cast<std::uint8_t>(n))) row += 5 + table.GetIndexDesc(n).KeySize;
  const std::size_t limit = gMemoryLimit.load(std::memory_order_relaxed);
  // The order takes a quarter of the bound, the keys the rest; at least one
  // row fits whatever the bound.
  held_.reserve(std::max(limit / 4 * 3, row));
  offsets_.reserve(std::max<std::size_t>(limit / 4 / sizeof(std::uint32_t), 2 * kRowEntries));
  rowBytes_ = row;
  engaged_ = true;
  everEngaged_ = true;
}

bool TAppendIndexKeys::Hold(std::uint8_t n, std::span<const std::uint8_t> key, std::uint32_t slot) {
  // After a merge failed, what it left is written before anything is held
  // again: keys held meanwhile would come before some it wrote.
  if (writing_ || written_ > 0 || !CanHold(n)) return false;
  const std::uint32_t keySize = cursor_.Table().GetIndexDesc(n).KeySize;
  if (key.size() < keySize) return false;
  if (!engaged_ && !CacheFull()) return false;
  // Another cursor's keys held for the table go in first: one holder at
  // a time.
  TDataTable& table = cursor_.Table();
  if (table.PendingKeysHolder() != this && table.PendingKeysHolder() != nullptr)
    table.WritePendingKeys();
  // A key size changed under held keys would misread them.
  if (keySizes_[n] != 0 && keySizes_[n] != keySize) WritePendingKeys();
  if (!engaged_) Engage();
  if (slot != lastSlot_ || offsets_.empty()) {
    // A new row: what the rows before it held may spill, never a key of
    // the row under way, which its failure takes back. The row must find
    // room for all its keys, so that nothing grows past the bound.
    if (held_.size() + std::max(rowBytes_, EntrySize(n)) > held_.capacity() ||
        offsets_.size() + kRowEntries > offsets_.capacity()) {
      Spill();
      if (!engaged_) Engage();
    }
    lastSlot_ = slot;
    rowStart_ = offsets_.size();
  }
  keySizes_[n] = keySize;
  indexes_ |= 1u << n;
  const std::size_t at = held_.size();
  offsets_.push_back(static_cast<std::uint32_t>(at));
  held_.resize(at + 5 + keySize);
  held_[at] = n;
  std::memcpy(held_.data() + at + 1, &slot, sizeof slot);
  std::memcpy(held_.data() + at + 5, key.data(), keySize);
  table.HoldPendingKeys(this, indexes_);
  return true;
}

void TAppendIndexKeys::DropRow(std::uint32_t slot) noexcept {
  if (offsets_.empty() || slot != lastSlot_) return;
  while (offsets_.size() > rowStart_ && LoadSlot(held_.data() + offsets_.back()) == slot) {
    held_.resize(offsets_.back());
    offsets_.pop_back();
  }
}

void TAppendIndexKeys::SortHeld() {
  const std::uint8_t* base = held_.data();
  std::sort(offsets_.begin(), offsets_.end(), [&](std::uint32_t a, std::uint32_t b) {
    const std::uint8_t* x = base + a;
    const std::uint8_t* y = base + b;
    if (x[0] != y[0]) return x[0] < y[0];
    return std::memcmp(x + 5, y + 5, keySizes_[x[0]]) < 0;
  });
}

bool TAppendIndexKeys::OpenFile() noexcept {
  const std::string dir = cursor_.GetSession().GetPrivateDir();
  // The runs go with the handle, on a close, a failure or the end of the
  // process alike.
  file_ = OSCreateNamelessFile(dir.empty() ? std::string_view(".") : std::string_view(dir));
  fileEnd_ = 0;
  return file_ != OS_INVALID_HANDLE;
}

void TAppendIndexKeys::Spill() {
  if (offsets_.empty()) return;
  // No room for a run (no folder to write in, the disk full): what is held
  // goes into the indexes now, merged with the runs written before, and
  // the load goes on holding.
  if ((file_ == OS_INVALID_HANDLE && !OpenFile()) || !WriteRun()) {
    WritePendingKeys();
    return;
  }
  gSpilledRuns.fetch_add(1, std::memory_order_relaxed);
  held_.clear();
  offsets_.clear();
  rowStart_ = 0;
}

bool TAppendIndexKeys::WriteRun() {
  SortHeld();
  // Written in order through a staging area, not entry by entry.
  std::vector<std::uint8_t> stage;
  stage.reserve(std::min<std::size_t>(held_.size(), kRunWindow));
  const std::uint64_t start = fileEnd_;
  std::uint64_t at = start;
  for (const std::uint32_t offset : offsets_) {
    const std::uint8_t* entry = held_.data() + offset;
    const std::size_t size = EntrySize(entry[0]);
    if (stage.size() + size > kRunWindow) {
      if (!WriteFile(stage.data(), stage.size(), at)) return false;
      at += stage.size();
      stage.clear();
    }
    stage.insert(stage.end(), entry, entry + size);
  }
  if (!WriteFile(stage.data(), stage.size(), at)) return false;
  at += stage.size();
  runs_.push_back({start, at - start});
  fileEnd_ = at;
  return true;
}

bool TAppendIndexKeys::WriteFile(const std::uint8_t* data, std::size_t length,
                                 std::uint64_t offset) noexcept {
  while (length > 0) {
    const auto part = static_cast<std::uint32_t>(std::min<std::size_t>(length, INT32_MAX));
    const std::int32_t wrote = OSWriteFileAt(file_, static_cast<std::int64_t>(offset), data, part);
    if (wrote <= 0) return false;
    data += wrote;
    length -= static_cast<std::size_t>(wrote);
    offset += static_cast<std::uint64_t>(wrote);
  }
  return true;
}

void TAppendIndexKeys::ReadFile(std::uint8_t* data, std::size_t length, std::uint64_t offset) {
  while (length > 0) {
    const auto part = static_cast<std::uint32_t>(std::min<std::size_t>(length, INT32_MAX));
    const std::int32_t read = OSReadFileAt(file_, static_cast<std::int64_t>(offset), data, part);
    if (read <= 0) cursor_.RaiseCursorError(QUARIX_READERR);
    data += read;
    length -= static_cast<std::size_t>(read);
    offset += static_cast<std::uint64_t>(read);
  }
}

void TAppendIndexKeys::InsertEntry(const std::uint8_t* entry) {
  // The merge order is total (every key ends with its record's number), so
  // the entries a failed merge wrote are the first ones again next time.
  if (written_ > 0) {
    --written_;
    ++skipped_;
    return;
  }
  const std::uint8_t n = entry[0];
  if (cursor_.indexNo_ != n) cursor_.SelectIndex(n);
  cursor_.InsertKey(std::span<const std::uint8_t>(entry + 5, keySizes_[n]), LoadSlot(entry));
  ++skipped_;
}

void TAppendIndexKeys::WritePendingKeys() {
  if (writing_) return;
  if (cursor_.IsOpen()) cursor_.Table().ForgetPendingKeys(this);
  if (offsets_.empty() && runs_.empty()) {
    Forget();
    return;
  }
  const TScopedFlag busy(writing_, true);
  const std::uint8_t previous = cursor_.indexNo_;
  // Keys merged in order go to each index's right edge and are not touched
  // again: the pages they fill are written as the cache needs room.
  TIndexFile& file = cursor_.Table().IndexFile();
  file.SetKeepsDirty(false);
  cursor_.SetInsertingInOrder(true);
  const TScopeExit restore([&]() noexcept {
    file.SetKeepsDirty(!engaged_);
    cursor_.SetInsertingInOrder(false);
  });
  skipped_ = 0;
  try {
    Merge();
  } catch (...) {
    // Kept for the next try, which passes over what this one wrote: keys
    // written twice would twin their entries, keys dropped would leave
    // records out of the index.
    written_ = skipped_;
    if (cursor_.IsOpen()) cursor_.Table().HoldPendingKeys(this, indexes_);
    throw;
  }
  Forget();
  if (previous != cursor_.indexNo_ && previous != kNoIndexChosen) cursor_.SelectIndex(previous);
}

void TAppendIndexKeys::Merge() {
  SortHeld();
  if (runs_.empty()) {
    for (const std::uint32_t offset : offsets_) InsertEntry(held_.data() + offset);
    return;
  }
  // Every run through a window of its own, and what is held as one more
  // run, merged by the smallest entry first.
  struct TReader {
    std::vector<std::uint8_t> Window;
    std::size_t At = 0;
    std::size_t Filled = 0;
    std::uint64_t Next = 0;
    std::uint64_t End = 0;
    std::size_t Held = 0;
    bool InMemory = false;
  };
  std::vector<TReader> readers(runs_.size() + 1);
  const auto current = [&](const TReader& r) -> const std::uint8_t* {
    return r.InMemory ? held_.data() + offsets_[r.Held] : r.Window.data() + r.At;
  };
  const auto refill = [&](TReader& r) {
    // The entry cut at the window's end moves to its start first.
    const std::size_t left = r.Filled - r.At;
    std::memmove(r.Window.data(), r.Window.data() + r.At, left);
    const auto more =
        static_cast<std::size_t>(std::min<std::uint64_t>(r.Window.size() - left, r.End - r.Next));
    ReadFile(r.Window.data() + left, more, r.Next);
    r.Next += more;
    r.At = 0;
    r.Filled = left + more;
  };
  // Whether the reader has a whole entry at hand, reading on if needed.
  const auto ready = [&](TReader& r) {
    if (r.InMemory) return r.Held < offsets_.size();
    for (;;) {
      if (r.At < r.Filled && r.Filled - r.At >= EntrySize(r.Window[r.At])) return true;
      if (r.Next >= r.End) {
        if (r.At != r.Filled) cursor_.RaiseCursorError(QUARIX_READERR);
        return false;
      }
      refill(r);
    }
  };
  const auto after = [&](std::size_t a, std::size_t b) {
    const std::uint8_t* x = current(readers[a]);
    const std::uint8_t* y = current(readers[b]);
    if (x[0] != y[0]) return x[0] > y[0];
    return std::memcmp(x + 5, y + 5, keySizes_[x[0]]) > 0;
  };
  std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(after)> next(after);
  for (std::size_t k = 0; k < runs_.size(); ++k) {
    TReader& r = readers[k];
    r.Window.resize(kRunWindow);
    r.Next = runs_[k].Offset;
    r.End = runs_[k].Offset + runs_[k].Length;
    if (ready(r)) next.push(k);
  }
  readers.back().InMemory = true;
  if (ready(readers.back())) next.push(readers.size() - 1);
  while (!next.empty()) {
    const std::size_t k = next.top();
    next.pop();
    TReader& r = readers[k];
    const std::uint8_t* entry = current(r);
    InsertEntry(entry);
    if (r.InMemory)
      ++r.Held;
    else
      r.At += EntrySize(entry[0]);
    if (ready(r)) next.push(k);
  }
}

void TAppendIndexKeys::Close() {
  // A merge that fails here is not tried again: the cursor goes, with the
  // error the index's writing met (the disk full, say), as a flush of its
  // pages failing at the close would go.
  const TScopeExit closed([this]() noexcept {
    Forget();
    CloseFile();
    // A load large enough to hold keys freed far more than the cache it
    // keeps: that goes back to the system, not only to the heap.
    if (everEngaged_ && OSFreeMemoryHeld() > kGiveBackBytes) OSGiveBackFreeMemory();
    everEngaged_ = false;
  });
  WritePendingKeys();
}

void TAppendIndexKeys::Forget() noexcept {
  if (cursor_.IsOpen()) cursor_.Table().ForgetPendingKeys(this);
  held_.clear();
  held_.shrink_to_fit();
  offsets_.clear();
  offsets_.shrink_to_fit();
  runs_.clear();
  indexes_ = 0;
  std::fill(std::begin(keySizes_), std::end(keySizes_), 0u);
  lastSlot_ = 0;
  rowStart_ = 0;
  fileEnd_ = 0;
  written_ = 0;
  engaged_ = false;
  pageBound_ = 0;
  // A remote table, or one whose open failed, has no index file of its own
  // and nothing to keep.
  if (cursor_.IsOpen()) {
    try {
      cursor_.Table().IndexFile().SetKeepsDirty(true);
    } catch (...) {
    }
  }
  // The runs are read: the file starts again empty for the next ones.
  if (file_ != OS_INVALID_HANDLE &&
      (OSSeekFile(file_, OS_SEEK_START, 0) != 0 || !OSTruncateFile(file_)))
    CloseFile();
}

void TAppendIndexKeys::CloseFile() noexcept {
  if (file_ != OS_INVALID_HANDLE) OSCloseFile(file_);
  file_ = OS_INVALID_HANDLE;
}

}  // namespace quarix
