// The B-trees under random inserts and deletes at the smallest page size,
// checked after every batch for order, counts, links, node keys and free
// pages; splits, the leftmost path, and emptying a tree; and building,
// dropping and resetting indexes.
#include <functional>
#include <random>

#include "cursor_test_helpers.h"
#include "engine/cursor/maintenance/table_maintenance.h"

namespace quarix {

namespace {

TTableDefinition Accounts(bool withUniqueCode = false) {
  std::vector<TIndexDef> indexes{
      {"", {1}, true}, {"PorNombre", {2}}, {"Comprimido", {2, 3}, false, false, {}, icFull}};
  if (withUniqueCode) indexes.push_back({"PorCodigo", {3}, true});
  return MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 24}, {"Codigo", ftInteger}},
                        indexes, 1024);
}

// Checks every index of the table and that each page of the index file is
// in one tree or on the free list; answers the record numbers each index
// holds, sorted.
std::vector<std::vector<std::uint32_t>> CheckAllIndexes(TDataCursor& cursor) {
  TTreeCheck check(cursor);
  std::vector<std::vector<std::uint32_t>> held;
  const std::uint8_t current = cursor.GetIndexNo();
  for (std::uint32_t i = 0; i <= cursor.GetIndexCount(); ++i) {
    cursor.SwitchToIndex(static_cast<std::uint8_t>(i));
    check.CheckIndex();
    held.push_back(check.records);
    std::sort(held.back().begin(), held.back().end());
  }
  check.CheckFreePages(cursor.Table());
  cursor.SwitchToIndex(current);
  return held;
}

void DeleteById(TDataCursor& cursor, std::int32_t id) {
  TRecordBuffer r(cursor);
  r.Int("Id", id);
  ASSERT_TRUE(cursor.FindKey(false, r.Span(), r.Span(), 0, false, 0)) << id;
  cursor.DeleteRecord(r.Span());
}

}  // namespace

TEST_F(CursorTest, RandomInsertsAndDeletesKeepEveryTreeSound) {
  CreateTable("Cuentas", Accounts());
  auto cursor = Open("Cuentas");
  std::mt19937 random(424242);
  std::map<std::int32_t, std::int32_t> model;  // Id -> slot
  TRecordBuffer r(*cursor);
  for (int batch = 0; batch < 8; ++batch) {
    for (int i = 0; i < 350; ++i) {
      const auto id = static_cast<std::int32_t>(random() % 100000);
      if (model.count(id) != 0) continue;
      r.Clear();
      // Long, similar names make compressed leaves split by packed size.
      r.Int("Id", id)
          .Text("Nombre",
                "Cuenta " + std::to_string(random() % 50) + std::string(random() % 12, 'x'))
          .Int("Codigo", static_cast<std::int32_t>(random() % 1000));
      cursor->AppendRecord(r.Span(), false);
      model[id] = r.RecordNumber();
    }
    const std::size_t deletions = batch < 6 ? 250 : model.size();
    for (std::size_t i = 0; i < deletions && !model.empty(); ++i) {
      auto it = model.begin();
      std::advance(it, static_cast<std::ptrdiff_t>(random() % model.size()));
      DeleteById(*cursor, it->first);
      model.erase(it);
    }
    std::vector<std::uint32_t> slots;
    for (const auto& [id, slot] : model) slots.push_back(static_cast<std::uint32_t>(slot));
    std::sort(slots.begin(), slots.end());
    const auto held = CheckAllIndexes(*cursor);
    for (std::size_t i = 0; i < held.size(); ++i)
      EXPECT_EQ(held[i], slots) << "index " << i << " after batch " << batch;
    EXPECT_EQ(cursor->GetTotalRecordCount(), static_cast<std::int32_t>(model.size()));
    if (HasFailure()) return;
  }
  // Everything deleted: no roots, every page free, and the next insertion
  // starts a new root leaf.
  for (std::uint32_t i = 0; i <= cursor->GetIndexCount(); ++i) {
    cursor->SwitchToIndex(static_cast<std::uint8_t>(i));
    EXPECT_EQ(cursor->GetRootPage(), 0u);
  }
  cursor->SwitchToIndex(0);
  const std::uint32_t pages = cursor->GetIndexPageCount();
  r.Clear();
  r.Int("Id", 1).Text("Nombre", "otra").Int("Codigo", 1);
  cursor->AppendRecord(r.Span());
  EXPECT_EQ(cursor->GetIndexPageCount(), pages);
  TPageBuffer* root = cursor->GetIndexPage(cursor->GetRootPage());
  EXPECT_EQ(root->Page().GetPageType(), ptRootLeaf);
  cursor->ReleaseIndexPage(root);
  CheckAllIndexes(*cursor);
}

