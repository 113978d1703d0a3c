// The table component's upgrade and repair of closed tables named by their
// full path, as the repair tool runs them: old-format tables written byte by
// byte are upgraded with the engine's log passed on, a current table is left
// alone, and a table another process holds open is refused untouched.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "components_test_helpers.h"
#include "engine/components/quarix_table.h"
#include "engine/core/child_process.h"
#include "engine/core/error_codes.h"
#include "engine/cursor/maintenance/old_format_reader.h"
#include "engine/cursor/old_table_writer.h"

namespace quarix {

namespace {

using namespace testing_old;

// Nombre string(20), Numero integer (primary); three live records and one
// deleted, in the given old format version.
TOldTable OldClientes(std::uint8_t version) {
  // Indexes name their fields by position counted from 1, so {2} makes Numero the primary key.
  // Each name takes 21 bytes in the record, one more than the declared length of 20.
  TOldTable t;
  t.Version = version;
  t.Fields = {{"Nombre", ftString, 0, 20, 0, false, 0, "", "", ""},
              {"Numero", ftInteger, 0, 0, 0, false, 0, "", "", ""}};
  t.Indexes = {{"", {2}, true}};
  const auto record = [](std::int32_t id, const std::string& name, std::int32_t numero) {
    TOldRecord r;
    r.RecordID = id;
    r.Values = {{Text(name, 21), ""}, {LE<std::int32_t>(numero), ""}};
    return r;
  };
  t.Records = {record(1, "Garcia", 30), record(2, "Lopez", 10), record(3, "Ruiz", 20)};
  // Lopez has the lowest Numero, 10, and lies between live records. A deleted record carried over
  // by an upgrade would therefore show up first in Names.
  t.Records[1].Deleted = true;
  t.Records.push_back(record(4, "Perez", 40));
  return t;
}

// Replaces whatever the file held before. The stream closes on return, so a table opened
// afterwards finds the bytes in the file.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// never scanned. An empty prefix matches any text.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// Gives the engine's error code, or 0 if the action throws nothing. Any other standard exception
// fails the test on the spot and gives -1, so it can't pass for a success.
TErrorCode EngineCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EQuarixEngineError& e) {
    return e.ErrorCode();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not an engine error: " << e.what();
    return -1;
  }
  return 0;
}

// Puts old-format tables into the test's folder and reads tables back through a fresh component,
// so the checks rest on what the files hold and not on the state of the component that upgraded
// them.
class UpgradeTableTest : public ComponentsTest {
 protected:
  void InstallOld(const std::string& table, std::uint8_t version) {
    const TOldFiles files = WriteOldTable(OldClientes(version));
    WriteBytes(folder.File(table + ".dat"), files.Data);
    WriteBytes(folder.File(table + ".idx"), files.Index);
    // A table has a blob file only if the writer produced bytes for one.
    if (!files.Blob.empty()) WriteBytes(folder.File(table + ".blb"), files.Blob);
  }

  // Names of the rows in primary-index order.
  std::vector<std::string> Names(const std::string& path) {
    TQuarixTable t;
    t.SetTableName(path);
    t.Open();
    std::vector<std::string> names;
    for (t.First(); !t.Eof(); t.Next()) names.push_back(t.FieldByName("Nombre")->AsString());
    return names;
  }
};

}  // namespace

TEST_F(UpgradeTableTest, OldTablesNamedByFullPathUpgradeWithTheirLog) {
  for (const std::uint8_t version : {kOldVersion100, kOldVersion200, kOldVersion300}) {
    SCOPED_TRACE(int(version));
    // The version number makes each name unique, so the tables of earlier rounds stay in the
    // folder without being overwritten.
    const std::string name = "Clientes" + std::to_string(version);
    InstallOld(name, version);
    const std::string path = folder.File(name + ".dat");

    TQuarixTable t;
    t.SetTableName(path);
    EXPECT_EQ(t.DatabaseName(), folder.path() + "/") << "the path sets the folder";
    EXPECT_EQ(t.TableName(), name + ".dat");
    t.SetExclusive(true);
    std::vector<std::string> log;
    int steps = 0;
    t.OnUpgradeLog = [&](db::TComponent* sender, const std::string& line) {
      EXPECT_EQ(sender, &t);
      log.push_back(line);
    };
    t.OnUpgradeProgress = [&](db::TComponent*, const std::string&, std::uint16_t) { ++steps; };
    t.UpgradeTable();
    // Stops the test here if nothing was logged, since front() and back() need at least one line.
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(StartsWith(log.front(), "Upgrade of table ")) << log.front();
    EXPECT_TRUE(StartsWith(log.back(), "Upgrade of table ")) << log.back();
    EXPECT_NE(log.back().find(" completed at "), std::string::npos) << log.back();
    EXPECT_GT(steps, 0);
    EXPECT_EQ(t.GetTableVersion(), "4.00");
    EXPECT_EQ(t.DatabaseFlags(), 0);

    // By Numero the live rows run Ruiz 20, Garcia 30, Perez 40, which differs from their stored
    // order. This shows that the index was rebuilt as well as the records, and that Lopez stayed
    // deleted.
    EXPECT_EQ(Names(path), (std::vector<std::string>{"Ruiz", "Garcia", "Perez"}));
  }
}

