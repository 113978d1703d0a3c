// Navigation over thousands of records in a primary and a secondary index,
// checked against a model kept in standard containers: scans both ways,
// finds, record numbers, ranges, bookmarks, locate, physical order, and
// what filters leave visible.
#include <random>
#include <tuple>

#include "cursor_test_helpers.h"

namespace quarix {

namespace {

struct TModelRecord {
  std::int32_t Id;
  std::string Name;
  std::int32_t Grupo;
  std::int32_t RecordID;
  std::int32_t Slot;
};

// Names sort as bytes here; several records share each name.
std::string NameOf(std::mt19937& random) {
  static const char* const kNames[] = {"Ana",    "Blas", "Carmen", "Diego", "Elena", "Fermin",
                                       "Gloria", "Hugo", "Ines",   "Juan",  "Lucia", "Mario"};
  return std::string(kNames[random() % 12]) + std::to_string(random() % 20);
}

class NavigationTest : public CursorTest {
 protected:
  static constexpr int kRecords = 3000;

  void SetUp() override {
    CursorTest::SetUp();
    CreateTable("Mayor",
                MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 12}, {"Grupo", ftInteger}},
                               {{"", {1}, true}, {"PorNombre", {2}}}, 1024));
    cursor = Open("Mayor");
    std::mt19937 random(20240611);
    TRecordBuffer r(*cursor);
    std::set<std::int32_t> ids;
    while (static_cast<int>(model.size()) < kRecords) {
      const auto id = static_cast<std::int32_t>(random() % 1000000);
      if (!ids.insert(id).second) continue;
      r.Clear();
      const std::string name = NameOf(random);
      const auto grupo = static_cast<std::int32_t>(random() % 7);
      r.Int("Id", id).Text("Nombre", name).Int("Grupo", grupo);
      cursor->AppendRecord(r.Span(), false);
      model.push_back({id, name, grupo, 0, r.RecordNumber()});
    }
    // RecordIDs follow the order of the appends.
    for (std::size_t i = 0; i < model.size(); ++i)
      model[i].RecordID = static_cast<std::int32_t>(i + 1);
    byId = model;
    std::sort(byId.begin(), byId.end(), [](auto& a, auto& b) { return a.Id < b.Id; });
    byName = model;
    std::sort(byName.begin(), byName.end(), [](auto& a, auto& b) {
      return std::tie(a.Name, a.RecordID) < std::tie(b.Name, b.RecordID);
    });
  }

  // The record the cursor stands on, also before the first or after the
  // last.
  std::int32_t CurrentId() {
    TRecordBuffer r(*cursor);
    const std::span<const std::uint8_t> current = cursor->GetCurrentRecordBuffer();
    std::copy(current.begin(), current.end(), r.Bytes().begin());
    return r.GetInt("Id");
  }

  std::unique_ptr<TDataCursor> cursor;
  std::vector<TModelRecord> model;
  std::vector<TModelRecord> byId;
  std::vector<TModelRecord> byName;
};

}  // namespace

TEST_F(NavigationTest, ScansBothWaysFollowEachIndex) {
  EXPECT_EQ(cursor->GetRecordCount(), kRecords);
  for (std::uint8_t index : {std::uint8_t{0}, std::uint8_t{1}}) {
    cursor->SwitchToIndex(index);
    const std::vector<TModelRecord>& expected = index == 0 ? byId : byName;
    TRecordBuffer r(*cursor);
    cursor->SetToBegin();
    EXPECT_TRUE(cursor->IsBOF());
    std::size_t i = 0;
    while (cursor->GetNextRecord(r.Span()) == 0) {
      ASSERT_LT(i, expected.size());
      EXPECT_EQ(r.GetInt("Id"), expected[i].Id) << "index " << int(index) << " at " << i;
      EXPECT_EQ(cursor->GetRecNo(), static_cast<std::int32_t>(i + 1));
      ++i;
    }
    EXPECT_EQ(i, expected.size());
    EXPECT_TRUE(cursor->IsEOF());
    cursor->SetToEnd();
    i = expected.size();
    while (cursor->GetPriorRecord(r.Span()) == 0) {
      ASSERT_GT(i, 0u);
      --i;
      EXPECT_EQ(r.GetInt("Id"), expected[i].Id) << "backward, index " << int(index);
    }
    EXPECT_EQ(i, 0u);
    EXPECT_TRUE(cursor->IsBOF());
  }
}