TEST_F(CursorTest, AscendingInsertsSplitKeepingTheLargerHalfOnTheLeft) {
  CreateTable("Cuentas", Accounts());
  auto cursor = Open("Cuentas", true);
  TRecordBuffer r(*cursor);
  std::int32_t id = 1000;
  while (true) {
    r.Clear();
    r.Int("Id", id++).Text("Nombre", "n").Int("Codigo", 0);
    cursor->AppendRecord(r.Span(), false);
    TPageBuffer* root = cursor->GetIndexPage(cursor->GetRootPage());
    const TPage& page = root->Page();
    if (page.IsNode()) {
      const std::uint32_t n = page.GetEntryCount(1) + page.GetEntryCount(2);
      EXPECT_EQ(page.GetKeyCount(), 2u);
      EXPECT_EQ(page.GetEntryCount(1), n - n / 2);
      EXPECT_EQ(page.GetEntryCount(2), n / 2);
      cursor->ReleaseIndexPage(root);
      break;
    }
    cursor->ReleaseIndexPage(root);
  }
  // Grow a third level, then put a key below all others: every node of the
  // leftmost path must take it as its first key.
  for (int i = 0; i < 20000; ++i) {
    r.Clear();
    r.Int("Id", id++).Text("Nombre", "n").Int("Codigo", 0);
    cursor->AppendRecord(r.Span(), false);
  }
  r.Clear();
  r.Int("Id", -5).Text("Nombre", "n").Int("Codigo", 0);
  cursor->AppendRecord(r.Span(), false);
  TTreeCheck check(*cursor);
  check.CheckIndex();
  ASSERT_FALSE(check.keys.empty());
  TKeyBuffer first{};
  r.Clear();
  r.Int("Id", -5);
  cursor->BuildKeyFromRecord(r.Span(), first);
  EXPECT_EQ(std::memcmp(check.keys.front().data(), first.data(), cursor->GetKeyLength()), 0);
  std::uint32_t page = cursor->GetRootPage();
  int levels = 0;
  for (;;) {
    TPageBuffer* buffer = cursor->GetIndexPage(page);
    const TPage& p = buffer->Page();
    EXPECT_EQ(std::memcmp(p.GetEntryKey(1).data(), first.data(), cursor->GetKeyLength()), 0);
    const bool node = p.IsNode();
    page = node ? p.GetEntryRef(1) : 0;
    cursor->ReleaseIndexPage(buffer);
    ++levels;
    if (!node) break;
  }
  EXPECT_GE(levels, 3);
  EXPECT_TRUE(cursor->VerifySubtree(cursor->GetRootPage(), nullptr,
                                    static_cast<std::uint64_t>(cursor->GetTotalRecordCount())));
  ASSERT_TRUE(cursor->FindKey(false, r.Span(), {}, 0, false, 0));
  EXPECT_TRUE(
      cursor->VerifyKeyEntry(first, static_cast<std::uint32_t>(cursor->GetPhysicalRecNo())));
  EXPECT_FALSE(cursor->VerifyKeyEntry(first, 1));
}

