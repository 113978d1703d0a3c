// Record locks between client processes against the server program: each
// process has its own connection and server session, as workstations would.
// Also a crowd of 32 appending at once while some hold records in
// transactions and others wait for those records.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/util/scope_exit.h"
#include "remote_cursor_fixture.h"
#include "server_launcher.h"

namespace quarix::testing {
namespace {

bool FindRemote(TDataCursor& cursor, TRecordBuffer& r, std::int32_t n) {
  TRecordBuffer key(cursor);
  key.Int("Numero", n);
  return cursor.FindKey(false, key.Span(), r.Span(), 1, false, 0);
}

// One byte each way; a peer that is gone reads as 0.
char Await(int fd) {
  char c = 0;
  return read(fd, &c, 1) == 1 ? c : 0;
}
void Signal(int fd, char c) { ASSERT_EQ(write(fd, &c, 1), 1); }

struct TChild {
  pid_t Pid = -1;
  ~TChild() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
  }
  int Wait() {
    int status = 0;
    waitpid(Pid, &status, 0);
    Pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST(RemoteRecordLocks, TwoClientProcessesMeetEachOthersLocks) {
  TDiarioDatabase db(50);
  TServerProcess daemon(db.Folder.path());
  ASSERT_TRUE(daemon.Start());
  const std::uint16_t port = daemon.MainPort();
  int down[2], up[2];
  ASSERT_EQ(pipe(down), 0);
  ASSERT_EQ(pipe(up), 0);
  TChild child;
  child.Pid = fork();
  ASSERT_GE(child.Pid, 0);
  if (child.Pid == 0) {
    // The other workstation: holds record 20 until told, then changes it.
    int rc = 0;
    try {
      TRemoteDiario remote(port);
      auto cursor = remote.Open();
      TRecordBuffer r(*cursor);
      if (!FindRemote(*cursor, r, 20) || cursor->GetCurRecord(r.Span(), true) != QUARIX_NONE)
        rc = 2;
      char c = 'L';
      if (write(up[1], &c, 1) != 1 || Await(down[0]) != 'G') rc = 3;
      r.Text("Concepto", "Otro puesto");
      cursor->ModifyRecord(r.Span());
      c = 'M';
      if (write(up[1], &c, 1) != 1 || Await(down[0]) != 'E') rc = 4;
    } catch (...) {
      rc = 5;
    }
    _exit(rc);
  }
  ASSERT_EQ(Await(up[0]), 'L');
  TRemoteDiario mine(port);
  mine.Session->SetLockRetryCount(2);
  mine.Session->SetLockWaitTime(1);
  auto cursor = mine.Open();
  TRecordBuffer r(*cursor);
  ASSERT_TRUE(FindRemote(*cursor, r, 20));
  EXPECT_EQ(CodeOf([&] { cursor->GetCurRecord(r.Span(), true); }), QUARIX_RECLOCKFAILED);
  // Only that record is held.
  ASSERT_TRUE(FindRemote(*cursor, r, 21));
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), QUARIX_NONE);
  cursor->CancelRecord();
  Signal(down[1], 'G');
  ASSERT_EQ(Await(up[0]), 'M');
  // The other process's change released its lock and is what we now read.
  cursor->Refresh();
  ASSERT_TRUE(FindRemote(*cursor, r, 20));
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), QUARIX_NONE);
  EXPECT_EQ(r.GetText("Concepto"), "Otro puesto");
  cursor->CancelRecord();
  Signal(down[1], 'E');
  EXPECT_EQ(child.Wait(), 0);
  cursor.reset();
  EXPECT_EQ(daemon.Stop(), 0);
}

