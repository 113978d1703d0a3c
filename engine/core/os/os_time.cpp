#include "engine/core/os/os_time.h"

#include <sys/random.h>
#include <time.h>

#include <cerrno>
#include <cstddef>

#include "engine/core/os/zone_offset_cache.h"

namespace quarix {

std::uint32_t OSGetTickCount() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

double OSGetUTCDateTime() noexcept {
  constexpr double kUnixEpochDay = 25569.0;  // 1 January 1970 counted from 30 December 1899
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const double seconds = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  return kUnixEpochDay + seconds / 86400.0;
}

namespace {

long ZoneOffset(std::int64_t seconds) {
  tm local{};
  const time_t at = static_cast<time_t>(seconds);
  // Without the zone's offset the UTC time is the best there is.
  return localtime_r(&at, &local) != nullptr ? local.tm_gmtoff : 0;
}

}  // namespace

double OSGetLocalDateTime() noexcept {
  constexpr double kUnixEpochDay = 25569.0;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // One for each thread: the server's connection threads stamp headers
  // all the time, and a shared one would need a lock.
  thread_local TZoneOffsetCache zone(&ZoneOffset);
  const long offset = zone.At(ts.tv_sec);
  const double total =
      static_cast<double>(ts.tv_sec + offset) + static_cast<double>(ts.tv_nsec) / 1e9;
  return kUnixEpochDay + total / 86400.0;
}

std::string NewGUIDText() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // No kernel randomness: the clock still keeps two GUIDs apart.
      timespec ts{};
      clock_gettime(CLOCK_REALTIME, &ts);
      for (std::size_t i = got; i < sizeof bytes; ++i)
        bytes[i] = static_cast<unsigned char>((ts.tv_nsec >> (i % 4 * 8)) ^ (ts.tv_sec >> i % 8));
      got = sizeof bytes;
    }
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  text += '}';
  return text;
}

}  // namespace quarix
