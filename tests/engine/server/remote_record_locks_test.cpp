// Record locks between two client processes against the server program:
// each process has its own connection and server session, as two
// workstations would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace
}  // namespace quarix::testing