TEST_F(NavigationTest, FindKeyExactAndNearestOnTheUniqueIndex) {
  std::mt19937 random(7);
  ASSERT_TRUE(cursor->SetToRecNo(1));
  TRecordBuffer r(*cursor);
  for (int probe = 0; probe < 400; ++probe) {
    std::int32_t id = probe % 2 == 0 ? byId[random() % byId.size()].Id
                                     : static_cast<std::int32_t>(random() % 1100000) - 50000;
    if (probe == 1) id = byId.back().Id + 1;
    if (probe == 3) id = byId.front().Id - 1;
    r.Clear();
    r.Int("Id", id);
    const auto at =
        std::lower_bound(byId.begin(), byId.end(), id,
                         [](const TModelRecord& m, std::int32_t v) { return m.Id < v; });
    const bool exists = at != byId.end() && at->Id == id;
    // Exact: found only when present; the cursor does not move otherwise.
    const std::int32_t before = CurrentId();
    EXPECT_EQ(cursor->FindKey(false, r.Span(), {}, 0, false, 0), exists) << id;
    EXPECT_EQ(CurrentId(), exists ? id : before);
    // Nearest: the first key at or above; above every key, the last record.
    TRecordBuffer out(*cursor);
    EXPECT_EQ(cursor->FindKey(false, r.Span(), out.Span(), 0, true, 0), exists) << id;
    const std::int32_t landed = at == byId.end() ? byId.back().Id : at->Id;
    EXPECT_EQ(out.GetInt("Id"), landed) << id;
    EXPECT_FALSE(cursor->IsBOF());
    EXPECT_FALSE(cursor->IsEOF());
    EXPECT_EQ(
        cursor->GetRecNo(),
        static_cast<std::int32_t>(std::min<std::ptrdiff_t>(at - byId.begin(), kRecords - 1) + 1));
  }
}

TEST_F(NavigationTest, FindKeyOnANonUniqueIndexFindsTheFirstOfEqualRecords) {
  cursor->SwitchToIndex(1);
  TRecordBuffer r(*cursor);
  TRecordBuffer out(*cursor);
  for (std::size_t i = 0; i < byName.size(); i += 97) {
    const std::string& name = byName[i].Name;
    r.Clear();
    r.Text("Nombre", name);
    ASSERT_TRUE(cursor->FindKey(false, r.Span(), out.Span(), 0, false, 0)) << name;
    const auto first = std::find_if(byName.begin(), byName.end(),
                                    [&](const TModelRecord& m) { return m.Name == name; });
    EXPECT_EQ(out.GetInt("Id"), first->Id) << name;
  }
  // Four characters of a name, and a prefix that no name has.
  r.Clear();
  r.Text("Nombre", "Hugo");
  ASSERT_TRUE(cursor->FindKey(false, r.Span(), out.Span(), 0, false, 4));
  const auto hugo = std::find_if(byName.begin(), byName.end(), [](const TModelRecord& m) {
    return m.Name.rfind("Hugo", 0) == 0;
  });
  EXPECT_EQ(out.GetInt("Id"), hugo->Id);
  r.Clear();
  r.Text("Nombre", "Hz");
  EXPECT_FALSE(cursor->FindKey(false, r.Span(), out.Span(), 0, false, 2));
}

TEST_F(NavigationTest, RecordNumbersReachEachPositionAndStopAtTheEnds) {
  std::mt19937 random(11);
  for (int probe = 0; probe < 200; ++probe) {
    const auto n = static_cast<std::int32_t>(random() % kRecords + 1);
    ASSERT_TRUE(cursor->SetToRecNo(n)) << n;
    EXPECT_EQ(CurrentId(), byId[static_cast<std::size_t>(n - 1)].Id);
    EXPECT_EQ(cursor->GetRecNo(), n);
  }
  EXPECT_FALSE(cursor->SetToRecNo(0));
  EXPECT_TRUE(cursor->IsBOF());
  EXPECT_FALSE(cursor->SetToRecNo(kRecords + 1));
  EXPECT_TRUE(cursor->IsEOF());
  cursor->MoveBy(-5);
  EXPECT_EQ(CurrentId(), byId[kRecords - 6].Id);
  cursor->MoveBy(-100000);
  EXPECT_TRUE(cursor->IsBOF());
  EXPECT_EQ(CurrentId(), byId.front().Id);
}

TEST_F(NavigationTest, RangesHoldExactlyTheKeysBetweenTheirBounds) {
  cursor->SwitchToIndex(1);
  TRecordBuffer low(*cursor);
  TRecordBuffer high(*cursor);
  const std::vector<std::pair<std::string, std::string>> bounds = {
      {"Carmen0", "Elena5"}, {"Ana", "Ana9"}, {"Mario19", "Mario19"}, {"Zeta", "Zeta"}};
  for (const auto& [from, to] : bounds) {
    low.Clear();
    low.Text("Nombre", from);
    high.Clear();
    high.Text("Nombre", to);
    cursor->SetRange(false, low.Span(), 1, high.Span(), 1);
    std::vector<std::int32_t> expected;
    for (const TModelRecord& m : byName)
      if (m.Name >= from && m.Name <= to) expected.push_back(m.Id);
    EXPECT_EQ(cursor->GetRecordCount(), static_cast<std::int32_t>(expected.size())) << from;
    std::vector<std::int32_t> seen;
    TRecordBuffer r(*cursor);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(r.Span()) == 0) seen.push_back(r.GetInt("Id"));
    EXPECT_EQ(seen, expected) << from << ".." << to;
    if (!expected.empty()) {
      ASSERT_TRUE(cursor->SetToRecNo(1));
      EXPECT_EQ(CurrentId(), expected.front());
    }
  }
  // A low bound above the high bound holds nothing.
  low.Clear();
  low.Text("Nombre", "Juan");
  high.Clear();
  high.Text("Nombre", "Blas");
  cursor->SetRange(false, low.Span(), 1, high.Span(), 1);
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  EXPECT_TRUE(cursor->IsBOF() && cursor->IsEOF());
  // An open high side reaches the end of the index.
  cursor->SetRange(false, low.Span(), 1, {}, 0);
  const auto from = std::count_if(byName.begin(), byName.end(),
                                  [](const TModelRecord& m) { return m.Name >= "Juan"; });
  EXPECT_EQ(cursor->GetRecordCount(), from);
  cursor->ResetRange();
  EXPECT_EQ(cursor->GetRecordCount(), kRecords);
}

