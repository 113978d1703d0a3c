// The keep-alive ping of a remote session, server procedures with their
// parameter sets, and a whole session over an enciphered, compressed link.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_params.h"
#include "engine/components/quarix_session.h"
#include "engine/core/format/field_desc.h"
#include "engine/core/remote/request_codes.h"
#include "engine/core/format/type_codes.h"
#include "remote_cursor_fixture.h"
#include "tcp_proxy.h"
#include "wire_helper.h"

namespace quarix::testing {
namespace {

using namespace std::chrono_literals;

// The condition is tested before the clock, so one that already holds succeeds at once. After that
// it is polled every 20 ms, and false comes back only when a test made after the limit has failed
// too.
template <typename F>
bool Eventually(F&& done, std::chrono::milliseconds limit = 15s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Counts traced pings. The counter is atomic because the hook runs on the pinging thread while the
// test polls the value from its own.
struct TPingCount {
  std::atomic<int> Pings{0};
  static void Hook(void* data, const TRemoteTraceRecord& r) {
    // Kind 3 is a request going out. Comparing the name as well as the code means a ping traced
    // under a wrong name is not counted, and the wait for two pings then fails.
    if (r.Kind == 3 && r.RequestCode == REQUEST_PING && r.RequestName == "REQUEST_PING")
      ++static_cast<TPingCount*>(data)->Pings;
  }
};

using RemotePing = RemoteCursor;

// The session goes through a proxy so that the test can count what really crosses the wire and cut
// the link at will, without touching the server.
TEST_F(RemotePing, PingsWhileLoggedInAndReconnectsALostLink) {
  TTcpProxy proxy(port);
  TDataSession* s = GetEngine().CreateSession();
  s->SetRemote(true);
  TRemoteSettings& r = s->RemoteSettings();
  r.Port = proxy.Port();
  r.User = "ana";
  r.Password = "Secreto1";
  r.Trace = true;
  TPingCount traced;
  s->SetTraceHook(&traced, &TPingCount::Hook);
  s->SetRemotePingInterval(1);
  s->SetRemotePing(true);
  // Not logged in: nothing to keep alive.
  EXPECT_FALSE(s->RemoteClient()->Pinging());
  s->Connect();
  s->Login();
  EXPECT_TRUE(s->RemoteClient()->Pinging());
  TDataDirectory* d = s->OpenDataDirectory("Empresa", "");
  // The progress hooks hear of the application's exchanges only.
  std::atomic<int> progress{0};
  s->SetSendProgressHook(&progress, [](void* data, std::int64_t, std::uint16_t) {
    ++*static_cast<std::atomic<int>*>(data);
  });
  // Each ping reaches the server and is traced as a request.
  ASSERT_TRUE(Eventually(
      [&] { return proxy.CountRequests(REQUEST_PING) >= 2 && traced.Pings.load() >= 2; }));

  // The test itself sends nothing between setting the hook and this check, so a count above zero
  // could only come from the pings.
  EXPECT_EQ(progress.load(), 0);
  s->SetSendProgressHook(nullptr, nullptr);

  // A ping that finds the link gone takes the session back.
  proxy.DropConnections();
  // The proxy sees the request before the server has answered it, so the log is awaited
  // separately. Listing the tables through the directory opened before the cut then shows that the
  // old handle still works.
  ASSERT_TRUE(Eventually([&] { return proxy.CountRequests(REQUEST_RECONNECT) >= 1; }));
  ASSERT_TRUE(Eventually([&] { return log->HasText("Re-connection accepted"); }));
  std::vector<std::string> names;
  d->GetTableNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"Diario"});

  // A new interval restarts the one thread; switching off stops it.
  s->SetRemotePingInterval(2);
  EXPECT_TRUE(s->RemoteClient()->Pinging());
  s->SetRemotePing(false);
  EXPECT_FALSE(s->RemoteClient()->Pinging());
  // The count is taken after pinging was switched off, and the 2500 ms that follow are longer than
  // the interval of 2 seconds, so a thread still alive would have added a ping.
  const std::size_t before = proxy.CountRequests(REQUEST_PING);
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(proxy.CountRequests(REQUEST_PING), before);

