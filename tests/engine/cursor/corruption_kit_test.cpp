// The corruption kit: a small table of known content, plain and enciphered,
// damaged one way at a time in its data, index or BLOB file (a flipped byte
// in each region, cuts at several lengths, swapped pages and blocks, stray
// values), then opened, scanned, verified, repaired and read back. Whatever
// the damage, nothing crashes or loops, an open either refuses with a clear
// code or reads only sound records, repair mends the table so that it
// verifies sound, and every record whose bytes were not touched is still
// there as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/format/blob_format.h"
#include "engine/core/format/data_header.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/format/index_format.h"
#include "engine/core/storage/index_page.h"
#include "engine/cursor/cursor_blobs.h"
#include "tests/engine/core/child_process.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace quarix {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kRecords = 154;
constexpr std::uint32_t kPageSize = 1024;
constexpr std::uint32_t kBlockSize = 512;
const std::set<int> kDeleted = {20, 40, 60};

// Where things are in the sound files, taken while the table was open, so
// that damage lands in the bytes the engine wrote, enciphered or not.
struct TKitLayout {
  std::uint64_t firstRecord = 0;
  std::uint32_t recordLength = 0;
  std::uint32_t fieldsFrom = 0, fieldsTo = 0;  // Code, Name and Town
  std::uint32_t memoOffset = 0, dataOffset = 0;
  std::uint32_t roots[3] = {};
  std::uint32_t keySizes[3] = {};
  std::uint32_t indexPages = 0;
  std::uint32_t blobBlocks = 0;
  std::uint32_t memoBlocks[2] = {};  // the first two blocks of record 3's memo
  std::uint64_t Record(int n) const { return firstRecord + std::uint64_t(n - 1) * recordLength; }
  static std::uint64_t Page(std::uint32_t page) {
    return kIndexFirstPageOffset + std::uint64_t(page - 1) * kPageSize;
  }
  static std::uint64_t Block(std::uint32_t block) {
    return kBlobHeaderSize + std::uint64_t(block - 1) * kBlockSize;
  }
};

// The records a damage may cost or change, by physical record number (the
// kit's records are numbered as they were added, so this is their Code).
struct TAffected {
  std::set<int> records;
  std::set<int> blobs;
  bool allBlobs = false;
  bool allRecords = false;
  std::set<int> From(int first) const {
    std::set<int> s = records;
    for (int n = first; n <= kRecords; ++n) s.insert(n);
    return s;
  }
};

enum TFileKind { fkData, fkIndex, fkBlob };

struct TKitCase {
  const char* name;
  TFileKind file;
  std::function<TAffected(const TKitLayout&, Bytes&)> damage;
  bool verifyFinds = true;
  // 0: repair succeeds; otherwise the code it refuses with.
  TErrorCode repairRefuses = QUARIX_NONE;
};

std::function<TAffected(const TKitLayout&, Bytes&)> Flip(
    std::function<std::uint64_t(const TKitLayout&)> at, std::uint8_t mask,
    std::function<TAffected(const TKitLayout&)> affected = {}) {
  return [=](const TKitLayout& l, Bytes& b) {
    b.at(at(l)) ^= mask;
    return affected ? affected(l) : TAffected{};
  };
}

std::function<TAffected(const TKitLayout&, Bytes&)> Cut(
    std::function<std::uint64_t(const TKitLayout&)> size,
    std::function<TAffected(const TKitLayout&)> affected) {
  return [=](const TKitLayout& l, Bytes& b) {
    b.resize(size(l));
    return affected(l);
  };
}

TAffected Records(std::set<int> r) {
  TAffected a;
  a.records = std::move(r);
  return a;
}
TAffected Blobs(std::set<int> b) {
  TAffected a;
  a.blobs = std::move(b);
  return a;
}
TAffected AllBlobs(const TKitLayout&) {
  TAffected a;
  a.allBlobs = true;
  return a;
}

std::uint32_t Child(const Bytes& idx, const TKitLayout& l, int slot, std::uint32_t entry) {
  const std::uint8_t* r = idx.data() + TKitLayout::Page(l.roots[slot]);
  const std::uint32_t k = l.keySizes[slot];
  return LoadLE<std::uint32_t>(r + kPageHeaderSize + (entry - 1) * (k + 8) + k);
}