// Keys are looked for at the end of each page first; a key that is not
// past every other must still reach its place, and a repeated one must be
// refused wherever it falls, in trees of several levels.
TEST_F(CursorTest, KeysAddedInAnyOrderReachTheirPlaceAndARepeatIsRefused) {
  constexpr std::int32_t kCount = 3000;
  struct TOrder {
    const char* name;
    std::function<std::int32_t(std::int32_t)> id;
  };
  const std::vector<TOrder> orders{
      {"ascending", [](std::int32_t i) { return i + 1; }},
      {"descending", [](std::int32_t i) { return kCount - i; }},
      // Lowest, highest, next lowest, next highest...
      {"from both ends", [](std::int32_t i) { return i % 2 == 0 ? i / 2 + 1 : kCount - i / 2; }},
  };
  for (const TOrder& order : orders) {
    SCOPED_TRACE(order.name);
    const std::string table = std::string("Orden") + std::to_string(&order - orders.data());
    // A plain index, a descending one and a unique one besides the primary.
    CreateTable(table,
                MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 24}, {"Codigo", ftInteger}},
                               {{"", {1}, true},
                                {"PorCodigo", {3}},
                                {"PorNombre", {2}, false, false, {true}},
                                {"Unico", {3}, true}},
                               1024));
    auto cursor = Open(table, true);
    TRecordBuffer r(*cursor);
    const auto fill = [&](std::int32_t id) {
      char name[16];
      std::snprintf(name, sizeof name, "n%06d", id);
      r.Clear();
      r.Int("Id", id).Text("Nombre", name).Int("Codigo", id * 2);
    };
    for (std::int32_t i = 0; i < kCount; ++i) {
      fill(order.id(i));
      cursor->AppendRecord(r.Span(), false);
    }
    const auto held = CheckAllIndexes(*cursor);
    for (const auto& records : held) EXPECT_EQ(records.size(), std::size_t{kCount});

    // Walked, each index gives the ids in its own order.
    // Index numbers follow the definition: PorCodigo 1, PorNombre 2.
    for (const auto& [index, descending] :
         std::vector<std::pair<std::uint8_t, bool>>{{1, false}, {2, true}}) {
      cursor->SwitchToIndex(index);
      cursor->SetToBegin();
      std::vector<std::int32_t> walked;
      while (cursor->GetNextRecord(r.Span()) == 0) walked.push_back(r.GetInt("Id"));
      ASSERT_EQ(walked.size(), std::size_t{kCount}) << int{index};
      for (std::int32_t i = 0; i < kCount; ++i)
        EXPECT_EQ(walked[i], descending ? kCount - i : i + 1) << int{index} << " at " << i;
    }

    // The lowest, the highest and a middle key again: each is refused by
    // the primary, and with a new id by the unique index on the code.
    cursor->SwitchToIndex(0);
    for (const std::int32_t id : {1, kCount, kCount / 2}) {
      fill(id);
      EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(r.Span(), false); }), QUARIX_KEYVIOL) << id;
      fill(id);
      r.Int("Id", kCount + id);
      EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(r.Span(), false); }), QUARIX_KEYVIOL) << id;
    }
    // One past the highest code is not a repeat.
    fill(kCount + 1);
    cursor->AppendRecord(r.Span(), false);
    EXPECT_EQ(cursor->GetTotalRecordCount(), kCount + 1);
    CheckAllIndexes(*cursor);
  }
}

