#include "engine/core/storage/memory_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/error_codes.h"

namespace quarix {
namespace {

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

class MemoryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    file_.SetName("Memory/Tabla.dat");
    handle_ = static_cast<std::uint32_t>(file_.CreateFile());
    ASSERT_GT(handle_, 0u);
  }
  void Fill(std::size_t size) {
    const std::vector<std::uint8_t> bytes = Pattern(size);
    ASSERT_EQ(file_.Write(handle_, bytes.data(), static_cast<std::uint32_t>(size)),
              static_cast<std::int32_t>(size));
  }
  TMemoryFile file_;
  std::uint32_t handle_ = 0;
};

TEST_F(MemoryFile, ContentCrossesChunkBoundariesIntact) {
  const std::size_t size = 3 * kMemoryFileChunkSize + 17;
  Fill(size);
  EXPECT_EQ(file_.GetSize(), static_cast<std::int64_t>(size));
  EXPECT_EQ(file_.AllocatedBytes(), 4 * kMemoryFileChunkSize);

  // A read that straddles two chunks.
  std::vector<std::uint8_t> out(100);
  file_.Seek(handle_, kSeekFromStart, kMemoryFileChunkSize - 50);
  ASSERT_EQ(file_.Read(handle_, out.data(), 100), 100);
  const std::vector<std::uint8_t> all = Pattern(size);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), all.begin() + kMemoryFileChunkSize - 50));

  std::vector<std::uint8_t> back(size);
  file_.Seek(handle_, kSeekFromStart, 0);
  ASSERT_EQ(file_.Read(handle_, back.data(), static_cast<std::uint32_t>(size)),
            static_cast<std::int32_t>(size));
  EXPECT_EQ(back, all);
}

