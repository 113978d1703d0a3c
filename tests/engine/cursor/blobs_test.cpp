// BLOB values through handles: stored with their records, read back whole
// and in pieces, replaced, truncated and deleted, with the blocks of the
// BLOB file reused.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/core/storage/blob_file.h"
#include "engine/core/storage/compression.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/storage/data_file.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/cursor_test_helpers.h"

namespace quarix {
namespace {

// Data bytes of one 512-byte block.
constexpr std::size_t kBlockData = 512 - 18;

TTableDefinition Notes() {
  return MakeDefinition({{"Id", ftInteger}, {"Nota", ftBlob, 0, fstMemo}}, {{"", {1}}});
}

std::vector<std::uint8_t> Pattern(std::size_t size, int seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 31 + static_cast<std::size_t>(seed) * 7 + i / 251));
  return bytes;
}

std::uint32_t BlocksFor(std::size_t size) {
  return static_cast<std::uint32_t>((size + kBlockData - 1) / kBlockData);
}

class BlobTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable("Notas", Notes());
    cursor = Open("Notas");
  }

  int Nota() const { return cursor->FieldDescByName("Nota").FieldNo; }

  // Appends a record whose BLOB is written through a handle.
  void Append(std::int32_t id, const std::vector<std::uint8_t>& value) {
    TRecordBuffer r(*cursor);
    r.Int("Id", id);
    cursor->Blobs().OpenBlob(Nota(), r.Span(), false, false, kBlobOpenWrite);
    cursor->Blobs().PutBlob(Nota(), r.Span(), false, value, 0);
    cursor->AppendRecord(r.Span());
    cursor->Blobs().FreeBlob(Nota(), r.Span(), false);
  }

  // Positions on the record and reads its whole value.
  std::vector<std::uint8_t> Read(TDataCursor& c, std::int32_t id) {
    TRecordBuffer key(c);
    key.Int("Id", id);
    TRecordBuffer r(c);
    EXPECT_TRUE(c.FindRecordKey(key.Span(), r.Span()));
    const int field = c.FieldDescByName("Nota").FieldNo;
    const std::uint32_t size = c.Blobs().OpenBlob(field, r.Span(), false, false, kBlobOpenRead);
    std::vector<std::uint8_t> value(size);
    EXPECT_EQ(c.Blobs().GetBlob(field, r.Span(), false, value, 0), size);
    EXPECT_EQ(c.Blobs().GetBlobSize(field, r.Span(), false), size);
    c.Blobs().FreeBlob(field, r.Span(), false);
    return value;
  }

  std::uint32_t FreeBlocks() { return cursor->Table().BlobFile().Chains().CountFreeBlocks(); }

  std::unique_ptr<TDataCursor> cursor;
};

TEST_F(BlobTest, ValuesOfEverySizeSurviveClosingAndReopening) {
  const std::vector<std::size_t> sizes = {0, 1, kBlockData, 3 * kBlockData + 7, 1u << 20};
  std::uint32_t blocks = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    Append(static_cast<std::int32_t>(i + 1), Pattern(sizes[i], static_cast<int>(i)));
    blocks += BlocksFor(sizes[i]);
  }
  EXPECT_EQ(cursor->GetBlobBlockCount(), blocks);
  cursor->CloseCursor(false);
  cursor = Open("Notas");
  EXPECT_EQ(cursor->GetBlobBlockCount(), blocks);
  EXPECT_EQ(FreeBlocks(), 0u);
  for (std::size_t i = 0; i < sizes.size(); ++i)
    EXPECT_EQ(Read(*cursor, static_cast<std::int32_t>(i + 1)),
              Pattern(sizes[i], static_cast<int>(i)))
        << "size " << sizes[i];

  // An empty value is NULL in the record, a stored one is not.
  TRecordBuffer key(*cursor);
  TRecordBuffer r(*cursor);
  key.Int("Id", 1);
  ASSERT_TRUE(cursor->FindRecordKey(key.Span(), r.Span()));
  EXPECT_TRUE(r.IsNull("Nota"));
  key.Int("Id", 2);
  ASSERT_TRUE(cursor->FindRecordKey(key.Span(), r.Span()));
  EXPECT_FALSE(r.IsNull("Nota"));

  // Pieces of the megabyte value, across block borders and at its end.
  key.Int("Id", 5);
  ASSERT_TRUE(cursor->FindRecordKey(key.Span(), r.Span()));
  const std::vector<std::uint8_t> whole = Pattern(1u << 20, 4);
  ASSERT_EQ(cursor->Blobs().OpenBlob(Nota(), r.Span(), false, false, kBlobOpenRead), whole.size());
  struct Case {
    std::uint32_t offset, count, copied;
  };
  for (const Case& c : {Case{kBlockData - 3, 10, 10}, Case{(1u << 20) - 5, 10, 5},
                        Case{1u << 20, 10, 0}, Case{(1u << 20) + 9, 1, 0}, Case{0, 0, 0}}) {
    std::vector<std::uint8_t> piece(c.count, 0xEE);
    ASSERT_EQ(cursor->Blobs().GetBlob(Nota(), r.Span(), false, piece, c.offset), c.copied)
        << c.offset;
    for (std::uint32_t k = 0; k < c.copied; ++k) ASSERT_EQ(piece[k], whole[c.offset + k]);
    for (std::uint32_t k = c.copied; k < c.count; ++k) ASSERT_EQ(piece[k], 0xEE);
  }
  cursor->Blobs().FreeBlob(Nota(), r.Span(), false);
}

