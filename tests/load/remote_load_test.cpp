// Many client processes against one quarix-server on 127.0.0.1: locked
// read-increment-write of shared counters and appends of unique keys, half
// of the clients behind a proxy that drops a share of the links; and
// appends to a table without a unique key while a client and then the
// server are killed. No update may be lost and no append may land twice.
// Speed is not asserted; the CTest time-out guards against a hang.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/server/remote_cursor_fixture.h"
#include "engine/server/server_launcher.h"
#include "engine/server/tcp_proxy.h"

namespace quarix {
namespace {

using quarix::testing::TDiarioDatabase;
using quarix::testing::TRemoteDiario;

constexpr int kClients = 16;
constexpr int kRequests = 500;
constexpr int kSteadyRequests = 100;
constexpr std::int32_t kCounters = 10;

void MakeCounters(const std::string& database, const std::string& name) {
  TDataSession* local = GetEngine().CreateSession();
  TDataDirectory* d = local->OpenDataDirectory("", database);
  TDataTable& table =
      d->CreateTable(name, "", false,
                     MakeDefinition({TFieldDef("Id", ftInteger), TFieldDef("Valor", ftInteger)},
                                    {TIndexDef("", {1})}));
  d->CloseTable(table, false, false, false, false);
  {
    TDataCursor cursor(*d);
    cursor.SetTableName(name);
    cursor.OpenCursor();
    TRecordBuffer r(cursor);
    for (std::int32_t id = 1; id <= kCounters; ++id) {
      r.Clear();
      r.Int("Id", id).Int("Valor", 0);
      cursor.AppendRecord(r.Span());
    }
  }
  local->CloseDataDirectory(d);
  GetEngine().FreeSession(local);
}

bool IsLost(const EQuarixEngineError& e) { return e.ErrorCode() == QUARIX_REMOTECOMMLOST; }

// Reads may meet a cut link twice in a row; they are simply asked again.
template <typename F>
auto Again(F&& read) {
  for (;;) {
    try {
      return read();
    } catch (const EQuarixEngineError& e) {
      if (!IsLost(e)) throw;
    }
  }
}

// After a lost lock or write the session may still hold the record's lock
// on the server: it is given back before anything else.
void GiveBackLock(TDataCursor& cursor, std::int32_t record) {
  Again([&] { cursor.Refresh(); });
  for (;;) {
    try {
      cursor.UnlockRecord(record);
      return;
    } catch (const EQuarixEngineError& e) {
      if (!IsLost(e)) return;  // it was not held
    }
  }
}

// One client: each outcome goes to its report as "I <counter> ok|lost" or
// "A <key> ok|lost".
void RunClient(int client, std::uint16_t port, const std::string& report, const std::string& table,
               int requests) {
  std::ofstream out(report);
  TRemoteDiario remote(port);
  remote.Session->SetLockRetryCount(1);
  remote.Session->SetLockWaitTime(1);
  auto cursor = Again([&] { return remote.Open(table); });
  TRecordBuffer r(*cursor);
  TRecordBuffer key(*cursor);
  std::uint32_t seed = static_cast<std::uint32_t>(client) * 7919u + 1;
  for (int i = 0; i < requests; ++i) {
    seed = seed * 1103515245u + 12345u;
    if ((seed >> 16) % 4 == 0) {
      const std::int32_t id = 1000 + client * 1000 + i;
      r.Clear();
      r.Int("Id", id).Int("Valor", client);
      try {
        cursor->AppendRecord(r.Span());
        out << "A " << id << " ok\n";
      } catch (const EQuarixEngineError& e) {
        if (!IsLost(e)) throw;
        out << "A " << id << " lost\n";
        Again([&] { cursor->Refresh(); });
      }
      continue;
    }
    const std::int32_t counter = static_cast<std::int32_t>((seed >> 8) % kCounters) + 1;
    for (;;) {
      key.Clear();
      key.Int("Id", counter);
      if (!Again([&] { return cursor->FindKey(false, key.Span(), r.Span(), 1, false, 0); }))
        throw std::runtime_error("counter missing");
      const std::int32_t record = cursor->GetPhysicalRecNo();
      try {
        if (cursor->GetCurRecord(r.Span(), true) != QUARIX_NONE) continue;
      } catch (const EQuarixEngineError& e) {
        if (IsLost(e)) GiveBackLock(*cursor, record);
        if (IsLost(e) || e.ErrorCode() == QUARIX_RECLOCKFAILED ||
            e.ErrorCode() == QUARIX_KEYORRECDELETED)
          continue;
        throw;
      }
      r.Int("Valor", r.GetInt("Valor") + 1);
      try {
        cursor->ModifyRecord(r.Span());
        out << "I " << counter << " ok\n";
      } catch (const EQuarixEngineError& e) {
        if (!IsLost(e)) throw;
        GiveBackLock(*cursor, record);
        out << "I " << counter << " lost\n";
      }
      break;
    }
  }
  out << "end\n";
}

// The clients of one round, forked while the process has no other thread
// (a child of a threaded process could inherit a lock held mid-way); each
// waits for the port it is to use, or 0 to give up.
struct TRound {
  std::string Table;
  int Requests = 0;
  std::vector<pid_t> Children;
  std::vector<int> PortPipes;
  std::vector<std::string> Reports;

