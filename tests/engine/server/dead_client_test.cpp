// A client process killed with kill -9 in the middle of a transaction: the
// real quarix-server keeps its session for the reconnect window only, then
// rolls it back, and the writers of other clients get through.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "remote_cursor_fixture.h"
#include "server_launcher.h"

namespace quarix::testing {
namespace {

// The reconnect window of these tests: the connection time-out.
constexpr std::uint16_t kWindowSeconds = 3;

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

// Changes all three ways a writer meets them, inside a transaction of the
// whole database, then tells the parent and waits to be killed.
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
    key.Int("Numero", 5);
    if (cursor->FindKey(false, key.Span(), r.Span(), 1, false, 0) &&
        cursor->GetCurRecord(r.Span(), true) == QUARIX_NONE) {
      r.Text("Concepto", "Cambio sin confirmar");
      // The transaction keeps the record locked until it ends.
      cursor->ModifyRecord(r.Span());
      code = 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cliente: %s\n", e.what());
  }
  const char byte = static_cast<char>(code);
  if (::write(ready, &byte, 1) != 1) ::_exit(1);
  for (;;) ::pause();
}

bool IsLockError(const EQuarixEngineError& e) {
  switch (e.ErrorCode()) {
    case QUARIX_RECLOCKFAILED:
    case QUARIX_WRITELOCK:
    case QUARIX_TRANSLOCK:
    case QUARIX_LOCKED:
      return true;
    default:
      return false;
  }
}

// Runs the write until it passes; lock errors are met by trying again.
template <typename F>
bool Eventually(F&& write, std::chrono::steady_clock::time_point deadline) {
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      write();
      return true;
    } catch (const EQuarixEngineError& e) {
      if (!IsLockError(e)) throw;
    }
  }
  return false;
}

TEST(DeadClient, ItsTransactionIsRolledBackWhenTheReconnectWindowEnds) {
  TDiarioDatabase db(20);
  MakeMayor(db.Database);
  SetConnectionTimeout(db.Folder.File("srv.scf"), kWindowSeconds);
  TServerProcess daemon(db.Folder.path());
  ASSERT_TRUE(daemon.Start());

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    HoldTransaction(daemon.MainPort(), fds[1]);
  }
  ::close(fds[1]);
  char ready = 1;
  const bool told = ::read(fds[0], &ready, 1) == 1;
  ::close(fds[0]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(told && ready == 0);
  const auto killed = std::chrono::steady_clock::now();
  const auto deadline = killed + std::chrono::seconds(kWindowSeconds + 2);

  TRemoteDiario writer(daemon.MainPort());
  auto diario = writer.Open();
  auto mayor = writer.Open("Mayor");
  TRecordBuffer r(*diario);
  TRecordBuffer key(*diario);
  EXPECT_TRUE(Eventually(
      [&] {
        FillDiarioRow(r, 10001);
        diario->AppendRecord(r.Span());
      },
      deadline))
      << "another record";
  EXPECT_TRUE(Eventually(
      [&] {
        key.Clear();
        key.Int("Numero", 5);
        ASSERT_TRUE(diario->FindKey(false, key.Span(), r.Span(), 1, false, 0));
        if (diario->GetCurRecord(r.Span(), true) != QUARIX_NONE) RaiseError(QUARIX_RECLOCKFAILED);
        r.Text("Concepto", "Cambio de otro");
        diario->ModifyRecord(r.Span());
      },
      deadline))
      << "the same record";
  TRecordBuffer m(*mayor);
  EXPECT_TRUE(Eventually(
      [&] {
        FillDiarioRow(m, 1);
        mayor->AppendRecord(m.Span());
      },
      deadline))
      << "another table";
  const auto waited = std::chrono::steady_clock::now() - killed;
  EXPECT_LT(waited, std::chrono::seconds(kWindowSeconds + 2));
  EXPECT_GE(waited, std::chrono::seconds(kWindowSeconds - 1));

  // Nothing of the killed client's transaction is left.
  key.Clear();
  key.Int("Numero", 9999);
  EXPECT_FALSE(diario->FindKey(false, key.Span(), r.Span(), 1, false, 0));
  key.Clear();
  key.Int("Numero", 5);
  ASSERT_TRUE(diario->FindKey(false, key.Span(), r.Span(), 1, false, 0));
  EXPECT_EQ(r.GetText("Concepto"), "Cambio de otro");
  diario.reset();
  mayor.reset();
  EXPECT_EQ(daemon.Stop(), 0);
  EXPECT_NE(daemon.ReadLog().find("Session rolled back and removed"), std::string::npos)
      << daemon.ReadLog();
}

}  // namespace
}  // namespace quarix::testing
