/*
 * Puts a file on one system handle that all its logical handles share, and backs the in-process
 * lock list with system range locks that other processes see. Read, Write and Seek work at the
 * system's file position and hold handleLock_; ReadAt, WriteAt and Flush do without that position
 * and need only a shared hold of handleListLock_. The system handle is set by the first Open or by
 * CreateFile and closed with the last logical handle. Where the locks nest, the order is
 * handleLock_, lockListLock_, handleListLock_.
 */
#include "engine/core/storage/physical_file.h"

#include <algorithm>
#include <cerrno>

#include "engine/core/engine_error.h"
#include "engine/core/os/os_errors.h"
#include "engine/core/os/os_locks.h"
#include "engine/core/os/storage_env.h"
#include "engine/core/pending_no_space.h"

namespace quarix {
namespace {

// Negated so that callers can tell a failure from a handle id, which is 0 or more.
std::int32_t OSFailure() noexcept { return -SetPendingOSError(MapOSError()); }

// A write that moved fewer bytes than asked stopped at a failed system call,
// whose errno is still set: noted for the raise of the write error, with
// whether the disk is full.
void NoteWriteFailure(std::int32_t written, std::uint32_t count) noexcept {
  // The sign is tested first: cast to unsigned, a result of -1 would become 4294967295 and pass as
  // a complete write. Moving 300 of 512 bytes counts as a failure here.
  if (written >= 0 && static_cast<std::uint32_t>(written) >= count) return;
  // Copied at once, since the calls below could change errno before its second use.
  const int error = errno;
  SetPendingOSError(MapOSErrorNumber(error));
  SetPendingNoSpace(error == ENOSPC || error == EDQUOT);
}

}  // namespace

TPhysicalFile::TPhysicalFile() = default;

TPhysicalFile::~TPhysicalFile() { CloseOSHandle(); }

// Does nothing when the handle is already closed, so the destructor may run it after the last
// Close did.
void TPhysicalFile::CloseOSHandle() noexcept {
  TWakeList wake;
  {
    // Lock calls only hold the lock-list section; taking it here keeps them
    // from using a handle that is being closed.
    std::lock_guard<std::mutex> guard(lockListLock_);
    std::lock_guard<std::shared_mutex> list(handleListLock_);
    if (osHandle_ == OS_INVALID_HANDLE) return;
    OSCloseFile(osHandle_);
    osHandle_ = OS_INVALID_HANDLE;
    // Closing the handle released its ranges.
    locks_.Clear();
    // The anchors stood for system locks that went with the handle. One left behind would let
    // TakeSharedByte count a reader on a lock that no longer exists.
    anchors_.clear();
    SignalUnlockAll(wake);
  }
  // Waiters are woken after both locks are released, so that they do not run straight into a lock
  // still held here.
  Wake(wake);
}

// Takes both locks, in the same order as CloseOSHandle, so that neither a lock call nor a
// positioned transfer reads the handle while it changes.
void TPhysicalFile::SetOSHandle(TOSFileHandle handle) noexcept {
  std::lock_guard<std::mutex> guard(lockListLock_);
  std::lock_guard<std::shared_mutex> list(handleListLock_);
  osHandle_ = handle;
}

// Finds the size by seeking to the end, which moves the position shared with Read and Write; a
// caller must Seek before its next transfer there.
std::int64_t TPhysicalFile::GetSize() {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  if (osHandle_ == OS_INVALID_HANDLE) return 0;
  return OSSeekFile(osHandle_, OS_SEEK_END, 0);
}

std::int32_t TPhysicalFile::Open() {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  if (osHandle_ == OS_INVALID_HANDLE) {
    readOnlyAttribute_ = false;
    const std::uint8_t state = OSFileAttributeState(name_);
    if (state == OS_ATTR_MISSING) return OSFailure();
    if (state == OS_ATTR_READ_ONLY) {
      readOnly_ = true;
      readOnlyAttribute_ = true;
    }
    TOSFileHandle handle = OSOpenFile(name_, readOnly_, exclusive_, temporary_, hidden_);
    // A file in use stays in use read-only; asking again would only double
    // the wait for a hand-over that does not come.
    if (handle == OS_INVALID_HANDLE && !readOnly_ && errno != EBUSY) {
      handle = OSOpenFile(name_, true, exclusive_, temporary_, hidden_);
      if (handle != OS_INVALID_HANDLE) readOnly_ = true;
    }
    if (handle == OS_INVALID_HANDLE) return OSFailure();
    // The id comes before SetOSHandle: if none can be had, the system handle is closed again
    // without other threads having seen it.
    const std::int32_t id = AddHandle();
    if (id < 0) {
      OSCloseFile(handle);
      return id;
    }
    SetOSHandle(handle);
    // Remembers the mode actually obtained, which may be read-only although writing was asked for;
    // later opens take it from here.
    osReadOnly_ = readOnly_;
    return id;
  }
  // Later handles share the open handle, so they get its mode, not the one
  // they wished for.
  readOnly_ = osReadOnly_;
  return AddHandle();
}

std::int32_t TPhysicalFile::CreateFile() {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  if (osHandle_ != OS_INVALID_HANDLE) return -QUARIX_OSEACCES;
  TOSFileHandle handle = OSCreateFile(name_, temporary_, hidden_);
  if (handle == OS_INVALID_HANDLE) return OSFailure();
  const std::int32_t id = TBaseFile::CreateFile();
  if (id < 0) {
    OSCloseFile(handle);
    return id;
  }
  SetOSHandle(handle);
  readOnly_ = osReadOnly_ = false;
  readOnlyAttribute_ = false;
  return id;
}

void TPhysicalFile::Close(std::uint32_t handle) {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  TBaseFile::Close(handle);
  if (OpenHandles() == 0) CloseOSHandle();
}

// The disk comes first: if the rename fails there, the base class is never told the new name.
std::int32_t TPhysicalFile::Rename(std::string_view newName) {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  if (!CurrentStorageEnv().Rename(name_, newName)) return OSFailure();
  return TBaseFile::Rename(newName);
}

std::int32_t TPhysicalFile::Delete() {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  if (!OSDeleteFile(name_)) return OSFailure();
  return 0;
}

std::int32_t TPhysicalFile::Read(std::uint32_t handle, void* buffer, std::uint32_t count) {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  if (FindHandle(handle) == nullptr || osHandle_ == OS_INVALID_HANDLE) return 0;
  const std::int64_t position = OSSeekFile(osHandle_, OS_SEEK_CURRENT, 0);
  const std::int32_t n = CurrentStorageEnv().Read(osHandle_, position, buffer, count);
  if (n < 0) SetPendingOSError(MapOSError());
  // The read was given an explicit position, so the shared one is moved on by hand, by the bytes
  // that really came: 100 bytes read at 4096 leave it at 4196. A failed read leaves it where it
  // was.
  if (n > 0) OSSeekFile(osHandle_, OS_SEEK_START, position + n);
  return n;
}

std::int32_t TPhysicalFile::Write(std::uint32_t handle, const void* buffer, std::uint32_t count) {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  if (FindHandle(handle) == nullptr || osHandle_ == OS_INVALID_HANDLE) return 0;
  // A count of 0 asks for a truncation here, while WriteAt takes it as nothing to do.
  if (count == 0) {
    if (CurrentStorageEnv().Truncate(osHandle_)) return 0;
    SetPendingOSError(MapOSError());
    return -1;
  }
  const std::int64_t position = OSSeekFile(osHandle_, OS_SEEK_CURRENT, 0);
  const std::int32_t n = CurrentStorageEnv().Write(osHandle_, position, buffer, count);
  NoteWriteFailure(n, count);
  // A short write moves the position too, past the part that was written.
  if (n > 0) OSSeekFile(osHandle_, OS_SEEK_START, position + n);
  return n;
}

std::int32_t TPhysicalFile::ReadAt(std::uint32_t handle, std::int64_t offset, void* buffer,
                                   std::uint32_t count) {
  // The shared hold keeps the handle, and so the system's handle, open
  // until the transfer is done.
  std::shared_lock<std::shared_mutex> list(handleListLock_);
  if (FindHandle(handle) == nullptr || osHandle_ == OS_INVALID_HANDLE) return 0;
  if (offset < 0) return -1;
  const std::int32_t n = CurrentStorageEnv().Read(osHandle_, offset, buffer, count);
  if (n < 0) SetPendingOSError(MapOSError());
  return n;
}

std::int32_t TPhysicalFile::WriteAt(std::uint32_t handle, std::int64_t offset, const void* buffer,
                                    std::uint32_t count) {
  // Shared with other transfers, exclusive against closing: CloseOSHandle has to wait until this
  // write is done.
  std::shared_lock<std::shared_mutex> list(handleListLock_);
  if (FindHandle(handle) == nullptr || osHandle_ == OS_INVALID_HANDLE) return 0;
  if (offset < 0) return -1;
  if (count == 0) return 0;
  const std::int32_t n = CurrentStorageEnv().Write(osHandle_, offset, buffer, count);
  NoteWriteFailure(n, count);
  return n;
}

bool TPhysicalFile::Flush(std::uint32_t handle) {
  // A flush can take long; transfers of other sessions go on meanwhile.
  std::shared_lock<std::shared_mutex> list(handleListLock_);
  if (FindHandle(handle) == nullptr || osHandle_ == OS_INVALID_HANDLE) return false;
  return CurrentStorageEnv().Flush(osHandle_);
}

// There is one system position for all logical handles, so a seek through one moves the others as
// well. The origin is passed on unchanged, so the kSeekFrom values must agree with the OS_SEEK
// ones.
std::int64_t TPhysicalFile::Seek(std::uint32_t handle, int origin, std::int64_t offset) {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  if (FindHandle(handle) == nullptr || osHandle_ == OS_INVALID_HANDLE) return 0;
  // An unknown origin moves nothing and returns the current position.
  if (origin < kSeekFromStart || origin > kSeekFromEnd)
    return OSSeekFile(osHandle_, OS_SEEK_CURRENT, 0);
  return OSSeekFile(osHandle_, origin, offset);
}

// Enters the range in the list first, so that a refusal there costs no system call, and takes it
// out again if the system refuses. The caller holds lockListLock_, as for the other take and
// give-back methods.
bool TPhysicalFile::TakeRange(std::int64_t offset, std::int64_t length) {
  if (osHandle_ == OS_INVALID_HANDLE) return false;
  if (!InsertLock(offset, length)) return false;
  if (OSLockFile(osHandle_, offset, length)) return true;
  RemoveLock(offset);
  return false;
}

// Returns the length released, or a negative value when the range was not in the list or the
// system kept it.
std::int64_t TPhysicalFile::GiveBackRange(std::int64_t offset) {
  if (osHandle_ == OS_INVALID_HANDLE) return -1;
  // The system releases exactly the range that was locked, whatever length
  // the caller passes.
  const std::int64_t length = RemoveLock(offset);
  if (length < 0 || OSUnlockFile(osHandle_, offset, length)) return length;
  // Still held: back in the list, which nobody saw without it.
  locks_.Add(nullptr, offset, length);
  return -1;
}

// Readers of one group share a single system lock, the anchor, on the byte of the first reader.
// Later readers only enter their own byte in the list and raise the count.
bool TPhysicalFile::TakeSharedByte(std::int64_t offset, std::int64_t group) {
  const auto anchor = std::find_if(anchors_.begin(), anchors_.end(),
                                   [group](const TSharedAnchor& a) { return a.group == group; });
  if (anchor == anchors_.end()) {
    if (!TakeRange(offset, 1)) return false;
    anchors_.push_back({.group = group, .offset = offset, .readers = 1});
    return true;
  }
  if (osHandle_ == OS_INVALID_HANDLE || !InsertLock(offset, 1)) return false;
  ++anchor->readers;
  return true;
}

// The system lock lasts until the last reader leaves, whoever that is. With readers at 100 and 101
// the anchor is 100; if 100 leaves first, only its list entry goes and the count drops to 1.
bool TPhysicalFile::GiveBackSharedByte(std::int64_t offset, std::int64_t group) {
  const auto anchor = std::find_if(anchors_.begin(), anchors_.end(),
                                   [group](const TSharedAnchor& a) { return a.group == group; });
  if (anchor == anchors_.end() || osHandle_ == OS_INVALID_HANDLE) return false;
  const std::int64_t length = RemoveLock(offset);
  if (length < 0) return false;
  if (anchor->readers > 1) {
    --anchor->readers;
    return true;
  }
  // Unlocks the anchor's byte, not the caller's: in that example the reader at 101 releases the
  // system lock on 100.
  if (!OSUnlockFile(osHandle_, anchor->offset, 1)) {
    // Still held: back in the list, which nobody saw without it.
    locks_.Add(nullptr, offset, length);
    return false;
  }
  anchors_.erase(anchor);
  return true;
}

bool TPhysicalFile::TakeRangeRun(std::int64_t offset, std::int64_t unit, std::int64_t count) {
  if (osHandle_ == OS_INVALID_HANDLE) return false;
  if (!TBaseFile::TakeRangeRun(offset, unit, count)) return false;
  if (OSLockFileRun(osHandle_, offset, unit, count)) return true;
  // The system refused, so the list entries just made for the run are withdrawn.
  TBaseFile::GiveBackRangeRun(offset, unit, count);
  return false;
}

bool TPhysicalFile::GiveBackRangeRun(std::int64_t offset, std::int64_t unit, std::int64_t count) {
  if (osHandle_ == OS_INVALID_HANDLE) return false;
  // The system goes first here, as the caller's numbers already describe the run; a failed unlock
  // then leaves the list as it was, with nothing to restore.
  if (!OSUnlockFileRun(osHandle_, offset, unit, count)) return false;
  TBaseFile::GiveBackRangeRun(offset, unit, count);
  return true;
}

bool TPhysicalFile::LockedByOtherProcess(std::int64_t offset, std::int64_t length) {
  // Taken here, so a caller must not hold it already: a std::mutex cannot be locked twice by one
  // thread.
  std::lock_guard<std::mutex> guard(lockListLock_);
  return osHandle_ != OS_INVALID_HANDLE && OSRangeLockedElsewhere(osHandle_, offset, length);
}

}  // namespace quarix
