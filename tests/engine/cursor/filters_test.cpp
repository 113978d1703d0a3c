// Filters on a table of a few thousand records checked against a model kept
// in a vector, each condition evaluated here by hand: what an index answers,
// what is evaluated record by record, NULLs, several filters with a range,
// navigation through what stays visible, records entering and leaving while
// a filter is active, errors of bad filters and callback filters.
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <tuple>

#include "cursor_test_helpers.h"
#include "engine/cursor/cursor_filters.h"

namespace quarix {

namespace {

struct TRow {
  std::int32_t Id;
  std::string Nombre;
  std::int32_t Grupo;
  std::optional<std::int32_t> Importe;  // NULL for some records
};

std::optional<TEngineErrorInfo> ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EQuarixEngineError& e) {
    return e.ErrorInfo();
  }
  return std::nullopt;
}

class FiltersTest : public CursorTest {
 protected:
  static constexpr int kRecords = 2000;

  void SetUp() override {
    CursorTest::SetUp();
    CreateTable("Asientos",
                MakeDefinition({{"Id", ftInteger},
                                {"Nombre", ftString, 12},
                                {"Grupo", ftInteger},
                                {"Importe", ftInteger}},
                               {{"", {1}, true}, {"PorNombre", {2}}, {"PorImporte", {4}}}, 1024));
    cursor = Open("Asientos");
    std::mt19937 random(4711);
    std::vector<std::int32_t> ids(kRecords);
    for (int i = 0; i < kRecords; ++i) ids[static_cast<std::size_t>(i)] = i + 1;
    std::shuffle(ids.begin(), ids.end(), random);
    static const char* const kNames[] = {"Ana", "Blas", "Carmen", "Diego", "Elena", "Fermin"};
    for (std::int32_t id : ids) {
      TRow row{id, std::string(kNames[random() % 6]) + std::to_string(random() % 10),
               static_cast<std::int32_t>(random() % 7), std::nullopt};
      if (random() % 5 != 0) row.Importe = static_cast<std::int32_t>(random() % 100);
      Append(row);
    }
  }

  void Append(const TRow& row) {
    TRecordBuffer r(*cursor);
    Fill(r, row);
    cursor->AppendRecord(r.Span(), false);
    model.push_back(row);
  }

  static void Fill(TRecordBuffer& r, const TRow& row) {
    r.Clear();
    r.Int("Id", row.Id).Text("Nombre", row.Nombre).Int("Grupo", row.Grupo);
    if (row.Importe)
      r.Int("Importe", *row.Importe);
    else
      r.Null("Importe");
  }

  // The ids the model keeps, in the order of the primary index.
  std::vector<std::int32_t> Expected(const std::function<bool(const TRow&)>& keep) const {
    std::vector<std::int32_t> ids;
    for (const TRow& row : model)
      if (keep(row)) ids.push_back(row.Id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // The ids the cursor shows, walking forward and checking the walk back.
  std::vector<std::int32_t> Visible() {
    std::vector<std::int32_t> ids;
    TRecordBuffer r(*cursor);
    cursor->SetToBegin();
    std::int32_t lastRecNo = 0;
    while (cursor->GetNextRecord(r.Span()) == 0) {
      ids.push_back(r.GetInt("Id"));
      EXPECT_GT(cursor->GetRecNo(), lastRecNo);
      lastRecNo = cursor->GetRecNo();
    }
    std::vector<std::int32_t> back;
    cursor->SetToEnd();
    while (cursor->GetPriorRecord(r.Span()) == 0) back.push_back(r.GetInt("Id"));
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, ids);
    return ids;
  }

  std::unique_ptr<TDataCursor> cursor;
  std::vector<TRow> model;
};

TFilter* AddText(TDataCursor& cursor, const char* text) {
  return cursor.AddFilter(nullptr, text, false, false, true, false, nullptr, true, nullptr);
}

struct TConditionCase {
  const char* Text;
  std::uint8_t Level;
  std::function<bool(const TRow&)> Keep;
};

}  // namespace