std::function<TAffected(const TKitLayout&, Bytes&)> SwapLeaves(int slot, std::uint32_t a,
                                                               std::uint32_t b) {
  return [=](const TKitLayout& l, Bytes& idx) {
    // Enciphered pages cannot be read here; the swap needs the root's links,
    // so for them the two pages after the root are swapped instead.
    std::uint64_t pa, pb;
    const std::uint8_t* root = idx.data() + TKitLayout::Page(l.roots[slot]);
    if (root[0] == ptRootNode && LoadLE<std::uint16_t>(root + 1) >= b) {
      pa = TKitLayout::Page(Child(idx, l, slot, a));
      pb = TKitLayout::Page(Child(idx, l, slot, b));
    } else {
      pa = TKitLayout::Page(l.roots[slot] + a);
      pb = TKitLayout::Page(l.roots[slot] + b);
    }
    if (std::max(pa, pb) + kPageSize > idx.size()) {
      ADD_FAILURE() << "no such pages";
      return TAffected{};
    }
    std::swap_ranges(idx.begin() + static_cast<std::ptrdiff_t>(pa),
                     idx.begin() + static_cast<std::ptrdiff_t>(pa + kPageSize),
                     idx.begin() + static_cast<std::ptrdiff_t>(pb));
    return TAffected{};
  };
}

