/*
 * Keeps a file's handles, size and locked byte ranges in memory; Read and Write here move no
 * bytes, they only advance a handle's position and the size. Handles and size are guarded by
 * handleLock_ and the lock list by lockListLock_, so a thread that sleeps for a range does not
 * hold up reads and writes. A waiting lock samples the unlock count, tries the range, then sleeps
 * until the count moves, a time slice ends or waits are cancelled for the whole process.
 */
#include "engine/core/base_file.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

#include "engine/core/error_codes.h"

namespace quarix {
namespace {

constexpr std::size_t kInitialHandleCapacity = 64;
// HandleCount reports the number in 16 bits; a cap of 65535 keeps that cast exact.
constexpr std::size_t kMaxHandles = std::numeric_limits<std::uint16_t>::max();
// Handle ids travel as positive 32-bit results.
constexpr std::uint32_t kMaxHandleId = std::numeric_limits<std::int32_t>::max();
// The byte that emulates share modes on disk; no lock may reach it, in
// memory either, so both kinds of file accept the same ranges.
constexpr std::int64_t kLockLimit = std::numeric_limits<std::int64_t>::max();

}  // namespace

TBaseFile::TBaseFile() = default;
TBaseFile::~TBaseFile() = default;

std::uint16_t TBaseFile::HandleCount() {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  return static_cast<std::uint16_t>(handles_.size());
}

TBaseFile::THandleEntry* TBaseFile::FindHandle(std::uint32_t handle) noexcept {
  for (THandleEntry& entry : handles_)
    if (entry.id == handle) return &entry;
  return nullptr;
}

std::int32_t TBaseFile::AddHandle() {
  // Ids are not reused: the counter only rises, so the id of a closed handle finds nothing instead
  // of a later opener's position. Once the counter reaches its limit, adding fails even when slots
  // are free.
  if (handles_.size() >= kMaxHandles || lastHandleId_ >= kMaxHandleId) return -QUARIX_OSEMFILE;
  if (handles_.capacity() == 0) handles_.reserve(kInitialHandleCapacity);
  ++lastHandleId_;
  handles_.push_back({lastHandleId_, 0});
  return static_cast<std::int32_t>(lastHandleId_);
}

std::int64_t TBaseFile::GetSize() {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  return size_;
}

std::int32_t TBaseFile::CreateFile() {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  const std::int32_t handle = AddHandle();
  // The size is reset only once a handle exists, so a failed create leaves it as it was.
  if (handle > 0) size_ = 0;
  return handle;
}

std::int32_t TBaseFile::Open() {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  return AddHandle();
}

void TBaseFile::Close(std::uint32_t handle) {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  auto found = std::find_if(handles_.begin(), handles_.end(),
                            [handle](const THandleEntry& entry) { return entry.id == handle; });
  if (found != handles_.end()) handles_.erase(found);
}

std::int32_t TBaseFile::Rename(std::string_view newName) {
  name_ = newName;
  return 0;
}

std::int32_t TBaseFile::Delete() { return 0; }

std::int32_t TBaseFile::Read(std::uint32_t handle, void*, std::uint32_t count) {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  THandleEntry* entry = FindHandle(handle);
  if (entry == nullptr || entry->position < 0 || entry->position > size_) return 0;
  // With size 100 and position 90, a request for 20 gives min(20, 10) = 10 and leaves the position
  // at 100. The last bound keeps the count within the signed result.
  const std::int64_t n =
      std::min<std::int64_t>({static_cast<std::int64_t>(count), size_ - entry->position,
                              std::numeric_limits<std::int32_t>::max()});
  entry->position += n;
  return static_cast<std::int32_t>(n);
}

std::int32_t TBaseFile::Write(std::uint32_t handle, const void*, std::uint32_t count) {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  THandleEntry* entry = FindHandle(handle);
  if (entry == nullptr || entry->position < 0) return 0;
  const std::int64_t n = std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max());
  // The size follows the position both ways: in a file of 100 bytes, position 50 cuts it to 50 and
  // position 150 lengthens it to 150.
  if (n == 0) {
    size_ = entry->position;
    return 0;
  }
  entry->position += n;
  // Writing inside the file leaves the size alone; starting past the end is accepted, unlike in
  // Read, and extends the file to the new position.
  size_ = std::max(size_, entry->position);
  return static_cast<std::int32_t>(n);
}

bool TBaseFile::Flush(std::uint32_t) { return true; }

