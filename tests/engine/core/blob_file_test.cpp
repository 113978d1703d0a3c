/*
 * Checks the blob file through real files on disk, from both sides: what the engine reads back and
 * which raw bytes it wrote. Each test first builds the same file, one value spread over three
 * blocks, and closes it. It then inspects or damages the bytes at fixed offsets and opens the file
 * again with a new object. The offsets in the tests therefore pin down the stored format, and a
 * change of layout fails here even if writing and reading still agree.
 */
#include "engine/core/storage/blob_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cache_test_doubles.h"
#include "table_file_helpers.h"
#include "temp_folder.h"

namespace quarix {
namespace {

// Each block starts with 18 bytes of its own header, which leaves 494 for data.
constexpr std::uint32_t kBlockSize = 512;

// Blocks are numbered from 1 and follow a 512-byte file header: block 1 is at 512, block 3 at
// 1536. The number 0 means "no block" and must not be passed, as n - 1 would wrap round.
std::uint64_t BlockAt(std::uint32_t n) { return 512 + std::uint64_t(n - 1) * kBlockSize; }

// The generator is fully fixed by the standard, so a seed gives the same bytes on every run, and
// another seed gives a value that can be told apart.
Bytes Value(std::size_t n, std::uint32_t seed = 1) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

class BlobFileTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without a folder.
  void SetUp() override { ASSERT_TRUE(folder.ok()); }

  // One 1,000-byte value, identifier 7, in blocks 1 to 3; flushed and closed.
  void BuildBlobs(bool encrypted = false) {
    TBlobFile file(table, kBlockSize, name, false, &registry);
    file.CreateFile();
    // Must come before the value is written. By the time the file is closed, its header is
    // enciphered as well as its blocks.
    if (encrypted) file.SetCipher(XorCipher, XorCipher);
    EXPECT_EQ(file.Chains().WriteValue(7, value), 1u);
    EXPECT_TRUE(file.Flush());
    file.Close();
  }

