/*
 * Checks a blob file's bytes and block chains against offsets and counts worked out by hand. Plain
 * tests cover header images, single blocks and header repair; the fixture's tests run chains over
 * a block store held in memory, so they can read or damage raw bytes between calls. Values are
 * written as chains and read back; freed chains are held until released, and then supply later
 * writes. The header object is shared with the chain code, so its counters show what each call
 * appended.
 */
#include "engine/core/format/blob_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "engine/core/engine_error.h"

namespace quarix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;

// Stores the low `width` bytes of `v`, lowest first, and checks no bounds: the caller must keep at
// + width inside `b`.
void PutLe(Bytes& b, std::size_t at, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t LeU32(const Bytes& b, std::size_t at) {
  // The top byte is widened before its shift because a byte promotes to int, where a value of 128
  // or more shifted by 24 would reach the sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Turns a throw into a comparable value. QUARIX_NONE means `f` returned normally; an exception of
// another type passes through and fails the test.
TErrorCode CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EQuarixEngineError& e) {
    return e.ErrorCode();
  }
  return QUARIX_NONE;
}

// Numbers blocks from 1, so block n sits at index n - 1. A failed ASSERT only returns from the
// method it is in: the test is marked failed, but the calling code goes on.
class TMemoryBlockStore : public TBlockStore {
 public:
  explicit TMemoryBlockStore(std::uint32_t blockSize) : blockSize_(blockSize) {}
  std::uint32_t GetBlockCount() const override {
    return static_cast<std::uint32_t>(blocks_.size());
  }
  void ReadBlock(std::uint32_t block, std::span<std::uint8_t> image) override {
    ASSERT_GE(block, 1u);
    ASSERT_LE(block, blocks_.size());
    std::copy(blocks_[block - 1].begin(), blocks_[block - 1].end(), image.begin());
  }
  void WriteBlock(std::uint32_t block, std::span<const std::uint8_t> image) override {
    ASSERT_GE(block, 1u);
    ASSERT_LE(block, blocks_.size() + 1);
    ASSERT_EQ(image.size(), blockSize_);
    // The file grows only by the block right after the last one, so numbering never has gaps.
    if (block == blocks_.size() + 1) blocks_.emplace_back();
    blocks_[block - 1].assign(image.begin(), image.end());
  }
  // Gives the stored bytes themselves, so a test can damage them. Don't keep the reference across
  // a write that appends, since the outer vector may move its elements.
  Bytes& Raw(std::uint32_t block) { return blocks_[block - 1]; }

 private:
  std::uint32_t blockSize_;
  std::vector<Bytes> blocks_;
};

struct BlobFixture : ::testing::Test {
  TBlobHeader header{.Version = 6, .NextBlockNo = 1};
  TMemoryBlockStore store{512};
  // Declared last because it is built from the header and the store, which must exist before it
  // and outlive it.
  TBlobChains chains{header, 512, store};

  // The same length and seed give the same bytes, so a test can regenerate an expected value
  // instead of keeping it.
  Bytes Value(std::size_t n, std::uint32_t seed = 1) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
  }
};

TEST(BlobFormat, HeaderImagesAtTheirOffsets) {
  TBlobHeader h;
  h.ChangeCount = 0x0A0B0C0D;
  h.Version = 6;
  h.Signature.fill(0x5A);
  h.FreeBlockHead = 0x123;
  h.NextBlockNo = 0x456;
  h.HeaderChanged = true;
  Bytes expected(512, 0);
  PutLe(expected, 0, 0x0A0B0C0D, 4);
  expected[8] = 6;
  std::fill(expected.begin() + 9, expected.begin() + 25, 0x5A);
  PutLe(expected, 25, 0x123, 4);
  PutLe(expected, 29, 0x456, 4);
  expected[33] = 1;
  // Filled with a non-zero byte so that any position the save skips shows up, including the unused
  // bytes that must come out as zero.
  Bytes image(512, 0xEE);
  SaveBlobHeader(h, std::span<std::uint8_t, 512>(image.data(), 512));
  EXPECT_EQ(image, expected);
  const TBlobHeader back = LoadBlobHeader(std::span<const std::uint8_t, 512>(image.data(), 512));
  EXPECT_EQ(back.FreeBlockHead, 0x123u);
  EXPECT_EQ(back.NextBlockNo, 0x456u);
  EXPECT_EQ(back.Signature, h.Signature);

  TBlockHeader b{
      .PrevBlock = 7, .NextBlock = 9, .UsedLength = 0x1F2, .BlobID = -2, .BlobLength = 1000};
  Bytes block(18, 0xEE);
  SaveBlockHeader(b, std::span<std::uint8_t, 18>(block.data(), 18));
  // Low byte first: 0x1F2 becomes F2 01, -2 becomes FE FF FF FF, and 1000 (0x3E8) becomes E8 03 00
  // 00.
  EXPECT_THAT(block, ElementsAre(7, 0, 0, 0, 9, 0, 0, 0, 0xF2, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0xE8,
                                 0x03, 0, 0));
}

