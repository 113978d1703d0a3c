/*
 * Checks the server's naming and log-record helpers on plain values, then runs TDataServer inside
 * the test process and talks to it over real loopback sockets. The server tests follow one path:
 * settings point to a temporary folder, the listeners start on ports the system picks, wire
 * clients send requests, and the collected log events are compared. The log catcher and the folder
 * are declared before the server, because its destructor may still stop a listener and log that.
 * Ports must be read while the listeners run.
 */
#include "engine/server/data_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/core/remote/request_codes.h"
#include "server_fixture.h"
#include "wire_helper.h"

namespace quarix::server {
namespace {

using quarix::testing::LoopbackSettings;
using quarix::testing::TLogCatcher;

// An empty or blank name falls back to dbsrvr.scf. Otherwise the extension is appended unless it
// is already there in any letter case: srv.cfg becomes srv.cfg.scf, while srv.Scf is kept.
TEST(ServerConfigFileName, AppliesTheExtension) {
  struct {
    const char* Given;
    const char* Expected;
  } cases[] = {
      {"", "dbsrvr.scf"},         {"  ", "dbsrvr.scf"},         {"srv", "srv.scf"},
      {"srv.cfg", "srv.cfg.scf"}, {"/x/SRV.SCF", "/x/SRV.SCF"}, {"srv.Scf", "srv.Scf"},
  };
  for (const auto& c : cases) EXPECT_EQ(ServerConfigFileName(c.Given), c.Expected) << c.Given;
}

TEST(ListenerLogText, NamesAddressOrAllAddresses) {
  // The first flag chooses starting or stopping, the second the admin or the main server; an empty
  // address reads as all addresses.
  EXPECT_EQ(ListenerLogText(true, true, "", 12006),
            "Starting admin server on all addresses and port 12006");
  EXPECT_EQ(ListenerLogText(false, false, "127.0.0.1", 5),
            "Stopping server on address 127.0.0.1 and port 5");
  EXPECT_EQ(ListenerLogText(true, false, "", 12005),
            "Starting server on all addresses and port 12005");
  EXPECT_EQ(ListenerLogText(false, true, "10.0.0.1", 7),
            "Stopping admin server on address 10.0.0.1 and port 7");
}

TEST(LogRecord, LaysOutItsFieldsAndCutsTexts) {
  TLogEvent e;
  e.Kind = kLogWarning;
  e.Category = 11;
  e.DateTime = 46000.5;
  e.Text = std::string(300, 'x');
  e.ClientVersion = 41000;
  e.ClientAddress = "127.0.0.1";
  e.Encrypted = true;
  e.UserName = std::string(40, 'u');
  e.RequestCode = REQUEST_PING;
  e.ThreadId = 1234;
  e.SessionHandle = 99;
  TServerLogRecord r = BuildLogRecord(e);
  EXPECT_EQ(r[8], kLogWarning);
  EXPECT_EQ(r[9], 11);
  // Texts are stored behind a length byte. The 300 characters are cut to 255, the most one byte
  // can count, and the 40-character user name at 344 is cut to 30.
  EXPECT_EQ(r[10], 255);
  EXPECT_EQ(r[282], 9);
  EXPECT_EQ(r[343], 1);
  EXPECT_EQ(r[344], 30);
  EXPECT_EQ(RequestNameOfRecord(r), "REQUEST_PING");
  TLogEvent back = ReadLogRecord(r);
  EXPECT_EQ(back.Text, std::string(255, 'x'));
  // The event above sets no server version, yet the record reads back with one.
  EXPECT_EQ(back.ServerVersion, 42600);
  EXPECT_EQ(back.ClientVersion, 41000);
  EXPECT_EQ(back.ThreadId, 1234u);
  EXPECT_EQ(back.SessionHandle, 99u);
  // 46000.5 has an exact binary form, so plain equality is a fair test of the round trip.
  EXPECT_EQ(back.DateTime, 46000.5);

  e.RequestCode = 840;  // served, but without a name
  EXPECT_EQ(RequestNameOfRecord(BuildLogRecord(e)), "");
}

TEST(DataServer, StartsAndStopsOnceAndLogsEachChange) {
  TLogCatcher log;
  TempFolder folder;
  // Held by pointer so that the test can destroy the server midway and then examine what its
  // destructor logged.
  auto server = std::make_unique<TDataServer>(LoopbackSettings(folder));
  EXPECT_EQ(server->GetUpTime(), -1);
  server->StartAdminServer();
  server->StartMainServer();
  // Starting a running server must change nothing; the log comparison below would show a second
  // start line.
  server->StartMainServer();
  EXPECT_GE(server->GetUpTime(), 0);
  // The ports are kept now because the expected log texts are built after the server is gone.
  const std::uint16_t mainPort = server->MainPort(), adminPort = server->AdminPort();
  EXPECT_NE(mainPort, 0);
  EXPECT_NE(adminPort, 0);
  {
    quarix::testing::TWireClient main(server->MainPort());
    quarix::testing::TReply r = main.Call(50);
    ASSERT_TRUE(r.Received);
    EXPECT_EQ(r.Header.Code, 11308);
    quarix::testing::TWireClient admin(server->AdminPort());
    EXPECT_EQ(admin.Call(1060).Header.Code, 11308);
  }
  server->StopMainServer();
  server->StopMainServer();
  // Up time follows the main server alone: it is -1 again although the admin listener is still
  // running.
  EXPECT_EQ(server->GetUpTime(), -1);
  // Nobody stops the admin server explicitly; destruction does, which yields the fourth log line.
  server.reset();

  // The ports the system chose, not the 0 that asked for them.
  const std::string main = std::to_string(mainPort), admin = std::to_string(adminPort);
  std::vector<std::string> texts;
  for (const auto& e : log.Events())
    if (e.Category == kLogCategoryStart || e.Category == kLogCategoryStop) texts.push_back(e.Text);
  // Comparing the whole list also proves that the repeated start and stop logged nothing.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Starting admin server on address 127.0.0.1 and port " + admin,
                       "Starting server on address 127.0.0.1 and port " + main,
                       "Stopping server on address 127.0.0.1 and port " + main,
                       "Stopping admin server on address 127.0.0.1 and port " + admin}));
  EXPECT_FALSE(std::filesystem::exists(folder.File("srv.scf")));
}

