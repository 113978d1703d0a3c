// A canned SELECT keeps its source tables' read locks over its rows, given
// up in steps and while the progress handler runs: another process's writer
// gets in then, the result follows its change, and nothing stays locked once
// the statement is over, however it ends.
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "engine/core/error_codes.h"
#include "engine/core/locks/lock_file.h"
#include "engine/core/locks/table_locks.h"
#include "engine/core/table_region_probe.h"
#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/cursor_test_helpers.h"
#include "sql_test_helpers.h"

namespace quarix {
namespace {

constexpr int kRows = 2000;

class SelectReadHoldTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    syntaxOnly = false;
    MakeTable("a", MakeDefinition({{"Id", ftInteger}, {"V", ftInteger}}, {{"", {1}, true}}),
              [](int id) { return id * 10; });
  }

  // Rows 1..rows with V as `value` gives it.
  void MakeTable(const std::string& name, const TTableDefinition& definition,
                 const std::function<std::int64_t(int)>& value, int rows = kRows) {
    TDataTable& table = directory->CreateTable(name, "", false, definition);
    directory->CloseTable(table, false, false, false, false);
    TDataCursor c(*directory);
    c.SetTableName(name);
    c.OpenCursor();
    slots[name] = c.Table().LockSlot()->SlotNumber();
    TRecordBuffer r(c);
    const int v = r.Field("V");
    const bool large = c.FieldDescByName("V").FieldType == ftLargeInt;
    for (int id = 1; id <= rows; ++id) {
      r.Clear();
      r.Int("Id", id);
      const std::int64_t x = value(id);
      if (large)
        c.PutFieldValue(v, r.Span(), reinterpret_cast<const std::uint8_t*>(&x));
      else
        r.Int("V", static_cast<std::int32_t>(x));
      c.AppendRecord(r.Span(), false);
    }
  }

 public:
  // Whether another open file description holds a lock on the table's
  // region of the lock file: what a writer of another process would meet.
  bool Locked(const std::string& table) {
    return TableRegionLocked(folder.File("quarix.lck"), slots.at(table));
  }

  // Id -> V of the result; a row seen twice fails the test.
  static std::map<int, std::int32_t> Rows(TDataCursor& result) {
    std::map<int, std::int32_t> rows;
    TRecordBuffer r(result);
    result.SetToBegin();
    while (result.GetNextRecord(r.Span()) == QUARIX_NONE) {
      const int id = r.GetInt("Id");
      EXPECT_TRUE(rows.emplace(id, r.GetInt("V")).second) << "row " << id << " twice";
    }
    return rows;
  }

  std::map<std::string, std::int32_t> slots;
};

// Another process on the folder: 'w' appends row `next` to a and makes V of
// row kRows -1; 'o' appends a row to o. Each answers 1, or the negated code
// of the engine error that stopped it (a lock it could not get).
TTablePeer Writer(const std::string& folder) {
  int next = kRows;
  return TTablePeer(folder, [next](char command, TDataDirectory& d) mutable -> std::int32_t {
    const auto run = [&](const std::string& sql) {
      TQueryStatement s(d);
      s.Prepare(sql);
      s.Execute();
    };
    ++next;
    if (command == 'w') {
      run("INSERT INTO a VALUES (" + std::to_string(next) + ", 7)");
      run("UPDATE a SET V = -1 WHERE Id = " + std::to_string(kRows));
    } else if (command == 'o') {
      run("INSERT INTO o VALUES (" + std::to_string(next) + ", 1)");
    } else {
      return 0;
    }
    return 1;
  });
}

