// Record blocks read in one call, checked against stepping record by
// record; refresh and change blocks reporting each record's outcome; and
// the server's position sync.

#include <gtest/gtest.h>

#include "engine/core/error_codes.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/cursor_test_helpers.h"

namespace quarix {
namespace {

// Exercises a cursor's block reads and writes against a small table with two indexes and a memo
// column. The fixture creates and opens the table, Fill loads it with predictable rows, and Walk
// steps through it to give the order that block reads must reproduce. Block holds the record and
// key arrays a call fills, along with the count it both takes and returns. Cursor position carries
// over from one call to the next, so the tests reposition the cursor and reset the count wherever
// a check would otherwise disturb the following read.
TTableDefinition People() {
  return MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 20}, {"Nota", ftBlob, 0, fstMemo}},
                        {{"", {1}}, {"PorNombre", {2}}});
}

class SequentialTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable("Gente", People());
    cursor = Open("Gente");
  }

  // Gives ids 10, 20, 30 and so on, with names N999, N998, N997 downwards. Text order is the exact
  // reverse of id order only while the names keep three digits, so counts above 900 would break
  // it: row 901 would be N99, which sorts among the N98x and N99x names.
  void Fill(int count) {
    for (int i = 1; i <= count; ++i) {
      TRecordBuffer r(*cursor);
      // Names run against the ids, so the two indexes differ in order.
      r.Int("Id", i * 10).Text("Nombre", "N" + std::to_string(1000 - i));
      cursor->AppendRecord(r.Span());
    }
  }

  // Ids met stepping one by one from the start (or the end).
  std::vector<std::int32_t> Walk(bool forward) {
    std::vector<std::int32_t> ids;
    TRecordBuffer r(*cursor);
    if (forward) {
      // SetToBegin stands before the first record, so the first GetNextRecord already returns it.
      // The walk leaves the cursor past the last record, and callers must position it again before
      // reading on.
      cursor->SetToBegin();
      while (cursor->GetNextRecord(r.Span()) == QUARIX_NONE) ids.push_back(r.GetInt("Id"));
    } else {
      cursor->SetToEnd();
      while (cursor->GetPriorRecord(r.Span()) == QUARIX_NONE) ids.push_back(r.GetInt("Id"));
    }
    return ids;
  }

  // Arrays for up to n records and their bookmarks, laid end to end. A read overwrites count with
  // the number of records it delivered while the arrays keep their size, so count must be set
  // again before the next read. It keeps a reference to the cursor, which has to outlive it. Array
  // sizes are fixed at construction but the slices ask the cursor for its lengths again, so both
  // must still agree.
  struct Block {
    explicit Block(TDataCursor& c, std::uint32_t n)
        : cursor(c), records(n * c.GetRecordSize()), keys(n * c.GetKeyLength()), count(n) {}
    // Cuts record i out of the array, bytes i * size up to (i + 1) * size, and decodes column 1. A
    // null id comes back as 0, a value Fill never stores, so 0 can stand for a blanked record.
    std::int32_t Id(std::uint32_t i) const {
      std::vector<std::uint8_t> one(records.begin() + i * cursor.GetRecordSize(),
                                    records.begin() + (i + 1) * cursor.GetRecordSize());
      const TFieldValue v = cursor.GetFieldValue(1, one);
      return v.IsNull ? 0 : LoadLE<std::int32_t>(v.Bytes.data());
    }
    std::span<std::uint8_t> Key(std::uint32_t i) {
      return std::span(keys).subspan(i * cursor.GetKeyLength(), cursor.GetKeyLength());
    }
    std::span<std::uint8_t> Record(std::uint32_t i) {
      return std::span(records).subspan(i * cursor.GetRecordSize(), cursor.GetRecordSize());
    }
    // Stops at count, not at the capacity: after a short read the slots beyond it may still hold
    // records of an earlier block.
    std::vector<std::int32_t> Ids() const {
      std::vector<std::int32_t> ids;
      for (std::uint32_t i = 0; i < count; ++i) ids.push_back(Id(i));
      return ids;
    }
    TDataCursor& cursor;
    std::vector<std::uint8_t> records;
    std::vector<std::uint8_t> keys;
    std::uint32_t count;
  };

  std::unique_ptr<TDataCursor> cursor;
};

