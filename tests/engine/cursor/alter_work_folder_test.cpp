// Where an alteration that copies the records builds its work table: the
// session's private folder, or the table's own folder when the engine keeps
// work tables with the data; either way the table ends up in its folder
// and no work file is left behind.
#include <filesystem>
#include <set>
#include <string>

#include "cursor_test_helpers.h"
#include "engine/cursor/maintenance/table_maintenance.h"

namespace quarix {

namespace {

// What a folder holds besides the directory's lock file.
std::set<std::string> TableFiles(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() != ".lck") names.insert(entry.path().filename().string());
  return names;
}

class AlterWorkFolderTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    privateFolder = folder.File("Privada");
    std::filesystem::create_directory(privateFolder);
    session->SetPrivateDir(privateFolder + "/");
    CreateTable("Cuentas",
                MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 20}}, {{"", {1}, true}}));
    auto c = Open("Cuentas");
    TRecordBuffer r(*c);
    for (int i = 1; i <= 40; ++i) {
      r.Clear();
      r.Int("Id", i).Text("Nombre", "N" + std::to_string(i));
      c->AppendRecord(r.Span());
    }
  }

  // Alters Cuentas to carry one more field, noting what each folder holds
  // while the records are copied.
  void AlterWithAField() {
    TTableDefinition d = MakeDefinition(
        {{"Id", ftInteger}, {"Nombre", ftString, 20}, {"Importe", ftInteger}}, {{"", {1}, true}});
    auto c = std::make_unique<TDataCursor>(*directory);
    c->SetTableName("Cuentas");
    c->SetExclusive(true);
    c->SetProgressCallback(&AlterWorkFolderTest::Seen, this);
    TTableMaintenance::For(*c)->AlterTable(d, true, true, false);
  }

  static void Seen(void* data, std::uint16_t) {
    auto* self = static_cast<AlterWorkFolderTest*>(data);
    self->duringPrivate = TableFiles(self->privateFolder);
    self->duringOwn = TableFiles(self->folder.path());
  }

  void ExpectAlteredInPlace() {
    EXPECT_TRUE(TableFiles(privateFolder).empty());
    EXPECT_EQ(TableFiles(folder.path()),
              (std::set<std::string>{"Cuentas.dat", "Cuentas.idx", "Privada"}));
    auto c = Open("Cuentas");
    EXPECT_EQ(c->GetRecordCount(), 40);
    EXPECT_EQ(c->GetFieldCount(), 3);
  }

  std::string privateFolder;
  std::set<std::string> duringPrivate;
  std::set<std::string> duringOwn;
};

}  // namespace

TEST_F(AlterWorkFolderTest, TheWorkTableIsBuiltInThePrivateFolder) {
  engine.CreateTempTablesInDatabase = false;
  AlterWithAField();
  EXPECT_EQ(duringPrivate.size(), 2u);  // the work table's data and index files
  EXPECT_EQ(duringOwn.size(), 3u);      // Cuentas.dat, Cuentas.idx, Privada
  ExpectAlteredInPlace();
}

TEST_F(AlterWorkFolderTest, TheEngineSettingKeepsItInTheTablesFolder) {
  engine.CreateTempTablesInDatabase = true;
  AlterWithAField();
  EXPECT_TRUE(duringPrivate.empty());
  EXPECT_EQ(duringOwn.size(), 5u);
  ExpectAlteredInPlace();
}

TEST_F(AlterWorkFolderTest, ASessionWithoutAPrivateFolderKeepsItWithTheData) {
  engine.CreateTempTablesInDatabase = false;
  session->SetPrivateDir("");
  AlterWithAField();
  EXPECT_TRUE(duringPrivate.empty());
  EXPECT_EQ(duringOwn.size(), 5u);
  ExpectAlteredInPlace();
}

}  // namespace quarix