TEST(DataServer, SocketsBeyondTheListenerLimitAreClosedAtOnce) {
  TLogCatcher log;
  TempFolder folder;
  TDataServer server(LoopbackSettings(folder));
  TConfigSettings s = server.Configuration().GetConfig();
  // With no regular connections allowed, the listener's limit comes down to kExtraMainSockets,
  // which keeps the number of sockets to open small.
  s.MaxConnections = 0;
  server.Configuration().ModifyConfig(s);
  server.StartMainServer();
  std::vector<std::unique_ptr<quarix::testing::TWireClient>> served;
  for (std::size_t i = 0; i < kExtraMainSockets; ++i) {
    served.push_back(std::make_unique<quarix::testing::TWireClient>(server.MainPort()));
    // Waiting for each reply makes sure the connection is being served before the next one is
    // opened, so the count is exact when the refused client arrives.
    ASSERT_EQ(served.back()->Call(50).Header.Code, 11308);
  }
  quarix::testing::TWireClient refused(server.MainPort());
  EXPECT_TRUE(refused.WaitForClose());
  bool warned = false;
  for (const auto& e : log.Events())
    if (e.Kind == kLogWarning && e.Category == kLogCategoryRejected) warned = true;
  EXPECT_TRUE(warned);
  // A served connection is unaffected and, once one ends, room is made.
  EXPECT_EQ(served.front()->Call(60).Header.Code, 11308);
  // Closes the newest connection; the front one, used just above, stays open.
  served.pop_back();
  // The server notices the closed link on a thread of its own. Connecting before the count drops
  // could still be refused.
  while (server.MainListener().ActiveConnections() == kExtraMainSockets)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  quarix::testing::TWireClient next(server.MainPort());
  EXPECT_EQ(next.Call(50).Header.Code, 11308);
}

TEST(DataServer, ListenerThatCannotBindRaisesAndLogs) {
  TLogCatcher log;
  TempFolder folder;
  TServerSettings s = LoopbackSettings(folder);
  // The text is no address, so binding fails whatever ports are free on the machine.
  s.ServerMainAddress = "no es una dirección";
  TDataServer server(s);
  EXPECT_THROW(server.StartMainServer(), std::runtime_error);
  EXPECT_TRUE(log.HasText("Internal error starting server ["));
  // A failed start leaves the server in the stopped state.
  EXPECT_EQ(server.GetUpTime(), -1);
}

TEST(DataServer, UnreadableConfigurationIsLoggedUnderCategory14) {
  TLogCatcher log;
  TempFolder folder;
  TempFolder::Write(folder.File("srv.scf"), "esto no es una configuración");
  {
    // The inner scope destroys the server before the files are read, so the checks below also
    // cover anything written on the way out.
    TDataServer server(LoopbackSettings(folder));
    EXPECT_EQ(server.Configuration().GetUserNames(), std::vector<std::string>{"Admin"});
  }
  bool found = false;
  // rfind with position 0 matches only at the start of the text, so whatever follows the fixed
  // message is ignored.
  for (const auto& e : log.Events())
    if (e.Category == kLogCategoryConfiguration && e.Kind == kLogError &&
        e.Text.rfind(std::string(kConfigUnreadableText), 0) == 0)
      found = true;
  EXPECT_TRUE(found);
  // The unreadable content is copied to a .bad file, while the original stays in place unchanged.
  EXPECT_EQ(TempFolder::Read(folder.File("srv.scf.bad")), "esto no es una configuración");
  EXPECT_EQ(TempFolder::Read(folder.File("srv.scf")), "esto no es una configuración");
}

TEST(DataServer, ChangesAreSavedAndTheLogIsReadThroughTheHooks) {
  TLogCatcher log;
  TempFolder folder;
  {
    TDataServer server(LoopbackSettings(folder));
    ASSERT_TRUE(server.Configuration().AddUser("Pepa", "x", 2, false, ""));
    server.LogServerEvent(kLogInformation, 3, "uno");
    std::int32_t count = server.GetLogCount();
    ASSERT_GE(count, 1);
    // Records are numbered from 1, so the count itself is the number of the newest one.
    EXPECT_EQ(ReadLogRecord(server.GetLogRecord(count)).Text, "uno");
    // One past the end gives a record of zeros rather than an error.
    TServerLogRecord none = server.GetLogRecord(count + 1);
    EXPECT_EQ(none, TServerLogRecord{});
    EXPECT_GT(server.GetUTCDateTime(), 40000.0);
  }
  // A second server on the same folder, made after the first is gone, can know "Pepa" only from
  // the saved file.
  TDataServer again(LoopbackSettings(folder));
  EXPECT_EQ(again.Configuration().GetUserNames(), (std::vector<std::string>{"Admin", "Pepa"}));
}

}  // namespace
}  // namespace quarix::server