TEST_F(SequentialTest, EmptyTableGivesEmptyBlocks) {
  Block block(*cursor, 4);
  EXPECT_EQ(cursor->Blocks().ReadFirstRecordBlock(block.count, block.records, block.keys),
            QUARIX_EOF);
  EXPECT_EQ(block.count, 0u);
  // The read above set the count to 0, so without this the next call would ask for no records at
  // all.
  block.count = 4;
  EXPECT_EQ(cursor->Blocks().ReadLastRecordBlock(block.count, block.records, block.keys),
            QUARIX_BOF);
  EXPECT_EQ(block.count, 0u);
  // Arrays too small for the count are refused before anything is read.
  std::uint32_t many = 5;
  EXPECT_THROW(cursor->Blocks().ReadNextRecordBlock(many, block.records, block.keys),
               EQuarixEngineError);
}

TEST_F(SequentialTest, BlocksBothWaysMatchSteppingInEveryIndex) {
  Fill(23);
  for (std::uint8_t index : {std::uint8_t{0}, std::uint8_t{1}, kPhysicalOrder}) {
    SCOPED_TRACE(static_cast<int>(index));
    cursor->SwitchToIndex(index);
    const std::vector<std::int32_t> forward = Walk(true);
    ASSERT_EQ(forward.size(), 23u);
    std::vector<std::int32_t> backward = Walk(false);
    // Stepping from the end gives descending positions. Once reversed, both walks must agree
    // before either can serve as the reference for the blocks.
    std::reverse(backward.begin(), backward.end());
    ASSERT_EQ(backward, forward);

    // Forward in blocks of 10: 10, 10, then 3 with the end.
    std::vector<std::int32_t> read;
    // Built after the index switch, so that the key array is sized by the key length the cursor
    // reports in this order.
    Block block(*cursor, 10);
    EXPECT_EQ(cursor->Blocks().ReadFirstRecordBlock(block.count, block.records, block.keys),
              QUARIX_NONE);
    for (std::int32_t id : block.Ids()) read.push_back(id);
    // The keys are the bookmarks of the records they stand beside.
    TRecordBuffer r(*cursor);
    ASSERT_TRUE(cursor->SetToBookmark(block.Key(4), false, false));
    ASSERT_EQ(cursor->GetCurRecord(r.Span(), false), QUARIX_NONE);
    EXPECT_EQ(r.GetInt("Id"), block.Id(4));
    // The bookmark check moved the cursor to the fifth record. Going back to the tenth, the last
    // of the block, makes the next read start at the eleventh; otherwise records six to ten would
    // be read twice.
    ASSERT_TRUE(cursor->SetToBookmark(block.Key(9), false, false));
    for (int round = 0; round < 2; ++round) {
      block.count = 10;
      const TErrorCode result =
          cursor->Blocks().ReadNextRecordBlock(block.count, block.records, block.keys);
      // Of 23 records, the first block took 1-10. Round 0 fills a whole block with 11-20 and
      // reports no end; round 1 finds only 21-23 and returns them together with the end code. A
      // short block is therefore still data to be used.
      EXPECT_EQ(result, round == 0 ? QUARIX_NONE : QUARIX_EOF);
      for (std::int32_t id : block.Ids()) read.push_back(id);
    }
    EXPECT_EQ(block.count, 3u);
    EXPECT_EQ(read, forward);

    // Backward from the end: the last ten in ascending order, then the
    // prior ten, then the three left at the front of the arrays.
    read.clear();
    block.count = 10;
    EXPECT_EQ(cursor->Blocks().ReadLastRecordBlock(block.count, block.records, block.keys),
              QUARIX_NONE);
    std::vector<std::int32_t> chunk = block.Ids();
    // Blocks arrive last to first but ascending inside, so each goes in front of what was read
    // before: 14-23, then 4-13, then 1-3.
    read.insert(read.begin(), chunk.begin(), chunk.end());
    for (int round = 0; round < 2; ++round) {
      block.count = 10;
      const TErrorCode result =
          cursor->Blocks().ReadPriorRecordBlock(block.count, block.records, block.keys);
      EXPECT_EQ(result, round == 0 ? QUARIX_NONE : QUARIX_BOF);
      chunk = block.Ids();
      read.insert(read.begin(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(block.count, 3u);
    EXPECT_EQ(read, forward);
  }
}

TEST_F(SequentialTest, AbsoluteAndBookmarkBlocks) {
  Fill(12);
  const std::vector<std::int32_t> order = Walk(true);
  Block block(*cursor, 3);
  // The absolute offset counts from zero: 5 skips five records and starts at the sixth, while
  // SetToRecNo and GetRecNo count from one.
  EXPECT_EQ(cursor->Blocks().ReadAbsoluteRecordBlock(5, block.count, block.records, block.keys),
            QUARIX_NONE);
  EXPECT_EQ(block.Ids(), (std::vector<std::int32_t>{order[5], order[6], order[7]}));
  block.count = 3;
  // Offset 11 is the last of 12 records, so one of the three requested is delivered along with the
  // end code.
  EXPECT_EQ(cursor->Blocks().ReadAbsoluteRecordBlock(11, block.count, block.records, block.keys),
            QUARIX_EOF);
  EXPECT_EQ(block.Ids(), (std::vector<std::int32_t>{order[11]}));

  // From a bookmark: offset 1 starts after it, offset 3 two further on; the
  // return flag leaves the cursor on the bookmark.
  ASSERT_TRUE(cursor->SetToRecNo(4));
  std::vector<std::uint8_t> mark(cursor->GetKeyLength());
  cursor->GetCurrentKey(mark);
  struct Case {
    std::int32_t offset;
    bool back;
    std::vector<std::int32_t> ids;
  };
  for (const Case& c : {Case{1, true, {order[4], order[5], order[6]}},
                        Case{3, false, {order[6], order[7], order[8]}}}) {
    // Moves away from the bookmark first, so that the read has to find its start from the mark and
    // not from where the cursor happens to stand.
    ASSERT_TRUE(cursor->SetToRecNo(1));
    block.count = 3;
    EXPECT_EQ(cursor->Blocks().ReadBookmarkRecordBlock(c.offset, mark, block.count, block.records,
                                                       block.keys, c.back),
              QUARIX_NONE);
    EXPECT_EQ(block.Ids(), c.ids) << c.offset;
    // Record 4 is the bookmark itself. Without the return flag the cursor stays on the last record
    // read: offset 3 from record 4 gives records 7, 8 and 9.
    EXPECT_EQ(cursor->GetRecNo(), c.back ? 4 : 9) << c.offset;
  }
  // A bookmark whose record is gone gives nothing.
  TRecordBuffer r(*cursor);
  ASSERT_TRUE(cursor->SetToBookmark(mark, false, false));
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), false), QUARIX_NONE);
  cursor->DeleteRecord(r.Span());
  block.count = 3;
  // Records still follow the deleted one, yet the read does not slide on to them: it reports the
  // end with a count of 0.
  EXPECT_EQ(cursor->Blocks().ReadBookmarkRecordBlock(1, mark, block.count, block.records,
                                                     block.keys, true),
            QUARIX_EOF);
  EXPECT_EQ(block.count, 0u);
}