TEST_F(NavigationTest, BookmarksBringTheCursorBack) {
  for (std::uint8_t index : {std::uint8_t{0}, std::uint8_t{1}, kPhysicalOrder}) {
    cursor->SwitchToIndex(index);
    ASSERT_TRUE(cursor->SetToRecNo(1) || index == kPhysicalOrder);
    cursor->SetToBegin();
    cursor->MoveBy(1234);
    const std::int32_t id = CurrentId();
    TKeyBuffer bookmark{};
    cursor->GetCurrentKey(bookmark);
    cursor->SetToEnd();
    EXPECT_NE(cursor->CompareWithCurrentKey(bookmark), 0);
    ASSERT_TRUE(cursor->SetToBookmark(bookmark, false, false)) << int(index);
    EXPECT_EQ(CurrentId(), id);
    EXPECT_EQ(cursor->CompareWithCurrentKey(bookmark), 0);
  }
}

TEST_F(NavigationTest, LocateByIndexAndByScanAgreeAndMissesLeaveTheCursorAlone) {
  const std::vector<std::int16_t> byNameField{2};
  const std::vector<std::int16_t> byGroupAndName{3, 2};
  TRecordBuffer values(*cursor);
  TRecordBuffer out(*cursor);
  const TModelRecord& target = byName[1500];
  // Through the index on Nombre: the first record of that name in the
  // cursor's own order (the primary index).
  values.Clear();
  values.Text("Nombre", target.Name).Int("Grupo", target.Grupo);
  ASSERT_TRUE(cursor->Locate(1, byNameField, values.Span(), out.Span(), 0, false));
  EXPECT_EQ(out.GetText("Nombre"), target.Name);
  // No index serves Grupo first: every record is tested in primary order.
  ASSERT_TRUE(cursor->Locate(2, byGroupAndName, values.Span(), out.Span(), 0, false));
  const auto first = std::find_if(byId.begin(), byId.end(), [&](const TModelRecord& m) {
    return m.Grupo == target.Grupo && m.Name == target.Name;
  });
  EXPECT_EQ(out.GetInt("Id"), first->Id);
  // A partial name, case ignored.
  values.Clear();
  values.Text("Nombre", "gloria1");
  ASSERT_TRUE(cursor->Locate(1, byNameField, values.Span(), out.Span(), 7, true));
  EXPECT_EQ(out.GetText("Nombre").rfind("Gloria1", 0), 0u);

  ASSERT_TRUE(cursor->SetToRecNo(77));
  values.Clear();
  values.Text("Nombre", "Nadie").Int("Grupo", 3);
  EXPECT_FALSE(cursor->Locate(1, byNameField, values.Span(), out.Span(), 0, false));
  EXPECT_EQ(CurrentId(), byId[76].Id);
  EXPECT_FALSE(cursor->Locate(2, byGroupAndName, values.Span(), out.Span(), 0, false));
  EXPECT_EQ(CurrentId(), byId[76].Id);
}

TEST_F(NavigationTest, PhysicalOrderVisitsDeletedSlots) {
  // Delete every tenth record through the primary index.
  TRecordBuffer r(*cursor);
  std::set<std::int32_t> deleted;
  for (std::size_t i = 0; i < model.size(); i += 10) {
    r.Clear();
    r.Int("Id", model[i].Id);
    ASSERT_TRUE(cursor->FindKey(false, r.Span(), r.Span(), 0, false, 0));
    cursor->DeleteRecord(r.Span());
    deleted.insert(model[i].Slot);
  }
  cursor->SwitchToIndex(kPhysicalOrder);
  EXPECT_EQ(cursor->GetRecordCount(), kRecords - static_cast<std::int32_t>(deleted.size()));
  cursor->SetToBegin();
  std::int32_t slot = 0;
  while (cursor->GetNextRecord(r.Span()) == 0) {
    ++slot;
    EXPECT_EQ(cursor->GetPhysicalRecNo(), slot);
    EXPECT_EQ(TDataCursor::GetRecordStatus(r.Span()), deleted.count(slot) != 0 ? 1 : 0) << slot;
  }
  EXPECT_EQ(slot, kRecords);
}