TEST_F(BlobFixture, ThousandBytesInThreeBlocks) {
  const Bytes value = Value(1000);
  const std::uint32_t first = chains.WriteValue(42, value);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(header.NextBlockNo, 4u);
  // A 512-byte block carries an 18-byte header and 494 bytes of data, so 1000 splits into 494 +
  // 494 + 12.
  const std::uint32_t used[] = {494, 494, 12};
  const std::uint32_t prev[] = {0, 1, 2};
  const std::uint32_t next[] = {2, 3, 0};
  // Only the first block of a chain records the whole length; later ones hold 0.
  const std::uint32_t total[] = {1000, 0, 0};
  for (std::uint32_t n = 1; n <= 3; ++n) {
    const Bytes& raw = store.Raw(n);
    EXPECT_EQ(LeU32(raw, 0), prev[n - 1]);
    EXPECT_EQ(LeU32(raw, 4), next[n - 1]);
    EXPECT_EQ(raw[8] | raw[9] << 8, static_cast<int>(used[n - 1]));
    EXPECT_EQ(LeU32(raw, 10), 42u);
    EXPECT_EQ(LeU32(raw, 14), total[n - 1]);
    EXPECT_TRUE(std::equal(raw.begin() + 18, raw.begin() + 18 + used[n - 1],
                           value.begin() + 494 * (n - 1)));
  }
  // The last block's data ends at 18 + 12 = 30, and the rest must be zeros.
  EXPECT_TRUE(std::all_of(store.Raw(3).begin() + 30, store.Raw(3).end(),
                          [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(chains.ReadValue(first, 42), value);

  Bytes part(20);
  // Takes 9 bytes (485 to 493) from block 1 and 11 from block 2.
  chains.ReadValueRange(first, 42, 485, part);  // crosses the first block boundary
  EXPECT_TRUE(std::equal(part.begin(), part.end(), value.begin() + 485));
  Bytes tail(12);
  chains.ReadValueRange(first, 42, 988, tail);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), value.begin() + 988));
  Bytes past(13);
  // 988 + 13 = 1001, one byte past the value: the range is refused, not shortened.
  EXPECT_EQ(CodeOf([&] { chains.ReadValueRange(first, 42, 988, past); }), QUARIX_INVALIDBLOBLEN);
  EXPECT_EQ(chains.WriteValue(43, {}), 0u);  // an empty value has no chain
  EXPECT_TRUE(chains.ReadValue(0, 43).empty());
}

TEST_F(BlobFixture, FreedBlocksAreReusedLastInFirstOut) {
  const std::uint32_t a = chains.WriteValue(1, Value(1000));
  const std::uint32_t b = chains.WriteValue(2, Value(100, 2));
  chains.FreeChain(a, 1);
  // Set aside until the records that named the chain are written: a value
  // written meanwhile goes to new blocks.
  EXPECT_EQ(chains.HeldCount(), 3u);
  EXPECT_EQ(chains.CountFreeBlocks(), 0u);
  // With nothing on the free list the answer is the next new block: `a` took 1 to 3 and `b` took
  // 4.
  EXPECT_EQ(chains.GetFreeBlockNo(), 5u);
  chains.ReleaseHeld();
  EXPECT_EQ(chains.HeldCount(), 0u);
  EXPECT_EQ(chains.CountFreeBlocks(), 3u);
  EXPECT_EQ(chains.GetFreeBlockNo(), 3u);  // the chain's last block was released last
  const Bytes value = Value(600, 3);
  const std::uint32_t c = chains.WriteValue(3, value);
  // 600 bytes need two blocks, so 3 and then 2 leave the list and only 1 remains.
  EXPECT_EQ(c, 3u);
  EXPECT_EQ(chains.CountFreeBlocks(), 1u);
  EXPECT_EQ(chains.ReadValue(c, 3), value);
  EXPECT_EQ(chains.ReadValue(b, 2), Value(100, 2));
  EXPECT_EQ(header.NextBlockNo, 5u);  // nothing appended while free blocks remained
  chains.WriteValue(4, Value(1000, 4));
  // Three blocks are needed: the last free one, 1, then new blocks 5 and 6.
  EXPECT_EQ(header.NextBlockNo, 7u);
  EXPECT_EQ(chains.GetFreeBlockNo(), 7u);
}

