#include "engine/core/storage/index_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cache_test_doubles.h"
#include "table_file_helpers.h"
#include "temp_folder.h"

namespace quarix {
namespace {

constexpr std::uint32_t kPageSize = 1024;
constexpr std::uint64_t kFirstPage = 25088;

std::uint64_t PageAt(std::uint32_t n) { return kFirstPage + std::uint64_t(n - 1) * kPageSize; }

// Primary keys: the null flag and a big-endian number.
Bytes PrimaryKey(std::uint32_t value) {
  return {1, static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Secondary keys on Concepto (21 bytes after the flag) and the RecordID
// suffix; the trailing zeros of the text are what the packing squeezes out.
Bytes TextKey(const std::string& text, std::uint32_t recordID) {
  Bytes key(26, 0);
  key[0] = 1;
  std::copy(text.begin(), text.end(), key.begin() + 1);
  for (int i = 0; i < 4; ++i) key[22 + i] = static_cast<std::uint8_t>(recordID >> (24 - 8 * i));
  return key;
}

class IndexFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    data.SetFieldDescs(JournalFields());
    fields = IndexFieldInfos(data);
  }

  TIndexDesc Primary() const {
    TIndexDesc d;
    d.FieldCount = 1;
    d.FieldNumbers[0] = 1;
    d.Unique = true;
    d.KeySize = ComputeIndexKeyLayout(d, fields, kPageSize, "").KeySize;
    return d;
  }

  TIndexDesc ByText() const {
    TIndexDesc d;
    d.Name = "PorConcepto";
    d.FieldCount = 1;
    d.FieldNumbers[0] = 2;
    d.Compression = icFull;
    d.KeySize = ComputeIndexKeyLayout(d, fields, kPageSize, d.Name).KeySize;
    return d;
  }

  // A primary index over `leaves` linked leaf pages of three keys each and
  // a secondary one over one packed leaf after them; flushed and closed.
  void BuildIndex(std::uint32_t leaves, bool encrypted = false) {
    TIndexFile file(table, kPageSize, name, false, &registry);
    file.CreateFile();
    if (encrypted) file.SetCipher(XorCipher, XorCipher);
    // As a table is created: the full-text slot always holds its descriptor.
    file.Catalog().SetIndexDesc(kFullTextSlot, FullTextIndexDesc());
    file.Catalog().DefinePrimaryIndex(Primary(), fields);
    file.Catalog().AddSecondaryIndex(ByText(), fields);
    for (std::uint32_t n = 1; n <= leaves; ++n) {
      TPageBuffer* p = file.GetPage(nullptr, 0, n);
      ASSERT_NE(p, nullptr);
      p->Edit([&](TPage& page) {
        page.SetPageType(ptLeaf);
        page.SetPrevPage(n - 1);
        page.SetNextPage(n < leaves ? n + 1 : 0);
        for (std::uint32_t k = 0; k < 3; ++k) {
          std::uint32_t at = page.GetKeyCount();
          page.InsertEntry(PrimaryKey(10 * n + k), at);
          page.SetEntryRef(at, 10 * n + k);
        }
      });
      EXPECT_TRUE(p->IsDirty());
      file.ReleasePage(p);
    }
    TPageBuffer* text = file.GetPage(nullptr, 1, leaves + 1);
    text->Edit([&](TPage& page) {
      page.SetPageType(ptRootLeaf);
      for (std::uint32_t k = 1; k <= 4; ++k) {
        std::uint32_t at = page.GetKeyCount();
        page.InsertEntry(TextKey("Asiento " + std::to_string(k), k), at);
        page.SetEntryRef(at, k);
        page.UpdateCompression(at, true);
      }
    });
    file.ReleasePage(text);
    file.Catalog().SetRootPage(0, 1);
    file.Catalog().SetRootPage(1, leaves + 1);
    EXPECT_TRUE(file.Flush());
    file.Close();
  }

  TempFolder folder;
  std::string name = folder.File("Diario.idx");
  TFileRegistry registry;
  TTestTable table;
  TDataFileImage data;
  std::vector<TIndexFieldInfo> fields;
};

TEST_F(IndexFileTest, IndexesAndPagesWrittenThroughTheCacheReadBack) {
  // More pages than the cache holds, so most reach the disk by eviction.
  constexpr std::uint32_t kLeaves = 120;
  BuildIndex(kLeaves);

  const Bytes raw = ReadRaw(name);
  ASSERT_EQ(raw.size(), kFirstPage + (kLeaves + 1) * kPageSize);
  EXPECT_EQ(RawU32(raw, 0), 1u);
  EXPECT_EQ(raw[8], 6);
  EXPECT_EQ(RawU32(raw, 29), kLeaves + 2);  // next page number
  EXPECT_EQ(raw[33], 1);                    // secondary indexes
  EXPECT_EQ(RawU32(raw, 34), 1u);           // root of the primary
  EXPECT_EQ(RawU32(raw, 38), kLeaves + 1);  // root of the secondary
  EXPECT_EQ(RawU16(raw, 512 + 61), 5u);     // primary key size
  EXPECT_EQ(raw[512 + 768], 11);
  EXPECT_EQ(std::string(raw.begin() + 512 + 768 + 1, raw.begin() + 512 + 768 + 12), "PorConcepto");
  EXPECT_EQ(RawU16(raw, 512 + 768 + 61), 26u);
  EXPECT_EQ(raw[PageAt(40)], ptLeaf);
  EXPECT_EQ(RawU16(raw, PageAt(40) + 1), 3u);
  EXPECT_EQ(RawU32(raw, PageAt(40) + 7), 41u);

  TIndexFile file(table, kPageSize, name, false, &registry);
  file.Open();
  EXPECT_EQ(CodeOf([&] { file.VerifyHeader(fields); }), QUARIX_NONE);
  EXPECT_EQ(file.Catalog().Desc(1).Name, "PorConcepto");
  EXPECT_FALSE(file.Catalog().IsDefaultPrimary());
  for (std::uint32_t n = 1; n <= kLeaves; ++n) {
    TPageBuffer* p = file.GetPage(nullptr, 0, n);
    const TPage& page = p->Page();
    ASSERT_EQ(page.GetKeyCount(), 3u) << n;
    EXPECT_EQ(page.GetPrevPage(), n - 1);
    EXPECT_EQ(page.GetNextPage(), n < kLeaves ? n + 1 : 0);
    for (std::uint32_t k = 0; k < 3; ++k) {
      const auto key = page.GetEntryKey(k + 1);
      EXPECT_EQ(Bytes(key.begin(), key.end()), PrimaryKey(10 * n + k));
      EXPECT_EQ(page.GetEntryRef(k + 1), 10 * n + k);
    }
    EXPECT_FALSE(p->IsDirty());
    file.ReleasePage(p);
  }
  TPageBuffer* text = file.GetPage(nullptr, 1, kLeaves + 1);
  ASSERT_EQ(text->Page().GetKeyCount(), 4u);
  EXPECT_NE(text->Page().GetPackedSize(), 0u);
  const auto third = text->Page().GetEntryKey(3);
  EXPECT_EQ(Bytes(third.begin(), third.end()), TextKey("Asiento 3", 3));
  file.ReleasePage(text);

  // A page read clean and changed afterwards is written by the next flush.
  TPageBuffer* p = file.GetPage(nullptr, 0, 5);
  ASSERT_FALSE(p->IsDirty());
  p->Edit([](TPage& page) { page.SetEntryRef(1, 999); });
  EXPECT_TRUE(p->IsDirty());
  file.ReleasePage(p);
  EXPECT_TRUE(file.Flush());
  EXPECT_EQ(RawU32(ReadRaw(name), PageAt(5) + kPageHeaderSize + 5), 999u);
}

// A cursor keeps the leaf it stands on without copying it. Whatever the
// cache does to that buffer afterwards (a change, a flush, a reload over a
// reused buffer) must leave the kept page as it was taken.
TEST_F(IndexFileTest, AKeptPageStaysAsItWasTakenWhileTheBufferChanges) {
  constexpr std::uint32_t kLeaves = 120;
  BuildIndex(kLeaves);
  TIndexFile file(table, kPageSize, name, false, &registry);
  file.Open();
  TPageBuffer* p = file.GetPage(nullptr, 0, 5);
  const std::shared_ptr<const TPage> kept = p->SharedPage();
  EXPECT_EQ(kept.get(), &p->Page());
  p->Edit([](TPage& page) { page.SetEntryRef(1, 999); });
  EXPECT_EQ(p->Page().GetEntryRef(1), 999u);
  EXPECT_EQ(kept->GetEntryRef(1), 50u);
  EXPECT_FALSE(kept->IsDirty());
  file.ReleasePage(p);
  EXPECT_TRUE(file.Flush());
  EXPECT_EQ(RawU32(ReadRaw(name), PageAt(5) + kPageHeaderSize + 5), 999u);

  // Taken again after the change, then the buffer is reused for other pages
  // until page 5 is read back from the disk.
  p = file.GetPage(nullptr, 0, 5);
  const std::shared_ptr<const TPage> again = p->SharedPage();
  file.ReleasePage(p);
  for (std::uint32_t n = 1; n <= kLeaves; ++n) {
    if (n == 5) continue;
    file.ReleasePage(file.GetPage(nullptr, 0, n));
  }
  const std::vector<std::uint32_t> cached = file.ListNumbers();
  ASSERT_EQ(std::count(cached.begin(), cached.end(), 5u), 0);
  EXPECT_EQ(again->GetEntryRef(1), 999u);
  EXPECT_EQ(again->GetKeyCount(), 3u);
  const auto key = again->GetEntryKey(2);
  EXPECT_EQ(Bytes(key.begin(), key.end()), PrimaryKey(51));
  EXPECT_EQ(kept->GetEntryRef(1), 50u);
  p = file.GetPage(nullptr, 0, 5);
  EXPECT_NE(&p->Page(), again.get());
  EXPECT_EQ(p->Page().GetEntryRef(1), 999u);

  // New bytes given to a held page are read with the page's own index.
  const std::shared_ptr<const TPage> held = p->SharedPage();
  std::vector<std::uint8_t> body(kPageSize - kPageHeaderSize);
  p->GetData(body);
  // The first entry's record number, after its 5-byte key.
  std::fill(body.begin() + 5, body.begin() + 9, std::uint8_t{0});
  body[5] = 7;
  p->SetData(body);
  EXPECT_EQ(p->Page().IndexParams().KeySize, held->IndexParams().KeySize);
  EXPECT_EQ(p->Page().GetKeyCount(), 3u);
  EXPECT_EQ(p->Page().GetEntryRef(1), 7u);
  const auto second = p->Page().GetEntryKey(2);
  EXPECT_EQ(Bytes(second.begin(), second.end()), PrimaryKey(51));
  EXPECT_EQ(held->GetEntryRef(1), 999u);
  file.ReleasePage(p);
}

// A write to a page a cursor keeps goes to a copy of the page. The copy
// must hold every entry, take inserts up to a full page and still name its
// table in its errors, while the kept page stays as it was.
TEST_F(IndexFileTest, KeysInsertedIntoAKeptPageGoToACopyThatKeepsEverything) {
  BuildIndex(8);
  TIndexFile file(table, kPageSize, name, false, &registry);
  file.Open();
  TPageBuffer* p = file.GetPage(nullptr, 0, 5);
  const std::shared_ptr<const TPage> kept = p->SharedPage();
  const std::uint32_t capacity = kept->GetCapacity();
  ASSERT_GT(capacity, 3u);
  // Between the page's keys 50..52 and past them, up to a full page.
  for (std::uint32_t k = 3; k < capacity; ++k) {
    p->Edit([&](TPage& page) {
      std::uint32_t at = page.GetKeyCount();
      page.InsertEntry(PrimaryKey(100 + k), at);
      page.SetEntryRef(at, 100 + k);
    });
  }
  ASSERT_NE(&p->Page(), kept.get());
  EXPECT_EQ(kept->GetKeyCount(), 3u);
  EXPECT_FALSE(kept->IsDirty());
  const TPage& copy = p->Page();
  ASSERT_EQ(copy.GetKeyCount(), capacity);
  EXPECT_FALSE(copy.IsOverfull());
  EXPECT_EQ(copy.GetPrevPage(), kept->GetPrevPage());
  EXPECT_EQ(copy.GetNextPage(), kept->GetNextPage());
  for (std::uint32_t n = 1; n <= capacity; ++n) {
    const std::uint32_t value = n <= 3 ? 50 + n - 1 : 100 + n - 1;
    const auto key = copy.GetEntryKey(n);
    EXPECT_EQ(Bytes(key.begin(), key.end()), PrimaryKey(value)) << n;
    EXPECT_EQ(copy.GetEntryRef(n), value) << n;
  }
  auto errorOf = [](const TPage& page) {
    try {
      page.GetEntryRef(page.GetKeyCount() + 1);
    } catch (const EQuarixEngineError& e) {
      return e.ErrorInfo();
    }
    return TEngineErrorInfo{};
  };
  const TEngineErrorInfo fromCopy = errorOf(copy);
  EXPECT_EQ(fromCopy.ErrorCode, QUARIX_INDEXCORRUPT);
  EXPECT_FALSE(fromCopy.TableName.empty());
  EXPECT_EQ(fromCopy.TableName, errorOf(*kept).TableName);
  EXPECT_EQ(fromCopy.DatabaseName, errorOf(*kept).DatabaseName);
  file.ReleasePage(p);
  EXPECT_TRUE(file.Flush());
  file.Close();

  TIndexFile reopened(table, kPageSize, name, false, &registry);
  reopened.Open();
  TPageBuffer* back = reopened.GetPage(nullptr, 0, 5);
  ASSERT_EQ(back->Page().GetKeyCount(), capacity);
  EXPECT_EQ(back->Page().GetEntryRef(capacity), 100 + capacity - 1);
  reopened.ReleasePage(back);
}

TEST_F(IndexFileTest, DamagedHeadersAreRefusedOnEveryOpen) {
  BuildIndex(3);
  const Bytes sound = ReadRaw(name);
  struct TCase {
    const char* What;
    std::function<void(Bytes&)> Damage;
    TErrorCode Code;
  };
  const std::vector<TCase> cases = {
      {"31 secondary indexes", [](Bytes& b) { b[33] = 31; }, QUARIX_HEADERCORRUPT},
      // Shorter than the header says: the file was cut, which the open
      // refuses as a damaged index, never making it anew.
      {"next page number past the file", [](Bytes& b) { PutRawU32(b, 29, 9); },
       QUARIX_INDEXCORRUPT},
      {"root page past the file", [](Bytes& b) { PutRawU32(b, 34, 50); }, QUARIX_HEADERCORRUPT},
      {"full-text data root past the file", [](Bytes& b) { PutRawU32(b, 162 + 4 * 31, 5); },
       QUARIX_HEADERCORRUPT},
      {"free page past the file", [](Bytes& b) { PutRawU32(b, 25, 7); }, QUARIX_HEADERCORRUPT},
      {"file cut inside the descriptors", [](Bytes& b) { b.resize(2000); }, QUARIX_INDEXCORRUPT},
      {"file cut inside the header", [](Bytes& b) { b.resize(300); }, QUARIX_INDEXCORRUPT},
      {"emptied file", [](Bytes& b) { b.clear(); }, QUARIX_INDEXCORRUPT},
      {"200 key fields", [](Bytes& b) { b[512 + 768 + 130] = 200; }, QUARIX_HEADERCORRUPT},
      {"unknown compression", [](Bytes& b) { b[512 + 768 + 129] = 9; }, QUARIX_HEADERCORRUPT},
      {"key too long for a page", [](Bytes& b) { PutRawU16(b, 512 + 61, 1000); },
       QUARIX_HEADERCORRUPT},
      {"older version", [](Bytes& b) { b[8] = 5; }, QUARIX_OLDVERSION},
      {"foreign signature", [](Bytes& b) { b[20] ^= 1; }, QUARIX_BADSIGNATURE},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Bytes damaged = sound;
    c.Damage(damaged);
    WriteRaw(name, damaged);
    TIndexFile file(table, kPageSize, name, false, &registry);
    EXPECT_EQ(CodeOf([&] { file.Open(); }), c.Code);
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_EQ(CodeOf([&] { TIndexFile(table, 512, name, false, &registry); }), QUARIX_HEADERCORRUPT);
}

TEST_F(IndexFileTest, VerifyAndRepairRunOverTheFile) {
  BuildIndex(3);
  Bytes raw = ReadRaw(name);
  raw[512 + 768 + 1] = '9';  // "9orConcepto"
  WriteRaw(name, raw);

  TIndexFile file(table, kPageSize, name, false, &registry);
  file.Open();
  EXPECT_EQ(CodeOf([&] { file.VerifyHeader(fields); }), QUARIX_HEADERCORRUPT);
  std::vector<std::string> log;
  EXPECT_FALSE(file.RepairHeader(
      fields, [&](const TLogLine& s) { log.push_back(s.Text()); }, true));
  EXPECT_EQ(log, std::vector<std::string>{"Invalid index name for index 9orConcepto"});
  log.clear();
  EXPECT_FALSE(file.RepairHeader(
      fields, [&](const TLogLine& s) { log.push_back(s.Text()); }, false));
  EXPECT_EQ(log, std::vector<std::string>{"Invalid index name for index 9orConcepto, error fixed"});
  file.Flush();
  file.Close();
  file.Open();
  EXPECT_EQ(file.Catalog().Desc(1).Name, "_9orConcepto");
  EXPECT_EQ(CodeOf([&] { file.VerifyHeader(fields); }), QUARIX_NONE);
  file.Close();

  // A page pointer the file cannot back keeps a normal open out; the repair
  // open reports it, and the table's repair empties the file.
  raw = ReadRaw(name);
  PutRawU32(raw, 25, 40);
  WriteRaw(name, raw);
  EXPECT_EQ(CodeOf([&] { file.Open(); }), QUARIX_HEADERCORRUPT);
  file.OpenForRepair();
  log.clear();
  EXPECT_FALSE(file.RepairHeader(
      fields, [&](const TLogLine& s) { log.push_back(s.Text()); }, false));
  EXPECT_EQ(log, std::vector<std::string>{"Invalid free index page pointer, error fixed"});
  file.Empty();
  file.Flush();
  file.Close();
  file.Open();
  EXPECT_EQ(file.GetBufferCount(), 0u);
  EXPECT_EQ(file.Catalog().GetFreePageHead(), 0u);
  EXPECT_EQ(file.Catalog().Desc(1).Name, "_9orConcepto");
  EXPECT_EQ(file.GetFileSize(), kFirstPage);
}

TEST_F(IndexFileTest, FreedPagesAreTakenBackLastInFirstOut) {
  BuildIndex(4);
  TIndexFile file(table, kPageSize, name, false, &registry);
  file.Open();
  for (std::uint32_t n : {2u, 3u}) {
    TPageBuffer* p = file.GetPage(nullptr, 0, n);
    file.FreePage(*p);
    EXPECT_EQ(p->Page().GetKeyCount(), 0u);
    EXPECT_EQ(p->Page().GetPageType(), ptLeaf);
    file.ReleasePage(p);
  }
  file.Flush();
  file.Close();
  const Bytes raw = ReadRaw(name);
  EXPECT_EQ(RawU32(raw, 25), 3u);             // free head
  EXPECT_EQ(RawU32(raw, PageAt(3) + 7), 2u);  // its link
  EXPECT_EQ(RawU32(raw, PageAt(2) + 7), 0u);  // end of the list
  EXPECT_EQ(RawU16(raw, PageAt(3) + 1), 0u);

  file.Open();
  for (std::uint32_t expected : {3u, 2u, 6u}) {
    TPageBuffer* p = file.TakeFreePage(nullptr, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->BufferNumber(), expected);
    EXPECT_TRUE(p->IsDirty());
    EXPECT_EQ(p->Page().IndexParams().KeySize, 26u);  // cleared for the secondary
    file.ReleasePage(p);
  }
  EXPECT_EQ(file.Catalog().GetFreePageHead(), 0u);

  // A free list that loops back on itself is refused, not followed.
  file.Catalog().SetFreePageHead(4);
  TPageBuffer* p = file.GetPage(nullptr, 0, 4);
  file.FreePage(*p);
  file.ReleasePage(p);
  EXPECT_EQ(CodeOf([&] { file.ReleasePage(file.TakeFreePage(nullptr, 0)); }), QUARIX_INDEXCORRUPT);
}

// Enciphered header and descriptors; another handle empties the file and the
// first one notices on its next miss, with a counter that went on, not back.
TEST_F(IndexFileTest, EncipheredFileEmptiedByAnotherHandle) {
  BuildIndex(3, /*encrypted=*/true);
  const Bytes raw = ReadRaw(name);
  EXPECT_EQ(raw[8], 6 ^ 0x5A);
  EXPECT_EQ(raw[33], 1 ^ 0x5A);
  EXPECT_EQ(raw[PageAt(2)], ptLeaf ^ 0x5A);

  TIndexFile plain(table, kPageSize, name, false, &registry);
  EXPECT_EQ(CodeOf([&] { plain.Open(); }), QUARIX_BADSIGNATURE);

  TIndexFile a(table, kPageSize, name, false, &registry);
  a.SetCipher(XorCipher, XorCipher);
  a.Open();
  TTestCursor cursor(a);
  TPageBuffer* p = a.GetPage(&cursor, 0, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Page().GetEntryRef(2), 11u);
  a.ReleasePage(p);
  cursor.EndOperation();
  const std::uint32_t counter = a.GetChangeCount();

  TFileRegistry otherRegistry;
  TTestTable otherTable;
  TIndexFile b(otherTable, kPageSize, name, false, &otherRegistry);
  b.SetCipher(XorCipher, XorCipher);
  b.Open();
  b.Empty();
  b.Flush();
  b.Close();

  EXPECT_EQ(a.GetPage(&cursor, 0, 2), nullptr);
  EXPECT_GT(a.GetChangeCount(), counter);
  EXPECT_EQ(a.GetBufferCount(), 0u);
  EXPECT_EQ(a.Catalog().GetRootPage(0), 0u);
  EXPECT_EQ(a.Catalog().Desc(1).Name, "PorConcepto");
  EXPECT_EQ(ReadRaw(name).size(), kFirstPage);
}

}  // namespace
}  // namespace quarix