// What a filter does to navigation: it leaves a subset of the records
// visible in the bitmap the cursor walks.
class TFilteredCursor : public TDataCursor {
 public:
  using TDataCursor::TDataCursor;
  void ShowOnly(const std::set<std::int32_t>& slots, bool keyList) {
    SetFilterActive(true);
    VisibleRecords().SetSize(static_cast<std::uint32_t>(GetPhysicalRecordCount()));
    VisibleRecords().ClearAll();
    for (std::int32_t slot : slots) VisibleRecords().SetBit(static_cast<std::uint32_t>(slot));
    SetVisibleCount(static_cast<std::int32_t>(slots.size()));
    ComputeRangeBounds();
    if (keyList) BuildOrderedKeyList();
    SetToBegin();
  }
  // The records whose keys lie between two keys, as the filters collect
  // them from the leaves.
  TRecordsBitmap Collect(std::span<const std::uint8_t> low, std::span<const std::uint8_t> high) {
    TRecordsBitmap bitmap;
    bitmap.SetSize(static_cast<std::uint32_t>(GetPhysicalRecordCount()));
    TIndexSpot spot;
    if (LowerBoundSpot(low.data(), spot)) CollectKeyRange(spot, high, bitmap);
    return bitmap;
  }
};

TEST_F(NavigationTest, FiltersLeaveGapsInRecordNumbersAndNavigationSkipsTheRest) {
  cursor.reset();
  engine.TableFilterIndexThreshhold = 100;
  for (bool keyList : {false, true}) {
    TFilteredCursor filtered(*directory);
    filtered.SetTableName("Mayor");
    filtered.OpenCursor();
    filtered.SwitchToIndex(1);
    std::set<std::int32_t> visible;
    std::vector<std::int32_t> expected;
    std::vector<std::int32_t> positions;
    for (std::size_t i = 0; i < byName.size(); ++i) {
      if (byName[i].Grupo != 2) continue;
      visible.insert(byName[i].Slot);
      expected.push_back(byName[i].Id);
      positions.push_back(static_cast<std::int32_t>(i + 1));
    }
    filtered.ShowOnly(visible, keyList);
    EXPECT_EQ(filtered.KeyListCount(), keyList ? visible.size() : 0u);
    EXPECT_EQ(filtered.GetRecordCount(), static_cast<std::int32_t>(expected.size()));
    TRecordBuffer r(filtered);
    std::vector<std::int32_t> seen;
    std::vector<std::int32_t> numbers;
    while (filtered.GetNextRecord(r.Span()) == 0) {
      seen.push_back(r.GetInt("Id"));
      numbers.push_back(filtered.GetRecNo());
    }
    EXPECT_EQ(seen, expected);
    // Record numbers are the positions in the whole index.
    EXPECT_EQ(numbers, positions);
    // A search for an invisible record lands on the next visible one.
    const auto hidden = std::find_if(byName.begin(), byName.end(),
                                     [](const TModelRecord& m) { return m.Grupo != 2; });
    r.Clear();
    r.Text("Nombre", hidden->Name);
    TDataCursor::SetRecordID(r.Span(), hidden->RecordID);
    TKeyBuffer key{};
    filtered.BuildKeyFromRecord(r.Span(), key);
    EXPECT_FALSE(filtered.SetToBookmark(key, false, false));
    TRecordBuffer out(filtered);
    ASSERT_EQ(filtered.GetCurRecord(out.Span(), false), 0);
    const auto next =
        std::find_if(hidden, byName.end(), [](const TModelRecord& m) { return m.Grupo == 2; });
    EXPECT_EQ(out.GetInt("Id"), next->Id) << "key list " << keyList;
    filtered.SetToEnd();
    ASSERT_EQ(filtered.GetPriorRecord(r.Span()), 0);
    EXPECT_EQ(r.GetInt("Id"), expected.back());
  }
}

}  // namespace quarix

