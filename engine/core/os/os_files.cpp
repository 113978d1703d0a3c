#include "engine/core/os/os_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <new>
#include <thread>

#include "engine/core/os/os_file_handle.h"
#include "engine/core/os/os_locks.h"
#include "engine/core/os/os_paths.h"
#include "engine/core/os/path_routines.h"
#include "platform/db/charset.h"

namespace quarix {
namespace {

constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY;
// How long an open waits for another handle to hand its kept locks to the
// system, and how often it looks.
constexpr auto kHandOverWait = std::chrono::seconds(2);
constexpr auto kHandOverPoll = std::chrono::milliseconds(1);

// Keeps errno across the clean-up calls of a failure path.
void CloseKeepingErrno(int fd) {
  const int saved = errno;
  close(fd);
  errno = saved;
}

struct flock SentinelRequest(short type) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = OS_SHARE_SENTINEL;
  request.l_len = 1;
  return request;
}

// True when another open file description holds any lock on the sentinel.
bool SentinelHeldElsewhere(int fd, bool& held) {
  struct flock probe = SentinelRequest(F_WRLCK);
  if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
  held = probe.l_type != F_UNLCK;
  return true;
}

// The share-mode lock of a new handle. A descriptor without write access
// cannot take a write lock, so an exclusive open of such a file checks that
// nobody holds it and then holds a read lock, which still keeps out every
// later exclusive open, create, delete and rename.
bool TakeShareLock(int fd, bool exclusive, bool canWrite) {
  short type = exclusive ? F_WRLCK : F_RDLCK;
  if (exclusive && !canWrite) {
    bool held = false;
    if (!SentinelHeldElsewhere(fd, held)) return false;
    if (held) {
      errno = EBUSY;
      return false;
    }
    type = F_RDLCK;
  }
  struct flock request = SentinelRequest(type);
  if (fcntl(fd, F_OFD_SETLK, &request) == 0) return true;
  if (errno == EAGAIN || errno == EACCES) errno = EBUSY;
  return false;
}

// Waits while another handle holds the hand-over marker: it still keeps
// locks of this file in its process (os_locks.cpp), which happens only for
// a moment unless that process is stopped. A file in use (EBUSY) when it
// lasts longer than kHandOverWait.
bool HandOverDone(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kHandOverWait;
  for (;;) {
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = OS_HANDOVER_MARKER;
    probe.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
    if (probe.l_type == F_UNLCK) return true;
    if (std::chrono::steady_clock::now() >= deadline) {
      errno = EBUSY;
      return false;
    }
    std::this_thread::sleep_for(kHandOverPoll);
  }
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  return true;
}

bool ReadOnlyByMode(const struct stat& st) {
  constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
  const uid_t user = geteuid();
  // Root may write anything; the write bits are then the only sign of a file
  // meant to stay unchanged.
  if (user == 0) return (st.st_mode & kAnyWrite) == 0;
  if (st.st_uid == user) return (st.st_mode & S_IWUSR) == 0;
  if (st.st_gid == getegid()) return (st.st_mode & S_IWGRP) == 0;
  gid_t groups[NGROUPS_MAX];
  const int count = getgroups(NGROUPS_MAX, groups);
  for (int i = 0; i < count; ++i)
    if (groups[i] == st.st_gid) return (st.st_mode & S_IWGRP) == 0;
  return (st.st_mode & S_IWOTH) == 0;
}

bool ReadOnlyPath(const std::string& path, const struct stat& st) {
  if (ReadOnlyByMode(st)) return true;
  struct statvfs volume;
  return statvfs(path.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
}

TOSFileHandle MakeHandle(int fd, bool readOnly, bool canWrite) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    CloseKeepingErrno(fd);
    return OS_INVALID_HANDLE;
  }
  TOSFile* file = new (std::nothrow) TOSFile;
  if (file == nullptr) {
    close(fd);
    errno = ENOMEM;
    return OS_INVALID_HANDLE;
  }
  file->fd = fd;
  file->readOnly = readOnly;
  file->canWrite = canWrite;
  file->device = st.st_dev;
  file->inode = st.st_ino;
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return file;
}