// A modify refused while another session's transaction holds the table
// wrote nothing, and keeps nothing either: once the transaction ends, the
// writer's retry goes through at once, whether it edits the record anew,
// posts the same edit again or cancels first. Posting again an edit whose
// record another session changed in between is refused with "record
// changed" rather than overwriting that change.
TEST(RemoteRecordLocks, ARefusedModifyGivesBackItsLockSoTheRetryGoesThrough) {
  TDiarioDatabase db(50);
  TServerProcess daemon(db.Folder.path());
  ASSERT_TRUE(daemon.Start());
  const std::uint16_t port = daemon.MainPort();
  TRemoteDiario writer(port);
  writer.Session->SetLockRetryCount(1);
  writer.Session->SetLockWaitTime(1);
  auto cursor = writer.Open();
  TRemoteDiario holder(port);
  TRemoteDiario other(port);
  other.Session->SetLockRetryCount(1);
  other.Session->SetLockWaitTime(1);
  auto others = other.Open();
  const std::vector<std::string> diario = {"Diario"};

  enum class TRetry { EditAgain, PostAgain, CancelAndEditAgain, PostAgainAfterAnotherChange };
  const std::pair<TRetry, std::int32_t> cases[] = {{TRetry::EditAgain, 5},
                                                   {TRetry::PostAgain, 6},
                                                   {TRetry::CancelAndEditAgain, 7},
                                                   {TRetry::PostAgainAfterAnotherChange, 8}};
  for (const auto& [retry, n] : cases) {
    SCOPED_TRACE("record " + std::to_string(n));
    const std::string changed = "Cambio " + std::to_string(n);
    TRecordBuffer r(*cursor);
    ASSERT_TRUE(FindRemote(*cursor, r, n));
    ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), QUARIX_NONE);
    r.Text("Concepto", changed);
    holder.Directory->StartTransaction(false, &diario);
    const TErrorCode refused = CodeOf([&] { cursor->ModifyRecord(r.Span()); });
    EXPECT_TRUE(refused == QUARIX_WRITELOCK || refused == QUARIX_TRANSLOCK) << refused;
    holder.Directory->Commit(false, true);

    std::string expected = changed;
    switch (retry) {
      case TRetry::EditAgain:
        ASSERT_TRUE(FindRemote(*cursor, r, n));
        ASSERT_EQ(CodeOf([&] { cursor->GetCurRecord(r.Span(), true); }), QUARIX_NONE);
        r.Text("Concepto", changed);
        EXPECT_EQ(CodeOf([&] { cursor->ModifyRecord(r.Span()); }), QUARIX_NONE);
        break;
      case TRetry::PostAgain:
        EXPECT_EQ(CodeOf([&] { cursor->ModifyRecord(r.Span()); }), QUARIX_NONE);
        break;
      case TRetry::CancelAndEditAgain:
        EXPECT_EQ(CodeOf([&] { cursor->CancelRecord(); }), QUARIX_NONE);
        ASSERT_TRUE(FindRemote(*cursor, r, n));
        ASSERT_EQ(CodeOf([&] { cursor->GetCurRecord(r.Span(), true); }), QUARIX_NONE);
        r.Text("Concepto", changed);
        EXPECT_EQ(CodeOf([&] { cursor->ModifyRecord(r.Span()); }), QUARIX_NONE);
        break;
      case TRetry::PostAgainAfterAnotherChange: {
        TRecordBuffer o(*others);
        ASSERT_TRUE(FindRemote(*others, o, n));
        ASSERT_EQ(CodeOf([&] { others->GetCurRecord(o.Span(), true); }), QUARIX_NONE);
        o.Text("Concepto", "Otro puesto");
        others->ModifyRecord(o.Span());
        EXPECT_EQ(CodeOf([&] { cursor->ModifyRecord(r.Span()); }), QUARIX_KEYORRECDELETED);
        EXPECT_EQ(CodeOf([&] { cursor->CancelRecord(); }), QUARIX_NONE);
        expected = "Otro puesto";
        break;
      }
    }
    // What is stored, and nobody holds the record any more.
    TRecordBuffer o(*others);
    others->Refresh();
    ASSERT_TRUE(FindRemote(*others, o, n));
    ASSERT_EQ(CodeOf([&] { others->GetCurRecord(o.Span(), true); }), QUARIX_NONE);
    EXPECT_EQ(o.GetText("Concepto"), expected);
    others->CancelRecord();
  }
  others.reset();
  cursor.reset();
  EXPECT_EQ(daemon.Stop(), 0) << daemon.ReadLog();
}

