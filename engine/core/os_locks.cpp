#include "engine/core/os_locks.h"

#include <fcntl.h>
#include <pthread.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "engine/core/lock_runs.h"
#include "engine/core/os_file_handle.h"

namespace quarix {
namespace {

using TFileKey = std::pair<dev_t, ino_t>;

// Guards the lock lists only; the system calls made under it never wait.
std::mutex& LockListGuard() {
  static std::mutex guard;
  return guard;
}

std::map<TFileKey, TLockRuns>& LockLists();

// A forked child keeps copies of its parent's handles but none of the
// parent's locks belong to it, so it starts with empty lists; the guard is
// held across the fork so the child never inherits it locked mid-change.
void RegisterForkHandlers() {
  static const int registered =
      pthread_atfork([] { LockListGuard().lock(); }, [] { LockListGuard().unlock(); },
                     [] {
                       LockLists().clear();
                       LockListGuard().unlock();
                     });
  (void)registered;
}

std::map<TFileKey, TLockRuns>& LockLists() {
  static std::map<TFileKey, TLockRuns> lists;
  return lists;
}

bool ValidRange(std::int64_t offset, std::int64_t length) {
  return offset >= 0 && length > 0 && length <= OS_SHARE_SENTINEL - offset;
}

bool SetRangeLock(const TOSFile* file, short type, std::int64_t offset, std::int64_t length) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = offset;
  request.l_len = length;
  return fcntl(file->fd, F_OFD_SETLK, &request) == 0;
}

}  // namespace

bool OSLockFile(TOSFileHandle handle, std::int64_t offset, std::int64_t length) {
  if (handle == nullptr) {
    errno = EBADF;
    return false;
  }
  if (!ValidRange(offset, length)) {
    errno = EINVAL;
    return false;
  }
  const std::int64_t last = offset + (length - 1);
  RegisterForkHandlers();
  std::lock_guard<std::mutex> guard(LockListGuard());
  TLockRuns& list = LockLists()[{handle->device, handle->inode}];
  if (list.Overlaps(offset, last)) {
    errno = EAGAIN;
    return false;
  }
  // A descriptor without write access can only take a read lock; other
  // processes then still see the range as taken by any write lock, and this
  // process excludes itself through the list.
  if (!SetRangeLock(handle, handle->canWrite ? F_WRLCK : F_RDLCK, offset, length)) {
    if (list.Empty()) LockLists().erase({handle->device, handle->inode});
    return false;
  }
  list.Add(handle, offset, length);
  return true;
}

bool OSUnlockFile(TOSFileHandle handle, std::int64_t offset, std::int64_t length) {
  if (handle == nullptr) {
    errno = EBADF;
    return false;
  }
  std::lock_guard<std::mutex> guard(LockListGuard());
  auto lists = LockLists().find({handle->device, handle->inode});
  if (lists != LockLists().end()) {
    TLockRuns& list = lists->second;
    if (length > 0 && list.Find(handle, offset) == length) {
      if (!SetRangeLock(handle, F_UNLCK, offset, length)) return false;
      list.Remove(handle, offset);
      if (list.Empty()) LockLists().erase(lists);
      return true;
    }
  }
  errno = ENOLCK;
  return false;
}

void ReleaseInProcessLocks(const TOSFile* file) noexcept {
  std::lock_guard<std::mutex> guard(LockListGuard());
  auto lists = LockLists().find({file->device, file->inode});
  if (lists == LockLists().end()) return;
  TLockRuns& list = lists->second;
  list.RemoveOwner(file);
  if (list.Empty()) LockLists().erase(lists);
}

}  // namespace quarix
