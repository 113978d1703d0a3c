// What the buffer cache asks of the table that owns it and of the cursor on
// whose behalf a buffer is read. The shared table object and the table cursor
// implement these.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace quarix {

class TBufferedFile;

enum TReadDirection : std::uint8_t {
  rdNone = 0,
  rdForward = 1,
  rdBackward = 2,
};

class TCacheTable {
 public:
  virtual ~TCacheTable() = default;

  // Names carried by the errors the cache raises.
  virtual std::string GetTableName() const = 0;
  virtual std::string GetDatabaseName() const = 0;

  virtual bool InTransaction() const = 0;
  virtual bool IsExclusive() const = 0;
  // The session's settings that steer the cache.
  virtual bool StrictChangeDetection() const = 0;
  virtual bool ForceBufferFlush() const = 0;

  // The table's changed flag of one of its files: set when buffers of the
  // file went to disk or were appended, so its header must be written.
  virtual bool IsChanged(const TBufferedFile& file) const = 0;
  virtual void SetChanged(const TBufferedFile& file) = 0;
  // The folder where a large transaction's changes wait for its commit;
  // empty where they stay in memory.
  virtual std::string SpillFolder() const { return {}; }
};

// How far one read ahead of a cursor may reach, in slots of the file.
struct TReadAheadBounds {
  // Slots the cursor will take: the cache's read-ahead limit.
  std::uint32_t Wanted = 1;
  // Slots one read may span, taken or passed over: what it stages in memory.
  std::uint32_t Span = 1;
  // Longest run of passed-over slots inside one read. Reading through a
  // longer one costs more than the read of its own it saves.
  std::uint32_t Gap = 0;
};

class TCacheCursor {
 public:
  virtual ~TCacheCursor() = default;

  // True when another session or process changed the table; the table's
  // caches have then been dropped and the caller restarts its operation.
  // Either way the table's read lock is held from here to the end of the
  // cursor's operation, so that the read that follows sees no writer.
  virtual bool CheckTableChanged() = 0;
  // Consecutive records still ahead of the cursor in the direction.
  virtual std::uint32_t ReadAheadRecords(TReadDirection direction) = 0;
  // The run of slots, from the current one on in the direction, that one
  // read of the data file covers for the cursor, within the bounds. Slots
  // the cursor will pass over may lie inside it: they come with the same
  // transfer but are not made cached buffers (ReadAheadWanted), so a sparse
  // filter neither fills the cache with records nobody asked for nor pays
  // a buffer for each of them. The cursor may turn the direction when the
  // records it takes next lie the other way.
  virtual std::uint32_t ReadAheadWindow(TReadDirection& direction, const TReadAheadBounds& bounds) {
    return std::min(ReadAheadRecords(direction), bounds.Wanted);
  }
  // Appends, ascending, the slots among first .. first + count - 1 that the
  // cursor will take on its way through the window it counted last; false,
  // with nothing appended, when it takes every one.
  virtual bool ReadAheadWanted(std::uint32_t /*first*/, std::uint32_t /*count*/,
                               std::vector<std::uint32_t>& /*wanted*/) {
    return false;
  }
  // Appends the records the cursor's walk takes after the current one, in
  // the order it takes them, at most limit of them: where they lie all over
  // the file, the cache reads them together under the one change check of
  // the miss that asked for the current one. Nothing by default.
  virtual void WalkAhead(TReadDirection /*direction*/, std::uint32_t /*limit*/,
                         std::vector<std::uint32_t>& /*records*/) {}
  // Blocks of the BLOB being read that are still to come, at most the limit.
  virtual std::uint32_t LimitBlobReadAhead(std::uint32_t limit) = 0;
};

}  // namespace quarix
