// Estimates of a text search from the text index, and the header copies of
// an open table.
#include <cmath>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace quarix {
namespace {

class TextEstimateTest : public CursorTest {
 protected:
  // 1,000 records: "raro" once, "comun" in every second record, "cada" in
  // all of them; Code is not text-indexed.
  std::unique_ptr<TDataCursor> Filled() {
    TTableDefinition d = MakeDefinition(
        {{"Code", ftInteger}, {"Body", ftString, 60}, {"Notas", ftBlob, 0, fstMemo}});
    TIndexDesc text = FullTextIndexDesc();
    text.FieldNumbers[0] = 2;
    text.FieldCount = 1;
    d.FullTextIndex = text;
    CreateTable("Textos", d);
    auto c = Open("Textos");
    TRecordBuffer r(*c);
    for (int i = 1; i <= 1000; ++i) {
      r.Clear();
      r.Int("Code", i);
      std::string body = "cada palabra" + std::to_string(i);
      if (i % 2 == 0) body += " comun";
      if (i == 377) body += " raro";
      r.Text("Body", body);
      c->AppendRecord(r.Span());
    }
    return c;
  }
};

}  // namespace

TEST_F(TextEstimateTest, EstimatesFollowTheWordCounts) {
  auto c = Filled();
  const auto estimate = [&](std::string_view words) {
    return c->TextIndex().EstimateSearch(2, "Body", words);
  };
  const std::int32_t rare = estimate("raro");
  const std::int32_t common = estimate("comun");
  EXPECT_LT(rare, common);
  EXPECT_GE(rare, 1);
  EXPECT_LE(rare, 2);
  EXPECT_GE(common, 250);
  EXPECT_LE(common, 1000);
  // Case does not matter; several words give the rarest of them.
  EXPECT_EQ(estimate("RARO"), rare);
  EXPECT_EQ(estimate("comun raro"), rare);
  EXPECT_EQ(estimate("cada comun"), common);
  // A pattern counts every word it starts: palabra1 .. palabra1000.
  EXPECT_EQ(estimate("palabra1*"), 112);
  EXPECT_EQ(estimate("nunca"), 0);
  EXPECT_EQ(estimate(""), 0);
  // A field outside the text index has nothing to count.
  EXPECT_EQ(c->TextIndex().EstimateSearch(1, "Code", "raro"), 0);
  // The cursor keeps its own index.
  TRecordBuffer r(*c);
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(r.Span()), QUARIX_NONE);
  EXPECT_EQ(r.GetInt("Code"), 1);
}

TEST_F(TextEstimateTest, HeaderCopiesOfAnOpenTable) {
  auto c = Filled();
  std::array<std::uint8_t, kIndexHeaderSize> index{};
  std::array<std::uint8_t, kBlobHeaderSize> blob{};
  c->GetIndexHeader(index);
  c->GetBlobHeader(blob);
  EXPECT_EQ(LoadIndexHeader(index).Version, kIndexFileVersion);
  EXPECT_GT(LoadIndexHeader(index).NextPageNo, 1u);
  EXPECT_EQ(LoadBlobHeader(blob).Version, kBlobFileVersion);
  c->CloseCursor(false);
  // Closed: the destination is left as it was.
  std::array<std::uint8_t, kIndexHeaderSize> untouched{};
  untouched.fill(0xAB);
  c->GetIndexHeader(untouched);
  EXPECT_EQ(untouched[0], 0xAB);
}

}  // namespace quarix