  TRound(const TDiarioDatabase& db, std::string table, int requests)
      : Table(std::move(table)), Requests(requests) {
    MakeCounters(db.Database, Table);
    for (int client = 0; client < kClients; ++client) {
      int fds[2];
      if (pipe(fds) != 0) throw std::runtime_error("pipe");
      Reports.push_back(db.Folder.File(Table + std::to_string(client)));
      const pid_t pid = fork();
      if (pid < 0) throw std::runtime_error("fork");
      if (pid == 0) {
        ::close(fds[1]);
        std::uint16_t port = 0;
        int code = 1;
        if (::read(fds[0], &port, sizeof port) == sizeof port && port != 0) {
          try {
            RunClient(client, port, Reports.back(), Table, Requests);
            code = 0;
          } catch (const std::exception& e) {
            std::fprintf(stderr, "cliente %d de %s: %s\n", client, Table.c_str(), e.what());
          }
        }
        ::_exit(code);
      }
      ::close(fds[0]);
      PortPipes.push_back(fds[1]);
      Children.push_back(pid);
    }
  }
  ~TRound() { Release(0, 0); }

  // Even clients go straight to the server, odd ones through the proxy.
  void Release(std::uint16_t direct, std::uint16_t proxied) {
    for (std::size_t client = 0; client < PortPipes.size(); ++client) {
      const std::uint16_t port = client % 2 == 0 ? direct : proxied;
      EXPECT_EQ(::write(PortPipes[client], &port, sizeof port), static_cast<ssize_t>(sizeof port));
      ::close(PortPipes[client]);
    }
    PortPipes.clear();
  }

  void Wait() {
    for (pid_t pid : Children) {
      int status = 0;
      EXPECT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Table;
    }
    Children.clear();
  }