TEST_F(CursorTest, AUniqueIndexOverDuplicatesRemovesTheLaterOnes) {
  CreateTable("Cuentas", Accounts());
  {
    auto writer = Open("Cuentas");
    TRecordBuffer r(*writer);
    for (int i = 0; i < 60; ++i) {
      r.Clear();
      r.Int("Id", i).Text("Nombre", "n" + std::to_string(i)).Int("Codigo", i % 20);
      writer->AppendRecord(r.Span(), false);
    }
  }
  TIndexDesc byCode;
  byCode.Name = "PorCodigo";
  byCode.Unique = true;
  byCode.FieldNumbers[0] = 3;

  struct TAnswers {
    int calls = 0;
    bool keepGoing = true;
    bool stopAsking = false;
  };
  auto answer = [](void* data, std::uint8_t cause, std::string_view context, bool& go, bool& stop) {
    auto* a = static_cast<TAnswers*>(data);
    ++a->calls;
    EXPECT_EQ(cause, dlKeyViolation);
    EXPECT_NE(context.find("9729"), std::string_view::npos);
    go = a->keepGoing;
    stop = a->stopAsking;
  };

  // The build is refused to a shared cursor.
  auto shared = Open("Cuentas");
  EXPECT_EQ(CodeOf([&] { TTableMaintenance::For(*shared)->AddSecondaryIndex(byCode, true, false, false); }),
            QUARIX_NEEDEXCLACCESS);
  shared.reset();

  // Without a callback, or with one that leaves the answer alone, nothing
  // is removed: the build stops on the first repeated key.
  {
    auto cursor = Open("Cuentas", true);
    EXPECT_EQ(CodeOf([&] { TTableMaintenance::For(*cursor)->AddSecondaryIndex(byCode, false, true, false); }),
              QUARIX_KEYVIOL);
    cursor->SetDataLostCallback([](void*, std::uint8_t, std::string_view, bool&, bool&) {},
                                nullptr);
    EXPECT_EQ(CodeOf([&] { TTableMaintenance::For(*cursor)->AddSecondaryIndex(byCode, false, true, false); }),
              QUARIX_KEYVIOL);
    EXPECT_FALSE(cursor->IndexExists("PorCodigo"));
    EXPECT_EQ(cursor->GetTotalRecordCount(), 60);
  }

  // A callback that stops the build leaves table and indexes as they were.
  {
    auto cursor = Open("Cuentas", true);
    TAnswers stop;
    stop.keepGoing = false;
    cursor->SetDataLostCallback(answer, &stop);
    EXPECT_EQ(CodeOf([&] { TTableMaintenance::For(*cursor)->AddSecondaryIndex(byCode, false, true, false); }),
              QUARIX_KEYVIOL);
    EXPECT_EQ(stop.calls, 1);
    EXPECT_FALSE(cursor->IndexExists("PorCodigo"));
    EXPECT_EQ(cursor->GetTotalRecordCount(), 60);
    CheckAllIndexes(*cursor);
  }
  EXPECT_FALSE(TempFolder::Read(folder.File("Cuentas.ibk")).size() > 0);

  // Asked once, told to go on without asking again: every later duplicate
  // goes.
  {
    auto cursor = Open("Cuentas", true);
    TAnswers once;
    once.stopAsking = true;
    cursor->SetDataLostCallback(answer, &once);
    std::vector<std::uint16_t> progress;
    cursor->SetProgressCallback(
        [](void* data, std::uint16_t percent) {
          static_cast<std::vector<std::uint16_t>*>(data)->push_back(percent);
        },
        &progress);
    TTableMaintenance::For(*cursor)->AddSecondaryIndex(byCode, false, true, true);
    EXPECT_EQ(once.calls, 1);
    EXPECT_EQ(cursor->GetTotalRecordCount(), 20);
    EXPECT_TRUE(cursor->IndexExists("PorCodigo"));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The first record of each code stayed (the earliest Ids).
    cursor->SetToBegin();
    TRecordBuffer r(*cursor);
    std::int32_t expected = 0;
    while (cursor->GetNextRecord(r.Span()) == 0) EXPECT_EQ(r.GetInt("Id"), expected++);
    EXPECT_EQ(expected, 20);
    const auto held = CheckAllIndexes(*cursor);
    for (const auto& records : held) EXPECT_EQ(records.size(), 20u);
    // Appending a duplicate now fails before anything is written.
    r.Clear();
    r.Int("Id", 500).Text("Nombre", "x").Int("Codigo", 3);
    try {
      cursor->AppendRecord(r.Span());
      ADD_FAILURE() << "duplicate accepted";
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QUARIX_KEYVIOL);
      EXPECT_EQ(e.ErrorInfo().IndexName, "PorCodigo");
    }
    EXPECT_EQ(cursor->GetTotalRecordCount(), 20);
  }
}

TEST_F(CursorTest, DroppingIndexesGivesTheirPagesBack) {
  CreateTable("Cuentas", Accounts());
  auto cursor = Open("Cuentas", true);
  TRecordBuffer r(*cursor);
  for (int i = 0; i < 500; ++i) {
    r.Clear();
    r.Int("Id", i * 3).Text("Nombre", "n" + std::to_string(i % 17)).Int("Codigo", i);
    cursor->AppendRecord(r.Span(), false);
  }
  EXPECT_EQ(CodeOf([&] { TTableMaintenance::For(*cursor)->DeleteIndex("NoExiste"); }), QUARIX_INVALIDINDEXNAME);
  cursor->SwitchToIndex(2);
  TTableMaintenance::For(*cursor)->DeleteIndex(" comprimido ");
  EXPECT_EQ(cursor->GetIndexCount(), 1u);
  EXPECT_EQ(cursor->GetIndexNo(), kPrimaryIndexNo);
  CheckAllIndexes(*cursor);

  // A defined primary replaces the default one, whose pages go free; dropping
  // it brings the RecordID primary back, rebuilt.
  TTableMaintenance::For(*cursor)->DeleteAllIndexes();
  EXPECT_TRUE(cursor->HasDefaultPrimaryIndex());
  EXPECT_EQ(cursor->GetIndexCount(), 0u);
  const auto afterAll = CheckAllIndexes(*cursor);
  ASSERT_EQ(afterAll.size(), 1u);
  EXPECT_EQ(afterAll[0].size(), 500u);
  TIndexDesc byCode;
  byCode.FieldNumbers[0] = 3;
  TTableMaintenance::For(*cursor)->AddPrimaryIndex(byCode, false, false, false);
  EXPECT_FALSE(cursor->HasDefaultPrimaryIndex());
  CheckAllIndexes(*cursor);
  EXPECT_EQ(CodeOf([&] { TTableMaintenance::For(*cursor)->AddPrimaryIndex(byCode, false, false, false); }),
            QUARIX_PRIMARYKEYREDEFINE);
  TTableMaintenance::For(*cursor)->DeleteIndex("");
  EXPECT_TRUE(cursor->HasDefaultPrimaryIndex());
  const auto rebuilt = CheckAllIndexes(*cursor);
  EXPECT_EQ(rebuilt[0].size(), 500u);
  EXPECT_EQ(cursor->GetRecordCount(), 500);
}