TEST_F(FiltersTest, ConditionsMatchTheModelAndReportHowFarIndexesServeThem) {
  const std::vector<TConditionCase> cases = {
      {"Id = 777", kOptimizeFull, [](const TRow& r) { return r.Id == 777; }},
      {"Id >= 1000 AND Id < 1500", kOptimizeFull,
       [](const TRow& r) { return r.Id >= 1000 && r.Id < 1500; }},
      {"1900 < Id", kOptimizeFull, [](const TRow& r) { return r.Id > 1900; }},
      // A constant of another type is converted to the column's when it
      // fits, and then served by the index; one that does not fit keeps
      // its value, and the index finds the whole numbers around it.
      {"Id = 777.0", kOptimizeFull, [](const TRow& r) { return r.Id == 777; }},
      {"Id > 1900.5", kOptimizeFull, [](const TRow& r) { return r.Id > 1900; }},
      {"Id + 0 = 777.0", kOptimizeNone, [](const TRow& r) { return r.Id == 777; }},
      {"Id <= 3 OR Id > 1995", kOptimizeFull,
       [](const TRow& r) { return r.Id <= 3 || r.Id > 1995; }},
      {"Id <> 5", kOptimizeFull, [](const TRow& r) { return r.Id != 5; }},
      {"Nombre = 'Blas7'", kOptimizeFull, [](const TRow& r) { return r.Nombre == "Blas7"; }},
      {"Id + 0 > 1500", kOptimizeNone, [](const TRow& r) { return r.Id > 1500; }},
      {"NOT (Nombre = 'Ana3')", kOptimizePartial, [](const TRow& r) { return r.Nombre != "Ana3"; }},
      {"Grupo = 3", kOptimizeNone, [](const TRow& r) { return r.Grupo == 3; }},
      {"Grupo > 4 OR Nombre = 'Ana3'", kOptimizeNone,
       [](const TRow& r) { return r.Grupo > 4 || r.Nombre == "Ana3"; }},
      {"Nombre = 'Carmen1' AND Grupo <> 2", kOptimizePartial,
       [](const TRow& r) { return r.Nombre == "Carmen1" && r.Grupo != 2; }},
      {"Importe IS NULL", kOptimizeNone, [](const TRow& r) { return !r.Importe.has_value(); }},
      {"Importe > 90", kOptimizeFull, [](const TRow& r) { return r.Importe && *r.Importe > 90; }},
      {"Importe + 0 < 10", kOptimizeNone,
       [](const TRow& r) { return r.Importe && *r.Importe < 10; }},
      {"NOT (Id > 10) AND Grupo <> 1", kOptimizePartial,
       [](const TRow& r) { return r.Id <= 10 && r.Grupo != 1; }},
      {"Id IN (5, 17, 1999, 4000)", kOptimizeFull,
       [](const TRow& r) { return r.Id == 5 || r.Id == 17 || r.Id == 1999; }},
      {"Nombre IN ('Ana1', 'Blas2')", kOptimizeFull,
       [](const TRow& r) { return r.Nombre == "Ana1" || r.Nombre == "Blas2"; }},
      {"Id BETWEEN 100 AND 120", kOptimizeFull,
       [](const TRow& r) { return r.Id >= 100 && r.Id <= 120; }},
      {"Id BETWEEN 120 AND 100", kOptimizeFull, [](const TRow&) { return false; }},
      {"Id NOT BETWEEN 10 AND 1990", kOptimizeFull,
       [](const TRow& r) { return r.Id < 10 || r.Id > 1990; }},
      {"Grupo IN (1, 2) AND Id BETWEEN 1 AND 500", kOptimizePartial,
       [](const TRow& r) { return (r.Grupo == 1 || r.Grupo == 2) && r.Id <= 500; }},
      {"1 = 1", kOptimizeFull, [](const TRow&) { return true; }},
      {"1 = 0", kOptimizeFull, [](const TRow&) { return false; }},
  };
  for (const TConditionCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TFilter* filter = AddText(*cursor, c.Text);
    EXPECT_EQ(filter->optimizeLevel, c.Level);
    cursor->ActivateFilter(filter);
    const std::vector<std::int32_t> expected = Expected(c.Keep);
    EXPECT_EQ(cursor->GetRecordCount(), static_cast<std::int32_t>(expected.size()));
    EXPECT_EQ(Visible(), expected);
    cursor->DropFilter(filter);
    EXPECT_EQ(cursor->GetRecordCount(), kRecords);
  }
}