// The strict change detection, and whether the rows come from a self-join
// (the inner cursor is repositioned too).
class SelectReadHoldModes : public SelectReadHoldTest,
                            public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(SelectReadHoldModes, AnotherProcessWritesWhileTheProgressHandlerRuns) {
  const auto [strict, join] = GetParam();
  session->SetStrictChangeDetection(strict);
  TTablePeer peer = Writer(folder.path());
  ASSERT_TRUE(peer.Started());
  TQueryStatement& s = Prepare(join ? "SELECT x.Id AS Id, y.V AS V FROM a x JOIN a y ON y.Id = x.Id"
                                    : "SELECT Id, V FROM a");
  struct TState {
    TTablePeer& Peer;
    SelectReadHoldTest& Test;
    std::int32_t Reply = 0;
    bool LockedThen = true;
  } state{peer, *this};
  s.SetQueryProgressCallback(&state, [](void* data, std::uint16_t percent, bool&) {
    auto& st = *static_cast<TState*>(data);
    if (percent < 25 || st.Reply != 0) return;
    st.LockedThen = st.Test.Locked("a");
    st.Reply = st.Peer.Do('w');
  });
  ASSERT_TRUE(s.Execute());
  EXPECT_FALSE(state.LockedThen);
  EXPECT_EQ(state.Reply, 1) << "the writer was kept out";

  // Rows read after the change show it; none is lost or read twice.
  const std::map<int, std::int32_t> rows = Rows(*s.GetResultCursor());
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows + 1));
  for (int id = 1; id < kRows; ++id) ASSERT_EQ(rows.at(id), id * 10) << id;
  EXPECT_EQ(rows.at(kRows), -1);
  EXPECT_EQ(rows.at(kRows + 1), 7);
  EXPECT_FALSE(Locked("a"));
  EXPECT_EQ(peer.Finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(ChangeDetection, SelectReadHoldModes,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Strict" : "Lazy") +
                                  (std::get<1>(info.param) ? "SelfJoin" : "OneTable");
                         });

TEST_F(SelectReadHoldTest, NothingStaysLockedAfterTheRunItsErrorOrItsAbort) {
  // Row 1500's V makes the sum overflow there.
  MakeTable("o", MakeDefinition({{"Id", ftInteger}, {"V", ftLargeInt}}, {{"", {1}, true}}),
            [](int id) { return id >= 1500 ? std::int64_t{1} << 62 : id; });
  TTablePeer peer = Writer(folder.path());
  ASSERT_TRUE(peer.Started());

  // A self-join holds two cursors on a; the grouped run ends normally.
  TQueryStatement& joined =
      Prepare("SELECT x.V, COUNT(*) FROM a x JOIN a y ON x.Id = y.Id GROUP BY x.V");
  ASSERT_TRUE(joined.Execute());
  EXPECT_EQ(joined.GetResultCursor()->GetRecordCount(), kRows);
  EXPECT_FALSE(Locked("a"));
  EXPECT_EQ(peer.Do('w'), 1);

  TQueryStatement& overflow = Prepare("SELECT SUM(V) FROM o");
  try {
    overflow.Execute();
    ADD_FAILURE() << "the sum wrapped";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11950) << e.what();
  }
  EXPECT_FALSE(Locked("o"));
  EXPECT_EQ(peer.Do('o'), 1);

  TQueryStatement& aborted = Prepare("SELECT Id, V FROM a WHERE V > 0");
  int calls = 0;
  aborted.SetQueryProgressCallback(&calls, [](void* data, std::uint16_t percent, bool& abort) {
    ++*static_cast<int*>(data);
    abort = percent >= 50;
  });
  EXPECT_FALSE(aborted.Execute());
  EXPECT_GT(calls, 0);
  EXPECT_FALSE(Locked("a"));
  EXPECT_EQ(peer.Do('w'), 1);
  EXPECT_EQ(peer.Finish(), 0);
}