// Opens a descriptor that keeps the file from being taken over while it is
// deleted or renamed: a write lock on the sentinel when the descriptor can
// write, else a check that nobody holds it. -1 with errno EBUSY when held;
// -2 when the file cannot be opened at all (nothing to check against).
int HoldForRemoval(const std::string& path) {
  bool canWrite = true;
  int fd = open(path.c_str(), O_RDWR | kOpenFlags);
  if (fd < 0) {
    canWrite = false;
    fd = open(path.c_str(), O_RDONLY | kOpenFlags);
    if (fd < 0) return -2;
  }
  if (!TakeShareLock(fd, true, canWrite)) {
    CloseKeepingErrno(fd);
    return -1;
  }
  return fd;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

bool CopyFileContent(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    ssize_t written = 0;
    while (written < n) {
      const ssize_t w = write(to, buffer + written, static_cast<std::size_t>(n - written));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        if (w == 0) errno = ENOSPC;
        return false;
      }
      written += w;
    }
  }
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // File systems without the no-replace flag: a hard link cannot replace
  // either, and the old name goes only once the new one exists.
  if (link(from.c_str(), to.c_str()) == 0) {
    if (unlink(from.c_str()) == 0) return true;
    const int saved = errno;
    unlink(to.c_str());
    errno = saved;
    return false;
  }
  if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS) return false;
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

// A move to another file system: copy into a temporary file beside the
// target, flush it, give it the target name, and only then remove the source.
bool MoveAcross(const std::string& from, const std::string& to) {
  const int source = open(from.c_str(), O_RDONLY | kOpenFlags);
  if (source < 0) return false;
  struct stat st;
  if (fstat(source, &st) != 0) {
    CloseKeepingErrno(source);
    return false;
  }
  std::string temporary = to + ".XXXXXX";
  const int target = mkostemp(temporary.data(), O_CLOEXEC);
  if (target < 0) {
    CloseKeepingErrno(source);
    return false;
  }
  bool ok = CopyFileContent(source, target) && fchmod(target, st.st_mode & 07777) == 0 &&
            fsync(target) == 0;
  CloseKeepingErrno(source);
  if (ok) {
    ok = close(target) == 0 && RenameNoReplace(temporary, to);
  } else {
    CloseKeepingErrno(target);
  }
  if (!ok) {
    const int failure = errno;
    unlink(temporary.c_str());
    errno = failure;
    return false;
  }
  if (unlink(from.c_str()) != 0) {
    // The copy is complete and durable; a source that cannot be removed
    // leaves two copies, never none.
    return false;
  }
  return true;
}

}  // namespace

bool OSFileExists(std::string_view name) { return OSFileAge(name) != -1; }

std::int32_t OSFileAge(std::string_view name) {
  const std::string path = SystemPath(name);
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  struct tm local {};
  const time_t modified = st.st_mtime;
  if (localtime_r(&modified, &local) == nullptr) return -1;
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) return -1;
  const std::uint32_t date =
      static_cast<std::uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  const std::uint32_t time =
      static_cast<std::uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return static_cast<std::int32_t>((date << 16) | time);
}

std::uint8_t OSFileAttributeState(std::string_view name) {
  const std::string path = SystemPath(name);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    errno = ENOENT;
    return OS_ATTR_MISSING;
  }
  return ReadOnlyPath(path, st) ? OS_ATTR_READ_ONLY : OS_ATTR_WRITABLE;
}

TOSFileHandle OSOpenFile(std::string_view name, bool readOnly, bool exclusive, bool, bool) {
  const std::string path = SystemPath(name);
  if (!IsRegularFile(path)) return OS_INVALID_HANDLE;
  bool canWrite = true;
  int fd = open(path.c_str(), O_RDWR | kOpenFlags);
  if (fd < 0) {
    if (!readOnly) return OS_INVALID_HANDLE;
    canWrite = false;
    fd = open(path.c_str(), O_RDONLY | kOpenFlags);
    if (fd < 0) return OS_INVALID_HANDLE;
  }
  // A create, delete or rename needs no such wait: its write lock on the
  // sentinel is refused while any other handle has the file open.
  if (!TakeShareLock(fd, exclusive, canWrite) || !HandOverDone(fd)) {
    CloseKeepingErrno(fd);
    return OS_INVALID_HANDLE;
  }
  return MakeHandle(fd, readOnly, canWrite);
}

