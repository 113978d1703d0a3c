// The administration listener of an in-process server: its handshake and
// login, the order in which requests are checked, and each request with
// the error codes it answers, through raw frames and through the engine's
// administration client.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/remote/request_codes.h"
#include "engine/server/admin_client.h"
#include "engine/server/configuration.h"
#include "engine/server/data_server.h"
#include "engine/server/scheduled_events.h"
#include "server_fixture.h"
#include "tcp_proxy.h"
#include "wire_helper.h"

namespace quarix::server {
namespace {

using quarix::testing::TReply;
using quarix::testing::TValues;
using quarix::testing::TWireClient;
namespace fs = std::filesystem;

constexpr std::string_view kAdmin = kDefaultAdminUser;
constexpr std::string_view kAdminPassword = kDefaultAdminPassword;

// Turns a throwing client call into its error code. QUARIX_NONE means that nothing was thrown; an
// exception of another type passes through and fails the test.
template <typename F>
TErrorCode CodeOf(F&& f) {
  try {
    f();
  } catch (const EQuarixEngineError& e) {
    return e.ErrorCode();
  }
  return QUARIX_NONE;
}

// Each test gets its own server with both listeners running, the default administrator, the
// ordinary user ana and one database, Empresa. Tests reach it either as raw frames through Wire or
// through the engine's client with Client; the first shows exact replies, the second the errors a
// caller would catch.
class AdminServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made before the server and dropped after it, so that entries written while starting and
    // stopping still find the catcher.
    log = std::make_unique<quarix::testing::TLogCatcher>();
    server = std::make_unique<TDataServer>(quarix::testing::LoopbackSettings(folder));
    TConfiguration& c = server->Configuration();
    // The false makes ana no administrator, which the login test relies on to tell a wrong
    // password from a missing right.
    c.AddUser("ana", "Secreto1", 100, false, "Contable");
    bool bad = false;
    fs::create_directory(folder.File("Empresa"));
    c.AddDatabase("Empresa", "", folder.File("Empresa"), bad);
    c.AddDatabaseUser("Empresa", "ana", 0x7FF);
    server->StartAdminServer();
    server->StartMainServer();
    // Asked of the server after its listener has started, so the tests connect to the port really
    // in use.
    port = server->AdminPort();
  }
  void TearDown() override {
    server.reset();
    log.reset();
  }

  // Connected and logged in as the administrator, enciphered.
  std::unique_ptr<TWireClient> Wire() {
    auto wire = std::make_unique<TWireClient>(port);
    // EXPECT rather than ASSERT, since an ASSERT needs a function that returns void; after a
    // failure here the wire is still handed out.
    EXPECT_EQ(wire->Handshake(42600, true).Header.Code, 0);
    EXPECT_EQ(wire->Login(kAdmin, kAdminPassword).Header.Code, 0);
    return wire;
  }
  std::unique_ptr<TAdminClient> Client(std::string_view user = kAdmin,
                                       std::string_view password = kAdminPassword) {
    auto admin = std::make_unique<TAdminClient>();
    // The settings must be complete before Connect, which both opens the link and logs in; a
    // refusal leaves this function as an exception.
    admin->Settings().Port = port;
    admin->Settings().User = std::string(user);
    admin->Settings().Password = std::string(password);
    admin->Connect();
    return admin;
  }
  // The text must match in full. An empty user leaves the name out of the comparison.
  bool Logged(std::uint8_t category, std::string_view text, std::string_view user = {}) {
    for (const auto& e : log->Events())
      if (e.Category == category && e.Text == text && (user.empty() || e.UserName == user))
        return true;
    return false;
  }

  TempFolder folder;
  std::unique_ptr<quarix::testing::TLogCatcher> log;
  std::unique_ptr<TDataServer> server;
  std::uint16_t port = 0;
};

