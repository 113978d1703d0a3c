/*
 * Measures the room left as the distance from the current frame down to the lowest address of the
 * thread's stack, looked up once per thread, and compares it with a fixed reserve.
 */
#include "engine/core/util/stack_room.h"

#include <pthread.h>

#include <cstdint>
#include <limits>

namespace quarix {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kReserve = 1536 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t kReserve = 1536 * 1024;
#else
constexpr std::size_t kReserve = 384 * 1024;
#endif
#else
constexpr std::size_t kReserve = 384 * 1024;
#endif

// The lowest address of the thread's stack (stacks grow down); 0 when it
// could not be read, 1 before the first look.
std::uintptr_t StackLow() noexcept {
  thread_local std::uintptr_t low = 1;
  if (low != 1) return low;
  // Set before the lookup, so that a failed one stays 0 and is not tried again on this thread.
  low = 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* address = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &address, &size) == 0)
      low = reinterpret_cast<std::uintptr_t>(address);
    pthread_attr_destroy(&attr);
  }
  return low;
}

}  // namespace

std::size_t StackRoomLeft() noexcept {
  const std::uintptr_t low = StackLow();
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  // Unknown bounds count as unlimited room, which keeps StackNearlyFull false; the second test
  // keeps the unsigned subtraction below from wrapping.
  if (low == 0 || here <= low) return low == 0 ? std::numeric_limits<std::size_t>::max() : 0;
  return here - low;
}

// Exactly kReserve bytes left still gives false.
bool StackNearlyFull() noexcept { return StackRoomLeft() < kReserve; }

}  // namespace quarix
