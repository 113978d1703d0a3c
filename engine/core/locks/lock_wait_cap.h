// The longest a thread may wait for a lock that another session keeps for
// the length of its transaction. The engine's own waits for transaction
// bytes run to minutes, which suits a program that waits for its own
// colleague; a thread that serves a client's request must instead answer
// within the client's lock-retry time, with the lock error, or the client
// sees its link time out and an office sees every writer stand still
// behind one silent or vanished session.
#pragma once

#include <cstdint>

namespace quarix {

// Sets the calling thread's cap for as long as it lives; the one before
// comes back after it.
class TLockWaitCap {
 public:
  explicit TLockWaitCap(std::uint32_t longestMs) noexcept;
  ~TLockWaitCap();
  TLockWaitCap(const TLockWaitCap&) = delete;
  TLockWaitCap& operator=(const TLockWaitCap&) = delete;

 private:
  std::int64_t previous_;
};

// Retries of `wait` ms each, cut so that the whole wait stays within the
// calling thread's cap; as given when the thread has none.
std::uint16_t CappedLockRetries(std::uint16_t retries, std::uint16_t wait) noexcept;

}  // namespace quarix
