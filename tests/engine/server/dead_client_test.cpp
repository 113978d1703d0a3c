// Clients that hold a transaction and never end it: one killed with kill -9,
// one connected and silent. The real quarix-server keeps a killed client's
// session for the reconnect window only, then rolls it back; meanwhile, and
// for as long as a silent one holds its transaction, the writers of other
// clients are refused with the lock error within their lock-retry time,
// keep their links, store nothing half, and are not held at all on tables
// the transaction cannot have touched.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "engine/server/admin_client.h"
#include "remote_cursor_fixture.h"
#include "server_launcher.h"
#include "tcp_proxy.h"
#include "wire_helper.h"

namespace quarix::testing {
namespace {

using TClock = std::chrono::steady_clock;

void SetConnectionTimeout(const std::string& file, std::uint16_t seconds) {
  server::TConfiguration c;
  c.SetFileName(file);
  c.Load();
  server::TConfigSettings s = c.GetConfig();
  s.ConnectionTimeout = seconds;
  c.ModifyConfig(s);
}

void MakeMayor(const std::string& database) {
  TLocalDiario local(database);
  TDataTable& table = local.Directory->CreateTable("Mayor", "", false, DiarioDefinition());
  local.Directory->CloseTable(table, false, false, false, false);
}

// Changes rows 2 to 5 and appends row 9999 inside a transaction of the whole
// database, then tells the parent and stays connected, saying nothing,
// until it is killed.
[[noreturn]] void HoldTransaction(std::uint16_t port, int ready) {
  int code = 1;
  try {
    // Never freed: the process dies holding it.
    auto* remote = new TRemoteDiario(port);
    remote->Directory->StartTransaction(false, nullptr);
    auto* cursor = remote->Open().release();
    TRecordBuffer r(*cursor);
    FillDiarioRow(r, 9999);
    cursor->AppendRecord(r.Span());
    TRecordBuffer key(*cursor);
    code = 0;
    for (std::int32_t n = 2; n <= 5; ++n) {
      key.Clear();
      key.Int("Numero", n);
      // The transaction keeps each record locked until it ends.
      if (!cursor->FindKey(false, key.Span(), r.Span(), 1, false, 0) ||
          cursor->GetCurRecord(r.Span(), true) != QUARIX_NONE) {
        code = 1;
        break;
      }
      r.Text("Concepto", "Cambio sin confirmar");
      cursor->ModifyRecord(r.Span());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cliente: %s\n", e.what());
    code = 1;
  }
  const char byte = static_cast<char>(code);
  if (::write(ready, &byte, 1) != 1) ::_exit(1);
  for (;;) ::pause();
}

// A child process inside HoldTransaction; killed at the latest when the
// test ends. A child forked while the test runs threads of its own (a relay)
// may inherit a lock another thread held at the fork and wait on it forever,
// so such a test forks the holder first, with no port, and hands it the port
// once the relay runs. The wait for the child's word is bounded, so that a
// child that never answers fails the test instead of hanging it.
class THolder {
 public:
  explicit THolder(std::uint16_t port) {
    int ready[2];
    int ports[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(ports) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(ports[1]);
      if (port == 0 && ::read(ports[0], &port, sizeof port) != sizeof port) ::_exit(1);
      HoldTransaction(port, ready[1]);
    }
    ::close(ready[1]);
    ::close(ports[0]);
    readyFd_ = ready[0];
    portFd_ = ports[1];
    if (port != 0) Start(0);
  }
  ~THolder() {
    Kill();
    if (readyFd_ >= 0) ::close(readyFd_);
    if (portFd_ >= 0) ::close(portFd_);
  }
  THolder(const THolder&) = delete;
  THolder& operator=(const THolder&) = delete;

  // Hands a holder forked without a port its port, and waits for its word.
  void Start(std::uint16_t port) {
    if (pid_ <= 0 || readyFd_ < 0) return;
    if (port != 0 && ::write(portFd_, &port, sizeof port) != sizeof port) return;
    pollfd p{readyFd_, POLLIN, 0};
    char byte = 1;
    ready_ = ::poll(&p, 1, 120000) == 1 && ::read(readyFd_, &byte, 1) == 1 && byte == 0;
    ::close(readyFd_);
    readyFd_ = -1;
  }
  bool Ready() const { return ready_; }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int readyFd_ = -1;
  int portFd_ = -1;
  bool ready_ = false;
};

bool IsLockError(TErrorCode code) {
  switch (code) {
    case QUARIX_RECLOCKFAILED:
    case QUARIX_WRITELOCK:
    case QUARIX_TRANSLOCK:
    case QUARIX_LOCKED:
      return true;
    default:
      return false;
  }
}

// What one writer met while it tried again and again.
struct TWriterLog {
  int LockErrors = 0;
  std::optional<TClock::time_point> FirstLockError;
  // Any error other than the lock error, such as a lost link.
  TErrorCode Other = QUARIX_NONE;
  std::optional<TClock::time_point> Landed;
};

// Writes until the write passes, another error comes or the deadline is
// reached; lock errors are met by trying again.
TWriterLog KeepWriting(const std::function<void()>& write, TClock::time_point deadline) {
  TWriterLog log;
  while (TClock::now() < deadline) {
    try {
      write();
      log.Landed = TClock::now();
      return log;
    } catch (const EQuarixEngineError& e) {
      if (!IsLockError(e.ErrorCode())) {
        log.Other = e.ErrorCode();
        return log;
      }
      if (log.LockErrors++ == 0) log.FirstLockError = TClock::now();
    }
  }
  return log;
}

// Keeps trying to change the Concepto of the row Numero 5, as KeepWriting
// does.
TWriterLog KeepChangingFive(TDataCursor& diario, TClock::time_point deadline) {
  TRecordBuffer r(diario);
  TRecordBuffer key(diario);
  return KeepWriting(
      [&] {
        key.Clear();
        key.Int("Numero", 5);
        if (!diario.FindKey(false, key.Span(), r.Span(), 1, false, 0))
          RaiseError(QUARIX_RECNOTFOUND);
        const TErrorCode locked = diario.GetCurRecord(r.Span(), true);
        if (locked != QUARIX_NONE) RaiseError(locked);
        r.Text("Concepto", "Cambio de otro");
        diario.ModifyRecord(r.Span());
      },
      deadline);
}

std::string ConceptoOf(TDataCursor& cursor, std::int32_t numero) {
  TRecordBuffer key(cursor);
  TRecordBuffer r(cursor);
  key.Int("Numero", numero);
  if (!cursor.FindKey(false, key.Span(), r.Span(), 1, false, 0)) return "<ninguno>";
  return r.GetText("Concepto");
}

TEST(DeadClient, WritersGetTheLockErrorDuringTheWindowAndLandWhenItsTransactionIsRolledBack) {
  // The reconnect window, the connection time-out: several of the
  // writers' lock-retry times.
  constexpr int kWindowSeconds = 6;
  TDiarioDatabase db(20);
  MakeMayor(db.Database);
  SetConnectionTimeout(db.Folder.File("srv.scf"), kWindowSeconds);
  TServerProcess daemon(db.Folder.path());
  ASSERT_TRUE(daemon.Start());

  THolder holder(daemon.MainPort());
  ASSERT_TRUE(holder.Ready());
  holder.Kill();
  const auto killed = TClock::now();
  const auto windowEnd = killed + std::chrono::seconds(kWindowSeconds);
  const auto deadline = windowEnd + std::chrono::seconds(2);

  // Each writer a client of its own, all at the same time.
  TWriterLog sameRecord, sameTable, otherTable;
  std::thread a([&] {
    TRemoteDiario writer(daemon.MainPort());
    auto diario = writer.Open();
    sameRecord = KeepChangingFive(*diario, deadline);
  });
  std::thread b([&] {
    TRemoteDiario writer(daemon.MainPort());
    auto diario = writer.Open();
    TRecordBuffer r(*diario);
    sameTable = KeepWriting(
        [&] {
          FillDiarioRow(r, 10001);
          diario->AppendRecord(r.Span());
        },
        deadline);
  });
  std::thread c([&] {
    TRemoteDiario writer(daemon.MainPort());
    auto mayor = writer.Open("Mayor");
    TRecordBuffer m(*mayor);
    otherTable = KeepWriting(
        [&] {
          FillDiarioRow(m, 1);
          mayor->AppendRecord(m.Span());
        },
        deadline);
  });
  a.join();
  b.join();
  c.join();

  const struct {
    const char* name;
    const TWriterLog& log;
  } writers[] = {{"the same record", sameRecord},
                 {"another record", sameTable},
                 {"another table", otherTable}};
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(w.log.Other, QUARIX_NONE) << "only the lock error is an answer while it waits";
    ASSERT_GT(w.log.LockErrors, 0) << "a writer is answered within its lock-retry time";
    EXPECT_LT(*w.log.FirstLockError, windowEnd);
    ASSERT_TRUE(w.log.Landed.has_value()) << "lands within 2 s of the window's end";
    EXPECT_GE(*w.log.Landed, windowEnd - std::chrono::seconds(1)) << "nothing lands before";
  }

  // Nothing of the killed client's transaction is left.
  TRemoteDiario reader(daemon.MainPort());
  auto diario = reader.Open();
  EXPECT_EQ(ConceptoOf(*diario, 9999), "<ninguno>");
  for (std::int32_t n = 2; n <= 4; ++n)
    EXPECT_EQ(ConceptoOf(*diario, n), "Apunte " + std::to_string(n));
  EXPECT_EQ(ConceptoOf(*diario, 5), "Cambio de otro");
  diario.reset();
  EXPECT_EQ(daemon.Stop(), 0);
  EXPECT_NE(daemon.ReadLog().find("Session rolled back and removed"), std::string::npos)
      << daemon.ReadLog();
}

TEST(DeadClient, ASilentTransactionHoldsItsTablesOnlyAndOnlyForTheLockRetryTime) {
  TDiarioDatabase db(20);
  MakeMayor(db.Database);
  // Longer than the test: the silent client keeps its link throughout.
  SetConnectionTimeout(db.Folder.File("srv.scf"), 300);
  TServerProcess daemon(db.Folder.path());
  ASSERT_TRUE(daemon.Start());

  THolder holder(daemon.MainPort());
  ASSERT_TRUE(holder.Ready());

  // With the default lock-retry time: 15 tries 100 ms apart.
  TRemoteDiario writer(daemon.MainPort());
  {
    TDataCursor cursor(*writer.Directory);
    cursor.SetTableName("Nueva");
    TTableMaintenance::For(cursor)->CreateTable(DiarioDefinition(), false);
  }
  auto nueva = writer.Open("Nueva");
  auto diario = writer.Open();
  auto mayor = writer.Open("Mayor");

  // A table made after the transaction began is not the transaction's.
  TRecordBuffer n(*nueva);
  const auto before = TClock::now();
  for (std::int32_t i = 1; i <= 3; ++i) {
    FillDiarioRow(n, i);
    EXPECT_EQ(CodeOf([&] { nueva->AppendRecord(n.Span()); }), QUARIX_NONE) << i;
  }
  EXPECT_LT(TClock::now() - before, std::chrono::seconds(10));
  EXPECT_EQ(ConceptoOf(*nueva, 3), "Apunte 3");

  // The transaction's tables answer with the lock error, and the writer's
  // link stays up.
  struct {
    const char* name;
    TDataCursor& cursor;
  } held[] = {{"Diario", *diario}, {"Mayor", *mayor}};
  for (auto& h : held) {
    SCOPED_TRACE(h.name);
    TRecordBuffer r(h.cursor);
    FillDiarioRow(r, 10001);
    const auto asked = TClock::now();
    const TErrorCode code = CodeOf([&] { h.cursor.AppendRecord(r.Span()); });
    EXPECT_TRUE(IsLockError(code)) << code;
    EXPECT_LT(TClock::now() - asked, std::chrono::seconds(10));
    // Nothing of the refused record, not even its key, was stored.
    EXPECT_EQ(ConceptoOf(h.cursor, 10001), "<ninguno>");
    TRemoteDiario reader(daemon.MainPort());
    EXPECT_EQ(reader.Open(h.name)->GetRecordCount(), std::string(h.name) == "Diario" ? 20 : 0);
  }
  EXPECT_EQ(ConceptoOf(*diario, 2), "Apunte 2") << "the silent client's change is its own";

  holder.Kill();
  nueva.reset();
  diario.reset();
  mayor.reset();
  EXPECT_EQ(daemon.Stop(), 0);
}

// The network between a client and the server goes silent inside its
// transaction: no end of the link reaches the server, the socket stays open.
// Silent for the connection time-out the session is dead: its transaction
// is rolled back then, with no reconnect window on top.
TEST(DeadClient, ALinkThatGoesSilentHoldsItsTransactionOneTimeOutOnly) {
  constexpr int kTimeoutSeconds = 5;
  TDiarioDatabase db(20);
  SetConnectionTimeout(db.Folder.File("srv.scf"), kTimeoutSeconds);
  TServerProcess daemon(db.Folder.path());
  ASSERT_TRUE(daemon.Start());
  THolder holder(0);
  TTcpProxy relay(daemon.MainPort());
  holder.Start(relay.Port());
  ASSERT_TRUE(holder.Ready());
  relay.Silence();
  const auto silent = TClock::now();
  const auto timeout = silent + std::chrono::seconds(kTimeoutSeconds);
  // The window check's half second and the writer's lock-retry time, with
  // room for a loaded machine; a second time-out would come after it.
  const auto deadline = timeout + std::chrono::seconds(3);

  TRemoteDiario writer(daemon.MainPort());
  auto diario = writer.Open();
  const TWriterLog log = KeepChangingFive(*diario, deadline);
  EXPECT_EQ(log.Other, QUARIX_NONE);
  EXPECT_GT(log.LockErrors, 0) << "the silent session holds the record until its time-out";
  ASSERT_TRUE(log.Landed.has_value()) << "held past the time-out and the window check";
  EXPECT_GE(*log.Landed, timeout - std::chrono::seconds(1)) << "nothing lands before";

  EXPECT_EQ(ConceptoOf(*diario, 9999), "<ninguno>");
  EXPECT_EQ(ConceptoOf(*diario, 2), "Apunte 2");
  EXPECT_EQ(ConceptoOf(*diario, 5), "Cambio de otro");
  holder.Kill();
  diario.reset();
  EXPECT_EQ(daemon.Stop(), 0);
}

// Connects, logs in as "ana" and drops the link without a logout, as a
// client that dies would: the session stays behind, dead. The server lets go
// of the user's earlier connections on its own threads, so a login refused
// for the user's connection limit is tried again a little later.
bool LeaveSession(std::uint16_t port) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    TWireClient client;
    if (client.Connect(port) && client.Handshake(42600, false).Header.Code == 0 &&
        client.Login("ana", "Secreto1").Header.Code == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(DeadClient, SessionsLeftInABurstKeepAtMostTheMaximumOfDeadSessions) {
  TDiarioDatabase db(1);
  {
    // The sweep does not come round during the test: only leaving a session
    // may apply the limit.
    server::TConfiguration c;
    c.SetFileName(db.Folder.File("srv.scf"));
    c.Load();
    server::TConfigSettings s = c.GetConfig();
    s.DeadSessionInterval = 3600;
    s.MaxDeadSessions = 64;
    c.ModifyConfig(s);
  }
  TServerProcess daemon(db.Folder.path());
  ASSERT_TRUE(daemon.Start());
  constexpr int kSessions = 2000;
  for (int i = 0; i < kSessions; ++i) ASSERT_TRUE(LeaveSession(daemon.MainPort())) << i;

  server::TAdminClient admin;
  admin.Settings().Port = daemon.AdminPort();
  admin.Settings().User = "Admin";
  admin.Settings().Password = "KPsuvex";
  admin.Connect();
  // The last connections end on the server's threads, a moment after ours.
  const auto until = TClock::now() + std::chrono::seconds(60);
  while (admin.GetConnectedSessionCount() != 0 && TClock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(admin.GetConnectedSessionCount(), 0);
  EXPECT_EQ(admin.GetSessionCount(), 64);
  admin.Logout();
  EXPECT_EQ(daemon.Stop(), 0);
  const std::string log = daemon.ReadLog();
  std::size_t removed = 0;
  for (std::size_t at = log.find("Dead session removed"); at != std::string::npos;
       at = log.find("Dead session removed", at + 1))
    ++removed;
  EXPECT_EQ(removed, static_cast<std::size_t>(kSessions - 64));
}

}  // namespace
}  // namespace quarix::testing