// The accepted range is 40000 to 49999, both ends included; 39900 and 50000 lie on either side of
// it. The last case has a good version but asks for no encryption, and gets a code of its own.
TEST_F(AdminServer, HandshakeAcceptsOnlyEncipheredFourthVersionClients) {
  struct TCase {
    std::int64_t Version;
    bool Encrypted;
    std::uint16_t Code;
  } cases[] = {{39900, true, QUARIX_REMOTEVERSION},
               {40000, true, 0},
               {49999, true, 0},
               {50000, true, QUARIX_REMOTEVERSION},
               {42600, false, QUARIX_REMOTEENCRYPTREQ}};
  for (const auto& c : cases) {
    TWireClient wire(port);
    const TReply r = wire.Handshake(c.Version, c.Encrypted);
    ASSERT_TRUE(r.Received) << c.Version;
    EXPECT_EQ(r.Header.Code, c.Code) << c.Version;
    if (c.Code != 0) {
      // The refusal carries its code alone and ends the connection.
      EXPECT_TRUE(r.Payload.empty());
      EXPECT_TRUE(wire.WaitForClose()) << c.Version;
    } else {
      // An accepted handshake answers with the session handle as value 0 and the server's version
      // as value 1.
      EXPECT_EQ(r.Number<std::int64_t>(1), 42600);
    }
  }
  // Each kind of refusal has its own log text, and the accepted ones are logged under another
  // category.
  EXPECT_TRUE(Logged(11, "Admin connection rejected, encrypted connection required"));
  EXPECT_TRUE(Logged(11, "Connection rejected, incorrect client version"));
  EXPECT_TRUE(Logged(3, "Admin connection accepted"));
  // Encryption is required even when the server does not ask it of data
  // clients.
  EXPECT_FALSE(server->Settings().ServerEncryptedOnly);
}

TEST_F(AdminServer, OnlyAnAdministratorLogsInAndNothingRunsBefore) {
  TWireClient wire(port);
  // Sent before any handshake. The same code comes back after the handshake but before the login,
  // so a client cannot tell the two states apart by it.
  EXPECT_EQ(wire.Call(REQUEST_GETUSERNAMES).Header.Code, QUARIX_REMOTEINVREQUEST);
  ASSERT_EQ(wire.Handshake(42600, true).Header.Code, 0);
  EXPECT_EQ(wire.Call(REQUEST_GETUSERNAMES).Header.Code, QUARIX_REMOTEINVREQUEST);

  EXPECT_EQ(wire.Login(kAdmin, "mala").Header.Code, QUARIX_REMOTEINVLOGIN);
  // The password is right, so the refusal is about the missing right: QUARIX_REMOTENOTADMIN
  // instead of QUARIX_REMOTEINVLOGIN.
  const TReply notAdmin = wire.Login("ana", "Secreto1");
  EXPECT_EQ(notAdmin.Header.Code, QUARIX_REMOTENOTADMIN);
  EXPECT_TRUE(notAdmin.Payload.empty());
  EXPECT_TRUE(Logged(12, "Invalid admin login", "ana"));
  // A length byte that runs past the value is an invalid login, not a read
  // beyond it.
  std::vector<std::uint8_t> shortValue(8, 0);
  // Announces 200 bytes in a value that has seven left after the length byte.
  shortValue[0] = 200;
  EXPECT_EQ(wire.Call(REQUEST_LOGIN, TValues().Bytes(shortValue.data(), 8)).Header.Code,
            QUARIX_REMOTEINVLOGIN);
  // None of the three refused logins may have left the session half logged in.
  EXPECT_EQ(wire.Call(REQUEST_GETUSERNAMES).Header.Code, QUARIX_REMOTEINVREQUEST);

  // The connection stayed open through the refusals.
  ASSERT_EQ(wire.Login(kAdmin, kAdminPassword).Header.Code, 0);
  EXPECT_TRUE(Logged(6, "Admin login", kAdmin));
  const TReply users = wire.Call(REQUEST_GETUSERNAMES);
  ASSERT_EQ(users.Header.Code, 0);
  // The two users are the default administrator and ana from SetUp.
  EXPECT_EQ(users.Number<std::uint32_t>(0), 2u);
  // These codes are refused even to a logged-in administrator, with the same answer as the unknown
  // code 9999. The braces around 9999 give the list a single element type, which the loop needs.
  for (std::uint16_t code : {REQUEST_GETMAINTHREADCACHESIZE, REQUEST_GETADMINTHREADCACHESIZE,
                             REQUEST_OPENDATADIR, std::uint16_t{9999}})
    EXPECT_EQ(wire.Call(code).Header.Code, QUARIX_REMOTEINVREQUEST) << code;
  EXPECT_EQ(wire.Call(REQUEST_SESSIONPARAMS, TValues().Number<std::uint8_t>(1)).Header.Code, 0);

  // A logout is not answered: the first reply after it is the refusal of
  // the next request.
  ASSERT_TRUE(wire.Send(REQUEST_LOGOUT));
  // Requests on one connection are handled in order, so this reply also proves that the logout is
  // finished and the session count below can be read without waiting.
  const TReply after = wire.Call(REQUEST_GETUSERNAMES);
  ASSERT_TRUE(after.Received);
  EXPECT_EQ(after.Header.Code, QUARIX_REMOTEINVREQUEST);
  EXPECT_TRUE(Logged(7, "Logout", kAdmin));
  EXPECT_EQ(server->GetAdminSessionCount(), 0);
}

