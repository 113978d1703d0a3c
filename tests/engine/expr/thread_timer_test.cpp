/*
 * Checks a timer that calls its handler on a thread of its own. A thread runs only while the timer
 * is enabled, has a handler and has an interval above 0. Handlers report through atomics, since
 * they run beside the test thread, and WaitFor polls these instead of trusting fixed delays. The
 * later tests cover what happens to a handler that is still running when its timer is changed,
 * disabled or destroyed.
 */
#include "engine/expr/thread_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace quarix {
namespace {

using namespace std::chrono_literals;

// Polls until the condition holds or a generous limit passes.
template <typename F>
bool WaitFor(F condition) {
  // The steady clock is not affected by changes of the system time, so the limit holds.
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(ThreadTimer, StartsDisabled) {
  TThreadTimer timer;
  EXPECT_EQ(timer.Interval(), 1000u);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_FALSE(timer.OnTimer());
  EXPECT_FALSE(timer.ThreadRunning());
}

TEST(ThreadTimer, FiresRepeatedlyOnItsOwnThreadAndStops) {
  std::atomic<int> ticks{0};
  std::atomic<bool> wrongSender{false}, onOwnerThread{false};
  const auto owner = std::this_thread::get_id();
  TThreadTimer timer;
  timer.SetInterval(5);
  timer.SetOnTimer([&](TThreadTimer* sender) {
    if (sender != &timer) wrongSender = true;
    if (std::this_thread::get_id() == owner) onOwnerThread = true;
    ++ticks;
  });
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.ThreadRunning());
  ASSERT_TRUE(WaitFor([&] { return ticks >= 3; }));

  timer.SetEnabled(false);
  EXPECT_FALSE(timer.ThreadRunning());
  // Read after disabling, which does not wait for a handler that is already running; hence the
  // allowance of one tick below.
  const int atStop = ticks;
  std::this_thread::sleep_for(50ms);
  // At most the tick that was already running when the timer was disabled.
  EXPECT_LE(ticks, atStop + 1);
  const int settled = ticks;
  // Ten intervals of 5 ms without a new tick show that the timer has really stopped.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ticks, settled);
  EXPECT_FALSE(wrongSender);
  EXPECT_FALSE(onOwnerThread);
}

TEST(ThreadTimer, NoThreadWithoutIntervalHandlerOrEnabling) {
  std::atomic<int> ticks{0};
  TThreadTimer timer;
  timer.SetEnabled(true);
  EXPECT_FALSE(timer.ThreadRunning());  // no handler

  timer.SetInterval(0);
  timer.SetOnTimer([&](TThreadTimer*) { ++ticks; });
  EXPECT_FALSE(timer.ThreadRunning());  // interval 0

  // Disabled before the interval is restored, because with a handler set the new interval would
  // otherwise start the thread.
  timer.SetEnabled(false);
  timer.SetInterval(1);
  EXPECT_FALSE(timer.ThreadRunning());  // disabled
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(ticks, 0);
}

TEST(ThreadTimer, ShorterIntervalRestartsTheWait) {
  std::atomic<int> ticks{0};
  TThreadTimer timer;
  // Ten minutes, far beyond the 10 seconds of WaitFor, so the test can pass only if the new
  // interval cuts the current wait short.
  timer.SetInterval(600000);
  timer.SetOnTimer([&](TThreadTimer*) { ++ticks; });
  timer.SetEnabled(true);
  timer.SetInterval(2);
  EXPECT_TRUE(WaitFor([&] { return ticks >= 2; }));
}

TEST(ThreadTimer, DestructorWaitsForARunningHandler) {
  std::atomic<bool> started{false}, finished{false};
  auto timer = std::make_unique<TThreadTimer>();
  timer->SetInterval(1);
  timer->SetOnTimer([&](TThreadTimer*) {
    // exchange returns the old value, so only the first tick goes on to the long sleep.
    if (started.exchange(true)) return;
    std::this_thread::sleep_for(200ms);
    finished = true;
  });
  timer->SetEnabled(true);
  // Makes sure that the handler is running before the timer is destroyed; otherwise there would be
  // nothing to wait for.
  ASSERT_TRUE(WaitFor([&] { return started.load(); }));
  timer.reset();
  EXPECT_TRUE(finished);
}

TEST(ThreadTimer, DestructorWaitsForHandlersOfReplacedThreads) {
  std::atomic<bool> started{false}, finished{false};
  auto timer = std::make_unique<TThreadTimer>();
  timer->SetInterval(1);
  timer->SetOnTimer([&](TThreadTimer*) {
    if (started.exchange(true)) return;
    std::this_thread::sleep_for(200ms);
    finished = true;
  });
  timer->SetEnabled(true);
  ASSERT_TRUE(WaitFor([&] { return started.load(); }));
  // The replaced worker is still inside its handler.
  timer->SetInterval(1000);
  timer->SetEnabled(false);
  // Neither setter waited for the handler. This check needs both calls to return within its 200 ms
  // sleep.
  EXPECT_FALSE(finished);
  // The destructor must also wait for workers that were replaced earlier, not just for the latest
  // one.
  timer.reset();
  EXPECT_TRUE(finished);
}

TEST(ThreadTimer, HandlerMayDisableOrDestroyItsOwnTimer) {
  std::atomic<int> ticks{0};
  TThreadTimer oneShot;
  oneShot.SetInterval(1);
  oneShot.SetOnTimer([&](TThreadTimer* sender) {
    ++ticks;
    // Runs on the timer's own thread, so disabling must not wait for that thread to end, or it
    // would wait for itself.
    sender->SetEnabled(false);
  });
  oneShot.SetEnabled(true);
  ASSERT_TRUE(WaitFor([&] { return ticks >= 1; }));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(oneShot.Enabled());

  std::atomic<bool> done{false};
  // A raw pointer, because the handler does the deleting and a smart pointer would delete a second
  // time.
  auto* selfDestroying = new TThreadTimer;
  selfDestroying->SetInterval(1);
  selfDestroying->SetOnTimer([&](TThreadTimer* sender) {
    delete sender;
    done = true;
  });
  selfDestroying->SetEnabled(true);
  EXPECT_TRUE(WaitFor([&] { return done.load(); }));
}

// An exception that leaves a thread's function ends the process, so the timer has to catch it.
// Three ticks show that it also carries on afterwards.
TEST(ThreadTimer, AThrowingHandlerKeepsTheTimerAlive) {
  std::atomic<int> ticks{0};
  TThreadTimer timer;
  timer.SetInterval(1);
  timer.SetOnTimer([&](TThreadTimer*) {
    ++ticks;
    throw std::runtime_error("tick");
  });
  timer.SetEnabled(true);
  EXPECT_TRUE(WaitFor([&] { return ticks >= 3; }));
}

}  // namespace
}  // namespace quarix