namespace quarix {

TEST_F(NavigationTest, KeyRangesCollectTheirRecordsAndReadingAheadFollowsTheSlots) {
  cursor.reset();
  TFilteredCursor reader(*directory);
  reader.SetTableName("Mayor");
  reader.OpenCursor();
  reader.SwitchToIndex(1);
  TRecordBuffer r(reader);
  TKeyBuffer low{}, high{};
  r.Text("Nombre", "Diego");
  reader.BuildKeyFromRecord(r.Span(), low);
  reader.FillLowKey(low, reader.PrefixLength(0, 5));
  r.Text("Nombre", "Gloria9");
  reader.BuildKeyFromRecord(r.Span(), high);
  reader.FillHighKey(high, reader.PrefixLength(1, 0));
  const TRecordsBitmap bitmap = reader.Collect(low, high);
  std::uint32_t expected = 0;
  for (const TModelRecord& m : model) {
    const bool inside = m.Name >= "Diego" && m.Name <= "Gloria9";
    expected += inside ? 1 : 0;
    EXPECT_EQ(bitmap.IsSet(static_cast<std::uint32_t>(m.Slot)), inside) << m.Name;
  }
  EXPECT_EQ(bitmap.CountSet(), expected);

  // Slots follow one another in physical order, and in an index only where
  // its keys run with them.
  reader.SwitchToIndex(kPhysicalOrder);
  reader.SetToBegin();
  ASSERT_EQ(reader.GetNextRecord(r.Span()), 0);
  EXPECT_GT(reader.ReadAheadRecords(rdForward), 1u);
  EXPECT_EQ(reader.ReadAheadRecords(rdBackward), 1u);
  reader.SwitchToIndex(0);
  ASSERT_TRUE(reader.SetToRecNo(10));
  EXPECT_EQ(reader.ReadAheadRecords(rdForward), 1u);
  EXPECT_GT(reader.ReadAheadCalls(), 0u);
}

// A scan compares the whole stored text: one-character codes and values that
// differ only in their last character are told apart.
TEST_F(CursorTest, LocateByScanComparesEveryCharacterOfTheField) {
  CreateTable("Clases",
              MakeDefinition({{"Id", ftInteger}, {"Tipo", ftString, 1}, {"Codigo", ftString, 4}},
                             {{"", {1}, true}}, 1024));
  auto cursor = Open("Clases");
  TRecordBuffer r(*cursor);
  const char* const kRows[][2] = {{"R", "AB12"}, {"R", "AB13"}, {"S", "AB1"}, {"S", "AB13"}};
  for (int i = 0; i < 4; ++i) {
    r.Clear();
    r.Int("Id", i).Text("Tipo", kRows[i][0]).Text("Codigo", kRows[i][1]);
    cursor->AppendRecord(r.Span(), false);
  }
  const std::vector<std::int16_t> tipo{2};
  const std::vector<std::int16_t> tipoYCodigo{2, 3};
  TRecordBuffer values(*cursor);
  TRecordBuffer out(*cursor);
  values.Clear();
  values.Text("Tipo", "S").Text("Codigo", "AB13");
  ASSERT_TRUE(cursor->Locate(1, tipo, values.Span(), out.Span(), 0, false));
  EXPECT_EQ(out.GetInt("Id"), 2);
  ASSERT_TRUE(cursor->Locate(2, tipoYCodigo, values.Span(), out.Span(), 0, false));
  EXPECT_EQ(out.GetInt("Id"), 3);
  values.Clear();
  values.Text("Tipo", "R").Text("Codigo", "AB14");
  EXPECT_FALSE(cursor->Locate(2, tipoYCodigo, values.Span(), out.Span(), 0, false));
}

}  // namespace quarix

namespace quarix {

// Records of an index seldom lie one after another: the read-ahead window of
// an index walk passes over short gaps of other records and over one entry
// stored elsewhere, and two strays in a row end it.
TEST_F(CursorTest, IndexReadAheadPassesShortGapsAndOneStrayEntry) {
  CreateTable("Libro",
              MakeDefinition({{"Id", ftInteger}, {"Libro", ftString, 1}, {"Fecha", ftInteger}},
                             {{"", {1}, true}, {"PorLibro", {2, 3}}}));
  auto cursor = Open("Libro");
  TRecordBuffer r(*cursor);
  auto add = [&](std::int32_t id, const char* book, std::int32_t fecha) {
    r.Clear();
    r.Int("Id", id).Text("Libro", book).Int("Fecha", fecha);
    cursor->AppendRecord(r.Span(), false);
  };
  // Slot n: book S for every third, R otherwise; dates in slot order.
  for (std::int32_t n = 1; n <= 60; ++n) add(n, n % 3 == 0 ? "S" : "R", 10 * n);
  // Slot 61 sorts between slots 10 and 11 of book R; slots 62 and 63 both
  // between slots 40 and 41.
  add(61, "R", 105);
  add(62, "R", 401);
  add(63, "R", 402);

  cursor->SwitchToIndex(1);
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(r.Span()), 0);
  ASSERT_EQ(r.GetInt("Id"), 1);
  // From slot 1 over the S records and past slot 61 up to slot 40, where the
  // two strays in a row stop the run; never past the data cache's limit.
  const std::uint32_t limit = cursor->Table().DataFile().GetReadAheadLimitValue();
  ASSERT_GT(limit, 2u);
  EXPECT_EQ(cursor->ReadAheadRecords(rdForward), std::min(40u, limit));
  // From slot 41, right after the strays, to slot 59, the last R record:
  // the S records that follow point back.
  ASSERT_TRUE(cursor->SetToRecNo(31));
  ASSERT_EQ(cursor->GetPhysicalRecNo(), 41);
  EXPECT_EQ(cursor->ReadAheadRecords(rdForward), std::min(19u, limit));
  // Backward from slot 1 nothing lies before.
  EXPECT_EQ(cursor->ReadAheadRecords(rdBackward), 1u);

