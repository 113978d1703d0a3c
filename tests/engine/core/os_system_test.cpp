/*
 * Checks the thin layer over the operating system by comparing its answers with values known
 * beforehand or read straight from the C library. The tests are independent, but some change state
 * of the whole process, such as errno and the TMPDIR variable. The lock and event tests start real
 * threads and join them before reading what those threads wrote. Time is checked with tolerances,
 * since the clock moves on between two readings.
 */
#include "engine/core/os/os_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <thread>

#include "engine/core/os/os_errors.h"
#include "engine/core/os/os_sync.h"
#include "engine/core/os/os_time.h"

namespace quarix {
namespace {

TEST(OSErrors, MappedByMeaning) {
  // Several system errors share one code: ENOTDIR counts as a missing file like ENOENT, and a
  // number with no entry of its own, such as E2BIG, falls to QUARIX_OSUNKNOWN.
  const struct {
    int error;
    TErrorCode code;
  } cases[] = {
      {ENOENT, QUARIX_OSENOENT}, {ENOTDIR, QUARIX_OSENOENT}, {EMFILE, QUARIX_OSEMFILE},
      {ENFILE, QUARIX_OSEMFILE}, {EACCES, QUARIX_OSEACCES},  {EAGAIN, QUARIX_OSEACCES},
      {EBUSY, QUARIX_OSEACCES},  {EEXIST, QUARIX_OSEACCES},  {EBADF, QUARIX_OSEBADF},
      {ENOMEM, QUARIX_OSENOMEM}, {ENODEV, QUARIX_OSENODEV},  {EXDEV, QUARIX_OSENOTSAM},
      {E2BIG, QUARIX_OSUNKNOWN}, {EINVAL, QUARIX_OSUNKNOWN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MapOSErrorNumber(c.error), c.code) << c.error;
    // The next two calls take no argument and read errno. OSGetLastError must leave it in place,
    // or MapOSError would map something else.
    errno = c.error;
    EXPECT_EQ(OSGetLastError(), c.error);
    EXPECT_EQ(MapOSError(), c.code) << c.error;
  }
}

TEST(OSSync, CriticalSectionIsRecursiveAndExcludes) {
  TOSCriticalSection* section = OSNewCriticalSection();
  OSInitCriticalSection(section);
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 10000; ++i) {
      OSEnterCriticalSection(section);
      // The second entry by the same thread would block for good on a lock that is not recursive.
      // Each entry needs its own leave before the other thread can get in.
      OSEnterCriticalSection(section);
      ++counter;
      OSLeaveCriticalSection(section);
      OSLeaveCriticalSection(section);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  // Two threads add 10000 each; a lower total would mean that increments overlapped and were lost.
  EXPECT_EQ(counter, 20000);
  OSDeleteCriticalSection(section);
  OSFreeCriticalSection(section);
  EXPECT_EQ(section, nullptr);
}

TEST(OSSync, ManualResetEvent) {
  TOSEvent* event = OSCreateEvent();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(OSWaitForEvent(event, 10), OS_WAIT_TIMEOUT);
  // It makes no difference whether the set comes before or after the wait below begins, because
  // the event stays signalled.
  std::thread setter([event] { OSSetEvent(event); });
  EXPECT_EQ(OSWaitForEvent(event, OS_INFINITE), OS_WAIT_SIGNALLED);
  setter.join();
  EXPECT_EQ(OSWaitForEvent(event, 0), OS_WAIT_SIGNALLED) << "stays signalled until reset";
  EXPECT_EQ(OSWaitForEvent(event, 0), OS_WAIT_SIGNALLED);
  OSResetEvent(event);
  EXPECT_EQ(OSWaitForEvent(event, 0), OS_WAIT_TIMEOUT);
  OSCloseEvent(event);
  EXPECT_EQ(event, nullptr);
  EXPECT_EQ(OSWaitForEvent(nullptr, 0), OS_WAIT_FAILED);
}

TEST(OSTime, TicksAndClock) {
  // The tick count wraps at 2^32: 296 ticks from 4294967000 to the wrap plus 200 after it make
  // 496.
  EXPECT_EQ(TickDifference(4294967000u, 200u), 496u);
  EXPECT_EQ(TickDifference(100u, 350u), 250u);
  const std::uint32_t before = OSGetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::uint32_t elapsed = TickDifference(before, OSGetTickCount());
  EXPECT_GE(elapsed, 20u);
  EXPECT_LT(elapsed, 60000u);
  // Days since 30 December 1899: 2020-01-01 is day 43831.
  const double now = OSGetUTCDateTime();
  // 25569 is the day number of 1 January 1970 in that count. The two clocks are read one after the
  // other and time() drops fractions, hence the two seconds allowed.
  const double unixDays = static_cast<double>(time(nullptr)) / 86400.0 + 25569.0;
  EXPECT_GT(now, 43831.0);
  EXPECT_NEAR(now, unixDays, 2.0 / 86400.0);
}

// {8-4-4-4-12} upper-case hex with the version-4 and variant bits.
bool IsGuidText(const std::string& g) {
  // X stands for a hex digit and V for the variant digit; the other characters, the 4 included,
  // must match as they are.
  static const char kShape[] = "{XXXXXXXX-XXXX-4XXX-VXXX-XXXXXXXXXXXX}";
  if (g.size() != sizeof kShape - 1) return false;
  for (std::size_t i = 0; i < g.size(); ++i) {
    const char c = g[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    switch (kShape[i]) {
      case 'X':
        if (!hex) return false;
        break;
      case 'V':
        if (c != '8' && c != '9' && c != 'A' && c != 'B') return false;
        break;
      default:
        if (c != kShape[i]) return false;
    }
  }
  return true;
}

TEST(OSTime, GuidText) {
  // Refused for its version digit 3; the next one only for its lower-case a.
  EXPECT_FALSE(IsGuidText("{00000000-0000-3000-8000-000000000000}"));
  EXPECT_FALSE(IsGuidText("{00000000-0000-4000-8000-00000000000a}"));
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string guid = NewGUIDText();
    EXPECT_EQ(guid.size(), 38u);
    EXPECT_TRUE(IsGuidText(guid)) << guid;
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(OSSystem, FoldersAndIdentities) {
  const char* saved = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the pointer from getenv. Afterwards the pointer
  // only tells whether there was a value to restore.
  const std::string savedValue = saved ? saved : "";
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(OSGetTempPath(), "/var/tmp/");
  unsetenv("TMPDIR");
  EXPECT_EQ(OSGetTempPath(), "/tmp/");
  if (saved) setenv("TMPDIR", savedValue.c_str(), 1);

  EXPECT_FALSE(OSGetCurrentDir().empty());
  EXPECT_EQ(OSGetCurrentDir()[0], '/');
  const std::string computer = OSGetComputerName();
  EXPECT_FALSE(computer.empty());
  EXPECT_LE(computer.size(), 15u);
  EXPECT_EQ(computer.find_first_of("abcdefghijklmnopqrstuvwxyz."), std::string::npos);
  EXPECT_EQ(OSGetCurrentProcessID(), static_cast<std::uint32_t>(getpid()));
  std::uint32_t other = 0;
  std::thread([&] { other = OSGetCurrentThreadID(); }).join();
  EXPECT_NE(other, OSGetCurrentThreadID());
  EXPECT_GE(OSGetVersion(), 30000);  // a 3.x kernel at least
  EXPECT_EQ(OSGetPlatformID(), 2);
}

}  // namespace
}  // namespace quarix