TEST(BlobBlock, ReadAndWriteData) {
  TBlock block(512);
  const Bytes data(300, 0x33);
  EXPECT_EQ(block.WriteData(0, 300, data.data()), 300u);
  EXPECT_TRUE(block.IsDirty());
  EXPECT_EQ(block.GetUsedLength(), 300);
  Bytes out(494, 0);
  EXPECT_EQ(block.ReadData(0, 494, out.data()), 300u);  // no further than the used bytes
  EXPECT_EQ(block.ReadData(290, 100, out.data()), 10u);
  // Each breaks one bound: 495 exceeds the 494 data bytes, 301 starts past the 300 used, and 200 +
  // 295 ends at 495.
  struct {
    std::uint32_t Offset, Count;
  } bad[] = {{0, 495}, {301, 1}, {200, 295}};
  for (auto [offset, count] : bad) {
    SCOPED_TRACE(testing::Message() << offset << "+" << count);
    EXPECT_EQ(CodeOf([&] { block.ReadData(offset, count, out.data()); }), QUARIX_INVALIDBLOBLEN);
  }
  EXPECT_EQ(CodeOf([&] { block.WriteData(400, 95, data.data()); }), QUARIX_INVALIDBLOBLEN);
  // Ends exactly at 494. The used length follows the end of the write, even though bytes 300 to
  // 399 were never written.
  EXPECT_EQ(block.WriteData(400, 94, data.data()), 94u);
  EXPECT_EQ(block.GetUsedLength(), 494);

  block.SetDirty(false);
  block.SetBlobID(0);
  EXPECT_FALSE(block.IsDirty());  // setters mark dirty only on change
  block.SetNextBlock(4);
  EXPECT_TRUE(block.IsDirty());
}

TEST(BlobBlock, BlockSizes) {
  EXPECT_FALSE(IsValidBlobBlockSize(63));
  EXPECT_TRUE(IsValidBlobBlockSize(64));
  EXPECT_TRUE(IsValidBlobBlockSize(65535));
  EXPECT_FALSE(IsValidBlobBlockSize(65536));
  EXPECT_EQ(CodeOf([] { TBlock b(65536); }), QUARIX_HEADERCORRUPT);
}

TEST(BlobFormat, HeaderRepair) {
  TBlobHeader h{.Version = 5, .FreeBlockHead = 9, .NextBlockNo = 2};
  std::vector<std::string> log;
  // A header, three whole blocks and 100 stray bytes, so the right next block number is 4 and a
  // free list head of 9 points nowhere.
  const std::uint64_t size = 512 + 3 * 512 + 100;
  auto verify =
      RepairBlobHeader(h, 512, size, true, [&](const TLogLine& t) { log.push_back(t.Text()); });
  EXPECT_FALSE(verify.Ok);
  EXPECT_EQ(verify.FileSize, size);
  EXPECT_THAT(log, ElementsAre("BLOB blocks not aligned on even block size boundaries",
                               "Physical BLOB block count not correct",
                               "Invalid free BLOB block pointer in header"));
  // The verify-only call reports the faults but leaves the header alone.
  EXPECT_EQ(h.NextBlockNo, 2u);

  log.clear();
  auto repair =
      RepairBlobHeader(h, 512, size, false, [&](const TLogLine& t) { log.push_back(t.Text()); });
  EXPECT_EQ(repair.FileSize, 512u + 3 * 512);
  EXPECT_EQ(h.NextBlockNo, 4u);
  EXPECT_EQ(h.FreeBlockHead, 0u);
  // The version is raised to 6 without a log line of its own.
  EXPECT_EQ(h.Version, 6);
  EXPECT_TRUE(h.HeaderChanged);
  EXPECT_THAT(log, ElementsAre("BLOB blocks not aligned on even block size boundaries, error fixed",
                               "Physical BLOB block count not correct, error fixed",
                               "Invalid free BLOB block pointer in header, error fixed"));

  log.clear();
  // Block 3 is the last one present, so it is a valid head and nothing is reported.
  h.FreeBlockHead = 3;
  EXPECT_TRUE(RepairBlobHeader(h, 512, 512 + 3 * 512, true, [&](const TLogLine& t) {
                log.push_back(t.Text());
              }).Ok);
  EXPECT_TRUE(log.empty());
  // Runs without a log callback. With no blocks left, the next number falls back to 1 and the head
  // of 3 is cleared.
  EXPECT_FALSE(RepairBlobHeader(h, 512, 512, false, nullptr).Ok);  // the file lost its blocks
  EXPECT_EQ(h.NextBlockNo, 1u);
  EXPECT_EQ(h.FreeBlockHead, 0u);
}

