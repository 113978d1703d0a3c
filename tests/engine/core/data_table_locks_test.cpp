#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "data_table_helpers.h"
#include "engine/core/data_table.h"

namespace quarix {
namespace {

using TClock = std::chrono::steady_clock;

std::int64_t MillisecondsSince(TClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
}

class TableLocksTest : public TableFolderTest {
 protected:
  void SetUp() override {
    TableFolderTest::SetUp();
    MakeJournal(JournalDefinition(false), [](TDataTable& table) {
      for (int n = 1; n <= 5; ++n) AppendRecord(table, n, "Asiento");
    });
  }

  // A second session of this process on the same folder.
  TDataTable& OpenInSecondSession() {
    second = engine.CreateSession();
    QuickLockRetries(*second);
    return OpenJournal(false, second->OpenDataDirectory("Prueba", folder.path()));
  }

  TDataSession* second = nullptr;
  const std::vector<std::string> journalOnly{"Diario"};
};

// ---- Record locks ----

TEST_F(TableLocksTest, RecordHeldByAnotherProcessFailsAfterTheSessionRetries) {
  TDataTable& table = OpenJournal();
  EXPECT_FALSE(table.LockRecord(5));
  // Outside strict change detection the read lock taken stays for the
  // caller to give back.
  table.ReadUnlock();
  EXPECT_TRUE(table.IsRecordLocked(5));

  TDataTable* theirs = nullptr;
  std::int64_t waited = 0;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    switch (command) {
      case 'o':
        // The session's own defaults: 15 retries, 100 ms apart.
        d.Session().SetLockRetryCount(15);
        d.Session().SetLockWaitTime(100);
        theirs = &d.OpenTable("Diario", "", true, false, false, false, false, false);
        return 0;
      case 'l': {
        const TClock::time_point start = TClock::now();
        try {
          theirs->LockRecord(5);
        } catch (...) {
          waited = MillisecondsSince(start);
          throw;
        }
        theirs->ReadUnlock();
        return 1;
      }
      case 't':
        return static_cast<std::int32_t>(waited);
      default:
        return -1;
    }
  });
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ(peer.Do('o'), 0);
  EXPECT_EQ(peer.Do('l'), -QUARIX_RECLOCKFAILED);
  // Sixteen attempts with fifteen waits of 100 ms between them.
  EXPECT_GE(peer.Do('t'), 1500);

  table.UnlockRecord(5);
  EXPECT_FALSE(table.IsRecordLocked(5));
  EXPECT_EQ(peer.Do('l'), 1);
  EXPECT_EQ(peer.Finish(), 0);
  CloseJournal(table);
}

TEST_F(TableLocksTest, RecordLocksExcludeSessionsOfOneProcess) {
  TDataTable& mine = OpenJournal();
  TDataTable& theirs = OpenInSecondSession();
  ASSERT_NE(&mine, &theirs);

  mine.LockRecord(5);
  mine.ReadUnlock();
  EXPECT_EQ(CodeOf([&] { theirs.LockRecord(5); }), QUARIX_RECLOCKFAILED);
  EXPECT_FALSE(theirs.IsRecordLocked(5));
  theirs.LockRecord(4);
  theirs.ReadUnlock();
  mine.UnlockRecord(5);
  theirs.LockRecord(5);
  theirs.ReadUnlock();

  // The same table object asking twice is refused at once: with one retry
  // five seconds away, any wait would show.
  second->SetLockRetryCount(1);
  second->SetLockWaitTime(5000);
  const TClock::time_point start = TClock::now();
  EXPECT_EQ(CodeOf([&] { theirs.LockRecord(5); }), QUARIX_RECLOCKFAILED);
  EXPECT_LT(MillisecondsSince(start), 2500);
  EXPECT_EQ(CodeOf([&] { theirs.LockRecord(0); }), QUARIX_RECLOCKFAILED);
  EXPECT_EQ(CodeOf([&] { theirs.LockRecord(-3); }), QUARIX_RECLOCKFAILED);

  // Only what this object holds unlocks.
  EXPECT_EQ(CodeOf([&] { mine.UnlockRecord(5); }), QUARIX_UNLOCKFAILED);
  EXPECT_EQ(CodeOf([&] { mine.UnlockRecord(0); }), QUARIX_UNLOCKFAILED);
  theirs.UnlockAllRecords(false);
  EXPECT_FALSE(theirs.IsRecordLocked(4));
  EXPECT_FALSE(theirs.IsRecordLocked(5));
  mine.LockRecord(4);
  mine.ReadUnlock();
  CloseJournal(mine);
  // Closing gave its locks back.
  theirs.LockRecord(4);
  theirs.ReadUnlock();
  CloseJournal(theirs);
}

