// What the buffer cache asks of the table that owns it and of the cursor on
// whose behalf a buffer is read. The shared table object and the table cursor
// implement these.
#pragma once

#include <cstdint>
#include <string>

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
  // Blocks of the BLOB being read that are still to come, at most the limit.
  virtual std::uint32_t LimitBlobReadAhead(std::uint32_t limit) = 0;
};

}  // namespace quarix
