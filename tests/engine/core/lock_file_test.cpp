/*
 * Checks the byte ranges used for locking and the encoding of the lock file's contents. The range
 * tests derive positions first, then compare the access, transaction and table ranges computed
 * from them, including how they adjoin. The image tests encode a change counter and a list of
 * names, decode the names again, and probe length limits and damaged lists.
 */
#include "engine/core/locks/lock_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quarix {
namespace {

// DeriveEngineLimits fills three outputs; the file size and record count are dropped because the
// range tests need only the positions.
TLockPositions Positions(bool largeFiles) {
  std::int64_t maxFileSize = 0;
  std::uint32_t maxRecordCount = 0;
  TLockPositions positions;
  DeriveEngineLimits(largeFiles, maxFileSize, maxRecordCount, positions);
  return positions;
}

TEST(LockFileRegions, SmallTopLayout) {
  const TLockPositions p = Positions(false);
  constexpr std::uint64_t T = 4294901760;
  // B is T - 4096, the lowest transaction byte. Transaction slot n sits at T - n, and table slot n
  // starts at B - 65535 * n, so both kinds of slot run downward.
  constexpr std::uint64_t B = 4294897664;

  const auto access = LockFileAccessRange(p);
  ASSERT_TRUE(access);
  EXPECT_EQ(access->Offset, T);
  EXPECT_EQ(access->Length, 65535u);
  EXPECT_EQ(access->Offset + access->Length, 4294967295u);  // the top itself stays free

  EXPECT_EQ(TransByteRange(p, 1)->Offset, T - 1);
  EXPECT_EQ(TransByteRange(p, 1)->Length, 1u);
  EXPECT_EQ(TransByteRange(p, 4096)->Offset, T - 4096);
  EXPECT_EQ(AllTransRange(p)->Offset, T - 4096);
  EXPECT_EQ(AllTransRange(p)->Length, 4096u);

  EXPECT_EQ(TableRegionRange(p, 1)->Offset, B - 65535);
  EXPECT_EQ(TableRegionRange(p, 1)->Length, 65535u);
  EXPECT_EQ(TableRegionRange(p, 2)->Offset + 65535, TableRegionRange(p, 1)->Offset);
  // Slot 4096 is the lowest: 4294897664 - 4096 * 65535 = 4026466304, which is therefore also where
  // the range over all tables starts.
  EXPECT_EQ(TableRegionRange(p, 4096)->Offset, 4026466304u);
  EXPECT_EQ(AllTablesRange(p)->Offset, 4026466304u);
  EXPECT_EQ(AllTablesRange(p)->Length, 268431360u);
  // Slot 1's region ends where the transaction bytes begin.
  EXPECT_EQ(TableRegionRange(p, 1)->Offset + 65535, AllTransRange(p)->Offset);

  // Slots run from 1 to 4096. Transaction slot 4097 would fall on B - 1, the last byte of table
  // slot 1's region, so a missing bound would make unrelated locks collide.
  for (std::int64_t slot : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{4097}}) {
    EXPECT_FALSE(TransByteRange(p, slot)) << slot;
    EXPECT_FALSE(TableRegionRange(p, slot)) << slot;
  }
}

TEST(LockFileRegions, LargeTopStaysBelowTheShareModeByte) {
  const TLockPositions p = Positions(true);
  const auto access = LockFileAccessRange(p);
  ASSERT_TRUE(access);
  // The last byte locked is INT64_MAX - 1, which leaves byte INT64_MAX outside the range.
  EXPECT_EQ(access->Offset + access->Length - 1, static_cast<std::uint64_t>(INT64_MAX) - 1);
  EXPECT_EQ(AllTablesRange(p)->Offset + AllTablesRange(p)->Length, AllTransRange(p)->Offset);
}

