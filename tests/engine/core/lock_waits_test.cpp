// Lock waits between threads of one process on one file object: the waiters
// that a batch of unlocks lets in are woken when the batch ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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

}  // namespace
}  // namespace quarix