// Forms an index answers or narrows must agree with the evaluator about
// NULLs and case, which the record-by-record twin (the column wrapped so
// that no index applies) decides.
TEST_F(FiltersTest, IndexServedFormsAgreeWithEvaluationOverNullsAndCase) {
  const std::vector<std::pair<const char*, const char*>> twins = {
      {"Importe <> 10", "Importe + 0 <> 10"},
      {"Importe NOT BETWEEN 10 AND 90", "Importe + 0 NOT BETWEEN 10 AND 90"},
      {"Importe NOT IN (1, 2, 50)", "Importe + 0 NOT IN (1, 2, 50)"},
      {"NOT (Importe NOT IN (3, 4))", "NOT (Importe + 0 NOT IN (3, 4))"},
      {"Nombre NOT IN ('Ana1', 'Blas2')", "Nombre || '' NOT IN ('Ana1', 'Blas2')"},
      {"Nombre NOT BETWEEN 'Blas' AND 'Diego'", "Nombre || '' NOT BETWEEN 'Blas' AND 'Diego'"},
      {"Nombre = 'Carmen*'", "Nombre || '' = 'Carmen*'"},
  };
  for (const auto& [indexedText, scannedText] : twins) {
    SCOPED_TRACE(indexedText);
    TFilter* indexed = AddText(*cursor, indexedText);
    TFilter* scanned = AddText(*cursor, scannedText);
    EXPECT_NE(indexed->optimizeLevel, kOptimizeNone);
    ASSERT_EQ(scanned->optimizeLevel, kOptimizeNone);
    cursor->ActivateFilter(indexed);
    const std::vector<std::int32_t> byIndex = Visible();
    cursor->DeactivateFilter(indexed);
    cursor->ActivateFilter(scanned);
    EXPECT_EQ(Visible(), byIndex);
    EXPECT_FALSE(byIndex.empty());
    cursor->DropFilter(nullptr);
  }
}

TEST_F(FiltersTest, TwoFiltersAndARangeShowOnlyWhatAllAccept) {
  TFilter* grupo = AddText(*cursor, "Grupo <> 0");
  TFilter* importe = AddText(*cursor, "Importe >= 50");
  cursor->ActivateFilter(nullptr);
  const auto both = [](const TRow& r) { return r.Grupo != 0 && r.Importe && *r.Importe >= 50; };
  EXPECT_EQ(Visible(), Expected(both));

  TRecordBuffer low(*cursor);
  TRecordBuffer high(*cursor);
  low.Int("Id", 300);
  high.Int("Id", 700);
  cursor->SetRange(false, low.Span(), 1, high.Span(), 1);
  const auto inRange = [&](const TRow& r) { return both(r) && r.Id >= 300 && r.Id <= 700; };
  EXPECT_EQ(cursor->GetRecordCount(), static_cast<std::int32_t>(Expected(inRange).size()));
  EXPECT_EQ(Visible(), Expected(inRange));

  // Deactivating one leaves the other and the range.
  cursor->DeactivateFilter(grupo);
  EXPECT_EQ(Visible(), Expected([](const TRow& r) {
              return r.Importe && *r.Importe >= 50 && r.Id >= 300 && r.Id <= 700;
            }));
  cursor->ResetRange();
  EXPECT_EQ(Visible(), Expected([](const TRow& r) { return r.Importe && *r.Importe >= 50; }));
  cursor->DropFilter(nullptr);
  EXPECT_EQ(cursor->FilterCount(), 0u);
  EXPECT_EQ(cursor->GetRecordCount(), kRecords);
  (void)importe;
}