// Value-initialized positions must yield empty results, not ranges computed from zeros.
TEST(LockFileRegions, PositionsNeverDerivedGiveNoRanges) {
  const TLockPositions none{};
  EXPECT_FALSE(LockFileAccessRange(none));
  EXPECT_FALSE(TransByteRange(none, 1));
  EXPECT_FALSE(AllTransRange(none));
  EXPECT_FALSE(TableRegionRange(none, 1));
  EXPECT_FALSE(AllTablesRange(none));
}

TEST(LockFileImage, EncodesCounterLengthAndNamesInSlotOrder) {
  const std::vector<std::uint8_t> bytes =
      EncodeLockFileImage({.ChangeCounter = 0x01020304, .Names = {"Diario", "", "Iva"}});
  // Both integers are little-endian. L counts its own four bytes but not the counter, so the image
  // is 4 + 16 = 20 bytes. The empty name keeps its zero length byte, which holds "Iva" in the
  // third slot.
  const std::vector<std::uint8_t> expected = {0x04, 0x03, 0x02, 0x01,  // counter
                                              16,   0,    0,    0,     // L = 4 + 7 + 1 + 4
                                              6,    'D',  'i',  'a',  'r', 'i',
                                              'o',  0,    3,    'I',  'v', 'a'};
  EXPECT_EQ(bytes, expected);

  std::vector<std::string> names;
  // The decoder takes only the name entries, so the counter and the length, four bytes each, are
  // skipped.
  ASSERT_TRUE(DecodeLockFileNames(std::span(bytes).subspan(8), names));
  EXPECT_EQ(names, (std::vector<std::string>{"Diario", "", "Iva"}));

  const std::vector<std::uint8_t> empty = EncodeLockFileImage({.ChangeCounter = 1, .Names = {}});
  EXPECT_EQ(empty, (std::vector<std::uint8_t>{1, 0, 0, 0, 4, 0, 0, 0}));
}

TEST(LockFileImage, LongNamesAreCutToTheLengthByte) {
  const std::string longName(300, 'x');
  // One length byte plus at most 255 characters makes 256, and the length field adds 4.
  EXPECT_EQ(LockListLength({longName}), 4 + 256);
  const std::vector<std::uint8_t> bytes =
      EncodeLockFileImage({.ChangeCounter = 1, .Names = {longName}});
  ASSERT_EQ(bytes.size(), 8u + 256u);
  EXPECT_EQ(bytes[8], 255);
}

TEST(LockFileImage, ListLengthBounds) {
  EXPECT_FALSE(IsValidLockListLength(-1));
  EXPECT_FALSE(IsValidLockListLength(3));
  EXPECT_TRUE(IsValidLockListLength(4));
  // The largest list has 4096 names of 256 bytes each, length byte included, plus the four bytes
  // of the length itself: 1048580.
  EXPECT_TRUE(IsValidLockListLength(4 + 4096 * 256));
  EXPECT_FALSE(IsValidLockListLength(4 + 4096 * 256 + 1));
  EXPECT_FALSE(IsValidLockListLength(INT32_MAX));
}

TEST(LockFileImage, DamagedNameListsAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> list;
  };
  // In the second and third rows a good name comes before the damage, so a decoder that stored
  // names as it went would be caught by the check on "kept".
  const std::vector<Case> cases = {
      {"name past the end", {3, 'a', 'b'}},
      {"second name past the end", {1, 'a', 200, 'b'}},
      {"length byte alone", {1, 'a', 5}},
      {"more than 4096 names", std::vector<std::uint8_t>(4097, 0)},
  };
  for (const Case& c : cases) {
    // A refused list must leave the caller's vector as it was.
    std::vector<std::string> names = {"kept"};
    EXPECT_FALSE(DecodeLockFileNames(c.list, names)) << c.what;
    EXPECT_EQ(names, std::vector<std::string>{"kept"}) << c.what;
  }
  std::vector<std::string> names;
  // Each zero byte is one empty name, so this is exactly the limit of 4096, one fewer than the
  // refused list above.
  EXPECT_TRUE(DecodeLockFileNames(std::vector<std::uint8_t>(4096, 0), names));
  EXPECT_EQ(names.size(), 4096u);
}

}  // namespace
}  // namespace quarix
