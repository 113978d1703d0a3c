// Index pages on disk after long seeded work through the cursor: a page
// saved again packs only the entries changed since its last save, and the
// file must hold exactly what packing each page whole writes, for every
// index kind and key type, enciphered or not.
#include <map>
#include <random>

#include "cursor_test_helpers.h"

namespace quarix {

namespace {

TTableDefinition Ledger(bool encrypted) {
  TTableDefinition d = MakeDefinition(
      {{"Id", ftInteger}, {"Nombre", ftString, 24}, {"Codigo", ftInteger}, {"Importe", ftFloat}},
      {{"", {1}, true},
       {"PorNombre", {2}},
       {"Inicio", {2, 3}, false, false, {}, icDuplicateByte},
       {"Final", {2}, false, true, {}, icTrailingByte},
       {"FinalUnico", {3, 1}, true, false, {}, icTrailingByte},
       {"Completo", {2, 4}, false, false, {false, true}, icFull},
       {"CompletoUnico", {3, 1}, true, false, {true, false}, icFull},
       {"PorImporte", {4}, false, false, {true}}},
      1024);
  if (encrypted) {
    d.Info.Encrypted = true;
    d.Password = "Cl4ve";
  }
  return d;
}

// Names that share long stems and end in runs of varying length, so that
// lead and trail counts move as neighbours come and go.
std::string NameOf(std::mt19937& random) {
  return "Cuenta " + std::to_string(random() % 40) + std::string(random() % 14, 'x');
}

class IndexPageImagesTest : public CursorTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Every page of every tree and of the free list: the file holds what the
  // session's page, packed whole, writes.
  void ExpectPagesPackedWhole(TDataCursor& cursor) {
    TDataTable& table = cursor.Table();
    TIndexFile& file = table.IndexFile();
    const Bytes raw = ReadRaw(folder.File("Libro.idx"));
    const std::uint32_t pageSize = file.GetDiskBufferSize();
    const std::uint32_t pageCount = table.GetIndexPageCount();
    std::map<std::uint32_t, Bytes> pages;
    // Answers the page's next sibling.
    auto note = [&](std::uint32_t number, std::vector<std::uint32_t>& children) {
      TPageBuffer* buffer = cursor.GetIndexPage(number);
      EXPECT_NE(buffer, nullptr);
      if (buffer == nullptr) return std::uint32_t{0};
      const TPage& page = buffer->Page();
      EXPECT_FALSE(page.IsDirty());
      TPage whole(pageSize);
      whole.Clear(page.IndexParams());
      whole.SetPageType(page.GetPageType());
      whole.SetPrevPage(page.GetPrevPage());
      whole.SetNextPage(page.GetNextPage());
      if (page.GetKeyCount() > 0) whole.AppendEntriesOf(page, 1);
      Bytes image(pageSize, 0xA5);
      whole.SaveImage(image);
      pages.emplace(number, std::move(image));
      if (page.IsNode()) {
        for (std::uint32_t n = 1; n <= page.GetKeyCount(); ++n)
          children.push_back(page.GetEntryRef(n));
      }
      const std::uint32_t next = page.GetNextPage();
      cursor.ReleaseIndexPage(buffer);
      return next;
    };
    const std::uint8_t current = cursor.GetIndexNo();
    for (std::uint32_t i = 0; i <= cursor.GetIndexCount(); ++i) {
      cursor.SwitchToIndex(static_cast<std::uint8_t>(i));
      std::vector<std::uint32_t> level;
      if (cursor.GetRootPage() != 0) level.push_back(cursor.GetRootPage());
      while (!level.empty()) {
        std::vector<std::uint32_t> children;
        for (const std::uint32_t number : level) note(number, children);
        level = std::move(children);
      }
    }
    cursor.SwitchToIndex(current);
    std::vector<std::uint32_t> none;
    std::uint32_t free = file.Catalog().GetFreePageHead();
    for (std::uint32_t guard = 0; free != 0 && guard <= pageCount; ++guard) free = note(free, none);
    ASSERT_EQ(pages.size(), pageCount);

    for (const auto& [number, whole] : pages) {
      SCOPED_TRACE(number);
      const std::uint64_t at = file.GetFirstBufferOffset() + std::uint64_t{number - 1} * pageSize;
      ASSERT_LE(at + pageSize, raw.size());
      Bytes image(raw.begin() + static_cast<std::ptrdiff_t>(at),
                  raw.begin() + static_cast<std::ptrdiff_t>(at + pageSize));
      file.DecryptImage(image);
      ASSERT_EQ(image, whole);
    }
  }
};

TEST_P(IndexPageImagesTest, EveryPageOnDiskIsThatOfItsEntriesPackedWhole) {
  CreateTable("Libro", Ledger(GetParam()));
  auto cursor = Open("Libro");
  std::mt19937 random(20261215);
  std::map<std::int32_t, bool> ids;
  TRecordBuffer r(*cursor);
  auto fill = [&](std::int32_t id) {
    r.Clear();
    r.Int("Id", id)
        .Text("Nombre", NameOf(random))
        .Int("Codigo", static_cast<std::int32_t>(random() % 500))
        .Float("Importe", static_cast<double>(random() % 10000) / 100.0);
  };
  auto pick = [&] {
    auto it = ids.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(random() % ids.size()));
    return it->first;
  };
  // Appends at the end of the primary, each saved on its own, then random
  // inserts, key changes and deletes, which split, merge and empty pages
  // that were saved many times before.
  for (std::int32_t id = 1; id <= 300; ++id) {
    fill(id);
    cursor->AppendRecord(r.Span(), false);
    ids[id] = true;
  }
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 200; ++i) {
      const auto id = static_cast<std::int32_t>(1000 + random() % 100000);
      if (ids.count(id) != 0) continue;
      fill(id);
      cursor->AppendRecord(r.Span(), false);
      ids[id] = true;
    }
    for (int i = 0; i < 150; ++i) {
      TRecordBuffer key(*cursor);
      key.Int("Id", pick());
      ASSERT_TRUE(cursor->FindRecordKey(key.Span(), r.Span()));
      ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), 0);
      r.Text("Nombre", NameOf(random)).Int("Codigo", static_cast<std::int32_t>(random() % 500));
      if (i % 3 == 0) r.Float("Importe", static_cast<double>(random() % 10000) / 100.0);
      cursor->ModifyRecord(r.Span());
    }
    const std::size_t deletions = round < 2 ? 250 : ids.size() - 20;
    for (std::size_t i = 0; i < deletions; ++i) {
      const std::int32_t id = pick();
      TRecordBuffer key(*cursor);
      key.Int("Id", id);
      ASSERT_TRUE(cursor->FindKey(false, key.Span(), key.Span(), 0, false, 0)) << id;
      cursor->DeleteRecord(key.Span());
      ids.erase(id);
    }
    SCOPED_TRACE(round);
    ExpectPagesPackedWhole(*cursor);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Cipher, IndexPageImagesTest, ::testing::Bool());

}  // namespace

}  // namespace quarix