TEST_F(TableLocksTest, TableLockAndSemaphores) {
  TDataTable& mine = OpenJournal();
  TDataTable& theirs = OpenInSecondSession();

  mine.LockRecord(1);
  mine.ReadUnlock();
  EXPECT_EQ(CodeOf([&] { mine.LockTable(); }), QUARIX_LOCKED);
  EXPECT_EQ(CodeOf([&] { theirs.LockTable(); }), QUARIX_LOCKED);
  mine.UnlockRecord(1);
  EXPECT_FALSE(mine.LockTable());
  EXPECT_TRUE(mine.TableLocked());
  EXPECT_EQ(CodeOf([&] { mine.LockTable(); }), QUARIX_LOCKED);
  // The table lock covers every record of this object and keeps out the
  // others.
  EXPECT_FALSE(mine.LockRecord(3));
  EXPECT_FALSE(mine.IsRecordLocked(3));
  EXPECT_EQ(CodeOf([&] { theirs.LockRecord(3); }), QUARIX_RECLOCKFAILED);
  mine.UnlockTable();
  EXPECT_EQ(CodeOf([&] { mine.UnlockTable(); }), QUARIX_UNLOCKFAILED);
  theirs.LockTable();
  theirs.UnlockTable();

  EXPECT_FALSE(mine.LockSemaphore(0));
  EXPECT_FALSE(mine.LockSemaphore(1025));
  EXPECT_FALSE(mine.UnlockSemaphore(1025));
  EXPECT_TRUE(mine.LockSemaphore(1));
  EXPECT_FALSE(theirs.LockSemaphore(1));
  // Another object's semaphore is not this one's to give back.
  EXPECT_FALSE(theirs.UnlockSemaphore(1));
  EXPECT_FALSE(theirs.LockSemaphore(1));
  EXPECT_TRUE(mine.UnlockSemaphore(1));
  EXPECT_FALSE(mine.UnlockSemaphore(1));
  EXPECT_TRUE(theirs.LockSemaphore(1));
  EXPECT_TRUE(mine.LockSemaphore(1024));
  EXPECT_FALSE(mine.LockSemaphore(1024));
  CloseJournal(mine);
  EXPECT_TRUE(theirs.LockSemaphore(1024));
  CloseJournal(theirs);
}

// A lock another session of this process gives back is taken when it goes,
// not at the next of the session's pauses.
TEST_F(TableLocksTest, LocksFreedByAnotherSessionAreTakenAtOnce) {
  TDataTable& mine = OpenJournal();
  TDataTable& theirs = OpenInSecondSession();
  // One pause would be a second: a wait that ends well before shows the
  // wake-up, one that ends with an error shows the time-out kept.
  second->SetLockRetryCount(3);
  second->SetLockWaitTime(1000);
  struct TCase {
    const char* what;
    std::function<void()> hold;
    std::function<void()> free;
    std::function<bool()> take;
    std::function<void()> giveBack;
  };
  const std::vector<TCase> cases = {
      {"record", [&] { mine.LockRecord(5), mine.ReadUnlock(); }, [&] { mine.UnlockRecord(5); },
       [&] {
         theirs.LockRecord(5);
         theirs.ReadUnlock();
         return theirs.IsRecordLocked(5);
       },
       [&] { theirs.UnlockRecord(5); }},
      {"table", [&] { mine.LockTable(); }, [&] { mine.UnlockTable(); },
       [&] {
         theirs.LockTable();
         return theirs.TableLocked();
       },
       [&] { theirs.UnlockTable(); }},
      {"semaphore", [&] { mine.LockSemaphore(7); }, [&] { mine.UnlockSemaphore(7); },
       [&] { return theirs.LockSemaphore(7); }, [&] { theirs.UnlockSemaphore(7); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.hold();
    std::thread freer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      c.free();
    });
    const TClock::time_point start = TClock::now();
    const bool taken = c.take();
    const std::int64_t waited = MillisecondsSince(start);
    freer.join();
    EXPECT_TRUE(taken);
    EXPECT_GE(waited, 140);
    EXPECT_LT(waited, 700);
    c.giveBack();
  }

  // Never given back, the record fails after the session's retries.
  mine.LockRecord(2);
  mine.ReadUnlock();
  const TClock::time_point start = TClock::now();
  EXPECT_EQ(CodeOf([&] { theirs.LockRecord(2); }), QUARIX_RECLOCKFAILED);
  EXPECT_GE(MillisecondsSince(start), 2900);
  CloseJournal(mine);
  CloseJournal(theirs);
}

// ---- Transactions ----