const std::vector<TKitCase>& Cases() {
  static const std::vector<TKitCase> cases = {
      // ---- data file: header, descriptors, records, cuts ----
      {"data change counter", fkData, Flip([](auto&) { return 0; }, 0x10), false},
      {"data version", fkData, Flip([](auto&) { return 8; }, 0x02)},
      {"data signature", fkData, Flip([](auto&) { return 12; }, 0x40)},
      {"data free-record head", fkData, Flip([](auto&) { return 26; }, 0x01)},
      {"data next record number", fkData, Flip([](auto&) { return 29; }, 0x20)},
      {"data last RecordID", fkData, Flip([](auto&) { return 33; }, 0x80)},
      {"data record count", fkData, Flip([](auto&) { return 41; }, 0x04)},
      {"data record length", fkData, Flip([](auto&) { return 45; }, 0x08)},
      {"data field count", fkData, Flip([](auto&) { return 47; }, 0x02)},
      {"data BLOB field count", fkData, Flip([](auto&) { return 49; }, 0x01)},
      {"data BLOB block size", fkData, Flip([](auto&) { return 52; }, 0x01)},
      {"data index page size", fkData, Flip([](auto&) { return 60; }, 0x01)},
      {"data encrypted flag", fkData, Flip([](auto&) { return 172; }, 0x01)},
      {"data password check", fkData, Flip([](auto&) { return 176; }, 0x08)},
      {"data locale", fkData, Flip([](auto&) { return 189; }, 0x01)},
      {"data descriptor field number", fkData,
       Flip([](auto&) { return kDataHeaderSize + kFieldDescSize; }, 0x04)},
      {"data descriptor name", fkData,
       Flip([](auto&) { return kDataHeaderSize + 2 * kFieldDescSize + 1; }, 0x20)},
      {"data descriptor record offset", fkData,
       Flip([](auto&) { return kDataHeaderSize + kFieldDescSize + 172; }, 0x01)},
      {"data record field", fkData,
       Flip([](const TKitLayout& l) { return l.Record(10) + l.fieldsFrom + 8; }, 0x01,
            [](auto&) { return Records({10}); })},
      {"data record RecordID", fkData,
       Flip([](const TKitLayout& l) { return l.Record(11) + 5; }, 0x02,
            [](auto&) { return Records({11}); })},
      {"data record status", fkData,
       Flip([](const TKitLayout& l) { return l.Record(12); }, 0x01,
            [](auto&) { return Records({12}); })},
      {"data deleted record status", fkData,
       Flip([](const TKitLayout& l) { return l.Record(40); }, 0x01,
            [](auto&) { return Records({40}); })},
      {"data cut inside the header", fkData,
       Cut([](auto&) { return 300; },
           [](auto&) {
             TAffected a;
             a.allRecords = true;
             return a;
           }),
       true, QUARIX_FILECORRUPT},
      {"data cut inside a record", fkData,
       Cut([](const TKitLayout& l) { return l.Record(150) + 7; },
           [](auto&) { return Records(TAffected{}.From(150)); })},
      {"data cut at a record", fkData,
       Cut([](const TKitLayout& l) { return l.Record(100); },
           [](auto&) { return Records(TAffected{}.From(100)); })},

      // ---- index file: header, definitions, pages, cuts, swaps ----
      {"index version", fkIndex, Flip([](auto&) { return 8; }, 0x02)},
      {"index signature", fkIndex, Flip([](auto&) { return 12; }, 0x40)},
      {"index free-page head", fkIndex, Flip([](auto&) { return 27; }, 0x01)},
      {"index next page number", fkIndex, Flip([](auto&) { return 29; }, 0x40)},
      {"index secondary count", fkIndex, Flip([](auto&) { return 33; }, 0x80)},
      {"index root page", fkIndex, Flip([](auto&) { return 38; }, 0x01)},
      {"index unused slot", fkIndex, Flip([](auto&) { return 34 + 4 * 9; }, 0x03)},
      {"index primary definition", fkIndex, Flip([](auto&) { return 512 + 61; }, 0x10)},
      {"index secondary name", fkIndex, Flip([](auto&) { return 512 + 768 + 1; }, 0x40)},
      // A unique flag set by damage on an index whose keys repeat: the
      // index gives way, not the records.
      {"index secondary unique flag", fkIndex, Flip([](auto&) { return 512 + 768 + 128; }, 0x01)},
      {"index secondary compression", fkIndex, Flip([](auto&) { return 512 + 768 + 129; }, 0x08)},
      {"index root page header", fkIndex,
       Flip([](const TKitLayout& l) { return TKitLayout::Page(l.roots[0]) + 1; }, 0x01)},
      {"index leaf link", fkIndex,
       Flip([](const TKitLayout& l) { return TKitLayout::Page(l.roots[1] + 1) + 7; }, 0x01)},
      {"index leaf key", fkIndex,
       Flip([](const TKitLayout& l) { return TKitLayout::Page(l.roots[2] + 1) + 40; }, 0x04)},
      {"index primary leaves swapped", fkIndex, SwapLeaves(0, 1, 2)},
      {"index middle leaves swapped", fkIndex, SwapLeaves(2, 2, 3)},
      {"index first leaves swapped", fkIndex, SwapLeaves(2, 1, 2)},
      // The first open sets an unreadable index file aside and makes it
      // anew, so verify afterwards finds a sound table.
      {"index cut inside the header", fkIndex,
       Cut([](auto&) { return 300; }, [](auto&) { return TAffected{}; }), false},
      {"index cut inside the definitions", fkIndex,
       Cut([](auto&) { return 512 + 768 * 2 + 100; }, [](auto&) { return TAffected{}; })},
      {"index cut inside a page", fkIndex,
       Cut([](auto&) { return TKitLayout::Page(3) + 100; }, [](auto&) { return TAffected{}; })},
      {"index cut at a page", fkIndex,
       Cut([](const TKitLayout& l) { return TKitLayout::Page(l.indexPages - 1); },
           [](auto&) { return TAffected{}; })},

      // ---- BLOB file: header, blocks, cuts, swaps ----
      {"BLOB version", fkBlob, Flip([](auto&) { return 8; }, 0x02)},
      {"BLOB signature", fkBlob, Flip([](auto&) { return 12; }, 0x40)},
      // A head moved to another free block only leaves blocks unused.
      {"BLOB free-block head", fkBlob, Flip([](auto&) { return 25; }, 0x40), false},
      {"BLOB next block number", fkBlob, Flip([](auto&) { return 29; }, 0x01)},
      {"BLOB block link", fkBlob,
       Flip([](const TKitLayout& l) { return TKitLayout::Block(l.memoBlocks[0]) + 4; }, 0x02,
            [](auto&) { return Blobs({3}); })},
      {"BLOB block length", fkBlob,
       Flip([](const TKitLayout& l) { return TKitLayout::Block(l.memoBlocks[0]) + 9; }, 0x01,
            [](auto&) { return Blobs({3}); })},
      {"BLOB block owner", fkBlob,
       Flip([](const TKitLayout& l) { return TKitLayout::Block(l.memoBlocks[0]) + 10; }, 0x01,
            [](auto&) { return Blobs({3}); })},
      {"BLOB value length", fkBlob,
       Flip([](const TKitLayout& l) { return TKitLayout::Block(l.memoBlocks[0]) + 14; }, 0x04,
            [](auto&) { return Blobs({3}); })},
      {"BLOB block data", fkBlob,
       Flip([](const TKitLayout& l) { return TKitLayout::Block(l.memoBlocks[0]) + 100; }, 0x01,
            [](auto&) { return Blobs({3}); }),
       false},
      {"BLOB blocks swapped", fkBlob,
       [](const TKitLayout& l, Bytes& b) {
         const std::uint64_t a = TKitLayout::Block(l.memoBlocks[0]);
         const std::uint64_t c = TKitLayout::Block(l.memoBlocks[1]);
         std::swap_ranges(b.begin() + static_cast<std::ptrdiff_t>(a),
                          b.begin() + static_cast<std::ptrdiff_t>(a + kBlockSize),
                          b.begin() + static_cast<std::ptrdiff_t>(c));
         return Blobs({3});
       }},
      {"BLOB cut inside the header", fkBlob, Cut([](auto&) { return 300; }, AllBlobs)},
      {"BLOB cut inside a block", fkBlob,
       Cut([](const TKitLayout& l) { return TKitLayout::Block(l.blobBlocks / 2) + 100; },
           AllBlobs)},
      {"BLOB cut at a block", fkBlob,
       Cut([](const TKitLayout& l) { return TKitLayout::Block(l.blobBlocks - 3); }, AllBlobs)},
  };
  return cases;
}

