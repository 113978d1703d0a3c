// A change of a record that fails once the new record is stored, with a
// secondary key and the text index's words changed, leaves the record, its
// keys and the cursor's current record as they were: the record replaced
// is what puts the slot back, and it is what the cursor stands on again.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cursor_test_helpers.h"
#include "engine/core/data_directory.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/index_format.h"

namespace quarix {
namespace {

struct TInjectedFailure : std::runtime_error {
  TInjectedFailure() : std::runtime_error("injected") {}
};

// Shared puts nothing back itself (the cache is dropped and read again);
// an exclusive table and a transaction put the slot back from the record
// the change replaced.
enum class TMode { Shared, Exclusive, Transaction };

struct TFicha {
  std::int32_t N;
  std::string Texto;
  bool operator==(const TFicha&) const = default;
};

class FailedModifyTest : public CursorTest, public ::testing::WithParamInterface<TMode> {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    TTableDefinition d = MakeDefinition(
        {{"Id", ftInteger}, {"N", ftInteger}, {"Texto", ftString, 40}}, {{"", {1}}, {"PorN", {2}}});
    TIndexDesc text = FullTextIndexDesc();
    text.FieldNumbers[0] = 3;
    text.FieldCount = 1;
    d.FullTextIndex = text;
    CreateTable("Fichas", d);
    auto c = Open("Fichas", true);
    TRecordBuffer r(*c);
    for (const auto& [id, ficha] : fichas_) {
      r.Clear();
      r.Int("Id", id).Int("N", ficha.N).Text("Texto", ficha.Texto);
      c->AppendRecord(r.Span());
    }
  }

  // Id -> values, read through the index given, in its order.
  std::vector<std::pair<std::int32_t, TFicha>> Read(TDataCursor& c, std::uint8_t index) {
    std::vector<std::pair<std::int32_t, TFicha>> out;
    c.SwitchToIndex(index);
    TRecordBuffer r(c);
    c.SetToBegin();
    while (c.GetNextRecord(r.Span()) == QUARIX_NONE)
      out.push_back({r.GetInt("Id"), {r.GetInt("N"), r.GetText("Texto")}});
    c.SwitchToIndex(kPrimaryIndexNo);
    return out;
  }

  std::vector<std::pair<std::int32_t, TFicha>> Expected(bool byN) const {
    std::vector<std::pair<std::int32_t, TFicha>> out(fichas_.begin(), fichas_.end());
    if (byN)
      std::stable_sort(out.begin(), out.end(),
                       [](const auto& a, const auto& b) { return a.second.N < b.second.N; });
    return out;
  }

  const std::map<std::int32_t, TFicha> fichas_ = {
      {1, {40, "alfa beta"}}, {2, {10, "gamma"}}, {3, {30, "delta epsilon"}}, {4, {20, "zeta"}}};
};

TEST_P(FailedModifyTest, TheRecordItsKeysAndTheCurrentRecordStayAsTheyWere) {
  const TMode mode = GetParam();
  if (mode == TMode::Transaction) directory->StartTransaction();
  {
    auto c = Open("Fichas", mode == TMode::Exclusive);
    TRecordBuffer r(*c);
    TRecordBuffer key(*c);
    key.Int("Id", 3);
    ASSERT_TRUE(c->FindRecordKey(key.Span(), r.Span()));
    ASSERT_EQ(c->GetCurRecord(r.Span(), true), QUARIX_NONE);
    r.Int("N", 99).Text("Texto", "omega sigma");
    c->SetTestPointHook([](TDataCursor::TCursorTestPoint at) {
      if (at == TDataCursor::TCursorTestPoint::WordsWritten) throw TInjectedFailure();
    });
    EXPECT_THROW(c->ModifyRecord(r.Span()), TInjectedFailure);
    c->CancelRecord();
    c->SetTestPointHook(nullptr);

    // The cursor still stands on the record as it was, without a new read.
    TRecordBuffer current(*c);
    const std::span<const std::uint8_t> bytes = c->GetCurrentRecordBuffer();
    ASSERT_GE(bytes.size(), current.Bytes().size());
    std::copy_n(bytes.begin(), current.Bytes().size(), current.Bytes().begin());
    EXPECT_EQ(current.GetInt("Id"), 3);
    EXPECT_EQ(current.GetInt("N"), 30);
    EXPECT_EQ(current.GetText("Texto"), "delta epsilon");

    EXPECT_EQ(Read(*c, kPrimaryIndexNo), Expected(false));
    EXPECT_EQ(Read(*c, 1), Expected(true));

    // The same change goes through once nothing fails.
    ASSERT_TRUE(c->FindRecordKey(key.Span(), r.Span()));
    ASSERT_EQ(c->GetCurRecord(r.Span(), true), QUARIX_NONE);
    r.Int("N", 99).Text("Texto", "omega sigma");
    c->ModifyRecord(r.Span());
  }
  if (mode == TMode::Transaction) directory->Commit(false, true);
  directory->CloseIdleTables();

  auto c = Open("Fichas");
  auto expected = Expected(false);
  expected[2].second = {99, "omega sigma"};
  EXPECT_EQ(Read(*c, kPrimaryIndexNo), expected);
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.second.N < b.second.N; });
  EXPECT_EQ(Read(*c, 1), expected);
}

std::string ModeName(const ::testing::TestParamInfo<TMode>& info) {
  switch (info.param) {
    case TMode::Shared:
      return "Shared";
    case TMode::Exclusive:
      return "Exclusive";
    case TMode::Transaction:
      return "Transaction";
  }
  return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Modes, FailedModifyTest,
                         ::testing::Values(TMode::Shared, TMode::Exclusive, TMode::Transaction),
                         ModeName);

}  // namespace
}  // namespace quarix