TEST_F(AdminServer, ValuesLongerThanTheirArgumentChangeNothing) {
  auto wire = Wire();
  // One character more than the 255 that a one-byte length can express.
  const std::string longName(256, 'x');
  // Sends name, password and an empty description, then appends the raw frames of rest. A
  // well-formed rest is the administrator flag in one byte and the connection limit in two, so
  // each caller can break exactly that part.
  auto addUser = [&](std::string_view name, const TValues& rest) {
    TValues v;
    v.Text(name).Text("clave").Text("");
    v.Payload().insert(v.Payload().end(), rest.Payload().begin(), rest.Payload().end());
    return wire->Call(REQUEST_ADDUSER, v).Header.Code;
  };
  EXPECT_EQ(addUser(longName, TValues().Number<std::uint8_t>(0).Number<std::uint16_t>(5)),
            QUARIX_UNCOMPRESS);
  // The flag is sent in two bytes where one is expected; the value is refused rather than cut.
  EXPECT_EQ(addUser("pepe", TValues().Number<std::uint16_t>(0).Number<std::uint16_t>(5)),
            QUARIX_UNCOMPRESS);
  // The connection limit is left out entirely, which is answered like a value of the wrong size.
  EXPECT_EQ(addUser("pepe", TValues().Number<std::uint8_t>(0)), QUARIX_UNCOMPRESS);
  // The position is sent in eight bytes; the valid call further down uses four.
  EXPECT_EQ(wire->Call(REQUEST_GETSESSIONINFO, TValues().Number<std::int64_t>(1)).Header.Code,
            QUARIX_UNCOMPRESS);
  TConfigUser none;
  // None of the refused frames may have stored a user, not even with the fields that were well
  // formed.
  EXPECT_FALSE(server->Configuration().GetUser("pepe", none));
  // The same connection then accepts a correct frame, so the earlier refusals did not upset its
  // reading of later ones.
  EXPECT_EQ(addUser("pepe", TValues().Number<std::uint8_t>(0).Number<std::uint16_t>(5)), 0);
  ASSERT_TRUE(server->Configuration().GetUser("pepe", none));
  EXPECT_EQ(none.MaxConnections, 5);

  // Position 0 is answered with the flag alone.
  const TReply info = wire->Call(REQUEST_GETSESSIONINFO, TValues().Number<std::int32_t>(0));
  // A position with no session is not an error: the code is 0 and the flag 0 tells the caller that
  // no session data follows.
  ASSERT_EQ(info.Header.Code, 0);
  ASSERT_EQ(info.Values.size(), 1u);
  EXPECT_EQ(info.Number<std::uint8_t>(0), 0);
}

