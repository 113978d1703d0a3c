#include "engine/core/storage/base_file.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <thread>

#include "engine/core/error_codes.h"
#include "engine/core/storage/lock_timeline.h"
#include "engine/core/util/scope_exit.h"
#include "engine/core/util/short_section.h"

namespace quarix {
namespace {

constexpr std::size_t kInitialHandleCapacity = 64;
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
  if (handles_.size() >= kMaxHandles || lastHandleId_ >= kMaxHandleId) return -QUARIX_OSEMFILE;
  std::lock_guard<std::shared_mutex> list(handleListLock_);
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
  if (found == handles_.end()) return;
  std::lock_guard<std::shared_mutex> list(handleListLock_);
  handles_.erase(found);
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
  if (n == 0) {
    size_ = entry->position;
    return 0;
  }
  entry->position += n;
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

std::int32_t TBaseFile::ReadAt(std::uint32_t handle, std::int64_t offset, void* buffer,
                               std::uint32_t count) {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  if (Seek(handle, kSeekFromStart, offset) != offset) return -1;
  return Read(handle, buffer, count);
}

std::int32_t TBaseFile::WriteAt(std::uint32_t handle, std::int64_t offset, const void* buffer,
                                std::uint32_t count) {
  std::lock_guard<std::recursive_mutex> guard(handleLock_);
  if (Seek(handle, kSeekFromStart, offset) != offset) return -1;
  // A count of 0 would end the file at the offset.
  if (count == 0) return 0;
  return Write(handle, buffer, count);
}

std::uint8_t* TBaseFile::WriteRoom(std::int64_t, std::uint32_t) { return nullptr; }

bool TBaseFile::InsertLock(std::int64_t offset, std::int64_t length) {
  if (offset < 0 || length <= 0 || length > kLockLimit - offset) return false;
  return locks_.TryAdd(nullptr, offset, length);
}

std::int64_t TBaseFile::RemoveLock(std::int64_t offset) { return locks_.Remove(nullptr, offset); }

bool TBaseFile::TakeRange(std::int64_t offset, std::int64_t length) {
  return InsertLock(offset, length);
}

std::int64_t TBaseFile::GiveBackRange(std::int64_t offset) { return RemoveLock(offset); }

bool TBaseFile::TakeRangeRun(std::int64_t offset, std::int64_t unit, std::int64_t count) {
  if (offset < 0 || unit <= 0 || count <= 0 || count > (kLockLimit - offset) / unit) return false;
  return locks_.TryAdd(nullptr, offset, unit, count);
}

bool TBaseFile::GiveBackRangeRun(std::int64_t offset, std::int64_t unit, std::int64_t count) {
  return locks_.RemoveRun(nullptr, offset, unit, count);
}

bool TBaseFile::TakeSharedByte(std::int64_t offset, std::int64_t) { return InsertLock(offset, 1); }

bool TBaseFile::GiveBackSharedByte(std::int64_t offset, std::int64_t) {
  return RemoveLock(offset) >= 0;
}

bool TBaseFile::LockRange(std::int64_t offset, std::int64_t length) {
  const auto guard = TakeShortSection(lockListLock_);
  return TakeRange(offset, length);
}

bool TBaseFile::UnlockRange(std::int64_t offset, std::int64_t) {
  TWakeList wake;
  {
    const auto guard = TakeShortSection(lockListLock_);
    const std::int64_t length = GiveBackRange(offset);
    if (length < 0) return false;
    if (length > 1) lock_timeline::RegionFreed();
    SignalUnlock(offset, offset + (length - 1), wake);
  }
  Wake(wake);
  return true;
}

bool TBaseFile::UnlockSharedByte(std::int64_t offset, std::int64_t group) {
  TWakeList wake;
  {
    const auto guard = TakeShortSection(lockListLock_);
    if (!GiveBackSharedByte(offset, group)) return false;
    SignalUnlock(offset, offset, wake);
  }
  Wake(wake);
  return true;
}

bool TBaseFile::LockRangeRun(std::int64_t offset, std::int64_t unit, std::int64_t count) {
  const auto guard = TakeShortSection(lockListLock_);
  return TakeRangeRun(offset, unit, count);
}

bool TBaseFile::UnlockRangeRun(std::int64_t offset, std::int64_t unit, std::int64_t count) {
  TWakeList wake;
  {
    const auto guard = TakeShortSection(lockListLock_);
    if (!locks_.HoldsRun(nullptr, offset, unit, count) || !GiveBackRangeRun(offset, unit, count))
      return false;
    SignalUnlock(offset, offset + (unit * count - 1), wake);
  }
  Wake(wake);
  return true;
}

namespace {

std::atomic<bool> lockWaitsCancelled{false};

// A waiter wakes at least this often to see whether waits were cancelled.
constexpr std::chrono::milliseconds kLockWaitSlice{200};
// How long a newcomer stays off a range that an earlier waiter wants. A
// reader that holds one table's byte and asks for another's behind a writer
// that waits for the first would otherwise wait for the writer's whole time.
constexpr std::chrono::milliseconds kLongestDeference{50};
// How long a waiter woken ahead of the unlock stays awake for it: about a
// table write's hold; a holder that takes longer is waited for asleep.
constexpr std::chrono::microseconds kLongestAheadWait{200};

// Awake, until the waiter is woken, waits are cancelled or `until`;
// yielding, so that on a crowded machine the holder gets the processor.
template <class TWaiter>
bool AwaitWake(const TWaiter& waiter, std::chrono::steady_clock::time_point until) {
  const auto since =
      lock_timeline::On() ? lock_timeline::TClock::now() : lock_timeline::TClock::time_point{};
  bool woken = false;
  while (!(woken = waiter.woken.load(std::memory_order_acquire)) &&
         !lockWaitsCancelled.load(std::memory_order_relaxed) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  if (lock_timeline::On())
    lock_timeline::Add(woken ? lock_timeline::kAheadSpin : lock_timeline::kAheadSpinInVain,
                       lock_timeline::TClock::now() - since);
  return woken;
}

bool ValidLockRange(std::int64_t offset, std::int64_t length) noexcept {
  return offset >= 0 && length > 0 && length <= kLockLimit - offset;
}

bool Overlap(std::int64_t first, std::int64_t last, std::int64_t otherFirst,
             std::int64_t otherLast) noexcept {
  return first <= otherLast && otherFirst <= last;
}

}  // namespace

struct TBaseFile::TLockWaiter {
  std::int64_t first = 0;
  std::int64_t last = -1;
  std::condition_variable wake;
  bool signalled = false;
  // Woken while the range is still held, to be running when it goes.
  bool ahead = false;
  lock_timeline::TClock::time_point signalledAt{};
  lock_timeline::TClock::time_point notifiedAt{};
  // Set as the wake is given, at the end of the unlocker's batch.
  std::atomic<bool> woken{false};
};

bool TBaseFile::DeferTo(const TLockWaiter* self, std::int64_t first, std::int64_t last) const {
  // Only to one that wants more: readers of single bytes give way to the
  // writer that waits for the whole region around them, while waiters for
  // the same kind of range race, so that the range is never left idle while
  // the one woken for it is still being scheduled.
  for (const auto& waiter : waiters_) {
    if (waiter.get() == self) return false;
    if (Overlap(first, last, waiter->first, waiter->last) &&
        waiter->last - waiter->first > last - first)
      return true;
  }
  return false;
}

void TBaseFile::SignalUnlock(std::int64_t first, std::int64_t last, TWakeList& wake) {
  // One waiter for a range, not a crowd: those behind another that wants
  // some of their bytes would only find it taken again.
  for (std::size_t i = 0; i < waiters_.size(); ++i) {
    TLockWaiter& waiter = *waiters_[i];
    if (waiter.signalled || !Overlap(first, last, waiter.first, waiter.last)) continue;
    // A writer whose region readers of this process still hold would only
    // find it taken and sleep again; the last of them to go wakes it.
    if (locks_.Overlaps(waiter.first, waiter.last)) continue;
    bool behind = false;
    for (std::size_t j = 0; j < i && !behind; ++j)
      behind = Overlap(waiter.first, waiter.last, waiters_[j]->first, waiters_[j]->last);
    if (behind) continue;
    waiter.signalled = true;
    if (lock_timeline::On()) waiter.signalledAt = lock_timeline::TClock::now();
    wake.push_back(waiters_[i]);
  }
}

void TBaseFile::SignalUnlockAll(TWakeList& wake) {
  for (const auto& waiter : waiters_) {
    waiter->signalled = true;
    wake.push_back(waiter);
  }
}

namespace {

thread_local TBaseFile::TWakeBatch* tWakeBatch = nullptr;

}  // namespace

TBaseFile::TWakeBatch::TWakeBatch() noexcept : outermost_(tWakeBatch == nullptr) {
  if (outermost_) tWakeBatch = this;
}

TBaseFile::TWakeBatch::~TWakeBatch() {
  if (!outermost_) return;
  tWakeBatch = nullptr;
  // A waiter left the queue when it took its range or gave up, but keeps
  // its condition alive through the shared pointer; a late wake is harmless.
  for (const auto& waiter : held_) {
    if (lock_timeline::On()) waiter->notifiedAt = lock_timeline::TClock::now();
    waiter->woken.store(true, std::memory_order_release);
    waiter->wake.notify_one();
  }
}

void TBaseFile::Wake(const TWakeList& wake) noexcept {
  if (wake.empty()) return;
  if (tWakeBatch != nullptr) {
    try {
      tWakeBatch->held_.insert(tWakeBatch->held_.end(), wake.begin(), wake.end());
      return;
    } catch (...) {
      // Without room to keep them, they are woken now.
    }
  }
  for (const auto& waiter : wake) {
    if (lock_timeline::On()) waiter->notifiedAt = lock_timeline::TClock::now();
    waiter->woken.store(true, std::memory_order_release);
    waiter->wake.notify_one();
  }
}

void TBaseFile::LeaveQueue(const TLockWaiter& self, bool withLock, TWakeList& wake) {
  const auto found = std::find_if(waiters_.begin(), waiters_.end(),
                                  [&](const auto& waiter) { return waiter.get() == &self; });
  if (found == waiters_.end()) return;
  waiters_.erase(found);
  if (!withLock) SignalUnlock(self.first, self.last, wake);
}

bool TBaseFile::LockRangeWaiting(std::int64_t offset, std::int64_t length, TLockDeadline deadline,
                                 std::uint16_t pollMs) {
  return LockRangeWaiting([offset] { return offset; }, length, deadline, pollMs);
}

bool TBaseFile::LockRangeWaiting(const std::function<std::int64_t()>& drawOffset,
                                 std::int64_t length, TLockDeadline deadline,
                                 std::uint16_t pollMs) {
  return LockWaiting(drawOffset, length, kNoGroup, deadline, pollMs);
}

bool TBaseFile::LockSharedByteWaiting(const std::function<std::int64_t()>& drawOffset,
                                      std::int64_t group, TLockDeadline deadline,
                                      std::uint16_t pollMs) {
  return LockWaiting(drawOffset, 1, group, deadline, pollMs);
}

bool TBaseFile::LockWaiting(const std::function<std::int64_t()>& drawOffset, std::int64_t length,
                            std::int64_t group, TLockDeadline deadline, std::uint16_t pollMs) {
  TWakeList wake;
  std::shared_ptr<TLockWaiter> self;
  bool taken = false;
  {
    const auto askedAt =
        lock_timeline::On() ? lock_timeline::TClock::now() : lock_timeline::TClock::time_point{};
    auto guard = TakeShortSection(lockListLock_);
    if (lock_timeline::On())
      lock_timeline::Add(lock_timeline::kSectionWait, lock_timeline::TClock::now() - askedAt);
    TScopeExit leave([&] {
      if (self) LeaveQueue(*self, taken, wake);
    });
    const auto deferUntil = std::chrono::steady_clock::now() + kLongestDeference;
    // Called as a range is taken: the one that its give back would let in,
    // if it waits for this holder alone (a writer woken by each reader that
    // comes would only find the next one there), is woken now, so that it
    // is running when the range goes. One at a time for a range.
    auto wakeSuccessor = [&](std::int64_t first, std::int64_t lastByte) {
      for (std::size_t i = 0; i < waiters_.size(); ++i) {
        TLockWaiter& waiter = *waiters_[i];
        if (&waiter == self.get() || !Overlap(first, lastByte, waiter.first, waiter.last)) continue;
        if (waiter.ahead) return;
        if (waiter.signalled || waiter.first < first || waiter.last > lastByte) continue;
        bool behind = false;
        for (std::size_t j = 0; j < i && !behind; ++j)
          behind = waiters_[j] != self &&
                   Overlap(waiter.first, waiter.last, waiters_[j]->first, waiters_[j]->last);
        if (behind) continue;
        waiter.ahead = true;
        if (lock_timeline::On()) waiter.signalledAt = lock_timeline::TClock::now();
        wake.push_back(waiters_[i]);
        return;
      }
    };
    lock_timeline::TClock::time_point ranAt{};
    bool wokenBefore = false;
    bool wokenAhead = false;
    for (;;) {
      const std::int64_t offset = drawOffset();
      if (!ValidLockRange(offset, length)) break;
      const std::int64_t last = offset + (length - 1);
      const auto now = std::chrono::steady_clock::now();
      // A single try (no time to wait) never defers.
      const bool deferring =
          now < deferUntil && now < deadline && DeferTo(self.get(), offset, last);
      const auto triedAt =
          lock_timeline::On() ? lock_timeline::TClock::now() : lock_timeline::TClock::time_point{};
      const bool took = !deferring && (group == kNoGroup ? TakeRange(offset, length)
                                                         : TakeSharedByte(offset, group));
      if (lock_timeline::On() && !deferring)
        lock_timeline::Add(lock_timeline::kTakeCall, lock_timeline::TClock::now() - triedAt);
      if (took) {
        taken = true;
        wakeSuccessor(offset, last);
        if (lock_timeline::On()) {
          const auto at = lock_timeline::TClock::now();
          if (ranAt != lock_timeline::TClock::time_point{})
            lock_timeline::Add(
                length > 1 ? lock_timeline::kRunToTake : lock_timeline::kRunToTakeByte, at - ranAt);
          if (length > 1) lock_timeline::RegionTaken();
          lock_timeline::NoteTake(!self        ? lock_timeline::kTakeFresh
                                  : wokenAhead ? lock_timeline::kTakeAhead
                                               : lock_timeline::kTakeSlept);
        }
        break;
      }
      if (wokenBefore && lock_timeline::On()) lock_timeline::Add(lock_timeline::kSleptInVain, {});
      wokenBefore = false;
      if (lockWaitsCancelled.load() || now >= deadline) break;
      if (!self) {
        self = std::make_shared<TLockWaiter>();
        waiters_.push_back(self);
      }
      if (self->ahead) {
        // Still ahead while it waits, so that nobody else is woken for it.
        // Tried again whether or not the range went: a give back just
        // after the wait ended would otherwise find nobody to wake.
        const bool awake = !deferring && locks_.Overlaps(offset, last);
        if (awake) {
          // The mark that lets it in is the wake the unlock gives, at the
          // end of the unlocker's batch, as for a sleeper.
          self->woken.store(false, std::memory_order_relaxed);
          guard.unlock();
          wokenAhead = AwaitWake(*self, std::min(deadline, now + kLongestAheadWait));
          const auto spunAt = lock_timeline::On() ? lock_timeline::TClock::now()
                                                  : lock_timeline::TClock::time_point{};
          guard.lock();
          if (lock_timeline::On()) {
            lock_timeline::Add(lock_timeline::kAheadRelock, lock_timeline::TClock::now() - spunAt);
            if (wokenAhead) lock_timeline::Add(lock_timeline::kAheadLag, spunAt - self->notifiedAt);
          }
        }
        self->ahead = false;
        if (awake) continue;
      }
      wokenAhead = false;
      self->first = offset;
      self->last = last;
      self->signalled = false;
      self->woken.store(false, std::memory_order_relaxed);
      // Held in this process, or deferred to an earlier waiter, the turn
      // comes with an unlock; held only elsewhere, it must be tried again.
      auto until = std::min(deadline, now + kLockWaitSlice);
      if (deferring)
        until = std::min(until, deferUntil);
      else if (!locks_.Overlaps(offset, last))
        until =
            std::min(until, now + std::chrono::milliseconds(std::max<std::uint16_t>(pollMs, 1)));
      // The wake itself, not the mark: a waiter let in by a batch that is
      // not over must not take the range while the unlocker holds the rest.
      const auto sleptAt =
          lock_timeline::On() ? lock_timeline::TClock::now() : lock_timeline::TClock::time_point{};
      self->wake.wait_until(guard, until, [&] {
        return self->woken.load(std::memory_order_acquire) || lockWaitsCancelled.load();
      });
      if (lock_timeline::On()) {
        ranAt = lock_timeline::TClock::now();
        lock_timeline::Add(length > 1 ? lock_timeline::kSleepsRegion : lock_timeline::kSleepsByte,
                           ranAt - sleptAt);
        if (self->woken.load(std::memory_order_acquire)) {
          wokenBefore = true;
          lock_timeline::Add(length > 1 ? lock_timeline::kWakeToRun : lock_timeline::kWakeToRunByte,
                             ranAt - self->notifiedAt);
          if (self->signalledAt != lock_timeline::TClock::time_point{})
            lock_timeline::Add(lock_timeline::kSignalToWake, self->notifiedAt - self->signalledAt);
        } else {
          lock_timeline::Add(lock_timeline::kSliceEnds, ranAt - sleptAt);
        }
      }
    }
  }
  Wake(wake);
  return taken;
}

void TBaseFile::WaitForUnlock(std::int64_t offset, std::int64_t length, TLockDeadline deadline,
                              std::uint16_t pollMs) {
  if (!ValidLockRange(offset, length)) return;
  const std::int64_t last = offset + (length - 1);
  TWakeList wake;
  bool heldHere = false;
  {
    auto guard = TakeShortSection(lockListLock_);
    heldHere = locks_.Overlaps(offset, last);
    if (heldHere) {
      const auto self = std::make_shared<TLockWaiter>();
      self->first = offset;
      self->last = last;
      waiters_.push_back(self);
      self->wake.wait_until(guard,
                            std::min(deadline, std::chrono::steady_clock::now() + kLockWaitSlice),
                            [&] { return self->signalled || lockWaitsCancelled.load(); });
      LeaveQueue(*self, false, wake);
    }
  }
  Wake(wake);
  // Free here: either it went since the caller tried, or another process
  // holds it.
  if (heldHere || !LockedByOtherProcess(offset, length)) return;
  std::this_thread::sleep_until(
      std::min(deadline, std::chrono::steady_clock::now() +
                             std::chrono::milliseconds(std::max<std::uint16_t>(pollMs, 1))));
}

bool TBaseFile::HasLockWaiters(std::int64_t offset, std::int64_t length) {
  if (!ValidLockRange(offset, length)) return false;
  const std::int64_t last = offset + (length - 1);
  const auto guard = TakeShortSection(lockListLock_);
  return std::any_of(waiters_.begin(), waiters_.end(), [&](const auto& waiter) {
    return waiter->first <= offset && last <= waiter->last;
  });
}

bool TBaseFile::LockedByOtherProcess(std::int64_t, std::int64_t) { return false; }

void TBaseFile::CancelLockWaits() noexcept {
  lockWaitsCancelled = true;
  // Waiters see the flag within one wait slice.
}

bool TBaseFile::LockWaitsCancelled() noexcept { return lockWaitsCancelled.load(); }

}  // namespace quarix