// An open cursor that has written through every index keeps writing the
// right keys after the indexes under its slots change: a deleted index
// moves the next one down into its slot, and a new one takes the freed
// slot with other fields and another direction.
TEST_F(CursorTest, KeysFollowIndexesReplacedUnderAnOpenCursor) {
  CreateTable("Cuentas", Accounts());
  auto cursor = Open("Cuentas", true);
  TRecordBuffer r(*cursor);
  struct TRow {
    std::int32_t id;
    std::string name;
    std::int32_t code;
  };
  std::vector<TRow> model;
  const auto append = [&](std::int32_t i) {
    TRow row{i, "n" + std::to_string(i % 13), (i * 37) % 1000};
    r.Clear();
    r.Int("Id", row.id).Text("Nombre", row.name).Int("Codigo", row.code);
    cursor->AppendRecord(r.Span(), false);
    model.push_back(row);
  };
  for (std::int32_t i = 0; i < 60; ++i) append(i);
  for (std::uint8_t slot : {2, 1, 0}) cursor->SwitchToIndex(slot);

  TTableMaintenance::For(*cursor)->DeleteIndex("PorNombre");
  TIndexDesc byCode;
  byCode.Name = "PorCodigo";
  byCode.FieldNumbers[0] = 3;
  byCode.DescendingFields[0] = 1;
  TTableMaintenance::For(*cursor)->AddSecondaryIndex(byCode, false, false, false);
  ASSERT_EQ(cursor->GetIndexCount(), 2u);
  ASSERT_EQ(cursor->Table().GetIndexDesc(1).Name, "Comprimido");
  ASSERT_EQ(cursor->Table().GetIndexDesc(2).Name, "PorCodigo");

  for (std::int32_t i = 60; i < 120; ++i) append(i);
  for (std::int32_t id = 5; id < 120; id += 11) {
    DeleteById(*cursor, id);
    std::erase_if(model, [&](const TRow& row) { return row.id == id; });
  }
  CheckAllIndexes(*cursor);

  const auto walk = [&](std::uint8_t slot) {
    cursor->SwitchToIndex(slot);
    cursor->SetToBegin();
    std::vector<std::int32_t> ids;
    while (cursor->GetNextRecord(r.Span()) == QUARIX_NONE) ids.push_back(r.GetInt("Id"));
    return ids;
  };
  const auto expected = [&](auto less) {
    std::vector<TRow> sorted = model;
    std::sort(sorted.begin(), sorted.end(), less);
    std::vector<std::int32_t> ids;
    for (const TRow& row : sorted) ids.push_back(row.id);
    return ids;
  };
  EXPECT_EQ(walk(0), expected([](const TRow& a, const TRow& b) { return a.id < b.id; }));
  EXPECT_EQ(walk(1), expected([](const TRow& a, const TRow& b) {
              return std::tie(a.name, a.code) < std::tie(b.name, b.code);
            }));
  EXPECT_EQ(walk(2), expected([](const TRow& a, const TRow& b) { return a.code > b.code; }));
  cursor->SwitchToIndex(2);
  for (const TRow& row : model) {
    r.Clear();
    r.Int("Codigo", row.code);
    ASSERT_TRUE(cursor->FindKey(false, r.Span(), r.Span(), 1, false, 0)) << row.code;
    EXPECT_EQ(r.GetInt("Id"), row.id);
  }
}

