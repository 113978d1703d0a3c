// Damaged field descriptors: verify never calls such a table sound, and
// repair either mends the descriptor from what the rest of the file says,
// so that every record reads back whole, or refuses with 8961 and leaves
// every file byte for byte as it found it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/format/data_header.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/field_desc.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace quarix {
namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<std::uint8_t>;

// A file that cannot be opened reads as empty, so one that has vanished shows up as changed when
// compared with its earlier bytes.
TBytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole file, so that writing fewer bytes also makes it shorter, as the cut-file
// damage needs.
void WriteBytes(const std::string& path, const TBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Offsets inside one stored descriptor.
constexpr std::size_t kTypeByte = 164;
constexpr std::size_t kCompressionByte = 479;
constexpr std::size_t kComputedByte = 480;

// Fields count from 1 and their descriptors follow the header without gaps: field 3 starts two
// descriptors after it.
std::size_t DescAt(int field) { return kDataHeaderSize + std::size_t(field - 1) * kFieldDescSize; }

constexpr int kRecords = 60;

// Every field of a record as bytes, the BLOB as its value.
using TRow = std::vector<TBytes>;

// Builds one sound table and keeps both its files' bytes and its rows. Each damage starts again
// from those bytes, and a mended table is measured against those rows.
class DescriptorDamageTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    TTableDefinition d = MakeDefinition({{"Id", ftInteger},
                                         {"Nombre", ftString, 20},
                                         {"Activo", ftBoolean},
                                         {"Importe", ftFloat},
                                         {"Memo", ftBlob, 0, fstMemo},
                                         {"Nota", ftString, 10}},
                                        {{"", {1}}});
    // Index 4 is field 5, Memo. The compression damage later writes 131 over this 3, which is 3
    // with the top bit set.
    d.Fields[4].CompressionLevel = 3;
    CreateTable("Facturas", d);
    auto c = Open("Facturas");
    const int memo = c->FieldDescByName("Memo").FieldNo;
    for (int i = 1; i <= kRecords; ++i) {
      TRecordBuffer r(*c);
      r.Int("Id", i).Text("Nombre", "Cliente " + std::to_string(i)).Bool("Activo", i % 2 == 0);
      r.Float("Importe", i * 12.5).Text("Nota", "n" + std::to_string(i));
      // Every third record has a memo, 20 of the 60, with lengths from 703 to 760 bytes. The BLOB
      // is opened and filled before the append and freed only after it.
      if (i % 3 == 0) {
        const std::string text(700 + i, static_cast<char>('a' + i % 26));
        c->Blobs().OpenBlob(memo, r.Span(), false, false, kBlobOpenWrite);
        c->Blobs().PutBlob(memo, r.Span(), false, TBytes(text.begin(), text.end()), 0);
      }
      c->AppendRecord(r.Span());
      if (i % 3 == 0) c->Blobs().FreeBlob(memo, r.Span(), false);
    }
    c->CloseCursor(false);
    for (const char* ext : {".dat", ".idx", ".blb"}) original[ext] = ReadBytes(Path(ext));
    // Read while the table is still sound: this is what every mended table must give back.
    rows = ReadRows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRecords));
  }

  std::string Path(const std::string& ext) const { return folder.path() + "/Facturas" + ext; }

  // Rows are keyed by Id, so the comparison does not depend on the order in which a repaired table
  // returns them.
  std::map<std::int32_t, TRow> ReadRows() {
    std::map<std::int32_t, TRow> out;
    auto c = Open("Facturas");
    TRecordBuffer r(*c);
    while (c->GetNextRecord(r.Span()) == QUARIX_NONE) {
      TRow row;
      for (int f = 1; f <= 6; ++f) {
        const TFieldValue v = c->GetFieldValue(f, r.Span());
        if (c->FieldDescByNumber(f).FieldType == ftBlob) {
          // OpenBlob answers the length of the BLOB, which sizes the buffer that GetBlob then
          // fills.
          TBytes value(c->Blobs().OpenBlob(f, r.Span(), false, false, kBlobOpenRead));
          c->Blobs().GetBlob(f, r.Span(), false, value, 0);
          c->Blobs().FreeBlob(f, r.Span(), false);
          row.push_back(value);
        } else {
          row.emplace_back(v.IsNull ? TBytes{} : TBytes(v.Bytes.begin(), v.Bytes.end()));
        }
      }
      out[r.GetInt("Id")] = row;
    }
    c->CloseCursor(false);
    return out;
  }

  // Verifies or repairs through a new exclusive cursor and answers what RepairTable says. Messages
  // are added to log line by line; the callback gets its address, so log must outlive the cursor.
  bool Run(bool verifyOnly, std::string& log) {
    TDataCursor c(*directory);
    c.SetTableName("Facturas");
    c.SetExclusive(true);
    c.SetLogCallback(
        [](void* data, std::string_view text) {
          *static_cast<std::string*>(data) += std::string(text) + "\n";
        },
        &log);
    return TTableMaintenance::For(c)->RepairTable(verifyOnly);
  }

  std::map<std::string, TBytes> original;
  std::map<std::int32_t, TRow> rows;
};

