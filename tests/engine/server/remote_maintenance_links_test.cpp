// Table maintenance through the server when things go wrong: a link lost
// after a request left, an old table to upgrade, a damaged index to repair,
// a long alter reporting progress, and a copy into a database the user may
// only read.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/data_table.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/data_header.h"
#include "engine/core/format/index_format.h"
#include "engine/core/remote/request_codes.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "remote_cursor_fixture.h"
#include "tcp_proxy.h"

namespace quarix::server {
namespace {

using quarix::testing::CodeOf;
using quarix::testing::TLocalDiario;
using quarix::testing::TRemoteDiario;
using quarix::testing::TTcpProxy;
using RemoteMaintenanceLinks = quarix::testing::RemoteCursor;
namespace fs = std::filesystem;

std::vector<char> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void CopyTableFiles(const fs::path& from, const fs::path& to, const std::string& table) {
  for (const char* extension : {".dat", ".idx", ".blb"})
    if (fs::exists(from / (table + extension)))
      fs::copy_file(from / (table + extension), to / (table + extension),
                    fs::copy_options::overwrite_existing);
}

// The log lines and the stepped progress of one run; a line's clock time
// differs between two runs and is left out.
struct TMaintenanceLog {
  std::vector<std::string> Lines;
  int Steps = 0;
  void Watch(TDataCursor& cursor) {
    cursor.SetLogCallback(
        [](void* data, std::string_view line) {
          static_cast<TMaintenanceLog*>(data)->Lines.emplace_back(
              line.substr(0, line.rfind(" at ")));
        },
        this);
    cursor.SetSteppedProgressCallback(
        [](void* data, std::string_view, std::uint16_t) {
          ++static_cast<TMaintenanceLog*>(data)->Steps;
        },
        this);
  }
};

// Server callbacks that reached the session, as its trace records them.
struct TCallbackFrames {
  int Count = 0;
  static void Hook(void* data, const TRemoteTraceRecord& record) {
    if (record.Kind == 4 && record.ReplyCode == QUARIX_REMOTECALLBACK)
      ++static_cast<TCallbackFrames*>(data)->Count;
  }
};

// An open served whose reply the link lost is asked again on the same
// server cursor, which is already open: the answer is the cursor as opened.
TEST_F(RemoteMaintenanceLinks, AnOpenWhoseReplyWasLostIsAnsweredWhenAskedAgain) {
  TTcpProxy proxy(port);
  TRemoteDiario remote(proxy.Port());
  proxy.DropReplyOf(REQUEST_OPENCURSOR);
  auto cursor = remote.Open();
  EXPECT_EQ(proxy.CountRequests(REQUEST_OPENCURSOR), 2u);
  EXPECT_EQ(cursor->GetRecordCount(), kRows);
  TRecordBuffer r(*cursor);
  EXPECT_EQ(cursor->GetNextRecord(r.Span()), QUARIX_NONE);
}

// A request that only reads is sent again after the link drops under it;
// one that changes the table is not, and the caller hears that the outcome
// is unknown while the session works on.
TEST_F(RemoteMaintenanceLinks, OnlyReadingRequestsAreRepeatedAfterALostLink) {
  TTcpProxy proxy(port);
  TRemoteDiario remote(proxy.Port());
  {
    auto cursor = remote.Open();
    TTableMaintenance::For(*cursor)->CopyTable("", "Copia", true, false);
    TTableMaintenance::For(*cursor)->CopyTable("", "Segunda", true, false);
  }

  struct TRead {
    std::uint16_t Code;
    std::function<void()> Run;
  };
  auto open = remote.Open();
  TDataCursor closed(*remote.Directory);
  closed.SetTableName("Diario");
  const TRead reads[] = {
      {REQUEST_GETDATAHEADER, [&] { EXPECT_EQ(closed.GetDataHeader().RecordCount, kRows); }},
      {REQUEST_TABLEEXISTS,
       [&] { EXPECT_TRUE(remote.Directory->TableExists("Copia", false, false)); }},
      {REQUEST_TABLESIZE, [&] { EXPECT_GT(open->TableSize(), 0); }},
      {REQUEST_TEXTINDEXPARAMS, [&] { EXPECT_GT(open->TextIndex().GetStopWords().Count(), 0u); }},
  };
  for (const TRead& read : reads) {
    SCOPED_TRACE(read.Code);
    const std::size_t before = proxy.CountRequests(read.Code);
    proxy.DropAfterRequest(read.Code);
    EXPECT_EQ(CodeOf(read.Run), QUARIX_NONE);
    EXPECT_EQ(proxy.CountRequests(read.Code), before + 2);
  }
  open.reset();

  // Changes: each ran once on the server, and the caller gets 11276.
  {
    auto copia = std::make_unique<TDataCursor>(*remote.Directory);
    copia->SetTableName("Copia");
    copia->SetExclusive(true);
    copia->OpenCursor();
    proxy.DropReplyOf(REQUEST_EMPTYTABLE);
    EXPECT_EQ(CodeOf([&] { TTableMaintenance::For(*copia)->EmptyTable(); }), QUARIX_REMOTECOMMLOST);
    EXPECT_EQ(proxy.CountRequests(REQUEST_EMPTYTABLE), 1u);
  }
  {
    // The server may still be finishing the request, and its cursor holds
    // the table exclusively until the session closes it.
    std::int32_t count = -1;
    for (int i = 0; i < 500 && count != 0; ++i) {
      try {
        TDataCursor copia(*local->Directory);
        copia.SetTableName("Copia");
        copia.OpenCursor();
        count = copia.GetRecordCount();
      } catch (const EQuarixEngineError&) {
      }
      if (count != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(count, 0);
  }
  TDataCursor segunda(*remote.Directory);
  segunda.SetTableName("Segunda");
  proxy.DropReplyOf(REQUEST_RENAMETABLE);
  EXPECT_EQ(CodeOf([&] { TTableMaintenance::For(segunda)->RenameTable("Tercera"); }),
            QUARIX_REMOTECOMMLOST);
  EXPECT_EQ(proxy.CountRequests(REQUEST_RENAMETABLE), 1u);
  EXPECT_TRUE(remote.Directory->TableExists("Tercera", false, false));
  EXPECT_FALSE(remote.Directory->TableExists("Segunda", false, false));

  // A link lost before the request left: it goes once the link is back.
  proxy.DropConnections();
  TDataCursor tercera(*remote.Directory);
  tercera.SetTableName("Tercera");
  TTableMaintenance::For(tercera)->DeleteTable();
  EXPECT_EQ(proxy.CountRequests(REQUEST_DELETETABLE), 1u);
  EXPECT_FALSE(local->Directory->TableExists("Tercera", false, false));
}

// A table of the oldest format upgraded through the server: the same log
// as a local upgrade, stepped progress, and the records readable remotely.
TEST_F(RemoteMaintenanceLinks, UpgradesAnOldTableAsALocalUpgradeDoes) {
  const fs::path golden = fs::path(QUINTARAL_TEST_DIR) / ".." / "cursor" / "old_format_golden";
  const fs::path mine = db->Folder.File("Local");
  fs::create_directory(mine);
  for (const fs::path& folder : {mine, fs::path(db->Database)})
    for (const char* extension : {".dat", ".idx", ".blb"})
      fs::copy_file(golden / (std::string("v0") + extension),
                    folder / (std::string("Viejo") + extension));

  TMaintenanceLog localLog, remoteLog;
  {
    TLocalDiario oracle(mine.string());
    TDataCursor cursor(*oracle.Directory);
    cursor.SetTableName("Viejo");
    cursor.SetExclusive(true);
    localLog.Watch(cursor);
    TTableMaintenance::For(cursor)->UpgradeTable(true, true);
  }
  TRemoteDiario remote(port);
  TDataCursor cursor(*remote.Directory);
  cursor.SetTableName("Viejo");
  cursor.SetExclusive(true);
  EXPECT_EQ(CodeOf([&] { cursor.OpenCursor(); }), QUARIX_OLDVERSION);
  EXPECT_EQ(cursor.GetDataHeader().Version, 0);
  remoteLog.Watch(cursor);
  TTableMaintenance::For(cursor)->UpgradeTable(true, true);
  ASSERT_FALSE(localLog.Lines.empty());
  EXPECT_EQ(remoteLog.Lines, localLog.Lines);
  EXPECT_GT(remoteLog.Steps, 0);
  EXPECT_EQ(remoteLog.Steps, localLog.Steps);
  EXPECT_EQ(FileBytes(fs::path(db->Database) / "Viejo.dup"), FileBytes(golden / "v0.dat"));
  cursor.OpenCursor();
  EXPECT_EQ(cursor.GetRecordCount(), 3);
  EXPECT_EQ(cursor.GetTableVersion(), "4.00");
}

// An index page overwritten with rubbish: the repair through the server
// logs what a local repair of the same files logs, gives its result, and
// without log and stepped progress no callback comes before the result.
TEST_F(RemoteMaintenanceLinks, RepairsABrokenIndexPageAsALocalRepairDoes) {
  fs::path indexPath;
  std::uint64_t at = 0;
  std::size_t pageSize = 0;
  {
    auto cursor = local->Open();
    TDataTable& table = cursor->Table();
    indexPath = table.IndexFileName();
    pageSize = static_cast<std::size_t>(table.GetIndexPageSize());
    at = kIndexFirstPageOffset + std::uint64_t(table.GetIndexRootPage(0) - 1) * pageSize;
  }
  std::vector<char> index = FileBytes(indexPath);
  ASSERT_GE(index.size(), at + pageSize);
  std::fill_n(index.begin() + static_cast<std::ptrdiff_t>(at), pageSize, '\xA5');
  const fs::path mine = db->Folder.File("Local");
  fs::create_directory(mine);
  const auto damage = [&] {
    WriteBytes(indexPath, index);
    CopyTableFiles(db->Database, mine, "Diario");
  };
  damage();

  const auto repair = [](TDataDirectory& directory, TMaintenanceLog* log) {
    TDataCursor cursor(directory);
    cursor.SetTableName("Diario");
    cursor.SetExclusive(true);
    if (log != nullptr) log->Watch(cursor);
    return TTableMaintenance::For(cursor)->RepairTable(false);
  };
  TMaintenanceLog localLog, remoteLog;
  bool localResult;
  {
    TLocalDiario oracle(mine.string());
    localResult = repair(*oracle.Directory, &localLog);
  }
  EXPECT_FALSE(localResult) << "the damage was not found";

  TRemoteDiario remote(port);
  remote.Session->RemoteSettings().Trace = true;
  TCallbackFrames frames;
  remote.Session->SetTraceHook(&frames, &TCallbackFrames::Hook);
  EXPECT_EQ(repair(*remote.Directory, &remoteLog), localResult);
  EXPECT_EQ(remoteLog.Lines, localLog.Lines);
  EXPECT_EQ(remoteLog.Steps, localLog.Steps);
  EXPECT_GT(frames.Count, 0);
  EXPECT_EQ(remote.Open()->GetRecordCount(), kRows);

  damage();
  frames.Count = 0;
  EXPECT_EQ(repair(*remote.Directory, nullptr), localResult);
  EXPECT_EQ(frames.Count, 0);
  TDataCursor verify(*remote.Directory);
  verify.SetTableName("Diario");
  verify.SetExclusive(true);
  EXPECT_TRUE(TTableMaintenance::For(verify)->VerifyTable());
}

// Narrowing a 40-character field over 5,000 rows: progress comes back in
// steps while the server's cursor copies, and only when it was wanted.
TEST_F(RemoteMaintenanceLinks, ALongAlterReportsProgressThroughTheServer) {
  constexpr std::int32_t kNames = 5000;
  const TTableDefinition wide = MakeDefinition(
      {TFieldDef("Codigo", ftInteger), TFieldDef("Nombre", ftString, 40)}, {TIndexDef("", {1})});
  {
    TDataCursor cursor(*local->Directory);
    cursor.SetTableName("Nombres");
    cursor.SetExclusive(true);
    TTableMaintenance::For(cursor)->CreateTable(wide, false);
    cursor.OpenCursor();
    TRecordBuffer r(cursor);
    for (std::int32_t n = 1; n <= kNames; ++n) {
      r.Clear();
      r.Int("Codigo", n);
      r.Text("Nombre", "Nombre largo del cliente numero " + std::to_string(n));
      cursor.AppendRecord(r.Span());
    }
  }
  const auto narrowed = [&](std::uint16_t size) {
    TTableDefinition d = wide;
    d.Fields[1].Size = size;
    SetPhysicalFieldSize(d.Fields[1]);
    return d;
  };

  TRemoteDiario remote(port);
  for (const bool wanted : {false, true}) {
    SCOPED_TRACE(wanted);
    std::vector<std::uint16_t> percents;
    int losses = 0;
    TDataCursor cursor(*remote.Directory);
    cursor.SetTableName("Nombres");
    cursor.SetExclusive(true);
    cursor.SetProgressCallback(
        [](void* data, std::uint16_t percent) {
          static_cast<std::vector<std::uint16_t>*>(data)->push_back(percent);
        },
        &percents);
    // Every name is cut; the third question answers "stop asking".
    cursor.SetDataLostCallback(
        [](void* data, std::uint8_t cause, std::string_view field, bool&, bool& stopAsking) {
          EXPECT_EQ(cause, dlFieldConversion);
          EXPECT_EQ(field, "Nombre");
          stopAsking = ++*static_cast<int*>(data) == 3;
        },
        &losses);
    // Each pass copies every record: to 20 characters, then to 10.
    TTableMaintenance::For(cursor)->AlterTable(narrowed(wanted ? 10 : 20), true, wanted, true);
    EXPECT_EQ(losses, 3);
    if (!wanted) {
      EXPECT_TRUE(percents.empty());
      continue;
    }
    ASSERT_GT(percents.size(), 2u);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
  }
  TDataCursor cursor(*remote.Directory);
  cursor.SetTableName("Nombres");
  cursor.OpenCursor();
  EXPECT_EQ(cursor.GetRecordCount(), kNames);
  EXPECT_EQ(cursor.FieldDescByName("Nombre").Size, 10);
  TRecordBuffer r(cursor);
  ASSERT_EQ(cursor.GetNextRecord(r.Span()), QUARIX_NONE);
  EXPECT_EQ(r.GetText("Nombre"), "Nombre lar");
}

// While the server waits for the answer to a question, the client may ask
// for other things; what names the cursor in the middle of its alter is
// refused, the rest is served, and the answer then ends the alter.
TEST_F(RemoteMaintenanceLinks, RequestsDuringAQuestionLeaveTheBusyCursorAlone) {
  TRemoteDiario remote(port);
  TTableDefinition numbers = quarix::testing::DiarioDefinition();
  for (TFieldDesc& f : numbers.Fields)
    if (f.Name == "Concepto") {
      // No "Apunte n" converts to a number: the first record already asks.
      f.FieldType = ftInteger;
      f.Size = 0;
      SetPhysicalFieldSize(f);
    }
  struct TNested {
    TDataCursor* Cursor = nullptr;
    TRemoteDiario* Remote = nullptr;
    int Questions = 0;
    TErrorCode SameCursor = QUARIX_NONE;
    bool Exists = false;
    std::string Server;
  } nested;
  TDataCursor cursor(*remote.Directory);
  cursor.SetTableName("Diario");
  cursor.SetExclusive(true);
  nested.Cursor = &cursor;
  nested.Remote = &remote;
  cursor.SetDataLostCallback(
      [](void* data, std::uint8_t, std::string_view, bool& goOn, bool&) {
        auto* n = static_cast<TNested*>(data);
        ++n->Questions;
        n->SameCursor = CodeOf([&] { n->Cursor->GetDataHeader(); });
        n->Exists = n->Remote->Directory->TableExists("Diario", false, false);
        n->Server = n->Remote->Session->GetServerName();
        goOn = false;
      },
      &nested);
  TTableMaintenance::For(cursor)->AlterTable(numbers, true, false, true);
  EXPECT_EQ(nested.Questions, 1);
  EXPECT_EQ(nested.SameCursor, QUARIX_REMOTEINVREQUEST);
  EXPECT_TRUE(nested.Exists);
  EXPECT_EQ(nested.Server, "PRUEBAS");
  // Not altered, and the connection serves on.
  auto mine = local->Open();
  EXPECT_EQ(mine->FieldDescByName("Concepto").FieldType, ftString);
  EXPECT_EQ(remote.Open()->GetRecordCount(), kRows);
}

// A copy writes into its target database: the create right there is
// needed, whatever the user may do in the source.
TEST_F(RemoteMaintenanceLinks, ACopyNeedsTheCreateRightOnItsTarget) {
  TConfiguration& c = server->Configuration();
  for (const char* name : {"Lectura", "Abierta"}) {
    fs::create_directory(db->Folder.File(name));
    bool bad = false;
    ASSERT_TRUE(c.AddDatabase(name, "", db->Folder.File(name), bad));
  }
  ASSERT_TRUE(c.AddDatabaseUser("Lectura", "ana", quarix::testing::kReadRight));
  ASSERT_TRUE(c.AddDatabaseUser("Abierta", "ana", quarix::testing::kAllRights));
  TRemoteDiario remote(port);
  auto cursor = remote.Open();
  EXPECT_EQ(
      CodeOf([&] { TTableMaintenance::For(*cursor)->CopyTable("Lectura", "Copia", true, false); }),
      QUARIX_REMOTENOTAUTH);
  EXPECT_FALSE(fs::exists(fs::path(db->Folder.File("Lectura")) / "Copia.dat"));
  TTableMaintenance::For(*cursor)->CopyTable("Abierta", "Copia", true, false);
  EXPECT_TRUE(fs::exists(fs::path(db->Folder.File("Abierta")) / "Copia.dat"));
}

// A hook of the client that raises while the server waits for its answer
// stops the server's work as a "do not continue" would, and its own error
// reaches the caller; the connection is left ready for the next request.
TEST_F(RemoteMaintenanceLinks, AHookThatRaisesStopsTheServersWorkAndReachesTheCaller) {
  TRemoteDiario remote(port);
  TTableDefinition numbers = quarix::testing::DiarioDefinition();
  for (TFieldDesc& f : numbers.Fields)
    if (f.Name == "Concepto") {
      f.FieldType = ftInteger;
      f.Size = 0;
      SetPhysicalFieldSize(f);
    }
  struct THookError {};
  TDataCursor cursor(*remote.Directory);
  cursor.SetTableName("Diario");
  cursor.SetExclusive(true);
  cursor.SetDataLostCallback(
      [](void*, std::uint8_t, std::string_view, bool&, bool&) { throw THookError{}; }, nullptr);
  EXPECT_THROW(TTableMaintenance::For(cursor)->AlterTable(numbers, true, false, true), THookError);

  TDataCursor again(*remote.Directory);
  again.SetTableName("Diario");
  again.OpenCursor();
  EXPECT_EQ(again.FieldDescByName("Concepto").FieldType, ftString) << "the alter went on";
  EXPECT_EQ(again.GetRecordCount(), kRows);
}

}  // namespace
}  // namespace quarix::server
