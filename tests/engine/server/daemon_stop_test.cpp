// SIGTERM to quarix-server while clients append and another holds a
// transaction that some of them wait for: the server stops within five
// seconds with exit code 0, every acknowledged record is in the table, and
// the tables verify sound.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "remote_cursor_fixture.h"
#include "server_launcher.h"

namespace quarix::testing {
namespace {

// Four even appenders write only to "Diario"; the four odd ones also try "Mayor" on every fifth
// number.
constexpr int kAppenders = 8;

// Appends rows numbered from `first` to its table until it fails, writing
// each acknowledged number to the report; odd appenders write to "Mayor",
// which the holder keeps in a transaction, so they wait in the server.
[[noreturn]] void Append(std::uint16_t port, int appender, const std::string& report) {
  std::ofstream out(report);
  try {
    TRemoteDiario remote(port);
    auto diario = remote.Open();
    auto mayor = remote.Open("Mayor");
    TRecordBuffer r(*diario);
    // Starts are 10000 apart (10000, 20000 and so on up to 80000), so a stored number can be
    // traced to one appender. 20000 divides by 5, so an odd appender meets the held table with its
    // first record.
    for (std::int32_t n = 10000 * (appender + 1);; ++n) {
      const bool blocked = appender % 2 == 1 && n % 5 == 0;
      TDataCursor& cursor = blocked ? *mayor : *diario;
      FillDiarioRow(r, n);
      try {
        cursor.AppendRecord(r.Span());
      } catch (const EQuarixEngineError& e) {
        // A refused lock on "Mayor" is expected here: the number is skipped, unreported, and the
        // next one is tried. Other errors leave the loop and end the process.
        if (blocked && e.ErrorCode() == QUARIX_WRITELOCK) continue;
        throw;
      }
      // std::endl flushes each number at once, since neither SIGKILL nor _exit would write out
      // what the stream still buffers.
      if (!blocked) out << n << std::endl;
    }
  } catch (...) {
  }
  ::_exit(0);
}

[[noreturn]] void Hold(std::uint16_t port, int ready) {
  auto* remote = new TRemoteDiario(port);
  const std::vector<std::string> tables = {"Mayor"};
  // Only "Mayor" is named in the transaction, so appends to "Diario" can go on being acknowledged.
  remote->Directory->StartTransaction(false, &tables);
  auto* cursor = remote->Open("Mayor").release();
  TRecordBuffer r(*cursor);
  FillDiarioRow(r, 1);
  cursor->AppendRecord(r.Span());
  cursor->SetToBegin();
  cursor->GetNextRecord(r.Span());
  cursor->GetCurRecord(r.Span(), true);
  const char byte = 0;
  // The byte goes out only once the append and the record lock are done, so the parent starts no
  // appender before the table is held.
  if (::write(ready, &byte, 1) != 1) ::_exit(1);
  for (;;) ::pause();
}

TEST(DaemonStop, SigtermUnderLoadEndsWithinFiveSecondsAndKeepsEveryAcknowledgedRecord) {
  TDiarioDatabase db(10);
  {
    TLocalDiario local(db.Database);
    TDataTable& table = local.Directory->CreateTable("Mayor", "", false, DiarioDefinition());
    local.Directory->CloseTable(table, false, false, false, false);
  }
  TServerProcess daemon(db.Folder.path());
  ASSERT_TRUE(daemon.Start());

  std::vector<pid_t> clients;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(fds[0]);
    Hold(daemon.MainPort(), fds[1]);
  }
  ::close(fds[1]);
  clients.push_back(holder);
  char ready = 1;
  // If the holder dies early, read returns 0 instead of 1, because the parent has closed its own
  // write end.
  ASSERT_EQ(::read(fds[0], &ready, 1), 1);
  ::close(fds[0]);
  std::vector<std::string> reports;
  for (int i = 0; i < kAppenders; ++i) {
    reports.push_back(db.Folder.File("anotados" + std::to_string(i)));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Append never returns, so a child cannot go on with this loop and fork more clients.
    if (pid == 0) Append(daemon.MainPort(), i, reports.back());
    clients.push_back(pid);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));

  const auto asked = std::chrono::steady_clock::now();
  const int code = daemon.Stop();
  const auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_EQ(code, 0) << daemon.ReadLog();
  EXPECT_LT(took, std::chrono::seconds(5));
  // Clients are killed only after the server has stopped, so the load lasts through the whole
  // shutdown. The holder would otherwise pause forever.
  for (pid_t pid : clients) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  std::set<std::int32_t> acknowledged;
  for (const auto& report : reports) {
    std::ifstream in(report);
    for (std::int32_t n; in >> n;) acknowledged.insert(n);
  }
  // Without a single acknowledged record the comparison below would pass while proving nothing.
  EXPECT_GT(acknowledged.size(), 0u);
  TLocalDiario local(db.Database);
  std::set<std::int32_t> stored;
  {
    auto cursor = local.Open();
    TRecordBuffer r(*cursor);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(r.Span()) == QUARIX_NONE) stored.insert(r.GetInt("Numero"));
  }
  // The check runs one way only: a record may be stored although the stop cut off its
  // acknowledgement.
  for (std::int32_t n : acknowledged) EXPECT_EQ(stored.count(n), 1u) << n;
  for (const char* table : {"Diario", "Mayor"}) {
    TDataCursor verify(*local.Directory);
    verify.SetTableName(table);
    verify.SetExclusive(true);
    EXPECT_TRUE(TTableMaintenance::For(verify)->VerifyTable()) << table;
  }
}

}  // namespace
}  // namespace quarix::testing