TEST_F(FiltersTest, NavigationByRecordNumberAndInTheSecondaryIndex) {
  cursor->SetIndexName("PorNombre");
  cursor->ActivateFilter(AddText(*cursor, "Grupo = 2 AND Nombre >= 'D'"));
  std::vector<TRow> expected;
  for (const TRow& row : model)
    if (row.Grupo == 2 && row.Nombre >= "D") expected.push_back(row);
  std::sort(expected.begin(), expected.end(), [](const TRow& a, const TRow& b) {
    return std::tie(a.Nombre, a.Id) < std::tie(b.Nombre, b.Id);
  });
  ASSERT_EQ(cursor->GetRecordCount(), static_cast<std::int32_t>(expected.size()));
  TRecordBuffer r(*cursor);
  cursor->SetToBegin();
  std::vector<std::int32_t> recNos;
  std::vector<std::string> names;
  while (cursor->GetNextRecord(r.Span()) == 0) {
    names.push_back(r.GetText("Nombre"));
    recNos.push_back(cursor->GetRecNo());
  }
  ASSERT_EQ(names.size(), expected.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], expected[i].Nombre);
  // Going to a record number lands on that visible record.
  const std::size_t middle = recNos.size() / 2;
  ASSERT_TRUE(cursor->SetToRecNo(recNos[middle]));
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), false), 0);
  EXPECT_EQ(r.GetText("Nombre"), names[middle]);
}

// With the ordered key list (few visible records) and without it, a record
// written or deleted through the cursor enters or leaves at once.
TEST_F(FiltersTest, WritesAndDeletesKeepTheVisibleRecordsCurrent) {
  for (std::uint8_t threshold : {std::uint8_t{1}, std::uint8_t{100}}) {
    SCOPED_TRACE(threshold);
    engine.TableFilterIndexThreshhold = threshold;
    cursor->SetIndexName("PorNombre");
    TFilter* filter = AddText(*cursor, "Grupo = 6");
    cursor->ActivateFilter(filter);
    auto keep = [](const TRow& r) { return r.Grupo == 6; };
    const std::int32_t before = cursor->GetRecordCount();
    ASSERT_EQ(before, static_cast<std::int32_t>(Expected(keep).size()));

    const std::int32_t newId = 10000 + threshold;
    Append({newId, "Zoe", 6, 5});
    EXPECT_EQ(cursor->GetRecordCount(), before + 1);
    TRecordBuffer r(*cursor);
    cursor->SetToEnd();
    ASSERT_EQ(cursor->GetPriorRecord(r.Span()), 0);
    EXPECT_EQ(r.GetInt("Id"), newId);

    // Leaving the filter by a change.
    ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), 0);
    r.Int("Grupo", 1);
    cursor->ModifyRecord(r.Span());
    model.back().Grupo = 1;
    EXPECT_EQ(cursor->GetRecordCount(), before);

    // A visible record deleted goes too.
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(r.Span()), 0);
    const std::int32_t gone = r.GetInt("Id");
    cursor->DeleteRecord(r.Span());
    std::erase_if(model, [&](const TRow& row) { return row.Id == gone; });
    EXPECT_EQ(cursor->GetRecordCount(), before - 1);

    std::vector<std::int32_t> shown = Visible();
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, Expected(keep));
    cursor->DropFilter(filter);
  }
}

