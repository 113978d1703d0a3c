// A record operation that fails once it has started on the word keys of the
// text index leaves those keys as they were, whether the failure comes
// while the words are written or in a step after them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "cursor_test_helpers.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/index_format.h"
#include "engine/cursor/maintenance/table_maintenance.h"

namespace quarix {
namespace {

// Reaches the text index's tree, which no public index switch selects.
class TWordCursor : public TDataCursor {
 public:
  using TDataCursor::TDataCursor;

  // Every entry of the text index, key bytes and record number, read from
  // its leaves left to right.
  std::vector<std::pair<std::vector<std::uint8_t>, std::uint32_t>> WordEntries() {
    std::vector<std::pair<std::vector<std::uint8_t>, std::uint32_t>> entries;
    SelectIndex(kFullTextIndexNo);
    std::uint32_t page = GetRootPage();
    for (int level = 0; page != 0 && level < 64; ++level) {
      TPageBuffer* buffer = GetIndexPage(page);
      const bool node = buffer->Page().IsNode();
      const std::uint32_t child = node ? buffer->Page().GetEntryRef(1) : 0;
      ReleaseIndexPage(buffer);
      if (!node) break;
      page = child;
    }
    for (std::uint32_t guard = 0; page != 0 && guard < 100000; ++guard) {
      TPageBuffer* buffer = GetIndexPage(page);
      const TPage& p = buffer->Page();
      for (std::uint32_t n = 1; n <= p.GetKeyCount(); ++n) {
        const auto key = p.GetEntryKey(n);
        entries.emplace_back(std::vector<std::uint8_t>(key.begin(), key.end()), p.GetEntryRef(n));
      }
      page = p.GetNextPage();
      ReleaseIndexPage(buffer);
    }
    SelectIndex(kPrimaryIndexNo);
    return entries;
  }
};

struct TInjectedFailure : std::runtime_error {
  TInjectedFailure() : std::runtime_error("injected") {}
};

// SmallCache is a shared cursor whose index cache holds so few pages that
// it writes changed ones to disk during the operation to make room.
enum class TMode { Shared, SmallCache, Exclusive, Transaction };
// Where the operation fails: after its third word key, or once every word
// key is written.
enum class TPoint { InsideWords, AfterWords };

class FailedWordStepTest : public CursorTest,
                           public ::testing::WithParamInterface<std::tuple<TMode, TPoint>> {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    TTableDefinition d = MakeDefinition({{"Id", ftInteger}, {"Texto", ftString, 80}}, {{"", {1}}});
    TIndexDesc text = FullTextIndexDesc();
    text.FieldNumbers[0] = 2;
    text.FieldCount = 1;
    d.FullTextIndex = text;
    CreateTable("Notas", d);
    auto c = Open("Notas", true);
    TRecordBuffer r(*c);
    for (const auto& [id, text] : texts_) {
      r.Clear();
      r.Int("Id", id).Text("Texto", text);
      c->AppendRecord(r.Span());
    }
  }

  std::unique_ptr<TWordCursor> OpenWords(bool exclusive = false) {
    auto cursor = std::make_unique<TWordCursor>(*directory);
    cursor->SetTableName("Notas");
    cursor->SetExclusive(exclusive);
    cursor->OpenCursor();
    return cursor;
  }

  // Id -> Texto of every record reachable through the primary index.
  std::map<std::int32_t, std::string> Records(TDataCursor& c) {
    std::map<std::int32_t, std::string> out;
    TRecordBuffer r(c);
    c.SetToBegin();
    while (c.GetNextRecord(r.Span()) == QUARIX_NONE) out[r.GetInt("Id")] = r.GetText("Texto");
    return out;
  }

  bool FindId(TDataCursor& c, std::int32_t id, TRecordBuffer& r) {
    TRecordBuffer key(c);
    key.Int("Id", id);
    return c.FindRecordKey(key.Span(), r.Span());
  }

