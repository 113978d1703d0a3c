#include "engine/core/locks/lock_wake.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace quarix {
namespace {

void CpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

void TLockWake::Wake() noexcept {
  if (state_.exchange(kWoken, std::memory_order_acq_rel) == kSleeping)
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr,
              nullptr, 0);
}

bool TLockWake::Wait(TClock::time_point until, TClock::duration spin) noexcept {
  if (spin > TClock::duration::zero()) {
    const auto spinUntil = std::min(until, TClock::now() + spin);
    // The clock is read only now and then: the checks are what is bounded.
    for (unsigned n = 1;; ++n) {
      if (Woken()) return true;
      CpuRelax();
      if (n % 32 == 0 && TClock::now() >= spinUntil) break;
    }
  }
  for (;;) {
    std::uint32_t seen = kIdle;
    if (!state_.compare_exchange_strong(seen, kSleeping, std::memory_order_acq_rel) &&
        seen == kWoken)
      return true;
    const auto now = TClock::now();
    if (now >= until) {
      // Leaving, unless the wake came just now.
      seen = kSleeping;
      return !state_.compare_exchange_strong(seen, kIdle, std::memory_order_acq_rel) &&
             seen == kWoken;
    }
    // Relative, on the monotonic clock, as the steady clock is.
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count();
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(left / 1000000000);
    timeout.tv_nsec = static_cast<long>(left % 1000000000);
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&state_), FUTEX_WAIT_PRIVATE, kSleeping,
              &timeout, nullptr, 0);
  }
}

}  // namespace quarix