TEST_F(SequentialTest, RefreshBlockReportsEachRecord) {
  Fill(5);
  Block block(*cursor, 3);
  ASSERT_EQ(cursor->Blocks().ReadFirstRecordBlock(block.count, block.records, block.keys),
            QUARIX_NONE);
  ASSERT_EQ(block.Ids(), (std::vector<std::int32_t>{10, 20, 30}));

  // Another cursor deletes the second and renames the third.
  auto other = Open("Gente");
  TRecordBuffer key(*other);
  TRecordBuffer r(*other);
  key.Int("Id", 20);
  ASSERT_TRUE(other->FindRecordKey(key.Span(), r.Span()));
  other->DeleteRecord(r.Span());
  key.Int("Id", 30);
  ASSERT_TRUE(other->FindRecordKey(key.Span(), r.Span()));
  ASSERT_EQ(other->GetCurRecord(r.Span(), true), QUARIX_NONE);
  r.Text("Nombre", "Nuevo");
  other->ModifyRecord(r.Span());

  cursor->Blocks().RefreshRecordBlock(3, block.records, block.keys);
  EXPECT_EQ(TDataCursor::GetRecordStatus(block.Record(0)), 0);
  EXPECT_EQ(block.Id(0), 10);
  EXPECT_EQ(TDataCursor::GetRecordStatus(block.Record(1)), 1);
  // For a record that could not be refreshed, the record number field carries the error code, and
  // the columns are blanked, which is why the id below reads as 0.
  EXPECT_EQ(TDataCursor::GetRecordNumber(block.Record(1)), QUARIX_KEYORRECDELETED);
  EXPECT_EQ(block.Id(1), 0);
  EXPECT_EQ(TDataCursor::GetRecordStatus(block.Record(2)), 0);
  const TFieldValue name = cursor->GetFieldValue(2, block.Record(2));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.Bytes.data())), "Nuevo");
}

