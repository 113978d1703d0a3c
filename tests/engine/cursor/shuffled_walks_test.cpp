// Walks by a date index over a book whose records were entered in no date
// order, so that the index's next records lie all over the data file.
// Another process commits while the walk goes on: the walk shows every
// record once, none half written, what the commit changed ahead of it, and
// between its calls it holds no lock that would keep the writer waiting.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cursor_test_helpers.h"
#include "engine/core/error_codes.h"

namespace quarix {
namespace {

constexpr std::int32_t kRecords = 20000;
// Rewritten by the peer, in dates: a block behind the walk and one far
// ahead of it, and a run deleted ahead of it.
constexpr std::int32_t kBlock = 400;
constexpr std::int32_t kDeleted = 50;

std::string TextOf(std::int32_t date, std::int32_t version) {
  return "asiento del dia " + std::to_string(date) + " version " + std::to_string(version);
}

TTableDefinition Book() {
  return MakeDefinition({{"Id", ftInteger},
                         {"Fecha", ftInteger},
                         {"Version", ftInteger},
                         {"Copia", ftInteger},
                         {"Texto", ftString, 60}},
                        {{"", {1}, true}, {"PorFecha", {2}}});
}

// The peer's commit during the walk, in dates.
struct TPeerCommit {
  std::int32_t At;
  std::int32_t BehindFirst;
  std::int32_t AheadFirst;
  std::int32_t DeletedFirst;
};

// The record cache's size in bytes, 0 for the engine's own: a large cache
// lets the walk read thousands of records under one change check.
class ShuffledWalksTest : public CursorTest, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(ShuffledWalksTest, AWalkByDateOverAShuffledBookMissesNoneAndLetsAPeerCommitBetweenCalls) {
  std::optional<TDataCacheSize> cache;
  if (GetParam() != 0) cache.emplace(GetParam());
  CreateTable("Libro", Book());
  {
    // Dates in the order a user types them: the date index's next records
    // are anywhere in the file.
    std::vector<std::int32_t> dates(kRecords);
    for (std::int32_t d = 1; d <= kRecords; ++d) dates[d - 1] = d;
    std::mt19937 random(91);
    std::shuffle(dates.begin(), dates.end(), random);
    auto filler = Open("Libro");
    TRecordBuffer r(*filler);
    directory->StartTransaction();
    std::int32_t id = 0;
    for (const std::int32_t date : dates) {
      r.Clear();
      r.Int("Id", ++id).Int("Fecha", date).Int("Version", 1).Int("Copia", 1);
      r.Text("Texto", TextOf(date, 1));
      filler->AppendRecord(r.Span());
    }
    directory->Commit(false, true);
    filler->CloseCursor(false);
  }

  const TPeerCommit commits[] = {{3000, 1000, 9000, 12000}, {12500, 6000, 17000, 18500}};
  std::unique_ptr<TDataCursor> writer;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    // The peer's locks are tried once: a read lock the walker kept between
    // its calls would fail the commit instead of making it wait.
    TDataEngine& engine = GetEngine();
    engine.TableWriteLockRetryCount = 0;
    engine.TableTransLockRetryCount = 0;
    if (!writer) {
      writer = std::make_unique<TDataCursor>(d);
      writer->SetTableName("Libro");
      writer->OpenCursor();
      writer->SwitchToIndex(1);
    }
    TRecordBuffer w(*writer);
    const auto find = [&](std::int32_t date) {
      w.Clear();
      w.Int("Fecha", date);
      return writer->FindKey(false, w.Span(), w.Span(), 0, false, 0);
    };
    if (command == 'l') {
      // Only a commit: proves that a read lock held elsewhere fails it.
      d.StartTransaction();
      try {
        if (!find(1)) return -2;
        if (writer->GetCurRecord(w.Span(), true) != QUARIX_NONE) return -3;
        writer->ModifyRecord(w.Span());
        d.Commit(false, true);
      } catch (...) {
        d.Rollback();
        throw;
      }
      return 0;
    }
    const int n = command - '0';
    if (n < 0 || n >= 2) return -1;
    const TPeerCommit& c = commits[n];
    const std::int32_t version = 2 + n;
    d.StartTransaction();
    try {
      for (std::int32_t first : {c.BehindFirst, c.AheadFirst}) {
        for (std::int32_t date = first; date < first + kBlock; ++date) {
          if (!find(date)) return -2;
          if (writer->GetCurRecord(w.Span(), true) != QUARIX_NONE) return -3;
          w.Int("Version", version).Int("Copia", version).Text("Texto", TextOf(date, version));
          writer->ModifyRecord(w.Span());
        }
      }
      for (std::int32_t date = c.DeletedFirst; date < c.DeletedFirst + kDeleted; ++date) {
        if (!find(date)) return -2;
        writer->DeleteRecord(w.Span(), false);
      }
      d.Commit(false, true);
    } catch (...) {
      d.Rollback();
      throw;
    }
    return 0;
  });
  ASSERT_TRUE(peer.Started());

  session->SetStrictChangeDetection(false);
  auto walker = Open("Libro");
  walker->SwitchToIndex(1);
  TRecordBuffer r(*walker);
  {
    // The peer's commit does fail while this process holds the table's
    // read lock, so the walk's commits below show that it held none.
    walker->Table().ReadLock();
    EXPECT_LT(peer.Do('l'), 0);
    walker->Table().ReadUnlock();
  }

  // Each date's version as the table holds it, 0 once deleted.
  std::vector<std::int32_t> stored(kRecords + 1, 1);
  std::vector<bool> seen(kRecords + 1, false);
  std::int32_t last = 0;
  std::int32_t torn = 0;
  std::int32_t wrong = 0;
  std::size_t next = 0;
  walker->SetToBegin();
  while (walker->GetNextRecord(r.Span()) == QUARIX_NONE) {
    const std::int32_t date = r.GetInt("Fecha");
    ASSERT_TRUE(date > last && date <= kRecords) << "the walk went back or repeated " << date;
    last = date;
    const std::int32_t version = r.GetInt("Version");
    if (version != r.GetInt("Copia") || r.GetText("Texto") != TextOf(date, version)) ++torn;
    // Behind the walk the commits changed nothing it shows; far ahead of
    // it, beyond any window read so far, it shows them as committed.
    if (version != stored[date]) ++wrong;
    seen[date] = true;
    if (next < std::size(commits) && date >= commits[next].At) {
      const TPeerCommit& c = commits[next];
      // Between two calls of the walk, in the middle of a window: the
      // commit goes through at its first try.
      ASSERT_EQ(peer.Do(static_cast<char>('0' + next)), 0);
      const std::int32_t v = 2 + static_cast<std::int32_t>(next);
      for (std::int32_t first : {c.BehindFirst, c.AheadFirst})
        for (std::int32_t d = first; d < first + kBlock; ++d) stored[d] = v;
      for (std::int32_t d = c.DeletedFirst; d < c.DeletedFirst + kDeleted; ++d) stored[d] = 0;
      ++next;
    }
  }
  EXPECT_EQ(next, std::size(commits));
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(wrong, 0);
  std::int32_t missed = 0;
  for (std::int32_t d = 1; d <= kRecords; ++d)
    if (seen[d] != (stored[d] != 0)) ++missed;
  EXPECT_EQ(missed, 0);
  EXPECT_EQ(peer.Finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Caches, ShuffledWalksTest, ::testing::Values(0, 8 << 20));

}  // namespace
}  // namespace quarix
