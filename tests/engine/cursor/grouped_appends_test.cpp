// Sessions of one process appending to one table while another session
// holds it: the first waits for the lock, the others join its group, and
// once the lock is free every record is stored by that one session, its
// pages written once. Each appending cursor must end on its own record, as
// after an append of its own, and a member whose record cannot go in (a
// duplicate key) must meet the error it would have met alone.
#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cursor_test_helpers.h"
#include "engine/core/data_table.h"
#include "engine/core/error_codes.h"
#include "engine/core/storage/base_file.h"
#include "engine/core/storage/data_file.h"
#include "engine/cursor/cursor_types.h"

namespace quarix {
namespace {

constexpr int kWriters = 6;
// What Append gives for a failure a test made.
constexpr TErrorCode kInjected = 1;

struct TInjectedFailure : std::runtime_error {
  TInjectedFailure() : std::runtime_error("injected") {}
};

class GroupedAppendsTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    // The first writer waits for the holder's lock until it is let go: a
    // wait given up would break the group up before the others join.
    for (TDataEngine* e : {&engine, &GetEngine()}) {
      e->TableWriteLockRetryCount = e->TableTransLockRetryCount = 30000;
      e->TableWriteLockWaitTime = e->TableTransLockWaitTime = 2;
    }
    CreateTable("Diario", MakeDefinition({{"Id", ftInteger}, {"Importe", ftInteger}},
                                         {{"", {1}, true}, {"Importe", {2}, false}}));
    holder = Open("Diario");
    for (int id = 2; id <= 200; id += 2) Append(*holder, id, id % 10);
    for (int i = 0; i < kWriters; ++i) {
      // Each writer is a session of its own, waiting for the lock as long
      // as the engine's default allows.
      TDataSession* s = engine.CreateSession();
      TDataDirectory* d = s->OpenDataDirectory("Escritor" + std::to_string(i), folder.path());
      writers.push_back(Open("Diario", false, d));
    }
  }

  static TErrorCode Append(TDataCursor& c, int id, int importe) {
    try {
      return AppendIdAndImporte(c, id, importe);
    } catch (const TInjectedFailure&) {
      return kInjected;
    }
  }

  TAppendGroups& Groups() { return holder->Table().DataFile().File().FileObject()->AppendGroups(); }

  // Holds the table while every writer appends `ids[i]`, lets go once all
  // but the first (which waits for the lock) have joined its group, and
  // gives each writer's result.
  std::vector<TErrorCode> AppendTogether(const std::vector<int>& ids) {
    // A transaction over the table holds its write lock until it ends.
    const std::vector<std::string> tables{"Diario"};
    directory->StartTransaction(false, &tables);
    std::vector<TErrorCode> results(ids.size(), QUARIX_NONE);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < ids.size(); ++i)
      threads.emplace_back([&, i] { results[i] = Append(*writers[i], ids[i], ids[i] % 10); });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Groups().Joined() + 1 < ids.size() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Groups().Joined() + 1, ids.size()) << "the writers did not gather behind the lock";
    directory->Commit(false, true);
    for (std::thread& t : threads) t.join();
    return results;
  }

  std::set<int> Ids() {
    std::set<int> ids;
    TRecordBuffer r(*holder);
    holder->SwitchToIndex(0);
    holder->SetToBegin();
    int count = 0;
    while (holder->GetNextRecord(r.Span()) == QUARIX_NONE) {
      ids.insert(r.GetInt("Id"));
      ++count;
    }
    EXPECT_EQ(count, static_cast<int>(ids.size())) << "a record was stored twice";
    return ids;
  }

  std::unique_ptr<TDataCursor> holder;
  std::vector<std::unique_ptr<TDataCursor>> writers;
};

TEST_F(GroupedAppendsTest, RecordsQueuedBehindALockAreStoredOnceAndEachCursorStandsOnItsOwn) {
  // Some writers stand on a secondary index or in physical order, and one
  // behind a filter its record passes, so that each has its own place to
  // find.
  writers[1]->SwitchToIndex(1);
  writers[2]->SwitchToIndex(kPhysicalOrder);
  writers[3]->ActivateFilter(writers[3]->AddFilter(nullptr, "Importe >= 5", false, false, true,
                                                   false, nullptr, true, nullptr));
  const std::uint32_t changesBefore = holder->Table().GetDataChangeCount();
  const std::vector<int> ids = {1001, 1003, 1005, 1007, 1009, 1011};
  const std::vector<TErrorCode> results = AppendTogether(ids);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i], QUARIX_NONE);
    EXPECT_EQ(CurrentId(*writers[i]), ids[i]);
    // The whole table as it stands, the other writers' records included.
    EXPECT_EQ(writers[i]->GetTotalRecordCount(), 100 + kWriters);
  }
  // Even ids end in 6 or 8 for 40 of them; 1005, 1007 and 1009 pass too.
  EXPECT_EQ(writers[3]->GetRecordCount(), 43);

  // One session wrote the pages for all: the files changed far fewer
  // times than records were added.
  holder->Refresh();
  EXPECT_LT(holder->Table().GetDataChangeCount() - changesBefore, static_cast<std::uint32_t>(3));
  std::set<int> expected;
  for (int id = 2; id <= 200; id += 2) expected.insert(id);
  expected.insert(ids.begin(), ids.end());
  EXPECT_EQ(Ids(), expected);

  // Walking on from its own record, a writer sees the records after it.
  TRecordBuffer r(*writers[0]);
  ASSERT_EQ(writers[0]->GetNextRecord(r.Span()), QUARIX_NONE);
  EXPECT_EQ(r.GetInt("Id"), 1003);
}