  TempFolder folder;
  // Built from folder, which therefore has to be declared above it.
  std::string name = folder.File("Diario.blb");
  TFileRegistry registry;
  TTestTable table;
  const Bytes value = Value(1000);
};

TEST_F(BlobFileTest, ThousandBytesInThreeBlocksThroughTheCache) {
  BuildBlobs();
  const Bytes raw = ReadRaw(name);
  ASSERT_EQ(raw.size(), 512u + 3 * kBlockSize);
  EXPECT_EQ(RawU32(raw, 0), 1u);
  EXPECT_EQ(raw[8], 6);
  EXPECT_EQ(RawU32(raw, 29), 4u);  // next block number
  // 1000 bytes fill two blocks of 494 and leave 12 for the third. The total length is stored in
  // the first block only; the others hold 0.
  const std::uint16_t used[] = {494, 494, 12};
  const std::uint32_t total[] = {1000, 0, 0};
  for (std::uint32_t n = 1; n <= 3; ++n) {
    const std::uint64_t at = BlockAt(n);
    EXPECT_EQ(RawU32(raw, at), n - 1) << n;              // previous
    EXPECT_EQ(RawU32(raw, at + 4), n < 3 ? n + 1 : 0u);  // next
    EXPECT_EQ(RawU16(raw, at + 8), used[n - 1]);
    EXPECT_EQ(RawU32(raw, at + 10), 7u);
    EXPECT_EQ(RawU32(raw, at + 14), total[n - 1]);
  }
  // The first two blocks hold 2 * 494 = 988 bytes, so the third has the value from there on,
  // behind its 18-byte header.
  EXPECT_TRUE(std::equal(value.begin() + 988, value.end(), raw.begin() + BlockAt(3) + 18));

  TBlobFile file(table, kBlockSize, name, false, &registry);
  file.Open();
  EXPECT_EQ(file.Chains().ReadValue(1, 7), value);
  TBlockBuffer* last = file.GetBlock(nullptr, 3);
  EXPECT_EQ(last->GetUsedLength(), 12u);
  Bytes out(kBlockSize);
  // A read up to the block's capacity is cut to the 12 bytes in use, while one byte more than the
  // capacity, 495, is an error.
  EXPECT_EQ(last->ReadData(0, 494, out.data()), 12u);
  EXPECT_EQ(CodeOf([&] { last->ReadData(0, 495, out.data()); }), QUARIX_INVALIDBLOBLEN);
  file.ReleaseBlock(last);

  // Freed blocks come back last in, first out, before the file grows.
  file.Chains().FreeChain(1, 7);
  file.Chains().ReleaseHeld();
  // The chain is freed from block 1 to block 3, so 3 heads the free list, followed by 2 and 1. The
  // next value takes 3, and the head moves to 2.
  EXPECT_EQ(file.GetFreeBlockNo(), 3u);
  const Bytes small = Value(100, 2);
  EXPECT_EQ(file.Chains().WriteValue(8, small), 3u);
  EXPECT_EQ(file.GetFreeBlockNo(), 2u);
  EXPECT_EQ(file.Header().NextBlockNo, 4u);
  file.Flush();
  file.Close();
  const Bytes after = ReadRaw(name);
  EXPECT_EQ(after.size(), raw.size());
  EXPECT_EQ(RawU32(after, 25), 2u);
  EXPECT_EQ(RawU32(after, BlockAt(3) + 10), 8u);
  EXPECT_EQ(RawU32(after, BlockAt(1) + 4), 0u);  // end of the free list
  file.Open();
  EXPECT_EQ(file.Chains().ReadValue(3, 8), small);
}

// Damaged headers: what a normal open says and the repair line that fixes
// the header through the real file; afterwards it opens and the value reads
// back.
TEST_F(BlobFileTest, HeaderRepairThroughTheFile) {
  struct TCase {
    const char* What;
    std::function<void(Bytes&)> Damage;
    TErrorCode OpenCode;
    const char* RepairLine;  // null: the file cannot be repaired
  };
  // Trailing bytes or a count that is too low don't stop a normal open. A count or free pointer
  // that leads past the three blocks does, and so does a header that is cut short, of an older
  // version or wrongly signed.
  const std::vector<TCase> cases = {
      {"100 trailing bytes", [](Bytes& b) { b.resize(b.size() + 100, 0xEE); }, QUARIX_NONE,
       "BLOB blocks not aligned on even block size boundaries, error fixed"},
      {"block count short of the file", [](Bytes& b) { PutRawU32(b, 29, 2); }, QUARIX_NONE,
       "Physical BLOB block count not correct, error fixed"},
      {"block count past the file", [](Bytes& b) { PutRawU32(b, 29, 9); }, QUARIX_HEADERCORRUPT,
       "Physical BLOB block count not correct, error fixed"},
      {"free head past the file", [](Bytes& b) { PutRawU32(b, 25, 7); }, QUARIX_HEADERCORRUPT,
       "Invalid free BLOB block pointer in header, error fixed"},
      // The header is made anew from the blocks; a file cut inside it has
      // none left.
      {"header cut short", [](Bytes& b) { b.resize(300); }, QUARIX_HEADERCORRUPT,
       "BLOB file shorter than its header, error fixed"},
      {"older version", [](Bytes& b) { b[8] = 5; }, QUARIX_OLDVERSION,
       "Invalid BLOB file version, error fixed"},
      {"foreign signature", [](Bytes& b) { b[12] ^= 1; }, QUARIX_BADSIGNATURE,
       "Invalid BLOB file signature, error fixed"},
  };
  BuildBlobs();
  const Bytes sound = ReadRaw(name);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case damages its own copy of the sound file, so no damage carries over to the next.
    Bytes damaged = sound;
    c.Damage(damaged);
    WriteRaw(name, damaged);
    TBlobFile file(table, kBlockSize, name, false, &registry);
    EXPECT_EQ(CodeOf([&] { file.Open(); }), c.OpenCode);
    if (c.RepairLine == nullptr) {
      EXPECT_FALSE(file.IsOpen());
      EXPECT_EQ(CodeOf([&] { file.OpenForRepair(); }), c.OpenCode);
      continue;
    }
    file.Close();
    file.OpenForRepair();
    std::vector<std::string> log;
    // With true the repair only reports: it returns false for the error found and leaves the
    // file's size as it was. The log is then cleared, so that the exact comparison sees just the
    // lines of the real repair.
    EXPECT_FALSE(file.RepairHeader([&](const TLogLine& s) { log.push_back(s.Text()); }, true));
    EXPECT_EQ(file.GetFileSize(), damaged.size());
    log.clear();
    EXPECT_FALSE(file.RepairHeader([&](const TLogLine& s) { log.push_back(s.Text()); }, false));
    EXPECT_EQ(log, std::vector<std::string>{c.RepairLine});
    const bool cut = damaged.size() < kBlobHeaderSize;
    if (!cut) {
      EXPECT_EQ(file.GetFileSize(), sound.size());
    }
    // The count is worked out from the file's size: (2048 - 512) / 512 = 3 blocks, so the next is
    // 4. A file cut to 300 bytes has no blocks, and numbering starts again at 1.
    EXPECT_EQ(file.Header().NextBlockNo, cut ? 1u : 4u);
    file.Flush();
    file.Close();
    file.Open();
    EXPECT_EQ(CodeOf([&] { file.VerifyHeader(); }), QUARIX_NONE);
    if (!cut) {
      EXPECT_EQ(file.Chains().ReadValue(1, 7), value);
    }
  }
}

