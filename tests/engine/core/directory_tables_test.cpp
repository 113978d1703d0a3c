/*
 * Checks how a data directory registers, opens, renames, deletes and locks its tables, and how
 * transactions over them start, commit and roll back. Two journals, Diario and Mayor, are made
 * before each test runs. Calls expected to be refused go through helpers that turn the raised
 * engine error into its code, so a refusal can be compared like a value. Where locks must be seen
 * from outside, a peer in another process opens the same folder and obeys one-letter commands; it
 * must open a table before it is told to lock it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "data_table_helpers.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_table.h"
#include "engine/core/os/os_system.h"
#include "engine/core/locks/table_locks.h"

namespace quarix {
namespace {

class DirectoryTablesTest : public TableFolderTest {
 protected:
  // The base set-up runs first, since the journals are made with what it prepares. Without a name
  // MakeJournal makes Diario, the one the tests open under that name.
  void SetUp() override {
    TableFolderTest::SetUp();
    MakeJournal(JournalDefinition(false));
    MakeJournal(JournalDefinition(false), {}, "Mayor");
  }

  // Meant for opens that should be refused: the reference is dropped, so an open that went through
  // would leave the table in use with nothing here to close it.
  TErrorCode OpenCode(std::string_view name, bool exclusive) {
    return CodeOf(
        [&] { directory->OpenTable(name, "", true, false, false, false, false, exclusive); });
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }
};

// A peer that opens tables and takes their write locks on command: 'd' and
// 'm' open Diario and Mayor, 'w' and 'x' take their write locks (answering
// 1) and give them back, 'c' closes both.
TTablePeer::THandler WriteLockPeer(TDataTable*& diario, TDataTable*& mayor) {
  // The handler keeps references to the caller's two pointers, so they must outlive the peer. As
  // the peer is another process, what it stores in them stays on its side; the test itself never
  // reads a table through them.
  return [&diario, &mayor](char command, TDataDirectory& d) -> std::int32_t {
    auto open = [&](const char* name) {
      return &d.OpenTable(name, "", true, false, false, false, false, false);
    };
    // The lock is given back at once, so 'w' and 'x' leave nothing held between commands. A
    // refused lock leaves by an exception before the return, and the test then sees the negated
    // error code, -QUARIX_WRITELOCK, instead of 1.
    auto tryWrite = [](TDataTable* t) {
      t->WriteLock();
      t->WriteUnlock();
      return 1;
    };
    switch (command) {
      case 'd':
        diario = open("Diario");
        return 0;
      case 'm':
        mayor = open("Mayor");
        return 0;
      case 'w':
        return tryWrite(diario);
      case 'x':
        return tryWrite(mayor);
      case 'c':
        // The null checks let 'c' follow when only one of the tables was opened.
        if (diario != nullptr) d.CloseTable(*diario, false, false, false, false);
        if (mayor != nullptr) d.CloseTable(*mayor, false, false, false, false);
        // Cleared so that a second 'c' does not close the same tables again.
        diario = mayor = nullptr;
        return 0;
      default:
        return -1;
    }
  };
}

// ---- Registry ----

TEST_F(DirectoryTablesTest, OneObjectPerTableClosedWithItsLastUser) {
  TDataTable& first =
      directory->OpenTable("Diario", "Libro diario", true, false, false, false, false, false);
  // Blanks around the name, its case and the .dat extension do not count when a table is looked
  // up, so this finds the object opened above. The empty display name given here does not replace
  // "Libro diario".
  TDataTable& second =
      directory->OpenTable(" DIARIO.dat ", "", true, false, false, false, false, false);
  ASSERT_EQ(&first, &second);
  EXPECT_EQ(first.GetDisplayName(), "Libro diario");
  // A cursor whose source-table and result-table flags differ is not
  // counted as an open.
  TDataTable& third = directory->OpenTable("diario", "", true, false, true, false, false, false);
  EXPECT_EQ(&third, &first);
  // Three opens make three references, but OpenCount leaves out the third, whose source flag is
  // set while its result flag is not: 3 against 2.
  EXPECT_EQ(first.RefCount(), 3);
  EXPECT_EQ(first.OpenCount(), 2);
  EXPECT_EQ(directory->TableCount(), 1u);
  EXPECT_EQ(directory->FindTable("diario"), &first);

  // Closed with the same source flag it was opened with, so the close takes off a reference and
  // leaves OpenCount at 2. Closing the second then brings both counts to 1.
  directory->CloseTable(third, false, false, true, false);
  EXPECT_EQ(first.OpenCount(), 2);
  directory->CloseTable(second, false, false, false, false);
  EXPECT_EQ(first.OpenCount(), 1);
  EXPECT_EQ(first.RefCount(), 1);
  directory->CloseTable(first, false, false, false, false);
  EXPECT_EQ(directory->TableCount(), 0u);

  // Built directly on the directory and not through OpenTable, so it is not in the registry. The
  // error names the table by its display name, "Otra tabla", not by "Otra".
  TDataTable stranger(*directory, "Otra", "Otra tabla");
  try {
    directory->CloseTable(stranger, false, false, false, false);
    ADD_FAILURE() << "closed a table the directory does not hold";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_OSENOENT);
    EXPECT_EQ(e.ErrorInfo().TableName, "Otra tabla");
    EXPECT_EQ(e.ErrorInfo().DatabaseName, folder.path());
  }

  // Held without a cursor, a table stays until the idle ones are closed.
  TDataTable& held = directory->OpenTable("Mayor", "", true, true, false, false, false, false);
  // With the fourth argument true the table is opened and registered without counting a user, so
  // there is no reference for a CloseTable to give back.
  EXPECT_EQ(held.RefCount(), 0);
  // Such an open finds the registered object as it is: although exclusive use is asked for, the
  // table stays in shared mode.
  EXPECT_EQ(&directory->OpenTable("Mayor", "", true, true, false, false, false, true), &held);
  EXPECT_FALSE(held.Exclusive());
  directory->CloseIdleTables();
  EXPECT_EQ(directory->TableCount(), 0u);
}

TEST_F(DirectoryTablesTest, TablesInUseAreNeitherSharedNorChanged) {
  // One cursor in this very directory is enough to refuse exclusive use, re-creation, deletion and
  // renaming.
  TDataTable& shared = OpenJournal();
  EXPECT_EQ(OpenCode("Diario", true), QUARIX_OSEACCES);
  EXPECT_EQ(CodeOf([&] { directory->CreateTable("Diario", "", false, JournalDefinition(false)); }),
            QUARIX_OSEACCES);
  EXPECT_EQ(CodeOf([&] { directory->DeleteTable("Diario"); }), QUARIX_OSEACCES);
  EXPECT_EQ(CodeOf([&] { directory->RenameTable("Diario", *directory, false, "Libro"); }),
            QUARIX_OSEACCES);
  CloseJournal(shared);

  TDataTable& exclusive = OpenJournal(true);
  // An exclusively opened table has no lock slot, so code that reads LockSlot must be ready for
  // null.
  EXPECT_EQ(exclusive.LockSlot(), nullptr);
  // Exclusive use shuts out a plain shared open as well, even from the same directory.
  EXPECT_EQ(OpenCode("Diario", false), QUARIX_OSEACCES);
  CloseJournal(exclusive);

  // Held open by another process, the files cannot be taken either.
  TDataTable* diario = nullptr;
  TDataTable* mayor = nullptr;
  // The fixture's directory has no table open now, so the refusals that follow come from the
  // peer's hold on the files and not from a local reference count.
  TTablePeer peer(folder.path(), WriteLockPeer(diario, mayor));
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ(peer.Do('d'), 0);
  EXPECT_EQ(OpenCode("Diario", true), QUARIX_OSEACCES);
  EXPECT_EQ(CodeOf([&] { directory->DeleteTable("Diario"); }), QUARIX_OSEACCES);
  EXPECT_EQ(CodeOf([&] { directory->RenameTable("Diario", *directory, false, "Libro"); }),
            QUARIX_OSEACCES);
  // A refused delete or rename must leave both files of the table where they were, with no
  // half-made Libro beside them.
  EXPECT_TRUE(Exists("Diario.dat"));
  EXPECT_TRUE(Exists("Diario.idx"));
  EXPECT_FALSE(Exists("Libro.dat"));
  // The peer has to let go before the same rename can succeed.
  ASSERT_EQ(peer.Do('c'), 0);
  directory->RenameTable("Diario", *directory, false, "Libro");
  EXPECT_TRUE(Exists("Libro.dat"));
  directory->DeleteTable("Libro");
  EXPECT_FALSE(Exists("Libro.dat"));
  EXPECT_FALSE(Exists("Libro.idx"));
  EXPECT_EQ(peer.Finish(), 0);
}

TEST_F(DirectoryTablesTest, RenamedIdleTableIsFiledUnderItsNewName) {
  // Held without a user, the table counts as idle and does not stand in the way of the rename,
  // unlike one held by a cursor.
  TDataTable& held = directory->OpenTable("Diario", "", true, true, false, false, false, false);
  directory->RenameTable("Diario", *directory, false, "Libro");
  EXPECT_EQ(directory->FindTable("Diario"), nullptr);
  // The object itself moves to the new name, so pointers to it stay good. Its files are closed by
  // the rename, and the next OpenTable opens that same object again.
  ASSERT_EQ(directory->FindTable("Libro"), &held);
  EXPECT_FALSE(held.IsOpen());
  TDataTable& reopened = directory->OpenTable("Libro", "", true, false, false, false, false, false);
  EXPECT_EQ(&reopened, &held);
  // Reading two fields shows that the definition was loaded again from the renamed files.
  EXPECT_EQ(reopened.GetFieldCount(), 2);
  CloseJournal(reopened);

  // Into another directory the object does not follow.
  TempFolder other;
  ASSERT_TRUE(other.ok());
  TDataDirectory* elsewhere = session->OpenDataDirectory("Otra", other.path());
  // Mayor is held idle here too, but its files go to a directory with a registry of its own: this
  // one drops the name, and only the files arrive at the other side.
  directory->OpenTable("Mayor", "", true, true, false, false, false, false);
  directory->RenameTable("Mayor", *elsewhere, false, "Mayor");
  EXPECT_EQ(directory->FindTable("Mayor"), nullptr);
  EXPECT_TRUE(std::filesystem::exists(other.File("Mayor.dat")));
  EXPECT_FALSE(Exists("Mayor.dat"));
}

TEST_F(DirectoryTablesTest, KeepTablesOpenKeepsIdleTablesUntilTheirFilesChange) {
  // A session of its own is used because keeping tables open is chosen when the directory is
  // opened, here by the last argument.
  TDataSession* keeping = engine.CreateSession();
  TDataDirectory* kept = keeping->OpenDataDirectory("Prueba", folder.path(), false, false, true);
  ASSERT_TRUE(kept->KeepTablesOpen());

  TDataTable& table = OpenJournal(false, kept);
  CloseJournal(table);
  // The last close takes the reference count to 0 but leaves the table registered and its files
  // open, ready for the next user.
  ASSERT_EQ(kept->FindTable("Diario"), &table);
  EXPECT_TRUE(table.IsOpen());
  EXPECT_EQ(table.RefCount(), 0);
  // The macro evaluates its argument once, so this is one open, matched by the one close below.
  EXPECT_EQ(&OpenJournal(false, kept), &table);
  CloseJournal(table);

  // Asked for exclusively, the idle table is opened again in that mode.
  TDataTable& exclusive = OpenJournal(true, kept);
  EXPECT_EQ(&exclusive, &table);
  EXPECT_EQ(exclusive.LockSlot(), nullptr);
  CloseJournal(exclusive);
  // A table in exclusive mode is not kept after its last close, even in a directory that keeps
  // tables; left open, it would go on shutting others out.
  EXPECT_EQ(kept->FindTable("Diario"), nullptr);

  // Puts an idle, kept Diario back in the registry, so that the delete has one to close first.
  CloseJournal(OpenJournal(false, kept));
  ASSERT_NE(kept->FindTable("Diario"), nullptr);
  kept->DeleteTable("Diario");
  EXPECT_EQ(kept->FindTable("Diario"), nullptr);
  EXPECT_FALSE(Exists("Diario.dat"));
  // Closing the idle table for the delete must not switch the setting off for the directory.
  EXPECT_TRUE(kept->KeepTablesOpen());

  CloseJournal(OpenJournal(false, kept, "Mayor"));
  kept->RenameTable("Mayor", *kept, false, "Libro");
  EXPECT_TRUE(Exists("Libro.dat"));
  EXPECT_FALSE(Exists("Mayor.dat"));
}

TEST_F(DirectoryTablesTest, TemporaryNamesAndExistence) {
  // Temporary names start with at most five digits of the thread id, followed by a counter. With
  // thread id 1234567 the first name is "123450.dat" and the next "123451.dat".
  const std::string prefix = std::to_string(OSGetCurrentThreadID()).substr(0, 5);
  const std::string name = directory->MakeTempTableName();
  EXPECT_EQ(name, prefix + "0.dat");
  // Creating the table is what uses the name up: the next call finds number 0 taken and answers
  // with 1.
  TDataTable& temporary = directory->CreateTable(name, "", true, JournalDefinition(false));
  EXPECT_TRUE(temporary.Temporary());
  EXPECT_TRUE(directory->TableExists(name, true, true));
  EXPECT_EQ(directory->MakeTempTableName(), prefix + "1.dat");
  directory->CloseTable(temporary, true, false, false, false);

  // With the second argument true the closed table is no longer found, while with false its file
  // still counts. Diario, which is only on disk, differs in the same way below.
  EXPECT_FALSE(directory->TableExists(name, true, true));
  EXPECT_TRUE(directory->TableExists(name, false, true));
  EXPECT_TRUE(directory->TableExists("Diario", false, false));
  EXPECT_TRUE(directory->TableExists("DIARIO.dat", false, false));
  EXPECT_FALSE(directory->TableExists("Diario", true, false));
  EXPECT_FALSE(directory->TableExists("Nada", false, false));
  CloseJournal(OpenJournal());
  // Starts with a stray entry to show that the list is replaced, not added to.
  std::vector<std::string> names{"basura"};
  directory->GetTableNames(names);
  // The order of the names is not part of what is checked. Once sorted, the temporary name comes
  // first, since digits sort before letters.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{prefix + "0", "Diario", "Mayor"}));
}

TEST_F(DirectoryTablesTest, MemoryDatabaseKeepsItsTablesInMemory) {
  TDataDirectory* memory = session->OpenDataDirectory("Memory", "");
  ASSERT_TRUE(memory->IsMemory());
  EXPECT_FALSE(memory->ReadOnly());
  TDataTable& made = memory->CreateTable("Diario", "", false, JournalDefinition());
  AppendRecord(made, 42, "en memoria");
  memory->CloseTable(made, false, false, false, false);
  // The path is relative, so this looks in the working directory, where a memory table wrongly
  // sent to disk could turn up.
  EXPECT_FALSE(std::filesystem::exists("Diario.dat"));

  TDataTable& table = OpenJournal(false, memory);
  // Tables in memory take a lock slot too when opened shared.
  ASSERT_NE(table.LockSlot(), nullptr);
  // The record was written before the table's last user closed it, so the content must outlive the
  // close. Only DeleteTable takes the table away.
  EXPECT_EQ(table.GetRecordCount(), 1);
  EXPECT_EQ(ImporteOf(table, 1), 42);
  EXPECT_TRUE(memory->TableExists("Diario", false, false));
  CloseJournal(table);
  memory->DeleteTable("Diario");
  EXPECT_FALSE(memory->TableExists("Diario", false, false));
}

// ---- Transactions ----

TEST_F(DirectoryTablesTest, RestrictedTransactionTakesItsTablesInSlotOrder) {
  // Mayor gets the first slot, though it files after Diario.
  CloseJournal(OpenJournal(false, nullptr, "Mayor"));
  // Folder, extension and case are stripped from the names, so the first and the third both mean
  // Diario.
  const std::vector<std::string> names{"/otra/ruta/Diario.dat", "Mayor", "diario"};
  directory->StartTransaction(false, &names);
  ASSERT_TRUE(directory->InTransaction());
  EXPECT_TRUE(directory->RestrictedTransaction());
  const std::vector<TDataTable*>& tables = directory->TransactionTables();
  // A table named twice is listed twice, so code that walks this list may meet the same object
  // more than once.
  ASSERT_EQ(tables.size(), 3u);
  std::vector<std::string> order;
  for (const TDataTable* t : tables) {
    EXPECT_TRUE(t->InTransaction());
    // The transaction holds its tables without counting as a user of them.
    EXPECT_EQ(t->RefCount(), 0);
    order.push_back(t->Name() + "#" + std::to_string(t->LockSlot()->SlotNumber()));
  }
  // The list follows the slot numbers and not the order of the names given: Mayor took slot 1
  // above, Diario got slot 2. Taking locks in one common order is what keeps two transactions from
  // each waiting for the other's table.
  EXPECT_EQ(order, (std::vector<std::string>{"Mayor#1", "Diario#2", "Diario#2"}));
  // A second start changes nothing.
  directory->StartTransaction();
  EXPECT_TRUE(directory->RestrictedTransaction());

  TDataTable* diario = nullptr;
  TDataTable* mayor = nullptr;
  TTablePeer peer(folder.path(), WriteLockPeer(diario, mayor));
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ(peer.Do('d'), 0);
  ASSERT_EQ(peer.Do('m'), 0);
  // The peer could open both tables during the transaction; only its write locks are refused.
  EXPECT_EQ(peer.Do('w'), -QUARIX_WRITELOCK);
  EXPECT_EQ(peer.Do('x'), -QUARIX_WRITELOCK);

  directory->Commit(false, true);
  EXPECT_FALSE(directory->InTransaction());
  // Opened only for the transaction, the tables are closed with it.
  EXPECT_EQ(directory->TableCount(), 0u);
  EXPECT_EQ(peer.Do('w'), 1);
  EXPECT_EQ(peer.Do('x'), 1);
  // With no transaction running, a commit and a rollback are both harmless and raise nothing.
  directory->Commit(false, true);
  directory->Rollback();
  EXPECT_EQ(peer.Finish(), 0);
}

TEST_F(DirectoryTablesTest, WholeDirectoryTransactionHoldsEveryTable) {
  TDataTable& diario = OpenJournal();
  directory->StartTransaction();
  ASSERT_TRUE(directory->InTransaction());
  EXPECT_FALSE(directory->RestrictedTransaction());
  EXPECT_TRUE(diario.InTransaction());
  // Tables opened meanwhile join it, unless opened for a result.
  TDataTable& mayor = OpenJournal(false, nullptr, "Mayor");
  EXPECT_TRUE(mayor.InTransaction());
  // Mayor loses its only cursor, but the transaction keeps the object registered, which is why its
  // address can still be compared further down.
  directory->CloseTable(mayor, false, false, false, false);
  MakeJournal(JournalDefinition(false), {}, "Resultado");
  // The sixth argument marks an open for a result, and the matching close passes its own result
  // flag.
  TDataTable& result =
      directory->OpenTable("Resultado", "", true, false, false, true, false, false);
  EXPECT_FALSE(result.InTransaction());
  directory->CloseTable(result, false, false, false, true);
  // Exclusive use: refused while a cursor holds the table, granted while
  // only the transaction does.
  EXPECT_EQ(OpenCode("Diario", true), QUARIX_OSEACCES);
  TDataTable& exclusive = OpenJournal(true, nullptr, "Mayor");
  EXPECT_EQ(&exclusive, &mayor);
  // The exclusive hold ends with this close, as the peer's open of Mayor below shows.
  CloseJournal(exclusive);

  TDataTable* peerDiario = nullptr;
  TDataTable* peerMayor = nullptr;
  TTablePeer peer(folder.path(), WriteLockPeer(peerDiario, peerMayor));
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ(peer.Do('d'), 0);
  ASSERT_EQ(peer.Do('m'), 0);
  EXPECT_EQ(peer.Do('w'), -QUARIX_WRITELOCK);
  // Mayor has no user in this process now, yet it is refused like Diario, because a transaction on
  // the whole directory covers tables without cursors as well.
  EXPECT_EQ(peer.Do('x'), -QUARIX_WRITELOCK);

  diario.WriteLock();
  AppendRecord(diario, 1, "uno");
  diario.FlushBuffers(false, true, false, false, false);
  diario.WriteUnlock();
  // The second argument false commits the changes but keeps the transaction and its locks, so the
  // peer is still refused afterwards.
  directory->Commit(false, false);
  EXPECT_TRUE(diario.InTransaction());
  // Read from the file itself and not through the table object, so it shows that the commit has
  // reached the disk file.
  EXPECT_EQ(RawU32(ReadRaw(Path("Diario.dat")), 41), 1u);
  EXPECT_EQ(peer.Do('w'), -QUARIX_WRITELOCK);

  directory->Commit(true, true);
  EXPECT_FALSE(diario.InTransaction());
  // Only Diario is left, held by its cursor; what the transaction alone kept open is gone.
  EXPECT_EQ(directory->TableCount(), 1u);
  EXPECT_EQ(peer.Do('w'), 1);
  EXPECT_EQ(peer.Do('x'), 1);
  EXPECT_EQ(peer.Finish(), 0);
  CloseJournal(diario);
}

TEST_F(DirectoryTablesTest, AFailedCommitKeepsTheTransactionForARetryOrARollback) {
  // The peer opens Diario ('d'), holds ('r') and gives back ('u') its read
  // lock, and appends a record of its own ('a', answering the count).
  TDataTable* peerTable = nullptr;
  // Each 'a' appends the next value, 100 and then 101, counted on the peer's side.
  std::int32_t peerImporte = 100;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    switch (command) {
      case 'd':
        peerTable = &d.OpenTable("Diario", "", true, false, false, false, false, false);
        return 0;
      case 'r':
        // The read lock stays held after the command returns, until 'u', so that a commit can run
        // into it.
        peerTable->ReadLock();
        return 0;
      case 'u':
        peerTable->ReadUnlock();
        return 0;
      case 'a':
        peerTable->WriteLock();
        AppendRecord(*peerTable, peerImporte++, "peer");
        peerTable->FlushBuffers(false, true, false, false, false);
        peerTable->WriteUnlock();
        return peerTable->GetRecordCount();
      default:
        return -1;
    }
  });
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ(peer.Do('d'), 0);

  // The number of records the peer should count. The retry round commits one (1) and the peer adds
  // one (2); the rollback round commits none, so the peer's next append makes 3.
  std::int32_t expected = 0;
  for (const bool retry : {true, false}) {
    SCOPED_TRACE(retry ? "retry" : "rollback");
    const std::vector<std::string> names{"Diario"};
    directory->StartTransaction(false, &names);
    ASSERT_EQ(directory->TransactionTables().size(), 1u);
    TDataTable& diario = *directory->TransactionTables()[0];
    diario.WriteLock();
    AppendRecord(diario, retry ? 1 : 2, "mine");
    diario.FlushBuffers(false, true, false, false, false);
    diario.WriteUnlock();

    ASSERT_EQ(peer.Do('r'), 0);
    // A reader does not hinder the changes made inside the transaction, but the commit cannot
    // write while the peer holds its read lock.
    EXPECT_EQ(CodeOf([&] { directory->Commit(false, true); }), QUARIX_WRITELOCK);
    EXPECT_TRUE(directory->InTransaction());
    EXPECT_TRUE(diario.InTransaction());
    // A failed commit must leave the transaction whole, with the same table object in its list, or
    // neither the retry nor the rollback would have anything to work on.
    ASSERT_EQ(directory->TransactionTables().size(), 1u);
    EXPECT_EQ(directory->TransactionTables()[0], &diario);
    ASSERT_EQ(peer.Do('u'), 0);

    if (retry) {
      directory->Commit(false, true);
      ++expected;
    } else {
      directory->Rollback();
    }
    EXPECT_FALSE(directory->InTransaction());
    // Once the directory leaves, no lock of the transaction is left behind:
    // the peer sees what was committed and writes after it.
    EXPECT_EQ(peer.Do('a'), ++expected);
  }
  EXPECT_EQ(peer.Finish(), 0);
}

TEST_F(DirectoryTablesTest, ClosingTheDirectoryRollsBackItsTransaction) {
  TDataSession* other = engine.CreateSession();
  TDataDirectory* transacting = other->OpenDataDirectory("Prueba", folder.path());
  TDataTable& table = OpenJournal(false, transacting);
  transacting->StartTransaction();
  table.WriteLock();
  AppendRecord(table, 1, "uno");
  table.FlushBuffers(false, true, false, false, false);
  table.WriteUnlock();
  // Frees the session with its transaction open and its table never closed; transacting and table
  // must not be used after this.
  engine.FreeSession(other);

  TDataTable& mine = OpenJournal();
  // The lock can be had only if the freed session left none behind, and the count of 0 shows that
  // its flushed but uncommitted record was dropped.
  EXPECT_FALSE(mine.WriteLock());
  EXPECT_EQ(mine.GetRecordCount(), 0);
  mine.WriteUnlock();
  CloseJournal(mine);
}

TEST_F(DirectoryTablesTest, ReadOnlyLockFileSwitchesLockingOff) {
  // Nothing of this process may hold the lock file open for writing.
  session->CloseDataDirectory(directory);
  ASSERT_EQ(chmod(Path("quarix.lck").c_str(), 0444), 0);
  // The fixture's directory was closed above, so from here on only this one may be used.
  TDataDirectory* readOnly = session->OpenDataDirectory("Prueba", folder.path());
  ASSERT_TRUE(readOnly->ReadOnly());
  try {
    readOnly->CreateTable("Nueva", "", false, JournalDefinition(false));
    ADD_FAILURE() << "created a table in a read-only directory";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_OSEACCES);
    EXPECT_EQ(e.ErrorInfo().TableName, "Nueva");
    EXPECT_EQ(e.ErrorInfo().DatabaseName, folder.path());
  }
  EXPECT_FALSE(Exists("Nueva.dat"));
  EXPECT_EQ(CodeOf([&] { readOnly->DeleteTable("Diario"); }), QUARIX_OSEACCES);
  EXPECT_EQ(CodeOf([&] { readOnly->RenameTable("Diario", *readOnly, false, "Libro"); }),
            QUARIX_OSEACCES);
  // Starting a transaction here is quietly ignored instead of refused with an error, so callers
  // have to ask InTransaction to know.
  readOnly->StartTransaction();
  EXPECT_FALSE(readOnly->InTransaction());

  // Reading still works without the locks.
  TDataTable& table = OpenJournal(false, readOnly);
  EXPECT_TRUE(table.ReadOnly());
  EXPECT_EQ(table.GetFieldCount(), 2);
  CloseJournal(table);
}

}  // namespace
}  // namespace quarix
