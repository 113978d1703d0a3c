// Repair of a data file where a page write was lost or cut short: the disk
// holds zeros where records were. Zeros are no record, a record cut by the
// zeros is not passed off as sound, and every record repair cannot vouch
// for is named in the log, by its primary key where it has one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/engine/cursor/cursor_test_helpers.h"

namespace quarix {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kRecords = 200;

struct TRow {
  std::string Texto;
  double Importe = 0;
};

std::string TextOf(int id) { return "Asiento " + std::to_string(id) + " de caja"; }
double AmountOf(int id) { return 100.0 + id * 12.5; }

struct TDamage {
  const char* What;
  bool Keyed;
  // Damages the data file's bytes, given the first record's offset and the
  // record length.
  std::function<void(Bytes&, std::uint64_t, std::uint32_t)> Apply;
};

void PrintTo(const TDamage& damage, std::ostream* os) { *os << damage.What; }

void Zero(Bytes& b, std::uint64_t from, std::uint64_t to) {
  ASSERT_LE(to, b.size());
  std::memset(b.data() + from, 0, to - from);
}

class TornPageRepairTest : public CursorTest, public ::testing::WithParamInterface<TDamage> {
 protected:
  std::map<int, TRow> MakeTable(bool keyed) {
    const std::vector<TFieldDef> fields = {
        {"Id", ftInteger}, {"Texto", ftString, 30}, {"Importe", ftFloat, 0, fstMoney}};
    CreateTable("Caja", keyed ? MakeDefinition(fields, {TIndexDef("", {1})}, 1024)
                              : MakeDefinition(fields, {}, 1024));
    auto c = Open("Caja", true);
    TRecordBuffer r(*c);
    std::map<int, TRow> rows;
    for (int id = 1; id <= kRecords; ++id) {
      r.Clear();
      r.Int("Id", id).Text("Texto", TextOf(id)).Float("Importe", AmountOf(id));
      c->AppendRecord(r.Span());
      rows[id] = {TextOf(id), AmountOf(id)};
    }
    dataPath = c->Table().DataFileName();
    firstRecord = c->Table().DataFile().GetFirstBufferOffset();
    recordLength = c->Table().GetRecordSize();
    c->CloseCursor(false);
    return rows;
  }

  // Every record as it reads back, by Id; the number of records read.
  int ReadBack(std::map<int, TRow>& got, int& blank) {
    auto c = Open("Caja");
    TRecordBuffer r(*c);
    int count = 0;
    c->SetToBegin();
    while (c->GetNextRecord(r.Span()) == QUARIX_NONE) {
      ++count;
      const int id = r.GetInt("Id");
      double amount = 0;
      const TFieldValue v = c->GetFieldValue(r.Field("Importe"), r.Span());
      if (!v.IsNull) std::memcpy(&amount, v.Bytes.data(), sizeof amount);
      if (id == 0 && r.GetText("Texto").empty() && amount == 0) ++blank;
      got[id] = {r.GetText("Texto"), amount};
    }
    return count;
  }

  std::string dataPath;
  std::uint64_t firstRecord = 0;
  std::uint32_t recordLength = 0;
};

// Whether the log names record id: by its primary key when the table has
// one and the record was kept, else by its physical number (records are
// numbered as they were appended, so the number is the Id).
bool Named(const TLog& log, int id, bool byKey) {
  if (byKey) return log.Mentions("has primary key Id " + std::to_string(id));
  return log.Mentions("physical record # " + std::to_string(id) + " ") ||
         log.Mentions("Physical record # " + std::to_string(id) + " ");
}

TEST_P(TornPageRepairTest, ZerosAreNoRecordAndWhatCannotBeVouchedForIsNamed) {
  const TDamage& damage = GetParam();
  const std::map<int, TRow> rows = MakeTable(damage.Keyed);
  Bytes data = ReadFile(dataPath);
  damage.Apply(data, firstRecord, recordLength);
  WriteFile(dataPath, data);

  TLog verify;
  EXPECT_FALSE(RunRepair(*directory, "Caja", true, verify));
  TLog repair;
  EXPECT_FALSE(RunRepair(*directory, "Caja", false, repair));

  std::map<int, TRow> got;
  int blank = 0;
  const int count = ReadBack(got, blank);
  EXPECT_EQ(blank, 0) << "records made of zeros\n" << repair.All();
  EXPECT_EQ(count, static_cast<int>(got.size())) << "two records answer for one Id";
  EXPECT_EQ(got.count(0), 0u) << repair.All();
  int lost = 0;
  for (const auto& [id, row] : rows) {
    const auto found = got.find(id);
    if (found == got.end()) {
      ++lost;
      EXPECT_TRUE(Named(repair, id, false)) << "record " << id << " gone unnamed\n" << repair.All();
      EXPECT_TRUE(Named(verify, id, false)) << "verify passed over record " << id;
      continue;
    }
    if (found->second.Texto == row.Texto && found->second.Importe == row.Importe) continue;
    // A record kept with other values than it was written with must be
    // named so that the user can check it: by its key where it has one.
    EXPECT_TRUE(Named(repair, id, damage.Keyed))
        << "record " << id << " kept changed without being named\n"
        << repair.All();
    EXPECT_TRUE(Named(verify, id, damage.Keyed)) << "verify passed over record " << id;
  }
  EXPECT_GT(count, kRecords / 2);
  EXPECT_EQ(count + lost, kRecords);

  TLog after;
  EXPECT_TRUE(RunRepair(*directory, "Caja", true, after)) << after.All();
}

// The 4 KiB page of the file that starts at 8 KiB lies inside the record
// area and cuts a record at each of its edges.
constexpr std::uint64_t kPage = 8192;

INSTANTIATE_TEST_SUITE_P(
    Damages, TornPageRepairTest,
    ::testing::Values(
        TDamage{"PageZeroedKeyed", true,
                [](Bytes& b, std::uint64_t, std::uint32_t) { Zero(b, kPage, kPage + 4096); }},
        TDamage{"PageZeroedWithoutIndex", false,
                [](Bytes& b, std::uint64_t, std::uint32_t) { Zero(b, kPage, kPage + 4096); }},
        TDamage{
            "PageZeroedFromItsMiddle", true,
            [](Bytes& b, std::uint64_t, std::uint32_t) { Zero(b, kPage + 2048, kPage + 4096); }},
        TDamage{"RecordHalfZeroed", true,
                [](Bytes& b, std::uint64_t first, std::uint32_t length) {
                  const std::uint64_t record = first + 9 * std::uint64_t{length};
                  Zero(b, record + length / 2, record + length);
                }},
        TDamage{"RecordHalfZeroedWithoutIndex", false,
                [](Bytes& b, std::uint64_t first, std::uint32_t length) {
                  const std::uint64_t record = first + 9 * std::uint64_t{length};
                  Zero(b, record + length / 2, record + length);
                }}),
    [](const ::testing::TestParamInfo<TDamage>& info) { return std::string(info.param.What); });

}  // namespace
}  // namespace quarix