  // Compares the table with what the clients were told. Without drops a
  // counter holds exactly its acknowledged increments and nothing ended
  // with a lost link.
  void Check(const std::string& database, bool exact) {
    std::map<std::int32_t, int> acknowledged, lost;
    std::set<std::int32_t> appended, maybeAppended;
    for (std::size_t client = 0; client < Reports.size(); ++client) {
      std::ifstream in(Reports[client]);
      std::string kind, outcome;
      std::int32_t value = 0;
      bool ended = false;
      while (in >> kind) {
        if (kind == "end") {
          ended = true;
          break;
        }
        in >> value >> outcome;
        if (kind == "I") (outcome == "ok" ? acknowledged : lost)[value]++;
        if (kind == "A") (outcome == "ok" ? appended : maybeAppended).insert(value);
      }
      EXPECT_TRUE(ended) << Table << " " << client;
    }
    int increments = 0, lostIncrements = 0;
    for (const auto& [id, n] : acknowledged) increments += n;
    for (const auto& [id, n] : lost) lostIncrements += n;
    std::printf(
        "%s: %d increments and %zu appends acknowledged, %d and %zu ended with a lost link\n",
        Table.c_str(), increments, appended.size(), lostIncrements, maybeAppended.size());
    EXPECT_EQ(
        increments + lostIncrements + static_cast<int>(appended.size() + maybeAppended.size()),
        kClients * Requests)
        << Table;
    if (exact) {
      EXPECT_EQ(lostIncrements, 0) << Table;
      EXPECT_TRUE(maybeAppended.empty()) << Table;
    }

    TDataSession* local = GetEngine().CreateSession();
    TDataDirectory* d = local->OpenDataDirectory("", database);
    {
      TDataCursor cursor(*d);
      cursor.SetTableName(Table);
      cursor.OpenCursor();
      TRecordBuffer r(cursor);
      std::map<std::int32_t, int> keys;
      cursor.SetToBegin();
      while (cursor.GetNextRecord(r.Span()) == QUARIX_NONE) {
        const std::int32_t id = r.GetInt("Id");
        keys[id]++;
        if (id <= kCounters) {
          EXPECT_GE(r.GetInt("Valor"), acknowledged[id]) << Table << " " << id;
          EXPECT_LE(r.GetInt("Valor"), acknowledged[id] + lost[id]) << Table << " " << id;
        } else {
          EXPECT_TRUE(appended.count(id) == 1 || maybeAppended.count(id) == 1) << Table << id;
        }
      }
      for (std::int32_t id = 1; id <= kCounters; ++id) EXPECT_EQ(keys[id], 1) << Table << id;
      for (const auto& [id, count] : keys) EXPECT_EQ(count, 1) << Table << " " << id;
      for (std::int32_t id : appended) EXPECT_EQ(keys.count(id), 1u) << Table << " " << id;
    }
    GetEngine().FreeSession(local);
  }
};

TEST(RemoteLoad, NoUpdateIsLostAndNoAppendLandsTwice) {
  TDiarioDatabase db(0, 200);
  // The first round runs with the proxy dropping 1 % of the links; the
  // second, shorter one without drops, so its counts must match exactly.
  TRound dropping(db, "Contadores", kRequests);
  TRound steady(db, "Exactos", kSteadyRequests);

  quarix::testing::TServerProcess daemon(db.Folder.path());
  const bool started = daemon.Start();
  ASSERT_TRUE(started) << daemon.ReadLog();
  quarix::testing::TTcpProxy proxy(daemon.MainPort());
  proxy.DropAtRandom(10000, 2728);
  dropping.Release(daemon.MainPort(), proxy.Port());
  dropping.Wait();
  const std::size_t drops = proxy.RandomDrops();
  std::printf("%zu links dropped\n", drops);
  EXPECT_GT(drops, 0u);

  proxy.DropAtRandom(0);
  steady.Release(daemon.MainPort(), proxy.Port());
  steady.Wait();
  EXPECT_EQ(proxy.RandomDrops(), drops);
  EXPECT_EQ(daemon.Stop(), 0);

  dropping.Check(db.Database, false);
  steady.Check(db.Database, true);
}

// ---- Appends through a killed client and a killed server ----

constexpr int kAppenders = 8;
constexpr int kAppends = 150;

// The port of the server now running, which a restart changes; 0 while
// there is none.
std::uint16_t ReadPort(const std::string& file) {
  std::ifstream in(file);
  int port = 0;
  in >> port;
  return static_cast<std::uint16_t>(port);
}

void WritePort(const std::string& file, std::uint16_t port) {
  const std::string next = file + ".nuevo";
  std::ofstream(next) << port << "\n";
  std::filesystem::rename(next, file);
}

// One client appending (Cliente, Orden) rows: each outcome is written at
// once with write(2), so that a kill loses no line of what the client was
// told. A lost link is not retried by the client: whatever the engine sent
// again on its own would show as a second row.
void RunAppender(int client, const std::string& portFile, const std::string& report) {
  const int fd = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
  if (fd < 0) throw std::runtime_error("report");
  auto say = [fd](const std::string& line) {
    const std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      throw std::runtime_error("report");
  };
  std::unique_ptr<TRemoteDiario> remote;
  std::unique_ptr<TDataCursor> cursor;
  auto connect = [&] {
    cursor.reset();
    remote.reset();
    for (;;) {
      const std::uint16_t port = ReadPort(portFile);
      if (port != 0) {
        try {
          remote = std::make_unique<TRemoteDiario>(port);
          cursor = remote->Open("Asientos");
          return;
        } catch (const EQuarixEngineError&) {
          cursor.reset();
          remote.reset();
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  };
  connect();
  for (int order = 0; order < kAppends; ++order) {
    TRecordBuffer r(*cursor);
    r.Clear();
    r.Int("Cliente", client).Int("Orden", order);
    try {
      cursor->AppendRecord(r.Span());
      say("ok " + std::to_string(order));
    } catch (const EQuarixEngineError& e) {
      say("lost " + std::to_string(order) + " " + std::to_string(e.ErrorCode()));
      connect();
    }
  }
  say("end");
  ::close(fd);
}

struct TAppenderReport {
  std::set<int> Acknowledged, Lost;
  bool Ended = false;
  // Appends acknowledged after the last lost one.
  int OkAfterLastLoss = 0;
};

TAppenderReport ReadAppenderReport(const std::string& file) {
  TAppenderReport report;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    int order = -1;
    words >> kind >> order;
    if (kind == "end") report.Ended = true;
    if (kind == "ok") {
      report.Acknowledged.insert(order);
      ++report.OkAfterLastLoss;
    }
    if (kind == "lost") {
      report.Lost.insert(order);
      report.OkAfterLastLoss = 0;
    }
  }
  return report;
}

int AcknowledgedSoFar(const std::vector<std::string>& reports) {
  int total = 0;
  for (const auto& file : reports)
    total += static_cast<int>(ReadAppenderReport(file).Acknowledged.size());
  return total;
}

TEST(RemoteLoad, AKilledClientAndAKilledServerLeaveEveryAcknowledgedAppendOnceAndNoneTwice) {
  TDiarioDatabase db(0, 200);
  {
    // No unique key: a write the server carried out twice stays as two rows.
    TDataSession* local = GetEngine().CreateSession();
    TDataDirectory* d = local->OpenDataDirectory("", db.Database);
    TDataTable& table = d->CreateTable(
        "Asientos", "", false,
        MakeDefinition({TFieldDef("Cliente", ftInteger), TFieldDef("Orden", ftInteger)}));
    d->CloseTable(table, false, false, false, false);
    local->CloseDataDirectory(d);
    GetEngine().FreeSession(local);
  }
  const std::string portFile = db.Folder.File("puerto");
  std::vector<std::string> reports;
  std::vector<pid_t> children;
  // Forked before the process has any other thread.
  for (int client = 0; client < kAppenders; ++client) {
    reports.push_back(db.Folder.File("asientos" + std::to_string(client)));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int code = 1;
      try {
        RunAppender(client, portFile, reports.back());
        code = 0;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "cliente %d: %s\n", client, e.what());
      }
      ::_exit(code);
    }
    children.push_back(pid);
  }

  quarix::testing::TServerProcess daemon(db.Folder.path());
  ASSERT_TRUE(daemon.Start()) << daemon.ReadLog();
  WritePort(portFile, daemon.MainPort());
  auto waitFor = [&](int acknowledged) {
    while (AcknowledgedSoFar(reports) < acknowledged)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };

  // Client 0 dies in the middle of its appends.
  waitFor(kAppenders * kAppends / 5);
  ::kill(children[0], SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(children[0], &status, 0), children[0]);
  EXPECT_TRUE(WIFSIGNALED(status));

  // Then the server, with seven clients appending; it comes back on another
  // port, after a stop that was not clean.
  waitFor(kAppenders * kAppends * 2 / 5);
  ::kill(daemon.Pid(), SIGKILL);
  while (daemon.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  WritePort(portFile, 0);
  const int beforeRestart = AcknowledgedSoFar(reports);
  ASSERT_TRUE(daemon.Start()) << daemon.ReadLog();
  WritePort(portFile, daemon.MainPort());

  for (std::size_t client = 1; client < children.size(); ++client) {
    EXPECT_EQ(waitpid(children[client], &status, 0), children[client]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << client;
  }
  EXPECT_EQ(daemon.Stop(), 0);

  std::map<std::pair<int, int>, int> rows;
  {
    TDataSession* local = GetEngine().CreateSession();
    TDataDirectory* d = local->OpenDataDirectory("", db.Database);
    {
      TDataCursor cursor(*d);
      cursor.SetTableName("Asientos");
      cursor.OpenCursor();
      TRecordBuffer r(cursor);
      cursor.SetToBegin();
      while (cursor.GetNextRecord(r.Span()) == QUARIX_NONE)
        rows[{static_cast<int>(r.GetInt("Cliente")), static_cast<int>(r.GetInt("Orden"))}]++;
    }
    GetEngine().FreeSession(local);
  }
  int acknowledged = 0, lost = 0;
  for (int client = 0; client < kAppenders; ++client) {
    const TAppenderReport report = ReadAppenderReport(reports[static_cast<std::size_t>(client)]);
    acknowledged += static_cast<int>(report.Acknowledged.size());
    lost += static_cast<int>(report.Lost.size());
    for (int order : report.Acknowledged)
      EXPECT_EQ((rows[{client, order}]), 1) << "cliente " << client << " orden " << order;
    if (client == 0) continue;
    // Each survivor met the dead server, got back in and finished.
    EXPECT_TRUE(report.Ended) << client;
    EXPECT_GT(report.OkAfterLastLoss, 0) << client;
    EXPECT_LE(report.Lost.size(), 3u) << client;
  }
  for (const auto& [key, count] : rows)
    EXPECT_EQ(count, 1) << "cliente " << key.first << " orden " << key.second;
  std::printf(
      "%d appends acknowledged (%d before the restart), %d ended with a lost link, %zu rows\n",
      acknowledged, beforeRestart, lost, rows.size());
  EXPECT_GT(acknowledged, beforeRestart);
}

}  // namespace
}  // namespace quarix