// A sparse sweep over the three headers besides the named fields above: one
// flipped bit at a stride of bytes, each repaired with every record kept.
const std::vector<TKitCase>& SweepCases() {
  static const std::vector<TKitCase> cases = [] {
    // The cases keep pointers to their names.
    static std::deque<std::string> names;
    struct TSpan {
      TFileKind file;
      const char* what;
      std::uint64_t from, to, stride;
    };
    const TSpan spans[] = {
        {fkData, "data", 1, 200, 7}, {fkIndex, "index", 3, 300, 13}, {fkBlob, "BLOB", 1, 40, 3}};
    std::vector<TKitCase> out;
    for (const TSpan& span : spans) {
      for (std::uint64_t at = span.from; at < span.to; at += span.stride) {
        names.push_back(std::string(span.what) + " header byte " + std::to_string(at));
        out.push_back(
            {names.back().c_str(), span.file, Flip([at](auto&) { return at; }, 0x10), false});
      }
    }
    return out;
  }();
  return cases;
}

struct TKitParam {
  std::size_t index;
  bool encrypted;
  bool sweep = false;
};

const TKitCase& CaseOf(const TKitParam& param) {
  return param.sweep ? SweepCases()[param.index] : Cases()[param.index];
}

std::string ParamName(const ::testing::TestParamInfo<TKitParam>& info) {
  std::string name = CaseOf(info.param).name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return (info.param.encrypted ? "Enc_" : "Plain_") + name;
}

bool IsClearCode(TErrorCode code) {
  static const std::set<TErrorCode> clear = {
      QUARIX_HEADERCORRUPT, QUARIX_FILECORRUPT,    QUARIX_MEMOCORRUPT,  QUARIX_INDEXCORRUPT,
      QUARIX_READERR,       QUARIX_OLDVERSION,     QUARIX_BADSIGNATURE, QUARIX_NOTSUFFTABLERIGHTS,
      QUARIX_OSENOENT,      QUARIX_CANNOTLOADLDDRV};
  return clear.count(code) != 0;
}

