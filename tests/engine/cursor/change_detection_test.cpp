// Reads without strict change detection: the read that follows the check
// for another process's change runs under the table's read lock, which a
// writer in another process cannot get past until the read's operation ends.
#include <fcntl.h>
#include <unistd.h>

#include "cursor_test_helpers.h"
#include "engine/core/error_codes.h"
#include "engine/core/locks/lock_file.h"
#include "engine/core/locks/table_locks.h"
#include "engine/core/table_region_probe.h"

namespace quarix {
namespace {

TTableDefinition Journal() {
  return MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 40}}, {{"", {1}, true}});
}

TEST_F(CursorTest, ACacheMissReadKeepsAnotherProcesssWriterOutUntilItsOperationEnds) {
  CreateTable("Diario", Journal());
  {
    auto filler = Open("Diario", true);
    TRecordBuffer r(*filler);
    for (int i = 1; i <= 200; ++i) {
      r.Clear();
      r.Int("Id", i).Text("Nombre", "original " + std::to_string(i));
      filler->AppendRecord(r.Span());
    }
  }
  // The writer: 'g' answers whether the table's region is locked against
  // it, 'm' rewrites record 1 (an engine error comes back negated).
  std::unique_ptr<TDataCursor> writer;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    if (!writer) {
      writer = std::make_unique<TDataCursor>(d);
      writer->SetTableName("Diario");
      writer->OpenCursor();
    }
    if (command == 'g')
      return TableRegionLocked(folder.File("quarix.lck"), writer->Table().LockSlot()->SlotNumber())
                 ? 1
                 : 0;
    if (command != 'm') return -1;
    TRecordBuffer w(*writer);
    writer->SetToBegin();
    if (writer->GetNextRecord(w.Span()) != QUARIX_NONE) return -2;
    if (writer->GetCurRecord(w.Span(), true) != QUARIX_NONE) return -3;
    w.Text("Nombre", "changed");
    try {
      writer->ModifyRecord(w.Span());
    } catch (...) {
      writer->CancelRecord();
      throw;
    }
    return 0;
  });
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ(peer.Do('g'), 0);

  session->SetStrictChangeDetection(false);
  auto reader = Open("Diario");
  // A cache of its own, empty: the first record's read misses it.
  reader->Table().DiscardBuffers(false, true, true);
  std::int32_t lockedInTheGap = -1;
  std::int32_t writeInTheGap = 0;
  reader->SetTestPointHook([&](TDataCursor::TCursorTestPoint point) {
    if (point != TDataCursor::TCursorTestPoint::AfterChangeCheck || lockedInTheGap != -1) return;
    lockedInTheGap = peer.Do('g');
    writeInTheGap = peer.Do('m');
  });
  TRecordBuffer r(*reader);
  reader->SetToBegin();
  ASSERT_EQ(reader->GetNextRecord(r.Span()), QUARIX_NONE);
  reader->SetTestPointHook({});
  EXPECT_EQ(lockedInTheGap, 1);
  EXPECT_EQ(writeInTheGap, -QUARIX_WRITELOCK);
  EXPECT_EQ(r.GetInt("Id"), 1);
  EXPECT_EQ(r.GetText("Nombre"), "original 1");

  // The read's operation is over: the lock went with it.
  EXPECT_EQ(peer.Do('g'), 0);
  EXPECT_EQ(peer.Do('m'), 0);
  EXPECT_EQ(peer.Finish(), 0);
}

}  // namespace
}  // namespace quarix
