#include "engine/core/os/os_locks.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "engine/core/locks/lock_runs.h"
#include "engine/core/os/os_file_handle.h"

namespace quarix {
namespace {

// Why some locks are kept in this process only.
//
// The system checks a new lock against every lock held on the file, so a
// transaction that locks n scattered records pays for n * n / 2 checks: a
// hundred thousand of them take minutes. Yet a lock can only be seen
// through an open file description of the file. While a handle holds a
// write lease, it has the only one there is: the lease is granted only
// then, and anyone else's open waits until the lease is given back. So
// while the lease stands, the handle's new locks are kept in this process
// alone; when someone starts to open the file, a watcher thread hands all
// of them to the system and gives the lease back, and only then does the
// other open return. What the other process finds is exactly what it would
// have found had every lock gone to the system at once. Taking them all
// together costs one lock over their span and one release per gap between
// them, instead of a walk over all the others per lock.
//
// The system gives a lease back by itself when the holder does not answer
// a break within the lease-break time (45 s unless set otherwise): a
// process stopped by a signal or a debugger would let the other open
// return without the kept locks. So, from just before it asks for a lease
// until the last kept lock is with the system, the handle holds a write
// lock on the hand-over marker, which the system keeps whether the process
// runs or not, and every open by the engine waits while another handle
// holds it and gives up as a file in use after a short while (os_files.cpp).
// It costs one lock per lease and one question per open, nothing per lock.
//
// The break of a lease is signalled with this signal, whose default action
// is to be ignored; leases are taken only while nobody handles it, and the
// watcher notices the break by asking, not through the signal.
constexpr int kLeaseSignal = SIGURG;
// Off, every lock goes to the system at once, as on file systems without
// leases.
constexpr bool kKeepLocksUnderLease = true;
// Ranges a handle holds before a lease is worth a system call; doubled
// after each refusal, so a file that others keep open costs a few calls.
constexpr std::int64_t kFirstLeaseAttempt = 64;
// How long an open by someone else may wait for the locks to be handed over.
constexpr auto kLeasePoll = std::chrono::milliseconds(1);

using TFileKey = std::pair<dev_t, ino_t>;

struct TLeaseState {
  std::int64_t held = 0;
  std::int64_t attemptAt = kFirstLeaseAttempt;
  bool leased = false;
  // Ranges the system has not been told of; one owner.
  TLockRuns pending;
};

struct TLockState {
  // Guards everything here; the system calls made under it never wait.
  std::mutex guard;
  std::condition_variable leaseWake;
  std::map<TFileKey, TLockRuns> lists;
  std::unordered_map<const TOSFile*, TLeaseState> handles;
  int leased = 0;
  bool watcherStarted = false;
  // In a forked child: the handles it inherited share their leases with
  // the parent, which alone answers their breaks.
  bool leasesDisabled = false;
  std::uint64_t leasesGranted = 0;
};

TLockState& MakeState() {
  // Never destroyed: the watcher thread may still look at it while the
  // process exits.
  static TLockState* const state = new TLockState;
  // A forked child keeps copies of its parent's handles but none of the
  // parent's locks belong to it, so it starts with empty lists; the guard
  // is held across the fork so the child never inherits it locked
  // mid-change.
  pthread_atfork([] { state->guard.lock(); }, [] { state->guard.unlock(); },
                 [] {
                   state->lists.clear();
                   state->handles.clear();
                   state->leased = 0;
                   state->watcherStarted = false;
                   state->leasesDisabled = true;
                   state->guard.unlock();
                 });
  return *state;
}

TLockState& State() {
  static TLockState& state = MakeState();
  return state;
}

bool ValidRange(std::int64_t offset, std::int64_t length) {
  return offset >= 0 && length > 0 && length <= OS_SHARE_SENTINEL - offset &&
         (offset > OS_HANDOVER_MARKER || offset + (length - 1) < OS_HANDOVER_MARKER);
}

bool SetRangeLock(const TOSFile* file, short type, std::int64_t offset, std::int64_t length) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = offset;
  request.l_len = length;
  return fcntl(file->fd, F_OFD_SETLK, &request) == 0;
}

void EndLease(TLockState& state, const TOSFile* file, TLeaseState& lease) {
  // The marker first: an open that the lease held back must find it free.
  SetRangeLock(file, F_UNLCK, OS_HANDOVER_MARKER, 1);
  fcntl(file->fd, F_SETLEASE, F_UNLCK);
  lease.leased = false;
  --state.leased;
  lease.attemptAt = lease.held + kFirstLeaseAttempt;
}

// Gives the system every range the handle kept to itself, then the lease.
// Called with the guard held, while an open elsewhere waits for it.
void HandOver(TLockState& state, const TOSFile* file, TLeaseState& lease) {
  TLockRuns& pending = lease.pending;
  if (!pending.Empty()) {
    const std::int64_t first = pending.FirstByte();
    const std::int64_t last = pending.LastByte();
    const auto list = state.lists.find({file->device, file->inode});
    // No other open file description exists, so the span is free but for
    // this handle's own ranges. Gaps are given back from the top down:
    // each then splits this handle's lowest system lock in the span, so
    // the system finds it at once. A span over the marker would give the
    // marker back with the gaps, so such a span goes range by range.
    const bool overMarker = first <= OS_HANDOVER_MARKER && OS_HANDOVER_MARKER <= last;
    if (list != state.lists.end() && !overMarker &&
        SetRangeLock(file, F_WRLCK, first, last - first + 1)) {
      std::int64_t unsettled = last;
      list->second.ForEachRunDown(
          first, last, [&](std::int64_t start, std::int64_t end, TLockRuns::TOwner owner) {
            if (owner != file) return;
            end = std::min(end, last);
            if (end < unsettled) SetRangeLock(file, F_UNLCK, end + 1, unsettled - end);
            unsettled = start - 1;
          });
      if (unsettled >= first) SetRangeLock(file, F_UNLCK, first, unsettled - first + 1);
    } else {
      pending.ForEachRunDown(first, last,
                             [file](std::int64_t start, std::int64_t end, TLockRuns::TOwner) {
                               SetRangeLock(file, F_WRLCK, start, end - start + 1);
                             });
    }
    pending.Clear();
  }
  EndLease(state, file, lease);
}

void WatchLeases() {
  TLockState& state = State();
  std::unique_lock<std::mutex> guard(state.guard);
  for (;;) {
    if (state.leased == 0) {
      state.leaseWake.wait(guard);
      continue;
    }
    for (auto& [file, lease] : state.handles)
      if (lease.leased && fcntl(file->fd, F_GETLEASE) != F_WRLCK) HandOver(state, file, lease);
    state.leaseWake.wait_for(guard, kLeasePoll);
  }
}

bool LeaseSignalUnhandled() {
  struct sigaction current {};
  if (sigaction(kLeaseSignal, nullptr, &current) != 0) return false;
  return (current.sa_flags & SA_SIGINFO) == 0 &&
         (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN);
}

void TryLease(TLockState& state, const TOSFile* file, TLeaseState& lease) {
  if (!kKeepLocksUnderLease || state.leasesDisabled) {
    lease.attemptAt = std::numeric_limits<std::int64_t>::max();
    return;
  }
  // Without a watcher nobody would answer a break, so no lease.
  if (!state.watcherStarted) {
    try {
      std::thread(WatchLeases).detach();
      state.watcherStarted = true;
    } catch (...) {
      lease.attemptAt = std::numeric_limits<std::int64_t>::max();
      return;
    }
  }
  const int saved = errno;
  // The marker before the lease: once the lease is granted, an open that
  // returns without the kept locks being with the system finds it held.
  const bool marked = SetRangeLock(file, F_WRLCK, OS_HANDOVER_MARKER, 1);
  if (marked && LeaseSignalUnhandled() && fcntl(file->fd, F_SETSIG, kLeaseSignal) == 0 &&
      fcntl(file->fd, F_SETLEASE, F_WRLCK) == 0) {
    lease.leased = true;
    ++state.leased;
    ++state.leasesGranted;
    state.leaseWake.notify_one();
  } else {
    if (marked) SetRangeLock(file, F_UNLCK, OS_HANDOVER_MARKER, 1);
    lease.attemptAt = std::max(lease.attemptAt, lease.held + 1) * 2;
  }
  errno = saved;
}

}  // namespace

