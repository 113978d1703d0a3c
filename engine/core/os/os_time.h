// Tick counts, the system clock and GUID text.
#pragma once

#include <cstdint>
#include <string>

namespace quarix {

// Milliseconds of the monotonic clock, cut to 32 bits; wraps after ~49.7 days.
std::uint32_t OSGetTickCount() noexcept;

// later - earlier in wrap-around arithmetic, so one wrap between the two
// readings still gives the true interval.
constexpr std::uint32_t TickDifference(std::uint32_t earlier, std::uint32_t later) noexcept {
  return later - earlier;
}

// Now, in UTC, as days since 30 December 1899 with the time as the fraction.
double OSGetUTCDateTime() noexcept;
// Now, in the machine's local time zone, in the same days.
double OSGetLocalDateTime() noexcept;

// A new random (version 4) GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string NewGUIDText();

}  // namespace quarix