class CorruptionKit : public CursorTest, public ::testing::WithParamInterface<TKitParam> {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    TTableDefinition d =
        MakeDefinition({{"Code", ftInteger},
                        {"Name", ftString, 20},
                        {"Town", ftString, 12},
                        {"Memo", ftBlob, 0, fstMemo},
                        {"Data", ftBlob}},
                       {TIndexDef("", {1}), TIndexDef("ByName", {2}), TIndexDef("ByTown", {3})},
                       static_cast<std::int32_t>(kPageSize));
    d.Info.BlobBlockSize = kBlockSize;
    if (GetParam().encrypted) {
      d.Info.Encrypted = true;
      d.Password = "Cl4ve";
    }
    CreateTable("kit", d);
    auto c = Open("kit", true);
    TDataTable& table = c->Table();
    TRecordBuffer r(*c);
    layout.memoOffset = c->FieldDescByName("Memo").RecordOffset;
    layout.dataOffset = c->FieldDescByName("Data").RecordOffset;
    layout.fieldsFrom = c->FieldDescByName("Code").RecordOffset;
    layout.fieldsTo = layout.memoOffset;
    const char* towns[] = {"Avila", "Burgos", "Cuenca", "Jaen", "Lugo", "Soria", "Teruel"};
    auto putBlob = [&](std::uint32_t offset, const Bytes& value) {
      const std::int32_t id = c->AllocateBlobID();
      const std::uint32_t first = table.BlobFile().Chains().WriteValue(id, value);
      std::uint8_t* p = r.Span().data() + offset;
      p[0] = 1;
      StoreLE<std::int32_t>(p + 1, static_cast<std::int32_t>(first));
      StoreLE<std::int32_t>(p + 5, id);
    };
    for (int i = 1; i <= kRecords; ++i) {
      r.Clear();
      r.Int("Code", i)
          .Text("Name", "Nombre " + std::to_string(i * 7 % kRecords))
          .Text("Town", towns[i % 7]);
      TExpected e;
      if (i % 3 == 0) {
        e.memo.assign(200 + std::size_t(i) * 5, static_cast<std::uint8_t>('a' + i % 26));
        putBlob(layout.memoOffset, e.memo);
      }
      if (i % 5 == 0) {
        for (int k = 0; k < 1000; ++k) e.data.push_back(static_cast<std::uint8_t>(k * i));
        putBlob(layout.dataOffset, e.data);
      }
      c->AppendRecord(r.Span());
      e.fields.assign(r.Span().begin() + layout.fieldsFrom, r.Span().begin() + layout.fieldsTo);
      if (kDeleted.count(i) == 0) expected[i] = e;
    }
    for (const int code : kDeleted) {
      r.Clear();
      r.Int("Code", code);
      ASSERT_TRUE(c->FindRecordKey(r.Span(), r.Span()));
      c->DeleteRecord(r.Span());
    }
    c->FlushBuffers(true, false, true, true, true);
    paths[fkData] = table.DataFileName();
    paths[fkIndex] = table.IndexFileName();
    paths[fkBlob] = table.BlobFileName();
    layout.firstRecord = table.DataFile().GetFirstBufferOffset();
    layout.recordLength = table.GetRecordSize();
    for (std::uint8_t slot = 0; slot < 3; ++slot) {
      layout.roots[slot] = table.GetIndexRootPage(slot);
      layout.keySizes[slot] = table.GetIndexDesc(slot).KeySize;
    }
    layout.indexPages = table.GetIndexPageCount();
    layout.blobBlocks = table.GetBlobBlockCount();
    c->ReadPhysicalRecord(3);
    const auto record = c->GetCurrentRecordBuffer();
    layout.memoBlocks[0] = LoadLE<std::uint32_t>(record.data() + layout.memoOffset + 1);
    // The blocks of a new value are taken one after another.
    layout.memoBlocks[1] = layout.memoBlocks[0] + 1;
    c->CloseCursor(false);
  }

  struct TExpected {
    Bytes fields;
    Bytes memo;
    Bytes data;
  };

  // Reads along the primary index; a record read is returned by its
  // physical number. Stops after more records than the table holds, so a
  // loop shows as a failure rather than a hang.
  struct TScan {
    std::map<int, std::vector<Bytes>> records;  // number -> fields, memo, data
    std::size_t count = 0;
    TErrorCode error = QUARIX_NONE;
  };
  TScan Scan(bool withBlobs) {
    TScan scan;
    TDataCursor c(*directory);
    c.SetTableName("kit");
    c.SetExclusive(true);
    try {
      c.OpenCursor();
      Bytes rec(c.GetRecordSize(), 0);
      while (c.GetNextRecord(rec) == 0 && scan.count <= std::size_t(kRecords)) {
        ++scan.count;
        std::vector<Bytes> values(3);
        values[0].assign(rec.begin() + layout.fieldsFrom, rec.begin() + layout.fieldsTo);
        if (withBlobs) {
          int i = 1;
          for (const std::uint32_t offset : {layout.memoOffset, layout.dataOffset}) {
            const std::uint8_t* p = rec.data() + offset;
            const auto first = LoadLE<std::int32_t>(p + 1);
            if (p[0] != 0 && first > 0)
              values[i] = c.Table().BlobFile().Chains().ReadValue(static_cast<std::uint32_t>(first),
                                                                  LoadLE<std::int32_t>(p + 5));
            ++i;
          }
        }
        scan.records[c.GetPhysicalRecNo()] = std::move(values);
      }
    } catch (const EQuarixEngineError& e) {
      scan.error = e.ErrorCode();
    }
    if (c.IsOpen()) c.CloseCursor(true);
    return scan;
  }

  bool Run(bool verifyOnly, TLog& log, TErrorCode& error) {
    try {
      return RunRepair(*directory, "kit", verifyOnly, log);
    } catch (const EQuarixEngineError& e) {
      error = e.ErrorCode();
      return false;
    }
  }

  TKitLayout layout;
  std::string paths[3];
  std::map<int, TExpected> expected;
};

