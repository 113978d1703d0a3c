// A server killed in the middle of a write can leave a table whose index
// lacks the last records: the next start finds its running mark, verifies
// the tables, repairs that one before anybody is served, and says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/cursor/maintenance/table_maintenance.h"
#include "remote_cursor_fixture.h"
#include "server_launcher.h"

namespace quarix::testing {
namespace {

bool Sound(const std::string& database) {
  TLocalDiario local(database);
  TDataCursor verify(*local.Directory);
  verify.SetTableName("Diario");
  verify.SetExclusive(true);
  return TTableMaintenance::For(verify)->VerifyTable();
}

TEST(UncleanStop, ATableLeftUnsoundIsRepairedAtTheNextStartAndTakesAppends) {
  TDiarioDatabase db(5);
  const std::string index = db.Database + "/Diario.idx";
  const std::string saved = db.Folder.File("Diario.idx.antes");
  std::filesystem::copy_file(index, saved);
  {
    TLocalDiario local(db.Database);
    auto cursor = local.Open();
    TRecordBuffer r(*cursor);
    for (std::int32_t n = 6; n <= 10; ++n) {
      FillDiarioRow(r, n);
      cursor->AppendRecord(r.Span());
    }
  }
  // The index writes of the last appends cut off: records without keys.
  std::filesystem::copy_file(saved, index, std::filesystem::copy_options::overwrite_existing);
  ASSERT_FALSE(Sound(db.Database));

  TServerProcess daemon(db.Folder.path());
  const std::string mark = daemon.ConfigFile() + ".running";
  {
    // What the killed server left behind.
    std::ofstream left(mark);
  }
  ASSERT_TRUE(daemon.Start());
  {
    TRemoteDiario remote(daemon.MainPort());
    auto diario = remote.Open();
    TRecordBuffer r(*diario);
    FillDiarioRow(r, 11);
    diario->AppendRecord(r.Span());
    EXPECT_EQ(diario->GetRecordCount(), 11);
  }
  EXPECT_TRUE(std::filesystem::exists(mark));
  EXPECT_EQ(daemon.Stop(), 0);
  const std::string log = daemon.ReadLog();
  EXPECT_NE(log.find("The server did not stop cleanly"), std::string::npos) << log;
  EXPECT_NE(log.find("Table Diario of database Empresa was left unsound by an unclean stop: "
                     "Indexes do not match record data"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Table Diario of database Empresa repaired: "), std::string::npos) << log;
  // A clean stop takes the mark away, and the next start checks nothing.
  EXPECT_FALSE(std::filesystem::exists(mark));
  EXPECT_TRUE(Sound(db.Database));
  ASSERT_TRUE(daemon.Start());
  EXPECT_EQ(daemon.Stop(), 0);
  const std::string again = daemon.ReadLog();
  EXPECT_EQ(again.find("did not stop cleanly", log.size()), std::string::npos) << again;
}

}  // namespace
}  // namespace quarix::testing