  // A full walk of the index still meets every record in key order.
  std::vector<std::int32_t> ids;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(r.Span()) == 0) ids.push_back(r.GetInt("Id"));
  ASSERT_EQ(ids.size(), 63u);
  EXPECT_EQ(std::count_if(ids.begin(), ids.end(),
                          [](std::int32_t id) { return id <= 60 && id % 3 == 0; }),
            20);
  EXPECT_EQ(ids[7], 61) << "between 10 and 11";
}

}  // namespace quarix

namespace quarix {

// In physical order the read-ahead window is a run of slots: it ends on the
// last record the filter shows within the data cache's limit, however
// sparse the filter, and a gap longer than a quarter of the limit ends it.
TEST_F(CursorTest, PhysicalReadAheadIsMeasuredInSlotsUpToAShownRecord) {
  CreateTable("Apuntes",
              MakeDefinition({{"Id", ftInteger}, {"Marca", ftString, 1}}, {{"", {1}, true}}));
  auto cursor = Open("Apuntes");
  TRecordBuffer r(*cursor);
  for (std::int32_t id = 1; id <= 2000; ++id) {
    r.Clear();
    r.Int("Id", id).Text("Marca", id % 10 == 1 ? "S" : "N");
    cursor->AppendRecord(r.Span(), false);
  }
  const std::uint32_t limit = cursor->Table().DataFile().GetReadAheadLimitValue();
  ASSERT_GT(limit, 40u);
  cursor->SwitchToIndex(kPhysicalOrder);
  // Every tenth record shown.
  TFilter* filter =
      cursor->AddFilter(nullptr, "Marca = 'S'", false, false, true, false, nullptr, true, nullptr);
  cursor->ActivateFilter(filter);
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(r.Span()), 0);
  ASSERT_EQ(r.GetInt("Id"), 1);
  const std::uint32_t window = cursor->ReadAheadRecords(rdForward);
  EXPECT_LE(window, limit);
  EXPECT_EQ(window % 10, 1u) << "the window ends on a shown record";
  EXPECT_GT(window, limit - 10);
  cursor->DropFilter(filter);

  // Shown records farther apart than a quarter of the limit: no window.
  const std::string far = "Id = 1 OR Id = " + std::to_string(limit / 2 + 10);
  filter =
      cursor->AddFilter(nullptr, far.c_str(), false, false, true, false, nullptr, true, nullptr);
  cursor->ActivateFilter(filter);
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(r.Span()), 0);
  EXPECT_EQ(cursor->ReadAheadRecords(rdForward), 1u);
  cursor->DropFilter(filter);
}

}  // namespace quarix

namespace quarix {

// Under a sparse filter a walk in physical order reads its records in a few
// windows that reach from one shown record to the next over the hidden
// ones, and only the shown records become cached buffers. What it reads is
// still what the table holds: deleted slots, changes by another cursor and
// by its own transaction between steps, in both directions, and with strict
// change detection a change by another process.
TEST_F(CursorTest, ASparseFilterIsReadInFewWindowsThatCacheOnlyItsRecords) {
  CreateTable("Apuntes",
              MakeDefinition({{"Id", ftInteger}, {"Marca", ftString, 1}, {"Importe", ftInteger}},
                             {{"", {1}, true}}));
  auto writer = Open("Apuntes");
  TRecordBuffer r(*writer);
  for (std::int32_t id = 1; id <= 3000; ++id) {
    r.Clear();
    r.Int("Id", id).Text("Marca", id % 50 == 7 ? "S" : "N").Int("Importe", id);
    writer->AppendRecord(r.Span(), false);
  }
  // Record n lies in slot n. Sets Importe of a record through the writer.
  const auto setImporte = [&](std::int32_t id, std::int32_t importe) {
    r.Clear();
    r.Int("Id", id);
    ASSERT_TRUE(writer->FindKey(false, r.Span(), r.Span(), 0, false, 0));
    ASSERT_EQ(writer->GetCurRecord(r.Span(), true), 0);
    r.Int("Importe", importe);
    writer->ModifyRecord(r.Span());
  };
  // Deleted slots, one among the shown records and one between them.
  for (std::int32_t id : {107, 1300}) {
    r.Clear();
    r.Int("Id", id);
    ASSERT_TRUE(writer->FindKey(false, r.Span(), r.Span(), 0, false, 0));
    writer->DeleteRecord(r.Span());
  }
  std::vector<std::int32_t> shown;
  for (std::int32_t id = 7; id <= 3000; id += 50)
    if (id != 107) shown.push_back(id);
  std::map<std::int32_t, std::int32_t> importe;
  for (std::int32_t id : shown) importe[id] = id;

  auto walker = Open("Apuntes");
  walker->SwitchToIndex(kPhysicalOrder);
  TFilter* filter =
      walker->AddFilter(nullptr, "Marca = 'S'", false, false, true, false, nullptr, true, nullptr);
  walker->ActivateFilter(filter);
  TDataFile& data = walker->Table().DataFile();
  const std::uint32_t limit = data.GetReadAheadLimitValue();
  ASSERT_GT(limit, 8u);
  TRecordBuffer w(*walker);
  // One walk; `between` runs after each step with the records seen so far.
  const auto walk = [&](bool forward, const std::function<void(std::size_t)>& between) {
    std::vector<std::int32_t> seen;
    forward ? walker->SetToBegin() : walker->SetToEnd();
    while ((forward ? walker->GetNextRecord(w.Span()) : walker->GetPriorRecord(w.Span())) == 0) {
      seen.push_back(w.GetInt("Id"));
      EXPECT_EQ(w.GetInt("Importe"), importe[seen.back()]) << "record " << seen.back();
      if (between) between(seen.size());
    }
    std::vector<std::int32_t> expected = shown;
    if (!forward) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected) << (forward ? "forward" : "backward");
  };

