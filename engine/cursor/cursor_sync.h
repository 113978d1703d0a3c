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

  // Server side: moves back onto the client's record before a positional
  // request unless the position is known to match.
  void SyncPosition(std::span<const std::uint8_t> clientKey, bool clientBof, bool clientEof);

 private:
  // The table's data, index and BLOB change counts when last seen.
  std::uint32_t savedCounters_[3] = {0, 0, 0};
  TDataCursor& cursor_;
};

}  // namespace quarix