TOSFileHandle OSCreateFile(std::string_view name, bool, bool) {
  const std::string path = SystemPath(name);
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      errno = EISDIR;
      return OS_INVALID_HANDLE;
    }
    if (ReadOnlyPath(path, st)) {
      errno = EACCES;
      return OS_INVALID_HANDLE;
    }
  }
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | kOpenFlags, 0666);
  if (fd < 0) return OS_INVALID_HANDLE;
  // Empty the file only once nobody else can have it open.
  if (!TakeShareLock(fd, true, true) || ftruncate(fd, 0) != 0) {
    CloseKeepingErrno(fd);
    return OS_INVALID_HANDLE;
  }
  return MakeHandle(fd, false, true);
}

TOSFileHandle OSCreateNamelessFile(std::string_view folder) {
  std::string path = SystemPath(folder);
  if (path.empty()) path = ".";
  int fd = open(path.c_str(), O_RDWR | O_TMPFILE | kOpenFlags, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without nameless files: a named one, unlinked at once,
    // which a crash between the two calls may leave behind.
    if (path.back() != '/') path += '/';
    path += "quarix-XXXXXX";
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) unlink(path.c_str());
  }
  if (fd < 0) return OS_INVALID_HANDLE;
  return MakeHandle(fd, false, true);
}

bool OSCloseFile(TOSFileHandle handle) {
  if (handle == nullptr) {
    errno = EBADF;
    return false;
  }
  ReleaseInProcessLocks(handle);
  const bool closed = close(handle->fd) == 0;
  delete handle;
  return closed;
}

bool OSDeleteFile(std::string_view name) {
  const std::string path = SystemPath(name);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (ReadOnlyPath(path, st)) {
    errno = EACCES;
    return false;
  }
  const int hold = HoldForRemoval(path);
  if (hold == -1) return false;
  const bool removed = unlink(path.c_str()) == 0;
  if (hold >= 0) CloseKeepingErrno(hold);
  return removed;
}

bool OSRenameFile(std::string_view oldName, std::string_view newName) {
  const std::string from = SystemPath(oldName);
  struct stat source;
  if (lstat(from.c_str(), &source) != 0) return false;
  std::string to = SystemPath(newName);
  struct stat target;
  if (lstat(to.c_str(), &target) == 0) {
    if (target.st_dev != source.st_dev || target.st_ino != source.st_ino) {
      errno = EEXIST;
      return false;
    }
    // The new name is the file itself in another letter case: give it the
    // caller's spelling.
    const std::string spelt = Cp1252ToUtf8(NormalizePathDelimiters(newName));
    const std::size_t slash = spelt.rfind('/');
    to = FolderOf(to) + (slash == std::string::npos ? spelt : spelt.substr(slash + 1));
    if (to == from) return true;
  }
  int hold = -2;
  if (S_ISREG(source.st_mode)) {
    hold = HoldForRemoval(from);
    if (hold == -1) return false;
  }
  bool moved = RenameNoReplace(from, to);
  if (!moved && errno == EXDEV && S_ISREG(source.st_mode)) moved = MoveAcross(from, to);
  if (hold >= 0) CloseKeepingErrno(hold);
  return moved;
}

std::int64_t OSSeekFile(TOSFileHandle handle, int origin, std::int64_t distance) {
  if (handle == nullptr) {
    errno = EBADF;
    return -1;
  }
  std::int64_t base = 0;
  switch (origin) {
    case OS_SEEK_START:
      break;
    case OS_SEEK_CURRENT:
      base = handle->position.load(std::memory_order_relaxed);
      break;
    case OS_SEEK_END: {
      struct stat st;
      if (fstat(handle->fd, &st) != 0) return -1;
      base = st.st_size;
      break;
    }
    default:
      errno = EINVAL;
      return -1;
  }
  std::int64_t target = 0;
  if (__builtin_add_overflow(base, distance, &target) || target < 0) {
    errno = EINVAL;
    return -1;
  }
  handle->position.store(target, std::memory_order_relaxed);
  return target;
}

