// quarix-admin as a real process against a real quarix-server: its orders,
// its exit codes and the engine messages it prints, and what removing or
// disconnecting a data session does to a server that is serving it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/remote/request_codes.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "engine/server/configuration.h"
#include "remote_cursor_fixture.h"
#include "server_launcher.h"
#include "tests/engine/core/small_disk.h"
#include "wire_helper.h"

namespace quarix::server {
namespace {

using quarix::testing::CodeOf;
using quarix::testing::TDiarioDatabase;
using quarix::testing::TRemoteDiario;
using quarix::testing::TServerProcess;
using quarix::testing::TWireClient;
namespace fs = std::filesystem;

struct TRun {
  int Code = -1;
  std::string Out;
  std::string Err;
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(Out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the program with the connection options first and waits for it.
TRun RunAdmin(const TempFolder& folder, std::uint16_t port, std::vector<std::string> order,
              const std::string& user = "Admin", const std::string& password = "KPsuvex") {
  std::vector<std::string> args = {
      QUARIX_ADMIN_PROGRAM, "--port", std::to_string(port), "--user", user, "--password", password};
  args.insert(args.end(), order.begin(), order.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = folder.File("admin.out");
  const std::string err = folder.File("admin.err");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0) ::_exit(126);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  TRun run;
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return run;
  run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Out = ReadFile(out);
  run.Err = ReadFile(err);
  return run;
}

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

class QuarixAdmin : public ::testing::Test {
 public:
  TRun Admin(std::vector<std::string> order, const std::string& user = "Admin",
             const std::string& password = "KPsuvex") {
    return RunAdmin(db->Folder, daemon->AdminPort(), std::move(order), user, password);
  }
  // The line of `sessions` that names the handle, or empty.
  std::string SessionLine(std::uint32_t handle) {
    for (const auto& line : Admin({"sessions"}).Lines())
      if (line.rfind(std::to_string(handle) + " ", 0) == 0) return line;
    return {};
  }

 protected:
  void SetUp() override {
    db = std::make_unique<TDiarioDatabase>(50);
    daemon = std::make_unique<TServerProcess>(db->Folder.path());
    ASSERT_TRUE(daemon->Start());
  }
  void TearDown() override {
    // The daemon runs under the sanitizers: a fault or a leak is a failed
    // exit.
    if (daemon && daemon->Pid() > 0) {
      EXPECT_EQ(daemon->Stop(), 0);
    }
  }
  std::unique_ptr<TDiarioDatabase> db;
  std::unique_ptr<TServerProcess> daemon;
};

TEST_F(QuarixAdmin, OrdersChangeTheServerAndRefusalsPrintTheEngineMessage) {
  TRun run = Admin({"users"});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out, "Admin\nana\nlector\n");

  // A reserved name in any letter case fails before the folder is made.
  for (const char* name : {"Memory", "MEMORY", "mEmOrY"}) {
    run = Admin({"db", "add", name, db->Folder.File("nueva")});
    EXPECT_EQ(run.Code, 1) << name;
    EXPECT_TRUE(Contains(run.Err, "11293")) << run.Err;
  }
  EXPECT_FALSE(fs::exists(db->Folder.File("nueva")));
  run = Admin({"dbuser", "add", "NoExiste", "", "--rights", "read"});
  EXPECT_EQ(run.Code, 1);
  EXPECT_TRUE(Contains(run.Err, "11296 The database user name is either invalid or blank"))
      << run.Err;

  // A time-out that the server would raise to 60 without a word is refused.
  run = Admin({"config", "set", "--timeout", "10"});
  EXPECT_EQ(run.Code, 2);
  EXPECT_TRUE(Contains(run.Err, "--timeout: 10")) << run.Err;
  ASSERT_EQ(Admin({"config", "set", "--timeout", "60", "--max-dead", "5"}).Code, 0);
  run = Admin({"config", "show"});
  EXPECT_TRUE(Contains(run.Out, "Tiempo de espera: 60\n")) << run.Out;
  EXPECT_TRUE(Contains(run.Out, "Sesiones muertas máximas: 5\n")) << run.Out;
  {
    TConfiguration stored;
    stored.SetFileName(daemon->ConfigFile());
    stored.Load();
    EXPECT_EQ(stored.GetConfig().ConnectionTimeout, 60);
  }

  // A user with the right password who is no administrator.
  run = Admin({"users"}, "ana", "Secreto1");
  EXPECT_EQ(run.Code, 1);
  EXPECT_TRUE(Contains(run.Err, "11289 The user 'ana' is not authorized")) << run.Err;
  EXPECT_TRUE(
      Contains(daemon->ReadLog(), "WARN [12] Invalid admin login client=127.0.0.1 user=ana"));
  EXPECT_EQ(Admin({"users"}, "Admin", "mala").Code, 1);

  ASSERT_EQ(Admin({"user", "add", "pepe", "Clave9", "--description", "Gestión", "--admin"}).Code,
            0);
  ASSERT_EQ(Admin({"user", "modify", "pepe", "--max-connections", "4"}).Code, 0);
  run = Admin({"user", "show", "PEPE"});
  EXPECT_EQ(run.Out,
            "Usuario: PEPE\nContraseña: Clave9\nDescripción: Gestión\nAdministrador: sí\n"
            "Conexiones máximas: 4\n");
  ASSERT_EQ(
      Admin({"db", "add", "Ventas", db->Folder.File("ventas"), "--description", "Ventas"}).Code, 0);
  EXPECT_TRUE(fs::is_directory(db->Folder.File("ventas")));
  ASSERT_EQ(Admin({"dbuser", "add", "Ventas", "pepe", "--rights", "read,insert"}).Code, 0);
  ASSERT_EQ(Admin({"dbuser", "modify", "Ventas", "pepe", "--rights", "all"}).Code, 0);
  EXPECT_EQ(Admin({"dbuser", "show", "Ventas"}).Out, "pepe all\n");
  EXPECT_EQ(Admin({"dbs"}).Out, "Empresa\nVentas\n");
  ASSERT_EQ(Admin({"proc", "add", "Cierre", "--description", "Cierre del año"}).Code, 0);
  ASSERT_EQ(Admin({"procuser", "add", "Cierre", "pepe"}).Code, 0);
  EXPECT_EQ(Admin({"procuser", "show", "Cierre", "pepe"}).Out, "pepe execute\n");
  ASSERT_EQ(
      Admin({"event", "add", "Copia", "--kind", "weekly", "--days", "lun,jue", "--interval", "2",
             "--start-date", "2026-01-05", "--start-time", "02:00", "--end-time", "03:30"})
          .Code,
      0);
  run = Admin({"event", "show", "Copia"});
  EXPECT_TRUE(Contains(run.Out, "Tipo: weekly\n")) << run.Out;
  EXPECT_TRUE(Contains(run.Out, "Días: lun,jue\n")) << run.Out;
  EXPECT_TRUE(Contains(run.Out, "Horas: 02:00:00 a 03:30:00\n")) << run.Out;
  EXPECT_EQ(Admin({"events"}).Out, "Copia\n");
  EXPECT_EQ(Admin({"event", "delete", "Copia"}).Code, 0);
  EXPECT_EQ(Admin({"user", "delete", "pepe"}).Code, 0);
  run = Admin({"user", "delete", "pepe"});
  EXPECT_EQ(run.Code, 1);
  EXPECT_TRUE(Contains(run.Err, "11291 The user 'pepe' does not exist")) << run.Err;

  // Mistakes in the command line are not sent.
  EXPECT_EQ(Admin({"usuarios"}).Code, 2);
  EXPECT_EQ(Admin({"dbuser", "add", "Ventas", "ana"}).Code, 2);
  EXPECT_EQ(Admin({"config", "set", "--timeout", "mucho"}).Code, 2);

  // The log as the daemon kept it: oldest first, so this run's own login is
  // the last line, each with its category.
  run = Admin({"log"});
  ASSERT_EQ(run.Code, 0);
  const auto lines = run.Lines();
  ASSERT_GT(lines.size(), 20u);
  EXPECT_TRUE(Contains(lines.front(), "[1] Starting admin server")) << lines.front();
  EXPECT_TRUE(Contains(lines.back(), "INFO [6] Admin login")) << lines.back();
  EXPECT_TRUE(Contains(lines.back(), "user=Admin"));
  std::size_t refused = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind(std::to_string(i + 1) + " ", 0), 0u) << lines[i];
    if (Contains(lines[i], "WARN [12] Invalid admin login")) refused = std::min(refused, i);
  }
  EXPECT_LT(refused, lines.size() - 1);
  run = Admin({"log", "from", std::to_string(lines.size())});
  ASSERT_GE(run.Lines().size(), 3u);
  EXPECT_EQ(run.Lines().front(), lines.back());
  EXPECT_TRUE(Contains(run.Lines().back(), "INFO [6] Admin login")) << run.Lines().back();