// The record identifier is no field of the table's definition, yet a filter
// names it to find one record again; here no index starts with it, so the
// records are read.
TEST_F(FiltersTest, TheRecordIdentifierFiltersLikeAField) {
  std::map<std::int32_t, std::int32_t> recordIdOf;  // by Id
  TRecordBuffer r(*cursor);
  cursor->SetToBegin();
  while (cursor->GetNextRecord(r.Span()) == 0)
    recordIdOf[r.GetInt("Id")] = TDataCursor::GetRecordID(r.Span());
  ASSERT_EQ(recordIdOf.size(), std::size_t{kRecords});
  const std::int32_t some = recordIdOf.at(777);
  using TKeep = std::function<bool(const TRow&, std::int32_t)>;
  const std::vector<std::pair<std::string, TKeep>> cases = {
      {"RecordID = " + std::to_string(some),
       [&](const TRow&, std::int32_t id) { return id == some; }},
      {"recordid=" + std::to_string(some),
       [&](const TRow&, std::int32_t id) { return id == some; }},
      {"RecordID > 1995 AND Grupo <> 3",
       [](const TRow& row, std::int32_t id) { return id > 1995 && row.Grupo != 3; }},
      {"RecordID = 0", [](const TRow&, std::int32_t) { return false; }},
  };
  for (const auto& [text, keep] : cases) {
    SCOPED_TRACE(text);
    TFilter* filter = AddText(*cursor, text.c_str());
    EXPECT_EQ(filter->optimizeLevel, kOptimizeNone);
    cursor->ActivateFilter(filter);
    const std::vector<std::int32_t> expected =
        Expected([&](const TRow& row) { return keep(row, recordIdOf.at(row.Id)); });
    EXPECT_EQ(Visible(), expected);
    cursor->DropFilter(filter);
  }
}

// With the default primary index the identifier is a key: the index answers
// the filter, and the answer follows deletes and changes of the records.
TEST_F(CursorTest, AFilterOnTheRecordIdentifierIsServedByTheDefaultPrimaryIndex) {
  CreateTable("Sueltos", MakeDefinition({{"Nombre", ftString, 12}, {"Grupo", ftInteger}}));
  auto cursor = Open("Sueltos");
  TRecordBuffer r(*cursor);
  for (int i = 1; i <= 300; ++i) {
    r.Clear();
    r.Text("Nombre", "N" + std::to_string(i)).Int("Grupo", i % 4);
    cursor->AppendRecord(r.Span(), false);
  }
  ASSERT_TRUE(cursor->HasDefaultPrimaryIndex());
  cursor->SetToBegin();
  std::vector<std::int32_t> ids;
  while (cursor->GetNextRecord(r.Span()) == 0) ids.push_back(TDataCursor::GetRecordID(r.Span()));
  ASSERT_EQ(ids.size(), 300u);
  const std::int32_t wanted = ids[150];

  TFilter* filter = cursor->AddFilter(nullptr, ("RecordID=" + std::to_string(wanted)).c_str(),
                                      false, false, true, false, nullptr, true, nullptr);
  EXPECT_EQ(filter->optimizeLevel, kOptimizeFull);
  cursor->ActivateFilter(filter);
  EXPECT_EQ(cursor->GetRecordCount(), 1);
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(r.Span()), 0);
  EXPECT_EQ(r.GetText("Nombre"), "N151");

  // A change keeps the identifier, so the record stays; a delete takes it.
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), 0);
  r.Int("Grupo", 99);
  cursor->ModifyRecord(r.Span());
  EXPECT_EQ(cursor->GetRecordCount(), 1);
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(r.Span()), 0);
  EXPECT_EQ(r.GetInt("Grupo"), 99);
  cursor->DeleteRecord(r.Span());
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  cursor->SetToBegin();
  EXPECT_NE(cursor->GetNextRecord(r.Span()), 0);
}