  // Logging out stops pinging for good, even with the setting on.
  s->SetRemotePing(true);
  EXPECT_TRUE(s->RemoteClient()->Pinging());
  s->CloseDataDirectory(d);
  s->Logout();
  EXPECT_FALSE(s->RemoteClient()->Pinging());
  GetEngine().FreeSession(s);
}

// Guards against a deadlock: if switching off waited for a pinging thread that itself waits for
// the session lock held here, neither could go on. Such a failure shows as a test that hangs, not
// as a failed expectation.
TEST_F(RemotePing, StoppingWhileHoldingTheSessionLockDoesNotWaitForever) {
  TRemoteDiario remote(port);
  TDataSession* s = remote.Session;
  s->SetRemotePingInterval(1);
  s->SetRemotePing(true);
  ASSERT_TRUE(s->RemoteClient()->Pinging());
  // As a hook inside an exchange would: the lock is held while a ping is
  // due, and pinging is switched off from that thread.
  s->RemoteClient()->Lock();
  std::this_thread::sleep_for(1500ms);
  s->SetRemotePing(false);
  EXPECT_FALSE(s->RemoteClient()->Pinging());
  s->RemoteClient()->Unlock();
  // With the lock released the session must still answer, so stopping in that state has not left
  // it unusable.
  EXPECT_EQ(s->GetServerName(), "PRUEBAS");
}

// Runs the same session twice, uncompressed and at compression 6, both times enciphered. The
// second pass uses the same database, so it also relies on the first having left the table
// unchanged.
TEST_F(RemotePing, AnEncipheredCompressedSessionWorksEndToEnd) {
  for (const std::uint8_t compression : {0, 6}) {
    SCOPED_TRACE(static_cast<int>(compression));
    TDataSession* s = GetEngine().CreateSession();
    s->SetRemote(true);
    s->SetRemoteEncryption(true);
    TRemoteSettings& r = s->RemoteSettings();
    r.Port = port;
    r.User = "ana";
    r.Password = "Secreto1";
    r.Compression = compression;
    s->Connect();
    s->Login();
    EXPECT_EQ(s->GetServerName(), "PRUEBAS");
    TDataDirectory* d = s->OpenDataDirectory("Empresa", "");
    {
      // The cursor works on the directory it is given, so the inner block ends its life before the
      // directory is closed below.
      TDataCursor cursor(*d);
      cursor.SetTableName("Diario");
      cursor.OpenCursor();
      cursor.SetRemoteReadSize(50);
      TRecordBuffer a(cursor);
      std::int32_t count = 0;
      std::int64_t sum = 0;
      cursor.SetToBegin();
      while (cursor.GetNextRecord(a.Span()) == QUARIX_NONE) {
        ++count;
        sum += a.GetInt("Numero");
      }
      // The count alone would miss one record read twice and another skipped; the sum of the
      // numbers 1 to kRows catches that. Three rows, for instance, must give 3 * 4 / 2 = 6. The
      // widening to 64 bits comes before the multiplication.
      EXPECT_EQ(count, kRows);
      EXPECT_EQ(sum, std::int64_t{kRows} * (kRows + 1) / 2);
      d->StartTransaction();
      // The number lies past the stored rows and differs between passes: kRows + 1 without
      // compression, kRows + 7 with it.
      FillDiarioRow(a, kRows + 1 + compression);
      cursor.AppendRecord(a.Span());
      d->Rollback();
    }
    // The rolled back row never reached the table.
    auto mine = local->Open();
    EXPECT_EQ(mine->GetRecordCount(), kRows);
    s->CloseDataDirectory(d);
    s->Logout();
    GetEngine().FreeSession(s);
  }
}

// Collects what a session reports, for checking afterwards. Both hooks are static and get the
// object back through their data pointer, since the session takes a plain function and a pointer.
struct TTraceLog {
  std::mutex Lock;
  std::vector<TRemoteTraceRecord> Records;
  std::vector<std::pair<std::int64_t, std::uint16_t>> Received;
  static void Hook(void* data, const TRemoteTraceRecord& r) {
    auto* self = static_cast<TTraceLog*>(data);
    std::lock_guard<std::mutex> guard(self->Lock);
    self->Records.push_back(r);
  }
  static void Progress(void* data, std::int64_t bytes, std::uint16_t percent) {
    static_cast<TTraceLog*>(data)->Received.emplace_back(bytes, percent);
  }
  // Returns a copy made under the lock, so callers can search and count it while the session goes
  // on tracing. Positions in it match those in Records as long as nothing is traced in between.
  std::vector<int> Kinds() {
    std::lock_guard<std::mutex> guard(Lock);
    std::vector<int> kinds;
    for (const auto& r : Records) kinds.push_back(r.Kind);
    return kinds;
  }
};

// The kinds seen here are 0 for a connect, 1 for a reconnect, 2 for a disconnect, 3 for a request
// and 4 for a reply.
TEST_F(RemotePing, TraceRecordsConnectsReconnectsAndDisconnects) {
  TTcpProxy proxy(port);
  TDataSession* s = GetEngine().CreateSession();
  s->SetRemote(true);
  TRemoteSettings& r = s->RemoteSettings();
  r.Port = proxy.Port();
  r.User = "ana";
  r.Password = "Secreto1";
  r.Host = "servidor";
  r.Trace = true;
  TTraceLog trace;
  s->SetTraceHook(&trace, &TTraceLog::Hook);
  s->Connect();
  s->Login();
  TDataDirectory* d = s->OpenDataDirectory("Empresa", "");
  proxy.DropConnections();
  std::vector<std::string> names;
  d->GetTableNames(names);
  s->CloseDataDirectory(d);
  s->Logout();
  const std::vector<int> kinds = trace.Kinds();
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.front(), 0);
  // A link taken back counts as a reconnect and not as a second connect, so there is exactly one
  // of each.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 0), 1);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 1), 1);
  // The lost link is found at the next send; the logout closes the last.
  EXPECT_GE(std::count(kinds.begin(), kinds.end(), 2), 2);
  EXPECT_EQ(kinds.back(), 2);
  for (const TRemoteTraceRecord& t : trace.Records) {
    EXPECT_EQ(t.Host, "servidor");
    EXPECT_EQ(t.Address, "127.0.0.1");
    EXPECT_EQ(t.Port, proxy.Port());
    EXPECT_GT(t.Time, 0);
    if (t.Kind == 4 && t.ReplyCode == QUARIX_REMOTEINVLOGIN) {
      EXPECT_EQ(t.ReplyName, "QUARIX_REMOTEINVLOGIN");
    }
  }
  // The reconnect handshake comes right after its socket opened.
  const auto at = std::find(kinds.begin(), kinds.end(), 1) - kinds.begin();
  // The position found in the kinds is used on the records themselves. With kinds 0, 3, 4, 2, 1, 3
  // it is 4, and record 5 must be the reconnect request; the assertion keeps that index inside the
  // vector.
  ASSERT_LT(static_cast<std::size_t>(at + 1), trace.Records.size());
  EXPECT_EQ(trace.Records[at + 1].RequestName, "REQUEST_RECONNECT");
  GetEngine().FreeSession(s);
}