TEST_F(BlobTest, ReplacingTruncatingAndDeletingReuseTheFreedBlocks) {
  Append(1, Pattern(3 * kBlockData, 1));
  ASSERT_EQ(cursor->GetBlobBlockCount(), 3u);

  // Cut to one block's worth: the new chain is written before the old one
  // is given up, so the old value survives a failure on the way; then its
  // three blocks go to the free list.
  TRecordBuffer key(*cursor);
  key.Int("Id", 1);
  TRecordBuffer r(*cursor);
  ASSERT_TRUE(cursor->FindRecordKey(key.Span(), r.Span()));
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), 0);
  cursor->Blobs().OpenBlob(Nota(), r.Span(), false, false, kBlobOpenWrite);
  cursor->Blobs().TruncateBlob(Nota(), r.Span(), false, kBlockData);
  cursor->ModifyRecord(r.Span());
  cursor->Blobs().FreeBlob(Nota(), r.Span(), false);
  EXPECT_EQ(cursor->GetBlobBlockCount(), 4u);
  EXPECT_EQ(FreeBlocks(), 3u);
  std::vector<std::uint8_t> expected = Pattern(3 * kBlockData, 1);
  expected.resize(kBlockData);
  EXPECT_EQ(Read(*cursor, 1), expected);

  // A second record takes the freed blocks instead of growing the file.
  Append(2, Pattern(2 * kBlockData, 2));
  EXPECT_EQ(cursor->GetBlobBlockCount(), 4u);
  EXPECT_EQ(FreeBlocks(), 1u);

  // Writing past the end grows the value with zeros; the file grows only
  // by what the free list cannot give (one block free, two needed), and the
  // old one-block chain is freed after.
  ASSERT_TRUE(cursor->FindRecordKey(key.Span(), r.Span()));
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), 0);
  ASSERT_EQ(cursor->Blobs().OpenBlob(Nota(), r.Span(), false, false, kBlobOpenWrite), kBlockData);
  const std::vector<std::uint8_t> tail = {7, 8, 9};
  cursor->Blobs().PutBlob(Nota(), r.Span(), false, tail, kBlockData + 10);
  EXPECT_EQ(cursor->Blobs().GetBlobSize(Nota(), r.Span(), false), kBlockData + 13);
  cursor->ModifyRecord(r.Span());
  cursor->Blobs().FreeBlob(Nota(), r.Span(), false);
  EXPECT_EQ(cursor->GetBlobBlockCount(), 5u);
  EXPECT_EQ(FreeBlocks(), 1u);
  expected.resize(kBlockData + 10, 0);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(Read(*cursor, 1), expected);

  // Emptied: the record's field turns NULL and the whole chain is freed.
  ASSERT_TRUE(cursor->FindRecordKey(key.Span(), r.Span()));
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), 0);
  cursor->Blobs().OpenBlob(Nota(), r.Span(), false, false, kBlobOpenWrite);
  cursor->Blobs().TruncateBlob(Nota(), r.Span(), false, 0);
  EXPECT_TRUE(r.IsNull("Nota"));
  cursor->ModifyRecord(r.Span());
  cursor->Blobs().FreeBlob(Nota(), r.Span(), false);
  EXPECT_EQ(FreeBlocks(), 3u);
  EXPECT_TRUE(Read(*cursor, 1).empty());

  // Deleting frees the other record's chain too; all blocks are free and
  // stay so across a reopen.
  key.Int("Id", 2);
  ASSERT_TRUE(cursor->FindRecordKey(key.Span(), r.Span()));
  cursor->DeleteRecord(r.Span());
  EXPECT_EQ(FreeBlocks(), 5u);
  cursor->CloseCursor(false);
  cursor = Open("Notas");
  EXPECT_EQ(cursor->GetBlobBlockCount(), 5u);
  EXPECT_EQ(FreeBlocks(), 5u);
}

