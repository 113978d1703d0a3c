#include "engine/core/storage/buffer_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "cache_test_doubles.h"

namespace quarix {
namespace {

// Each test starts from an empty pool of its own bound and leaves the
// default one behind.
class BufferPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { TBufferPool::SetLimit(std::size_t{1} << 20); }
  void TearDown() override { TBufferPool::SetLimit(TBufferPool::kDefaultLimit); }
};

TEST_F(BufferPoolTest, AnAreaGoesOnlyToATakeOfItsOwnSize) {
  auto area = TBufferPool::Take(300);
  std::uint8_t* const kept = area.get();
  TBufferPool::Give(std::move(area), 300);
  EXPECT_EQ(TBufferPool::HeldBytes(), 300u);

  // A record of another length must not get it: it would be too short, or
  // leave bytes of the other table past its own length.
  for (const std::uint32_t other : {200u, 301u, 4096u}) {
    const auto taken = TBufferPool::Take(other);
    EXPECT_NE(taken.get(), kept) << other;
  }
  EXPECT_EQ(TBufferPool::HeldBytes(), 300u);
  const auto again = TBufferPool::Take(300);
  EXPECT_EQ(again.get(), kept);
  EXPECT_EQ(TBufferPool::HeldBytes(), 0u);
  // Only once: a second take of that size gets a new area.
  EXPECT_NE(TBufferPool::Take(300).get(), kept);
}

TEST_F(BufferPoolTest, HoldsNoMoreThanItsBound) {
  TBufferPool::SetLimit(1000);
  for (int i = 0; i < 5; ++i) TBufferPool::Give(TBufferPool::Take(300), 300);
  // Each give after a take of the same size hands the same area round.
  EXPECT_EQ(TBufferPool::HeldBytes(), 300u);
  std::vector<std::unique_ptr<std::uint8_t[]>> areas;
  for (int i = 0; i < 5; ++i) areas.push_back(TBufferPool::Take(300));
  for (auto& a : areas) TBufferPool::Give(std::move(a), 300);
  EXPECT_EQ(TBufferPool::HeldBytes(), 900u);
  TBufferPool::Give(TBufferPool::Take(200), 200);
  EXPECT_EQ(TBufferPool::HeldBytes(), 900u);
  TBufferPool::Give(TBufferPool::Take(100), 100);
  EXPECT_EQ(TBufferPool::HeldBytes(), 1000u);

  // A bound of nothing turns the pool off and frees what it held.
  TBufferPool::SetLimit(0);
  EXPECT_EQ(TBufferPool::HeldBytes(), 0u);
  TBufferPool::Give(TBufferPool::Take(300), 300);
  EXPECT_EQ(TBufferPool::HeldBytes(), 0u);
}

TEST_F(BufferPoolTest, AClosedCacheGivesItsBuffersUpToTheBound) {
  constexpr std::uint32_t kSize = 56;
  TBufferPool::SetLimit(10 * kSize);
  TMemoryIO memory;
  TTestTable table;
  {
    TTestFile file(table, kSize, 64);
    file.SetIO(&memory);
    file.ResetCache();
    for (int i = 0; i < 40; ++i) {
      const TGetBufferResult r =
          file.GetBuffer(nullptr, 0, file.GetBufferCount() + 1, false, rdNone);
      ASSERT_TRUE(r.Success);
      file.ReleaseBuffer(r.Buffer);
    }
    ASSERT_EQ(file.GetCacheCount(), 40u);
    EXPECT_EQ(TBufferPool::HeldBytes(), 0u);
  }
  EXPECT_EQ(TBufferPool::HeldBytes(), 10u * kSize);
}

// Sessions of the server run on threads of one process and open and close
// tables at any time: no area may be handed to two of them, whatever the
// interleaving.
TEST_F(BufferPoolTest, ThreadsNeverShareAnArea) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 3000;
  std::atomic<int> clashes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &clashes] {
      const auto mark = static_cast<std::uint8_t>(t + 1);
      for (int round = 0; round < kRounds; ++round) {
        // Two sizes, shared by all threads, and a few areas held at once.
        const std::uint32_t size = round % 2 == 0 ? 304 : 4083;
        std::unique_ptr<std::uint8_t[]> held[3];
        for (auto& h : held) {
          h = TBufferPool::Take(size);
          std::memset(h.get(), mark, size);
        }
        std::this_thread::yield();
        for (auto& h : held) {
          if (std::any_of(h.get(), h.get() + size, [mark](std::uint8_t c) { return c != mark; }))
            ++clashes;
          TBufferPool::Give(std::move(h), size);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(clashes.load(), 0);
  EXPECT_LE(TBufferPool::HeldBytes(), TBufferPool::Limit());
}

}  // namespace
}  // namespace quarix