TEST_F(TableLocksTest, RollbackRestoresTheHeadersFromDisk) {
  TDataTable& table = OpenJournal();
  const Bytes before = ReadRaw(Path("Diario.dat"));
  directory->StartTransaction(false, &journalOnly);
  ASSERT_TRUE(table.InTransaction());
  EXPECT_FALSE(table.WriteLock());
  AppendRecord(table, 6, "Seis");
  table.FlushBuffers(false, true, false, false, false);
  table.WriteUnlock();
  EXPECT_EQ(table.GetRecordCount(), 6);
  EXPECT_EQ(ReadRaw(Path("Diario.dat")), before);

  directory->Rollback();
  EXPECT_FALSE(table.InTransaction());
  EXPECT_EQ(table.GetRecordCount(), 5);
  EXPECT_EQ(table.GetPhysicalRecordCount(), 5u);
  EXPECT_EQ(table.DataFile().GetCacheCount(), 0u);
  EXPECT_EQ(ReadRaw(Path("Diario.dat")), before);
  CloseJournal(table);
}

TEST_F(TableLocksTest, CommitWithoutEndWritesAndKeepsOthersOut) {
  TDataTable& table = OpenJournal();
  TDataTable* theirs = nullptr;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    switch (command) {
      case 'o':
        theirs = &d.OpenTable("Diario", "", true, false, false, false, false, false);
        return 0;
      case 'w':
        theirs->WriteLock();
        return theirs->GetRecordCount();
      case 'W':
        theirs->WriteUnlock();
        return 0;
      default:
        return -1;
    }
  });
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ(peer.Do('o'), 0);

  directory->StartTransaction(false, &journalOnly);
  table.WriteLock();
  AppendRecord(table, 6, "Seis");
  table.FlushBuffers(false, true, false, false, false);
  table.WriteUnlock();
  directory->Commit(false, false);
  EXPECT_TRUE(directory->InTransaction());
  EXPECT_TRUE(table.InTransaction());
  const Bytes onDisk = ReadRaw(Path("Diario.dat"));
  EXPECT_EQ(RawU32(onDisk, 41), 6u);
  EXPECT_EQ(peer.Do('w'), -QUARIX_WRITELOCK);

  directory->Commit(true, true);
  EXPECT_FALSE(table.InTransaction());
  // Taking the write lock, the other process sees the committed record.
  EXPECT_EQ(peer.Do('w'), 6);
  EXPECT_EQ(peer.Do('W'), 0);
  EXPECT_EQ(peer.Finish(), 0);
  CloseJournal(table);
}

TEST_F(TableLocksTest, LocksGivenBackInsideATransactionAreKeptUntilItEnds) {
  TDataTable& mine = OpenJournal();
  TDataTable& theirs = OpenInSecondSession();
  directory->StartTransaction(false, &journalOnly);

  mine.LockRecord(5);
  mine.ReadUnlock();
  mine.UnlockRecord(5);
  EXPECT_FALSE(mine.IsRecordLocked(5));
  EXPECT_TRUE(mine.IsRecordTransLocked(5));
  EXPECT_EQ(CodeOf([&] { theirs.LockRecord(5); }), QUARIX_RECLOCKFAILED);
  // Locked again within the transaction, the byte held already serves.
  EXPECT_FALSE(mine.LockRecord(5));
  EXPECT_TRUE(mine.IsRecordLocked(5));
  EXPECT_FALSE(mine.IsRecordTransLocked(5));
  mine.UnlockRecord(5);
  directory->Commit(false, true);
  EXPECT_FALSE(mine.IsRecordTransLocked(5));
  theirs.LockRecord(5);
  theirs.ReadUnlock();
  theirs.UnlockRecord(5);

  directory->StartTransaction(false, &journalOnly);
  mine.LockTable();
  mine.UnlockTable();
  EXPECT_FALSE(mine.TableLocked());
  EXPECT_TRUE(mine.TableLockKept());
  EXPECT_EQ(CodeOf([&] { theirs.LockRecord(2); }), QUARIX_RECLOCKFAILED);
  directory->Rollback();
  EXPECT_FALSE(mine.TableLockKept());
  theirs.LockRecord(2);
  theirs.ReadUnlock();
  CloseJournal(theirs);
  CloseJournal(mine);
}

