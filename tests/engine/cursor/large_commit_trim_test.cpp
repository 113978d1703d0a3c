// A transaction larger than the cache grows it until the commit, which
// trims it back and gives what it freed to the system, the clean buffers
// left scattered among the freed ones too. The table must go on as before:
// every record read back through the file and through an index, changed,
// and the change seen again, whether the commit or a rollback ended it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/core/error_codes.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace quarix {
namespace {

// About 11 MB of records in one transaction: the trim frees more than the
// bound past which it gives memory back.
constexpr std::int32_t kRows = 40000;

std::string TextOf(std::int32_t id) {
  return "apunte " + std::to_string(id) + std::string(static_cast<std::size_t>(id % 200), '-');
}
std::int32_t CodeOf(std::int32_t id) { return (id * 7919) % 1013; }

class LargeCommitTrimTest : public CursorTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable("Diario",
                MakeDefinition({{"Id", ftInteger}, {"Texto", ftString, 250}, {"Codigo", ftInteger}},
                               {{"", {1}, true}, {"PorCodigo", {3}}}));
  }

  static void Append(TDataCursor& c, std::int32_t first, std::int32_t last) {
    TRecordBuffer r(c);
    for (std::int32_t id = first; id <= last; ++id) {
      r.Clear();
      r.Int("Id", id).Text("Texto", TextOf(id)).Int("Codigo", CodeOf(id));
      c.AppendRecord(r.Span());
    }
  }

  // Every record, whole, through the primary index and once each through
  // the other, in its order.
  static void CheckAll(TDataCursor& c, std::int32_t rows, std::int32_t changed) {
    TRecordBuffer r(c);
    c.SwitchToIndex(0);
    c.SetToBegin();
    std::int32_t expected = 1;
    while (c.GetNextRecord(r.Span()) == QUARIX_NONE) {
      const std::int32_t id = r.GetInt("Id");
      ASSERT_EQ(id, expected);
      EXPECT_EQ(r.GetText("Texto"), id == changed ? "cambiado" : TextOf(id));
      ++expected;
    }
    EXPECT_EQ(expected, rows + 1);
    c.SwitchToIndex(1);
    c.SetToBegin();
    std::int32_t count = 0;
    std::int32_t last = -1;
    while (c.GetNextRecord(r.Span()) == QUARIX_NONE) {
      EXPECT_GE(r.GetInt("Codigo"), last);
      last = r.GetInt("Codigo");
      ++count;
    }
    EXPECT_EQ(count, rows);
  }
};

TEST_P(LargeCommitTrimTest, TheTableGoesOnAsBeforeAfterTheTrim) {
  const bool rollBack = GetParam();
  auto c = Open("Diario");
  Append(*c, 1, 200);
  directory->StartTransaction();
  Append(*c, 201, kRows);
  if (rollBack)
    directory->Rollback();
  else
    directory->Commit(false, true);
  const std::int32_t rows = rollBack ? 200 : kRows;
  CheckAll(*c, rows, 0);

  // A change after the trim, read back through the same cursor and, after
  // the tables closed, from the files.
  c->SwitchToIndex(0);
  TRecordBuffer key(*c);
  key.Int("Id", 150);
  TRecordBuffer r(*c);
  ASSERT_TRUE(c->FindRecordKey(key.Span(), r.Span()));
  ASSERT_EQ(c->GetCurRecord(r.Span(), true), 0);
  r.Text("Texto", "cambiado");
  c->ModifyRecord(r.Span());
  CheckAll(*c, rows, 150);
  c->CloseCursor(false);
  directory->CloseIdleTables();
  auto again = Open("Diario");
  CheckAll(*again, rows, 150);
}

INSTANTIATE_TEST_SUITE_P(Ends, LargeCommitTrimTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Rollback" : "Commit"; });

}  // namespace
}  // namespace quarix
