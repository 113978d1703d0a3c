// Many client processes against one quarix-server on 127.0.0.1: locked
// read-increment-write of shared counters and appends of unique keys, half
// of the clients behind a proxy that drops a share of the links. No update
// may be lost and no append may land twice. Speed is not asserted; the CTest
// time-out guards against a hang.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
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

}  // namespace
}  // namespace quarix
