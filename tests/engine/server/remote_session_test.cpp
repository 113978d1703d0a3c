// Remote engine sessions against a real server on 127.0.0.1: the handshake,
// the login, the session and database requests, reconnects and the limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "../core/data_table_helpers.h"
#include "engine/components/quarix_database.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_session.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/remote/remote_client.h"
#include "engine/core/remote/request_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "engine/server/data_server.h"
#include "server_fixture.h"
#include "server_launcher.h"
#include "tcp_proxy.h"
#include "wire_helper.h"

namespace quarix::server {
namespace {

using quarix::testing::LoopbackSettings;
using quarix::testing::TLogCatcher;
using quarix::testing::TReply;
using quarix::testing::TServerProcess;
using quarix::testing::TValues;
using quarix::testing::TWireClient;

constexpr std::uint32_t kAllRights = 0x7FF;
// Clears bit 0 of the full mask, so 0x7FF becomes 0x7FE. RightsAndDatabases expects the server to
// hand back exactly this value for "luis", so a change to kAllRights moves that expectation with
// it.
constexpr std::uint32_t kNoRead = kAllRights & ~1u;

// Turns an engine error into its code so that a test can compare it; a call that returns normally
// gives QUARIX_NONE and its result is dropped. Exceptions of other types are not caught here and
// fail the test.
template <typename F>
TErrorCode CodeOf(F&& f) {
  try {
    f();
  } catch (const EQuarixEngineError& e) {
    return e.ErrorCode();
  }
  return QUARIX_NONE;
}

// "ana" may do everything on "Empresa", "luis" may not read it and holds at
// most one connection; the database holds two tables made locally.
struct TSetup {
  TempFolder Folder;
  std::string Database;

