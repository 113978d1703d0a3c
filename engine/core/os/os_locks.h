// Non-blocking byte-range locks. Between processes they are open-file-
// description locks; inside the process a lock list per file makes two
// handles of one process exclude each other just as two processes do, and
// makes an unlock of a range that is not held fail.
#pragma once

#include <cstdint>

#include "engine/core/os/os_files.h"

namespace quarix {

// The byte that emulates share modes; no lock region may reach it.
inline constexpr std::int64_t OS_SHARE_SENTINEL = INT64_MAX;
// Held (write lock) by a handle that keeps locks in its process under a
// lease, until every one of them is with the system; an open waits while
// another handle holds it (see os_locks.cpp). Engine lock regions lie within
// 2^32 below 2^32 - 1 or 2^63 - 1, far from it, and no lock may cover it.
inline constexpr std::int64_t OS_HANDOVER_MARKER = std::int64_t{1} << 62;

// Locks [offset, offset + length). False at once when any byte is held by
// another handle or by this one, when length <= 0, offset < 0, the range
// reaches the sentinel byte or covers the hand-over marker.
bool OSLockFile(TOSFileHandle handle, std::int64_t offset, std::int64_t length);
// Releases a range this handle locked with exactly this offset and length;
// false when it holds no such lock.
bool OSUnlockFile(TOSFileHandle handle, std::int64_t offset, std::int64_t length);
// `count` locks of `unit` bytes back to back from `offset`, taken or given
// back in one step, each a lock of its own as if taken alone. All or none.
// The unlock also answers false, changing nothing, for a run that is partly
// kept in this process and partly with the system; its locks then go one
// by one.
bool OSLockFileRun(TOSFileHandle handle, std::int64_t offset, std::int64_t unit,
                   std::int64_t count);
bool OSUnlockFileRun(TOSFileHandle handle, std::int64_t offset, std::int64_t unit,
                     std::int64_t count);
// Whether a byte of the range is locked through another handle (another
// process, or another open of this one); takes nothing.
bool OSRangeLockedElsewhere(TOSFileHandle handle, std::int64_t offset, std::int64_t length);

// While no other open of a file exists, a handle that holds many locks
// keeps its new ones in this process and hands them to the system when
// someone opens the file (see os_locks.cpp). For tests and benchmarks:
// whether the handle is doing so now, and how often any handle started to.
bool OSLocksLeased(TOSFileHandle handle);
std::uint64_t OSLeasesGranted();

}  // namespace quarix
