// Critical sections and manual-reset events of the engine.
#pragma once

#include <cstdint>

namespace quarix {

struct TOSCriticalSection;  // recursive: the owning thread may enter again
struct TOSEvent;

TOSCriticalSection* OSNewCriticalSection();
void OSInitCriticalSection(TOSCriticalSection* section) noexcept;
void OSEnterCriticalSection(TOSCriticalSection* section) noexcept;
void OSLeaveCriticalSection(TOSCriticalSection* section) noexcept;
void OSDeleteCriticalSection(TOSCriticalSection* section) noexcept;
void OSFreeCriticalSection(TOSCriticalSection*& section) noexcept;

inline constexpr std::uint32_t OS_INFINITE = 0xFFFFFFFFu;

// Outcomes of OSWaitForEvent.
inline constexpr int OS_WAIT_ABANDONED = 0;
inline constexpr int OS_WAIT_SIGNALLED = 1;
inline constexpr int OS_WAIT_TIMEOUT = 2;
inline constexpr int OS_WAIT_FAILED = 3;

// Manual reset, created not signalled.
TOSEvent* OSCreateEvent();
void OSSetEvent(TOSEvent* event) noexcept;
void OSResetEvent(TOSEvent* event) noexcept;
// Waits up to `milliseconds` (OS_INFINITE: no limit).
int OSWaitForEvent(TOSEvent* event, std::uint32_t milliseconds) noexcept;
void OSCloseEvent(TOSEvent*& event) noexcept;

}  // namespace quarix
