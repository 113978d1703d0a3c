/*
 * Exercises the two timed socket reads over a connected local pair, so no network is needed. The
 * fixture opens both ends for each test; one is written to and the other is read into a shared
 * buffer. Bytes taken, a failure (-1) and a closed peer (0) are the three outcomes told apart.
 */
#include "engine/core/os/os_sockets.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace quarix {
namespace {

using namespace std::chrono_literals;

class ReceiveWaiting : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0); }
  void TearDown() override {
    for (int end : ends_)
      if (end >= 0) ::close(end);
  }
  void Send(const std::string& text) {
    ASSERT_EQ(::send(ends_[1], text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  }
  // Zero and negative counts become an empty text, so a failed read shows as a mismatch and never
  // becomes a huge length.
  std::string Got(std::int32_t n) const { return n > 0 ? std::string(buffer_, n) : std::string(); }

  int ends_[2] = {-1, -1};
  char buffer_[16] = {};
};

TEST_F(ReceiveWaiting, TakesWhatHasArrivedAndNoMoreThanAsked) {
  Send("abcdef");
  EXPECT_EQ(Got(OSReceiveWaiting(ends_[0], buffer_, 4, 0)), "abcd");
  EXPECT_EQ(Got(OSReceiveWaiting(ends_[0], buffer_, sizeof buffer_, 0)), "ef");
}

TEST_F(ReceiveWaiting, WaitsForBytesThatComeWithinTheTimeOut) {
  std::thread later([&] {
    std::this_thread::sleep_for(50ms);
    Send("xy");
  });
  EXPECT_EQ(Got(OSReceiveWaiting(ends_[0], buffer_, sizeof buffer_, 10000)), "xy");
  later.join();
}

TEST_F(ReceiveWaiting, NothingWithinTheTimeOutIsAFailureAndAClosedPeerIsZero) {
  const auto start = std::chrono::steady_clock::now();
  // The peer is still open here, so silence must give -1; the 0 below is kept for a peer that has
  // closed.
  EXPECT_EQ(OSReceiveWaiting(ends_[0], buffer_, sizeof buffer_, 100), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);
  ::close(ends_[1]);
  // Marks the end as closed so that TearDown does not close the same descriptor again.
  ends_[1] = -1;
  EXPECT_EQ(OSReceiveWaiting(ends_[0], buffer_, sizeof buffer_, 10000), 0);
}

TEST_F(ReceiveWaiting, ATimedReadWaitsUpToTheSocketsTimeOut) {
  // OSReceiveTimed takes no time-out of its own; the 100 ms set here governs the later reads.
  ASSERT_TRUE(OSSetReceiveTimeout(ends_[0], 100));
  Send("abc");
  EXPECT_EQ(Got(OSReceiveTimed(ends_[0], buffer_, 2)), "ab");
  EXPECT_EQ(Got(OSReceiveTimed(ends_[0], buffer_, sizeof buffer_)), "c");
  std::thread later([&] {
    std::this_thread::sleep_for(30ms);
    Send("xy");
  });
  EXPECT_EQ(Got(OSReceiveTimed(ends_[0], buffer_, sizeof buffer_)), "xy");
  later.join();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OSReceiveTimed(ends_[0], buffer_, sizeof buffer_), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);
  ::close(ends_[1]);
  ends_[1] = -1;
  EXPECT_EQ(OSReceiveTimed(ends_[0], buffer_, sizeof buffer_), 0);
}

}  // namespace
}  // namespace quarix
