#include "engine/core/os/os_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quarix {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

bool Aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % kLargeBlockSize == 0; }

// Whether any page of [p, p + size) is mapped: mincore fails with ENOMEM
// over a range that is not, without touching it.
bool Mapped(const void* p, std::size_t size) {
  std::vector<unsigned char> pages((size + ::getpagesize() - 1) / ::getpagesize());
  return ::mincore(const_cast<void*>(p), size, pages.data()) == 0 || errno != ENOMEM;
}

// The kept regions are the process's: every test starts with none.
class LargeRegions : public ::testing::Test {
 protected:
  void SetUp() override { OSReleaseKeptLargeRegions(); }
  void TearDown() override { OSReleaseKeptLargeRegions(); }
};

TEST_F(LargeRegions, GivenBackRegionServesTheNextRequestThatFitsIt) {
  std::uint8_t* a = OSAllocateLargeRegion(3 * kMiB);
  ASSERT_TRUE(Aligned(a));
  std::memset(a, 0x5A, 3 * kMiB);
  std::uint8_t* small = OSAllocateLargeRegion(1);
  EXPECT_TRUE(Aligned(small));
  EXPECT_TRUE(small + kLargeBlockSize <= a || a + 3 * kMiB <= small);
  EXPECT_EQ(OSKeptLargeRegionBytes(), 0u);

  OSFreeLargeRegion(a);
  OSFreeLargeRegion(small);
  EXPECT_EQ(OSKeptLargeRegionBytes(), 4 * kMiB + kLargeBlockSize);
  // The smallest kept region that holds the request, not the first kept.
  EXPECT_EQ(OSAllocateLargeRegion(kLargeBlockSize), small);
  EXPECT_EQ(OSAllocateLargeRegion(kLargeBlockSize + 1), a);
  EXPECT_EQ(OSKeptLargeRegionBytes(), 0u);
  // Nothing kept holds 5 MiB: a fresh region.
  std::uint8_t* b = OSAllocateLargeRegion(5 * kMiB);
  EXPECT_NE(b, a);
  EXPECT_TRUE(Aligned(b));
  std::memset(b, 0, 5 * kMiB);
  OSFreeLargeRegion(a);
  OSFreeLargeRegion(small);
  OSFreeLargeRegion(b);
}

TEST_F(LargeRegions, KeptBytesStayWithinTheBoundAndTheRestGoesBackToTheSystem) {
  const std::size_t size = kKeptLargeRegionBytes / 4;
  std::vector<std::uint8_t*> regions;
  for (int i = 0; i < 5; ++i) regions.push_back(OSAllocateLargeRegion(size));
  for (std::uint8_t* r : regions) OSFreeLargeRegion(r);
  // The one kept longest went back so that the last fitted.
  EXPECT_EQ(OSKeptLargeRegionBytes(), kKeptLargeRegionBytes);
  EXPECT_FALSE(Mapped(regions[0], size));
  EXPECT_TRUE(Mapped(regions[4], size));

  // A region larger than the bound is never kept, nor does it push out
  // what is.
  std::uint8_t* huge = OSAllocateLargeRegion(kKeptLargeRegionBytes + 1);
  EXPECT_EQ(OSKeptLargeRegionBytes(), kKeptLargeRegionBytes);
  OSFreeLargeRegion(huge);
  EXPECT_EQ(OSKeptLargeRegionBytes(), kKeptLargeRegionBytes);
  EXPECT_FALSE(Mapped(huge, kKeptLargeRegionBytes + 1));

  OSReleaseKeptLargeRegions();
  EXPECT_EQ(OSKeptLargeRegionBytes(), 0u);
  for (int i = 1; i < 5; ++i) EXPECT_FALSE(Mapped(regions[i], size)) << i;
}

TEST_F(LargeRegions, ScratchVectorsTakeRegionsOnlyWhenLarge) {
  const std::size_t large = kLargeRegionMinimum / sizeof(std::uint32_t);
  const std::uint32_t* first = nullptr;
  {
    TScratchVector<std::uint32_t> small(large - 1, 7);
    TScratchVector<std::uint32_t> v(large, 7);
    first = v.data();
    EXPECT_TRUE(Aligned(first));
  }
  // Only the large one was kept.
  EXPECT_EQ(OSKeptLargeRegionBytes(), kLargeBlockSize);
  // Taken again, the kept memory is cleared as any vector's.
  TScratchVector<std::uint32_t> again(large);
  EXPECT_EQ(again.data(), first);
  EXPECT_EQ(std::count(again.begin(), again.end(), 0u), static_cast<std::ptrdiff_t>(large));
  // Growing moves the elements into a larger region.
  again[large - 1] = 9;
  again.push_back(11);
  EXPECT_TRUE(Aligned(again.data()));
  EXPECT_EQ(again[large - 1], 9u);
  EXPECT_EQ(again.back(), 11u);
}

const std::uint8_t* BlockOf(const void* p) {
  return reinterpret_cast<const std::uint8_t*>(reinterpret_cast<std::uintptr_t>(p) &
                                               ~(kLargeBlockSize - 1));
}

TEST(Pieces, ShareABlockBySizeAndAnEmptiedBlockGoesBackToTheKeptBlocks) {
  // Sizes no other piece of this program takes, so that their blocks hold
  // only this test's pieces.
  const std::size_t size = 47 * kPieceUnit - 30;
  auto* a = static_cast<std::uint8_t*>(OSAllocatePiece(size));
  auto* b = static_cast<std::uint8_t*>(OSAllocatePiece(size));
  auto* other = static_cast<std::uint8_t*>(OSAllocatePiece(53 * kPieceUnit));
  for (const void* p : {a, b, other}) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
  EXPECT_EQ(BlockOf(a), BlockOf(b));
  EXPECT_NE(BlockOf(a), BlockOf(other));
  std::memset(a, 1, size);
  std::memset(b, 2, size);
  std::memset(other, 3, 53 * kPieceUnit);
  EXPECT_EQ(std::count(a, a + size, 1), static_cast<std::ptrdiff_t>(size));
  EXPECT_EQ(std::count(b, b + size, 2), static_cast<std::ptrdiff_t>(size));

  // A piece given back serves the next of its size.
  OSFreePiece(b);
  EXPECT_EQ(OSAllocatePiece(size - 100), b);

  // With the kept blocks taken, the emptied block is the one kept next.
  std::vector<TLargeBlock> held;
  for (int i = 0; i < 64; ++i) held.push_back(OSAllocateLargeBlock());
  const std::uint8_t* block = BlockOf(a);
  OSFreePiece(a);
  OSFreePiece(b);
  TLargeBlock again = OSAllocateLargeBlock();
  EXPECT_EQ(again.get(), block);
  // The other size's block and its piece were left alone.
  EXPECT_EQ(std::count(other, other + 53 * kPieceUnit, 3),
            static_cast<std::ptrdiff_t>(53 * kPieceUnit));
  OSFreePiece(other);

  EXPECT_THROW(OSAllocatePiece(kLargestPiece + 1), std::bad_alloc);
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(LargeRegions, ReadingARegionGivenBackIsCaught) {
  std::uint8_t* r = OSAllocateLargeRegion(kMiB);
  r[100] = 1;
  OSFreeLargeRegion(r);
  EXPECT_DEATH({ [[maybe_unused]] volatile std::uint8_t b = r[100]; }, "use-after-poison");
}
#endif

}  // namespace
}  // namespace quarix
