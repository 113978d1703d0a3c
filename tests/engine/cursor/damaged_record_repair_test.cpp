// Repair of a record whose bytes changed without its hash: each field that
// no longer holds a value of its type is set NULL and named in the log, the
// other fields keep their bytes, and a record whose fields all pass keeps
// every value. Damage is written into the data file as a torn write would
// leave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/core/format/record_layout.h"
#include "platform/db/bcd.h"
#include "platform/db/date_time.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace quarix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Has to match the names given in SetUp: each one is looked up there for its place in the record,
// and the read-back at the end of the test checks each one for NULL.
const std::vector<std::string> kFields = {"Code",  "Nombre", "Base1",   "Tipo",    "Deducible1",
                                          "Fecha", "Hora",   "Momento", "Importe", "Memo"};

// SetUp builds the table through a cursor and notes where records and fields lie, then closes it.
// From there the test works on whole file images and opens the table afresh for each verify,
// repair or read.
class DamagedRecordRepairTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    TTableDefinition d = MakeDefinition({{"Code", ftInteger},
                                         {"Nombre", ftString, 20},
                                         {"Base1", ftFloat, 0, fstMoney},
                                         {"Tipo", ftFloat},
                                         {"Deducible1", ftBoolean},
                                         {"Fecha", ftDate},
                                         {"Hora", ftTime},
                                         {"Momento", ftTimeStamp},
                                         TFieldDef("Importe", ftBCD).WithScale(2),
                                         {"Memo", ftBlob}},
                                        {TIndexDef("", {1}), TIndexDef("PorFecha", {6})}, 1024);
    d.Info.BlobBlockSize = 512;
    CreateTable("libro", d);
    auto c = Open("libro", true);
    TRecordBuffer r(*c);
    // Three records, so that the damaged one, number 2, has an untouched neighbour on either side.
    for (int i = 1; i <= 3; ++i) {
      r.Clear();
      r.Int("Code", i).Text("Nombre", "Factura " + std::to_string(i));
      r.Float("Base1", 100.25 * i).Float("Tipo", 21.0).Bool("Deducible1", i % 2 == 0);
      std::int32_t date = 0;
      TDateTime day = 0;
      ASSERT_TRUE(TryEncodeDate(2024, 3, i, day));
      ASSERT_TRUE(DateTimeToStoredDate(day, date));
      // Milliseconds since midnight: nine o'clock plus i, so record 2 holds 32400002. The
      // timestamp below is the stored day times the milliseconds of a day, plus this time.
      const std::int32_t time = 9 * 3600 * 1000 + i;
      const double stamp = static_cast<double>(date) * static_cast<double>(kMSecsPerDay) + time;
      // 12345 hundredths times i, so record 2 gets 246.90. Multiplying by the scale before
      // dividing by 100 keeps the cents in integer arithmetic.
      const TBcd amount = CurrencyToBCD(12345 * kCurrencyScale / 100 * i, 2);
      c->PutFieldValue(r.Field("Fecha"), r.Span(), reinterpret_cast<const std::uint8_t*>(&date));
      c->PutFieldValue(r.Field("Hora"), r.Span(), reinterpret_cast<const std::uint8_t*>(&time));
      c->PutFieldValue(r.Field("Momento"), r.Span(), reinterpret_cast<const std::uint8_t*>(&stamp));
      c->PutFieldValue(r.Field("Importe"), r.Span(), amount.data());
      r.Null("Memo");
      c->AppendRecord(r.Span());
    }
    // File names and layout are taken while the cursor still has the table open.
    TDataTable& table = c->Table();
    dataPath = table.DataFileName();
    indexPath = table.IndexFileName();
    firstRecord = table.DataFile().GetFirstBufferOffset();
    recordLength = table.GetRecordSize();
    for (const std::string& name : kFields) {
      const TFieldDesc& desc = c->FieldDescByName(name);
      // RecordOffset points at the field's null flag; the value starts one byte later, and
      // PhysicalSize does not count the flag.
      offset[name] = desc.RecordOffset;
      size[name] = desc.PhysicalSize;
    }
    c->CloseCursor(false);
  }

  // False when the run met damage, even if it repaired it; true only when there was nothing to
  // report.
  bool Run(bool verifyOnly, TLog& log) { return RunRepair(*directory, "libro", verifyOnly, log); }

 public:
  // The value bytes of a field of a record in the data file's image.
  std::uint8_t* Value(Bytes& data, const std::string& field, int record = 2) {
    // The + 1 steps over the null flag, so index -1 on the result is the flag itself. The method
    // is public because the damage lambdas are written inside a class derived from the fixture and
    // call it through a reference to the fixture, where a protected member is out of reach.
    return data.data() + RecordStart(record) + offset.at(field) + 1;
  }

 protected:
  std::size_t RecordStart(int record) const {
    // Records count from 1 and lie end to end, so RecordStart(3) is also the end of record 2.
    return static_cast<std::size_t>(firstRecord + std::uint64_t(record - 1) * recordLength);
  }

  std::string dataPath;
  std::string indexPath;
  std::uint64_t firstRecord = 0;
  std::uint32_t recordLength = 0;
  std::map<std::string, std::uint32_t> offset;
  std::map<std::string, std::uint32_t> size;
};

