/*
 * Checks a set of record numbers, counted from 1 and stored as bits in 32-bit words, against plain
 * booleans and worked examples. Record r sits at bit r - 1, so a size that is not a multiple of 32
 * leaves spare bits in the last word. Those bits must stay clear through every operation tested
 * here, or counts and searches would report records that do not exist. Random patterns come from
 * fixed seeds, so a failure can be repeated.
 */
#include "engine/core/records_bitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace quarix {
namespace {

// Every bit of the storage above the size must be clear.
void ExpectNothingPastSize(const TRecordsBitmap& b) {
  // Covers the whole allocation, which can be larger than the size needs after shrinking. Bit
  // number Size() is the first past the end, because record Size() uses the bit before it.
  const std::size_t words = b.AllocatedBytes() / 4;
  for (std::size_t bit = b.Size(); bit < words * 32; ++bit)
    ASSERT_EQ((b.Words()[bit / 32] >> (bit % 32)) & 1, 0u) << "bit of record " << bit + 1;
}

// A bitmap of the given size with a random, fixed pattern, and the same
// pattern as plain booleans (index 0 unused).
struct Pattern {
  TRecordsBitmap Bits;
  std::vector<bool> Model;
};

Pattern RandomPattern(std::uint32_t size, double density, unsigned seed) {
  Pattern p;
  p.Bits.SetSize(size);
  // One element more than the size, so that record numbers index it directly.
  p.Model.assign(size + 1, false);
  std::mt19937 rng(seed);
  std::bernoulli_distribution pick(density);
  for (std::uint32_t r = 1; r <= size; ++r)
    if (pick(rng)) {
      p.Bits.SetBit(r);
      p.Model[r] = true;
    }
  return p;
}

// Sizes on both sides of word boundaries, where shifts and masks of the last word tend to go
// wrong.
const std::uint32_t kSizes[] = {1, 31, 32, 33, 63, 64, 65, 100, 257};
const double kDensities[] = {0.0, 0.05, 0.5, 0.97, 1.0};

TEST(RecordsBitmap, FindAndCountMatchAPlainScan) {
  unsigned seed = 1;
  for (std::uint32_t size : kSizes) {
    for (double density : kDensities) {
      SCOPED_TRACE(testing::Message() << "size " << size << " density " << density);
      Pattern p = RandomPattern(size, density, seed++);
      std::uint32_t expectedCount = 0;
      for (std::uint32_t r = 1; r <= size; ++r) expectedCount += p.Model[r];
      EXPECT_EQ(p.Bits.CountSet(), expectedCount);

      // Starts run from 0, before the first record, to size + 1, past the last.
      for (std::uint32_t start = 0; start <= size + 1; ++start) {
        for (std::uint32_t count : {0u, 1u, 2u, 31u, 33u, 70u}) {
          // A count of 0 searches like 1, for the nearest set record.
          const std::uint32_t want = count == 0 ? 1 : count;
          // Plain scans forward and backward.
          std::uint32_t next = 0, seen = 0;
          for (std::uint32_t r = start + 1; r <= size && next == 0; ++r)
            if (p.Model[r] && ++seen == want) next = r;
          std::uint32_t prior = 0;
          seen = 0;
          // The decrement comes after the test, so the start itself is left out: from 5 the body
          // sees 4, 3, 2, 1. Starts of 0 and 1 never enter it.
          for (std::uint32_t r = std::min(start, size + 1); r-- > 1 && prior == 0;)
            if (p.Model[r] && ++seen == want) prior = r;

          std::uint32_t r = start;
          EXPECT_EQ(p.Bits.FindNext(r, count), next != 0) << start << " +" << count;
          // A search that fails must leave the caller's position as it was.
          EXPECT_EQ(r, next != 0 ? next : start) << start << " +" << count;
          r = start;
          EXPECT_EQ(p.Bits.FindPrior(r, count), prior != 0) << start << " -" << count;
          EXPECT_EQ(r, prior != 0 ? prior : start) << start << " -" << count;
        }
      }
    }
  }
}

TEST(RecordsBitmap, CombiningKeepsBitsPastTheSizeClear) {
  unsigned seed = 100;
  for (std::uint32_t size : kSizes) {
    SCOPED_TRACE(size);
    Pattern a = RandomPattern(size, 0.5, seed++);
    Pattern b = RandomPattern(size, 0.5, seed++);

    TRecordsBitmap both;
    both.Assign(a.Bits);
    both.AndBitmap(b.Bits);
    TRecordsBitmap either;
    either.Assign(a.Bits);
    either.OrBitmap(b.Bits);
    TRecordsBitmap inverted;
    inverted.Assign(a.Bits);
    inverted.Invert();
    for (std::uint32_t r = 1; r <= size; ++r) {
      EXPECT_EQ(both.IsSet(r), a.Model[r] && b.Model[r]) << r;
      EXPECT_EQ(either.IsSet(r), a.Model[r] || b.Model[r]) << r;
      EXPECT_EQ(inverted.IsSet(r), !a.Model[r]) << r;
    }
    ExpectNothingPastSize(both);
    ExpectNothingPastSize(either);
    ExpectNothingPastSize(inverted);
    EXPECT_EQ(inverted.CountSet() + a.Bits.CountSet(), size);

    a.Bits.SetAll();
    EXPECT_EQ(a.Bits.CountSet(), size);
    ExpectNothingPastSize(a.Bits);
    a.Bits.ClearAll();
    EXPECT_EQ(a.Bits.CountSet(), 0u);
  }
}

TEST(RecordsBitmap, ThirtyThreeRecordsUseTwoWords) {
  TRecordsBitmap b;
  b.SetSize(33);
  EXPECT_EQ(b.WordCount(), 2u);
  EXPECT_EQ(b.Remainder(), 1u);
  EXPECT_EQ(b.RoundedSize(), 64u);
  b.SetAll();
  EXPECT_EQ(b.CountSet(), 33u);
  // Flipping whole words would set the 31 spare bits of the second word, and the count would show
  // them.
  b.Invert();
  EXPECT_EQ(b.CountSet(), 0u);
  ExpectNothingPastSize(b);
}

TEST(RecordsBitmap, ShrinkingClearsRecordsAboveTheNewSize) {
  TRecordsBitmap b;
  b.SetSize(100);
  b.SetBit(5);
  b.SetBit(99);
  b.SetSize(50);
  EXPECT_TRUE(b.IsSet(5));
  EXPECT_FALSE(b.IsSet(99));
  // 100 records take four words, 16 bytes; 50 would need only two.
  EXPECT_EQ(b.AllocatedBytes(), 16u);  // the storage is kept
  b.SetSize(100);
  EXPECT_TRUE(b.IsSet(5));
  // Growing again uses the same storage, so a stale bit of record 99 would reappear here.
  EXPECT_FALSE(b.IsSet(99));
  EXPECT_EQ(b.CountSet(), 1u);
  ExpectNothingPastSize(b);

  // Shrinking inside one word clears the high bits of that word.
  b.SetAll();
  // Records 65 to 70 stay in the third word, which they share with 71 to 96, so that word is
  // cleared only in part.
  b.SetSize(70);
  ExpectNothingPastSize(b);
  EXPECT_EQ(b.CountSet(), 70u);

  b.SetSize(0);
  // Size 0 gives the storage up, unlike the shrinking above, and searches must cope with having
  // none.
  EXPECT_EQ(b.AllocatedBytes(), 0u);
  EXPECT_EQ(b.CountSet(), 0u);
  std::uint32_t r = 0;
  EXPECT_FALSE(b.FindNext(r));
}

TEST(RecordsBitmap, FindFromTheEnds) {
  TRecordsBitmap b;
  b.SetSize(200);
  b.SetBit(40);
  b.SetBit(170);
  std::uint32_t r = 0;
  ASSERT_TRUE(b.FindNext(r));
  EXPECT_EQ(r, 40u);
  r = 170;
  // The start is not part of the search, so standing on the last set record finds nothing.
  EXPECT_FALSE(b.FindNext(r));
  EXPECT_EQ(r, 170u);
  r = 1;
  EXPECT_FALSE(b.FindPrior(r, 1));
  EXPECT_EQ(r, 1u);
  // Positions past the size or at the top of the range do not read past the
  // storage.
  r = 0xFFFFFFFFu;
  EXPECT_FALSE(b.FindNext(r));
  // The failed search left the position at the top of the range; going back from there starts at
  // the last record.
  ASSERT_TRUE(b.FindPrior(r));
  EXPECT_EQ(r, 170u);
}

TEST(RecordsBitmap, RecordsOutsideTheSizeAreNeverSet) {
  TRecordsBitmap b;
  b.SetSize(10);
  b.SetBit(0);
  // Bit 10 does exist in the single word allocated, so only the check against the size keeps
  // record 11 out.
  b.SetBit(11);
  b.SetBit(1000);
  EXPECT_EQ(b.CountSet(), 0u);
  EXPECT_FALSE(b.IsSet(0));
  EXPECT_FALSE(b.IsSet(11));
  b.SetBit(10);
  b.ClearBit(1000);
  EXPECT_TRUE(b.IsSet(10));
}

TEST(RecordsBitmap, CombiningWithADifferentSize) {
  TRecordsBitmap big, small;
  big.SetSize(100);
  big.SetAll();
  small.SetSize(40);
  small.SetBit(3);
  small.SetBit(40);

  TRecordsBitmap both;
  both.Assign(big);
  // Records 41 to 100 have no counterpart in the smaller bitmap and count as clear there, leaving
  // 3 and 40.
  both.AndBitmap(small);
  EXPECT_EQ(both.CountSet(), 2u);
  EXPECT_TRUE(both.IsSet(40));

  // The receiver keeps its size of 40. Records 41 to 64 of the larger one share its last word and
  // must be masked off.
  small.OrBitmap(big);
  EXPECT_EQ(small.CountSet(), 40u);
  ExpectNothingPastSize(small);

  // Assigning a smaller bitmap over a larger one.
  big.Assign(small);
  // Assign takes over the size as well as the bits.
  EXPECT_EQ(big.Size(), 40u);
  EXPECT_EQ(big.CountSet(), 40u);
  ExpectNothingPastSize(big);
}

}  // namespace
}  // namespace quarix
