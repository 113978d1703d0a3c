// The file-format version the table component reports for tables written
// byte by byte in the older formats, before and after their upgrade: the
// start-up check decides on this text whether the upgrade window opens.
#include <fstream>
#include <string>
#include <vector>

#include "components_test_helpers.h"
#include "engine/components/quarix_table.h"
#include "engine/cursor/maintenance/old_format_reader.h"
#include "engine/cursor/old_table_writer.h"

namespace quarix {

namespace {

using namespace testing_old;

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Empresas: Codigo integer (primary), Nombre string(30); two rows.
TOldTable OldEmpresas(std::uint8_t version) {
  TOldTable t;
  t.Version = version;
  t.Fields = {{"Codigo", ftInteger, 0, 0, 0, false, 0, "", "", ""},
              {"Nombre", ftString, 0, 30, 0, false, 0, "", "", ""}};
  t.Indexes = {{"", {1}, true}};
  const auto record = [](std::int32_t id, std::int32_t codigo, const std::string& nombre) {
    TOldRecord r;
    r.RecordID = id;
    r.Values = {{LE<std::int32_t>(codigo), ""}, {Text(nombre, 31), ""}};
    return r;
  };
  t.Records = {record(1, 2, "Asesoria Norte"), record(2, 1, "Talleres Sur")};
  return t;
}

class TableVersionTest : public ComponentsTest {
 protected:
  std::string InstallOld(const std::string& table, std::uint8_t version) {
    const TOldFiles files = WriteOldTable(OldEmpresas(version));
    WriteBytes(folder.File(table + ".dat"), files.Data);
    WriteBytes(folder.File(table + ".idx"), files.Index);
    if (!files.Blob.empty()) WriteBytes(folder.File(table + ".blb"), files.Blob);
    return folder.File(table + ".dat");
  }
};

}  // namespace

TEST_F(TableVersionTest, OldFormatTablesReportTheirVersionUntilUpgraded) {
  struct Case {
    std::uint8_t Version;
    const char* Text;
  };
  for (const Case& c :
       {Case{kOldVersion100, "1.00"}, Case{kOldVersion102, "1.02"}, Case{kOldVersion104, "1.04"},
        Case{kOldVersion108, "1.08"}, Case{kOldVersion200, "2.00"}, Case{kOldVersion300, "3.00"}}) {
    SCOPED_TRACE(c.Text);
    const std::string name = "Empresas" + std::to_string(c.Version);
    const std::string path = InstallOld(name, c.Version);
    const std::string before = TempFolder::Read(path);

    TQuarixTable t;
    t.SetDatabaseName(folder.path());
    t.SetTableName(name);
    EXPECT_EQ(t.GetTableVersion(), c.Text);
    EXPECT_LT(t.GetTableVersion(), std::string("4")) << "the start-up check asks for an upgrade";
    EXPECT_FALSE(t.Active());
    EXPECT_EQ(t.DatabaseFlags(), 0);
    EXPECT_EQ(TempFolder::Read(path), before) << "reading the version writes nothing";

    t.SetExclusive(true);
    t.UpgradeTable();
    EXPECT_EQ(t.GetTableVersion(), "4.00");
    EXPECT_FALSE(t.GetTableVersion() < std::string("4"));
  }
}

// The version comes from the data file's header alone: a damaged index does
// not stand in the way, and an open table answers through its own cursor.
TEST_F(TableVersionTest, TheVersionIsReadFromTheHeaderWithoutOpeningTheTable) {
  {
    TQuarixTable current;
    current.SetDatabaseName(folder.path());
    current.SetTableName("Actual");
    current.FieldDefs().Add("Codigo", db::ftInteger, 0, true);
    current.CreateTable();
    TQuarixTable holder;
    holder.SetDatabaseName(folder.path());
    holder.SetTableName("Actual");
    holder.Open();
    TQuarixTable t;
    t.SetDatabaseName(folder.path());
    t.SetTableName("Actual");
    EXPECT_EQ(t.GetTableVersion(), "4.00") << "a table open elsewhere";
    EXPECT_EQ(holder.GetTableVersion(), "4.00") << "the open table's own cursor";
  }
  // An old table cannot be opened before its upgrade, and its index may be
  // past reading: the version still comes from the data file.
  const std::string path = InstallOld("Empresas", kOldVersion300);
  WriteBytes(folder.File("Empresas.idx"), {0x01, 0x02, 0x03});
  TQuarixTable t;
  t.SetTableName(path);
  EXPECT_EQ(t.GetTableVersion(), "3.00");

  TQuarixTable missing;
  missing.SetDatabaseName(folder.path());
  missing.SetTableName("NoExiste");
  EXPECT_THROW(missing.GetTableVersion(), EQuarixEngineError);
  EXPECT_EQ(missing.DatabaseFlags(), 0);
}

}  // namespace quarix
