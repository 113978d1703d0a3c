// Two clients of one server are two sessions of the server's process, each
// with its own cache of a table. What one of them commits must reach the
// other's next read at once: changed and deleted records, appends that grow
// the file, keys that split index pages, a BLOB that takes new blocks. Many
// client processes at once must read every commit of the others and no
// rollback.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/cursor/cursor_blobs.h"
#include "remote_cursor_fixture.h"
#include "server_launcher.h"

namespace quarix::server {
namespace {

using quarix::testing::FillDiarioRow;
using quarix::testing::ReadMemo;
using quarix::testing::TRemoteDiario;
using quarix::testing::WriteMemo;
using ServerSessionCaches = quarix::testing::RemoteCursor;

// Numero -> Concepto through the primary index; the date index must hold
// the same records, in date order.
std::map<std::int32_t, std::string> ReadAll(TDataCursor& cursor) {
  std::map<std::int32_t, std::string> out;
  TRecordBuffer r(cursor);
  cursor.SetIndexName("");
  cursor.SetToBegin();
  while (cursor.GetNextRecord(r.Span()) == QUARIX_NONE)
    out[r.GetInt("Numero")] = r.GetText("Concepto");
  std::map<std::int32_t, std::string> byDate;
  cursor.SetIndexName("FECHA");
  cursor.SetToBegin();
  std::int32_t lastDate = 0;
  while (cursor.GetNextRecord(r.Span()) == QUARIX_NONE) {
    EXPECT_LE(lastDate, r.GetInt("Fecha"));
    lastDate = r.GetInt("Fecha");
    byDate[r.GetInt("Numero")] = r.GetText("Concepto");
  }
  EXPECT_EQ(byDate, out);
  cursor.SetIndexName("");
  return out;
}

bool Find(TDataCursor& cursor, TRecordBuffer& r, std::int32_t n) {
  TRecordBuffer key(cursor);
  key.Int("Numero", n);
  return cursor.FindKey(false, key.Span(), r.Span(), 1, false, 0);
}

TEST_F(ServerSessionCaches, ACommitOfOneClientIsSeenByAnotherAtOnce) {
  TRemoteDiario writerClient(port);
  TRemoteDiario readerClient(port);
  auto writer = writerClient.Open();
  auto reader = readerClient.Open();

  std::map<std::int32_t, std::string> model;
  for (std::int32_t n = 1; n <= kRows; ++n) model[n] = "Apunte " + std::to_string(n);
  ASSERT_EQ(ReadAll(*reader), model);
  const std::int64_t dataSize = local->Open()->GetDataFileSize();
  const std::int64_t indexSize = local->Open()->GetIndexFileSize();

  TRecordBuffer r(*writer);
  ASSERT_TRUE(Find(*writer, r, 7));
  ASSERT_EQ(writer->GetCurRecord(r.Span(), true), QUARIX_NONE);
  r.Text("Concepto", "Modificado");
  writer->ModifyRecord(r.Span());
  model[7] = "Modificado";
  for (std::int32_t n : {8, 300, 599}) {
    ASSERT_TRUE(Find(*writer, r, n));
    writer->DeleteRecord(r.Span());
    model.erase(n);
  }
  // Seen before the appends as well: one commit at a time.
  EXPECT_EQ(ReadAll(*reader), model);

  for (std::int32_t n = kRows + 1; n <= kRows + 800; ++n) {
    FillDiarioRow(r, n);
    writer->AppendRecord(r.Span());
    model[n] = "Apunte " + std::to_string(n);
  }
  ASSERT_TRUE(Find(*writer, r, 20));
  ASSERT_EQ(writer->GetCurRecord(r.Span(), true), QUARIX_NONE);
  std::string memo;
  for (int line = 0; memo.size() < 20000; ++line) memo += "Linea " + std::to_string(line) + ";";
  WriteMemo(*writer, r, memo);
  writer->ModifyRecord(r.Span());
  writer->Blobs().FreeBlob(r.Field("Nota"), r.Span(), false);

  EXPECT_GT(local->Open()->GetDataFileSize(), dataSize);
  EXPECT_GT(local->Open()->GetIndexFileSize(), indexSize);
  EXPECT_EQ(ReadAll(*reader), model);
  EXPECT_EQ(reader->GetRecordCount(), static_cast<std::int32_t>(model.size()));
  TRecordBuffer seen(*reader);
  ASSERT_TRUE(Find(*reader, seen, kRows + 800));
  EXPECT_EQ(seen.GetText("Concepto"), "Apunte " + std::to_string(kRows + 800));
  ASSERT_TRUE(Find(*reader, seen, 20));
  EXPECT_EQ(ReadMemo(*reader, seen), memo);

  // The reader writes into the slots the deletes freed; the writer sees it.
  FillDiarioRow(seen, 8);
  seen.Text("Concepto", "Otra vez");
  reader->AppendRecord(seen.Span());
  model[8] = "Otra vez";
  EXPECT_EQ(ReadAll(*writer), model);
}

// What the client processes tell each other: the last round each committed
// and the last it rolled back, published once the server answered.
struct TPublished {
  std::atomic<std::int32_t> Committed[32];
  std::atomic<std::int32_t> RolledBack[32];
};

constexpr std::int32_t kClientRows = 1000;
constexpr std::int32_t kRolledBackBase = 100000;

// One client process: rounds of an append (every fifth one inside a
// transaction that is rolled back), each followed by lookups of what
// another client published last. Returns the faults seen.
int RunClient(std::uint16_t port, int client, int clients, int rounds, TPublished& published) {
  int faults = 0;
  try {
    TRemoteDiario remote(port);
    auto cursor = remote.Open();
    TRecordBuffer r(*cursor);
    const std::vector<std::string> diario = {"Diario"};
    for (std::int32_t round = 0; round < rounds; ++round) {
      const bool rollback = round % 5 == 4;
      const std::int32_t n = (rollback ? kRolledBackBase : 0) + (client + 1) * kClientRows + round;
      FillDiarioRow(r, n);
      r.Text("Concepto", "Cliente " + std::to_string(client) + " " + std::to_string(round));
      if (rollback) {
        remote.Directory->StartTransaction(false, &diario);
        cursor->AppendRecord(r.Span());
        remote.Directory->Rollback();
        published.RolledBack[client].store(round, std::memory_order_release);
      } else {
        cursor->AppendRecord(r.Span());
        published.Committed[client].store(round, std::memory_order_release);
      }
      for (int step = 1; step <= 3; ++step) {
        const int other = (client + round * step + step) % clients;
        const std::int32_t committed = published.Committed[other].load(std::memory_order_acquire);
        if (committed >= 0) {
          TRecordBuffer seen(*cursor);
          if (!Find(*cursor, seen, (other + 1) * kClientRows + committed) ||
              seen.GetText("Concepto") !=
                  "Cliente " + std::to_string(other) + " " + std::to_string(committed)) {
            std::fprintf(stderr, "cliente %d: no ve la ronda %d del cliente %d\n", client,
                         committed, other);
            ++faults;
          }
        }
        const std::int32_t gone = published.RolledBack[other].load(std::memory_order_acquire);
        TRecordBuffer seen(*cursor);
        if (gone >= 0 && Find(*cursor, seen, kRolledBackBase + (other + 1) * kClientRows + gone)) {
          std::fprintf(stderr, "cliente %d: ve la ronda deshecha %d del cliente %d\n", client, gone,
                       other);
          ++faults;
        }
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cliente %d: %s\n", client, e.what());
    ++faults;
  }
  return faults;
}

// The clients keep the default, loose change detection: a lookup their
// session's caches could answer whole must still find what another client
// was told was committed.
TEST(ServerSessionCachesProcesses, ManyClientsReadEveryCommitOfTheOthersAndNoRollback) {
  constexpr int kClients = 32;
  constexpr int kRounds = 40;
  quarix::testing::TDiarioDatabase db(50);
  quarix::testing::TServerProcess daemon(db.Folder.path());
  ASSERT_TRUE(daemon.Start());
  void* shared = ::mmap(nullptr, sizeof(TPublished), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* published = new (shared) TPublished;
  for (int c = 0; c < kClients; ++c) {
    published->Committed[c].store(-1);
    published->RolledBack[c].store(-1);
  }
  std::vector<pid_t> children;
  for (int c = 0; c < kClients; ++c) {
    const pid_t pid = ::fork();
    if (pid == 0)
      ::_exit(std::min(RunClient(daemon.MainPort(), c, kClients, kRounds, *published), 100));
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "faults: " << WEXITSTATUS(status);
  }
  ::munmap(shared, sizeof(TPublished));

  // What the file holds: every commit once, no rollback.
  {
    quarix::testing::TLocalDiario local(db.Database);
    auto cursor = local.Open();
    std::map<std::int32_t, std::string> model;
    for (std::int32_t n = 1; n <= 50; ++n) model[n] = "Apunte " + std::to_string(n);
    for (int c = 0; c < kClients; ++c) {
      for (int round = 0; round < kRounds; ++round) {
        if (round % 5 != 4)
          model[(c + 1) * kClientRows + round] =
              "Cliente " + std::to_string(c) + " " + std::to_string(round);
      }
    }
    EXPECT_EQ(ReadAll(*cursor), model);
  }
  EXPECT_EQ(daemon.Stop(), 0) << daemon.ReadLog();
}

}  // namespace
}  // namespace quarix::server