TEST_P(CorruptionKit, DamageIsRefusedOrReadSoundAndRepairKeepsEveryUntouchedRecord) {
  const TKitCase& kase = CaseOf(GetParam());
  Bytes bytes = ReadFile(paths[kase.file]);
  const TAffected affected = kase.damage(layout, bytes);
  WriteFile(paths[kase.file], bytes);
  auto touched = [&](int n) { return affected.allRecords || affected.records.count(n) != 0; };

  // An open either refuses with a clear code or reads sound records only.
  const TScan before = Scan(false);
  if (before.error != QUARIX_NONE) {
    EXPECT_TRUE(IsClearCode(before.error)) << before.error;
  }
  EXPECT_LE(before.count, std::size_t(kRecords));
  for (const auto& [n, values] : before.records) {
    if (touched(n)) continue;
    ASSERT_TRUE(expected.count(n)) << "record " << n << " read back from the dead";
    EXPECT_EQ(values[0], expected.at(n).fields) << "record " << n;
  }

  TLog verify;
  TErrorCode verifyError = QUARIX_NONE;
  const bool sound = Run(true, verify, verifyError);
  if (kase.verifyFinds) {
    EXPECT_FALSE(sound) << verify.All();
  }

  TLog repair;
  TErrorCode repairError = QUARIX_NONE;
  Run(false, repair, repairError);
  EXPECT_EQ(repairError, kase.repairRefuses) << repair.All();
  if (kase.repairRefuses != QUARIX_NONE) {
    EXPECT_NE(repairError, QUARIX_HEADERCORRUPT);
    return;
  }
  TLog clean;
  TErrorCode cleanError = QUARIX_NONE;
  EXPECT_TRUE(Run(true, clean, cleanError)) << repair.All() << "----\n" << clean.All();
  EXPECT_EQ(cleanError, QUARIX_NONE);
  EXPECT_EQ(clean.lines.size(), 2u) << clean.All();

  const TScan after = Scan(true);
  EXPECT_EQ(after.error, QUARIX_NONE);
  EXPECT_LE(after.count, std::size_t(kRecords));
  for (const auto& [n, e] : expected) {
    if (touched(n)) continue;
    ASSERT_TRUE(after.records.count(n)) << "record " << n << " lost\n" << repair.All();
    const std::vector<Bytes>& values = after.records.at(n);
    EXPECT_EQ(values[0], e.fields) << "record " << n;
    if (affected.allBlobs || affected.blobs.count(n) != 0) continue;
    EXPECT_EQ(values[1], e.memo) << "memo of record " << n << "\n" << repair.All();
    EXPECT_EQ(values[2], e.data) << "data of record " << n << "\n" << repair.All();
  }
  for (const auto& [n, values] : after.records) {
    if (touched(n)) continue;
    EXPECT_TRUE(expected.count(n)) << "record " << n << " back from the dead";
  }
}

std::vector<TKitParam> AllCases() {
  std::vector<TKitParam> params;
  for (const bool encrypted : {false, true})
    for (std::size_t i = 0; i < Cases().size(); ++i) params.push_back({i, encrypted});
  for (const bool encrypted : {false, true})
    for (std::size_t i = 0; i < SweepCases().size(); ++i) params.push_back({i, encrypted, true});
  return params;
}

INSTANTIATE_TEST_SUITE_P(Damage, CorruptionKit, ::testing::ValuesIn(AllCases()), ParamName);

// ---- Header bytes that the rest of the file contradicts ----
//
// A small book table (a text, a money, a date, a Boolean, a compressed
// BLOB and a plain memo field, a secondary index on the text) in which one header byte is
// changed to another plausible value. Repair must either mend the table so
// that every record and every BLOB value reads back byte for byte and
// verify finds it sound, or refuse with 8961 and leave the three files as
// they were. Verify never calls the damaged table sound.

constexpr int kBookRecords = 154;
constexpr std::size_t kSizeByte = 166;
constexpr std::size_t kTypeByte = 164;
constexpr std::size_t kCompressionByte = 479;

std::size_t BookDescAt(int field) {
  return kDataHeaderSize + std::size_t(field - 1) * kFieldDescSize;
}

enum TBookOutcome { boMended, boRefused };

struct TBookDamage {
  const char* name;
  TFileKind file;
  std::function<void(Bytes&)> apply;
  TBookOutcome outcome;
};

const std::vector<TBookDamage>& BookDamages() {
  static const std::vector<TBookDamage> damages = {
      // The text's size of 24 becomes 38,168: its stored physical size, the
      // later offsets, the record length and the index all say 24.
      {"text size high byte", fkData, [](Bytes& d) { d.at(BookDescAt(1) + kSizeByte + 1) = 0x95; },
       boMended},
      {"text size zeroed", fkData, [](Bytes& d) { d.at(BookDescAt(1) + kSizeByte) = 0; }, boMended},
      // 25 fits the same room as a byte field of 25 would: nothing tells
      // which of the two bytes changed.
      {"text size low bit", fkData, [](Bytes& d) { d.at(BookDescAt(1) + kSizeByte) ^= 0x01; },
       boRefused},
      // A Float needs 8 bytes where the record has 2; a Boolean, a small
      // integer and a word all fit them.
      {"Boolean retyped to Float", fkData,
       [](Bytes& d) { d.at(BookDescAt(4) + kTypeByte) = ftFloat; }, boRefused},
      {"BLOB compression 131", fkData,
       [](Bytes& d) { d.at(BookDescAt(5) + kCompressionByte) = 131; }, boMended},
      {"BLOB compression 128", fkData,
       [](Bytes& d) { d.at(BookDescAt(5) + kCompressionByte) = 128; }, boMended},
      {"BLOB compression 16", fkData, [](Bytes& d) { d.at(BookDescAt(5) + kCompressionByte) = 16; },
       boMended},
      // The plain memo's level of 0 becomes 131: its values are plain bytes,
      // which no level but 0 reads back.
      {"plain BLOB compression 131", fkData,
       [](Bytes& d) { d.at(BookDescAt(6) + kCompressionByte) = 131; }, boMended},
      {"BLOB next block number", fkBlob,
       [](Bytes& b) { StoreLE<std::uint32_t>(b.data() + 29, 4294967280u); }, boMended},
  };
  return damages;
}