// Inverting an index's answer must not bring back the slots of deleted
// records; physical order walks the same visible records.
TEST_F(FiltersTest, NegatedConditionsLeaveDeletedRecordsOutAlsoInPhysicalOrder) {
  TRecordBuffer r(*cursor);
  for (std::int32_t id = 1; id <= 60; ++id) {
    r.Clear();
    r.Int("Id", id);
    ASSERT_TRUE(cursor->FindKey(false, r.Span(), r.Span(), 1, false, 0));
    cursor->DeleteRecord(r.Span());
  }
  std::erase_if(model, [](const TRow& row) { return row.Id <= 60; });
  TFilter* filter = AddText(*cursor, "NOT (Nombre = 'Ana3')");
  ASSERT_EQ(filter->optimizeLevel, kOptimizePartial);
  cursor->ActivateFilter(filter);
  const std::vector<std::int32_t> expected =
      Expected([](const TRow& row) { return row.Nombre != "Ana3"; });
  EXPECT_EQ(cursor->GetRecordCount(), static_cast<std::int32_t>(expected.size()));
  EXPECT_EQ(Visible(), expected);

  cursor->SwitchToIndex(kPhysicalOrder);
  EXPECT_EQ(cursor->GetRecordCount(), static_cast<std::int32_t>(expected.size()));
  std::vector<std::int32_t> physical;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(r.Span()) == 0) physical.push_back(r.GetInt("Id"));
  std::sort(physical.begin(), physical.end());
  EXPECT_EQ(physical, expected);
}

TEST_F(FiltersTest, BadFiltersRaiseTheFilterErrorWithWhereItWent) {
  struct TBad {
    const char* Text;
    std::int32_t Column;  // 0: not checked
  };
  for (const TBad& bad :
       {TBad{"Id > ", 6}, TBad{"Nada = 1", 1}, TBad{"Id + 1", 0}, TBad{"(Id = 1", 0}}) {
    SCOPED_TRACE(bad.Text);
    const auto error = ErrorOf([&] { AddText(*cursor, bad.Text); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->ErrorCode, QUARIX_INVALIDFILTER);
    EXPECT_FALSE(error->Message.empty());
    if (bad.Column != 0) {
      EXPECT_EQ(error->Line, 1);
      EXPECT_EQ(error->Column, bad.Column);
    }
  }
  EXPECT_EQ(cursor->FilterCount(), 0u);
  const auto notCondition = ErrorOf([&] { AddText(*cursor, "Id + 1"); });
  EXPECT_EQ(notCondition->Message, "filter expression must be a boolean expression");
  const auto nothing = ErrorOf([&] {
    cursor->AddFilter(nullptr, nullptr, false, false, true, false, nullptr, true, nullptr);
  });
  ASSERT_TRUE(nothing.has_value());
  EXPECT_EQ(nothing->Message, "invalid filter specified");
  EXPECT_EQ(nothing->TableName, "Asientos");

  // What follows a complete condition is not looked at.
  TFilter* first = AddText(*cursor, "Id > 1990 garbage");
  cursor->ActivateFilter(first);
  EXPECT_EQ(cursor->GetRecordCount(), 10);

  // Sixty-four filters at most; dropping one makes room again.
  while (cursor->FilterCount() < kMaxFilters) AddText(*cursor, "Id > 0");
  EXPECT_EQ(CodeOf([&] { AddText(*cursor, "Id > 0"); }), QUARIX_INTERNALLIMIT);
  TFilter dangling(*cursor);
  EXPECT_EQ(CodeOf([&] { cursor->DropFilter(&dangling); }), QUARIX_NOSUCHFILTER);
  EXPECT_EQ(CodeOf([&] { cursor->ActivateFilter(&dangling); }), QUARIX_NOSUCHFILTER);
  cursor->DropFilter(first);
  EXPECT_NE(AddText(*cursor, "Id > 0"), nullptr);
}

namespace {

struct TCallbackState {
  TDataCursor* Cursor = nullptr;
  std::int32_t Modulus = 2;
  std::vector<std::int32_t> Seen;
};

bool OddIds(void* userData, std::uint16_t recordSize, const std::uint8_t* record,
            std::int32_t /*recordNo*/) {
  auto* state = static_cast<TCallbackState*>(userData);
  const std::span<const std::uint8_t> bytes(record, recordSize);
  const TFieldValue value =
      state->Cursor->GetFieldValue(state->Cursor->FieldDescByName("Id").FieldNo, bytes);
  const std::int32_t id = LoadLE<std::int32_t>(value.Bytes.data());
  state->Seen.push_back(id);
  return id % state->Modulus == 1;
}

}  // namespace

// The record-filter callback stands after the expression filters and is
// asked only about what they accept; nothing tells the cursor when its
// answers change, so every read that locks the table builds them again.
TEST_F(FiltersTest, CallbackFiltersSeeOnlyWhatEarlierFiltersAcceptAndAreAskedAgainAtEachRead) {
  TCallbackState state;
  state.Cursor = cursor.get();
  TFilter* callback =
      cursor->AddFilter(&state, nullptr, false, false, true, true, &OddIds, false, nullptr);
  TFilter* expression = AddText(*cursor, "Id <= 600");
  EXPECT_TRUE(callback->callbackFilter);
  EXPECT_EQ(callback->optimizeLevel, kOptimizeNone);
  cursor->ActivateFilter(nullptr);
  EXPECT_TRUE(cursor->HasActiveCallbackFilter());
  ASSERT_FALSE(state.Seen.empty());
  EXPECT_TRUE(
      std::all_of(state.Seen.begin(), state.Seen.end(), [](std::int32_t id) { return id <= 600; }));
  EXPECT_EQ(Visible(), Expected([](const TRow& r) { return r.Id <= 600 && r.Id % 2 == 1; }));

  // Without strict change detection reads do not lock the table, and the
  // answers stay what they were until something rebuilds them.
  state.Modulus = 3;
  EXPECT_EQ(Visible(), Expected([](const TRow& r) { return r.Id <= 600 && r.Id % 6 == 1; }));
  session->SetStrictChangeDetection(true);
  EXPECT_EQ(Visible(), Expected([](const TRow& r) { return r.Id <= 600 && r.Id % 3 == 1; }));
  cursor->DeactivateFilter(callback);
  EXPECT_FALSE(cursor->HasActiveCallbackFilter());
  EXPECT_EQ(cursor->GetRecordCount(), 600);
  (void)expression;
}

}  // namespace quarix

