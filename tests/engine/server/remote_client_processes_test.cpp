// Remote sessions seen from other processes, as other workstations and
// local programs beside the server would be: each client process has its
// own "Memory", and a remote transaction holds off a local writer of
// another process on its tables only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "remote_cursor_fixture.h"
#include "server_launcher.h"

namespace quarix::testing {
namespace {

// A forked process that runs one command at a time for the test and
// answers each with a number: 0, an engine error code, or what was asked.
class TWorker {
 public:
  template <typename Serve>
  explicit TWorker(Serve serve) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      int rc = 0;
      try {
        char command = 0;
        while (::read(down[0], &command, 1) == 1 && command != 'x') {
          std::int32_t answer = 0;
          try {
            answer = serve(command);
          } catch (const EQuarixEngineError& e) {
            answer = e.ErrorCode();
          }
          if (::write(up[1], &answer, sizeof answer) != sizeof answer) break;
        }
      } catch (...) {
        rc = 1;
      }
      ::_exit(rc);
    }
    ::close(down[0]);
    ::close(up[1]);
    to_ = down[1];
    from_ = up[0];
  }
  ~TWorker() {
    if (pid_ <= 0) return;
    CloseLinks();
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  TWorker(const TWorker&) = delete;
  TWorker& operator=(const TWorker&) = delete;

  bool Started() const { return pid_ > 0; }
  // -1 when the process is gone.
  std::int32_t Ask(char command) {
    std::int32_t answer = -1;
    if (::write(to_, &command, 1) != 1) return -1;
    if (::read(from_, &answer, sizeof answer) != sizeof answer) return -1;
    return answer;
  }
  // The exit code once told to end.
  int Finish() {
    const char end = 'x';
    if (::write(to_, &end, 1) != 1) return -1;
    CloseLinks();
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  void CloseLinks() {
    if (to_ >= 0) ::close(to_);
    if (from_ >= 0) ::close(from_);
    to_ = from_ = -1;
  }
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

// A client process whose remote session opens "Memory" under the name
// given: 'o' opens it, 'c' makes a table there, 'n' counts its tables, 'd'
// deletes the in-memory tables with an empty name.
struct TMemoryClient {
  std::uint16_t Port;
  std::string Name;
  std::shared_ptr<TRemoteDiario> Remote;
  TDataDirectory* Memory = nullptr;

  std::int32_t operator()(char command) {
    switch (command) {
      case 'o':
        Remote = std::make_shared<TRemoteDiario>(Port);
        Memory = Remote->Session->OpenDataDirectory(Name, "");
        return 0;
      case 'c': {
        TDataCursor cursor(*Memory);
        cursor.SetTableName("Temporal");
        TTableMaintenance::For(cursor)->CreateTable(DiarioDefinition(), false);
        return 0;
      }
      case 'n': {
        std::vector<std::string> names;
        Memory->GetTableNames(names);
        return static_cast<std::int32_t>(names.size());
      }
      case 'd':
        Remote->Session->DeleteRemoteMemoryTables();
        return 0;
    }
    return -2;
  }
};

TEST(RemoteClientProcesses, EachClientProcessHasItsOwnMemory) {
  TDiarioDatabase db(5);
  TServerProcess daemon(db.Folder.path());
  ASSERT_TRUE(daemon.Start());
  // This process is a client too, connected before it forks: its children
  // must still be clients of their own.
  TRemoteDiario parent(daemon.MainPort());
  TDataDirectory* parentMemory = parent.Session->OpenDataDirectory("Memory", "");
  auto parentTables = [&] {
    std::vector<std::string> names;
    parentMemory->GetTableNames(names);
    return names.size();
  };
  TWorker one(TMemoryClient{daemon.MainPort(), "MEMORY", nullptr});
  TWorker two(TMemoryClient{daemon.MainPort(), "memory", nullptr});
  ASSERT_TRUE(one.Started() && two.Started());
  ASSERT_EQ(one.Ask('o'), 0);
  ASSERT_EQ(two.Ask('o'), 0);
  ASSERT_EQ(one.Ask('c'), 0);
  EXPECT_EQ(one.Ask('n'), 1);
  EXPECT_EQ(two.Ask('n'), 0);
  EXPECT_EQ(parentTables(), 0u);
  // The empty name deletes only the caller's own tables.
  EXPECT_EQ(two.Ask('d'), 0);
  EXPECT_EQ(one.Ask('n'), 1);
  EXPECT_EQ(one.Ask('d'), 0);
  EXPECT_EQ(one.Ask('n'), 0);
  EXPECT_EQ(one.Finish(), 0);
  EXPECT_EQ(two.Finish(), 0);
  EXPECT_EQ(daemon.Stop(), 0) << daemon.ReadLog();
}

// A local program on the served folder: 'D' appends to "Diario", 'M' to
// "Mayor", each a new row; the answer is the code of a lock it could not
// get.
struct TLocalWriter {
  std::string Database;
  std::int32_t Next = 1000;

  std::int32_t operator()(char command) {
    // A held table lock is given up on after about a tenth of a second.
    TDataEngine& engine = GetEngine();
    engine.TableReadLockRetryCount = engine.TableWriteLockRetryCount =
        engine.TableTransLockRetryCount = 30;
    TLocalDiario local(Database);
    TDataCursor cursor(*local.Directory);
    cursor.SetTableName(command == 'D' ? "Diario" : "Mayor");
    cursor.OpenCursor();
    TRecordBuffer r(cursor);
    FillDiarioRow(r, ++Next);
    cursor.AppendRecord(r.Span());
    return 0;
  }
};

TEST(RemoteClientProcesses, ARemoteTransactionOnOneTableHoldsOffALocalWriterOnThatTableOnly) {
  TDiarioDatabase db(5);
  {
    TLocalDiario local(db.Database);
    TDataTable& table = local.Directory->CreateTable("Mayor", "", false, DiarioDefinition());
    local.Directory->CloseTable(table, false, false, false, false);
  }
  TServerProcess daemon(db.Folder.path());
  ASSERT_TRUE(daemon.Start());
  // Forked before this process makes a connection of its own.
  TWorker writer(TLocalWriter{db.Database});
  ASSERT_TRUE(writer.Started());
  ASSERT_EQ(writer.Ask('D'), 0);
  {
    TRemoteDiario remote(daemon.MainPort());
    const std::vector<std::string> diario = {"Diario"};
    remote.Directory->StartTransaction(false, &diario);
    ASSERT_TRUE(remote.Directory->InTransaction());
    EXPECT_EQ(writer.Ask('M'), 0);
    EXPECT_EQ(writer.Ask('D'), QUARIX_WRITELOCK);
    remote.Directory->Rollback();
    EXPECT_EQ(writer.Ask('D'), 0);
    // The whole database: no table is free.
    remote.Directory->StartTransaction(false, nullptr);
    EXPECT_EQ(writer.Ask('M'), QUARIX_WRITELOCK);
    remote.Directory->Commit(false, true);
    EXPECT_EQ(writer.Ask('M'), 0);
  }
  EXPECT_EQ(writer.Finish(), 0);
  EXPECT_EQ(daemon.Stop(), 0) << daemon.ReadLog();
}

}  // namespace
}  // namespace quarix::testing
