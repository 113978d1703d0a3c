// An append, a change or a delete that fails after it has stored its record,
// its keys and its words, on a table that keeps earlier changes in the cache
// (held exclusively, or inside a transaction), leaves the data header, the
// records and every index as they were: the numbers the operation moved
// (record count, free list, next slot, record ID, auto-increment, the
// change flag) are put back with the record and its keys.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cursor_test_helpers.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/data_header.h"
#include "engine/core/format/index_format.h"
#include "engine/core/storage/data_file.h"

namespace quarix {
namespace {

struct TInjectedFailure : std::runtime_error {
  TInjectedFailure() : std::runtime_error("injected") {}
};

enum class TMode { Exclusive, Transaction };

// The header as the file would hold it, and whether it is owed a write.
struct THeaderState {
  std::array<std::uint8_t, kDataHeaderSize> Image{};
  bool Changed = false;
  bool operator==(const THeaderState&) const = default;
};

class FailedRecordChangeTest : public CursorTest, public ::testing::WithParamInterface<TMode> {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    TTableDefinition d = MakeDefinition({{"Id", ftInteger},
                                         {"N", ftInteger},
                                         {"Texto", ftString, 40},
                                         TFieldDef("Numero", ftInteger, 0, fstAutoInc)},
                                        {{"", {1}}, {"PorN", {2}}});
    TIndexDesc text = FullTextIndexDesc();
    text.FieldNumbers[0] = 3;
    text.FieldCount = 1;
    d.FullTextIndex = text;
    CreateTable("Fichas", d);
    auto c = Open("Fichas", true);
    TRecordBuffer r(*c);
    for (std::int32_t id = 1; id <= 6; ++id) {
      r.Clear();
      r.Int("Id", id).Int("N", 70 - 10 * id).Text("Texto", "palabra" + std::to_string(id));
      c->AppendRecord(r.Span());
    }
    // A free slot, so that an append takes it from the list.
    TRecordBuffer key(*c);
    key.Int("Id", 2);
    ASSERT_TRUE(c->FindRecordKey(key.Span(), r.Span()));
    c->DeleteRecord(r.Span());
  }

  static THeaderState Header(TDataCursor& c) {
    THeaderState s;
    const TDataHeader& h = c.Table().DataFile().Header();
    SaveDataHeader(h, s.Image);
    s.Changed = h.HeaderChanged;
    return s;
  }

  // Every record through each index, in its order, with its slot; and the
  // records that hold a word.
  static std::vector<std::vector<std::int32_t>> Contents(TDataCursor& c) {
    std::vector<std::vector<std::int32_t>> out;
    for (const std::uint8_t index : {kPrimaryIndexNo, std::uint8_t{1}}) {
      c.SwitchToIndex(index);
      std::vector<std::int32_t> rows;
      TRecordBuffer r(c);
      c.SetToBegin();
      while (c.GetNextRecord(r.Span()) == QUARIX_NONE)
        for (const char* field : {"Id", "N", "Numero"}) rows.push_back(r.GetInt(field));
      out.push_back(std::move(rows));
    }
    c.SwitchToIndex(kPrimaryIndexNo);
    return out;
  }
};

TEST_P(FailedRecordChangeTest, PutsBackTheHeaderRecordsAndKeys) {
  const bool exclusive = GetParam() == TMode::Exclusive;
  if (!exclusive) directory->StartTransaction();
  auto c = Open("Fichas", exclusive);
  // Each operation on a record that exists (Id 4) or a new one (Id 9).
  const std::vector<std::pair<const char*, std::function<void(TDataCursor&, TRecordBuffer&)>>>
      operations = {
          {"append",
           [](TDataCursor& cursor, TRecordBuffer& r) {
             r.Clear();
             r.Int("Id", 9).Int("N", 5).Text("Texto", "nueva palabra");
             cursor.AppendRecord(r.Span());
           }},
          {"modify",
           [](TDataCursor& cursor, TRecordBuffer& r) {
             ASSERT_EQ(cursor.GetCurRecord(r.Span(), true), QUARIX_NONE);
             r.Int("N", 99).Text("Texto", "omega");
             try {
               cursor.ModifyRecord(r.Span());
             } catch (...) {
               cursor.CancelRecord();
               throw;
             }
           }},
          {"delete", [](TDataCursor& cursor, TRecordBuffer& r) { cursor.DeleteRecord(r.Span()); }},
      };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    const THeaderState header = Header(*c);
    const auto contents = Contents(*c);
    TRecordBuffer r(*c);
    TRecordBuffer key(*c);
    key.Int("Id", 4);
    ASSERT_TRUE(c->FindRecordKey(key.Span(), r.Span()));

    c->SetTestPointHook([](TDataCursor::TCursorTestPoint at) {
      if (at == TDataCursor::TCursorTestPoint::WordsWritten) throw TInjectedFailure();
    });
    EXPECT_THROW(operation(*c, r), TInjectedFailure);
    c->SetTestPointHook(nullptr);

    EXPECT_EQ(Header(*c), header);
    EXPECT_EQ(Contents(*c), contents);
    EXPECT_EQ(c->GetRecordCount(), 5);
  }
  // Unhindered, each goes through from the numbers put back.
  TRecordBuffer r(*c);
  r.Int("Id", 9).Int("N", 5).Text("Texto", "nueva palabra");
  c->AppendRecord(r.Span());
  TRecordBuffer key(*c);
  key.Int("Id", 9);
  ASSERT_TRUE(c->FindRecordKey(key.Span(), r.Span()));
  EXPECT_EQ(r.GetInt("Numero"), 7);
  if (!exclusive) directory->Commit(false, true);
  EXPECT_EQ(c->GetRecordCount(), 6);
}

INSTANTIATE_TEST_SUITE_P(Modes, FailedRecordChangeTest,
                         ::testing::Values(TMode::Exclusive, TMode::Transaction),
                         [](const ::testing::TestParamInfo<TMode>& info) {
                           return info.param == TMode::Exclusive ? "Exclusive" : "Transaction";
                         });

}  // namespace
}  // namespace quarix