// Blocks a record gives up inside a transaction or an exclusive session are
// not handed to another value before the record itself is on disk. The BLOB
// file is written alone, as a commit cut before the data file would leave
// it: the record on disk still names its old chain, which must be whole.
TEST_F(BlobTest, BlocksGivenUpAreNotReusedBeforeTheirRecordIsWritten) {
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "transaction");
    const std::string name = exclusive ? "NotasX" : "NotasT";
    CreateTable(name, Notes());
    cursor->CloseCursor(false);
    cursor = Open(name, exclusive);
    const std::vector<std::uint8_t> old = Pattern(3 * kBlockData, 1);
    Append(1, old);
    Append(2, Pattern(100, 2));
    // Everything so far is on disk.
    cursor->FlushBuffers(true, false, true, true, true);
    const std::uint32_t blocksBefore = cursor->GetBlobBlockCount();

    if (!exclusive) directory->StartTransaction();
    TRecordBuffer key(*cursor);
    key.Int("Id", 1);
    TRecordBuffer r(*cursor);
    ASSERT_TRUE(cursor->FindRecordKey(key.Span(), r.Span()));
    ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), 0);
    cursor->Blobs().OpenBlob(Nota(), r.Span(), false, false, kBlobOpenWrite);
    cursor->Blobs().PutBlob(Nota(), r.Span(), false, Pattern(kBlockData, 3), 0);
    cursor->Blobs().TruncateBlob(Nota(), r.Span(), false, kBlockData);
    cursor->ModifyRecord(r.Span());
    cursor->Blobs().FreeBlob(Nota(), r.Span(), false);
    // A new value of the same session takes new blocks, not the three given
    // up by record 1.
    Append(3, Pattern(3 * kBlockData, 4));
    EXPECT_EQ(cursor->GetBlobBlockCount(), blocksBefore + 4);
    EXPECT_EQ(cursor->Table().HeldBlobBlocks(), 3u);

    // The cut: the BLOB file reaches the disk, the data file does not.
    TBlobFile& blobs = cursor->Table().BlobFile();
    blobs.FlushDirty(false);
    blobs.StoreHeader(true);
    if (!exclusive)
      directory->Rollback();
    else
      cursor->Table().DiscardBuffers(true, true, true);
    cursor->CloseCursor(false);
    cursor = Open(name, exclusive);
    EXPECT_EQ(Read(*cursor, 1), old);
    EXPECT_EQ(Read(*cursor, 2), Pattern(100, 2));
    EXPECT_EQ(cursor->Table().HeldBlobBlocks(), 0u);

    // Written whole, the given-up blocks join the free list after the
    // records, and the next value takes them.
    if (!exclusive) directory->StartTransaction();
    ASSERT_TRUE(cursor->FindRecordKey(key.Span(), r.Span()));
    ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), 0);
    cursor->Blobs().OpenBlob(Nota(), r.Span(), false, false, kBlobOpenWrite);
    cursor->Blobs().TruncateBlob(Nota(), r.Span(), false, 0);
    cursor->ModifyRecord(r.Span());
    cursor->Blobs().FreeBlob(Nota(), r.Span(), false);
    if (!exclusive)
      directory->Commit(false, true);
    else
      cursor->FlushBuffers(true, false, true, true, true);
    EXPECT_EQ(cursor->Table().HeldBlobBlocks(), 0u);
    const std::uint32_t blocks = cursor->GetBlobBlockCount();
    EXPECT_GE(FreeBlocks(), 3u);
    Append(4, Pattern(3 * kBlockData, 5));
    EXPECT_EQ(cursor->GetBlobBlockCount(), blocks);
    EXPECT_EQ(Read(*cursor, 2), Pattern(100, 2));
    EXPECT_EQ(Read(*cursor, 4), Pattern(3 * kBlockData, 5));
  }
}

