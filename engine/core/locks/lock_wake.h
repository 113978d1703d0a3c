// The wake of one lock waiter: a word that the unlocker sets and the waiter
// sleeps on. The unlocker makes a system call only when the waiter is
// actually asleep, and a wake given between the waiter's last look and its
// falling asleep is never lost: the kernel compares the word as it puts the
// waiter to sleep.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quarix {

class TLockWake {
 public:
  using TClock = std::chrono::steady_clock;

  // Before a new wait: a wake given for an earlier one counts no more.
  void Arm() noexcept { state_.store(kIdle, std::memory_order_relaxed); }
  bool Woken() const noexcept { return state_.load(std::memory_order_acquire) == kWoken; }
  void Wake() noexcept;
  // Looks for the wake for up to `spin`, then sleeps until it comes or
  // `until`; whether it came.
  bool Wait(TClock::time_point until, TClock::duration spin = TClock::duration::zero()) noexcept;

 private:
  static constexpr std::uint32_t kIdle = 0;
  static constexpr std::uint32_t kSleeping = 1;
  static constexpr std::uint32_t kWoken = 2;
  // The kernel's sleep compares a 32-bit word.
  std::atomic<std::uint32_t> state_{kIdle};
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
};

}  // namespace quarix