// Holds of two cursors on one table count together, and the operations run
// under them end without giving the lock up.
TEST_F(SelectReadHoldTest, NestedHoldsKeepTheLockUntilTheLastGoes) {
  TDataCursor first(*directory);
  first.SetTableName("a");
  first.OpenCursor();
  TDataCursor second(*directory);
  second.SetTableName("a");
  second.OpenCursor();
  TRecordBuffer r(first);
  {
    TDataCursor::TReadHold outer(first);
    outer.Take();
    ASSERT_TRUE(outer.Held());
    EXPECT_TRUE(Locked("a"));
    first.SetToBegin();
    ASSERT_EQ(first.GetNextRecord(r.Span()), QUARIX_NONE);
    EXPECT_TRUE(Locked("a")) << "a read under the hold let it go";
    {
      TDataCursor::TReadHold inner(second);
      inner.Take();
      second.SetToEnd();
      ASSERT_EQ(second.GetPriorRecord(r.Span()), QUARIX_NONE);
      EXPECT_EQ(r.GetInt("Id"), kRows);
    }
    EXPECT_TRUE(Locked("a")) << "the inner hold released the outer one's lock";
    // This session's own write gets past its read lock.
    r.Clear();
    r.Int("Id", kRows + 1).Int("V", 1);
    EXPECT_NO_THROW(second.AppendRecord(r.Span(), false));
    ASSERT_EQ(first.GetNextRecord(r.Span()), QUARIX_NONE);
    EXPECT_TRUE(Locked("a"));
  }
  EXPECT_FALSE(Locked("a"));
  EXPECT_EQ(first.GetRecordCount(), kRows + 1);

  // A table held exclusively takes no read lock and keeps none.
  second.CloseCursor(false);
  first.CloseCursor(false);
  TDataCursor only(*directory);
  only.SetTableName("a");
  only.SetExclusive(true);
  only.OpenCursor();
  TDataCursor::TReadHold hold(only);
  hold.Take();
  EXPECT_FALSE(hold.Held());
  EXPECT_EQ(only.Table().ReadHolds(), 0);
}

// The session's own write gives the hold's read byte up for the write
// region; the hold has it back as soon as the write is over. Taken again
// only at the next cache miss, the lock would stay away for as long as the
// reads found their records cached, and another process could write in the
// middle of the rows.
TEST_F(SelectReadHoldTest, TheSessionsOwnWriteLeavesTheTableLockedWhenTheNextReadsHitTheCache) {
  MakeTable("s", MakeDefinition({{"Id", ftInteger}, {"V", ftInteger}}, {{"", {1}, true}}),
            [](int id) { return id; }, 3);
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "lazy");
    session->SetStrictChangeDetection(strict);
    TDataCursor reader(*directory);
    reader.SetTableName("s");
    reader.OpenCursor();
    TDataCursor writer(*directory);
    writer.SetTableName("s");
    writer.OpenCursor();
    TRecordBuffer r(reader);
    {
      TDataCursor::TReadHold hold(reader);
      hold.Take();
      // The first read brings the whole small table into the cache.
      reader.SetToBegin();
      ASSERT_EQ(reader.GetNextRecord(r.Span()), QUARIX_NONE);
      r.Clear();
      r.Int("Id", strict ? 101 : 100).Int("V", 1);
      writer.AppendRecord(r.Span(), false);
      EXPECT_TRUE(Locked("s")) << "the write left the hold without its lock";
      ASSERT_EQ(reader.GetNextRecord(r.Span()), QUARIX_NONE);
      EXPECT_EQ(r.GetInt("Id"), 2);
      EXPECT_TRUE(Locked("s")) << "a read served from the cache left the table unlocked";
    }
    EXPECT_FALSE(Locked("s"));
    writer.CloseCursor(false);
    reader.CloseCursor(false);
  }
}

// A filter scan under a hold still lets writers in at its gaps, and the
// hold's lock is back once the scan is over.
TEST_F(SelectReadHoldTest, AFilterScanUnderAHoldLetsWritersInAtItsGaps) {
  TTablePeer peer = Writer(folder.path());
  ASSERT_TRUE(peer.Started());
  TDataCursor c(*directory);
  c.SetTableName("a");
  c.OpenCursor();
  TDataCursor::TReadHold hold(c);
  hold.Take();
  std::int32_t reply = 0;
  bool lockedInGap = true;
  c.SetTestPointHook([&](TDataCursor::TCursorTestPoint point) {
    if (point != TDataCursor::TCursorTestPoint::FilterScanGap || reply != 0) return;
    lockedInGap = Locked("a");
    reply = peer.Do('w');
  });
  c.ActivateFilter(
      c.AddFilter(nullptr, "V > 19000", false, false, true, false, nullptr, true, nullptr));
  c.SetTestPointHook({});
  EXPECT_FALSE(lockedInGap);
  EXPECT_EQ(reply, 1);
  EXPECT_TRUE(Locked("a"));
  // The scan judged its rows again after the change: row kRows no longer
  // passes.
  EXPECT_EQ(c.GetRecordCount(), kRows - 1900 - 1);
  hold.Release();
  EXPECT_FALSE(Locked("a"));
  EXPECT_EQ(peer.Finish(), 0);
}

}  // namespace
}  // namespace quarix