// The record hash counts BLOB fields as zeros: a value written to a new
// chain changes the record's reference and not its hash, which the modify
// computes once before the chain is written and which still agrees with
// the stored bytes.
TEST_F(BlobTest, ANewChainLeavesTheStoredHashInStepWithTheRecord) {
  Append(1, Pattern(2 * kBlockData, 1));
  TRecordBuffer key(*cursor);
  key.Int("Id", 1);
  TRecordBuffer r(*cursor);
  ASSERT_TRUE(cursor->FindRecordKey(key.Span(), r.Span()));
  const std::vector<std::uint8_t> before(r.Bytes().begin(), r.Bytes().end());
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), 0);
  cursor->Blobs().OpenBlob(Nota(), r.Span(), false, false, kBlobOpenWrite);
  cursor->Blobs().PutBlob(Nota(), r.Span(), false, Pattern(3 * kBlockData, 2), 0);
  cursor->ModifyRecord(r.Span());
  cursor->Blobs().FreeBlob(Nota(), r.Span(), false);

  TRecordBuffer stored(*cursor);
  ASSERT_TRUE(cursor->FindRecordKey(key.Span(), stored.Span()));
  const TFieldDesc& nota = cursor->FieldDescByName("Nota");
  const auto was = before.begin() + nota.RecordOffset;
  EXPECT_FALSE(
      std::equal(was, was + nota.PhysicalSize + 1, stored.Bytes().begin() + nota.RecordOffset))
      << "the value kept its chain";
  const TMD5Digest kept = TDataCursor::GetRecordHash(stored.Span());
  const TMD5Digest computed = cursor->ComputeRecordHash(stored.Span());
  EXPECT_TRUE(std::equal(std::begin(kept.bytes), std::end(kept.bytes), std::begin(computed.bytes)));
  EXPECT_EQ(Read(*cursor, 1), Pattern(3 * kBlockData, 2));
}

// A cursor keeps what it learnt of a table's fields for hashing; moved to
// another table it must hash by that table's fields: a BLOB's reference as
// zeros in one, every byte as it lies in the other.
TEST_F(BlobTest, OneCursorHashesEachTablesRecordsByThatTablesFields) {
  CreateTable("Planas", MakeDefinition({{"Id", ftInteger}, {"N", ftInteger}}, {{"", {1}}}));
  {
    auto plain = Open("Planas");
    TRecordBuffer r(*plain);
    r.Int("Id", 1).Int("N", 0);
    plain->AppendRecord(r.Span());
  }
  Append(1, Pattern(2 * kBlockData, 1));

  TDataCursor c(*directory);
  int round = 0;
  for (const char* table : {"Planas", "Notas", "Planas", "Notas"}) {
    SCOPED_TRACE(table);
    ++round;
    c.SetTableName(table);
    c.OpenCursor();
    const bool blob = std::string(table) == "Notas";
    TRecordBuffer key(c);
    key.Int("Id", 1);
    TRecordBuffer r(c);
    ASSERT_TRUE(c.FindRecordKey(key.Span(), r.Span()));
    ASSERT_EQ(c.GetCurRecord(r.Span(), true), 0);
    if (blob) {
      const int field = c.FieldDescByName("Nota").FieldNo;
      c.Blobs().OpenBlob(field, r.Span(), false, false, kBlobOpenWrite);
      c.Blobs().PutBlob(field, r.Span(), false, Pattern(3 * kBlockData, round), 0);
      c.ModifyRecord(r.Span());
      c.Blobs().FreeBlob(field, r.Span(), false);
    } else {
      r.Int("N", round);
      c.ModifyRecord(r.Span());
    }

    TRecordBuffer stored(c);
    ASSERT_TRUE(c.FindRecordKey(key.Span(), stored.Span()));
    const std::span<const std::uint8_t> physical =
        std::span<const std::uint8_t>(stored.Span()).first(c.Table().GetRecordSize());
    const TMD5Digest kept = TDataCursor::GetRecordHash(physical);
    const TMD5Digest fields = ComputeRecordHash(c.Table().DataFile().Image().FieldDescs, physical);
    EXPECT_TRUE(MD5DigestsEqual(kept, fields));
    // The BLOB's reference is not zeros, so the two ways of hashing differ
    // in the table that has one.
    EXPECT_EQ(MD5DigestsEqual(kept, ComputePlainRecordHash(physical)), !blob);
    c.CloseCursor(false);
  }
  EXPECT_EQ(Read(*cursor, 1), Pattern(3 * kBlockData, 4));
}