// Follows one record through add, duplicate add, stale update, good update and delete. The outcome
// is read from the status and number fields of the record buffer, and done counts the records that
// went through.
TEST_F(SequentialTest, ChangeBlocksReportOutcomesInsteadOfRaising) {
  Fill(3);
  const std::int32_t id = 99;
  const std::string name = "Nueva";
  // Twenty characters of the column plus a terminating zero.
  std::vector<std::uint8_t> nameBytes(21, 0);
  std::copy(name.begin(), name.end(), nameBytes.begin());
  const std::vector<std::uint8_t> note(1500, 0x5A);
  // One value per column in definition order, each a null flag followed by its raw bytes.
  std::vector<TBlockFieldValue> values = {
      {false, {reinterpret_cast<const std::uint8_t*>(&id), 4}}, {false, nameBytes}, {false, note}};
  std::vector<std::uint8_t> key(cursor->GetKeyLength());
  TRecordBuffer r(*cursor);
  // Starts at a value the call cannot produce for one record, so the check shows that done is
  // overwritten and not added to.
  std::uint32_t done = 7;
  cursor->Blocks().AddRecordBlock(done, values, key, r.Span());
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(TDataCursor::GetRecordStatus(r.Span()), 0);
  // The call hands back the new record's bookmark in key and leaves the cursor standing on that
  // record.
  EXPECT_EQ(cursor->CompareWithCurrentKey(key), 0);
  EXPECT_EQ(cursor->Blobs().OpenBlobCount(), 0u);
  TRecordBuffer read(*cursor);
  ASSERT_EQ(cursor->GetCurRecord(read.Span(), false), QUARIX_NONE);
  EXPECT_EQ(read.GetInt("Id"), 99);
  ASSERT_EQ(cursor->Blobs().OpenBlob(3, read.Span(), false, false, kBlobOpenRead), note.size());
  // Releases the handle opened for the length check, since later checks expect no open BLOB
  // handles.
  cursor->Blobs().FreeBlob(3, read.Span(), false);

  // The same id again violates the primary key: reported, not raised, and
  // no BLOB handle or block is left behind.
  const std::uint32_t blocks = cursor->GetBlobBlockCount();
  r.Clear();
  cursor->Blocks().AddRecordBlock(done, values, key, r.Span());
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(TDataCursor::GetRecordStatus(r.Span()), 2);
  EXPECT_EQ(TDataCursor::GetRecordNumber(r.Span()), QUARIX_KEYVIOL);
  EXPECT_EQ(cursor->Blobs().OpenBlobCount(), 0u);
  EXPECT_EQ(cursor->GetRecordCount(), 4);
  EXPECT_EQ(cursor->GetBlobBlockCount(), blocks);

  // Update through the bookmark: a new id and an emptied BLOB. The record
  // buffer brings the caller's copy; a copy that another session made stale
  // is refused.
  values[2] = {true, {}};
  const std::int32_t newId = 98;
  values[0].Bytes = {reinterpret_cast<const std::uint8_t*>(&newId), 4};
  ASSERT_TRUE(cursor->SetToBookmark(key, false, false));
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), false), QUARIX_NONE);
  const std::vector<std::uint8_t> copy = r.Bytes();
  {
    auto other = Open("Gente");
    TRecordBuffer theirs(*other);
    // The second cursor finds the record by the id in r and renames it, so the copy held in r is
    // now older than the table's.
    ASSERT_TRUE(other->FindRecordKey(r.Span(), theirs.Span()));
    ASSERT_EQ(other->GetCurRecord(theirs.Span(), true), QUARIX_NONE);
    theirs.Text("Nombre", "Otra");
    other->ModifyRecord(theirs.Span());
  }
  cursor->Blocks().UpdateRecordBlock(done, values, key, r.Span());
  EXPECT_EQ(done, 0u);
  // Status 2 goes with a record that still exists but was refused. The missing bookmark further
  // down gives the same error code with status 1, so the code alone does not tell the two apart.
  EXPECT_EQ(TDataCursor::GetRecordStatus(r.Span()), 2);
  EXPECT_EQ(TDataCursor::GetRecordNumber(r.Span()), QUARIX_KEYORRECDELETED);
  EXPECT_EQ(cursor->Blobs().OpenBlobCount(), 0u);
  ASSERT_TRUE(cursor->SetToBookmark(key, false, false));
  // Reads the record again, with the other cursor's name in it. With this fresh copy the same
  // update is accepted.
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), false), QUARIX_NONE);
  EXPECT_NE(r.Bytes(), copy);
  cursor->Blocks().UpdateRecordBlock(done, values, key, r.Span());
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(TDataCursor::GetRecordStatus(r.Span()), 0)
      << "code " << TDataCursor::GetRecordNumber(r.Span());
  ASSERT_EQ(cursor->GetCurRecord(read.Span(), false), QUARIX_NONE);
  EXPECT_EQ(read.GetInt("Id"), 98);
  EXPECT_TRUE(read.IsNull("Nota"));
  // The note was the only BLOB stored, so once it is emptied the free blocks must equal the block
  // count taken earlier. A smaller number would mean a leaked block.
  EXPECT_EQ(cursor->Table().BlobFile().Chains().CountFreeBlocks(), blocks);
  EXPECT_EQ(cursor->Blobs().OpenBlobCount(), 0u);
  // A bookmark of no record.
  std::vector<std::uint8_t> missing(cursor->GetKeyLength());
  TRecordBuffer probe(*cursor);
  probe.Int("Id", 12345);
  cursor->BuildKeyFromRecord(probe.Span(), missing);
  // Uses a well-formed key for id 12345, which was never added, so the lookup itself fails before
  // any comparison of copies matters.
  cursor->Blocks().UpdateRecordBlock(done, values, missing, r.Span());
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(TDataCursor::GetRecordStatus(r.Span()), 1);
  EXPECT_EQ(TDataCursor::GetRecordNumber(r.Span()), QUARIX_KEYORRECDELETED);

  // Delete two records, one of which does not exist.
  std::vector<std::uint8_t> keys(2 * cursor->GetKeyLength());
  probe.Int("Id", 20);
  // Bookmarks lie back to back, one key length each: id 20 first, the missing one second. The
  // records array follows the same order.
  cursor->BuildKeyFromRecord(probe.Span(), std::span(keys).first(cursor->GetKeyLength()));
  std::copy(missing.begin(), missing.end(), keys.begin() + cursor->GetKeyLength());
  // The caller's copy of the record to delete goes with its bookmark.
  std::vector<std::uint8_t> records(2 * cursor->GetRecordSize());
  ASSERT_TRUE(
      cursor->FindRecordKey(probe.Span(), std::span(records).first(cursor->GetRecordSize())));
  cursor->Blocks().DeleteRecordBlock(2, done, keys, records);
  EXPECT_EQ(done, 1u);
  const auto second = std::span(records).subspan(cursor->GetRecordSize());
  // Status 1 appears for the deleted record as well as for the one never found; done, at 1, shows
  // that only one deletion took place.
  EXPECT_EQ(TDataCursor::GetRecordStatus(records), 1);
  EXPECT_EQ(TDataCursor::GetRecordStatus(second), 1);
  EXPECT_EQ(TDataCursor::GetRecordNumber(second), QUARIX_KEYORRECDELETED);
  // Three filled records plus the added one, less the one just deleted.
  EXPECT_EQ(cursor->GetRecordCount(), 3);
  EXPECT_FALSE(cursor->FindRecordKey(probe.Span(), read.Span()));
}