// A statement locks the rows it is about to change for its transaction all
// at once, neighbours in one step. Each must then be held exactly as if
// locked and given back one by one: other sessions and processes are kept
// out until the transaction ends, a record the table holds already is left
// as it is, and one locked again and still held at the end stays locked
// alone. A run that another process holds a byte of is left whole to the
// ordinary lock.
TEST_F(TableLocksTest, RecordsLockedForATransactionAtOnceAreHeldAsIfLockedOneByOne) {
  TDataTable& mine = OpenJournal();
  TDataTable& theirs = OpenInSecondSession();
  TDataTable* peerTable = nullptr;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    if (command == 'o') {
      peerTable = &d.OpenTable("Diario", "", true, false, false, false, false, false);
      return 0;
    }
    if (command == 'L' || command == 'U') {
      if (command == 'L') {
        peerTable->LockRecord(3);
        peerTable->ReadUnlock();
      } else {
        peerTable->UnlockRecord(3);
      }
      return 0;
    }
    // A digit: the record is tried and given back at once.
    const std::int32_t n = command - '0';
    peerTable->LockRecord(n);
    peerTable->ReadUnlock();
    peerTable->UnlockRecord(n);
    return 0;
  });
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ(peer.Do('o'), 0);
  // The records 1-5 another process finds locked.
  const auto lockedElsewhere = [&] {
    std::vector<std::int32_t> locked;
    for (char n = '1'; n <= '5'; ++n) {
      const std::int32_t answer = peer.Do(n);
      EXPECT_TRUE(answer == 0 || answer == -QUARIX_RECLOCKFAILED) << answer;
      if (answer != 0) locked.push_back(n - '0');
    }
    return locked;
  };
  const std::vector<std::int32_t> none;
  const std::vector<std::int32_t> rows{1, 2, 3, 5};

  // Outside a transaction nothing is taken.
  mine.LockRecordsForTransaction(rows);
  EXPECT_FALSE(mine.IsRecordTransLocked(1));
  EXPECT_EQ(lockedElsewhere(), none);

  directory->StartTransaction(false, &journalOnly);
  mine.LockRecord(5);
  mine.LockRecordsForTransaction(rows);
  for (std::int32_t n : {1, 2, 3}) {
    EXPECT_TRUE(mine.IsRecordTransLocked(n)) << n;
    EXPECT_FALSE(mine.IsRecordLocked(n)) << n;
  }
  EXPECT_TRUE(mine.IsRecordLocked(5));
  EXPECT_FALSE(mine.IsRecordTransLocked(5));
  EXPECT_FALSE(mine.IsRecordTransLocked(4));
  EXPECT_EQ(lockedElsewhere(), rows);
  EXPECT_EQ(CodeOf([&] { theirs.LockRecord(2); }), QUARIX_RECLOCKFAILED);
  theirs.LockRecord(4);
  theirs.ReadUnlock();
  theirs.UnlockRecord(4);
  // Locked again, no byte lock is needed; the record stays held past the
  // end of the transaction while 5, given back, goes with it.
  EXPECT_FALSE(mine.LockRecord(2));
  EXPECT_TRUE(mine.IsRecordLocked(2));
  mine.UnlockRecord(5);
  directory->Commit(false, true);
  EXPECT_EQ(lockedElsewhere(), std::vector<std::int32_t>{2});
  mine.UnlockRecord(2);
  EXPECT_EQ(lockedElsewhere(), none);

  // Another process holds record 3: the run 1-4 is not taken at all.
  ASSERT_EQ(peer.Do('L'), 0);
  directory->StartTransaction(false, &journalOnly);
  mine.LockRecordsForTransaction(std::vector<std::int32_t>{1, 2, 3, 4});
  for (std::int32_t n : {1, 2, 3, 4}) EXPECT_FALSE(mine.IsRecordTransLocked(n)) << n;
  theirs.LockRecord(1);
  theirs.ReadUnlock();
  theirs.UnlockRecord(1);
  mine.LockRecordsForTransaction(std::vector<std::int32_t>{1, 2, 5});
  EXPECT_EQ(CodeOf([&] { theirs.LockRecord(5); }), QUARIX_RECLOCKFAILED);
  directory->Rollback();
  EXPECT_FALSE(mine.IsRecordTransLocked(1));
  ASSERT_EQ(peer.Do('U'), 0);
  EXPECT_EQ(lockedElsewhere(), none);
  EXPECT_EQ(peer.Finish(), 0);
  CloseJournal(theirs);
  CloseJournal(mine);
}

TEST_F(TableLocksTest, StartThatCannotTakeATableLeavesNoTransaction) {
  directory->StartTransaction(false, &journalOnly);
  TDataTable& theirs = OpenInSecondSession();
  TDataDirectory& other = theirs.Directory();
  try {
    other.StartTransaction(false, &journalOnly);
    ADD_FAILURE() << "two transactions hold one table";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_TRANSLOCK);
    EXPECT_EQ(e.ErrorInfo().TableName, "Diario");
    EXPECT_EQ(e.ErrorInfo().DatabaseName, folder.path());
  }
  EXPECT_FALSE(other.InTransaction());
  EXPECT_FALSE(theirs.InTransaction());
  EXPECT_TRUE(other.TransactionTables().empty());

  directory->Rollback();
  other.StartTransaction(false, &journalOnly);
  EXPECT_TRUE(theirs.InTransaction());
  other.Commit(false, true);
  CloseJournal(theirs);
}

}  // namespace
}  // namespace quarix
