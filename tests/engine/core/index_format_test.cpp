/*
 * Pins down the stored form of an index file's header and descriptors, and the rules of the
 * catalog that manages them in memory. The format tests build an expected byte image by hand, save
 * through the code and compare, then load the image back. The catalog tests define, remove, verify
 * and repair indexes, checking either the error code thrown or the text logged. Slot 0 is the
 * primary index, slots 1 to 30 the secondary ones and slot 31 the full-text index. Descriptors
 * mostly come from one helper, which computes a valid key layout that a test may then damage on
 * purpose.
 */
#include "engine/core/format/index_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "engine/core/engine_error.h"

namespace quarix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;

// Writes the low width bytes of v, lowest first: 0x2233 with width 4 becomes 33 22 00 00. The
// caller must leave room for width bytes at the offset, as nothing is checked here.
void PutLe(Bytes& b, std::size_t at, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Turns a thrown engine error into its code so that tests can compare it; QUARIX_NONE means
// nothing was thrown. Other exception types pass through and fail the test.
TErrorCode CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EQuarixEngineError& e) {
    return e.ErrorCode();
  }
  return QUARIX_NONE;
}

// Table fields: 1 Nombre string(30), 2 Importe BCD, 3 Notas memo, 4 Foto
// graphic, 5 Codigo integer, 6 Largo string(336).
const std::vector<TIndexFieldInfo> kFields = {
    {1, "Nombre", ftString, fstNone, 30}, {2, "Importe", ftBCD, fstNone, 8},
    {3, "Notas", ftBlob, fstMemo, 8},     {4, "Foto", ftBlob, fstGraphic, 8},
    {5, "Codigo", ftInteger, fstNone, 4}, {6, "Largo", ftString, fstNone, 336},
};

// Fills KeySize and FieldCount from the computed layout, so the result is consistent as returned.
// The layout uses 4096-byte pages, which lets a test build a key that is too long for 1024-byte
// ones. An unusable field number throws right here, so tests that need a bad descriptor alter a
// good one afterwards.
TIndexDesc Secondary(std::string name, std::initializer_list<std::int16_t> numbers,
                     bool unique = false) {
  TIndexDesc d;
  d.Name = std::move(name);
  d.Unique = unique;
  std::copy(numbers.begin(), numbers.end(), d.FieldNumbers.begin());
  const TIndexKeyLayout layout = ComputeIndexKeyLayout(d, kFields, 4096, d.Name);
  d.KeySize = layout.KeySize;
  d.FieldCount = layout.FieldCount;
  return d;
}

// The first and last array slots are set to pin both ends of each table: 32 four-byte roots from
// 34 end at 162, and 32 data roots from there end at 290, where the changed flag sits.
TEST(IndexFormat, HeaderImageAtItsOffsets) {
  TIndexHeader h;
  h.ChangeCount = 0x01020304;
  h.Version = 6;
  for (int i = 0; i < 16; ++i) h.Signature[i] = static_cast<std::uint8_t>(0xA0 + i);
  h.FreePageHead = 0x11;
  h.NextPageNo = 0x2233;
  h.SecondaryCount = 3;
  h.RootPages[0] = 5;
  h.RootPages[31] = 0x0708090A;
  h.DataRootPages[31] = 0x44;
  h.HeaderChanged = true;

  Bytes expected(512, 0);
  PutLe(expected, 0, 0x01020304, 4);
  expected[8] = 6;
  for (int i = 0; i < 16; ++i) expected[9 + i] = static_cast<std::uint8_t>(0xA0 + i);
  PutLe(expected, 25, 0x11, 4);
  PutLe(expected, 29, 0x2233, 4);
  expected[33] = 3;
  PutLe(expected, 34, 5, 4);
  PutLe(expected, 34 + 31 * 4, 0x0708090A, 4);
  PutLe(expected, 162 + 31 * 4, 0x44, 4);
  expected[290] = 1;

  // The buffer starts as 0xEE so that a byte the save fails to write shows up; gaps between fields
  // must be stored as zero.
  Bytes image(512, 0xEE);
  SaveIndexHeader(h, std::span<std::uint8_t, 512>(image.data(), 512));
  EXPECT_EQ(image, expected);
  const TIndexHeader back = LoadIndexHeader(std::span<const std::uint8_t, 512>(image.data(), 512));
  EXPECT_EQ(back.ChangeCount, h.ChangeCount);
  EXPECT_EQ(back.Signature, h.Signature);
  EXPECT_EQ(back.RootPages, h.RootPages);
  EXPECT_EQ(back.DataRootPages, h.DataRootPages);
  EXPECT_EQ(back.NextPageNo, h.NextPageNo);
}