TEST_F(BlobTest, CancellingAnEditKeepsTheStoredValue) {
  Append(1, Pattern(700, 1));
  TRecordBuffer key(*cursor);
  key.Int("Id", 1);
  TRecordBuffer r(*cursor);
  ASSERT_TRUE(cursor->FindRecordKey(key.Span(), r.Span()));
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), 0);
  cursor->Blobs().OpenBlob(Nota(), r.Span(), false, false, kBlobOpenWrite);
  cursor->Blobs().PutBlob(Nota(), r.Span(), false, Pattern(2000, 9), 0);
  cursor->CancelRecord();
  cursor->Blobs().FreeBlob(Nota(), r.Span(), false);
  EXPECT_EQ(Read(*cursor, 1), Pattern(700, 1));
  EXPECT_EQ(cursor->GetBlobBlockCount(), 2u);
  EXPECT_EQ(cursor->Blobs().OpenBlobCount(), 0u);
}

TEST_F(BlobTest, AnotherCursorSeesChangesAndAStaleBufferFindsTheNewChain) {
  Append(1, Pattern(1000, 1));
  auto other = Open("Notas");
  EXPECT_EQ(Read(*other, 1), Pattern(1000, 1));

  // The other cursor holds the record as it was before this one rewrites
  // the value; opening the BLOB from that buffer follows the stored record.
  TRecordBuffer key(*other);
  key.Int("Id", 1);
  TRecordBuffer stale(*other);
  ASSERT_TRUE(other->FindRecordKey(key.Span(), stale.Span()));

  TRecordBuffer r(*cursor);
  ASSERT_TRUE(cursor->FindRecordKey(key.Span(), r.Span()));
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), 0);
  cursor->Blobs().OpenBlob(Nota(), r.Span(), false, false, kBlobOpenWrite);
  cursor->Blobs().TruncateBlob(Nota(), r.Span(), false, 0);
  cursor->Blobs().PutBlob(Nota(), r.Span(), false, Pattern(600, 2), 0);
  cursor->ModifyRecord(r.Span());
  cursor->Blobs().FreeBlob(Nota(), r.Span(), false);

  EXPECT_EQ(Read(*other, 1), Pattern(600, 2));
  const int field = other->FieldDescByName("Nota").FieldNo;
  ASSERT_EQ(other->Blobs().OpenBlob(field, stale.Span(), false, false, kBlobOpenRead), 600u);
  std::vector<std::uint8_t> value(600);
  other->Blobs().GetBlob(field, stale.Span(), false, value, 0);
  EXPECT_EQ(value, Pattern(600, 2));
  other->Blobs().FreeBlob(field, stale.Span(), false);

  // Once the record is gone, a stale buffer says so.
  ASSERT_TRUE(other->FindRecordKey(key.Span(), stale.Span()));
  ASSERT_TRUE(cursor->FindRecordKey(key.Span(), r.Span()));
  cursor->DeleteRecord(r.Span());
  Append(2, Pattern(600, 3));  // takes the freed blocks under a new identifier
  try {
    other->Blobs().OpenBlob(field, stale.Span(), false, false, kBlobOpenRead);
    FAIL() << "a deleted record's value was opened";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_KEYORRECDELETED);
  }
  EXPECT_EQ(other->Blobs().OpenBlobCount(), 0u);
}