  // Builds all that a server needs in one folder before it starts: the database with its two
  // tables, then the configuration in srv.scf. Servers are later given just this folder, so a
  // setting that is not in the saved file by the end of the constructor does not reach them.
  explicit TSetup(std::uint16_t maxConnections = 100, std::uint16_t maxDead = 64,
                  std::uint16_t sweepInterval = 30) {
    Database = Folder.File("Empresa");
    std::filesystem::create_directory(Database);
    {
      // The tables are made by a local session that is closed and freed before the constructor
      // ends, so it no longer has the database open when the server comes to use it.
      TDataSession* local = GetEngine().CreateSession();
      TDataDirectory* d = local->OpenDataDirectory("", Database);
      d->CreateTable("Diario", "", false, JournalDefinition(false));
      d->CreateTable("Mayor", "", false, JournalDefinition(false));
      local->CloseDataDirectory(d);
      GetEngine().FreeSession(local);
    }
    TConfiguration c;
    c.SetFileName(Folder.File("srv.scf"));
    c.Load();
    // The settings are read whole, changed in four places and written back whole, so the remaining
    // ones keep the values that Load gave them.
    TConfigSettings s = c.GetConfig();
    s.MaxConnections = maxConnections;
    s.MaxDeadSessions = maxDead;
    s.DeadSessionInterval = sweepInterval;
    s.TempDirectory = Folder.path();
    c.ModifyConfig(s);
    // The steps are checked with EXPECT because ASSERT returns from the function it stands in,
    // which a constructor does not allow. A failed step is reported, and the rest of the setup
    // still runs.
    EXPECT_TRUE(c.AddUser("ana", "Secreto1", 10, false, ""));
    EXPECT_TRUE(c.AddUser("luis", "Clave2", 1, false, ""));
    bool bad = false;
    EXPECT_TRUE(c.AddDatabase("Empresa", "", Database, bad));
    EXPECT_TRUE(c.AddDatabaseUser("Empresa", "ana", kAllRights));
    EXPECT_TRUE(c.AddDatabaseUser("Empresa", "luis", kNoRead));
    EXPECT_TRUE(c.Save());
  }
};

// Opens the database by its path with an empty name, where a remote session gives the configured
// name and an empty path. The names are sorted so that callers can compare whole lists whatever
// order the engine returns; callers sort their remote list the same way.
std::vector<std::string> LocalTableNames(const std::string& path) {
  TDataSession* local = GetEngine().CreateSession();
  TDataDirectory* d = local->OpenDataDirectory("", path);
  std::vector<std::string> names;
  d->GetTableNames(names);
  GetEngine().FreeSession(local);
  std::sort(names.begin(), names.end());
  return names;
}

// Owns an engine session for the length of a test and frees it at the end. The constructor just
// fills in the settings: the test still has to call Connect and then Login. The port may be a
// proxy's instead of the server's, which is how tests cut the link between the two.
struct TRemote {
  TDataSession* Session;
  TRemote(std::uint16_t port, std::string user, std::string password) {
    Session = GetEngine().CreateSession();
    Session->SetRemote(true);
    TRemoteSettings& s = Session->RemoteSettings();
    s.Port = port;
    s.User = std::move(user);
    s.Password = std::move(password);
  }
  ~TRemote() { GetEngine().FreeSession(Session); }
  TDataSession* operator->() const { return Session; }
};

TEST(RemoteDaemon, ListsTheSameTablesAsALocalSession) {
  TSetup setup;
  TServerProcess daemon(setup.Folder.path());
  ASSERT_TRUE(daemon.Start());
  TRemote remote(daemon.MainPort(), "ana", "Secreto1");
  remote->Connect();
  remote->Login();
  EXPECT_EQ(remote->GetServerName(), "DBSRVR");
  TDataDirectory* d = remote->OpenDataDirectory("Empresa", "");
  std::vector<std::string> names;
  d->GetTableNames(names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, LocalTableNames(setup.Database));
  EXPECT_EQ(names.size(), 2u);
  EXPECT_TRUE(d->TableExists("Diario", false, false));
  // The table was created as "Mayor", so this also checks that table names are matched without
  // regard to case over the wire.
  EXPECT_TRUE(d->TableExists("MAYOR", false, false));
  EXPECT_FALSE(d->TableExists("Clientes", false, false));
  EXPECT_EQ(d->GetDatabaseName(), "Empresa");
  remote->CloseDataDirectory(d);
  remote->Logout();
  EXPECT_EQ(daemon.Stop(), 0);
}

// Runs a server inside the test process, with its log caught so that tests can wait for and count
// what it records. SetUp starts it with the default limits; a test that needs others calls Start
// again, which replaces server, log and setup. Ports, handles and clients from before such a call
// are of no more use.
class RemoteServer : public ::testing::Test {
 protected:
  void Start(std::uint16_t maxConnections = 100, std::uint16_t maxDead = 64,
             std::uint16_t sweepInterval = 30) {
    // One log catcher at a time: a catcher going away unhooks the log.
    server.reset();
    // Needed although log is assigned again below: make_unique builds the new catcher before the
    // assignment destroys the old one, and the old one would then unhook the log that the new one
    // had just taken.
    log.reset();
    setup = std::make_unique<TSetup>(maxConnections, maxDead, sweepInterval);
    log = std::make_unique<TLogCatcher>();
    // Transaction locks held elsewhere are refused after two quick tries.
    savedRetries = GetEngine().TableTransLockRetryCount;
    savedWait = GetEngine().TableTransLockWaitTime;
    GetEngine().TableTransLockRetryCount = 2;
    GetEngine().TableTransLockWaitTime = 1;
    TServerSettings settings = LoopbackSettings(setup->Folder);
    settings.ServerName = "DBSRVR";
    server = std::make_unique<TDataServer>(settings);
    server->StartMainServer();
    port = server->MainPort();
  }
  void SetUp() override { Start(); }
  void TearDown() override {
    server.reset();
    log.reset();
    GetEngine().TableTransLockRetryCount = savedRetries;
    GetEngine().TableTransLockWaitTime = savedWait;
  }
  // Counts the events whose whole text equals the given one; a text that merely contains it does
  // not count. The count runs from the last Start, so waiting loops compare it with a running
  // total.
  std::size_t CountText(std::string_view text) {
    std::size_t n = 0;
    for (const auto& e : log->Events())
      if (e.Text == text) ++n;
    return n;
  }
  // A connected and logged-in wire client; the session handle comes back.
  std::uint32_t LoggedIn(TWireClient& client, std::string_view user = "ana",
                         std::string_view password = "Secreto1",
                         std::string_view identity = "prueba") {
    // Checked with EXPECT because a function that returns a value cannot use ASSERT. The handle
    // comes from the handshake reply, value 0, and stays good after the login: it is what a later
    // Reconnect names to get this session back.
    EXPECT_TRUE(client.Connect(port));
    TReply hello = client.Handshake(42600, false, identity);
    EXPECT_EQ(hello.Header.Code, 0);
    EXPECT_EQ(client.Login(user, password).Header.Code, 0);
    return hello.Number<std::uint32_t>(0);
  }