TEST_F(AdminServer, EachRequestAnswersTheErrorsOfItsTable) {
  auto admin = Client();
  // The procedure, its entry for ana and the event must exist first, so that the table can tell a
  // duplicate from a missing item.
  admin->AddProcedure("Cierre", "");
  admin->AddProcedureUser("Cierre", "ana", 1);
  TConfigEventSchedule schedule;
  schedule.RunKind = kEventDaily;
  admin->AddEvent("Copia", schedule);
  // A directory that cannot be made: its parent is a file.
  TempFolder::Write(folder.File("fichero"), "x");
  const std::string underFile = folder.File("fichero") + "/db";
  // Taken after the preparation and compared at the end: a refused request must leave the
  // configuration exactly as it was.
  const TConfigData before = server->Configuration().Snapshot();

  TConfigUser u;
  u.Password = "x";
  // Each case has one cause, save those that fix the order of checks: an empty entry name for a
  // missing database reports the name, not the database. Names are compared without regard to
  // case, hence ADMIN, empresa, ANA and COPIA count as duplicates. Memory and Remote_Query are
  // refused as database names in any spelling.
  struct TCase {
    const char* Name;
    std::function<void()> Call;
    TErrorCode Code;
  } cases[] = {
      {"empty user", [&] { admin->AddUser("", u); }, QUARIX_REMOTEINVUSER},
      {"user exists in other case", [&] { admin->AddUser("ADMIN", u); }, QUARIX_REMOTEDUPUSER},
      {"modify missing user", [&] { admin->ModifyUser("nadie", u); }, QUARIX_REMOTENOUSER},
      {"delete missing user", [&] { admin->DeleteUser("nadie"); }, QUARIX_REMOTENOUSER},
      {"get missing user", [&] { admin->GetUser("nadie"); }, QUARIX_REMOTENOUSER},
      {"Memory", [&] { admin->AddDatabase("mEmOrY", "", folder.File("m")); }, QUARIX_REMOTEINVDB},
      {"Remote_Query", [&] { admin->AddDatabase("REMOTE_QUERY", "", folder.File("m")); },
       QUARIX_REMOTEINVDB},
      {"empty database", [&] { admin->AddDatabase("", "", folder.File("m")); }, QUARIX_REMOTEINVDB},
      {"empty directory", [&] { admin->AddDatabase("Otra", "", ""); }, QUARIX_REMOTEINVDB},
      {"directory not creatable", [&] { admin->AddDatabase("Otra", "", underFile); },
       QUARIX_REMOTEINVDB},
      {"database exists", [&] { admin->AddDatabase("empresa", "", folder.File("m")); },
       QUARIX_REMOTEDUPDB},
      {"modify bad directory", [&] { admin->ModifyDatabase("Empresa", "", underFile); },
       QUARIX_REMOTEINVDB},
      {"modify missing database", [&] { admin->ModifyDatabase("Nada", "", folder.File("m")); },
       QUARIX_REMOTENODB},
      {"delete missing database", [&] { admin->DeleteDatabase("Nada"); }, QUARIX_REMOTENODB},
      {"get missing database",
       [&] {
         // Output arguments the call demands; their content is not looked at, since the request is
         // refused.
         std::string d, p;
         admin->GetDatabase("Nada", d, p);
       },
       QUARIX_REMOTENODB},
      {"entries of missing database", [&] { admin->GetDatabaseUserNames("Nada"); },
       QUARIX_REMOTENODB},
      {"empty entry before missing database", [&] { admin->AddDatabaseUser("Nada", "", 1); },
       QUARIX_REMOTEINVDBUSER},
      {"entry of missing database", [&] { admin->AddDatabaseUser("Nada", "ana", 1); },
       QUARIX_REMOTENODB},
      {"entry exists", [&] { admin->AddDatabaseUser("Empresa", "ANA", 1); },
       QUARIX_REMOTEDUPDBUSER},
      {"modify missing entry", [&] { admin->ModifyDatabaseUser("Empresa", "nadie", 1); },
       QUARIX_REMOTENODBUSER},
      {"delete missing entry", [&] { admin->DeleteDatabaseUser("Empresa", "nadie"); },
       QUARIX_REMOTENODBUSER},
      {"get missing entry", [&] { admin->GetDatabaseUser("Empresa", "nadie"); },
       QUARIX_REMOTENODBUSER},
      {"empty procedure", [&] { admin->AddProcedure("", ""); }, 11299},
      {"procedure exists", [&] { admin->AddProcedure("CIERRE", ""); }, 11301},
      {"modify missing procedure", [&] { admin->ModifyProcedure("Nada", ""); }, 11300},
      {"delete missing procedure", [&] { admin->DeleteProcedure("Nada"); }, 11300},
      {"get missing procedure", [&] { admin->GetProcedure("Nada"); }, 11300},
      {"entries of missing procedure", [&] { admin->GetProcedureUserNames("Nada"); }, 11300},
      {"empty procedure entry", [&] { admin->AddProcedureUser("Nada", "", 1); }, 11302},
      {"entry of missing procedure", [&] { admin->AddProcedureUser("Nada", "ana", 1); }, 11300},
      {"procedure entry exists", [&] { admin->AddProcedureUser("Cierre", "ana", 1); }, 11304},
      {"modify missing procedure entry", [&] { admin->ModifyProcedureUser("Cierre", "x", 1); },
       11303},
      {"delete missing procedure entry", [&] { admin->DeleteProcedureUser("Cierre", "x"); }, 11303},
      {"get missing procedure entry", [&] { admin->GetProcedureUser("Cierre", "x"); }, 11303},
      {"empty event", [&] { admin->AddEvent("", schedule); }, 11305},
      {"event exists", [&] { admin->AddEvent("COPIA", schedule); }, 11307},
      {"modify missing event", [&] { admin->ModifyEvent("Nada", schedule); }, 11306},
      {"delete missing event", [&] { admin->DeleteEvent("Nada"); }, 11306},
      {"get missing event", [&] { admin->GetEvent("Nada"); }, 11306},
  };
  // The cases run one after another over a single client, and a failing one is reported by name
  // without stopping the rest.
  for (const auto& c : cases) EXPECT_EQ(CodeOf(c.Call), c.Code) << c.Name;
  EXPECT_TRUE(server->Configuration().Snapshot() == before);
  // Several refused requests named this directory, so it would exist if the server created
  // directories before checking the name.
  EXPECT_FALSE(fs::exists(folder.File("m")));
  EXPECT_FALSE(fs::exists(underFile));

  // The error names what it is about, so its message does.
  try {
    admin->ModifyDatabaseUser("Empresa", "nadie", 1);
    // Reached when the call does not throw, which would otherwise let the checks in the handler be
    // skipped unnoticed.
    FAIL();
  } catch (const EQuarixEngineError& e) {
    // The client's exception carries the user and the database apart from the text, so callers
    // need not parse the message.
    EXPECT_EQ(e.ErrorUser(), "nadie");
    EXPECT_EQ(e.ErrorDatabase(), "Empresa");
    EXPECT_NE(std::string(e.what()).find("'nadie' does not exist for the database 'Empresa'"),
              std::string::npos);
  }
  // The connection serves on after every refusal.
  EXPECT_EQ(admin->GetUserNames().size(), 2u);
}