// Byte 0 is the name's length and the text follows. One-byte direction flags start at 131 and
// two-byte field numbers at 259, which leaves room for 128 key fields before the last flags at
// 515.
TEST(IndexFormat, DescriptorImageAtItsOffsets) {
  TIndexDesc d;
  d.Name = std::string(70, 'x');  // cut to 60 when stored
  d.KeySize = 0x0123;
  d.Descending = true;
  d.CaseInsensitive = true;
  d.Unique = true;
  d.Compression = icTrailingByte;
  d.FieldCount = 2;
  d.DescendingFields[1] = 1;
  d.FieldNumbers[0] = -1;
  d.FieldNumbers[1] = 0x0205;
  d.NoCounts = true;
  d.AlterMark = 1;
  d.RemoveMark = 1;

  Bytes expected(768, 0);
  expected[0] = 60;
  std::fill(expected.begin() + 1, expected.begin() + 61, 'x');
  PutLe(expected, 61, 0x0123, 2);
  expected[126] = expected[127] = expected[128] = 1;
  // Byte 129 is the compression and byte 130 the field count; both happen to be 2 here.
  expected[129] = 2;
  expected[130] = 2;
  expected[132] = 1;
  // A negative field number is stored in two's complement, so -1 becomes FF FF and must load back
  // as -1.
  PutLe(expected, 259, 0xFFFF, 2);
  PutLe(expected, 261, 0x0205, 2);
  expected[515] = expected[516] = expected[517] = 1;

  Bytes image(768, 0xEE);
  SaveIndexDesc(d, std::span<std::uint8_t, 768>(image.data(), 768));
  EXPECT_EQ(image, expected);
  const TIndexDesc back = LoadIndexDesc(std::span<const std::uint8_t, 768>(image.data(), 768));
  EXPECT_EQ(back.Name, std::string(60, 'x'));
  EXPECT_EQ(back.FieldNumbers[0], -1);
  EXPECT_EQ(back.FieldNumbers[1], 0x0205);
  EXPECT_EQ(back.Compression, icTrailingByte);
  EXPECT_TRUE(back.NoCounts);
}

