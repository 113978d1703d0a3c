// A new primary index is built in the index file alone, like a secondary
// one: the records stay where they are, violating records go only when the
// caller lets the alteration go on, and a stop puts the old index file back.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cursor_test_helpers.h"
#include "engine/cursor/maintenance/table_maintenance.h"

namespace quarix {

namespace {

// The reply side of the data-lost callback. Alter passes Answer as the function and this object as
// its data pointer, so the object has to outlive the alteration. The last flag of the callback is
// left as it came.
struct TLosses {
  int calls = 0;
  bool keepGoing = true;
  static void Answer(void* data, std::uint8_t cause, std::string_view, bool& go, bool&) {
    auto* self = static_cast<TLosses*>(data);
    ++self->calls;
    EXPECT_EQ(cause, dlKeyViolation);
    go = self->keepGoing;
  }
};

// Each case starts from the same 40 records and two snapshots of the files. Alter and Sound use
// short-lived exclusive cursors of their own, so no case holds the table open between steps.
class AlterPrimaryReindexTest : public CursorTest {
 protected:
  // Id 1..40, Nombre "N<id>", Grupo id % 4.
  static TTableDefinition Cuentas(std::vector<std::int16_t> primary) {
    // Field numbers count from 1, so {2} makes Nombre the primary and {3} makes it Grupo. The
    // primary is unique, which is why Grupo, with only four values, loses records.
    return MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 20}, {"Grupo", ftInteger}},
                          {{"", std::move(primary), true}, {"PorNombre", {2}}});
  }

  void SetUp() override {
    CursorTest::SetUp();
    CreateTable("Cuentas", Cuentas({1}));
    auto c = Open("Cuentas");
    TRecordBuffer r(*c);
    for (int i = 1; i <= 40; ++i) {
      r.Clear();
      r.Int("Id", i).Text("Nombre", "N" + std::to_string(i)).Int("Grupo", i % 4);
      c->AppendRecord(r.Span());
    }
    data = DataBytes();
    index = Bytes("Cuentas.idx");
  }

  void Alter(const TTableDefinition& d, TLosses* losses) {
    auto c = std::make_unique<TDataCursor>(*directory);
    c->SetTableName("Cuentas");
    c->SetExclusive(true);
    if (losses != nullptr) c->SetDataLostCallback(&TLosses::Answer, losses);
    TTableMaintenance::For(*c)->AlterTable(d, false, false, true);
  }

  bool Sound() {
    auto c = std::make_unique<TDataCursor>(*directory);
    c->SetTableName("Cuentas");
    c->SetExclusive(true);
    return TTableMaintenance::For(*c)->VerifyTable();
  }

  // The Ids in the order of the index (empty name: the primary).
  std::vector<std::int32_t> Order(const std::string& indexName) {
    auto c = Open("Cuentas");
    c->SetIndexName(indexName);
    std::vector<std::int32_t> ids;
    TRecordBuffer r(*c);
    c->SetToBegin();
    while (c->GetNextRecord(r.Span()) == 0) ids.push_back(r.GetInt("Id"));
    return ids;
  }

  std::vector<char> Bytes(const std::string& file) const {
    std::ifstream in(folder.File(file), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<char> DataBytes() const {
    std::vector<char> bytes = Bytes("Cuentas.dat");
    // The second fill below ends at byte 71, so a shorter file is returned as it is. A missing
    // file reads as an empty vector.
    if (bytes.size() < 71) return bytes;
    // The change counter and update time are blanked because they may move although no record did.
    std::fill_n(bytes.begin(), 4, 0);
    std::fill_n(bytes.begin() + 63, 8, 0);
    return bytes;
  }

  std::vector<char> data;
  std::vector<char> index;
};

}  // namespace

TEST_F(AlterPrimaryReindexTest, ANewPrimaryIsBuiltInTheIndexFileAlone) {
  Alter(Cuentas({2}), nullptr);
  EXPECT_EQ(DataBytes(), data);
  EXPECT_FALSE(std::filesystem::exists(folder.File("Cuentas.dbk")));
  // The replaced index file is kept beside the table, byte for byte as it was before the
  // alteration.
  EXPECT_EQ(Bytes("Cuentas.ibk"), index);
  EXPECT_TRUE(Sound());
  const std::vector<std::int32_t> byName = Order("");
  ASSERT_EQ(byName.size(), 40u);
  // Names sort as text: "N1", "N10" and "N11" come before "N2".
  EXPECT_EQ((std::vector<std::int32_t>(byName.begin(), byName.begin() + 3)),
            (std::vector<std::int32_t>{1, 10, 11}));
  EXPECT_EQ(Order("PorNombre"), byName);
  // Back to the table's own RecordID primary.
  TTableDefinition own = Cuentas({1});
  // An empty descriptor in the first slot names no fields, which leaves the table ordered by
  // RecordID.
  own.Indexes[0] = TIndexDesc{};
  Alter(own, nullptr);
  EXPECT_EQ(DataBytes(), data);
  EXPECT_TRUE(Sound());
  const std::vector<std::int32_t> byRecordID = Order("");
  // An empty list would count as sorted, so the size is checked first. The Ids were appended
  // ascending, so RecordID order is also Id order.
  ASSERT_EQ(byRecordID.size(), 40u);
  EXPECT_TRUE(std::is_sorted(byRecordID.begin(), byRecordID.end()));
}

TEST_F(AlterPrimaryReindexTest, RecordsThatViolateTheNewPrimaryGoWhenTheCallerGoesOn) {
  TLosses losses;
  Alter(Cuentas({3}), &losses);
  // Forty records share four Grupo values, so 4 stay and 36 are reported, one call for each. Id 4
  // leads the new primary because its Grupo is 4 % 4 = 0.
  EXPECT_EQ(losses.calls, 36);
  EXPECT_TRUE(Sound());
  // The first record of each group stays.
  EXPECT_EQ(Order(""), (std::vector<std::int32_t>{4, 1, 2, 3}));
  // The secondary index must have dropped the same 36 records as the primary.
  EXPECT_EQ(Order("PorNombre"), (std::vector<std::int32_t>{1, 2, 3, 4}));
}

TEST_F(AlterPrimaryReindexTest, AStopPutsTheOldPrimaryBack) {
  TLosses losses;
  losses.keepGoing = false;
  Alter(Cuentas({3}), &losses);
  // The first violation ends the alteration, so the other 35 are never asked about.
  EXPECT_EQ(losses.calls, 1);
  // Even the record that was reported as violating must still be in the data file.
  EXPECT_EQ(DataBytes(), data);
  EXPECT_EQ(Bytes("Cuentas.idx"), index);
  EXPECT_TRUE(Sound());
  EXPECT_EQ(Order("").size(), 40u);
}

}  // namespace quarix
