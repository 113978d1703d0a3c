// Operations on the whole table: flushing, locks and semaphores, sizes,
// following another cursor, and seeing what another process changed.
#include <filesystem>

#include "cursor_test_helpers.h"
#include "engine/core/format/data_header.h"

namespace quarix {

namespace {

TTableDefinition Ledger() {
  return MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 16}},
                        {{"", {1}, true}, {"PorNombre", {2}}});
}

void AppendRange(TDataCursor& cursor, int from, int to) {
  TRecordBuffer r(cursor);
  for (int id = from; id < to; ++id) {
    r.Clear();
    r.Int("Id", id).Text("Nombre", "n" + std::to_string(1000 - id));
    cursor.AppendRecord(r.Span(), false);
  }
}

// The data header as the file holds it, read past the table's own handle.
TDataHeader HeaderOnDisk(const TempFolder& folder, const std::string& name) {
  const std::string bytes = TempFolder::Read(folder.File(name));
  std::array<std::uint8_t, kDataHeaderSize> image{};
  std::memcpy(image.data(), bytes.data(), std::min(bytes.size(), image.size()));
  return LoadDataHeader(image);
}

}  // namespace

TEST_F(CursorTest, AnExclusiveFlushOnlyCountsTheChangeUnlessForced) {
  CreateTable("Libro", Ledger());
  auto cursor = Open("Libro", true);
  AppendRange(*cursor, 1, 4);
  const std::int32_t onDisk = HeaderOnDisk(folder, "Libro.dat").ChangeCount;
  const std::uint32_t counted = cursor->Table().GetDataChangeCount();
  EXPECT_GT(counted, static_cast<std::uint32_t>(onDisk));
  EXPECT_EQ(HeaderOnDisk(folder, "Libro.dat").RecordCount, 0);
  cursor->FlushBuffers(false, false, true, false, false);
  EXPECT_EQ(cursor->Table().GetDataChangeCount(), counted + 1);
  EXPECT_EQ(HeaderOnDisk(folder, "Libro.dat").ChangeCount, onDisk);
  cursor->FlushBuffers(true, false, true, true, false);
  EXPECT_EQ(HeaderOnDisk(folder, "Libro.dat").RecordCount, 3);
  EXPECT_NE(HeaderOnDisk(folder, "Libro.dat").ChangeCount, onDisk);
  // Locks of an exclusive cursor are no-ops.
  cursor->LockTable();
  cursor->LockRecord(1);
  cursor->UnlockRecord(1);
  cursor->UnlockTable();
}

TEST_F(CursorTest, SemaphoresAndTableLocksBetweenSessions) {
  CreateTable("Libro", Ledger());
  auto mine = Open("Libro");
  AppendRange(*mine, 1, 3);
  TDataSession* other = engine.CreateSession();
  QuickLockRetries(*other);
  auto theirs = Open("Libro", false, other->OpenDataDirectory("Otra", folder.path()));
  EXPECT_FALSE(mine->LockSemaphore(0));
  EXPECT_FALSE(mine->LockSemaphore(1025));
  EXPECT_TRUE(mine->LockSemaphore(1024));
  EXPECT_FALSE(theirs->LockSemaphore(1024));
  EXPECT_FALSE(theirs->UnlockSemaphore(1024));
  EXPECT_TRUE(mine->UnlockSemaphore(1024));
  EXPECT_TRUE(theirs->LockSemaphore(1024));

  mine->LockTable();
  theirs->SetToBegin();
  TRecordBuffer r(*theirs);
  ASSERT_EQ(theirs->GetNextRecord(r.Span()), 0);
  EXPECT_EQ(CodeOf([&] { theirs->GetCurRecord(r.Span(), true); }), QUARIX_RECLOCKFAILED);
  EXPECT_EQ(CodeOf([&] { theirs->LockTable(); }), QUARIX_LOCKED);
  mine->UnlockTable();
  EXPECT_EQ(CodeOf([&] { mine->UnlockTable(); }), QUARIX_UNLOCKFAILED);
  theirs->LockTable();
  theirs->UnlockTable();
  theirs.reset();
  engine.FreeSession(other);
}

TEST_F(CursorTest, TheTableSizeIsItsFilesOnDisk) {
  CreateTable("Libro", Ledger());
  TDataCursor closed(*directory);
  closed.SetTableName("Libro");
  EXPECT_EQ(closed.TableSize(), 0);
  auto cursor = Open("Libro");
  AppendRange(*cursor, 1, 200);
  const auto size = [&](const char* name) {
    return static_cast<std::int64_t>(std::filesystem::file_size(folder.File(name)));
  };
  EXPECT_EQ(cursor->GetDataFileSize(), size("Libro.dat"));
  EXPECT_EQ(cursor->GetIndexFileSize(), size("Libro.idx"));
  EXPECT_EQ(cursor->GetBlobFileSize(), 0);
  EXPECT_EQ(cursor->TableSize(), size("Libro.dat") + size("Libro.idx"));
}