TEST_F(UpgradeTableTest, ACurrentTableIsLeftAsItIsAndAnOpenOneIsRefused) {
  {
    // The component lives only in this block, so the table is closed before its bytes are taken
    // for the comparison.
    TQuarixTable t;
    t.SetTableName(folder.File("Diario.dat"));
    t.FieldDefs().Add("Nombre", db::ftString, 20);
    t.CreateTable();
    t.Open();
    t.Append();
    t.FieldByName("Nombre")->SetAsVariant(std::string("Uno"));
    t.Post();
  }
  const std::string before = TempFolder::Read(folder.File("Diario.dat"));
  TQuarixTable t;
  t.SetTableName(folder.File("Diario.dat"));
  t.SetExclusive(true);
  std::vector<std::string> log;
  t.OnUpgradeLog = [&](db::TComponent*, const std::string& line) { log.push_back(line); };
  t.UpgradeTable();
  // One line and no more: the engine reports that there is nothing to do and starts no upgrade.
  // The check also guards log[0] below.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("is already at the highest table version"), std::string::npos) << log[0];
  EXPECT_EQ(TempFolder::Read(folder.File("Diario.dat")), before);

  t.Open();
  // Both calls must throw while this same component has the table open, and the row must still be
  // there after the close.
  EXPECT_THROW(t.UpgradeTable(), std::exception) << "only a closed table";
  EXPECT_THROW(t.RepairTable(false), std::exception);
  t.Close();
  EXPECT_EQ(Names(folder.File("Diario.dat")), std::vector<std::string>{"Uno"});
}

TEST_F(UpgradeTableTest, ATableOpenInAnotherProcessIsNotRepairedNorChanged) {
  {
    TQuarixTable current;
    current.SetTableName(folder.File("Actual.dat"));
    current.FieldDefs().Add("Nombre", db::ftString, 20);
    current.CreateTable();
  }
  // Fork copies the whole process, so the engine is shut down first and the child doesn't start
  // with a copy of an active one.
  engine->SetActive(false);
  testing::Pipe commands, replies;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The exit code tells the parent how the child fared: 30 if something threw, 31 if it received
    // anything but 'Q', 0 if all went well.
    int code = 30;
    try {
      TQuarixTable other;
      other.SetTableName(folder.File("Actual.dat"));
      other.Open();
      replies.Send('O');
      // Blocks with the table open until the parent has finished its checks. The component is
      // destroyed at the end of the try block, before the process exits.
      code = commands.Receive() == 'Q' ? 0 : 31;
    } catch (...) {
    }
    // Leaves at once, without running the exit handlers and static destructors copied from the
    // parent or going on with the test run.
    _exit(code);
  }
  // Only after this reply is the table known to be open in the child. Without the wait, the repair
  // could get in first and succeed.
  ASSERT_EQ(replies.Receive(), 'O');
  const std::string before = TempFolder::Read(folder.File("Actual.dat"));
  TQuarixTable t;
  t.SetTableName(folder.File("Actual.dat"));
  t.SetExclusive(true);
  const TErrorCode code = EngineCodeOf([&] { t.RepairTable(false); });
  EXPECT_EQ(code, QUARIX_TABLEOPEN);
  EXPECT_EQ(t.DatabaseFlags(), 0);
  // A current table needs no upgrade: the engine says so and writes
  // nothing, whoever holds it open.
  std::vector<std::string> log;
  t.OnUpgradeLog = [&](db::TComponent*, const std::string& line) { log.push_back(line); };
  t.UpgradeTable();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("is already at the highest table version"), std::string::npos) << log[0];
  EXPECT_EQ(TempFolder::Read(folder.File("Actual.dat")), before);
  commands.Send('Q');
  // Waiting for the child to end, and not just sending 'Q', makes sure that its hold on the table
  // is gone before the repair is tried again.
  EXPECT_EQ(testing::WaitChild(child), 0);
  std::vector<int> percents;
  t.OnRepairProgress = [&](db::TComponent*, const std::string&, std::uint16_t percent) {
    percents.push_back(percent);
  };
  EXPECT_TRUE(t.RepairTable(false)) << "works once the other process let go";
  ASSERT_FALSE(percents.empty());
  // Takes the highest percentage reported and not the last, so the test doesn't depend on the
  // order of the reports.
  EXPECT_EQ(*std::max_element(percents.begin(), percents.end()), 100);
}

}  // namespace quarix