std::int64_t TBaseFile::Seek(std::uint32_t handle, int origin, std::int64_t offset) {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  THandleEntry* entry = FindHandle(handle);
  if (entry == nullptr) return 0;
  // Wrapping arithmetic: a wild offset gives a wild position, which reads
  // and writes then refuse, never undefined behaviour.
  switch (origin) {
    case kSeekFromStart:
      entry->position = offset;
      break;
    case kSeekFromCurrent:
      entry->position = static_cast<std::int64_t>(static_cast<std::uint64_t>(entry->position) +
                                                  static_cast<std::uint64_t>(offset));
      break;
    case kSeekFromEnd:
      entry->position = static_cast<std::int64_t>(static_cast<std::uint64_t>(size_) +
                                                  static_cast<std::uint64_t>(offset));
      break;
    default:
      break;
  }
  return entry->position;
}

bool TBaseFile::InsertLock(std::int64_t offset, std::int64_t length) {
  // The length is compared with the room left after the offset, because offset + length could
  // overflow.
  if (offset < 0 || length <= 0 || length > kLockLimit - offset) return false;
  // Passes the last byte, not the one after it: offset 10 and length 5 give 10 and 14.
  if (locks_.Overlaps(offset, offset + (length - 1))) return false;
  locks_.Add(nullptr, offset, length);
  return true;
}

std::int64_t TBaseFile::LockedLength(std::int64_t offset) const {
  return locks_.Find(nullptr, offset);
}

std::int64_t TBaseFile::RemoveLock(std::int64_t offset) { return locks_.Remove(nullptr, offset); }

bool TBaseFile::LockRange(std::int64_t offset, std::int64_t length) {
  std::lock_guard<std::mutex> guard(lockListLock_);
  return InsertLock(offset, length);
}

bool TBaseFile::UnlockRange(std::int64_t offset, std::int64_t) {
  std::lock_guard<std::mutex> guard(lockListLock_);
  if (RemoveLock(offset) < 0) return false;
  // Signalled only after a real removal and still under the same lock, so the list and the unlock
  // count change together.
  SignalUnlock();
  return true;
}

namespace {

std::atomic<bool> lockWaitsCancelled{false};

// A waiter for a range of this process wakes at least this often to see
// whether waits were cancelled.
constexpr std::chrono::milliseconds kLockWaitSlice{200};

}  // namespace

void TBaseFile::SignalUnlock() noexcept {
  ++unlocks_;
  // All waiters are woken because they may want different ranges; each one tries its own again.
  unlocked_.notify_all();
}

std::uint64_t TBaseFile::UnlockCount() {
  std::lock_guard<std::mutex> guard(lockListLock_);
  return unlocks_;
}

void TBaseFile::WaitForUnlock(std::uint64_t seen, std::int64_t offset, std::int64_t length,
                              TLockDeadline deadline, std::uint16_t pollMs) {
  std::unique_lock<std::mutex> guard(lockListLock_);
  const auto now = std::chrono::steady_clock::now();
  // Repeats the range checks of InsertLock so the end is computed only when it cannot overflow; an
  // invalid range counts as not held here.
  const bool heldHere = length > 0 && offset >= 0 && length <= kLockLimit - offset &&
                        locks_.Overlaps(offset, offset + (length - 1));
  // A range held in this process is freed with a signal, so a long slice costs no delay. Otherwise
  // no signal may come and the poll interval decides, raised to 1 ms so that 0 does not spin.
  const auto slice =
      heldHere ? kLockWaitSlice : std::chrono::milliseconds(std::max<std::uint16_t>(pollMs, 1));
  // The condition is tested before sleeping, so an unlock that came after `seen` was sampled
  // returns at once.
  unlocked_.wait_until(guard, std::min(deadline, now + slice),
                       [&] { return unlocks_ != seen || lockWaitsCancelled.load(); });
}

bool TBaseFile::LockRangeWaiting(std::int64_t offset, std::int64_t length, std::uint32_t totalMs,
                                 std::uint16_t pollMs) {
  const TLockDeadline deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
  for (;;) {
    const std::uint64_t seen = UnlockCount();
    // The attempt comes before the deadline test, so a total of 0 ms still tries once, and a free
    // range can be taken even after waits were cancelled.
    if (LockRange(offset, length)) return true;
    if (lockWaitsCancelled.load() || std::chrono::steady_clock::now() >= deadline) return false;
    WaitForUnlock(seen, offset, length, deadline, pollMs);
  }
}

void TBaseFile::CancelLockWaits() noexcept {
  lockWaitsCancelled = true;
  // Waiters see the flag within one wait slice.
}

bool TBaseFile::LockWaitsCancelled() noexcept { return lockWaitsCancelled.load(); }

}  // namespace quarix