TEST(RemoteProgress, ALargeReplyIsReportedInSteps) {
  TDiarioDatabase db(3000);
  TLogCatcher log;
  server::TDataServer server(LoopbackSettings(db.Folder));
  server.StartMainServer();
  TRemoteDiario remote(server.MainPort());
  // Four steps make each one 25 percent, the distance the loop at the end checks.
  remote.Session->SetProgressSteps(4);
  TTraceLog seen;
  remote.Session->SetReceiveProgressHook(&seen, &TTraceLog::Progress);
  auto cursor = remote.Open();
  const std::size_t size = cursor->GetRecordSize();
  std::vector<std::uint8_t> records(3000 * size), keys(3000 * 8);
  std::uint32_t count = 3000;
  // The count goes in as the number of records wanted and comes back as the number read; both
  // buffers must have room for all 3000.
  ASSERT_EQ(cursor->Blocks().ReadFirstRecordBlock(count, records, keys), QUARIX_NONE);
  ASSERT_EQ(count, 3000u);
  // Far more than one piece of the socket, so steps can show.
  ASSERT_GT(3000 * size, 4 * std::size_t{65536});
  // The block's reply: 0, then a report each quarter passed, then 100.
  auto start = seen.Received.end();
  // Opening the cursor may have left reports of earlier replies. Each zero found replaces the one
  // before, so the search ends on the start of the last reply, the block's.
  for (auto it = seen.Received.begin(); it != seen.Received.end(); ++it)
    if (it->second == 0) start = it;
  ASSERT_NE(start, seen.Received.end());
  std::vector<std::uint16_t> percents;
  for (auto it = start; it != seen.Received.end(); ++it) percents.push_back(it->second);
  // Five reports would be the full set, but data arrives in pieces that can jump over a quarter:
  // 0, 30, 60, 100 is a valid run of four.
  ASSERT_GE(percents.size(), 4u);
  EXPECT_EQ(percents.back(), 100);
  // The first and last reports are left out. In 0, 27, 52, 78, 100 the middle ones are each at
  // least 25 above the one before, while the closing 100 is only 22 above 78 and is still right.
  for (std::size_t i = 1; i + 1 < percents.size(); ++i) {
    EXPECT_GE(percents[i], percents[i - 1] + 25);
    EXPECT_LT(percents[i], 100);
  }
}