// A large file's chunks past the first ones lie side by side in large
// blocks: content that crosses from the small chunks into the first block,
// and from one block into the next, must read back as written, and a file
// cut to nothing and written again must show the new content only.
TEST_F(MemoryFile, ALargeFileKeepsItsContentAcrossItsLargeBlocks) {
  const std::size_t size = 100 * kMemoryFileChunkSize + 333;
  Fill(size);
  EXPECT_EQ(file_.AllocatedBytes(), 101 * kMemoryFileChunkSize);
  const std::vector<std::uint8_t> all = Pattern(size);
  std::vector<std::uint8_t> back(size);
  file_.Seek(handle_, kSeekFromStart, 0);
  ASSERT_EQ(file_.Read(handle_, back.data(), static_cast<std::uint32_t>(size)),
            static_cast<std::int32_t>(size));
  EXPECT_EQ(back, all);

  // Overwrites straddling the boundaries of the small chunks and the blocks.
  const std::uint8_t marks[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  for (const std::int64_t chunk : {32, 64, 96}) {
    SCOPED_TRACE(chunk);
    const std::int64_t at = chunk * kMemoryFileChunkSize - 2;
    file_.Seek(handle_, kSeekFromStart, at);
    ASSERT_EQ(file_.Write(handle_, marks, 4), 4);
    std::uint8_t out[8] = {};
    file_.Seek(handle_, kSeekFromStart, at - 2);
    ASSERT_EQ(file_.Read(handle_, out, 8), 8);
    EXPECT_EQ(out[0], all[at - 2]);
    EXPECT_EQ(out[1], all[at - 1]);
    EXPECT_TRUE(std::equal(marks, marks + 4, out + 2));
    EXPECT_EQ(out[6], all[at + 4]);
    EXPECT_EQ(out[7], all[at + 5]);
  }

  file_.Seek(handle_, kSeekFromStart, 0);
  ASSERT_EQ(file_.Write(handle_, nullptr, 0), 0);
  EXPECT_EQ(file_.AllocatedBytes(), 0);
  const std::size_t again = 40 * kMemoryFileChunkSize;
  file_.Seek(handle_, kSeekFromStart, static_cast<std::int64_t>(again));
  ASSERT_EQ(file_.Write(handle_, nullptr, 0), 0);
  std::vector<std::uint8_t> zeros(again, 0xFF);
  file_.Seek(handle_, kSeekFromStart, 0);
  ASSERT_EQ(file_.Read(handle_, zeros.data(), static_cast<std::uint32_t>(again)),
            static_cast<std::int32_t>(again));
  EXPECT_TRUE(std::all_of(zeros.begin(), zeros.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(MemoryFile, ReadsStopAtTheEnd) {
  Fill(100);
  std::uint8_t out[50] = {};
  EXPECT_EQ(file_.Seek(handle_, kSeekFromEnd, 0), 100);
  EXPECT_EQ(file_.Read(handle_, out, 10), 0);
  file_.Seek(handle_, kSeekFromStart, 80);
  EXPECT_EQ(file_.Read(handle_, out, 50), 20);
  EXPECT_EQ(file_.Seek(handle_, kSeekFromCurrent, 0), 100);
  EXPECT_EQ(out[19], Pattern(100)[99]);
  file_.Seek(handle_, kSeekFromStart, -1);
  EXPECT_EQ(file_.Read(handle_, out, 10), 0);
  file_.Seek(handle_, kSeekFromStart, 500);
  EXPECT_EQ(file_.Read(handle_, out, 10), 0);
  EXPECT_EQ(file_.Read(9999, out, 10), 0);
}

TEST_F(MemoryFile, SeekOrigins) {
  Fill(100);
  EXPECT_EQ(file_.Seek(handle_, kSeekFromEnd, -5), 95);
  EXPECT_EQ(file_.Seek(handle_, kSeekFromCurrent, -15), 80);
  EXPECT_EQ(file_.Seek(handle_, kSeekFromStart, 7), 7);
  EXPECT_EQ(file_.Seek(handle_, 3, 50), 7);
  EXPECT_EQ(file_.Seek(9999, kSeekFromStart, 50), 0);
}

TEST_F(MemoryFile, OneByteAtTheSecondChunkAllocatesTwoChunks) {
  const std::uint8_t byte = 0xA5;
  file_.Seek(handle_, kSeekFromStart, kMemoryFileChunkSize);
  ASSERT_EQ(file_.Write(handle_, &byte, 1), 1);
  EXPECT_EQ(file_.AllocatedBytes(), 2 * kMemoryFileChunkSize);
  EXPECT_EQ(file_.GetSize(), kMemoryFileChunkSize + 1);

  std::vector<std::uint8_t> out(kMemoryFileChunkSize + 1, 0xFF);
  file_.Seek(handle_, kSeekFromStart, 0);
  ASSERT_EQ(file_.Read(handle_, out.data(), static_cast<std::uint32_t>(out.size())),
            kMemoryFileChunkSize + 1);
  EXPECT_EQ(out.back(), 0xA5);
  EXPECT_TRUE(std::all_of(out.begin(), out.end() - 1, [](std::uint8_t b) { return b == 0; }));
}

TEST_F(MemoryFile, ZeroByteWritesTruncateAndExtend) {
  Fill(100000);
  file_.Seek(handle_, kSeekFromStart, 10);
  EXPECT_EQ(file_.Write(handle_, nullptr, 0), 0);
  EXPECT_EQ(file_.GetSize(), 10);
  EXPECT_EQ(file_.AllocatedBytes(), 2 * kMemoryFileChunkSize);  // kept

  // Extending again shows zeros past the cut, not the old content.
  file_.Seek(handle_, kSeekFromStart, 90000);
  EXPECT_EQ(file_.Write(handle_, nullptr, 0), 0);
  EXPECT_EQ(file_.GetSize(), 90000);
  std::vector<std::uint8_t> out(90000, 0xFF);
  file_.Seek(handle_, kSeekFromStart, 0);
  ASSERT_EQ(file_.Read(handle_, out.data(), 90000), 90000);
  const std::vector<std::uint8_t> all = Pattern(10);
  EXPECT_TRUE(std::equal(all.begin(), all.end(), out.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + 10, out.end(), [](std::uint8_t b) { return b == 0; }));

  file_.Seek(handle_, kSeekFromStart, 0);
  EXPECT_EQ(file_.Write(handle_, nullptr, 0), 0);
  EXPECT_EQ(file_.GetSize(), 0);
  EXPECT_EQ(file_.AllocatedBytes(), 0);
}

// Bytes past the end are not kept: a write beyond the end, after a cut or
// into fresh chunks, must still show zeros between the old end and itself,
// never the old content.
TEST_F(MemoryFile, AWritePastTheEndShowsZerosBetweenTheOldEndAndItself) {
  Fill(100000);
  file_.Seek(handle_, kSeekFromStart, 10);
  ASSERT_EQ(file_.Write(handle_, nullptr, 0), 0);
  const std::uint8_t bytes[3] = {1, 2, 3};
  // Inside the kept chunks, then in a chunk of its own.
  for (const std::int64_t at : {std::int64_t{50000}, 3 * kMemoryFileChunkSize + 5}) {
    SCOPED_TRACE(at);
    const std::int64_t before = file_.GetSize();
    file_.Seek(handle_, kSeekFromStart, at);
    ASSERT_EQ(file_.Write(handle_, bytes, 3), 3);
    EXPECT_EQ(file_.GetSize(), at + 3);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(at + 3 - before), 0xFF);
    file_.Seek(handle_, kSeekFromStart, before);
    ASSERT_EQ(file_.Read(handle_, out.data(), static_cast<std::uint32_t>(out.size())),
              static_cast<std::int32_t>(out.size()));
    EXPECT_TRUE(std::all_of(out.begin(), out.end() - 3, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(out.end() - 3, out.end(), bytes));
  }
  std::uint8_t first[10] = {};
  file_.Seek(handle_, kSeekFromStart, 0);
  ASSERT_EQ(file_.Read(handle_, first, 10), 10);
  const std::vector<std::uint8_t> all = Pattern(10);
  EXPECT_TRUE(std::equal(all.begin(), all.end(), first));
}

// Bytes made in their room past the end belong to the file only once they
// are written from there; a room is only given past the end and within one
// chunk, and what was made in a room never written is not read back.
TEST_F(MemoryFile, BytesMadeInTheirRoomJoinTheFileOnlyWhenWritten) {
  Fill(100);
  const std::int64_t edge = kMemoryFileChunkSize;
  struct TSinSitio {
    const char* caso;
    std::int64_t offset;
    std::uint32_t count;
  };
  for (const TSinSitio& c : {TSinSitio{"before the end", 99, 4},
                             TSinSitio{"across chunks", edge - 3, 8}, TSinSitio{"nothing", 200, 0},
                             TSinSitio{"past the largest file", kMaxMemoryFileSize - 2, 4}}) {
    SCOPED_TRACE(c.caso);
    EXPECT_EQ(file_.WriteRoom(c.offset, c.count), nullptr);
  }
  const std::vector<std::uint8_t> bytes = Pattern(64);
  // In the first chunk, with a gap after the end; then ending right at the
  // first chunk's end, and in the second chunk.
  std::int64_t end = 100;
  for (const std::int64_t at : {std::int64_t{300}, edge - 64, edge + 10}) {
    SCOPED_TRACE(at);
    std::uint8_t* room = file_.WriteRoom(at, 64);
    ASSERT_NE(room, nullptr);
    std::copy(bytes.begin(), bytes.end(), room);
    EXPECT_EQ(file_.GetSize(), end) << "made, not yet written";
    ASSERT_EQ(file_.WriteAt(handle_, at, room, 64), 64);
    EXPECT_EQ(file_.GetSize(), at + 64);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(at + 64 - end), 0xFF);
    ASSERT_EQ(file_.ReadAt(handle_, end, out.data(), static_cast<std::uint32_t>(out.size())),
              static_cast<std::int32_t>(out.size()));
    EXPECT_TRUE(std::all_of(out.begin(), out.end() - 64, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(out.end() - 64, out.end(), bytes.begin()));
    end = at + 64;
  }
  // A room filled and never written: a later write beyond it shows zeros
  // where it lay.
  std::uint8_t* left = file_.WriteRoom(end + 8, 16);
  ASSERT_NE(left, nullptr);
  std::fill(left, left + 16, std::uint8_t{0xEE});
  const std::uint8_t one = 1;
  ASSERT_EQ(file_.WriteAt(handle_, end + 40, &one, 1), 1);
  std::vector<std::uint8_t> gap(40, 0xFF);
  ASSERT_EQ(file_.ReadAt(handle_, end, gap.data(), 40), 40);
  EXPECT_TRUE(std::all_of(gap.begin(), gap.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(MemoryFile, RefusesToGrowBeyondTwoGigabytes) {
  Fill(10);
  const std::uint8_t bytes[2] = {1, 2};
  file_.Seek(handle_, kSeekFromStart, kMaxMemoryFileSize - 1);
  EXPECT_EQ(file_.Write(handle_, bytes, 2), -QUARIX_TABLEFULL);
  file_.Seek(handle_, kSeekFromStart, std::int64_t{3} << 30);
  EXPECT_EQ(file_.Write(handle_, nullptr, 0), -QUARIX_TABLEFULL);
  EXPECT_EQ(file_.GetSize(), 10);
  EXPECT_EQ(file_.AllocatedBytes(), kMemoryFileChunkSize);
  // A negative position writes nothing.
  file_.Seek(handle_, kSeekFromStart, -4);
  EXPECT_EQ(file_.Write(handle_, bytes, 2), 0);
  EXPECT_EQ(file_.GetSize(), 10);
}

TEST_F(MemoryFile, HandlesKeepTheirOwnPositionsAndIdsAreNotReused) {
  Fill(100);
  const std::int32_t second = file_.Open();
  EXPECT_EQ(second, 2);
  EXPECT_EQ(file_.HandleCount(), 2);
  file_.Seek(handle_, kSeekFromStart, 40);
  std::uint8_t a = 0, b = 0;
  ASSERT_EQ(file_.Read(static_cast<std::uint32_t>(second), &b, 1), 1);
  ASSERT_EQ(file_.Read(handle_, &a, 1), 1);
  EXPECT_EQ(b, Pattern(100)[0]);
  EXPECT_EQ(a, Pattern(100)[40]);

  file_.Close(static_cast<std::uint32_t>(second));
  file_.Close(12345);  // unknown: ignored
  EXPECT_EQ(file_.HandleCount(), 1);
  EXPECT_EQ(file_.Open(), 3);

  // A second create empties the content and frees the chunks.
  EXPECT_EQ(file_.CreateFile(), 4);
  EXPECT_EQ(file_.GetSize(), 0);
  EXPECT_EQ(file_.AllocatedBytes(), 0);
}

TEST(MemoryFileLocks, OverlapsAreRefusedAndUnlockGoesByStart) {
  TMemoryFile file;
  EXPECT_TRUE(file.LockRange(1000, 10));
  EXPECT_FALSE(file.LockRange(1005, 1));
  EXPECT_FALSE(file.LockRange(990, 11));  // reaches into the lock
  EXPECT_FALSE(file.LockRange(1000, 1));  // same start
  EXPECT_TRUE(file.LockRange(1010, 1));   // right behind it
  EXPECT_TRUE(file.LockRange(990, 10));   // right before it
  EXPECT_FALSE(file.LockRange(5, 0));
  EXPECT_FALSE(file.LockRange(-1, 1));
  EXPECT_FALSE(file.LockRange(INT64_MAX - 1, 2));  // would reach the share byte
  EXPECT_TRUE(file.LockRange(INT64_MAX - 1, 1));

  EXPECT_TRUE(file.UnlockRange(1000, 77));
  EXPECT_FALSE(file.UnlockRange(1000, 10));
  EXPECT_FALSE(file.UnlockRange(1001, 1));
  EXPECT_TRUE(file.LockRange(1005, 1));
}

TEST(MemoryFileLocks, ManyLocksStaySortedAndExclusive) {
  TMemoryFile file;
  // Every other 10-byte range, in an order that inserts everywhere.
  for (int i = 0; i < 10000; ++i) {
    const std::int64_t slot = (i * 7919) % 10000;
    ASSERT_TRUE(file.LockRange(slot * 20, 10)) << slot;
  }
  for (std::int64_t slot = 0; slot < 10000; slot += 997) {
    EXPECT_FALSE(file.LockRange(slot * 20 + 9, 1));
    EXPECT_TRUE(file.LockRange(slot * 20 + 10, 10));
  }
}

}  // namespace
}  // namespace quarix