TEST_F(BlobFixture, DamagedBlocksAndLists) {
  chains.SetErrorNames("Diario", "/datos");
  const std::uint32_t first = chains.WriteValue(7, Value(1000));
  // Gives the cases below a real block of another value to point at, and makes 5 the first number
  // beyond the file.
  chains.WriteValue(8, Value(10));  // block 4
  struct TCase {
    const char* Name;
    std::uint32_t Block;
    // Offsets in the block header: 4 next block, 8 used count, 10 identifier, 14 whole length.
    std::size_t At;
    std::uint32_t Value;
    int Width;
    TErrorCode Code;
  } cases[] = {
      {"used count beyond the block", 2, 8, 495, 2, QUARIX_MEMOCORRUPT},
      {"next block beyond the file", 2, 4, 5, 4, QUARIX_MEMOCORRUPT},
      {"chain loops back", 2, 4, 1, 4, QUARIX_MEMOCORRUPT},
      {"next block into another value", 2, 4, 4, 4, QUARIX_MEMOCORRUPT},
      {"short block inside the chain", 2, 8, 100, 2, QUARIX_MEMOCORRUPT},
      {"stored length too short", 1, 14, 999, 4, QUARIX_MEMOCORRUPT},
      {"stored length negative", 1, 14, 0xFFFFFFFF, 4, QUARIX_MEMOCORRUPT},
      {"identifier differs", 3, 10, 9, 4, QUARIX_MEMOCORRUPT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes saved = store.Raw(c.Block);
    PutLe(store.Raw(c.Block), c.At, c.Value, c.Width);
    try {
      chains.ReadValue(first, 7);
      // Without this, a damaged chain read without an exception would pass the case unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.Code);
      EXPECT_EQ(e.ErrorInfo().TableName, "Diario");
    }
    // Undoes the damage so each case has a single fault; the full read after the loop relies on it
    // too.
    store.Raw(c.Block) = saved;
  }
  EXPECT_EQ(CodeOf([&] { chains.ReadValue(9, 7); }), QUARIX_MEMOCORRUPT);  // beyond the file
  EXPECT_EQ(chains.ReadValue(first, 7), Value(1000));

  // A free list that loops: 3 -> 2 -> 3.
  chains.FreeChain(first, 7);  // list: 3, 2, 1
  // Until this call the freed blocks are only held, and there would be no free list to damage.
  chains.ReleaseHeld();
  PutLe(store.Raw(2), 4, 3, 4);
  EXPECT_EQ(CodeOf([&] { chains.CountFreeBlocks(); }), QUARIX_MEMOCORRUPT);
  // Three blocks from this list would be 3, 2 and 3 again, giving one block to two places in the
  // chain.
  EXPECT_EQ(CodeOf([&] { chains.WriteValue(9, Value(1000)); }), QUARIX_MEMOCORRUPT);
  // A free block that names itself.
  chains.SetFreeBlockHead(1);
  PutLe(store.Raw(1), 4, 1, 4);
  TBlock scratch(512);
  EXPECT_EQ(CodeOf([&] { chains.AllocateBlock(scratch); }), QUARIX_MEMOCORRUPT);
  // One past the four blocks written. A bad head is reported as a header fault, unlike the damaged
  // links above.
  chains.SetFreeBlockHead(5);
  EXPECT_EQ(CodeOf([&] { chains.VerifyHeader(); }), QUARIX_HEADERCORRUPT);
}

}  // namespace
}  // namespace quarix