// ---- Server procedures ----

std::string Desc(std::string_view name, TFieldType type, TFieldSubType sub, std::uint16_t size) {
  // Builds a descriptor in its stored form, a fixed kFieldDescSize bytes, carried in a string so
  // it can be sent as one value of a request.
  TFieldDesc d;
  d.Name = std::string(name);
  d.FieldType = type;
  d.SubType = sub;
  d.Size = size;
  std::array<std::uint8_t, kFieldDescSize> image{};
  SaveFieldDesc(d, image);
  return std::string(image.begin(), image.end());
}

// Five bytes: a leading 1 for a value that is present, then the integer as it lies in memory. On a
// little-endian machine 21 becomes 01 15 00 00 00.
std::string IntValue(std::int32_t v) {
  std::string s(5, '\0');
  s[0] = 1;
  std::memcpy(s.data() + 1, &v, 4);
  return s;
}

// Holds only the announced length, after the leading 1, with the last four bytes left zero. The
// BLOB's data travels as a separate value after the slot.
std::string BlobSlot(std::uint32_t length) {
  std::string s(9, '\0');
  s[0] = 1;
  std::memcpy(s.data() + 1, &length, 4);
  return s;
}

// Runs a server through the engine component and talks to it with a bare wire client, so the tests
// decide every value of a request, malformed ones included.
class RemoteProcedure : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      // The configuration must be on disk before the engine is activated with that file name. Of
      // its two procedures only "Duplica" is granted to the user, which leaves "Secreta" as one
      // that exists but is refused.
      server::TConfiguration c;
      c.SetFileName(folder.File("srv.scf"));
      c.Load();
      c.AddUser("ana", "Secreto1", 10, false, "");
      c.AddProcedure("Duplica", "");
      c.AddProcedure("Secreta", "");
      c.AddProcedureUser("Duplica", "ana", 1);
      ASSERT_TRUE(c.Save());
    }
    InitializeComponents();
    engine = GetEngineComponent();
    server::TDataServer::Register();
    engine->SetEngineType(TEngineType::etServer);
    engine->SetServerMainAddress("127.0.0.1");
    // Port 0 lets the system pick a free port, which is why the client asks the running server for
    // its port further down.
    engine->SetServerMainPort(0);
    engine->SetServerAdminAddress("127.0.0.1");
    engine->SetServerAdminPort(0);
    engine->SetServerConfigFileName(folder.File("srv.scf"));
    // Doubles "Importe" and turns "Nota" round; answers what it was given.
    engine->OnServerProcedure = [this](TQuarixEngine*, TQuarixSession* session,
                                       const std::string& name) {
      ++calls;
      TQuarixParams& p = session->ProcedureParams();
      // A parameter that was not sent is simply passed over, so one handler serves every test
      // whatever set it sends.
      if (TQuarixParam* n = p.FindParam("Importe")) n->SetAsInteger(n->AsInteger() * 2);
      if (TQuarixParam* n = p.FindParam("Nota")) {
        std::string text = n->AsString();
        std::reverse(text.begin(), text.end());
        n->SetAsMemo(text);
      }
      // A call without parameters gets one back holding the procedure's name, which shows that a
      // handler can return more than it received.
      if (p.Count() == 0) {
        TQuarixParam* q = p.AddParam();
        q->SetName("Nombre");
        q->SetAsString(name);
      }
    };
    engine->SetActive(true);
    auto* server = dynamic_cast<server::TDataServer*>(GetEngine().Server());
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(client.Connect(server->MainPort()));
    ASSERT_EQ(client.Handshake(42600, false).Header.Code, 0);
    ASSERT_EQ(client.Login("ana", "Secreto1").Header.Code, 0);
  }
  // The client leaves before the server stops, and the engine goes back to being a client before
  // the components are finalized.
  void TearDown() override {
    client.Close();
    engine->SetActive(false);
    engine->SetEngineType(TEngineType::etClient);
    FinalizeComponents();
  }

  TempFolder folder;
  TQuarixEngine* engine = nullptr;
  TWireClient client;
  int calls = 0;
};

