// Source tables opened by their names: a folder, the in-memory database,
// and on a server session a server database reached through the server's
// hooks, its read right checked before anything opens.
#include "engine/cursor/cursor_test_helpers.h"
#include "sql_test_helpers.h"

namespace quarix {

namespace {

struct TServerLog {
  std::string Folder;
  std::vector<std::pair<std::string, int>> Checks;
  bool Refuse = false;
};

void ResolveDatabase(void* data, std::string_view name, std::string& directory, std::size_t) {
  if (name == "ventas") directory = static_cast<TServerLog*>(data)->Folder;
}

void CheckRight(void* data, TDataDirectory* directory, std::uint8_t right) {
  auto* log = static_cast<TServerLog*>(data);
  log->Checks.emplace_back(directory->DatabaseName(), right);
  if (log->Refuse) RaiseError(QUARIX_SQLEXEC, {.Message = "refused"});
}

void MakeTable(TDataDirectory& directory, const std::string& name) {
  TDataTable& table = directory.CreateTable(
      name, "", false, MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 10}}));
  directory.CloseTable(table, false, false, false, false);
}

class ServerSourceTables : public SqlTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine.SetEngineType(TEngineType::etServer));
    SqlTest::SetUp();
    log.Folder = folder.path();
    session->SetResolveDatabaseHook(&log, ResolveDatabase);
    session->SetCheckRightsHook(&log, CheckRight);
    MakeTable(*directory, "t");
  }
  TServerLog log;
};

}  // namespace

TEST_F(ServerSourceTables, AServerDatabaseOpensThroughTheHookAfterTheReadRight) {
  TDataQuery& q = Parse("SELECT * FROM ventas\\t");
  q.OpenSourceTables();
  TSourceTable& t = *q.SourceTables[0];
  ASSERT_NE(t.Cursor, nullptr);
  EXPECT_TRUE(t.Cursor->IsOpen());
  EXPECT_TRUE(t.Cursor->ReadOnly());
  EXPECT_EQ(t.Directory->DatabaseName(), "ventas");
  EXPECT_EQ(t.Directory->DirectoryPath(), folder.path() + "/");
  ASSERT_EQ(log.Checks.size(), 1u);
  EXPECT_EQ(log.Checks[0], (std::pair<std::string, int>{"ventas", 0}));
}

TEST_F(ServerSourceTables, ARefusedRightOpensNothing) {
  log.Refuse = true;
  TDataQuery& q = Parse("SELECT * FROM ventas\\t");
  EXPECT_THROW(q.OpenSourceTables(), EQuarixEngineError);
  EXPECT_EQ(q.SourceTables[0]->Cursor, nullptr);
  EXPECT_EQ(session->DirectoryCount(), 1u);
}

TEST_F(ServerSourceTables, AnUnknownDatabaseIsRefusedWithNoDatabase) {
  TDataQuery& q = Parse("SELECT * FROM nosuch\\t");
  try {
    q.OpenSourceTables();
    FAIL() << "opened";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_REMOTENODB);
    EXPECT_EQ(e.ErrorInfo().DatabaseName, "nosuch");
  }
  EXPECT_TRUE(log.Checks.empty());
  EXPECT_EQ(q.SourceTables[0]->Cursor, nullptr);
}

TEST_F(SqlTest, LocalSourceTablesOpenInTheirFolderOrInMemory) {
  MakeTable(*directory, "Clientes");
  TDataDirectory* memory = session->OpenDataDirectory("Memory", "", false, false, false);
  MakeTable(*memory, "m");
  TDataQuery& q = Parse("SELECT * FROM clientes c, MEMORY/m EXCLUSIVE");
  q.LiveRequested = true;
  q.OpenSourceTables();
  EXPECT_EQ(q.SourceTables[0]->Order, 1);
  EXPECT_EQ(q.SourceTables[1]->Order, 2);
  EXPECT_FALSE(q.SourceTables[0]->Cursor->ReadOnly());
  EXPECT_TRUE(q.SourceTables[1]->Cursor->Exclusive());
  EXPECT_TRUE(q.SourceTables[1]->Directory->IsMemory());
  EXPECT_EQ(q.LocaleId, q.SourceTables[0]->Cursor->GetLocaleID());

  TDataQuery& missing = Parse("SELECT * FROM nosuch");
  EXPECT_THROW(missing.OpenSourceTables(), EQuarixEngineError);
  session->CloseDataDirectory(memory);
}

}  // namespace quarix