bool OSLockFile(TOSFileHandle handle, std::int64_t offset, std::int64_t length) {
  return OSLockFileRun(handle, offset, length, 1);
}

bool OSLockFileRun(TOSFileHandle handle, std::int64_t offset, std::int64_t unit,
                   std::int64_t count) {
  if (handle == nullptr) {
    errno = EBADF;
    return false;
  }
  if (unit <= 0 || count <= 0 || count > OS_SHARE_SENTINEL / unit ||
      !ValidRange(offset, unit * count)) {
    errno = EINVAL;
    return false;
  }
  const std::int64_t length = unit * count;
  TLockState& state = State();
  std::lock_guard<std::mutex> guard(state.guard);
  TLockRuns& list = state.lists[{handle->device, handle->inode}];
  // In the list at once, taken out again should the system refuse it.
  if (!list.TryAdd(handle, offset, unit, count)) {
    errno = EAGAIN;
    return false;
  }
  // Only a handle with write access holds write locks, which a hand-over
  // takes over a whole span.
  TLeaseState* lease = handle->canWrite ? &state.handles[handle] : nullptr;
  if (lease != nullptr && !lease->leased && lease->held + count >= lease->attemptAt)
    TryLease(state, handle, *lease);
  if (lease != nullptr && lease->leased) {
    lease->pending.Add(nullptr, offset, unit, count);
  } else if (!SetRangeLock(handle, handle->canWrite ? F_WRLCK : F_RDLCK, offset, length)) {
    // A descriptor without write access can only take a read lock; other
    // processes then still see the range as taken by any write lock, and
    // this process excludes itself through the list. The system keeps
    // touching ranges of one description as one lock and splits it again
    // when one of them goes, so a run is as good as its locks one by one.
    list.RemoveRun(handle, offset, unit, count);
    if (list.Empty()) state.lists.erase({handle->device, handle->inode});
    return false;
  }
  if (lease != nullptr) lease->held += count;
  return true;
}