class BookKit : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    TTableDefinition d = MakeDefinition({{"Concepto", ftString, 24},
                                         {"Importe", ftFloat, 0, fstMoney},
                                         {"Fecha", ftDate},
                                         {"Punteado", ftBoolean},
                                         {"Documento", ftBlob},
                                         {"Nota", ftBlob, 0, fstMemo}});
    d.Fields[4].CompressionLevel = 6;
    TDataFileImage image;
    image.FieldDescs = d.Fields;
    const std::vector<TIndexFieldInfo> infos = IndexFieldInfos(image);
    TIndexDesc byText;
    byText.Name = "PorConcepto";
    byText.FieldNumbers[0] = 1;
    const TIndexKeyLayout layout = ComputeIndexKeyLayout(byText, infos, 4096, "x");
    byText.KeySize = layout.KeySize;
    byText.FieldCount = layout.FieldCount;
    d.Indexes = {DefaultPrimaryIndexDesc(), byText};
    CreateTable("Apuntes", d);

    auto c = Open("Apuntes");
    const int document = c->FieldDescByName("Documento").FieldNo;
    const int note = c->FieldDescByName("Nota").FieldNo;
    for (int i = 1; i <= kBookRecords; ++i) {
      TRecordBuffer r(*c);
      r.Text("Concepto", "Apunte " + std::to_string(i * 37 % 101))
          .Float("Importe", i * 12.25 - 300)
          .Int("Fecha", 730000 + i * 3)
          .Bool("Punteado", i % 4 == 0);
      std::vector<int> blobs;
      if (i % 7 != 0) {
        std::string text = "Factura " + std::to_string(i) + ": ";
        for (int k = 0; k < 40 + i * 3; ++k) text += static_cast<char>('a' + (k * i) % 26);
        c->Blobs().OpenBlob(document, r.Span(), false, false, kBlobOpenWrite);
        c->Blobs().PutBlob(document, r.Span(), false, Bytes(text.begin(), text.end()), 0);
        blobs.push_back(document);
      }
      if (i % 5 == 0) {
        const std::string text(30 + i, static_cast<char>('A' + i % 26));
        c->Blobs().OpenBlob(note, r.Span(), false, false, kBlobOpenWrite);
        c->Blobs().PutBlob(note, r.Span(), false, Bytes(text.begin(), text.end()), 0);
        blobs.push_back(note);
      }
      c->AppendRecord(r.Span());
      for (const int field : blobs) c->Blobs().FreeBlob(field, r.Span(), false);
    }
    c->CloseCursor(false);
    for (const TFileKind kind : {fkData, fkIndex, fkBlob}) original[kind] = ReadFile(Path(kind));
    rows = Rows();
    ASSERT_EQ(rows.size(), std::size_t(kBookRecords));
  }

  std::string Path(TFileKind kind) const {
    static const char* ext[] = {".dat", ".idx", ".blb"};
    return folder.path() + "/Apuntes" + ext[kind];
  }

  // Every record by its RecordID: the bytes of its four plain fields and
  // its document as the cursor reads it, uncompressed.
  std::map<std::int32_t, std::vector<Bytes>> Rows() {
    std::map<std::int32_t, std::vector<Bytes>> out;
    auto c = Open("Apuntes");
    TRecordBuffer r(*c);
    std::size_t guard = 0;
    while (c->GetNextRecord(r.Span()) == QUARIX_NONE && ++guard <= std::size_t(kBookRecords)) {
      std::vector<Bytes> row;
      for (int f = 1; f <= 6; ++f) {
        if (c->FieldDescByNumber(f).FieldType == ftBlob) {
          Bytes value(c->Blobs().OpenBlob(f, r.Span(), false, false, kBlobOpenRead));
          c->Blobs().GetBlob(f, r.Span(), false, value, 0);
          c->Blobs().FreeBlob(f, r.Span(), false);
          row.push_back(value);
        } else {
          const TFieldValue v = c->GetFieldValue(f, r.Span());
          row.push_back(v.IsNull ? Bytes{} : Bytes(v.Bytes.begin(), v.Bytes.end()));
        }
      }
      out[r.RecordID()] = row;
    }
    c->CloseCursor(false);
    return out;
  }

  bool Run(bool verifyOnly, TLog& log) { return RunRepair(*directory, "Apuntes", verifyOnly, log); }

  Bytes original[3];
  std::map<std::int32_t, std::vector<Bytes>> rows;
};