  EXPECT_EQ(Admin({"server", "stop"}).Code, 0);
  EXPECT_EQ(Admin({"server", "uptime"}).Out, "detenido\n");
  EXPECT_EQ(Admin({"server", "start"}).Code, 0);
  run = Admin({"server", "uptime"});
  EXPECT_EQ(run.Code, 0);
  EXPECT_NE(run.Out, "detenido\n");
}

TEST_F(QuarixAdmin, UnencipheredClientsAndRequestsAfterALogoutAreRefused) {
  TWireClient plain(daemon->AdminPort());
  EXPECT_EQ(plain.Handshake(42600, false).Header.Code, QUARIX_REMOTEENCRYPTREQ);
  EXPECT_TRUE(plain.WaitForClose());

  TWireClient wire(daemon->AdminPort());
  ASSERT_EQ(wire.Handshake(42600, true).Header.Code, 0);
  ASSERT_EQ(wire.Login("Admin", "KPsuvex").Header.Code, 0);
  ASSERT_TRUE(wire.Send(REQUEST_LOGOUT));
  // Had the logout been answered, that reply would come first.
  const auto after = wire.Call(REQUEST_GETSESSIONS);
  ASSERT_TRUE(after.Received);
  EXPECT_EQ(after.Header.Code, QUARIX_REMOTEINVREQUEST);
  EXPECT_TRUE(Contains(daemon->ReadLog(),
                       "WARN [11] Admin connection rejected, encrypted connection required"));
}

// The order runs while the data session waits inside its repair.
struct TRemovalDuringRepair {
  QuarixAdmin* Test;
  std::uint32_t Handle = 0;
  TRun Removal{};
  std::string LineAfter = "not asked";
};

class QuarixAdminSessions : public QuarixAdmin {
 protected:
  static constexpr std::int32_t kLongRepairRows = 20000;

