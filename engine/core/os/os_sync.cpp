/*
 * Builds the engine's locks and events on the standard mutex and condition variable, hidden behind
 * pointers that the caller creates and must free. An event is a flag guarded by its mutex: setting
 * it wakes the waiters, and it stays set until OSResetEvent. Null pointers are accepted
 * throughout.
 */
#include "engine/core/os/os_sync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace quarix {

struct TOSCriticalSection {
  std::recursive_mutex mutex;
};

struct TOSEvent {
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled = false;
};

TOSCriticalSection* OSNewCriticalSection() { return new TOSCriticalSection; }

// The mutex is ready once constructed and torn down when freed, so these two
// only keep the call sequence of the callers intact.
void OSInitCriticalSection(TOSCriticalSection*) noexcept {}
void OSDeleteCriticalSection(TOSCriticalSection*) noexcept {}

void OSEnterCriticalSection(TOSCriticalSection* section) noexcept {
  if (section != nullptr) section->mutex.lock();
}

void OSLeaveCriticalSection(TOSCriticalSection* section) noexcept {
  if (section != nullptr) section->mutex.unlock();
}

// No thread may hold or wait for the section any more. The caller's pointer is cleared, so a
// second call does nothing.
void OSFreeCriticalSection(TOSCriticalSection*& section) noexcept {
  delete section;
  section = nullptr;
}

// Gives null when memory runs out; a wait on that null event then returns OS_WAIT_FAILED.
TOSEvent* OSCreateEvent() { return new (std::nothrow) TOSEvent; }

void OSSetEvent(TOSEvent* event) noexcept {
  if (event == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(event->mutex);
    event->signalled = true;
  }
  // Notified after the mutex is released, so a woken thread need not block on it again.
  event->changed.notify_all();
}

void OSResetEvent(TOSEvent* event) noexcept {
  if (event == nullptr) return;
  std::lock_guard<std::mutex> guard(event->mutex);
  event->signalled = false;
}

int OSWaitForEvent(TOSEvent* event, std::uint32_t milliseconds) noexcept {
  if (event == nullptr) return OS_WAIT_FAILED;
  std::unique_lock<std::mutex> lock(event->mutex);
  if (milliseconds == OS_INFINITE) {
    event->changed.wait(lock, [event] { return event->signalled; });
    return OS_WAIT_SIGNALLED;
  }
  // The flag is tested before waiting and after each wake, so an event already set returns at
  // once, a spurious wake is ignored and 0 milliseconds just polls.
  const bool signalled = event->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                                 [event] { return event->signalled; });
  return signalled ? OS_WAIT_SIGNALLED : OS_WAIT_TIMEOUT;
}

void OSCloseEvent(TOSEvent*& event) noexcept {
  delete event;
  event = nullptr;
}

}  // namespace quarix