  const std::map<std::int32_t, std::string> texts_ = {
      {1, "alpha beta gamma"}, {2, "gamma delta"}, {3, "epsilon zeta eta theta"}};
};

TEST_P(FailedWordStepTest, TheWordKeysStayAsTheyWere) {
  const TMode mode = std::get<0>(GetParam());
  const TPoint point = std::get<1>(GetParam());
  std::vector<std::pair<std::vector<std::uint8_t>, std::uint32_t>> before;
  {
    auto c = OpenWords();
    before = c->WordEntries();
    ASSERT_EQ(Records(*c), texts_);
  }
  ASSERT_EQ(before.size(), 9u);
  directory->CloseIdleTables();
  if (mode == TMode::Transaction) directory->StartTransaction();
  if (mode == TMode::SmallCache) GetEngine().MaxTableIndexBufferCount = 1;
  {
    auto c = OpenWords(mode == TMode::Exclusive);
    int changed = 0;
    c->SetTestPointHook([&](TDataCursor::TCursorTestPoint at) {
      if (point == TPoint::InsideWords && at == TDataCursor::TCursorTestPoint::WordKeyChanged &&
          ++changed == 3)
        throw TInjectedFailure();
      if (point == TPoint::AfterWords && at == TDataCursor::TCursorTestPoint::WordsWritten)
        throw TInjectedFailure();
    });
    TRecordBuffer r(*c);

    // Takes out ALPHA and BETA and brings in OMEGA and SIGMA.
    ASSERT_TRUE(FindId(*c, 1, r));
    ASSERT_EQ(c->GetCurRecord(r.Span(), true), QUARIX_NONE);
    r.Text("Texto", "omega sigma gamma");
    changed = 0;
    EXPECT_THROW(c->ModifyRecord(r.Span()), TInjectedFailure);
    c->CancelRecord();

    r.Clear();
    r.Int("Id", 4).Text("Texto", "uno dos tres cuatro");
    changed = 0;
    EXPECT_THROW(c->AppendRecord(r.Span()), TInjectedFailure);

    ASSERT_TRUE(FindId(*c, 3, r));
    changed = 0;
    EXPECT_THROW(c->DeleteRecord(r.Span()), TInjectedFailure);

    // What the cursor's own cache holds, before anything is written.
    c->SetTestPointHook(nullptr);
    EXPECT_EQ(c->WordEntries(), before);
    EXPECT_EQ(Records(*c), texts_);
    EXPECT_EQ(c->GetRecordCount(), 3);

    // The cursor, and a transaction, go on working.
    r.Clear();
    r.Int("Id", 4).Text("Texto", "uno dos tres cuatro");
    c->AppendRecord(r.Span());
  }
  if (mode == TMode::Transaction) directory->Commit(false, true);
  directory->CloseIdleTables();
  GetEngine().MaxTableIndexBufferCount = 8192;

  auto c = OpenWords();
  const auto after = c->WordEntries();
  EXPECT_EQ(after.size(), before.size() + 4);
  for (const auto& entry : before)
    EXPECT_NE(std::find(after.begin(), after.end(), entry), after.end());
  std::map<std::int32_t, std::string> expected = texts_;
  expected[4] = "uno dos tres cuatro";
  EXPECT_EQ(Records(*c), expected);
  TRecordBuffer r(*c);
  ASSERT_TRUE(FindId(*c, 1, r));
  EXPECT_TRUE(c->TextSearch(0, "Texto", r.GetText("Texto"), "alpha beta"));
  EXPECT_FALSE(c->TextSearch(0, "Texto", r.GetText("Texto"), "omega"));
  c.reset();
  directory->CloseIdleTables();
  auto closed = std::make_unique<TWordCursor>(*directory);
  closed->SetTableName("Notas");
  closed->SetExclusive(true);
  EXPECT_TRUE(TTableMaintenance::For(*closed)->VerifyTable());
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<TMode, TPoint>>& info) {
  static const char* const modes[] = {"Shared", "SmallCache", "Exclusive", "Transaction"};
  static const char* const points[] = {"InsideWords", "AfterWords"};
  return std::string(modes[static_cast<int>(std::get<0>(info.param))]) +
         points[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Modes, FailedWordStepTest,
                         ::testing::Combine(::testing::Values(TMode::Shared, TMode::SmallCache,
                                                              TMode::Exclusive, TMode::Transaction),
                                            ::testing::Values(TPoint::InsideWords,
                                                              TPoint::AfterWords)),
                         CaseName);

}  // namespace
}  // namespace quarix