TEST_F(BlobTest, HandlesAreCountedCheckedAndLimited) {
  Append(1, Pattern(100, 1));
  TRecordBuffer key(*cursor);
  key.Int("Id", 1);
  TRecordBuffer r(*cursor);
  ASSERT_TRUE(cursor->FindRecordKey(key.Span(), r.Span()));

  // Two opens share one value; one free keeps it open.
  ASSERT_EQ(cursor->Blobs().OpenBlob(Nota(), r.Span(), false, false, kBlobOpenRead), 100u);
  ASSERT_EQ(cursor->Blobs().OpenBlob(Nota(), r.Span(), false, false, kBlobOpenRead), 100u);
  EXPECT_EQ(cursor->Blobs().OpenBlobCount(), 1u);
  cursor->Blobs().FreeBlob(Nota(), r.Span(), false);
  EXPECT_EQ(cursor->Blobs().GetBlobSize(Nota(), r.Span(), false), 100u);

  // A value opened for reading is not changed by writes.
  cursor->Blobs().PutBlob(Nota(), r.Span(), false, Pattern(10, 5), 95);
  cursor->Blobs().TruncateBlob(Nota(), r.Span(), false, 3);
  std::vector<std::uint8_t> value(100);
  EXPECT_EQ(cursor->Blobs().GetBlob(Nota(), r.Span(), false, value, 0), 100u);
  EXPECT_EQ(value, Pattern(100, 1));
  const std::vector<std::uint8_t> withHandle = r.Bytes();
  cursor->Blobs().FreeBlob(Nota(), r.Span(), false);
  EXPECT_EQ(cursor->Blobs().OpenBlobCount(), 0u);

  // A handle that is no longer open: refused at the open and everywhere
  // else, with nothing read or written.
  auto expectCode = [](TErrorCode code, auto&& action) {
    try {
      action();
      ADD_FAILURE() << "no error, expected " << code;
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), code);
    }
  };
  std::vector<std::uint8_t> gone = withHandle;
  expectCode(QUARIX_INVALIDBLOBOFFSET,
             [&] { cursor->Blobs().OpenBlob(Nota(), gone, false, false, kBlobOpenRead); });
  expectCode(QUARIX_INVALIDBLOBHANDLE,
             [&] { cursor->Blobs().GetBlob(Nota(), gone, false, value, 0); });
  expectCode(QUARIX_INVALIDBLOBHANDLE,
             [&] { cursor->Blobs().PutBlob(Nota(), gone, false, value, 0); });
  expectCode(QUARIX_INVALIDBLOBHANDLE,
             [&] { cursor->Blobs().TruncateBlob(Nota(), gone, false, 0); });
  expectCode(QUARIX_INVALIDBLOBHANDLE, [&] { cursor->Blobs().GetBlobSize(Nota(), gone, false); });
  expectCode(QUARIX_INVALIDBLOBHANDLE, [&] { cursor->Blobs().FreeBlob(Nota(), gone, false); });
  // Appending a record that names a value no longer open stores nothing.
  const std::int32_t records = cursor->GetRecordCount();
  const std::int32_t nine = 9;
  cursor->PutFieldValue(cursor->FieldDescByName("Id").FieldNo, gone,
                        reinterpret_cast<const std::uint8_t*>(&nine));
  expectCode(QUARIX_INVALIDBLOBHANDLE, [&] { cursor->AppendRecord(gone); });
  EXPECT_EQ(cursor->GetRecordCount(), records);
  // A handle of another cursor is not this cursor's.
  auto other = Open("Notas");
  TRecordBuffer theirs(*other);
  other->Blobs().OpenBlob(Nota(), theirs.Span(), false, false, kBlobOpenWrite);
  expectCode(QUARIX_INVALIDBLOBHANDLE,
             [&] { cursor->Blobs().GetBlobSize(Nota(), theirs.Span(), false); });
  // Not a BLOB field.
  expectCode(QUARIX_NOTABLOB, [&] { cursor->Blobs().GetBlobSize(1, r.Span(), false); });

  // 128 values may be open at once, not one more.
  std::vector<TRecordBuffer> buffers(kMaxOpenBlobs + 1, TRecordBuffer(*cursor));
  for (std::size_t i = 0; i < kMaxOpenBlobs; ++i)
    cursor->Blobs().OpenBlob(Nota(), buffers[i].Span(), true, false, kBlobOpenWrite);
  expectCode(QUARIX_OPENBLOBLIMIT, [&] {
    cursor->Blobs().OpenBlob(Nota(), buffers[kMaxOpenBlobs].Span(), true, false, kBlobOpenWrite);
  });
  // Temporary values go with the partial free, the others only with all.
  cursor->Blobs().FreeAllBlobs(false);
  EXPECT_EQ(cursor->Blobs().OpenBlobCount(), 0u);
  cursor->Blobs().OpenBlob(Nota(), r.Span(), false, false, kBlobOpenRead);
  cursor->Blobs().OpenBlob(Nota(), buffers[kMaxOpenBlobs].Span(), true, false, kBlobOpenWrite);
  cursor->Blobs().FreeAllBlobs(false);
  EXPECT_EQ(cursor->Blobs().OpenBlobCount(), 1u);
  EXPECT_EQ(cursor->Blobs().GetBlobSize(Nota(), r.Span(), false), 100u);
  cursor->Blobs().FreeAllBlobs(true);
  EXPECT_EQ(cursor->Blobs().OpenBlobCount(), 0u);
}

