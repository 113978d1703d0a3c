// Repair of a BLOB file cut short, as a copy stopped halfway or a full disk
// leaves it: the block size stays the one the blocks were written in, every
// value whose blocks all lie before the cut reads back whole, and every
// value the cut reached is named in the log.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/format/blob_format.h"
#include "engine/cursor/cursor_blobs.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace quarix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Values enough for a number of blocks divisible by four: the cuts at half
// and three quarters of the blocks then measure exactly as blocks of 64 and
// 96 bytes, which the file's length alone cannot tell from its own size.
constexpr int kValues = 50;
constexpr std::uint32_t kBlockSize = 128;

// One to three blocks each, none the same.
Bytes ValueOf(int id) {
  Bytes value(static_cast<std::size_t>(1 + (id * 53) % 300));
  for (std::size_t i = 0; i < value.size(); ++i)
    value[i] = static_cast<std::uint8_t>('a' + (id * 7 + i) % 26);
  return value;
}

class CutBlobFileRepairTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    TTableDefinition d =
        MakeDefinition({{"Id", ftInteger}, {"Nota", ftBlob, 0, fstMemo}}, {{"", {1}}}, 1024);
    d.Info.BlobBlockSize = kBlockSize;
    CreateTable("Notas", d);
    auto c = Open("Notas", true);
    const int field = c->FieldDescByName("Nota").FieldNo;
    for (int id = 1; id <= kValues; ++id) {
      TRecordBuffer r(*c);
      r.Int("Id", id);
      const Bytes value = ValueOf(id);
      c->Blobs().OpenBlob(field, r.Span(), false, false, kBlobOpenWrite);
      c->Blobs().PutBlob(field, r.Span(), false, value, 0);
      c->AppendRecord(r.Span());
      c->Blobs().FreeBlob(field, r.Span(), false);
    }
    paths[".dat"] = c->Table().DataFileName();
    paths[".idx"] = c->Table().IndexFileName();
    paths[".blb"] = c->Table().BlobFileName();
    c->CloseCursor(false);
    for (const auto& [ext, path] : paths) sound[ext] = ReadFile(path);
  }

  // Id -> (RecordID, value) of every record as it reads back.
  std::map<int, std::pair<int, Bytes>> Values(std::uint32_t& blockSize) {
    std::map<int, std::pair<int, Bytes>> out;
    auto c = Open("Notas");
    blockSize = c->Table().GetBlobBlockSize();
    const int field = c->FieldDescByName("Nota").FieldNo;
    TRecordBuffer r(*c);
    c->SetToBegin();
    while (c->GetNextRecord(r.Span()) == QUARIX_NONE) {
      Bytes value;
      if (!r.IsNull("Nota")) {
        const std::uint32_t size =
            c->Blobs().OpenBlob(field, r.Span(), false, false, kBlobOpenRead);
        value.resize(size);
        EXPECT_EQ(c->Blobs().GetBlob(field, r.Span(), false, value, 0), size);
        c->Blobs().FreeBlob(field, r.Span(), false);
      }
      out[r.GetInt("Id")] = {r.RecordID(), std::move(value)};
    }
    return out;
  }

  std::map<std::string, std::string> paths;
  std::map<std::string, Bytes> sound;
};

TEST_F(CutBlobFileRepairTest, EveryCutAtABlockBoundaryKeepsTheBlockSizeAndTheValuesBeforeIt) {
  // The last block of each value's chain, by the BlobID of its blocks;
  // values were written in Id order on a new table, so the BlobID is the Id.
  const Bytes& blob = sound.at(".blb");
  const std::uint32_t blocks =
      static_cast<std::uint32_t>((blob.size() - kBlobHeaderSize) / kBlockSize);
  ASSERT_GT(blocks, static_cast<std::uint32_t>(kValues));
  ASSERT_EQ(blocks % 4, 0u);
  std::map<int, std::uint32_t> lastBlock;
  for (std::uint32_t k = 1; k <= blocks; ++k) {
    const TBlockHeader h = LoadBlockHeader(std::span<const std::uint8_t, kBlockHeaderSize>(
        blob.data() + kBlobHeaderSize + std::uint64_t{k - 1} * kBlockSize, kBlockHeaderSize));
    if (h.BlobID > 0) lastBlock[h.BlobID] = k;
  }
  ASSERT_EQ(lastBlock.size(), static_cast<std::size_t>(kValues));

  for (std::uint32_t cut = 0; cut < blocks; ++cut) {
    SCOPED_TRACE("cut after block " + std::to_string(cut));
    for (const auto& [ext, path] : paths) WriteFile(path, sound.at(ext));
    Bytes cutBlob(blob.begin(), blob.begin() + kBlobHeaderSize + std::ptrdiff_t{cut} * kBlockSize);
    WriteFile(paths.at(".blb"), cutBlob);

    TLog log;
    EXPECT_FALSE(RunRepair(*directory, "Notas", false, log));
    EXPECT_FALSE(log.Mentions("BLOB block size")) << log.All();
    std::uint32_t blockSize = 0;
    const auto values = Values(blockSize);
    EXPECT_EQ(blockSize, kBlockSize);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(kValues)) << log.All();
    for (const auto& [id, read] : values) {
      if (lastBlock.at(id) <= cut) {
        EXPECT_EQ(read.second, ValueOf(id)) << "value " << id << " lay before the cut";
      } else if (read.second != ValueOf(id)) {
        EXPECT_TRUE(log.Mentions("logical record ID of " + std::to_string(read.first) + ")"))
            << "value " << id << " lost unnamed\n"
            << log.All();
      }
    }
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace quarix