TEST_F(BlobFileTest, EncipheredBlocksAndEmptying) {
  BuildBlobs(/*encrypted=*/true);
  const Bytes raw = ReadRaw(name);
  EXPECT_EQ(raw[8], 6 ^ 0x5A);
  // The test cipher flips every byte with 0x5A, so a 16-bit number is flipped with 0x5A5A and a
  // 32-bit one with 0x5A5A5A5A.
  EXPECT_EQ(RawU16(raw, BlockAt(3) + 8), 12u ^ 0x5A5Au);

  TBlobFile file(table, kBlockSize, name, false, &registry);
  // Set before Open, which already has to read the enciphered header.
  file.SetCipher(XorCipher, XorCipher);
  file.Open();
  EXPECT_EQ(file.Chains().ReadValue(1, 7), value);

  // A block read clean and changed through its buffer is written back.
  TBlockBuffer* b = file.GetBlock(nullptr, 2);
  ASSERT_FALSE(b->IsDirty());
  b->SetBlobID(9);
  EXPECT_TRUE(b->IsDirty());
  file.ReleaseBlock(b);
  file.Flush();
  EXPECT_EQ(RawU32(ReadRaw(name), BlockAt(2) + 10), 9u ^ 0x5A5A5A5Au);

  // Emptying must raise the change count, although it leaves just the 512-byte header and restarts
  // the block numbers at 1.
  const std::uint32_t counter = file.GetChangeCount();
  file.Empty();
  file.Flush();
  EXPECT_EQ(file.GetFileSize(), 512u);
  EXPECT_EQ(file.Header().NextBlockNo, 1u);
  EXPECT_GT(file.GetChangeCount(), counter);
  EXPECT_EQ(file.Chains().WriteValue(10, Value(10)), 1u);

  // The constructor itself refuses these block sizes, before any file is opened.
  for (std::uint32_t size : {63u, 65536u}) {
    EXPECT_EQ(CodeOf([&] { TBlobFile(table, size, name, false, &registry); }), QUARIX_HEADERCORRUPT)
        << size;
  }
}

}  // namespace
}  // namespace quarix