// A build that fails puts the old index file back under the open cursor,
// whose layout for the slot was made from the refused definition; the next
// index added there under the same name, neither unique nor ascending,
// must get keys of its own layout, not of the one left over.
TEST_F(CursorTest, KeysFollowAnIndexAddedWhereABuildFailed) {
  CreateTable("Cuentas", Accounts());
  auto cursor = Open("Cuentas", true);
  TRecordBuffer r(*cursor);
  std::map<std::int32_t, std::int32_t> codes;  // Id -> Codigo
  const auto append = [&](std::int32_t id) {
    r.Clear();
    r.Int("Id", id).Text("Nombre", "n" + std::to_string(id % 7)).Int("Codigo", id % 20);
    cursor->AppendRecord(r.Span(), false);
    codes[id] = id % 20;
  };
  for (std::int32_t id = 0; id < 60; ++id) append(id);

  TIndexDesc byCode;
  byCode.Name = "PorCodigo";
  byCode.Unique = true;
  byCode.FieldNumbers[0] = 3;
  EXPECT_EQ(CodeOf([&] {
              TTableMaintenance::For(*cursor)->AddSecondaryIndex(byCode, false, false, false);
            }),
            QUARIX_KEYVIOL);
  ASSERT_EQ(cursor->GetIndexCount(), 2u);
  byCode.Unique = false;
  byCode.DescendingFields[0] = 1;
  TTableMaintenance::For(*cursor)->AddSecondaryIndex(byCode, false, false, false);
  ASSERT_EQ(cursor->GetIndexCount(), 3u);
  ASSERT_EQ(cursor->Table().GetIndexDesc(3).Name, "PorCodigo");

  for (std::int32_t id = 60; id < 130; ++id) append(id);
  for (std::int32_t id = 3; id < 130; id += 9) {
    DeleteById(*cursor, id);
    codes.erase(id);
  }
  const auto held = CheckAllIndexes(*cursor);
  ASSERT_EQ(held.size(), 4u);
  EXPECT_EQ(held[3], held[0]);

  cursor->SwitchToIndex(3);
  cursor->SetToBegin();
  std::vector<std::int32_t> walked;
  std::set<std::int32_t> ids;
  while (cursor->GetNextRecord(r.Span()) == QUARIX_NONE) {
    walked.push_back(r.GetInt("Codigo"));
    ids.insert(r.GetInt("Id"));
  }
  std::vector<std::int32_t> wanted;
  for (const auto& [id, code] : codes) wanted.push_back(code);
  std::sort(wanted.begin(), wanted.end(), std::greater<>());
  EXPECT_EQ(walked, wanted);
  EXPECT_EQ(ids.size(), codes.size());
  for (std::int32_t code = 0; code < 20; ++code) {
    r.Clear();
    r.Int("Codigo", code);
    ASSERT_TRUE(cursor->FindKey(false, r.Span(), r.Span(), 1, false, 0)) << code;
    EXPECT_EQ(r.GetInt("Codigo"), code);
    EXPECT_EQ(codes.at(r.GetInt("Id")), code);
  }
}

TEST_F(CursorTest, AMissingIndexFileIsMadeAgainWithTheDefaultPrimary) {
  CreateTable("Cuentas", Accounts());
  {
    auto writer = Open("Cuentas");
    TRecordBuffer r(*writer);
    for (int i = 0; i < 300; ++i) {
      r.Clear();
      r.Int("Id", 1000 - i).Text("Nombre", "n").Int("Codigo", i);
      writer->AppendRecord(r.Span(), false);
    }
  }
  ASSERT_EQ(std::remove(folder.File("Cuentas.idx").c_str()), 0);
  auto cursor = Open("Cuentas");
  EXPECT_TRUE(cursor->HasDefaultPrimaryIndex());
  EXPECT_EQ(cursor->GetRecordCount(), 300);
  // The RecordID primary walks the records in the order they were added.
  TRecordBuffer r(*cursor);
  std::int32_t expected = 1000;
  while (cursor->GetNextRecord(r.Span()) == 0) EXPECT_EQ(r.GetInt("Id"), expected--);
  EXPECT_EQ(expected, 700);
  CheckAllIndexes(*cursor);
}

}  // namespace quarix
