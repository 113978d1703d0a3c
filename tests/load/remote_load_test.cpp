// Many client processes against one quarix-server on 127.0.0.1: locked
// read-increment-write of shared counters and appends of unique keys, half
// of the clients behind a proxy that cuts links now and then. No update may
// be lost and no append may land twice. Speed is not asserted; the CTest
// time-out guards against a hang.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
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
constexpr std::int32_t kCounters = 10;

void MakeCounters(const std::string& database) {
  TDataSession* local = GetEngine().CreateSession();
  TDataDirectory* d = local->OpenDataDirectory("", database);
  TDataTable& table = d->CreateTable(
      "Contadores", "", false,
      MakeDefinition({TFieldDef("Id", ftInteger), TFieldDef("Valor", ftInteger)},
                     {TIndexDef("", {1})}));
  d->CloseTable(table, false, false, false, false);
  {
    TDataCursor cursor(*d);
    cursor.SetTableName("Contadores");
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

// One client: each outcome goes to its report as "I <counter> ok|lost" or
// "A <key> ok|lost".
void RunClient(int client, std::uint16_t port, const std::string& report) {
  std::ofstream out(report);
  TRemoteDiario remote(port);
  remote.Session->SetLockRetryCount(1);
  remote.Session->SetLockWaitTime(1);
  auto cursor = remote.Open("Contadores");
  TRecordBuffer r(*cursor);
  TRecordBuffer key(*cursor);
  std::uint32_t seed = static_cast<std::uint32_t>(client) * 7919u + 1;
  for (int i = 0; i < kRequests; ++i) {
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
        cursor->Refresh();
      }
      continue;
    }
    const std::int32_t counter = static_cast<std::int32_t>((seed >> 8) % kCounters) + 1;
    for (;;) {
      key.Clear();
      key.Int("Id", counter);
      bool locked = false;
      try {
        if (!cursor->FindKey(false, key.Span(), r.Span(), 1, false, 0)) throw std::runtime_error("");
        if (cursor->GetCurRecord(r.Span(), true) != QUARIX_NONE) continue;
        locked = true;
        r.Int("Valor", r.GetInt("Valor") + 1);
        cursor->ModifyRecord(r.Span());
        out << "I " << counter << " ok\n";
        break;
      } catch (const EQuarixEngineError& e) {
        if (e.ErrorCode() == QUARIX_RECLOCKFAILED || e.ErrorCode() == QUARIX_KEYORRECDELETED)
          continue;
        if (!IsLost(e)) throw;
        // The lock or the write may have reached the server: give back
        // whatever lock the session may still hold on the counter.
        try {
          cursor->Refresh();
          cursor->UnlockRecord(cursor->GetPhysicalRecNo());
        } catch (const EQuarixEngineError&) {
        }
        if (locked) {
          out << "I " << counter << " lost\n";
          break;
        }
      }
    }
  }
  out << "end\n";
}

TEST(RemoteLoad, NoUpdateIsLostAndNoAppendLandsTwice) {
  TDiarioDatabase db(0, 200);
  MakeCounters(db.Database);
  quarix::testing::TServerProcess daemon(db.Folder.path());
  ASSERT_TRUE(daemon.Start());
  quarix::testing::TTcpProxy proxy(daemon.MainPort());
  std::atomic<bool> stop{false};
  // Roughly one request in a hundred through the proxy meets a cut link.
  std::thread cutter([&] {
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      proxy.DropConnections();
    }
  });

  std::vector<pid_t> children;
  for (int client = 0; client < kClients; ++client) {
    const std::uint16_t port = client % 2 == 0 ? daemon.MainPort() : proxy.Port();
    const std::string report = db.Folder.File("cliente" + std::to_string(client));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int code = 0;
      try {
        RunClient(client, port, report);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "cliente %d: %s\n", client, e.what());
        code = 1;
      }
      ::_exit(code);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  stop = true;
  cutter.join();
  EXPECT_EQ(daemon.Stop(), 0);

  std::map<std::int32_t, int> acknowledged, lost;
  std::set<std::int32_t> appended, maybeAppended;
  for (int client = 0; client < kClients; ++client) {
    std::ifstream in(db.Folder.File("cliente" + std::to_string(client)));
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
    EXPECT_TRUE(ended) << client;
  }

  TDataSession* local = GetEngine().CreateSession();
  TDataDirectory* d = local->OpenDataDirectory("", db.Database);
  {
    TDataCursor cursor(*d);
    cursor.SetTableName("Contadores");
    cursor.OpenCursor();
    TRecordBuffer r(cursor);
    std::map<std::int32_t, int> keys;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(r.Span()) == QUARIX_NONE) {
      const std::int32_t id = r.GetInt("Id");
      keys[id]++;
      if (id <= kCounters) {
        EXPECT_GE(r.GetInt("Valor"), acknowledged[id]) << id;
        EXPECT_LE(r.GetInt("Valor"), acknowledged[id] + lost[id]) << id;
      } else {
        EXPECT_TRUE(appended.count(id) == 1 || maybeAppended.count(id) == 1) << id;
      }
    }
    for (const auto& [id, count] : keys) EXPECT_EQ(count, 1) << id;
    for (std::int32_t id : appended) EXPECT_EQ(keys.count(id), 1u) << id;
  }
  GetEngine().FreeSession(local);
}

}  // namespace
}  // namespace quarix