TEST_F(AdminServer, ChangesAreStoredAndSavedAndReadBack) {
  auto admin = Client();
  TConfigUser pepe;
  pepe.Password = "Clave9";
  pepe.Description = "Gestor";
  pepe.Administrator = 1;
  pepe.MaxConnections = 7;
  admin->AddUser("pepe", pepe);
  // Stored as pepe and read as PEPE: lookups ignore case too.
  const TConfigUser back = admin->GetUser("PEPE");
  EXPECT_EQ(back.Password, "Clave9");  // the stored password comes back
  EXPECT_EQ(back.Description, "Gestor");
  EXPECT_EQ(back.Administrator, 1);
  EXPECT_EQ(back.MaxConnections, 7);
  // ModifyUser sends the whole record, so the other fields of pepe go along unchanged with the
  // cleared flag.
  pepe.Administrator = 0;
  admin->ModifyUser("pepe", pepe);
  EXPECT_FALSE(server->Configuration().IsAdministrator("pepe"));

  // Neither Ventas nor 2026 exists yet; the server creates both levels.
  admin->AddDatabase("Ventas", "Facturas", folder.File("Ventas/2026"));
  EXPECT_TRUE(fs::is_directory(folder.File("Ventas/2026")));
  // An entry name may be a pattern. The administration requests treat "pe*" as a plain name, while
  // GetDatabaseRights matches it against pepe and so yields 0x7.
  admin->AddDatabaseUser("Ventas", "pe*", 0x3);
  admin->ModifyDatabaseUser("Ventas", "pe*", 0x7);
  EXPECT_EQ(admin->GetDatabaseUser("Ventas", "PE*"), 0x7u);
  EXPECT_EQ(admin->GetDatabaseUserNames("Ventas"), std::vector<std::string>{"pe*"});
  EXPECT_EQ(server->Configuration().GetDatabaseRights("pepe", "Ventas"), 0x7u);
  std::string description, directory;
  admin->GetDatabase("Ventas", description, directory);
  EXPECT_EQ(description, "Facturas");
  // The directory comes back without a trailing separator; its last character is the 6 of 2026.
  EXPECT_EQ(directory.back(), '6');
  EXPECT_EQ(admin->GetDatabaseNames(), (std::vector<std::string>{"Empresa", "Ventas"}));

  // Nearly all fields get a recognisable value, so that one lost or swapped between client, server
  // and storage breaks the comparison of the whole schedule.
  TConfigEventSchedule s;
  s.Description = "Copia nocturna";
  s.RunKind = kEventMonthly;
  s.StartDate = 46023;
  s.EndDate = 46387;
  // Times are fractions of a day: 2.0 / 24 is two in the morning.
  s.StartTime = 2.0 / 24;
  s.EndTime = 3.0 / 24;
  s.Interval = 2;
  s.Days = {0, 1, 0, 0, 0, 1, 0};
  s.DayOfMonth = 34;
  s.Weekday = 5;
  s.Months = {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0};
  admin->AddEvent("Copia", s);
  EXPECT_TRUE(admin->GetEvent("copia").Schedule == s);
  // The last run is not part of the schedule that was sent; an event that has not run reports 0.
  EXPECT_EQ(admin->GetEvent("copia").LastRun, 0);
  admin->DeleteEvent("Copia");
  EXPECT_TRUE(admin->GetEventNames().empty());

  TConfigSettings settings = admin->GetConfig();
  // Below the accepted minimum: it is not refused but comes back as 60, so a caller has to read
  // the configuration again to see what is in force.
  settings.ConnectionTimeout = 10;
  settings.MaxConnections = 3;
  settings.AllowedAddresses = {"127.0.0.1", "10.*"};
  settings.BlockedAddresses = {"10.0.0.9"};
  admin->ModifyConfig(settings);
  const TConfigSettings stored = admin->GetConfig();
  EXPECT_EQ(stored.ConnectionTimeout, 60);
  EXPECT_EQ(stored.MaxConnections, 3);
  // Both address lists must return complete and in the same order, the pattern 10.* included.
  EXPECT_EQ(stored.AllowedAddresses, settings.AllowedAddresses);
  EXPECT_EQ(stored.BlockedAddresses, settings.BlockedAddresses);

  // Every change is already in the file.
  TConfiguration reread;
  // A second configuration object loads the file while the server is still running, so the match
  // shows that saving does not wait for the server to stop.
  reread.SetFileName(server->ConfigFileName());
  reread.Load();
  EXPECT_TRUE(reread.Snapshot() == server->Configuration().Snapshot());
}

