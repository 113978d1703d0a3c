// How a cursor notices that its table changed under it and finds its place
// again: the change counters it saw last, the check that starts every local
// read, the resynchronisation, and on the server the position sync of a
// client's cursor. The cursor is made of this part (as a base), so callers
// and the lock code name these methods on the cursor.
#pragma once

#include <cstdint>
#include <span>

namespace quarix {

class TDataCursor;

class TCursorSync {
 public:
  explicit TCursorSync(TDataCursor& cursor) noexcept : cursor_(cursor) {}
  TCursorSync(const TCursorSync&) = delete;
  TCursorSync& operator=(const TCursorSync&) = delete;

  void SaveChangeCounters();
  bool CountersChanged() const;
  void ResyncIfChanged();
  // Starts every local read; ReadUnlockTable ends it, also on failure.
  void BeginRead();
  void Resync();
  void Refresh();

  // An append that finds its place again by its own record's key, under the
  // same write lock, needs no resync first: looking up the old place would
  // only lengthen the lock that every other writer waits for. While put
  // off, a resync is only noted; the append makes up for it, and one it
  // could not make up for is owed to the next read.
  void DeferResync(bool defer) noexcept { deferring_ = defer; }
  bool TakeOwedResync() noexcept {
    const bool owed = owed_;
    owed_ = false;
    return owed;
  }
  void OweResync() noexcept { owed_ = true; }

  // Server side: moves back onto the client's record before a positional
  // request unless the position is known to match.
  void SyncPosition(std::span<const std::uint8_t> clientKey, bool clientBof, bool clientEof);

 private:
  // The table's data, index and BLOB change counts when last seen.
  std::uint32_t savedCounters_[3] = {0, 0, 0};
  bool deferring_ = false;
  bool owed_ = false;
  TDataCursor& cursor_;
};

}  // namespace quarix
