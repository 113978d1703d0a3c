// Connecting with a bounded wait: a peer that never answers must not hold
// the caller for the system's own connect time-out.
#include "engine/core/os/os_sockets.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace quarix {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A listener that never accepts, with the smallest backlog: once its queue is
// full the system drops further SYNs, as a host that does not answer does.
TEST(OSSocketsTest, AConnectToAPeerThatDropsItsSynsFailsWithinTheBound) {
  const TOSSocket listener = OSListenSocket("127.0.0.1", 0, 0);
  ASSERT_NE(listener, OS_INVALID_SOCKET);
  const std::uint16_t port = OSSocketLocalPort(listener);
  std::vector<TOSSocket> queued;
  bool timedOut = false;
  for (int i = 0; i < 64 && !timedOut; ++i) {
    const Clock::time_point start = Clock::now();
    const TOSSocket s = OSConnectSocket("127.0.0.1", port, 400);
    if (s != OS_INVALID_SOCKET) {
      // A connection that was made is a blocking one again.
      EXPECT_EQ(::fcntl(s, F_GETFL) & O_NONBLOCK, 0);
      queued.push_back(s);
      continue;
    }
    const int error = errno;
    const std::int64_t waited = MsSince(start);
    EXPECT_EQ(error, ETIMEDOUT);
    EXPECT_GE(waited, 350);
    EXPECT_LT(waited, 3000);
    timedOut = true;
  }
  EXPECT_TRUE(timedOut) << "the listener's queue never filled";
  EXPECT_FALSE(queued.empty());
  for (TOSSocket s : queued) OSCloseSocket(s);
  OSCloseSocket(listener);
}

TEST(OSSocketsTest, ARefusedConnectFailsAtOnceAndAnAcceptedOneCarriesData) {
  TOSSocket listener = OSListenSocket("127.0.0.1", 0, 4);
  ASSERT_NE(listener, OS_INVALID_SOCKET);
  const std::uint16_t port = OSSocketLocalPort(listener);

  const TOSSocket client = OSConnectSocket("127.0.0.1", port);
  ASSERT_NE(client, OS_INVALID_SOCKET);
  std::string peer;
  const TOSSocket server = OSAcceptSocket(listener, peer);
  ASSERT_NE(server, OS_INVALID_SOCKET);
  EXPECT_EQ(peer, "127.0.0.1");
  const char hola[] = "hola";
  ASSERT_TRUE(OSSendAll(client, hola, sizeof hola));
  char got[sizeof hola] = {};
  ASSERT_TRUE(OSReceiveAll(server, got, sizeof got, 2000));
  EXPECT_STREQ(got, "hola");
  OSCloseSocket(server);
  OSCloseSocket(client);
  OSCloseSocket(listener);

  // Nothing listens on the port any more.
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(OSConnectSocket("127.0.0.1", port), OS_INVALID_SOCKET);
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_LT(MsSince(start), 2000);
  errno = 0;
  EXPECT_EQ(OSConnectSocket("no es una dirección", port), OS_INVALID_SOCKET);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
}  // namespace quarix