// Makes a write again while other clients hold the table longer than this
// client's lock-retry time: a write refused with the lock error stored
// nothing. The last answer.
template <typename F>
TErrorCode UntilNotLocked(F&& write) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const TErrorCode code = CodeOf(write);
    if ((code != QUARIX_WRITELOCK && code != QUARIX_TRANSLOCK) ||
        std::chrono::steady_clock::now() > until)
      return code;
  }
}

// What a client of the crowd does besides appending its rows.
enum class TRole { Appender, Holder, TransactionHolder, Waiter, TransactionWaiter };

// Appends `rows` rows numbered from `first`. A holder locks `record` before
// it says it is ready and keeps it until its rows are in and its waiter has
// said on `waiterDone` that it has made its last try; a waiter that found
// the record before the holder changed it and asked for the lock after
// would rightly be told that the record changed;
// a transaction holder does the same inside a transaction on "Diario" begun
// after the start, which refuses every other writer of the table the lock
// until it commits. A waiter asks for `record` after each of its appends with a
// short lock wait; one waiting for a holder's record must meet the lock.
// The exit code: 0, or what went wrong.
int CrowdClient(std::uint16_t port, int ready, int go, TRole role, std::int32_t first,
                std::int32_t rows, std::int32_t record, const int (&waiterDone)[2]) {
  // Told however the waiter ends, so that a failing one never leaves its
  // holder waiting.
  TScopeExit tellHolder([&] {
    const char done = 'D';
    if (role == TRole::Waiter && write(waiterDone[1], &done, 1) != 1) _exit(16);
  });
  try {
    TRemoteDiario remote(port);
    if (role == TRole::Waiter || role == TRole::TransactionWaiter) {
      remote.Session->SetLockRetryCount(2);
      remote.Session->SetLockWaitTime(5);
    }
    auto cursor = remote.Open();
    // The held record stays current on a cursor of its own.
    auto holding = remote.Open();
    TRecordBuffer r(*holding);
    auto holdRecord = [&] {
      if (!FindRemote(*holding, r, record) || holding->GetCurRecord(r.Span(), true) != QUARIX_NONE)
        return false;
      r.Text("Concepto", "Retenido " + std::to_string(record));
      return true;
    };
    if (role == TRole::Holder && !holdRecord()) return 11;
    const char ok = 'R';
    if (write(ready, &ok, 1) != 1 || Await(go) != 'G') return 10;
    if (role == TRole::TransactionHolder) {
      const std::vector<std::string> diario = {"Diario"};
      if (UntilNotLocked([&] { remote.Directory->StartTransaction(false, &diario); }) !=
          QUARIX_NONE)
        return 18;
      if (!holdRecord()) return 12;
    }
    bool metLock = false;
    for (std::int32_t n = first; n < first + rows; ++n) {
      TRecordBuffer row(*cursor);
      FillDiarioRow(row, n);
      const TErrorCode appended = UntilNotLocked([&] { cursor->AppendRecord(row.Span()); });
      if (appended != QUARIX_NONE) {
        std::fprintf(stderr, "client from %d: append of %d gave %d\n", first, n, appended);
        return 22;
      }
      if (role == TRole::Waiter || role == TRole::TransactionWaiter) {
        TRecordBuffer held(*cursor);
        if (!FindRemote(*cursor, held, record)) return 13;
        // A record held elsewhere fails after the short wait; nothing else
        // may come back, and the wait must end either way.
        const TErrorCode code = CodeOf([&] { cursor->GetCurRecord(held.Span(), true); });
        if (code == QUARIX_RECLOCKFAILED)
          metLock = true;
        else if (code == QUARIX_NONE)
          cursor->CancelRecord();
        else {
          // Only the exit code reaches the test; which error it was, here.
          std::fprintf(stderr, "client from %d: locked read of %d gave %d\n", first, record, code);
          return 14;
        }
      }
    }
    // The holder kept it from before the start until after the last append.
    if (role == TRole::Waiter && !metLock) return 15;
    if (role == TRole::Holder && Await(waiterDone[0]) != 'D') return 17;
    if (role == TRole::TransactionHolder) {
      // Its transaction refuses the waiter's appends until the commit, so
      // the waiter cannot finish first; a while for it to meet the lock.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (role == TRole::Holder || role == TRole::TransactionHolder) {
      if (UntilNotLocked([&] { holding->ModifyRecord(r.Span()); }) != QUARIX_NONE) return 19;
      if (role == TRole::TransactionHolder &&
          UntilNotLocked([&] { remote.Directory->Commit(false, true); }) != QUARIX_NONE)
        return 23;
    }
    holding.reset();
    cursor.reset();
    return 0;
  } catch (const EQuarixEngineError& e) {
    std::fprintf(stderr, "client from %d: %s\n", first, e.what());
    return 20;
  } catch (...) {
    return 21;
  }
}