TEST_F(CursorTest, SetToCursorFollowsAnotherCursorAcrossIndexes) {
  CreateTable("Libro", Ledger());
  auto byId = Open("Libro");
  AppendRange(*byId, 1, 300);
  auto byName = Open("Libro");
  byName->SwitchToIndex(1);
  ASSERT_TRUE(byId->SetToRecNo(120));
  byName->SetToCursor(*byId);
  EXPECT_EQ(byName->GetPhysicalRecNo(), byId->GetPhysicalRecNo());
  EXPECT_EQ(CurrentId(*byName), CurrentId(*byId));
  // Names run backwards to the Ids: record 120 by Id is 180 by name.
  EXPECT_EQ(byName->GetRecNo(), 180);
  auto physical = Open("Libro");
  physical->SwitchToIndex(kPhysicalOrder);
  physical->SetToCursor(*byName);
  EXPECT_EQ(CurrentId(*physical), 120);

  // A range that hides the record cannot follow it.
  TRecordBuffer low(*byName);
  low.Text("Nombre", "n9");
  byName->SetRange(false, low.Span(), 1, low.Span(), 1);
  EXPECT_EQ(CodeOf([&] { byName->SetToCursor(*byId); }), QUARIX_RECNOTFOUND);
}

TEST_F(CursorTest, ChangesOfAnotherProcessReachTheCursor) {
  CreateTable("Libro", Ledger());
  auto cursor = Open("Libro");
  AppendRange(*cursor, 100, 200);
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    TDataCursor theirs(d);
    theirs.SetTableName("Libro");
    theirs.OpenCursor();
    switch (command) {
      case 'a':
        AppendRange(theirs, 1, 51);
        return theirs.GetRecordCount();
      case 'd': {
        TRecordBuffer r(theirs);
        r.Int("Id", 150);
        if (!theirs.FindKey(false, r.Span(), r.Span(), 0, false, 0)) return -1;
        theirs.DeleteRecord(r.Span());
        return theirs.GetRecordCount();
      }
      default:
        return -1;
    }
  });
  ASSERT_TRUE(peer.Started());
  ASSERT_TRUE(cursor->SetToRecNo(30));
  ASSERT_EQ(CurrentId(*cursor), 129);

  ASSERT_EQ(peer.Do('a'), 150);
  // Without strict change detection the change shows at a refresh, and the
  // cursor finds its record again: fifty records now come before it.
  cursor->Refresh();
  EXPECT_EQ(cursor->GetRecordCount(), 150);
  EXPECT_EQ(CurrentId(*cursor), 129);
  EXPECT_EQ(cursor->GetRecNo(), 80);

  // With strict change detection every read looks.
  session->SetStrictChangeDetection(true);
  ASSERT_EQ(peer.Do('d'), 149);
  TRecordBuffer r(*cursor);
  r.Int("Id", 160);
  ASSERT_TRUE(cursor->FindKey(false, r.Span(), r.Span(), 0, false, 0));
  EXPECT_EQ(cursor->GetRecordCount(), 149);
  EXPECT_EQ(cursor->GetRecNo(), 110);
  EXPECT_EQ(peer.Finish(), 0);
}

}  // namespace quarix

namespace quarix {

TEST_F(CursorTest, AMoveFindsItsRecordAgainWhenAnotherProcessChangedTheTable) {
  // Small caches send nearly every fetch to the files, where the change of
  // the other process is found: once while the move walks the index, once
  // while it reads the record its cached index pages lead to.
  for (const std::int32_t indexBuffers : {2, 8192}) {
    GetEngine().MaxTableIndexBufferCount = indexBuffers;
    GetEngine().MaxTableDataBufferCount = 2;
    const std::string name = "Libro" + std::to_string(indexBuffers);
    CreateTable(name, Ledger());
    auto cursor = Open(name);
    // Slots in another order than the Ids, so that reading ahead does not
    // bring the next record in with the current one.
    for (int block = 9; block >= 0; --block)
      AppendRange(*cursor, block * 100 + 1, block * 100 + 101);
    TTablePeer peer(folder.path(), [&](char, TDataDirectory& d) -> std::int32_t {
      TDataCursor theirs(d);
      theirs.SetTableName(name);
      theirs.OpenCursor();
      TRecordBuffer r(theirs);
      for (int id : {490, 491, 492, 493, 494, 495, 496, 497, 498, 499, 501}) {
        r.Clear();
        r.Int("Id", id);
        if (!theirs.FindKey(false, r.Span(), r.Span(), 0, false, 0)) return -id;
        theirs.DeleteRecord(r.Span());
      }
      AppendRange(theirs, 2000, 2300);
      return theirs.GetRecordCount();
    });
    ASSERT_TRUE(peer.Started());
    ASSERT_TRUE(cursor->SetToRecNo(500));
    ASSERT_EQ(CurrentId(*cursor), 500);
    ASSERT_EQ(peer.Do('x'), 1289);
    cursor->MoveBy(1);
    // The record the move itself reached, before any later read looks again.
    TRecordBuffer reached(*cursor);
    const std::span<const std::uint8_t> current = cursor->GetCurrentRecordBuffer();
    std::copy(current.begin(), current.end(), reached.Bytes().begin());
    EXPECT_EQ(reached.GetInt("Id"), 502) << indexBuffers;
    EXPECT_EQ(CurrentId(*cursor), 502) << indexBuffers;
    EXPECT_EQ(cursor->GetRecordCount(), 1289);
    EXPECT_EQ(cursor->GetRecNo(), 491);
    EXPECT_EQ(peer.Finish(), 0);
  }
}

}  // namespace quarix