TEST_F(SequentialTest, PositionSyncMovesBackToTheClientsRecord) {
  Fill(20);
  ASSERT_TRUE(cursor->SetToRecNo(3));
  std::vector<std::uint8_t> client(cursor->GetKeyLength());
  cursor->GetCurrentKey(client);
  // A ten-record reply leaves the server's cursor ahead of the client.
  Block block(*cursor, 10);
  ASSERT_EQ(cursor->Blocks().ReadNextRecordBlock(block.count, block.records, block.keys),
            QUARIX_NONE);
  // SyncPosition acts only while the position is marked out of step. The block read went on to
  // record 13, so the sync has to return to record 3 and set the mark again.
  cursor->SetPositionSynced(false);
  cursor->SyncPosition(client, false, false);
  EXPECT_TRUE(cursor->PositionSynced());
  EXPECT_EQ(cursor->GetRecNo(), 3);
  TRecordBuffer r(*cursor);
  ASSERT_EQ(cursor->GetNextRecord(r.Span()), QUARIX_NONE);
  // Record 3 has id 30, so the next one is 40. Had the cursor stayed after the block, this would
  // be 140.
  EXPECT_EQ(r.GetInt("Id"), 40);
  // Once in step, a sync does not move the cursor.
  cursor->SyncPosition(client, false, false);
  EXPECT_EQ(cursor->GetRecNo(), 4);
}

}  // namespace
}  // namespace quarix