struct TDamage {
  const char* Name;
  // Changes a copy of the .dat bytes in memory; the index and BLOB files are never damaged.
  std::function<void(TBytes& data)> Apply;
  // What a sound repair must do: mend (every record back) or refuse.
  bool Mendable;
};

TEST_F(DescriptorDamageTest, RepairMendsFromTheLayoutOrRefusesAndVerifyNeverCallsItSound) {
  // Three damages must be mended and two refused. The cut keeps the first two descriptors and half
  // of the third, and loses everything after that.
  const std::vector<TDamage> damages = {
      {"string type byte out of the type table", [](TBytes& d) { d[DescAt(2) + kTypeByte] = 108; },
       true},
      {"Boolean retyped to Float", [](TBytes& d) { d[DescAt(3) + kTypeByte] = ftFloat; }, false},
      {"computed flag on a stored field", [](TBytes& d) { d[DescAt(3) + kComputedByte] = 1; },
       true},
      {"BLOB compression byte of 131", [](TBytes& d) { d[DescAt(5) + kCompressionByte] = 131; },
       true},
      {"file cut inside the descriptors",
       [](TBytes& d) { d.resize(DescAt(3) + kFieldDescSize / 2); }, false},
  };
  for (const TDamage& damage : damages) {
    SCOPED_TRACE(damage.Name);
    // All three files are put back, not just the .dat, because the repair of the previous damage
    // may have rewritten any of them.
    for (const auto& [ext, bytes] : original) WriteBytes(Path(ext), bytes);
    TBytes data = original[".dat"];
    damage.Apply(data);
    WriteBytes(Path(".dat"), data);

    std::string log;
    // Stays false when verify raises an error, so both a negative answer and QUARIX_HEADERCORRUPT
    // count as not calling the table sound.
    bool sound = false;
    try {
      sound = Run(true, log);
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QUARIX_HEADERCORRUPT) << e.what();
    }
    EXPECT_FALSE(sound) << log;

    // Taken after verify and just before repair, so the comparison below shows what a refused
    // repair changed.
    std::map<std::string, TBytes> damaged;
    for (const char* ext : {".dat", ".idx", ".blb"}) damaged[ext] = ReadBytes(Path(ext));
    log.clear();
    bool refused = false;
    try {
      // The answer is not used here; the second verify and the rows read back decide whether the
      // repair worked.
      Run(false, log);
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QUARIX_HEADERCORRUPT) << e.what();
      refused = true;
    }
    if (refused) {
      EXPECT_FALSE(damage.Mendable) << log;
      for (const char* ext : {".dat", ".idx", ".blb"})
        EXPECT_TRUE(ReadBytes(Path(ext)) == damaged[ext]) << ext << " changed by a refusal";
      // A refused table is still damaged, so there is nothing to verify or read back.
      continue;
    }
    EXPECT_TRUE(damage.Mendable) << "repaired what it should have refused:\n" << log;
    log.clear();
    EXPECT_TRUE(Run(true, log)) << log;
    // Compares every field of all 60 records, memo contents included.
    EXPECT_EQ(ReadRows(), rows);
  }
}

}  // namespace
}  // namespace quarix
