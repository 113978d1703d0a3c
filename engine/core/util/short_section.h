// A mutex held only for short stretches (a look at a list and, at most, one
// system call) is taken by looking again for a few microseconds before
// sleeping on it: with many server threads on one file, a sleep and the wake
// that ends it cost several times the wait they replace, and most of a
// thread's processor time went to them.
#pragma once

#include <chrono>
#include <mutex>

namespace quarix {

inline void RelaxProcessor() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Returns with `section` held.
inline std::unique_lock<std::mutex> TakeShortSection(
    std::mutex& section, std::chrono::microseconds longest = std::chrono::microseconds(50)) {
  std::unique_lock<std::mutex> guard(section, std::try_to_lock);
  if (guard.owns_lock()) return guard;
  const auto until = std::chrono::steady_clock::now() + longest;
  for (unsigned i = 1;; ++i) {
    RelaxProcessor();
    if (guard.try_lock()) return guard;
    if ((i & 15u) == 0 && std::chrono::steady_clock::now() >= until) break;
  }
  guard.lock();
  return guard;
}

}  // namespace quarix
