// An index file emptied or cut short (a power failure, a full disk) holds
// the only definitions of the table's secondary indexes. Opening the table
// refuses it with the index error and leaves the file as it is; verify
// says the table needs a repair and changes nothing; the repair makes the
// index anew and says which definitions were lost with the file, by the
// names anything still holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/format/index_format.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace quarix {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kRecords = 120;
constexpr std::uint32_t kPageSize = 1024;

class CutIndexFileTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable("libro",
                MakeDefinition(
                    {{"Code", ftInteger}, {"Nombre", ftString, 20}, {"Ciudad", ftString, 20}},
                    {TIndexDef("", {1}), TIndexDef("PorNombre", {2}), TIndexDef("PorCiudad", {3})},
                    static_cast<std::int32_t>(kPageSize)));
    auto c = Open("libro", true);
    TRecordBuffer r(*c);
    for (int i = 1; i <= kRecords; ++i) {
      r.Clear();
      r.Int("Code", i).Text("Nombre", "N" + std::to_string(i * 7 % 31));
      r.Text("Ciudad", "C" + std::to_string(i % 5));
      c->AppendRecord(r.Span());
    }
    indexPath = c->Table().IndexFileName();
    backupPath = std::filesystem::path(indexPath)
                     .replace_extension(GetEngine().TableIndexBackupExtension)
                     .string();
    c->CloseCursor(false);
    sound = ReadFile(indexPath);
    ASSERT_GT(sound.size(), kIndexFirstPageOffset + 4 * kPageSize);
  }

  bool Run(bool verifyOnly, TLog& log) { return RunRepair(*directory, "libro", verifyOnly, log); }

  std::string indexPath;
  std::string backupPath;
  Bytes sound;
};

const std::string kNeedsRepair =
    "Index file empty or shorter than its header, the table needs a repair";
const std::string kMadeAnew = "Index file empty or shorter than its header, made anew; ";

TEST_F(CutIndexFileTest, OpenRefusesItVerifyReportsItRepairSaysWhatWasLost) {
  struct TCase {
    const char* What;
    std::size_t Size;
    bool Backup;
    // The verify line, when the open for verify is refused; the repair's
    // line about the definitions, empty when none were lost.
    std::string Verify;
    std::string Lost;
    std::uint32_t SecondariesAfter;
  };
  const std::size_t firstPage = kIndexFirstPageOffset;
  const std::size_t pages = (sound.size() - firstPage) / kPageSize;
  const std::vector<TCase> cases = {
      {"emptied", 0, false, kNeedsRepair,
       kMadeAnew + "any secondary index definitions it held were lost with it", 0},
      {"emptied, with a backup of the index file", 0, true, kNeedsRepair,
       kMadeAnew +
           "secondary index definitions lost with it: PorNombre, PorCiudad (named by the index "
           "backup)",
       0},
      {"cut inside its header", 300, false, kNeedsRepair,
       kMadeAnew + "2 secondary index definitions lost with it, named nowhere", 0},
      // The cut falls after the name of the second secondary index.
      {"cut inside the second definition", kIndexHeaderSize + 2 * kIndexDescSize + 20, false, "",
       "Index file cut inside its index definitions; secondary index definitions lost with it: "
       "PorCiudad",
       1},
      {"cut before the first definition", kIndexHeaderSize + kIndexDescSize, false, "",
       "Index file cut inside its index definitions; 2 secondary index definitions lost with it, "
       "named nowhere",
       0},
      {"half of the pages cut off", firstPage + pages / 2 * kPageSize, false, "", "", 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const Bytes cut(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(c.Size));
    WriteFile(indexPath, cut);
    std::filesystem::remove(backupPath);
    if (c.Backup) WriteFile(backupPath, sound);

    // Refused, and left as it is: nothing may stand in for the definitions.
    TDataCursor plain(*directory);
    plain.SetTableName("libro");
    try {
      plain.OpenCursor();
      ADD_FAILURE() << "the table opened";
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QUARIX_INDEXCORRUPT);
    }
    EXPECT_EQ(ReadFile(indexPath), cut);
    EXPECT_EQ(std::filesystem::exists(backupPath), c.Backup);

    TLog verify;
    EXPECT_FALSE(Run(true, verify));
    if (!c.Verify.empty()) EXPECT_TRUE(verify.Has(c.Verify)) << verify.All();
    if (c.Verify.empty() && !c.Lost.empty()) EXPECT_TRUE(verify.Has(c.Lost)) << verify.All();
    EXPECT_EQ(ReadFile(indexPath), cut) << "verify changed the index file";

    TLog repair;
    EXPECT_FALSE(Run(false, repair));
    if (c.Lost.empty())
      EXPECT_FALSE(repair.Mentions("lost with it")) << repair.All();
    else
      EXPECT_TRUE(repair.Has(c.Lost)) << repair.All();

    TLog clean;
    EXPECT_TRUE(Run(true, clean)) << clean.All();
    auto cursor = Open("libro");
    EXPECT_EQ(cursor->GetRecordCount(), kRecords);
    EXPECT_EQ(cursor->Table().GetIndexCount(), c.SecondariesAfter);
    cursor->CloseCursor(false);
    WriteFile(indexPath, sound);
  }
}

}  // namespace
}  // namespace quarix