TEST_F(BlobTest, AClonedRecordGetsAValueOfItsOwn) {
  Append(1, Pattern(1200, 1));
  TRecordBuffer key(*cursor);
  key.Int("Id", 1);
  TRecordBuffer r(*cursor);
  ASSERT_TRUE(cursor->FindRecordKey(key.Span(), r.Span()));
  TRecordBuffer clone(*cursor);
  ASSERT_EQ(cursor->CloneCurRecord(clone.Span()), 0);
  EXPECT_EQ(cursor->Blobs().GetBlobSize(Nota(), clone.Span(), false), 1200u);
  clone.Int("Id", 2);
  cursor->AppendRecord(clone.Span());
  cursor->Blobs().FreeAllBlobs(false);
  EXPECT_EQ(cursor->GetBlobBlockCount(), 6u);

  // Emptying the original leaves the clone's value whole.
  ASSERT_TRUE(cursor->FindRecordKey(key.Span(), r.Span()));
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), 0);
  cursor->Blobs().OpenBlob(Nota(), r.Span(), false, false, kBlobOpenWrite);
  cursor->Blobs().TruncateBlob(Nota(), r.Span(), false, 0);
  cursor->ModifyRecord(r.Span());
  cursor->Blobs().FreeBlob(Nota(), r.Span(), false);
  EXPECT_TRUE(Read(*cursor, 1).empty());
  EXPECT_EQ(Read(*cursor, 2), Pattern(1200, 1));

  // A record buffer copied with a plain reference to another record's
  // chain stores a copy, so deleting one never frees the other's blocks.
  key.Int("Id", 2);
  ASSERT_TRUE(cursor->FindRecordKey(key.Span(), r.Span()));
  r.Int("Id", 3);
  cursor->AppendRecord(r.Span());
  ASSERT_TRUE(cursor->FindRecordKey(key.Span(), r.Span()));
  cursor->DeleteRecord(r.Span());
  EXPECT_EQ(Read(*cursor, 3), Pattern(1200, 1));
}

TEST_F(CursorTest, CompressedBlobsAreStoredSmallAndReadBackPlain) {
  TTableDefinition definition = Notes();
  definition.Fields[1].CompressionLevel = 6;
  CreateTable("Comprimidas", definition);
  auto cursor = Open("Comprimidas");
  const int field = cursor->FieldDescByName("Nota").FieldNo;
  const std::vector<std::uint8_t> value(20 * kBlockData, 'a');
  TRecordBuffer r(*cursor);
  r.Int("Id", 1);
  cursor->Blobs().OpenBlob(field, r.Span(), false, false, kBlobOpenWrite);
  cursor->Blobs().PutBlob(field, r.Span(), false, value, 0);
  cursor->AppendRecord(r.Span());
  // The open value stays plain for a caller that goes on reading it.
  std::vector<std::uint8_t> back(value.size());
  EXPECT_EQ(cursor->Blobs().GetBlob(field, r.Span(), false, back, 0), value.size());
  EXPECT_EQ(back, value);
  cursor->Blobs().FreeBlob(field, r.Span(), false);
  EXPECT_LT(cursor->GetBlobBlockCount(), 3u);

  cursor->CloseCursor(false);
  cursor = Open("Comprimidas");
  TRecordBuffer read(*cursor);
  ASSERT_EQ(cursor->GetNextRecord(read.Span()), QUARIX_NONE);
  ASSERT_EQ(cursor->Blobs().OpenBlob(field, read.Span(), false, false, kBlobOpenRead),
            value.size());
  std::fill(back.begin(), back.end(), 0);
  cursor->Blobs().GetBlob(field, read.Span(), false, back, 0);
  EXPECT_EQ(back, value);
  cursor->Blobs().FreeBlob(field, read.Span(), false);
}

