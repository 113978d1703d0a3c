// Whether another open file description holds a lock on a table's region of
// the lock file, asked the way the kernel answers a would-be writer of
// another process.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/core/locks/lock_file.h"
#include "engine/core/locks/table_locks.h"

namespace quarix {

inline bool TableRegionLocked(const std::string& lockFile, std::int32_t slot) {
  const std::optional<TLockRange> range = TableRegionRange(CurrentLockPositions(), slot);
  if (!range) return false;
  const int fd = open(lockFile.c_str(), O_RDWR);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = static_cast<off_t>(range->Offset);
  probe.l_len = static_cast<off_t>(range->Length);
  const bool locked = fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  close(fd);
  return locked;
}

}  // namespace quarix