std::int32_t OSReadFileAt(TOSFileHandle handle, std::int64_t offset, void* buffer,
                          std::uint32_t count) {
  if (handle == nullptr) {
    errno = EBADF;
    return -1;
  }
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  const std::size_t wanted = std::min<std::uint32_t>(count, INT32_MAX);
  std::size_t done = 0;
  while (done < wanted) {
    const ssize_t n = pread(handle->fd, static_cast<char*>(buffer) + done, wanted - done,
                            offset + static_cast<std::int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done == 0) return -1;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int32_t>(done);
}

std::int32_t OSWriteFileAt(TOSFileHandle handle, std::int64_t offset, const void* buffer,
                           std::uint32_t count) {
  if (handle == nullptr || handle->readOnly) {
    errno = EBADF;
    return -1;
  }
  const std::size_t wanted = std::min<std::uint32_t>(count, INT32_MAX);
  if (offset < 0 || offset > INT64_MAX - static_cast<std::int64_t>(wanted)) {
    errno = offset < 0 ? EINVAL : EFBIG;
    return -1;
  }
  std::size_t done = 0;
  while (done < wanted) {
    const ssize_t n = pwrite(handle->fd, static_cast<const char*>(buffer) + done, wanted - done,
                             offset + static_cast<std::int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      if (done == 0) return -1;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int32_t>(done);
}

std::int32_t OSReadFile(TOSFileHandle handle, void* buffer, std::uint32_t count) {
  if (handle == nullptr) {
    errno = EBADF;
    return -1;
  }
  const std::int64_t start = handle->position.load(std::memory_order_relaxed);
  const std::int32_t n = OSReadFileAt(handle, start, buffer, count);
  if (n > 0) handle->position.store(start + n, std::memory_order_relaxed);
  return n;
}

std::int32_t OSWriteFile(TOSFileHandle handle, const void* buffer, std::uint32_t count) {
  if (handle == nullptr) {
    errno = EBADF;
    return -1;
  }
  const std::int64_t start = handle->position.load(std::memory_order_relaxed);
  const std::int32_t n = OSWriteFileAt(handle, start, buffer, count);
  if (n > 0) handle->position.store(start + n, std::memory_order_relaxed);
  return n;
}

bool OSTruncateFile(TOSFileHandle handle) {
  if (handle == nullptr || handle->readOnly) {
    errno = EBADF;
    return false;
  }
  return ftruncate(handle->fd, handle->position.load(std::memory_order_relaxed)) == 0;
}

bool OSFlushFile(TOSFileHandle handle) {
  if (handle == nullptr) {
    errno = EBADF;
    return false;
  }
  return fsync(handle->fd) == 0;
}

void OSListFiles(std::vector<std::string>& list, std::string_view mask, bool withExtension) {
  list.clear();
  const std::string normalized = NormalizePathDelimiters(mask);
  const std::size_t slash = normalized.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : normalized.substr(0, slash + 1);
  const std::string pattern =
      slash == std::string::npos ? normalized : normalized.substr(slash + 1);
  if (pattern.empty()) return;
  const std::string folderPath = folder.empty() ? std::string("./") : SystemPath(folder);
  DIR* dir = opendir(folderPath.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    const std::string diskName = entry->d_name;
    if (diskName.empty() || diskName[0] == '.') continue;  // hidden, and "." and ".."
    struct stat st;
    const std::string full =
        folderPath.back() == '/' ? folderPath + diskName : folderPath + "/" + diskName;
    if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::string name = Utf8ToCp1252(diskName);
    if (Cp1252ToUtf8(name) != diskName) continue;  // not spellable in the engine's code page
    if (!MatchFileMask(name, pattern)) continue;
    list.push_back(withExtension ? name : RemoveFileExt(name, ""));
  }
  closedir(dir);
  std::sort(list.begin(), list.end());
}

}  // namespace quarix