  // Members are destroyed in reverse order, so the server goes before the log catcher and the
  // catcher before the folder they work with. Keep this order when adding members.
  std::unique_ptr<TSetup> setup;
  std::unique_ptr<TLogCatcher> log;
  std::unique_ptr<TDataServer> server;
  std::uint16_t port = 0;
  decltype(GetEngine().TableTransLockRetryCount) savedRetries{};
  decltype(GetEngine().TableTransLockWaitTime) savedWait{};
};

TEST_F(RemoteServer, HandshakeChecksTheVersionAndItsReplyShape) {
  // The cases sit at the edges of the accepted versions: 40000 and 49999 pass, 39900 and 50000 get
  // 11286. After a refusal the server also closes the connection, which the loop waits for.
  struct {
    std::int64_t Version;
    std::uint16_t Code;
  } cases[] = {{39900, 11286}, {50000, 11286}, {40000, 0}, {49999, 0}};
  for (const auto& c : cases) {
    TWireClient client(port);
    TReply r = client.Handshake(c.Version, false);
    EXPECT_EQ(r.Header.Code, c.Code) << c.Version;
    if (c.Code != 0) {
      EXPECT_TRUE(client.WaitForClose()) << c.Version;
    }
  }
  // The 4-byte 1 goes only to clients from 42300.
  TWireClient old(port);
  TReply r = old.Handshake(42200, false);
  ASSERT_EQ(r.Values.size(), 3u);
  EXPECT_NE(r.Number<std::uint32_t>(0), 0u);
  EXPECT_EQ(r.Number<std::int64_t>(1), 42600);
  EXPECT_EQ(r.Values[2].size(), 14u);
  TWireClient recent(port);
  r = recent.Handshake(42300, false);
  // The extra number arrives at index 2, where the older reply has its 14-byte value. A reader of
  // this reply therefore has to go by the version it sent and not by a fixed position.
  ASSERT_EQ(r.Values.size(), 4u);
  EXPECT_EQ(r.Number<std::int32_t>(2), 1);
}

TEST_F(RemoteServer, RequestsOutsideASessionOrUnknownAreInvalid) {
  TWireClient fresh(port);
  EXPECT_EQ(fresh.Call(REQUEST_LOGIN).Header.Code, 11308);

  TWireClient client;
  LoggedIn(client);
  // Taken after the login, so the records of the connection itself are not counted. The unknown
  // request must leave the count as it is, which lets the stale handle below be measured against
  // the same number.
  const std::size_t before = log->Events().size();
  TReply unknown = client.Call(770);
  EXPECT_EQ(unknown.Header.Code, 11308);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(unknown.Text(i), "");
  EXPECT_EQ(log->Events().size(), before);
  // A handle that names no directory goes through the error reply and the
  // log.
  TReply stale = client.Call(REQUEST_GETTABLENAMES, TValues().Number<std::uint32_t>(12345));
  EXPECT_EQ(stale.Header.Code, 11308);
  EXPECT_GT(log->Events().size(), before);
}

TEST_F(RemoteServer, LoginChecksUserAndPassword) {
  TWireClient client(port);
  ASSERT_EQ(client.Handshake(42600, false).Header.Code, 0);
  // The password is compared with its case and the user name without: "SECRETO1" fails, "ANA"
  // passes. Both tries use the same connection, so a failed login does not end it.
  EXPECT_EQ(client.Login("ana", "SECRETO1").Header.Code, QUARIX_REMOTEINVLOGIN);
  EXPECT_EQ(client.Login("ANA", "Secreto1").Header.Code, 0);
  EXPECT_GE(CountText("Invalid login"), 1u);

  // Denied logins leave the connection open.
  TConfigSettings s = server->Configuration().GetConfig();
  // Changed on the running server, so the next login already meets it. The refused client is still
  // connected but has no login, hence 11308 for an ordinary request.
  s.DenyLogins = 1;
  server->Configuration().ModifyConfig(s);
  TWireClient other(port);
  ASSERT_EQ(other.Handshake(42600, false).Header.Code, 0);
  EXPECT_EQ(other.Login("ana", "Secreto1").Header.Code, QUARIX_REMOTENOLOGIN);
  EXPECT_EQ(other.Call(REQUEST_GETSERVERNAME).Header.Code, 11308);
}

TEST_F(RemoteServer, ALoginHookGivingWrongPasswordsGetsThreeTries) {
  quarix::testing::TTcpProxy proxy(port);
  TRemote remote(proxy.Port(), "", "");
  int asked = 0;
  // The settings hold no user or password, so Login turns to this hook. It answers true with a
  // wrong password every time; three calls here and three login requests at the proxy show one
  // request sent for each answer. The counter travels through the data pointer because the lambda
  // captures nothing.
  remote->SetLoginHook(
      &asked, [](void* data, std::string& user, std::size_t, std::size_t, std::string& password) {
        ++*static_cast<int*>(data);
        user = "ana";
        password = "mala";
        return true;
      });
  remote->Connect();
  EXPECT_EQ(CodeOf([&] { remote->Login(); }), QUARIX_REMOTEINVLOGIN);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(proxy.CountRequests(REQUEST_LOGIN), 3u);
}

TEST_F(RemoteServer, ChangingOnesOwnPassword) {
  TWireClient client;
  LoggedIn(client);
  // The request names a user and the new password. "luis" exists but is not the caller, and gets
  // the answer for an unknown user; the caller's own name is accepted in another case.
  EXPECT_EQ(client.Call(840, TValues().Text("luis").Text("x")).Header.Code, QUARIX_REMOTENOUSER);
  EXPECT_EQ(client.Call(840, TValues().Text("ANA").Text("Nueva9")).Header.Code, 0);
  TWireClient again;
  ASSERT_TRUE(again.Connect(port));
  ASSERT_EQ(again.Handshake(42600, false).Header.Code, 0);
  EXPECT_EQ(again.Login("ana", "Nueva9").Header.Code, 0);
}

TEST_F(RemoteServer, ReconnectTakesTheSessionBackWithItsDirectory) {
  quarix::testing::TTcpProxy proxy(port);
  TRemote remote(proxy.Port(), "ana", "Secreto1");
  remote->Connect();
  remote->Login();
  TDataDirectory* d = remote->OpenDataDirectory("Empresa", "");
  std::vector<std::string> names;
  d->GetTableNames(names);
  ASSERT_EQ(names.size(), 2u);
  proxy.DropConnections();
  // Emptied first, so that the two names found next can come from the second call alone. That call
  // uses the same directory pointer: the client reconnects by itself and the server still knows
  // the directory.
  names.clear();
  d->GetTableNames(names);
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(proxy.CountRequests(REQUEST_RECONNECT), 1u);
  EXPECT_EQ(CountText("Re-connection accepted"), 1u);
}

TEST_F(RemoteServer, ReconnectRules) {
  TWireClient first;
  const std::uint32_t handle = LoggedIn(first);
  // Another identity never gets the session.
  TWireClient stranger(port);
  // The handle is right and the identity is not. The answer is the same QUARIX_REMOTECONNECT that
  // a handle already gone gets at the end of this test.
  EXPECT_EQ(stranger.Reconnect(handle, "otro").Header.Code, QUARIX_REMOTECONNECT);
  EXPECT_EQ(CountText("Re-connection rejected, session not found"), 1u);
  // The old connection is still open: it is closed and the session taken.
  TWireClient second(port);
  EXPECT_EQ(second.Reconnect(handle).Header.Code, 0);
  EXPECT_TRUE(first.WaitForClose());
  EXPECT_EQ(second.Call(REQUEST_GETSERVERNAME).Text(0), "DBSRVR");
  // After a logout (no reply, connection closed) the handle is gone.
  ASSERT_TRUE(second.Send(REQUEST_LOGOUT));
  // A logout has no reply, so it goes out with Send, and the close is the sign that the server has
  // dealt with it. Without this wait the third client could ask for the handle too early.
  EXPECT_TRUE(second.WaitForClose());
  TWireClient third(port);
  EXPECT_EQ(third.Reconnect(handle).Header.Code, QUARIX_REMOTECONNECT);
}

TEST_F(RemoteServer, ConcurrentConnectsNeverPassTheMaximum) {
  // Replaces the server from SetUp by one that takes three connections. Twelve clients shake hands
  // at once, so three must get 0 and nine the refusal.
  Start(3);
  std::vector<std::unique_ptr<TWireClient>> clients(12);
  std::vector<std::uint16_t> codes(12);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    clients[i] = std::make_unique<TWireClient>(port);
    // The index is captured by value because the loop moves on while the thread runs. Each thread
    // writes its own element of codes, so no lock is needed, and the clients stay in the vector so
    // that accepted connections remain open until the counting is done.
    threads.emplace_back([&, i] { codes[i] = clients[i]->Handshake(42600, false).Header.Code; });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), 3);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), QUARIX_REMOTEMAXCONNECT), 9);
}