TEST_F(GroupedAppendsTest, AMemberWithATakenKeyGetsTheDuplicateErrorAndTheOthersAreStored) {
  // The second and fourth writers bring keys already in the table, one of
  // them also brought by the fifth in the same group.
  const std::vector<int> ids = {2001, 40, 2003, 2005, 2005, 2007};
  const std::vector<TErrorCode> results = AppendTogether(ids);
  EXPECT_EQ(results[0], QUARIX_NONE);
  EXPECT_EQ(results[1], QUARIX_KEYVIOL);
  EXPECT_EQ(results[2], QUARIX_NONE);
  // Of the two writers of 2005 exactly one gets it in.
  EXPECT_EQ((results[3] == QUARIX_NONE) + (results[4] == QUARIX_NONE), 1);
  EXPECT_EQ((results[3] == QUARIX_KEYVIOL) + (results[4] == QUARIX_KEYVIOL), 1);
  EXPECT_EQ(results[5], QUARIX_NONE);
  for (std::size_t i : {0u, 2u, 5u}) EXPECT_EQ(CurrentId(*writers[i]), ids[i]);

  holder->Refresh();
  std::set<int> expected;
  for (int id = 2; id <= 200; id += 2) expected.insert(id);
  expected.insert({2001, 2003, 2005, 2007});
  EXPECT_EQ(Ids(), expected);
  EXPECT_EQ(holder->GetTotalRecordCount(), 104);
}

TEST_F(GroupedAppendsTest, WhenTheLeaderFailsItsMembersAppendAlone) {
  // The first append to pass its key inserts fails: that is the leader,
  // which has not stored its members yet. They must neither hang nor be
  // lost, and the failed record must not be there.
  std::atomic<bool> failed{false};
  for (auto& w : writers)
    w->SetTestPointHook([&](TDataCursor::TCursorTestPoint at) {
      if (at == TDataCursor::TCursorTestPoint::WordsWritten && !failed.exchange(true))
        throw TInjectedFailure();
    });
  const std::vector<int> ids = {4001, 4003, 4005, 4007, 4009, 4011};
  const std::vector<TErrorCode> results = AppendTogether(ids);
  holder->Refresh();
  const std::set<int> got = Ids();
  int failures = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(i);
    if (results[i] == kInjected) {
      ++failures;
      EXPECT_EQ(got.count(ids[i]), 0u);
    } else {
      EXPECT_EQ(results[i], QUARIX_NONE);
      EXPECT_EQ(got.count(ids[i]), 1u);
      EXPECT_EQ(CurrentId(*writers[i]), ids[i]);
    }
  }
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(holder->GetTotalRecordCount(), 100 + kWriters - 1);
  for (auto& w : writers) w->SetTestPointHook(nullptr);
}

TEST_F(GroupedAppendsTest, WhenTheLeaderIsRefusedTheLockItsMembersFailWithItsError) {
  // The table stays held: the leader gives up after the engine's retries,
  // and its members, which wanted the same lock, give up with it.
  for (TDataEngine* e : {&engine, &GetEngine()}) {
    e->TableWriteLockRetryCount = e->TableTransLockRetryCount = 300;
    e->TableWriteLockWaitTime = e->TableTransLockWaitTime = 2;
  }
  const std::vector<std::string> tables{"Diario"};
  directory->StartTransaction(false, &tables);
  std::vector<TErrorCode> results(kWriters, QUARIX_NONE);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i)
    threads.emplace_back([&, i] { results[i] = Append(*writers[i], 5001 + 2 * i, 1); });
  for (std::thread& t : threads) t.join();
  directory->Rollback();
  const TErrorCode refused = results[0];
  EXPECT_NE(refused, QUARIX_NONE);
  for (int i = 0; i < kWriters; ++i) EXPECT_EQ(results[i], refused) << i;
  holder->Refresh();
  EXPECT_EQ(holder->GetTotalRecordCount(), 100);
}

}  // namespace
}  // namespace quarix