class HeaderEvidenceKit : public BookKit, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(HeaderEvidenceKit, RepairMendsWhatTheFileProvesOrRefusesLeavingTheFilesAsTheyWere) {
  const TBookDamage& damage = BookDamages()[GetParam()];
  Bytes bytes = original[damage.file];
  damage.apply(bytes);
  ASSERT_NE(bytes, original[damage.file]);
  WriteFile(Path(damage.file), bytes);
  Bytes damaged[3];
  for (const TFileKind kind : {fkData, fkIndex, fkBlob}) damaged[kind] = ReadFile(Path(kind));

  TLog verify;
  bool sound = false;
  try {
    sound = Run(true, verify);
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_HEADERCORRUPT) << e.what();
  }
  EXPECT_FALSE(sound) << verify.All();
  for (const TFileKind kind : {fkData, fkIndex, fkBlob})
    EXPECT_EQ(ReadFile(Path(kind)), damaged[kind]) << "verify changed file " << kind;

  TLog repair;
  TErrorCode refusal = QUARIX_NONE;
  try {
    Run(false, repair);
  } catch (const EQuarixEngineError& e) {
    refusal = e.ErrorCode();
  }
  if (damage.outcome == boRefused) {
    EXPECT_EQ(refusal, QUARIX_HEADERCORRUPT) << repair.All();
    EXPECT_NE(repair.All().find("error cannot be fixed"), std::string::npos) << repair.All();
    for (const TFileKind kind : {fkData, fkIndex, fkBlob})
      EXPECT_EQ(ReadFile(Path(kind)), damaged[kind]) << "a refusal changed file " << kind;
    return;
  }
  ASSERT_EQ(refusal, QUARIX_NONE) << repair.All();
  TLog clean;
  EXPECT_TRUE(Run(true, clean)) << repair.All() << "----\n" << clean.All();
  EXPECT_EQ(Rows(), rows) << repair.All();
}

INSTANTIATE_TEST_SUITE_P(Damage, HeaderEvidenceKit,
                         ::testing::Range(std::size_t{0}, BookDamages().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string name = BookDamages()[info.param].name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Peak memory of verify and of repair when every count of the three headers
// is garbage: each run in a child process of its own, whose peak resident
// size is measured against what it had when it started. Nothing may be
// sized by a count the files cannot hold.
TEST_F(BookKit, VerifyAndRepairOfGarbageHeadersStayWithinFourTimesTheFiles) {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto random = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::uint8_t>(state >> 24);
  };
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Bytes files[3] = {original[fkData], original[fkIndex], original[fkBlob]};
    // The counts after each header's version and signature.
    if (round == 0) {
      StoreLE<std::uint32_t>(files[fkBlob].data() + 29, 4294967280u);
    } else {
      // The data header's counters; its lengths and sizes have checks of
      // their own that stop a run before anything is read.
      for (std::size_t at = 25; at < 45; ++at) files[fkData].at(at) = random();
      for (std::size_t at = 55; at < 59; ++at) files[fkData].at(at) = random();
      for (std::size_t at = 25; at < 400; ++at) files[fkIndex].at(at) = random();
      for (std::size_t at = 25; at < 34; ++at) files[fkBlob].at(at) = random();
    }
    std::uint64_t total = 0;
    for (const TFileKind kind : {fkData, fkIndex, fkBlob}) {
      WriteFile(Path(kind), files[kind]);
      total += files[kind].size();
    }
    for (const bool verifyOnly : {true, false}) {
      testing::Pipe report;
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const long before = usage.ru_maxrss;
        try {
          TLog log;
          Run(verifyOnly, log);
        } catch (...) {
          // A refusal is an answer too; only its cost is measured here.
        }
        getrusage(RUSAGE_SELF, &usage);
        const std::int64_t grown = std::int64_t{usage.ru_maxrss - before} * 1024;
        const ssize_t written = write(report.fd[1], &grown, sizeof grown);
        _exit(written == sizeof grown ? 0 : 1);
      }
      std::int64_t grown = -1;
      EXPECT_EQ(read(report.fd[0], &grown, sizeof grown), ssize_t(sizeof grown));
      EXPECT_EQ(testing::WaitChild(child), 0);
      EXPECT_GE(grown, 0);
      EXPECT_LE(std::uint64_t(grown), 4 * total + (std::uint64_t{16} << 20))
          << (verifyOnly ? "verify" : "repair") << " grew by " << grown << " bytes";
    }
  }
}

}  // namespace
}  // namespace quarix