TEST_F(RemoteServer, UserConnectionLimitCountsOnlyWhatIsHeld) {
  // Each end of a connection is awaited through its log record.
  auto waitForCloses = [&](std::size_t n) {
    // The number is a total since the server started, not a count of new closes: 2 after a and b,
    // 3 after c, 4 after d. Going on before the server has recorded a close would race with its
    // release of the user's place.
    while (CountText("Connection closed") < n)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  TWireClient a;
  const std::uint32_t handle = LoggedIn(a, "luis", "Clave2");
  TWireClient b(port);
  ASSERT_EQ(b.Handshake(42600, false).Header.Code, 0);
  EXPECT_EQ(b.Login("luis", "Clave2").Header.Code, QUARIX_REMOTEMAXCONNECT);
  a.Close();
  b.Close();
  waitForCloses(2);
  // luis logs in again elsewhere; the reconnect to his first session is
  // refused for the limit and must give back nothing it never took.
  TWireClient d;
  LoggedIn(d, "luis", "Clave2");
  TWireClient c(port);
  EXPECT_EQ(c.Reconnect(handle).Header.Code, QUARIX_REMOTEMAXCONNECT);
  EXPECT_TRUE(c.WaitForClose());
  waitForCloses(3);
  // The limit is one and d holds it. Had the refused reconnect of c given back a place when it
  // closed, the count would have dropped to 0 and this login would pass. Once d closes, e gets in
  // on the same connection, so its refusal left nothing behind.
  TWireClient e(port);
  ASSERT_EQ(e.Handshake(42600, false).Header.Code, 0);
  EXPECT_EQ(e.Login("luis", "Clave2").Header.Code, QUARIX_REMOTEMAXCONNECT);
  d.Close();
  waitForCloses(4);
  EXPECT_EQ(e.Login("luis", "Clave2").Header.Code, 0);
}

// A directory handle of a connected, logged-in raw client.
std::uint32_t OpenEmpresa(TWireClient& client, std::int64_t version) {
  TValues v;
  v.Text("Empresa");
  // Clients from 41700 on send one more byte after the name, so version must be the one this
  // client gave in its handshake.
  if (version >= 41700) v.Number<std::uint8_t>(0);
  TReply r = client.Call(REQUEST_OPENDATADIR, v);
  EXPECT_EQ(r.Header.Code, 0);
  return r.Number<std::uint32_t>(0);
}

TEST_F(RemoteServer, TransactionsLockTheirTablesOrTheWholeDatabase) {
  auto client = [&](TWireClient& c, std::int64_t version) {
    EXPECT_TRUE(c.Connect(port));
    EXPECT_EQ(c.Handshake(version, false).Header.Code, 0);
    EXPECT_EQ(c.Login("ana", "Secreto1").Header.Code, 0);
    // Locks held elsewhere are refused after two quick tries.
    EXPECT_EQ(c.Call(REQUEST_SESSIONPARAMS, TValues()
                                                .Number<std::uint8_t>(0)
                                                .Number<std::uint8_t>(0)
                                                .Number<std::uint8_t>(2)
                                                .Number<std::uint16_t>(1)
                                                .Number<std::uint8_t>(0)
                                                .Number<std::uint16_t>(20))
                  .Header.Code,
              0);
    return OpenEmpresa(c, version);
  };
  auto start = [](TWireClient& c, std::uint32_t dir, std::vector<std::string> tables) {
    TValues v;
    // The directory handle is followed by the number of tables and then their names. The old
    // client below sends the handle alone, which the server takes as the whole database.
    v.Number<std::uint32_t>(dir).Number<std::uint32_t>(static_cast<std::uint32_t>(tables.size()));
    for (const auto& t : tables) v.Text(t);
    return c.Call(REQUEST_STARTTRANS, v).Header.Code;
  };
  auto rollback = [](TWireClient& c, std::uint32_t dir) {
    return c.Call(REQUEST_ROLLBACKTRANS, TValues().Number<std::uint32_t>(dir)).Header.Code;
  };
  TWireClient oldClient, other;
  const std::uint32_t oldDir = client(oldClient, 40500);
  const std::uint32_t otherDir = client(other, 42600);
  // An old client sends only the directory: the whole database.
  ASSERT_EQ(oldClient.Call(REQUEST_STARTTRANS, TValues().Number<std::uint32_t>(oldDir)).Header.Code,
            0);
  // Refused because the old client's transaction covers "Mayor" too. The refused start leaves no
  // transaction behind: the same directory starts one on "Diario" further down with no rollback in
  // between.
  EXPECT_NE(start(other, otherDir, {"Mayor"}), 0);
  EXPECT_EQ(rollback(oldClient, oldDir), 0);
  // One table: the others stay free.
  ASSERT_EQ(start(other, otherDir, {"Diario"}), 0);
  TWireClient third;
  const std::uint32_t thirdDir = client(third, 42600);
  EXPECT_EQ(start(third, thirdDir, {"Mayor"}), 0);
  EXPECT_EQ(rollback(third, thirdDir), 0);
  EXPECT_NE(start(third, thirdDir, {"Diario"}), 0);
  EXPECT_EQ(rollback(other, otherDir), 0);
}

TEST_F(RemoteServer, ARequestThatNeverArrivedIsSentAgain) {
  quarix::testing::TTcpProxy proxy(port);
  TRemote remote(proxy.Port(), "ana", "Secreto1");
  remote->Connect();
  remote->Login();
  TDataDirectory* d = remote->OpenDataDirectory("Empresa", "");
  // The link is gone before the request leaves: the client notices on
  // sending or waiting, reconnects and sends it again.
  proxy.DropConnections();
  d->StartTransaction();
  EXPECT_TRUE(d->InTransaction());
  // One, because the first attempt never reached the proxy. Two would mean that the request had
  // got through and was sent again all the same.
  EXPECT_EQ(proxy.CountRequests(REQUEST_STARTTRANS), 1u);
  d->Rollback();
}

TEST_F(RemoteServer, RightsAndDatabases) {
  TRemote luis(port, "luis", "Clave2");
  luis->Connect();
  luis->Login();
  // Without the read right the database cannot be opened, yet the user's rights on it can still be
  // asked for and come back as the stored mask.
  EXPECT_EQ(CodeOf([&] { luis->OpenDataDirectory("Empresa", ""); }), QUARIX_REMOTENODB);
  EXPECT_EQ(luis->GetRemoteDatabaseRights("Empresa"), kNoRead);

  TWireClient client;
  LoggedIn(client);
  // "luis" does have rights on "Empresa", as TSetup gave them, but "ana" is told that there is no
  // such user there when she asks about him.
  EXPECT_EQ(client.Call(REQUEST_GETDBUSER, TValues().Text("Empresa").Text("luis")).Header.Code,
            QUARIX_REMOTENODBUSER);
  // The reply starts with the number of databases, and their names follow from value 1 on.
  TReply names = client.Call(REQUEST_GETDBNAMES);
  ASSERT_EQ(names.Header.Code, 0);
  EXPECT_EQ(names.Number<std::uint32_t>(0), 1u);
  EXPECT_EQ(names.Text(1), "Empresa");
}

TEST(RemoteDaemon, MemoryIsEachSessionsOwnWhateverIdentityItClaims) {
  TSetup setup;
  TServerProcess daemon(setup.Folder.path());
  ASSERT_TRUE(daemon.Start());
  // Two sessions of this process send the same host name, pid and tag, as
  // a client claiming another client's pid would.
  TRemote one(daemon.MainPort(), "ana", "Secreto1");
  one->Connect();
  one->Login();
  TDataDirectory* mine = one->OpenDataDirectory("MEMORY", "");
  {
    TDataCursor cursor(*mine);
    cursor.SetTableName("Temporal");
    TTableMaintenance::For(cursor)->CreateTable(JournalDefinition(false), false);
  }
  TRemote two(daemon.MainPort(), "luis", "Clave2");
  two->Connect();
  two->Login();
  // Opened by a user who may not read "Empresa", and with the name in lower case; neither keeps
  // him from the memory database. What he finds there must be his own, so the table just made by
  // the other session may not show.
  TDataDirectory* theirs = two->OpenDataDirectory("memory", "");
  auto count = [](TDataDirectory* d) {
    std::vector<std::string> names;
    d->GetTableNames(names);
    return names.size();
  };
  EXPECT_EQ(count(mine), 1u);
  EXPECT_EQ(count(theirs), 0u);
  EXPECT_FALSE(theirs->TableExists("Temporal", false, false));

  // Another identity's name is refused; the empty name deletes only the
  // caller's own tables.
  TWireClient wire(daemon.MainPort());
  ASSERT_EQ(wire.Handshake(42600, false, "equipo-2").Header.Code, 0);
  ASSERT_EQ(wire.Login("ana", "Secreto1").Header.Code, 0);
  EXPECT_EQ(wire.Call(REQUEST_DELALLMEMTABLES, TValues().Text("equipo-1")).Header.Code,
            QUARIX_REMOTENOTAUTH);
  // Both sessions claim the same identity, so deleting by identity would take the first session's
  // table as well. The count of 1 after this call and 0 after the owner's shows that the session
  // decides.
  two->DeleteRemoteMemoryTables();
  EXPECT_EQ(count(mine), 1u);
  one->DeleteRemoteMemoryTables();
  EXPECT_EQ(count(mine), 0u);
  one->CloseDataDirectory(mine);
  two->CloseDataDirectory(theirs);
}

TEST_F(RemoteServer, BackupSendsProgressAndLogOnlyWhenWantedAndStaysInItsDatabase) {
  TRemote remote(port, "ana", "Secreto1");
  remote->Connect();
  remote->Login();
  TDataDirectory* d = remote->OpenDataDirectory("Empresa", "");
  struct TSeen {
    std::vector<std::string> Labels, Lines;
  } seen;
  d->SetBackupProgressHook(&seen, [](void* data, std::string_view label, std::uint16_t) {
    static_cast<TSeen*>(data)->Labels.emplace_back(label);
  });
  d->SetBackupLogHook(&seen, [](void* data, std::string_view line) {
    static_cast<TSeen*>(data)->Lines.emplace_back(line);
  });
  const std::vector<std::string> both = {"Diario", "Mayor"};
  EXPECT_TRUE(d->Backup("copia.dbk", "prueba", true, true, both, 1));
  EXPECT_FALSE(seen.Labels.empty());
  EXPECT_FALSE(seen.Lines.empty());
  // The hooks stay set for the second backup and just the record of calls is emptied. With both
  // flags false nothing may arrive, so it is the flags that decide and not the presence of a hook.
  seen = {};
  EXPECT_TRUE(d->Backup("copia2.dbk", "prueba", false, false, both, 1));
  EXPECT_TRUE(seen.Labels.empty());
  EXPECT_TRUE(seen.Lines.empty());

  std::string description;
  std::vector<std::string> tables;
  TDateTime when = 0;
  EXPECT_TRUE(d->GetBackupInfo("copia.dbk", description, tables, when));
  EXPECT_EQ(description, "prueba");
  EXPECT_EQ(tables.size(), 2u);

  // Taken from the database's folder, Empresa, this path leads up one level and into Otra beside
  // it. The server must refuse it with QUARIX_REMOTENOTAUTH.
  EXPECT_EQ(CodeOf([&] { d->Backup("../Otra/copia.dbk", "", false, false, both, 1); }),
            QUARIX_REMOTENOTAUTH);
  EXPECT_FALSE(std::filesystem::exists(setup->Folder.File("Otra/copia.dbk")));
}

TEST_F(RemoteServer, ADroppedCommitReplyIsNotCommittedTwice) {
  quarix::testing::TTcpProxy proxy(port);
  TRemote remote(proxy.Port(), "ana", "Secreto1");
  remote->Connect();
  remote->Login();
  TDataDirectory* d = remote->OpenDataDirectory("Empresa", "");
  d->StartTransaction();
  EXPECT_TRUE(d->InTransaction());
  // The link is cut once the commit has gone through, so the client cannot know whether it was
  // carried out. Unlike the start of a transaction that never arrived, it must not be sent again:
  // the caller gets QUARIX_REMOTECOMMLOST and the count stays at 1.
  proxy.DropAfterRequest(REQUEST_COMMITTRANS);
  EXPECT_EQ(CodeOf([&] { d->Commit(false, true); }), QUARIX_REMOTECOMMLOST);
  EXPECT_EQ(proxy.CountRequests(REQUEST_COMMITTRANS), 1u);
  // The session is usable again: the reconnect came with the failure.
  std::vector<std::string> names;
  d->GetTableNames(names);
  EXPECT_EQ(names.size(), 2u);
}

TEST_F(RemoteServer, SweepRemovesDeadSessions) {
  // No dead sessions allowed and a sweep interval of 1, in place of 64 and 30, so that the closed
  // session is soon removed. The test waits for the log record and not for a fixed time.
  Start(100, 0, 1);
  TWireClient client;
  const std::uint32_t handle = LoggedIn(client);
  client.Close();
  while (CountText("Dead session removed") == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (const auto& e : log->Events())
    if (e.Text == "Dead session removed") {
      // The record still names the user although the connection has long ended. After the removal
      // the handle is as unknown as one that was logged out.
      EXPECT_EQ(e.UserName, "ana");
    }
  TWireClient again(port);
  EXPECT_EQ(again.Reconnect(handle).Header.Code, QUARIX_REMOTECONNECT);
}

// ---- The components' remote and server branches ----

class RemoteComponents : public ::testing::Test {
 protected:
  // The components must be initialized before the engine component is fetched. The pointer is
  // borrowed and not deleted here; sessions and databases local to a test are destroyed before
  // TearDown finalizes the components.
  void SetUp() override {
    InitializeComponents();
    engine = GetEngineComponent();
  }
  void TearDown() override { FinalizeComponents(); }
  TQuarixEngine* engine = nullptr;
};

TEST_F(RemoteComponents, ARemoteSessionListsTheSameTablesAsALocalOne) {
  TSetup setup;
  TServerProcess daemon(setup.Folder.path());
  ASSERT_TRUE(daemon.Start());
  TQuarixSession session;
  session.SetSessionName("Remota");
  session.SetSessionType(stRemote);
  session.SetRemoteAddress("127.0.0.1");
  session.SetRemotePort(daemon.MainPort());
  std::string askedUser;
  // Set before the session is made active, because activating it connects and logs in, and this
  // event supplies the user and password. They go back through the references, with goOn telling
  // the session to proceed.
  session.OnRemoteLogin = [&](TQuarixSession*, std::string& user, std::string& password,
                              bool& goOn) {
    askedUser = user;
    user = "ana";
    password = "Secreto1";
    goOn = true;
  };
  session.SetActive(true);
  EXPECT_TRUE(session.EngineSession()->RemoteLoggedIn());
  TQuarixDatabase database;
  // The database finds its session by name, so this must match SetSessionName above.
  // "Contabilidad" is the name on the client's side and "Empresa" the one the server knows.
  database.SetSessionName("Remota");
  database.SetDatabaseName("Contabilidad");
  database.SetRemoteDatabase("Empresa");
  database.Open();
  std::vector<std::string> names;
  database.Handle()->GetTableNames(names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, LocalTableNames(setup.Database));
  database.Close();
  session.SetActive(false);
  EXPECT_EQ(daemon.Stop(), 0);
}

TEST_F(RemoteComponents, AServerEngineAnswersARawConnect) {
  TempFolder folder;
  TDataServer::Register();
  engine->SetEngineType(TEngineType::etServer);
  engine->SetServerMainAddress("127.0.0.1");
  // Port 0 lets the system choose a free one, so the real number is read from the server with
  // MainPort after the engine has become active.
  engine->SetServerMainPort(0);
  engine->SetServerAdminAddress("127.0.0.1");
  engine->SetServerAdminPort(0);
  engine->SetServerConfigFileName(folder.File("srv.scf"));
  engine->SetActive(true);
  auto* server = dynamic_cast<TDataServer*>(GetEngine().Server());
  ASSERT_NE(server, nullptr);
  {
    // The inner block ends the client's connection before the engine is made inactive below.
    TWireClient client(server->MainPort());
    TReply hello = client.Handshake(42600, false);
    EXPECT_EQ(hello.Header.Code, 0);
    EXPECT_EQ(hello.Number<std::int64_t>(1), 42600);
  }
  engine->SetActive(false);
  // The engine is shared by the whole test process, so it is turned back into a client for the
  // tests that follow, after it has been made inactive.
  engine->SetEngineType(TEngineType::etClient);
}

}  // namespace
}  // namespace quarix::server
