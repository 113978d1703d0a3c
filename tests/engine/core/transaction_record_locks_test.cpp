// The record locks of a long transaction, as another process sees them:
// every record it touched stays locked until it ends, whatever order the
// records were locked and given back in, and afterwards exactly the
// records a cursor still holds stay locked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "data_table_helpers.h"
#include "engine/core/data_table.h"
#include "engine/core/error_codes.h"
#include "engine/core/os/os_locks.h"

namespace quarix {
namespace {

constexpr std::int32_t kRecords = 300;

class TransactionRecordLocks : public TableFolderTest {
 protected:
  void SetUp() override {
    TableFolderTest::SetUp();
    MakeJournal(JournalDefinition(false), [](TDataTable& table) {
      for (int n = 1; n <= kRecords; ++n) AppendRecord(table, n, "Asiento");
    });
  }

  // What the peer process finds locked, byte by byte: the count and the sum
  // of the record numbers.
  static std::int32_t Probe(char command, TDataDirectory& in) {
    TDataTable& table = in.OpenTable("Diario", "", true, false, false, false, false, false);
    std::int32_t count = 0;
    std::int32_t sum = 0;
    for (std::int32_t n = 1; n <= kRecords; ++n) {
      if (table.DataFile().LockRecord(n)) {
        table.DataFile().UnlockRecord(n);
      } else {
        ++count;
        sum += n;
      }
    }
    in.CloseTable(table, false, false, false, false);
    return command == 'c' ? count : sum;
  }

  static void ExpectPeerSees(TTablePeer& peer, const std::set<std::int32_t>& locked) {
    std::int32_t sum = 0;
    for (std::int32_t n : locked) sum += n;
    EXPECT_EQ(peer.Do('c'), static_cast<std::int32_t>(locked.size()));
    EXPECT_EQ(peer.Do('s'), sum);
  }

  const std::vector<std::string> journalOnly{"Diario"};
};

// Runs of neighbours, which the system merges, and scattered records, which
// it cannot, locked and given back in shuffled orders.
std::vector<std::int32_t> Touched(std::mt19937& random) {
  std::vector<std::int32_t> touched;
  for (std::int32_t n = 20; n <= 60; ++n) touched.push_back(n);
  for (std::int32_t n = 61; n <= kRecords; n += 7) touched.push_back(n);
  touched.push_back(kRecords);
  std::shuffle(touched.begin(), touched.end(), random);
  return touched;
}

TEST_F(TransactionRecordLocks, OtherProcessesSeeThemUntilTheTransactionEnds) {
  TTablePeer peer(folder.path(), &Probe);
  ASSERT_TRUE(peer.Started());
  TDataTable& mine = OpenJournal();
  std::mt19937 random(5);
  const std::uint64_t leasesBefore = OSLeasesGranted();
  const std::string probe = folder.File("lease.probe");
  TempFolder::Write(probe, "x");

  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    directory->StartTransaction(false, &journalOnly);
    std::vector<std::int32_t> touched = Touched(random);
    for (std::int32_t n : touched) {
      mine.LockRecord(n);
      mine.ReadUnlock();
    }
    // A record a cursor still holds when the transaction ends.
    mine.LockRecord(5);
    mine.ReadUnlock();
    std::shuffle(touched.begin(), touched.end(), random);
    for (std::int32_t n : touched) mine.UnlockRecord(n);

    std::set<std::int32_t> locked(touched.begin(), touched.end());
    locked.insert(5);
    ExpectPeerSees(peer, locked);
    if (commit)
      directory->Commit(false, true);
    else
      directory->Rollback();
    ExpectPeerSees(peer, {5});
    for (std::int32_t n : touched) EXPECT_FALSE(mine.IsRecordTransLocked(n)) << n;
    EXPECT_TRUE(mine.IsRecordLocked(5));
    mine.UnlockRecord(5);
    ExpectPeerSees(peer, {});
  }
  // Alone with the file, the transaction kept its locks in this process
  // until the peer opened the table.
  if (testing::LeasesWork(probe)) {
    EXPECT_GT(OSLeasesGranted(), leasesBefore);
  }
  CloseJournal(mine);
  EXPECT_EQ(peer.Finish(), 0);
}

// A descriptor of the table's data file holding the hand-over marker, as a
// process does that was stopped while it kept locks under a lease, once the
// system has taken the lease away from it.
class TStoppedHolder {
 public:
  explicit TStoppedHolder(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
  ~TStoppedHolder() {
    if (fd_ >= 0) close(fd_);
  }
  TStoppedHolder(const TStoppedHolder&) = delete;
  TStoppedHolder& operator=(const TStoppedHolder&) = delete;
  bool Set(short type) const {
    struct flock request {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = OS_HANDOVER_MARKER;
    request.l_len = 1;
    return fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &request) == 0;
  }

 private:
  int fd_;
};

// Until the locks it kept are with the system, nobody may use the table:
// the open waits, gives up as a file in use, and goes through as soon as
// the marker is free.
TEST_F(TransactionRecordLocks, AProcessThatStoppedBeforeHandingOverKeepsTheTableInUse) {
  testing::Pipe released;
  TTablePeer peer(folder.path(), [&released](char command, TDataDirectory& in) {
    TDataTable& table = in.OpenTable("Diario", "", true, false, false, false, false, false);
    in.CloseTable(table, false, false, false, false);
    if (command != 'w') return 1;
    // The holder says so just before it lets go; an open that did not wait
    // for that would find nothing to read.
    fcntl(released.fd[0], F_SETFL, O_NONBLOCK);
    return released.Receive() == 'r' ? 1 : 2;
  });
  ASSERT_TRUE(peer.Started());
  TStoppedHolder holder(Path("Diario.dat"));
  ASSERT_TRUE(holder.Set(F_WRLCK));
  // Nor does this process get it; both give up after the same wait.
  std::thread here([&] { EXPECT_EQ(CodeOf([&] { OpenJournal(); }), QUARIX_OSEACCES); });
  EXPECT_EQ(peer.Do('o'), -QUARIX_OSEACCES);
  here.join();

  std::thread thaw([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    released.Send('r');
    holder.Set(F_UNLCK);
  });
  EXPECT_EQ(peer.Do('w'), 1);
  thaw.join();
  EXPECT_EQ(peer.Do('o'), 1);
  EXPECT_EQ(peer.Finish(), 0);
}

}  // namespace
}  // namespace quarix