namespace quarix {
namespace {

TEST_F(FiltersTest, ClosingTheCursorLetsItsFiltersGo) {
  AddText(*cursor, "Importe >= 50");
  cursor->ActivateFilter(nullptr);
  ASSERT_EQ(cursor->FilterCount(), 1u);
  cursor->CloseCursor(false);
  EXPECT_EQ(cursor->FilterCount(), 0u);
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetRecordCount(), kRecords);
}

}  // namespace
TEST_F(CursorTest, AFilterScanReJudgesRecordsChangedWhileItLetTheLockGo) {
  CreateTable("Gap", MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 10}}, {{"", {1}}}));
  auto cursor = Open("Gap");
  TRecordBuffer r(*cursor);
  for (int i = 1; i <= 6; ++i) {
    r.Clear();
    r.Int("Id", i).Text("Nombre", i == 1 ? "a" : "b");
    cursor->AppendRecord(r.Span());
  }
  // Another session's cursor, with a cache of its own.
  TDataSession* other = engine.CreateSession();
  QuickLockRetries(*other);
  auto writer = Open("Gap", false, other->OpenDataDirectory("Otra", folder.path()));

  // Let go of the read lock after every record; in the first gap the other
  // session turns record 1, judged already, into one that passes.
  engine.TableMaxReadLockCount = 1000;
  bool changed = false;
  cursor->SetTestPointHook([&](TDataCursor::TCursorTestPoint point) {
    if (point != TDataCursor::TCursorTestPoint::FilterScanGap || changed) return;
    changed = true;
    TRecordBuffer w(*writer);
    writer->SetToBegin();
    ASSERT_EQ(writer->GetNextRecord(w.Span()), QUARIX_NONE);
    ASSERT_EQ(writer->GetCurRecord(w.Span(), true), QUARIX_NONE);
    w.Text("Nombre", "b");
    writer->ModifyRecord(w.Span());
  });
  cursor->ActivateFilter(AddText(*cursor, "Nombre = 'b'"));
  cursor->SetTestPointHook({});
  EXPECT_TRUE(changed);
  EXPECT_EQ(cursor->GetRecordCount(), 6);
  writer.reset();
  engine.FreeSession(other);
}

}  // namespace quarix