TEST_F(RemoteProcedure, ParametersGoInAndResultsComeBack) {
  const std::string memo = "hola mundo";
  // The order matters: name, count, all the descriptors, then the values in the same order, with
  // the memo's bytes right after its slot.
  TReply reply =
      client.Call(REQUEST_PROCEDURE, TValues()
                                         .Text("Duplica")
                                         .Number<std::uint16_t>(2)
                                         .Text(Desc("Importe", ftInteger, fstNone, 4))
                                         .Text(Desc("Nota", ftBlob, fstMemo, kMemoParamSlotSize))
                                         .Text(IntValue(21))
                                         .Text(BlobSlot(static_cast<std::uint32_t>(memo.size())))
                                         .Text(memo));
  ASSERT_EQ(reply.Header.Code, 0) << reply.Text(1);
  EXPECT_EQ(calls, 1);
  // One count, two descriptors, two value slots and the memo's data make six.
  ASSERT_EQ(reply.Values.size(), 6u);
  EXPECT_EQ(reply.Number<std::uint16_t>(0), 2);
  std::vector<TFieldDesc> descs;
  for (int i = 1; i <= 2; ++i) {
    ASSERT_EQ(reply.Values[i].size(), kFieldDescSize);
    descs.push_back(LoadFieldDesc(std::span<const std::uint8_t, kFieldDescSize>(
        reinterpret_cast<const std::uint8_t*>(reply.Values[i].data()), kFieldDescSize)));
  }
  EXPECT_EQ(descs[0].Name, "Importe");
  EXPECT_EQ(descs[1].Name, "Nota");
  EXPECT_EQ(descs[1].FieldType, ftBlob);
  EXPECT_EQ(reply.Values[3], IntValue(42));
  // Turning the text round keeps its length, so the slot comes back equal to the one sent,
  // announcing 10 bytes.
  EXPECT_EQ(reply.Values[4], BlobSlot(static_cast<std::uint32_t>(memo.size())));
  EXPECT_EQ(reply.Values[5], "odnum aloh");
}

TEST_F(RemoteProcedure, NoParametersAndRefusals) {
  TReply none = client.Call(REQUEST_PROCEDURE, TValues().Text("Duplica").Number<std::uint16_t>(0));
  ASSERT_EQ(none.Header.Code, 0);
  ASSERT_EQ(none.Values.size(), 3u);
  EXPECT_EQ(none.Number<std::uint16_t>(0), 1);
  // The first byte is the mark of a present value, so the seven letters of the name start at
  // position 1.
  EXPECT_EQ(none.Values[2].substr(1, 7), "Duplica");

  // Unknown, or not granted to the user: 11300 and the handler never runs.
  calls = 0;
  // "Secreta" is configured without a user and "Nada" is not configured at all; both get the same
  // code, so the answer does not tell them apart.
  for (const char* name : {"Secreta", "Nada"}) {
    TReply r = client.Call(REQUEST_PROCEDURE, TValues().Text(name).Number<std::uint16_t>(0));
    EXPECT_EQ(r.Header.Code, 11300) << name;
  }
  // A value of another width than its descriptor, a BLOB whose data is not
  // as long as announced, and a count past the values sent: 15002.
  const TValues bad[] = {
      TValues()
          .Text("Duplica")
          .Number<std::uint16_t>(1)
          .Text(Desc("Importe", ftInteger, fstNone, 4))
          .Text(IntValue(1) + "x"),
      TValues()
          .Text("Duplica")
          .Number<std::uint16_t>(1)
          .Text(Desc("Nota", ftBlob, fstMemo, kMemoParamSlotSize))
          .Text(BlobSlot(100))
          .Text("corto"),
      TValues().Text("Duplica").Number<std::uint16_t>(3).Text(
          Desc("Importe", ftInteger, fstNone, 4)),
  };
  // In turn: 6 bytes where an integer takes 5, 100 bytes announced with 5 sent, and a count of 3
  // with a single descriptor. All go over one connection, so each refusal must leave it ready for
  // the next request.
  for (const TValues& values : bad)
    EXPECT_EQ(client.Call(REQUEST_PROCEDURE, values).Header.Code, 15002);
  // The handler has not run even once, so the parameters are checked as a whole before it is
  // called.
  EXPECT_EQ(calls, 0);
  // The connection goes on serving.
  EXPECT_EQ(client.Call(REQUEST_PROCEDURE, TValues().Text("Duplica").Number<std::uint16_t>(0))
                .Header.Code,
            0);
}

}  // namespace
}  // namespace quarix::testing