  void SetUp() override {
    db = std::make_unique<TDiarioDatabase>(50);
    MakeTable("Cifrada", true, 50);
    daemon = std::make_unique<TServerProcess>(db->Folder.path());
    ASSERT_TRUE(daemon->Start());
  }

  // An enciphered table's repair asks the client for the password and
  // waits for the answer in the middle of the work.
  void MakeTable(const std::string& name, bool encrypted, std::int32_t rows) {
    TDataSession* local = GetEngine().CreateSession();
    local->AddPassword("Cl4ve");
    TDataDirectory* d = local->OpenDataDirectory("", db->Database);
    TTableDefinition definition = quarix::testing::DiarioDefinition();
    definition.Info.Encrypted = encrypted;
    if (encrypted) definition.Password = "Cl4ve";
    TDataTable& table = d->CreateTable(name, "", false, definition);
    d->CloseTable(table, false, false, false, false);
    {
      TDataCursor cursor(*d);
      cursor.SetTableName(name);
      cursor.SetExclusive(true);
      cursor.OpenCursor();
      TRecordBuffer r(cursor);
      for (std::int32_t n = 1; n <= rows; ++n) {
        quarix::testing::FillDiarioRow(r, n);
        cursor.AppendRecord(r.Span());
      }
    }
    local->CloseDataDirectory(d);
    GetEngine().FreeSession(local);
  }