  // From an empty cache: after the first step the window holds the next
  // shown records and nothing else.
  walker->Table().DiscardBuffers(false, true, true);
  const std::uint32_t calls = walker->ReadAheadCalls();
  walk(true, [&](std::size_t step) {
    if (step != 1) return;
    const std::vector<std::uint32_t> cached = data.ListNumbers();
    EXPECT_GT(cached.size(), 8u);
    for (std::uint32_t n : cached)
      EXPECT_TRUE(std::binary_search(shown.begin(), shown.end(), static_cast<std::int32_t>(n)))
          << "slot " << n << " is not shown";
  });
  const std::uint32_t windows = walker->ReadAheadCalls() - calls;
  EXPECT_LE(windows, (shown.size() + limit - 1) / limit + 1) << shown.size() << " records";

  // Another cursor of the table changes records the walk has read ahead.
  walk(true, [&](std::size_t step) {
    if (step != 3) return;
    for (std::size_t k : {4u, 9u}) setImporte(shown[k], importe[shown[k]] = -shown[k]);
  });
  walk(false, {});

  // Changed records of the walker's own transaction lie dirty inside its
  // windows, shown and hidden ones; the windows leave them as they are.
  directory->StartTransaction();
  setImporte(shown[5], importe[shown[5]] = 5000);
  setImporte(shown[5] + 1, 6000);
  walk(true, {});
  walk(false, {});
  r.Clear();
  r.Int("Id", shown[5] + 1);
  ASSERT_TRUE(writer->FindKey(false, r.Span(), r.Span(), 0, false, 0));
  ASSERT_EQ(writer->GetCurRecord(r.Span(), false), 0);
  EXPECT_EQ(r.GetInt("Importe"), 6000);
  directory->Rollback();
  importe[shown[5]] = shown[5];
  walk(true, {});

  // Another process changes a record ahead of the walk; with strict change
  // detection every step looks for it first.
  const std::int32_t target = shown[20];
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    if (command != 'm') return -1;
    TDataCursor other(d);
    other.SetTableName("Apuntes");
    other.OpenCursor();
    TRecordBuffer o(other);
    o.Int("Id", target);
    if (!other.FindKey(false, o.Span(), o.Span(), 0, false, 0)) return -2;
    if (other.GetCurRecord(o.Span(), true) != 0) return -3;
    o.Int("Importe", 777);
    other.ModifyRecord(o.Span());
    return 0;
  });
  ASSERT_TRUE(peer.Started());
  session->SetStrictChangeDetection(true);
  walk(true, [&](std::size_t step) {
    if (step != 15) return;
    ASSERT_EQ(peer.Do('m'), 0);
    importe[target] = 777;
  });
  EXPECT_EQ(peer.Finish(), 0);
}

}  // namespace quarix

