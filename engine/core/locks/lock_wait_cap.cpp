/*
 * Keeps a per-thread limit on lock waiting, which nested TLockWaitCap objects set and restore in
 * turn.
 */
#include "engine/core/locks/lock_wait_cap.h"

#include <algorithm>

namespace quarix {
namespace {

// Milliseconds; negative while the thread has no cap.
thread_local std::int64_t tLockWaitCapMs = -1;

}  // namespace

TLockWaitCap::TLockWaitCap(std::uint32_t longestMs) noexcept : previous_(tLockWaitCapMs) {
  tLockWaitCapMs = longestMs;
}

TLockWaitCap::~TLockWaitCap() { tLockWaitCapMs = previous_; }

std::uint16_t CappedLockRetries(std::uint16_t retries, std::uint16_t wait) noexcept {
  if (tLockWaitCapMs < 0 || wait == 0) return retries;
  // A cap of 1000 ms with waits of 300 ms allows 3 retries; a cap below one wait allows none.
  return static_cast<std::uint16_t>(std::min<std::int64_t>(retries, tLockWaitCapMs / wait));
}

}  // namespace quarix