  // True once a local session may hold the table alone: the server let go.
  bool TableFree(const std::string& name) {
    TDataSession* local = GetEngine().CreateSession();
    local->AddPassword("Cl4ve");
    TDataDirectory* d = local->OpenDataDirectory("", db->Database);
    bool free = CodeOf([&] {
                  TDataCursor cursor(*d);
                  cursor.SetTableName(name);
                  cursor.SetExclusive(true);
                  cursor.OpenCursor();
                }) == QUARIX_NONE;
    local->CloseDataDirectory(d);
    GetEngine().FreeSession(local);
    return free;
  }
};

TEST_F(QuarixAdminSessions, RemovingASessionInTheMiddleOfARepairFreesItWhenItsThreadLetsGo) {
  TRemoteDiario remote(daemon->MainPort());
  TRemovalDuringRepair state{.Test = this};
  state.Handle = remote.Session->RemoteClient()->SessionId();
  ASSERT_TRUE(Contains(SessionLine(state.Handle), " ana conectada 127.0.0.1"))
      << SessionLine(state.Handle);
  remote.Session->SetPasswordHook(&state, [](void* data) {
    auto& s = *static_cast<TRemovalDuringRepair*>(data);
    s.Removal = s.Test->Admin({"session", "remove", std::to_string(s.Handle)});
    s.LineAfter = s.Test->SessionLine(s.Handle);
    return false;
  });
  TDataCursor cursor(*remote.Directory);
  cursor.SetTableName("Cifrada");
  cursor.SetExclusive(true);
  // The repair's connection was closed under it: the client gets an error,
  // not a result.
  EXPECT_NE(CodeOf([&] { TTableMaintenance::For(cursor)->RepairTable(false); }), QUARIX_NONE);
  EXPECT_EQ(state.Removal.Code, 0) << state.Removal.Err;
  EXPECT_EQ(state.LineAfter, "");
  EXPECT_TRUE(daemon->Running());
  // The session, with the cursor that held the table, is freed once its
  // thread has finished with the request.
  bool freed = false;
  for (int i = 0; i < 500 && !(freed = TableFree("Cifrada")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(freed);
  EXPECT_EQ(SessionLine(state.Handle), "");

  // The server serves on.
  TRemoteDiario other(daemon->MainPort());
  EXPECT_EQ(other.Open()->GetRecordCount(), 50);
  const TRun missing = Admin({"session", "remove", std::to_string(state.Handle)});
  EXPECT_EQ(missing.Code, 1);
  EXPECT_TRUE(Contains(missing.Err, "no hay ninguna sesión")) << missing.Err;
}

TEST_F(QuarixAdminSessions, RemovingASessionWhoseRepairRunsOnDoesNotCrashTheServer) {
  // Enough rows that the repair is still at work when the order, run from
  // its first progress report, arrives.
  MakeTable("Grande", false, kLongRepairRows);
  TRemoteDiario remote(daemon->MainPort());
  TRemovalDuringRepair state{.Test = this};
  state.Handle = remote.Session->RemoteClient()->SessionId();
  TDataCursor cursor(*remote.Directory);
  cursor.SetTableName("Grande");
  cursor.SetExclusive(true);
  // The server does not wait for the client after a progress report: the
  // repair goes on while the order runs.
  cursor.SetSteppedProgressCallback(
      [](void* data, std::string_view, std::uint16_t) {
        auto& s = *static_cast<TRemovalDuringRepair*>(data);
        if (s.Removal.Code >= 0) return;
        s.Removal = s.Test->Admin({"session", "remove", std::to_string(s.Handle)});
        s.LineAfter = s.Test->SessionLine(s.Handle);
      },
      &state);
  // Whether the repair's reply still arrived depends on who was first.
  CodeOf([&] { TTableMaintenance::For(cursor)->RepairTable(false); });
  EXPECT_EQ(state.Removal.Code, 0) << state.Removal.Err;
  EXPECT_EQ(state.LineAfter, "");
  bool freed = false;
  for (int i = 0; i < 1000 && !(freed = TableFree("Grande")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(freed);
  EXPECT_TRUE(daemon->Running());
  EXPECT_EQ(SessionLine(state.Handle), "");
  TRemoteDiario other(daemon->MainPort());
  EXPECT_EQ(other.Open()->GetRecordCount(), 50);
}

TEST_F(QuarixAdminSessions, ADisconnectedSessionStaysListedAndIsTakenBack) {
  TRemoteDiario remote(daemon->MainPort());
  auto cursor = remote.Open();
  const std::uint32_t handle = remote.Session->RemoteClient()->SessionId();
  const TRun run = Admin({"session", "disconnect", std::to_string(handle)});
  ASSERT_EQ(run.Code, 0) << run.Err;
  std::string line;
  for (int i = 0; i < 500; ++i) {
    line = SessionLine(handle);
    if (Contains(line, "desconectada")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(Contains(line, " ana desconectada")) << line;
  EXPECT_TRUE(Contains(line, "última-dirección 127.0.0.1")) << line;
  // The next request reconnects, and the session still has the database
  // and the cursor it had opened.
  EXPECT_EQ(remote.Session->GetServerName(), "DBSRVR");
  EXPECT_EQ(remote.Open()->GetRecordCount(), 50);
  TRecordBuffer r(*cursor);
  EXPECT_EQ(cursor->GetNextRecord(r.Span()), QUARIX_NONE);
  EXPECT_TRUE(Contains(SessionLine(handle), " ana conectada 127.0.0.1"));
  EXPECT_TRUE(Contains(daemon->ReadLog(), "Re-connection accepted"));
}

// ---- A full disk ----

using testing::TSmallDisk;

// The server's configuration, log and ports on the small disk; what
// quarix-admin prints goes to a folder of the test's ordinary disk.
class QuarixAdminFullDisk : public ::testing::Test {
 public:
  TRun Admin(std::vector<std::string> order) {
    return RunAdmin(outside, daemon->AdminPort(), std::move(order));
  }

 protected:
  void SetUp() override {
    disk = std::make_unique<TSmallDisk>(outside.File("disco"), "256k");
    if (!disk->Mounted()) GTEST_SKIP() << disk->Why();
    daemon = std::make_unique<TServerProcess>(outside.File("disco"));
  }
  void TearDown() override {
    if (daemon && daemon->Pid() > 0) {
      EXPECT_EQ(daemon->Stop(), 0);
    }
    daemon.reset();
  }
  TempFolder outside;
  std::unique_ptr<TSmallDisk> disk;
  std::unique_ptr<TServerProcess> daemon;
};

TEST_F(QuarixAdminFullDisk, AChangeThatCannotBeWrittenIsRefusedAndNotKept) {
  ASSERT_TRUE(daemon->Start());
  TRun run = Admin({"user", "add", "pepe", "Clave1"});
  ASSERT_EQ(run.Code, 0) << run.Err;
  ASSERT_TRUE(disk->Fill());

  const std::vector<std::vector<std::string>> refused = {
      {"user", "add", "juana", "Clave2"},
      {"user", "delete", "pepe"},
      {"user", "modify", "pepe", "--description", "Otro"},
      {"config", "set", "--max-dead", "5"},
  };
  for (const auto& order : refused) {
    run = Admin(order);
    EXPECT_EQ(run.Code, 1) << order[1] << " " << order[2];
    EXPECT_TRUE(Contains(run.Err, "9218 Error writing to the table or backup file 'srv.scf'"))
        << run.Err;
    EXPECT_TRUE(Contains(run.Err, "No space left on device")) << run.Err;
  }
  // Nothing of them is kept as if it had been stored.
  run = Admin({"users"});
  EXPECT_EQ(run.Out, "Admin\npepe\n");
  run = Admin({"user", "show", "pepe"});
  EXPECT_FALSE(Contains(run.Out, "Otro")) << run.Out;
  run = Admin({"config", "show"});
  EXPECT_TRUE(Contains(run.Out, "Sesiones muertas máximas: 64")) << run.Out;

  // Once there is room the same change is stored, and a start finds what
  // was reported stored.
  disk->Free();
  run = Admin({"user", "add", "juana", "Clave2"});
  EXPECT_EQ(run.Code, 0) << run.Err;
  ASSERT_EQ(daemon->Stop(), 0);
  ASSERT_TRUE(daemon->Start());
  run = Admin({"users"});
  EXPECT_EQ(run.Out, "Admin\njuana\npepe\n");
}

TEST_F(QuarixAdminFullDisk, AStartThatCannotWriteSaysWhyAndEnds) {
  ASSERT_TRUE(disk->Fill());
  const std::string err = outside.File("server.err");
  const std::string log = outside.File("server.log");
  std::vector<std::string> args = {QUARIX_SERVER_PROGRAM,
                                   "--config",
                                   disk->File("srv.scf"),
                                   "--main-port",
                                   "0",
                                   "--admin-port",
                                   "0",
                                   "--log",
                                   log};
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (e < 0) ::_exit(126);
    ::dup2(e, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // A server that started would run on: it is given a minute to end.
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 3000 && ended == 0; ++i) {
    ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the server started on a full disk";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  const std::string said = ReadFile(err);
  EXPECT_TRUE(Contains(said, "srv.scf.running")) << said;
  EXPECT_TRUE(Contains(said, "No space left on device")) << said;
  EXPECT_TRUE(Contains(ReadFile(log), "No space left on device")) << ReadFile(log);
}

}  // namespace
}  // namespace quarix::server
