// A cursor that appends after another session of the process changed the
// table: the append finds the cursor's place by the new record, and the
// range and filters must come out as a resync would have left them, with the
// other session's records in them; an append that fails leaves the cursor
// to resync at its next read.
#include <set>
#include <string>
#include <vector>

#include "cursor_test_helpers.h"
#include "engine/core/error_codes.h"
#include "engine/cursor/cursor_types.h"

namespace quarix {
namespace {

class AppendAfterOthersTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable("Diario", MakeDefinition({{"Id", ftInteger}, {"Importe", ftInteger}},
                                         {{"", {1}, true}, {"Importe", {2}, false}}));
    other = engine.CreateSession();
    QuickLockRetries(*other);
    otherDirectory = other->OpenDataDirectory("Otra", folder.path());
    mine = Open("Diario");
    theirs = Open("Diario", false, otherDirectory);
    // Enough records for several pages, so that a stale place points at a
    // page the other session's writes moved on.
    for (int id = 2; id <= 400; id += 2) Append(*mine, id, id % 10);
  }

  static TErrorCode Append(TDataCursor& c, int id, int importe) {
    return AppendIdAndImporte(c, id, importe);
  }

  // The ids seen walking forward from the current record, then backward
  // from it: together they must be every visible record, each once.
  static std::vector<int> WalkFromHere(TDataCursor& c) {
    TRecordBuffer r(c);
    const int here = CurrentId(c);
    std::vector<int> after, before;
    while (c.GetNextRecord(r.Span()) == QUARIX_NONE) after.push_back(r.GetInt("Id"));
    c.SetToBegin();
    while (c.GetNextRecord(r.Span()) == QUARIX_NONE && r.GetInt("Id") != here)
      before.push_back(r.GetInt("Id"));
    before.push_back(here);
    before.insert(before.end(), after.begin(), after.end());
    return before;
  }

  TDataSession* other = nullptr;
  TDataDirectory* otherDirectory = nullptr;
  std::unique_ptr<TDataCursor> mine;
  std::unique_ptr<TDataCursor> theirs;
};

TEST_F(AppendAfterOthersTest, TheAppendingCursorSeesTheOtherSessionsRecordsWhereItLands) {
  struct TCase {
    const char* Name;
    std::uint8_t Index;
    const char* Filter;  // nullptr for none
  };
  const TCase cases[] = {
      {"primary index", 0, nullptr},
      {"secondary index", 1, nullptr},
      {"physical order", kPhysicalOrder, nullptr},
      {"primary index, filtered", 0, "Importe >= 5"},
      {"physical order, filtered", kPhysicalOrder, "Importe >= 5"},
  };
  int next = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    mine->DropFilter(nullptr);
    mine->SwitchToIndex(c.Index);
    if (c.Filter != nullptr)
      mine->ActivateFilter(
          mine->AddFilter(nullptr, c.Filter, false, false, true, false, nullptr, true, nullptr));
    // Stand in the middle, so that the place kept is one the other
    // session's appends move.
    mine->SetToBegin();
    TRecordBuffer r(*mine);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(mine->GetNextRecord(r.Span()), QUARIX_NONE);

    // Odd ids, some passing the filter and some not, all over the index.
    std::set<int> added;
    for (int i = 0; i < 40; ++i, next += 2) {
      ASSERT_EQ(Append(*theirs, next, next % 10), QUARIX_NONE);
      added.insert(next);
    }
    const int own = 100001 + next;
    ASSERT_EQ(Append(*mine, own, 7), QUARIX_NONE);
    EXPECT_EQ(CurrentId(*mine), own);

    std::set<int> expected;
    TRecordBuffer probe(*theirs);
    theirs->SwitchToIndex(0);
    theirs->SetToBegin();
    while (theirs->GetNextRecord(probe.Span()) == QUARIX_NONE)
      if (c.Filter == nullptr || probe.GetInt("Importe") >= 5) expected.insert(probe.GetInt("Id"));
    ASSERT_TRUE(expected.count(own) == 1);

    const std::vector<int> walked = WalkFromHere(*mine);
    EXPECT_EQ(std::set<int>(walked.begin(), walked.end()), expected);
    EXPECT_EQ(walked.size(), expected.size());
    EXPECT_EQ(mine->GetRecordCount(), static_cast<std::int32_t>(expected.size()));
  }
}

TEST_F(AppendAfterOthersTest, AFailedAppendLeavesTheCursorToFindTheOtherSessionsRecords) {
  mine->SwitchToIndex(0);
  mine->ActivateFilter(
      mine->AddFilter(nullptr, "Importe >= 5", false, false, true, false, nullptr, true, nullptr));
  mine->SetToBegin();
  TRecordBuffer r(*mine);
  ASSERT_EQ(mine->GetNextRecord(r.Span()), QUARIX_NONE);
  for (int id = 1001; id <= 1041; id += 2) ASSERT_EQ(Append(*theirs, id, 9), QUARIX_NONE);

  // A key that exists already: the append fails after the write lock.
  EXPECT_EQ(Append(*mine, 1001, 9), QUARIX_KEYVIOL);

  std::set<int> seen;
  mine->SetToBegin();
  while (mine->GetNextRecord(r.Span()) == QUARIX_NONE) seen.insert(r.GetInt("Id"));
  for (int id = 1001; id <= 1041; id += 2) EXPECT_TRUE(seen.count(id) == 1) << id;
}

}  // namespace
}  // namespace quarix