TEST(RemoteRecordLocks, ThirtyTwoClientsAppendingBesideHeldRecordsLoseNoRowAndEveryWaitEnds) {
  constexpr int kClients = 32;
  constexpr std::int32_t kRows = 15;
  constexpr std::int32_t kExisting = 50;
  TDiarioDatabase db(kExisting);
  TServerProcess daemon(db.Folder.path());
  ASSERT_TRUE(daemon.Start());
  const std::uint16_t port = daemon.MainPort();
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  // One for each group of eight clients: its waiter tells its holder.
  int waiterDone[kClients / 8][2];
  for (auto& done : waiterDone) ASSERT_EQ(pipe(done), 0);
  std::vector<TChild> children(kClients);
  // Out of every eight clients, the first holds record 10 + c / 8 (in a
  // transaction for c = 8 and 24), the second waits for it.
  auto roleOf = [](int c) {
    const bool transaction = c / 8 % 2 == 1;
    if (c % 8 == 0) return transaction ? TRole::TransactionHolder : TRole::Holder;
    if (c % 8 == 1) return transaction ? TRole::TransactionWaiter : TRole::Waiter;
    return TRole::Appender;
  };
  for (int c = 0; c < kClients; ++c) {
    children[static_cast<std::size_t>(c)].Pid = fork();
    ASSERT_GE(children[static_cast<std::size_t>(c)].Pid, 0);
    if (children[static_cast<std::size_t>(c)].Pid == 0)
      _exit(CrowdClient(port, ready[1], go[0], roleOf(c), 1000 + c * 100, kRows, 10 + c / 8,
                        waiterDone[c / 8]));
  }
  // Every client logged in, and the holders outside transactions holding.
  for (int c = 0; c < kClients; ++c) ASSERT_EQ(Await(ready[0]), 'R');
  const std::string start(kClients, 'G');
  ASSERT_EQ(write(go[1], start.data(), start.size()), static_cast<ssize_t>(start.size()));
  for (int c = 0; c < kClients; ++c)
    EXPECT_EQ(children[static_cast<std::size_t>(c)].Wait(), 0) << "client " << c;
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
  for (auto& done : waiterDone)
    for (int fd : done) close(fd);
  EXPECT_EQ(daemon.Stop(), 0) << daemon.ReadLog();

  // Every row once: the existing ones and each client's, and the holders'
  // changes written.
  TLocalDiario local(db.Database);
  auto cursor = local.Open();
  EXPECT_EQ(cursor->GetRecordCount(), kExisting + kClients * kRows);
  TRecordBuffer r(*cursor);
  for (int c = 0; c < kClients; ++c)
    for (std::int32_t n = 1000 + c * 100; n < 1000 + c * 100 + kRows; ++n)
      EXPECT_TRUE(FindRemote(*cursor, r, n)) << n;
  for (std::int32_t record = 10; record <= 13; ++record) {
    ASSERT_TRUE(FindRemote(*cursor, r, record));
    EXPECT_EQ(r.GetText("Concepto"), "Retenido " + std::to_string(record));
  }
}

}  // namespace
}  // namespace quarix::testing