bool OSUnlockFile(TOSFileHandle handle, std::int64_t offset, std::int64_t length) {
  return OSUnlockFileRun(handle, offset, length, 1);
}

bool OSUnlockFileRun(TOSFileHandle handle, std::int64_t offset, std::int64_t unit,
                     std::int64_t count) {
  if (handle == nullptr) {
    errno = EBADF;
    return false;
  }
  TLockState& state = State();
  std::lock_guard<std::mutex> guard(state.guard);
  auto lists = state.lists.find({handle->device, handle->inode});
  if (lists != state.lists.end() && unit > 0 && count > 0) {
    TLockRuns& list = lists->second;
    // Out of the list at once, back in it should the range stay held.
    if (list.RemoveRun(handle, offset, unit, count)) {
      const std::int64_t length = unit * count;
      const auto found = state.handles.find(handle);
      TLeaseState* lease = found == state.handles.end() ? nullptr : &found->second;
      const bool leased = lease != nullptr && lease->leased;
      // Kept in the process, the system never heard of it.
      const bool kept = leased && lease->pending.RemoveRun(nullptr, offset, unit, count);
      if (!kept && leased && count > 1 && lease->pending.Overlaps(offset, offset + (length - 1))) {
        list.Add(handle, offset, unit, count);
        errno = EAGAIN;
        return false;
      }
      if (!kept && !SetRangeLock(handle, F_UNLCK, offset, length)) {
        list.Add(handle, offset, unit, count);
        return false;
      }
      if (list.Empty()) state.lists.erase(lists);
      if (lease != nullptr) {
        lease->held -= count;
        if (lease->leased && lease->pending.Empty()) EndLease(state, handle, *lease);
        if (lease->held == 0 && !lease->leased) lease->attemptAt = kFirstLeaseAttempt;
      }
      return true;
    }
  }
  errno = ENOLCK;
  return false;
}

bool OSRangeLockedElsewhere(TOSFileHandle handle, std::int64_t offset, std::int64_t length) {
  if (handle == nullptr || !ValidRange(offset, length)) return false;
  const std::int64_t last = offset + (length - 1);
  TLockState& state = State();
  std::lock_guard<std::mutex> guard(state.guard);
  const auto lists = state.lists.find({handle->device, handle->inode});
  bool other = false;
  if (lists != state.lists.end())
    lists->second.ForEachRunDown(offset, last,
                                 [&](std::int64_t, std::int64_t, TLockRuns::TOwner owner) {
                                   other = other || owner != handle;
                                 });
  if (other) return true;
  // The system answers for the other processes; this description's own
  // locks never conflict with the question.
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  request.l_start = offset;
  request.l_len = length;
  return fcntl(handle->fd, F_OFD_GETLK, &request) == 0 && request.l_type != F_UNLCK;
}

bool OSLocksLeased(TOSFileHandle handle) {
  TLockState& state = State();
  std::lock_guard<std::mutex> guard(state.guard);
  const auto found = state.handles.find(handle);
  return found != state.handles.end() && found->second.leased;
}

std::uint64_t OSLeasesGranted() {
  TLockState& state = State();
  std::lock_guard<std::mutex> guard(state.guard);
  return state.leasesGranted;
}

void ReleaseInProcessLocks(const TOSFile* file) noexcept {
  TLockState& state = State();
  std::lock_guard<std::mutex> guard(state.guard);
  // Closing the descriptor ends its lease and drops its locks.
  const auto found = state.handles.find(file);
  if (found != state.handles.end()) {
    if (found->second.leased) --state.leased;
    state.handles.erase(found);
  }
  auto lists = state.lists.find({file->device, file->inode});
  if (lists == state.lists.end()) return;
  TLockRuns& list = lists->second;
  list.RemoveOwner(file);
  if (list.Empty()) state.lists.erase(lists);
}

}  // namespace quarix