namespace quarix {

namespace {

// A walk of the current index one way from a cold cache: the Id and Fecha
// of each record met, and the read windows it took.
struct TColdWalk {
  std::vector<std::int32_t> Ids;
  std::vector<std::int32_t> Fechas;
  std::uint32_t Windows = 0;
};

TColdWalk WalkCold(TDataCursor& cursor, TRecordBuffer& r, bool forward) {
  cursor.Table().DiscardBuffers(false, true, true);
  forward ? cursor.SetToBegin() : cursor.SetToEnd();
  const std::uint32_t calls = cursor.ReadAheadCalls();
  TColdWalk walk;
  while ((forward ? cursor.GetNextRecord(r.Span()) : cursor.GetPriorRecord(r.Span())) == 0) {
    walk.Ids.push_back(r.GetInt("Id"));
    walk.Fechas.push_back(r.GetInt("Fecha"));
  }
  walk.Windows = cursor.ReadAheadCalls() - calls;
  return walk;
}

}  // namespace

// Records deleted and appended again go into the freed slots last freed
// first, so a walk in date order meets them every few entries, running down
// the file. Such a walk reads them together, in a window that runs the
// other way, instead of one read each; both ways, every record as stored.
TEST_F(CursorTest, AnIndexWalkReadsRecordsPutIntoFreedSlotsTogether) {
  CreateTable("Libro", MakeDefinition({{"Id", ftInteger}, {"Fecha", ftInteger}},
                                      {{"", {1}, true}, {"PorFecha", {2}}}));
  auto cursor = Open("Libro");
  TRecordBuffer r(*cursor);
  const auto add = [&](std::int32_t id) {
    r.Clear();
    r.Int("Id", id).Int("Fecha", 10 * id);
    cursor->AppendRecord(r.Span(), false);
  };
  for (std::int32_t id = 1; id <= 200; ++id) add(id);
  for (std::int32_t id = 10; id <= 200; id += 10) {
    r.Clear();
    r.Int("Id", id);
    ASSERT_TRUE(cursor->FindKey(false, r.Span(), r.Span(), 0, false, 0));
    cursor->DeleteRecord(r.Span());
  }
  // Id 10 now lies in slot 200, Id 20 in slot 190, and so on.
  for (std::int32_t id = 10; id <= 200; id += 10) add(id);
  r.Clear();
  r.Int("Id", 20);
  ASSERT_TRUE(cursor->FindKey(false, r.Span(), r.Span(), 0, false, 0));
  ASSERT_EQ(cursor->GetPhysicalRecNo(), 190);

  cursor->SwitchToIndex(1);
  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    const TColdWalk walk = WalkCold(*cursor, r, forward);
    ASSERT_EQ(walk.Ids.size(), 200u);
    for (std::size_t i = 0; i < walk.Ids.size(); ++i) {
      EXPECT_EQ(walk.Ids[i], forward ? std::int32_t(i + 1) : std::int32_t(200 - i));
      EXPECT_EQ(walk.Fechas[i], 10 * walk.Ids[i]);
    }
    // Twenty records stored apart, read in a few windows, not one each.
    EXPECT_LE(walk.Windows, 4u);
  }
}

TEST_F(CursorTest, AnIndexWalkReadsRecordsAsFarApartAsAWindowReadsThroughTogether) {
  // Long records, so the longest run of other slots a window reads through
  // is a few slots, and the walk's records lie exactly that far apart: one
  // window takes them all, however unevenly they fall on the file. A read
  // of its own costs a shared table a change check besides, so its windows
  // read through twice the bytes an exclusive table's do.
  std::vector<TFieldDef> fields = {{"Id", ftInteger}, {"Fecha", ftInteger}};
  for (const char* name : {"Nota1", "Nota2", "Nota3", "Nota4", "Nota5", "Nota6"})
    fields.push_back({name, ftString, 250});
  struct TCase {
    const char* Name;
    bool Exclusive;
    // Not a power of two, so the records do not fall evenly on any halving
    // of that run.
    std::int32_t Apart;
  };
  for (const TCase& c : {TCase{"LibroExclusivo", true, 6}, TCase{"LibroCompartido", false, 11}}) {
    SCOPED_TRACE(c.Name);
    CreateTable(c.Name, MakeDefinition(fields, {{"", {1}, true}, {"PorFecha", {2}}}));
    auto cursor = Open(c.Name, c.Exclusive);
    const std::uint32_t disk = cursor->Table().DataFile().GetDiskBufferSize();
    const std::uint32_t gapBytes = c.Exclusive ? 8192 : 16384;
    ASSERT_EQ(cursor->Table().DataFile().GetReadThroughSlots(), gapBytes / disk);
    const std::int32_t apart = static_cast<std::int32_t>(gapBytes / disk + 1);
    ASSERT_EQ(apart, c.Apart);
    constexpr std::int32_t kKept = 8;
    TRecordBuffer r(*cursor);
    for (std::int32_t id = 1; id <= kKept * apart; ++id) {
      r.Clear();
      r.Int("Id", id).Int("Fecha", id);
      cursor->AppendRecord(r.Span(), false);
    }
    for (std::int32_t id = 1; id <= kKept * apart; ++id) {
      if (id % apart == 1) continue;
      r.Clear();
      r.Int("Id", id);
      ASSERT_TRUE(cursor->FindKey(false, r.Span(), r.Span(), 0, false, 0));
      cursor->DeleteRecord(r.Span());
    }
    // Written out, so that the walk reads the records from the disk.
    cursor->FlushBuffers(true, false, false, false, false);
    cursor->SwitchToIndex(1);
    for (bool forward : {true, false}) {
      SCOPED_TRACE(forward ? "forward" : "backward");
      const TColdWalk walk = WalkCold(*cursor, r, forward);
      ASSERT_EQ(walk.Ids.size(), static_cast<std::size_t>(kKept));
      for (std::int32_t count = 0; count < kKept; ++count)
        EXPECT_EQ(walk.Ids[count], forward ? 1 + count * apart : 1 + (kKept - 1 - count) * apart);
      EXPECT_LE(walk.Windows, 2u);
    }
  }
}

}  // namespace quarix
