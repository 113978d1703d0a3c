// What an open file handle of the operating-system layer holds. Shared by
// the file and the lock routines only; callers see an opaque pointer.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>

namespace quarix {

struct TOSFile {
  int fd = -1;
  // Writes are refused: the caller asked for reading only.
  bool readOnly = false;
  // The descriptor has write access, which a write lock needs. A handle the
  // caller asked read-only still gets it when the system allows, so that its
  // locks exclude other processes.
  bool canWrite = false;
  dev_t device = 0;
  ino_t inode = 0;
  // Reads and writes go through pread/pwrite at this position; the caller
  // keeps a seek and its transfer together under its own lock.
  std::atomic<std::int64_t> position{0};
};

// Forgets the in-process locks of a handle that is being closed.
void ReleaseInProcessLocks(const TOSFile* file) noexcept;

}  // namespace quarix