const std::string kHead = "Checksum for physical record # 2 (logical record ID of 2) is invalid";

TEST_F(DamagedRecordRepairTest, InvalidFieldsAreSetNullAndNamedTheRestIsKeptByteForByte) {
  struct TCase {
    const char* What;
    std::function<void(DamagedRecordRepairTest&, Bytes&)> Damage;
    // In the order the log names them, since the expected line is compared whole.
    std::vector<std::string> Nulled;
  };
  // Copied bytewise, as a value inside a record need not be aligned for a double.
  auto storeDouble = [](std::uint8_t* at, double value) { std::memcpy(at, &value, 8); };
  // Each case damages record 2 only. An invalid value can be subtle: the BCD byte 0xC5 holds the
  // digits 12 and 5, and 1.69e128 is finite but refused for money, while a plain float may hold
  // 3.5e300.
  const std::vector<TCase> cases = {
      {"money that is not a number",
       [&](DamagedRecordRepairTest& t, Bytes& d) {
         storeDouble(t.Value(d, "Base1"), std::numeric_limits<double>::quiet_NaN());
       },
       {"Base1"}},
      {"money beyond any amount",
       [&](DamagedRecordRepairTest& t, Bytes& d) { storeDouble(t.Value(d, "Base1"), 1.69e128); },
       {"Base1"}},
      {"infinite float",
       [&](DamagedRecordRepairTest& t, Bytes& d) {
         storeDouble(t.Value(d, "Tipo"), std::numeric_limits<double>::infinity());
       },
       {"Tipo"}},
      {"Boolean of 7",
       [](DamagedRecordRepairTest& t, Bytes& d) { t.Value(d, "Deducible1")[0] = 7; },
       {"Deducible1"}},
      {"null flag of 2",
       [](DamagedRecordRepairTest& t, Bytes& d) { t.Value(d, "Nombre")[-1] = 2; },
       {"Nombre"}},
      {"date before year 1",
       [](DamagedRecordRepairTest& t, Bytes& d) { StoreLE<std::int32_t>(t.Value(d, "Fecha"), 0); },
       {"Fecha"}},
      {"time past the end of the day",
       [](DamagedRecordRepairTest& t, Bytes& d) {
         // Times count from 0, so the length of a day is already one past its last millisecond.
         StoreLE<std::int32_t>(t.Value(d, "Hora"), static_cast<std::int32_t>(kMSecsPerDay));
       },
       {"Hora"}},
      {"negative timestamp",
       [&](DamagedRecordRepairTest& t, Bytes& d) { storeDouble(t.Value(d, "Momento"), -5.0); },
       {"Momento"}},
      {"BCD digit of 12",
       [](DamagedRecordRepairTest& t, Bytes& d) { t.Value(d, "Importe")[2] = 0xC5; },
       {"Importe"}},
      {"BLOB reference past the BLOB file",
       [](DamagedRecordRepairTest& t, Bytes& d) {
         // A BLOB field counts as zero in the hash: the text beside it is
         // what shows the record was touched.
         t.Value(d, "Nombre")[0] = 'X';
         // Memo was stored as NULL; its flag must say a value is present for the reference to
         // count as one.
         t.Value(d, "Memo")[-1] = 1;
         StoreLE<std::int32_t>(t.Value(d, "Memo"), 999999);
       },
       {"Memo"}},
      {"money and Boolean together",
       [&](DamagedRecordRepairTest& t, Bytes& d) {
         storeDouble(t.Value(d, "Base1"), -std::numeric_limits<double>::infinity());
         // The high byte of a 16-bit Boolean: record 2 held 1, which becomes 0x0101, or 257.
         t.Value(d, "Deducible1")[1] = 1;
       },
       {"Base1", "Deducible1"}},
      // Text takes any bytes, and so does a plain float of any finite size.
      {"garbage text and a huge plain float",
       [&](DamagedRecordRepairTest& t, Bytes& d) {
         // The 20 characters and the byte after them, so the text is left with no terminating
         // zero.
         std::memset(t.Value(d, "Nombre"), 0xA7, 21);
         storeDouble(t.Value(d, "Tipo"), 3.5e300);
       },
       {}},
  };
  const Bytes sound = ReadFile(dataPath);
  const Bytes soundIndex = ReadFile(indexPath);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    Bytes damaged = sound;
    c.Damage(*this, damaged);
    WriteFile(dataPath, damaged);

    std::string names;
    for (const std::string& name : c.Nulled) names += (names.empty() ? "" : ", ") + name;
    // With no nulled fields this text is meaningless, and both lines built below leave it out.
    const std::string fields = (c.Nulled.size() == 1 ? "field " : "fields ") + names;
    TLog verify;
    EXPECT_FALSE(Run(true, verify));
    const std::string verifyLine =
        kHead + " and the data is most likely corrupted" +
        (c.Nulled.empty()
             ? ""
             : ", " + fields +
                   (c.Nulled.size() == 1 ? " holds an invalid value" : " hold invalid values"));
    EXPECT_TRUE(verify.Has(verifyLine)) << verify.All();
    EXPECT_EQ(ReadFile(dataPath), damaged) << "verify wrote to the data file";

    TLog repair;
    EXPECT_FALSE(Run(false, repair));
    const std::string repairLine =
        c.Nulled.empty()
            ? kHead + ", every field holds a valid value: values kept and checksum renewed"
            : kHead + " and the data is corrupted, " + fields + " set to null and checksum renewed";
    EXPECT_TRUE(repair.Has(repairLine)) << repair.All();
    TLog clean;
    EXPECT_TRUE(Run(true, clean)) << clean.All();

    // Byte for byte: the nulled fields are all zero, every other field of
    // the record is as the damage left it, and the other records are as
    // they were.
    const Bytes after = ReadFile(dataPath);
    ASSERT_EQ(after.size(), damaged.size());
    // Built from the damaged image, not the sound one: damage that still reads as a valid value
    // has to survive the repair.
    Bytes expected(damaged.begin() + static_cast<std::ptrdiff_t>(RecordStart(2)),
                   damaged.begin() + static_cast<std::ptrdiff_t>(RecordStart(3)));
    for (const std::string& name : c.Nulled)
      std::fill_n(expected.begin() + offset.at(name), size.at(name) + 1, 0);
    const Bytes stored(after.begin() + static_cast<std::ptrdiff_t>(RecordStart(2)),
                       after.begin() + static_cast<std::ptrdiff_t>(RecordStart(3)));
    // The header is left out here because the repair renews the checksum; its first nine bytes are
    // compared separately below.
    EXPECT_TRUE(std::equal(stored.begin() + kRecordHeaderSize, stored.end(),
                           expected.begin() + kRecordHeaderSize));
    EXPECT_TRUE(std::equal(stored.begin(), stored.begin() + 9, expected.begin()));
    for (const int other : {1, 3}) {
      EXPECT_TRUE(
          std::equal(after.begin() + static_cast<std::ptrdiff_t>(RecordStart(other)),
                     after.begin() + static_cast<std::ptrdiff_t>(RecordStart(other) + recordLength),
                     sound.begin() + static_cast<std::ptrdiff_t>(RecordStart(other))))
          << "record " << other;
    }

    // The record reads back through the primary index with NULL where the
    // field was invalid.
    auto cursor = Open("libro", true);
    TRecordBuffer r(*cursor);
    r.Int("Code", 2);
    // One buffer serves as key and result: Code goes in, and the whole record comes back over it.
    // Code is damaged in no case, so the key still finds the record.
    ASSERT_TRUE(cursor->FindRecordKey(r.Span(), r.Span()));
    for (const std::string& name : kFields) {
      const bool nulled = std::find(c.Nulled.begin(), c.Nulled.end(), name) != c.Nulled.end();
      // Memo is NULL in every case, either as stored or because the repair cleared it.
      EXPECT_EQ(r.IsNull(name), nulled || name == "Memo") << name;
    }
    cursor->CloseCursor(false);
    // The index goes back with the data, since a nulled Fecha also changes its key in PorFecha.
    // The cursor is closed first, as it holds the table exclusively.
    WriteFile(dataPath, sound);
    WriteFile(indexPath, soundIndex);
  }
}

}  // namespace
}  // namespace quarix