TEST_F(CursorTest, ALargeCompressedValueReadsBackWholeAfterReopening) {
  TTableDefinition definition = Notes();
  definition.Fields[1].CompressionLevel = 6;
  CreateTable("Grandes", definition);
  constexpr std::size_t kSize = std::size_t{300} << 20;
  {
    auto cursor = Open("Grandes");
    const int field = cursor->FieldDescByName("Nota").FieldNo;
    TRecordBuffer r(*cursor);
    r.Int("Id", 1);
    cursor->Blobs().OpenBlob(field, r.Span(), false, false, kBlobOpenWrite);
    cursor->Blobs().TruncateBlob(field, r.Span(), false, static_cast<std::uint32_t>(kSize));
    const std::vector<std::uint8_t> chunk(std::size_t{1} << 20, 'q');
    for (std::size_t at = 0; at < kSize; at += chunk.size())
      cursor->Blobs().PutBlob(field, r.Span(), false, chunk, static_cast<std::uint32_t>(at));
    cursor->AppendRecord(r.Span());
    cursor->Blobs().FreeBlob(field, r.Span(), false);
  }
  auto cursor = Open("Grandes");
  const int field = cursor->FieldDescByName("Nota").FieldNo;
  TRecordBuffer r(*cursor);
  ASSERT_EQ(cursor->GetNextRecord(r.Span()), QUARIX_NONE);
  ASSERT_EQ(cursor->Blobs().OpenBlob(field, r.Span(), false, false, kBlobOpenRead), kSize);
  std::vector<std::uint8_t> back(kSize);
  ASSERT_EQ(cursor->Blobs().GetBlob(field, r.Span(), false, back, 0), kSize);
  EXPECT_EQ(std::count(back.begin(), back.end(), 'q'), static_cast<std::ptrdiff_t>(kSize));
  cursor->Blobs().FreeBlob(field, r.Span(), false);
}

TEST(BlobLimits, TheReadLimitCoversEveryValueTheWriteAccepts) {
  // Short stored forms keep the general guard against damaged chains;
  // longer ones allow what deflate can expand them to, up to the largest
  // length a chain can hold.
  EXPECT_EQ(BlobDecompressLimit(0), kDefaultDecompressLimit);
  EXPECT_EQ(BlobDecompressLimit(1000), kDefaultDecompressLimit);
  EXPECT_GE(BlobDecompressLimit(std::size_t{300} << 10), std::size_t{300} << 20);
  EXPECT_EQ(BlobDecompressLimit(std::size_t{4} << 20), static_cast<std::size_t>(INT32_MAX));
  const std::vector<std::uint8_t> same(std::size_t{16} << 20, 0);
  const std::vector<std::uint8_t> packed =
      CompressBuf(same.data(), static_cast<std::uint32_t>(same.size()), 9);
  EXPECT_LE(same.size(), BlobDecompressLimit(packed.size()));
}

TEST_F(BlobTest, AValueBeyondWhatAChainHoldsIsRefused) {
  TRecordBuffer r(*cursor);
  r.Int("Id", 1);
  cursor->Blobs().OpenBlob(Nota(), r.Span(), false, false, kBlobOpenWrite);
  for (auto write : std::vector<std::function<void()>>{
           [&] { cursor->Blobs().TruncateBlob(Nota(), r.Span(), false, 0x80000000u); },
           [&] {
             const std::uint8_t byte = 1;
             cursor->Blobs().PutBlob(Nota(), r.Span(), false, {&byte, 1}, 0x7fffffffu);
           }}) {
    try {
      write();
      ADD_FAILURE() << "accepted";
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QUARIX_INVALIDBLOBLEN);
    }
  }
  EXPECT_EQ(cursor->Blobs().GetBlobSize(Nota(), r.Span(), false), 0u);
  cursor->Blobs().FreeBlob(Nota(), r.Span(), false);
}

}  // namespace
}  // namespace quarix