// Each slot takes 768 bytes, so slot 1 starts at 768 and the full-text slot at 31 * 768 = 23808.
TEST(IndexFormat, DescriptorBlockSlots) {
  TIndexCatalog catalog;
  catalog.InitNew({});
  catalog.DefinePrimaryIndex(Secondary("", {5}, true), kFields);
  catalog.AddSecondaryIndex(Secondary("PorNombre", {1}), kFields);
  catalog.SetIndexDesc(kFullTextSlot, FullTextIndexDesc());
  Bytes block(kIndexDescBlockSize, 0xEE);
  catalog.SaveDescBlock(std::span<std::uint8_t, kIndexDescBlockSize>(block.data(), block.size()));
  EXPECT_EQ(block[768], 9);  // "PorNombre" in slot 1
  // Slots 2 to 30 hold no index and must be written as zeros, not left with the 0xEE fill.
  EXPECT_TRUE(std::all_of(block.begin() + 2 * 768, block.begin() + 23808,
                          [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(std::string(block.begin() + 23809, block.begin() + 23817), "Sys Text");
  EXPECT_EQ(block[23808 + 61], 68);
  EXPECT_EQ(block[23808 + 129], icFull);

  TIndexCatalog reread;
  reread.InitNew({});
  // The number of secondary indexes is stored in the header and not in the descriptor block, so a
  // catalog filled from the block alone has to be told it.
  reread.SetSecondaryCount(1);
  reread.LoadDescBlock(
      std::span<const std::uint8_t, kIndexDescBlockSize>(block.data(), block.size()));
  EXPECT_EQ(reread.Desc(1).Name, "PorNombre");
  EXPECT_EQ(reread.Desc(0).KeySize, 5);
  EXPECT_EQ(reread.Desc(kFullTextSlot).Name, "Sys Text");
  const TPageIndexParams ft = reread.PageIndexParams(kFullTextSlot);
  EXPECT_EQ(ft.KeySize, 68);
  EXPECT_EQ(ft.Compression, icFull);
  EXPECT_TRUE(ft.NoCounts);
  EXPECT_EQ(reread.PageIndexParams(1).KeySize, 35);  // 31 + the RecordID suffix
  // An index number beyond the slots yields empty parameters with key size 0 and no error.
  EXPECT_EQ(reread.PageIndexParams(255).KeySize, 0);
}

TEST(IndexFormat, KeySizes) {
  // A key field takes its data size plus one flag byte, so the four-byte integer needs 5. A key
  // that is not unique adds the four-byte RecordID suffix, giving 9.
  EXPECT_EQ(Secondary("A", {5}, true).KeySize, 5);
  EXPECT_EQ(Secondary("A", {5}, false).KeySize, 9);
  // Negative numbers name system fields: -1 adds 5 bytes and -2 adds 17, each with its flag byte
  // included.
  EXPECT_EQ(Secondary("A", {2, -1, -2}, true).KeySize, 9 + 5 + 17);  // BCD keys take 8 bytes

  TIndexDesc d;
  d.Unique = true;
  d.FieldNumbers[0] = 6;  // 336 + 1 = 337 = (1,024 - 13) div 3
  EXPECT_EQ(ComputeIndexKeyLayout(d, kFields, 1024, "Largo").KeySize, 337);
  d.Unique = false;  // the suffix is not counted against the limit
  EXPECT_EQ(ComputeIndexKeyLayout(d, kFields, 1024, "Largo").KeySize, 341);
  // -3 is not a known system field, so the descriptor is refused for its content before any
  // question of length.
  d.FieldNumbers[1] = -3;
  EXPECT_EQ(CodeOf([&] { ComputeIndexKeyLayout(d, kFields, 1024, "X"); }), QUARIX_INVALIDIDXDESC);
  // A 0 ends the field list, so a number after it makes the descriptor invalid.
  d.FieldNumbers[1] = 0;
  d.FieldNumbers[2] = 5;  // resumes after the end of the list
  EXPECT_EQ(CodeOf([&] { ComputeIndexKeyLayout(d, kFields, 1024, "X"); }), QUARIX_INVALIDIDXDESC);
  d.FieldNumbers[2] = 0;
  d.FieldNumbers[1] = -1;  // 338
  EXPECT_EQ(CodeOf([&] { ComputeIndexKeyLayout(d, kFields, 1024, "X"); }), QUARIX_INVALIDKEY);
  // The same fields fit larger pages: the limit is (4096 - 13) div 3 = 1361, and the key takes 337
  // + 5 + 4 = 346 bytes.
  EXPECT_EQ(ComputeIndexKeyLayout(d, kFields, 4096, "X").KeySize, 346);
  TIndexDesc blob;
  blob.FieldNumbers[0] = 3;
  EXPECT_EQ(CodeOf([&] { ComputeIndexKeyLayout(blob, kFields, 4096, "X"); }), QUARIX_SEARCHCOLREQD);
  // A descriptor without any key field is refused as an invalid key.
  EXPECT_EQ(CodeOf([&] { ComputeIndexKeyLayout(TIndexDesc{}, kFields, 4096, "X"); }),
            QUARIX_INVALIDKEY);
}

TEST(IndexFormat, DefinitionErrors) {
  TIndexCatalog catalog;
  // Sets the table and database names that the catalog puts into its errors; the table name is
  // checked further down.
  catalog.SetErrorNames("Diario", "/datos");
  catalog.InitNew({});
  catalog.DefinePrimaryIndex(DefaultPrimaryIndexDesc(), kFields);
  catalog.AddSecondaryIndex(Secondary("PorNombre", {1}), kFields);

  TIndexDesc tooMany = Secondary("Muchos", {1});
  tooMany.FieldCount = 129;
  TIndexDesc blob = Secondary("Texto", {1});
  // The BLOB field is put in after the helper has run, because computing a layout with it would
  // throw before the catalog saw the descriptor.
  blob.FieldNumbers[1] = 4;
  struct TCase {
    const char* Name;
    TIndexDesc Desc;
    TErrorCode Code;
  } cases[] = {
      {"129 key fields", tooMany, QUARIX_INDEXLIMIT},
      {"empty name", Secondary("", {1}), QUARIX_INDEXNAMEREQUIRED},
      {"digit first", Secondary("1Nombre", {1}), QUARIX_INVALIDINDEXNAME},
      {"blank first", Secondary(" Nombre", {1}), QUARIX_INVALIDINDEXNAME},
      {"same name trimmed and folded", Secondary("pornombre  ", {5}), QUARIX_INDEXEXISTS},
      {"BLOB key field", blob, QUARIX_SEARCHCOLREQD},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(CodeOf([&] { catalog.AddSecondaryIndex(c.Desc, kFields); }), c.Code);
    // A refused definition must leave the catalog as it was, so the count stays at the one good
    // index.
    EXPECT_EQ(catalog.GetSecondaryCount(), 1u);
  }
  try {
    catalog.AddSecondaryIndex(blob, kFields);
  } catch (const EQuarixEngineError& e) {
    // The error names the offending field: number 4 in kFields is Foto.
    EXPECT_EQ(e.ErrorInfo().FieldName, "Foto");
    EXPECT_EQ(e.ErrorInfo().TableName, "Diario");
  }
  EXPECT_EQ(CodeOf([&] { catalog.DefinePrimaryIndex(blob, kFields); }), QUARIX_SEARCHCOLREQD);

  // A default primary may be replaced once; a defined one may not.
  catalog.DefinePrimaryIndex(Secondary("ignored", {5}, false), kFields);
  // A primary index has no name and is always unique, so the catalog overrides both values passed
  // in.
  EXPECT_TRUE(catalog.Desc(0).Name.empty());
  EXPECT_TRUE(catalog.Desc(0).Unique);
  EXPECT_FALSE(catalog.IsDefaultPrimary());
  EXPECT_EQ(CodeOf([&] { catalog.DefinePrimaryIndex(Secondary("", {1}, true), kFields); }),
            QUARIX_PRIMARYKEYREDEFINE);
  // Removing slot 0 brings back the default primary instead of leaving the slot empty, and the
  // secondary indexes stay in place.
  catalog.RemoveIndex(0, false);
  EXPECT_TRUE(catalog.IsDefaultPrimary());
  EXPECT_TRUE(catalog.IndexNameExists("PORNOMBRE"));

  // One secondary index exists already, so these 29 fill slots 1 to 30 and the next add has
  // nowhere to go.
  for (int i = 2; i <= 30; ++i) {
    catalog.AddSecondaryIndex(Secondary("I" + std::to_string(i), {5}), kFields);
  }
  EXPECT_EQ(CodeOf([&] { catalog.AddSecondaryIndex(Secondary("Otro", {5}), kFields); }),
            QUARIX_INDEXLIMIT);
}

TEST(IndexFormat, RemovingSlotTwoShiftsLaterSlots) {
  TIndexCatalog catalog;
  catalog.InitNew({});
  catalog.DefinePrimaryIndex(DefaultPrimaryIndexDesc(), kFields);
  // Keeps the page numbers given below, the highest being 80, under the next page number.
  catalog.SetNextPageNo(100);
  for (std::uint32_t i = 1; i <= 30; ++i) {
    catalog.AddSecondaryIndex(Secondary("I" + std::to_string(i), {5}), kFields);
    catalog.SetRootPage(i, i);
    // Data roots are offset by 50 from the index roots, so mixing up the two arrays would show.
    catalog.SetDataRootPage(i, 50 + i);
  }
  // Building the catalog may have set both flags; clearing them shows that the removal itself
  // marks header and descriptors for writing.
  catalog.SetHeaderChanged(false);
  catalog.SetDescsChanged(false);
  catalog.RemoveIndex(2, true);
  EXPECT_EQ(catalog.GetSecondaryCount(), 29u);
  EXPECT_EQ(catalog.Desc(1).Name, "I1");
  for (std::uint32_t slot = 2; slot <= 29; ++slot) {
    // Descriptor, root and data root must move together: slot 2 now holds I3 with root 3 and data
    // root 53.
    EXPECT_EQ(catalog.Desc(slot).Name, "I" + std::to_string(slot + 1));
    EXPECT_EQ(catalog.GetRootPage(slot), slot + 1);
    EXPECT_EQ(catalog.GetDataRootPage(slot), 51 + slot);
  }
  // The last slot's contents have moved down to 29, so slot 30 must be cleared or the same pages
  // would be named twice.
  EXPECT_TRUE(catalog.Desc(30).Name.empty());
  EXPECT_EQ(catalog.GetRootPage(30), 0u);
  EXPECT_EQ(catalog.GetDataRootPage(30), 0u);
  EXPECT_TRUE(catalog.HeaderChanged());
  EXPECT_TRUE(catalog.DescsChanged());
}

TEST(IndexFormat, ReadingTheHeader) {
  Bytes image(512, 0);
  image[8] = 6;
  // One more than the 30 secondary indexes a header can hold, which is refused while loading,
  // before any slot is used.
  image[33] = 31;
  TIndexCatalog catalog;
  EXPECT_EQ(CodeOf([&] {
              catalog.LoadHeaderImage(std::span<const std::uint8_t, 512>(image.data(), 512));
            }),
            QUARIX_HEADERCORRUPT);
  image[33] = 30;
  // A changed flag stored in the image is not taken over: a header just read counts as unchanged.
  image[290] = 1;
  catalog.LoadHeaderImage(std::span<const std::uint8_t, 512>(image.data(), 512));
  EXPECT_FALSE(catalog.HeaderChanged());

  TSignatureDigest engine{}, defaults{};
  // The two accepted signatures differ in their first byte, so the image can match one of them at
  // most.
  engine[0] = 1;
  defaults[0] = 2;
  EXPECT_EQ(CodeOf([&] { catalog.CheckVersion(engine, defaults); }), QUARIX_BADSIGNATURE);
  // Offset 9 is the first signature byte; matching the default signature is enough even though the
  // engine's differs.
  image[9] = 2;
  catalog.LoadHeaderImage(std::span<const std::uint8_t, 512>(image.data(), 512));
  EXPECT_EQ(CodeOf([&] { catalog.CheckVersion(engine, defaults); }), QUARIX_NONE);
  image[8] = 5;
  catalog.LoadHeaderImage(std::span<const std::uint8_t, 512>(image.data(), 512));
  EXPECT_EQ(CodeOf([&] { catalog.CheckVersion(engine, defaults); }), QUARIX_OLDVERSION);
  // The signature still matches, but a version newer than 6 is reported as a bad signature, while
  // the older 5 has its own code.
  image[8] = 7;
  catalog.LoadHeaderImage(std::span<const std::uint8_t, 512>(image.data(), 512));
  EXPECT_EQ(CodeOf([&] { catalog.CheckVersion(engine, defaults); }), QUARIX_BADSIGNATURE);
}

TEST(IndexFormat, PageNumbers) {
  TIndexCatalog catalog;
  catalog.InitNew({});
  // Page 0 stands for no page and is valid in any pointer. Real pages run from 1 up to, but not
  // including, the next page number.
  EXPECT_TRUE(catalog.IsValidPageNo(0));
  EXPECT_FALSE(catalog.IsValidPageNo(1));
  EXPECT_EQ(catalog.GetFreePageNo(), 1u);
  catalog.SetNextPageNo(4);
  EXPECT_TRUE(catalog.IsValidPageNo(3));
  EXPECT_FALSE(catalog.IsValidPageNo(4));
  catalog.SetFreePageHead(2);
  // The head of the free list is preferred; the next page number is used only when that list is
  // empty.
  EXPECT_EQ(catalog.GetFreePageNo(), 2u);
  catalog.Empty();
  EXPECT_EQ(catalog.GetNextPageNo(), 1u);
  EXPECT_EQ(catalog.GetFreePageHead(), 0u);
}

// A header with one problem of each kind the repair knows.
TIndexCatalog DamagedCatalog() {
  TIndexCatalog catalog;
  catalog.InitNew({});
  // Makes pages 1 to 9 valid, so the free page 12 and the root page 11 set below both point
  // outside the file.
  catalog.SetNextPageNo(10);
  TIndexDesc primary = DefaultPrimaryIndexDesc();
  catalog.SetIndexDesc(0, primary);
  catalog.AddSecondaryIndex(Secondary("Nombre", {1}), kFields);
  catalog.AddSecondaryIndex(Secondary("Codigo", {5}), kFields);
  catalog.AddSecondaryIndex(Secondary("Largo", {6, 5}, true), kFields);  // 342 bytes
  // Begins as a sound descriptor and is then broken in four ways: the name, a field after the end
  // of the list, the key size, and a count of 2 that no longer fits the fields.
  TIndexDesc bad = Secondary("Nombre", {1, 5});
  bad.Name = "9Nombre";
  bad.FieldNumbers[2] = 0;
  bad.FieldNumbers[3] = 5;  // resumes after a 0
  bad.KeySize = 99;
  // SetIndexDesc stores what it is given without the checks AddSecondaryIndex makes, which is how
  // the damage gets in. It replaces Codigo in slot 2.
  catalog.SetIndexDesc(2, bad);
  TIndexDesc ft = FullTextIndexDesc();
  ft.FieldNumbers[0] = 1;
  ft.FieldNumbers[1] = 5;  // an integer cannot be full-text indexed
  ft.FieldCount = 2;
  catalog.SetIndexDesc(kFullTextSlot, ft);
  catalog.SetFreePageHead(12);
  catalog.SetRootPage(1, 11);
  return catalog;
}

TEST(IndexFormat, VerifyAndRepairTexts) {
  TIndexCatalog catalog = DamagedCatalog();
  std::vector<std::string> verify;
  // With true as the third argument the problems are only reported. The catalog keeps them, so the
  // verification afterwards still fails.
  EXPECT_FALSE(catalog.RepairHeader(kFields, 1024, true,
                                    [&](const TLogLine& t) { verify.push_back(t.Text()); }));
  EXPECT_THAT(
      verify,
      ElementsAre("Invalid free index page pointer", "Invalid root page pointer for index Nombre",
                  "Invalid index name for index 9Nombre", "Invalid field number 0 in index 9Nombre",
                  "Invalid key size of 99 for index 9Nombre",
                  "Invalid key field count of 2 for index 9Nombre",
                  "Invalid key size of 342 for index Largo",
                  "Invalid field number 5 in index Sys Text",
                  "Invalid key field count of 2 for index Sys Text"));
  EXPECT_EQ(CodeOf([&] { catalog.VerifyHeader(kFields, 1024); }), QUARIX_HEADERCORRUPT);

  std::vector<std::string> repair;
  EXPECT_FALSE(catalog.RepairHeader(kFields, 1024, false,
                                    [&](const TLogLine& t) { repair.push_back(t.Text()); }));
  // The texts come in the order the repair works. The name is fixed before the fields and sizes,
  // so the later lines already say _9Nombre.
  EXPECT_THAT(
      repair,
      ElementsAre(
          "Invalid free index page pointer, error fixed",
          "Invalid root page pointer for index Nombre, error fixed",
          "Invalid index name for index 9Nombre, error fixed",
          "Invalid field number 0 in index _9Nombre, error fixed and field removed from index",
          "Invalid key size of 99 for index _9Nombre, error fixed",
          "Invalid key field count of 2 for index _9Nombre, error fixed",
          "Invalid key size of 342 for index Largo, error fixed and index removed",
          "Invalid field number 5 in index Sys Text, error fixed and field removed from index",
          "Invalid key field count of 2 for index Sys Text, error fixed"));
  EXPECT_EQ(catalog.GetSecondaryCount(), 2u);  // Largo's key cannot fit three to a page
  const TIndexDesc& fixed = catalog.Desc(2);
  EXPECT_EQ(fixed.Name, "_9Nombre");
  // Removing the 0 closes the gap, so 1, 5, 0, 5 becomes 1, 5, 5, 0 and the count rises to 3.
  EXPECT_THAT(std::vector<std::int16_t>(fixed.FieldNumbers.begin(), fixed.FieldNumbers.begin() + 4),
              ElementsAre(1, 5, 5, 0));
  EXPECT_EQ(fixed.FieldCount, 3);
  // Nombre takes 31 bytes, Codigo 5 for each of its two entries, and the RecordID suffix 4, so 45
  // replaces the stored 99.
  EXPECT_EQ(fixed.KeySize, 31 + 5 + 5 + 4);
  EXPECT_EQ(catalog.Desc(kFullTextSlot).FieldCount, 1);
  EXPECT_EQ(catalog.Header().Version, 6);

  // Page pointers are left for the index rebuild; once it has reset them the
  // header passes.
  catalog.SetFreePageHead(0);
  catalog.SetRootPage(1, 0);
  EXPECT_EQ(CodeOf([&] { catalog.VerifyHeader(kFields, 1024); }), QUARIX_NONE);
  std::vector<std::string> none;
  // A sound header returns true and logs nothing.
  EXPECT_TRUE(catalog.RepairHeader(kFields, 1024, true,
                                   [&](const TLogLine& t) { none.push_back(t.Text()); }));
  EXPECT_TRUE(none.empty());
}

TEST(IndexFormat, RepairOfPrimaryAndNames) {
  TIndexCatalog catalog;
  catalog.InitNew({});
  catalog.SetIndexDesc(kFullTextSlot, FullTextIndexDesc());
  TIndexDesc primary;
  // A primary index with a name, no key fields and no unique flag cannot be kept, so the repair
  // puts the default one in its place.
  primary.Name = "Principal";
  primary.NoCounts = true;
  catalog.SetIndexDesc(0, primary);
  catalog.AddSecondaryIndex(Secondary("Nombre", {1}), kFields);
  TIndexDesc twin = Secondary("NOMBRE", {5});
  // Raising the count and setting the slot directly goes around the duplicate name check, since
  // the two names differ only in case.
  catalog.SetSecondaryCount(2);
  catalog.SetIndexDesc(2, twin);
  TIndexDesc longName = Secondary(std::string(61, 'L'), {5});
  catalog.SetSecondaryCount(3);
  catalog.SetIndexDesc(3, longName);
  // Stored names are cut to 60; a longer one only comes from a damaged file,
  // whose length byte then reaches into the following key-size bytes.
  Bytes block(kIndexDescBlockSize);
  catalog.SaveDescBlock(std::span<std::uint8_t, kIndexDescBlockSize>(block.data(), block.size()));
  // The name now reads one byte past its 60 characters, into the low byte of the key size. That is
  // 9 here, a five-byte integer field plus the four-byte suffix.
  block[3 * 768] = 61;
  catalog.LoadDescBlock(
      std::span<const std::uint8_t, kIndexDescBlockSize>(block.data(), block.size()));
  const std::string damagedName = catalog.Desc(3).Name;
  ASSERT_EQ(damagedName, std::string(60, 'L') + "\x09");
  std::vector<std::string> log;
  catalog.RepairHeader(kFields, 4096, false, [&](const TLogLine& t) { log.push_back(t.Text()); });
  EXPECT_EQ(log.front(), "Invalid primary index definition, error fixed");
  EXPECT_THAT(log, ::testing::Contains("Duplicate index name for index Nombre, error fixed"));
  EXPECT_THAT(log, ::testing::Contains("Invalid index name (too long) for index " + damagedName +
                                       ", error fixed"));
  EXPECT_TRUE(catalog.IsDefaultPrimary());
  EXPECT_TRUE(catalog.Desc(0).NoCounts);  // counts setting kept
  EXPECT_EQ(catalog.Desc(0).KeySize, 5);
  // Of two equal names the earlier slot is renamed and the later one keeps its spelling.
  EXPECT_EQ(catalog.Desc(1).Name, "_Nombre");
  EXPECT_EQ(catalog.Desc(2).Name, "NOMBRE");
  EXPECT_EQ(catalog.Desc(3).Name, std::string(60, 'L'));
  EXPECT_EQ(CodeOf([&] { catalog.VerifyHeader(kFields, 4096); }), QUARIX_NONE);
}

// A cursor keeps the key layout it built for an index while the catalog's
// stamp stays what it was; a change of any descriptor that kept the stamp
// would have keys written in the old layout. Each change takes a stamp no
// catalog had before; reading and saving keep it, and so does a copy, which
// holds the same descriptors.
TEST(IndexFormat, EveryChangeOfTheDescriptorsTakesANewStamp) {
  // Builds a separate catalog on each call, so every case starts from the same descriptors
  // whatever an earlier case did.
  const auto prepared = [] {
    TIndexCatalog catalog;
    catalog.InitNew({});
    catalog.DefinePrimaryIndex(Secondary("", {5}, true), kFields);
    catalog.AddSecondaryIndex(Secondary("PorNombre", {1}), kFields);
    catalog.AddSecondaryIndex(Secondary("PorImporte", {2}), kFields);
    catalog.SetIndexDesc(kFullTextSlot, FullTextIndexDesc());
    return catalog;
  };
  Bytes block(kIndexDescBlockSize);
  prepared().SaveDescBlock(
      std::span<std::uint8_t, kIndexDescBlockSize>(block.data(), block.size()));
  struct TCase {
    const char* what;
    std::function<void(TIndexCatalog&)> change;
    // Preparation that runs before the starting stamp is taken. Only the primary case needs it: a
    // defined primary cannot be redefined, so it is first reset to the default.
    std::function<void(TIndexCatalog&)> before = [](TIndexCatalog&) {};
  };
  const std::vector<TCase> changes = {
      {"made new", [](TIndexCatalog& c) { c.InitNew({}); }},
      {"read again, the same descriptors",
       [&](TIndexCatalog& c) {
         // Loading identical bytes must still give a new stamp: the stamp marks the act of loading
         // and not a difference in content.
         c.LoadDescBlock(
             std::span<const std::uint8_t, kIndexDescBlockSize>(block.data(), block.size()));
       }},
      {"primary defined",
       [](TIndexCatalog& c) { c.DefinePrimaryIndex(Secondary("", {1}, true), kFields); },
       [](TIndexCatalog& c) { c.RemoveIndex(0, false); }},
      {"index added",
       [](TIndexCatalog& c) { c.AddSecondaryIndex(Secondary("Otro", {5}), kFields); }},
      {"index removed, the next moving down", [](TIndexCatalog& c) { c.RemoveIndex(1, true); }},
      {"primary reset", [](TIndexCatalog& c) { c.RemoveIndex(0, false); }},
      {"descriptor set", [](TIndexCatalog& c) { c.SetIndexDesc(2, Secondary("PorImporte", {5})); }},
      {"key fields renumbered",
       [](TIndexCatalog& c) {
         TIndexDesc d = c.Desc(1);
         // Reverses one key field's direction while the key size stays the same, so a comparison
         // of sizes would not notice this change.
         d.DescendingFields[0] = 1;
         c.UpdateIndexDesc(1, d);
       }},
      {"header repaired",
       [](TIndexCatalog& c) { c.RepairHeader(kFields, 4096, false, [](const TLogLine&) {}); }},
  };
  std::set<TDescStamp> seen;
  for (const TCase& test : changes) {
    SCOPED_TRACE(test.what);
    TIndexCatalog catalog = prepared();
    test.before(catalog);
    const TDescStamp before = catalog.DescStamp();
    // The starting stamp joins the set too, so the stamp after the change is checked against it
    // and against those of earlier cases.
    seen.insert(before);
    const TIndexCatalog copy = catalog;
    EXPECT_EQ(copy.DescStamp(), before);
    // From here to the check, the catalog is verified, searched and saved, and header values are
    // set. None of this alters a descriptor, so the stamp must hold.
    catalog.VerifyHeader(kFields, 4096);
    EXPECT_TRUE(catalog.IndexNameExists("PorNombre"));
    catalog.SaveDescBlock(std::span<std::uint8_t, kIndexDescBlockSize>(block.data(), block.size()));
    catalog.SetRootPage(1, 7);
    catalog.SetSecondaryCount(catalog.GetSecondaryCount());
    EXPECT_EQ(catalog.DescStamp(), before);
    test.change(catalog);
    EXPECT_NE(catalog.DescStamp(), 0u);
    // insert reports false for a value already in the set, so this fails if any stamp is used
    // twice, even by different catalogs. The repair case needs a new stamp although its header was
    // sound.
    EXPECT_TRUE(seen.insert(catalog.DescStamp()).second) << "a stamp given before";
    // The copy has its own descriptors, so changing the original must leave the copy's stamp
    // alone.
    EXPECT_EQ(copy.DescStamp(), before);
  }
}

}  // namespace
}  // namespace quarix