TEST_F(AdminServer, ANewSweepIntervalTakesEffectAtOnce) {
  auto admin = Client();
  // A logged-in data session left by its connection.
  {
    // Leaving the block closes the connection without a logout, so the session stays listed as a
    // dead one.
    TWireClient data(server->MainPort());
    ASSERT_EQ(data.Handshake(42600, false).Header.Code, 0);
    ASSERT_EQ(data.Login("ana", "Secreto1").Header.Code, 0);
  }
  // The server notices the closed connection in its own time; the wait gives it up to 500 times 10
  // ms, or 5 s.
  for (int i = 0; i < 500 && server->GetConnectedSessionCount() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // No longer connected, yet still listed: exactly the state that the sweep looks for.
  ASSERT_EQ(server->GetSessionCount(), 1);
  TConfigSettings s = admin->GetConfig();
  // The test proves something only if the interval in force is long; with a short one the old
  // sweep could remove the session by itself.
  ASSERT_EQ(s.DeadSessionInterval, 30);
  // One second between sweeps, and with a limit of 0 no dead session may be kept.
  s.DeadSessionInterval = 1;
  s.MaxDeadSessions = 0;
  admin->ModifyConfig(s);
  // With the old interval nothing would be swept for half a minute. The
  // sweep logs the removal just after it unlists the session.
  for (int i = 0; i < 1000 && (server->GetSessionCount() > 0 || !Logged(8, "Dead session removed"));
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait above ends after 1000 times 10 ms, about 10 s, well short of the old 30 s interval.
  EXPECT_EQ(server->GetSessionCount(), 0);
  EXPECT_TRUE(Logged(8, "Dead session removed"));
}

TEST_F(AdminServer, ServerRequestsReportAndControlTheMainListener) {
  auto admin = Client();
  EXPECT_EQ(admin->GetServerName(), "PRUEBAS");
  EXPECT_EQ(admin->GetMainPort(), server->MainPort());
  EXPECT_EQ(admin->GetAdminPort(), port);
  EXPECT_EQ(admin->GetMainAddress(), "127.0.0.1");
  EXPECT_EQ(admin->GetMemoryUsage(), 0);
  EXPECT_GE(admin->GetUpTime(), 0);
  // Date-times count in days, so 1.0 / 1440 allows a difference of one minute.
  EXPECT_NEAR(admin->GetUTCDateTime(), server->GetUTCDateTime(), 1.0 / 1440);

  // The log as the server keeps it, record for record.
  const std::int32_t count = admin->GetLogCount();
  // Record numbers start at 1, so record count is the last one and sits at index count - 1 of the
  // catcher. Stopping here on a short log keeps that index valid.
  ASSERT_GT(count, 2);
  EXPECT_TRUE(admin->GetLogRecord(count) == log->Records()[static_cast<std::size_t>(count) - 1]);
  // This client's own login is the latest entry, which holds only while nothing else is logged;
  // the data client therefore connects afterwards.
  EXPECT_EQ(ReadLogRecord(admin->GetLogRecord(count)).Text, "Admin login");

  TWireClient data(server->MainPort());
  // The main listener takes a plain connection, which the administration listener refuses.
  ASSERT_EQ(data.Handshake(42600, false).Header.Code, 0);
  ASSERT_EQ(data.Login("ana", "Secreto1").Header.Code, 0);
  EXPECT_EQ(admin->GetSessionCount(), 1);
  EXPECT_EQ(admin->GetConnectedSessionCount(), 1);
  TAdminSessionInfo info;
  // Positions start at 1 and cover data sessions, not the administrator's. Asking past the end
  // returns false instead of throwing.
  ASSERT_TRUE(admin->GetSessionInfo(1, info));
  EXPECT_EQ(info.UserName, "ana");
  EXPECT_EQ(info.ClientAddress, "127.0.0.1");
  EXPECT_FALSE(admin->GetSessionInfo(2, info));

  // Kept before the stop, to try the old port afterwards.
  const std::uint16_t mainPort = server->MainPort();
  // Stops the main listener alone: this request arrives over the administration connection, which
  // must go on serving the calls below.
  admin->StopServer();
  // An up time of -1 means stopped, which 0 could not say, as it is valid just after a start.
  EXPECT_EQ(admin->GetUpTime(), -1);
  EXPECT_EQ(admin->GetConnectedSessionCount(), 0);
  TWireClient refused;
  EXPECT_FALSE(refused.Connect(mainPort));
  admin->StartServer();
  EXPECT_GE(admin->GetUpTime(), 0);
  // The port is asked for again, since the restarted listener need not have the one saved before.
  TWireClient again(server->MainPort());
  EXPECT_EQ(again.Handshake(42600, false).Header.Code, 0);
}

TEST_F(AdminServer, ReconnectTakesTheSessionBackOnlyEnciphered) {
  // Declared outside the block because the handle must outlive the connection that received it.
  std::uint32_t handle = 0;
  {
    TWireClient first(port);
    const TReply hello = first.Handshake(42600, true);
    handle = hello.Number<std::uint32_t>(0);
    ASSERT_EQ(first.Login(kAdmin, kAdminPassword).Header.Code, 0);
  }
  // The reconnects below need a session without a connection, so the test waits until the server
  // has logged the closing.
  for (int i = 0; i < 500 && log->HasText("Admin connection closed") == false; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Losing the link does not end the session, unlike a logout, which brings this count to 0.
  EXPECT_EQ(server->GetAdminSessionCount(), 1);

  TWireClient plain(port);
  plain.SetEncryption(false);
  // The handle is valid, so the refusal comes from the missing encryption alone, and the session
  // must survive it for the reconnect further down.
  EXPECT_EQ(plain.Reconnect(handle).Header.Code, QUARIX_REMOTEENCRYPTREQ);
  EXPECT_TRUE(plain.WaitForClose());
  TWireClient unknown(port);
  unknown.SetEncryption(true);
  // Flipping the lowest bit always gives a different handle, and with a single administration
  // session it cannot belong to another one.
  EXPECT_EQ(unknown.Reconnect(handle ^ 1).Header.Code, QUARIX_REMOTECONNECT);
  EXPECT_TRUE(Logged(9, "Admin re-connection rejected, session not found"));

  TWireClient back(port);
  back.SetEncryption(true);
  ASSERT_EQ(back.Reconnect(handle).Header.Code, 0);
  // Answered without a new login: the session kept its logged-in state.
  EXPECT_EQ(back.Call(REQUEST_GETSERVERNAME).Text(0), "PRUEBAS");
  // A second reconnect while the first still holds the session closes the
  // first and takes over.
  TWireClient thief(port);
  thief.SetEncryption(true);
  // The handle stays valid after being used once. The newest connection wins, so a client whose
  // old link hangs need not wait for the server to give it up.
  ASSERT_EQ(thief.Reconnect(handle).Header.Code, 0);
  EXPECT_TRUE(back.WaitForClose());
  EXPECT_TRUE(Logged(4, "Admin re-connection accepted"));
}

TEST_F(AdminServer, TheClientTakesItsSessionBackAfterALostLink) {
  // Stands between client and server so that the link can be cut while both ends keep running.
  quarix::testing::TTcpProxy proxy(port);
  TAdminClient admin;
  // The client is pointed at the proxy's port, not the server's; connected directly, it would not
  // notice DropConnections.
  admin.Settings().Port = proxy.Port();
  admin.Settings().User = std::string(kAdmin);
  admin.Settings().Password = std::string(kAdminPassword);
  admin.Connect();
  // Remembered to tell a resumed session from a new one: a silent second login would bring a
  // different handle.
  const std::uint32_t handle = admin.SessionHandle();
  ASSERT_EQ(admin.GetUserNames().size(), 2u);
  proxy.DropConnections();
  // The same session serves on: logged in, without a second login.
  EXPECT_EQ(admin.GetUserNames().size(), 2u);
  EXPECT_EQ(admin.SessionHandle(), handle);
  EXPECT_TRUE(Logged(4, "Admin re-connection accepted"));
  // This time the cut comes before a request that changes something. AddUser must reach the
  // configuration once: a repeated run would be answered with QUARIX_REMOTEDUPUSER and thrown by
  // the client.
  proxy.DropConnections();
  TConfigUser u;
  u.Password = "x";
  admin.AddUser("luis", u);
  // The administrator, ana and luis.
  EXPECT_EQ(admin.GetUserNames().size(), 3u);
  admin.Logout();
  // A logout gets no reply, so its effect is polled for, up to 5 s.
  for (int i = 0; i < 500 && server->GetAdminSessionCount() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server->GetAdminSessionCount(), 0);
}

}  // namespace
}  // namespace quarix::server
