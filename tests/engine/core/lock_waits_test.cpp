// Lock waits between threads of one process on one file object: the waiters
// that a batch of unlocks lets in are woken when the batch ends, a waiter
// woken ahead of a give back is let in by it however long the hold, and a crowd
// of writers and readers of one table region, as the server's sessions are,
// takes turns without two writers or a writer and a reader inside at once
// and without a wait that never ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "engine/core/storage/base_file.h"
#include "engine/core/storage/memory_file.h"

namespace quarix {
namespace {

using namespace std::chrono_literals;

// Until the file has a waiter for the range, at most a few seconds.
bool WaitForWaiter(TBaseFile& file, std::int64_t offset, std::int64_t length) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!file.HasLockWaiters(offset, length)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(LockWaits, WaitersLetInByABatchOfUnlocksWakeWhenTheBatchEnds) {
  TMemoryFile file;
  ASSERT_GT(file.CreateFile(), 0);
  // A write region and, before it, its transaction byte.
  ASSERT_TRUE(file.LockRange(100, 1));
  ASSERT_TRUE(file.LockRange(200, 50));
  std::atomic<int> got{0};
  std::thread trans([&] {
    if (file.LockRangeWaiting(100, 1, std::chrono::steady_clock::now() + 10s, 3)) got |= 1;
  });
  std::thread region([&] {
    if (file.LockRangeWaiting(210, 1, std::chrono::steady_clock::now() + 10s, 3)) got |= 2;
  });
  ASSERT_TRUE(WaitForWaiter(file, 100, 1));
  ASSERT_TRUE(WaitForWaiter(file, 210, 1));
  {
    TBaseFile::TWakeBatch outer;
    {
      TBaseFile::TWakeBatch inner;
      EXPECT_TRUE(file.UnlockRange(200, 50));
    }
    EXPECT_TRUE(file.UnlockRange(100, 1));
    // Both ranges are free, and nobody has been woken for them; a waiter
    // only looks again by itself after a while.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(got.load(), 0);
  }
  trans.join();
  region.join();
  EXPECT_EQ(got.load(), 3);
  EXPECT_FALSE(file.LockRange(100, 1));
  EXPECT_FALSE(file.LockRange(210, 1));
}

TEST(LockWaits, AWaiterWokenAsTheRangeIsTakenAndHeldLongStillTakesItAtTheGiveBack) {
  TMemoryFile file;
  ASSERT_GT(file.CreateFile(), 0);
  ASSERT_TRUE(file.LockRange(100, 1));
  using TClock = std::chrono::steady_clock;
  std::atomic<TClock::rep> firstGaveBack{0};
  std::atomic<TClock::rep> secondTook{0};
  std::atomic<bool> secondInsideEarly{false};
  std::atomic<bool> firstHolds{false};
  // The first waiter takes the byte as it is freed, which wakes the second
  // at once; the first then holds it far longer than the second stays
  // awake for it, so the second must sleep and be woken by the give back,
  // not by its wait slice running out.
  std::thread first([&] {
    if (!file.LockRangeWaiting(100, 1, TClock::now() + 10s, 3)) return;
    firstHolds = true;
    std::this_thread::sleep_for(250ms);
    firstHolds = false;
    firstGaveBack = TClock::now().time_since_epoch().count();
    file.UnlockRange(100, 1);
  });
  ASSERT_TRUE(WaitForWaiter(file, 100, 1));
  std::thread second([&] {
    if (!file.LockRangeWaiting(100, 1, TClock::now() + 10s, 3)) return;
    secondTook = TClock::now().time_since_epoch().count();
    if (firstHolds) secondInsideEarly = true;
    file.UnlockRange(100, 1);
  });
  // Queued behind the first (there is no count of waiters to look at).
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(file.UnlockRange(100, 1));
  first.join();
  second.join();
  ASSERT_NE(firstGaveBack.load(), 0);
  ASSERT_NE(secondTook.load(), 0);
  EXPECT_FALSE(secondInsideEarly.load());
  const auto late = TClock::duration(secondTook.load() - firstGaveBack.load());
  EXPECT_GE(late, TClock::duration::zero());
  // Woken by the give back it is in within a scheduling delay; left to its
  // slice it would come in only some 150 ms later.
  EXPECT_LT(late, 100ms);
  EXPECT_TRUE(file.LockRange(100, 1));
}

TEST(LockWaits, AWaiterWokenAheadIsLetInByTheGiveBackWhetherAwakeOrAlreadyAsleep) {
  using TClock = std::chrono::steady_clock;
  // Holds from one that ends while the waiter woken ahead still looks for
  // it awake, through ones that end about as it falls asleep, to one it
  // sleeps through. A give back whose wake is lost leaves the waiter asleep
  // until its wait slice ends, some 200 ms after it began.
  const std::chrono::microseconds kHolds[] = {0us,  5us,   15us,   20us,   25us,
                                              40us, 100us, 1000us, 5000us, 30000us};
  for (int repeat = 0; repeat < 2; ++repeat)
    for (const auto hold : kHolds) {
      SCOPED_TRACE(testing::Message() << "hold " << hold.count() << " us");
      TMemoryFile file;
      ASSERT_GT(file.CreateFile(), 0);
      ASSERT_TRUE(file.LockRange(100, 1));
      std::atomic<TClock::rep> gaveBack{0};
      std::atomic<TClock::rep> took{0};
      std::atomic<bool> holding{false};
      std::atomic<bool> overlapped{false};
      // The first in the queue takes the byte and so wakes the second ahead
      // of its give back.
      std::thread first([&] {
        if (!file.LockRangeWaiting(100, 1, TClock::now() + 10s, 3)) return;
        holding = true;
        const auto until = TClock::now() + hold;
        while (TClock::now() < until) {
        }
        holding = false;
        gaveBack = TClock::now().time_since_epoch().count();
        file.UnlockRange(100, 1);
      });
      ASSERT_TRUE(WaitForWaiter(file, 100, 1));
      std::thread second([&] {
        if (!file.LockRangeWaiting(100, 1, TClock::now() + 10s, 3)) return;
        took = TClock::now().time_since_epoch().count();
        if (holding) overlapped = true;
        file.UnlockRange(100, 1);
      });
      // Queued behind the first.
      std::this_thread::sleep_for(20ms);
      ASSERT_TRUE(file.UnlockRange(100, 1));
      first.join();
      second.join();
      ASSERT_NE(gaveBack.load(), 0);
      ASSERT_NE(took.load(), 0);
      EXPECT_FALSE(overlapped.load());
      const auto late = TClock::duration(took.load() - gaveBack.load());
      EXPECT_GE(late, TClock::duration::zero());
      EXPECT_LT(late, 100ms);
      EXPECT_TRUE(file.LockRange(100, 1));
    }
}

TEST(LockWaits, AWaiterWokenAheadThatANewcomerBeatsIsLetInByTheNewcomersGiveBack) {
  using TClock = std::chrono::steady_clock;
  TMemoryFile file;
  ASSERT_GT(file.CreateFile(), 0);
  ASSERT_TRUE(file.LockRange(100, 1));
  std::atomic<int> step{0};
  std::atomic<TClock::rep> newcomerGaveBack{0};
  std::atomic<TClock::rep> secondTook{0};
  // The first takes the byte, which wakes the second ahead, and gives it
  // back, which lets the second in; both wakes wait for the end of its
  // batch, and before that a newcomer takes the byte. The second, awake at
  // last, finds it taken and must wait for the newcomer's give back.
  std::thread first([&] {
    TBaseFile::TWakeBatch batch;
    if (!file.LockRangeWaiting(100, 1, TClock::now() + 10s, 3)) return;
    file.UnlockRange(100, 1);
    step = 1;
    while (step.load() != 2) std::this_thread::sleep_for(1ms);
  });
  ASSERT_TRUE(WaitForWaiter(file, 100, 1));
  std::thread second([&] {
    if (!file.LockRangeWaiting(100, 1, TClock::now() + 10s, 3)) return;
    secondTook = TClock::now().time_since_epoch().count();
    file.UnlockRange(100, 1);
  });
  // Queued behind the first.
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(file.UnlockRange(100, 1));
  while (step.load() != 1) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(file.LockRange(100, 1));
  step = 2;
  first.join();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(secondTook.load(), 0);
  newcomerGaveBack = TClock::now().time_since_epoch().count();
  ASSERT_TRUE(file.UnlockRange(100, 1));
  second.join();
  ASSERT_NE(secondTook.load(), 0);
  // Left to its wait slice it would come in some 170 ms later.
  EXPECT_LT(TClock::duration(secondTook.load() - newcomerGaveBack.load()), 100ms);
}

TEST(LockWaits, ACrowdOfWritersAndReadersOfOneRegionTakesTurnsAndEveryWaitEnds) {
  TMemoryFile file;
  ASSERT_GT(file.CreateFile(), 0);
  // A table's transaction byte and its region, as a write takes them.
  constexpr std::int64_t kTrans = 10;
  constexpr std::int64_t kRegion = 1000;
  constexpr std::int64_t kRegionLength = 500;
  constexpr int kWriters = 16;
  constexpr int kReaders = 16;
  constexpr int kRounds = 150;
  std::atomic<int> writersInside{0};
  std::atomic<int> readersInside{0};
  std::atomic<int> clashes{0};
  std::atomic<int> failedWaits{0};
  std::atomic<int> failedUnlocks{0};
  long written = 0;  // only ever touched under the region
  std::atomic<long> reads{0};
  const auto deadline = std::chrono::steady_clock::now() + 120s;

  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        if (!file.LockRangeWaiting(kTrans, 1, deadline, 3)) {
          ++failedWaits;
          continue;
        }
        if (!file.LockRangeWaiting(kRegion, kRegionLength, deadline, 3)) {
          ++failedWaits;
          if (!file.UnlockRange(kTrans, 1)) ++failedUnlocks;
          continue;
        }
        if (writersInside.fetch_add(1) != 0 || readersInside.load() != 0) ++clashes;
        ++written;
        // Some work under the lock, so that waiters pile up behind it.
        for (volatile int i = 0; i < 2000; ++i) {
        }
        writersInside.fetch_sub(1);
        TBaseFile::TWakeBatch batch;
        if (!file.UnlockRange(kRegion, kRegionLength)) ++failedUnlocks;
        if (!file.UnlockRange(kTrans, 1)) ++failedUnlocks;
      }
    });
  for (int r = 0; r < kReaders; ++r)
    threads.emplace_back([&, r] {
      std::mt19937 random(static_cast<unsigned>(r + 1));
      std::uniform_int_distribution<std::int64_t> bytes(0, kRegionLength - 1);
      for (int round = 0; round < kRounds; ++round) {
        std::int64_t taken = -1;
        if (!file.LockRangeWaiting(
                [&] {
                  taken = kRegion + bytes(random);
                  return taken;
                },
                1, deadline, 3)) {
          ++failedWaits;
          continue;
        }
        readersInside.fetch_add(1);
        if (writersInside.load() != 0) ++clashes;
        ++reads;
        readersInside.fetch_sub(1);
        if (!file.UnlockRange(taken, 1)) ++failedUnlocks;
      }
    });
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(clashes.load(), 0);
  EXPECT_EQ(failedWaits.load(), 0);
  EXPECT_EQ(failedUnlocks.load(), 0);
  EXPECT_EQ(written, long{kWriters} * kRounds);
  EXPECT_EQ(reads.load(), long{kReaders} * kRounds);
  // Everything was given back: the whole span is free again.
  EXPECT_TRUE(file.LockRange(kTrans, 1));
  EXPECT_TRUE(file.LockRange(kRegion, kRegionLength));
}

}  // namespace
}  // namespace quarix
