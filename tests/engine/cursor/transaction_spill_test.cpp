// A transaction that changes more records than its spill bound: the records
// past the bound wait in a nameless file of the session's private folder.
// They read back inside the transaction through every index, the commit
// stores them all, a rollback leaves the table as it was, a process killed
// in the middle leaves neither a file behind nor a damaged table, and
// another process sees only what was committed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/storage/buffered_file.h"
#include "tests/engine/core/child_process.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace quarix {
namespace {

namespace fs = std::filesystem;

constexpr int kKept = 100;
constexpr int kRows = 3000;

// Spills after a few dozen records instead of tens of megabytes.
struct TSpillBound {
  std::uint64_t saved;
  explicit TSpillBound(std::uint64_t bytes)
      : saved(TBufferedFile::SetTransactionSpillBytes(bytes)) {}
  ~TSpillBound() { TBufferedFile::SetTransactionSpillBytes(saved); }
};

// A sort order of its own for each index, none the order of the appends.
int OrdenOf(int id) { return (id * 7919) % 100003; }
std::string NotaOf(int id, bool changed) {
  return (changed ? "cambiada " : "nota ") + std::to_string((id * 37) % 1009) + "-" +
         std::to_string(id);
}

class TransactionSpillTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    // After the engine's settings were reset for the test.
    cache.emplace(8 * 1024);
    ASSERT_TRUE(spillFolder.ok());
    session->SetPrivateDir(spillFolder.path() + "/");
    CreateTable("Asientos",
                MakeDefinition({{"Id", ftInteger}, {"Orden", ftInteger}, {"Nota", ftString, 40}},
                               {{"", {1}}, {"PorOrden", {2}}, {"PorNota", {3}}}));
    auto c = Open("Asientos");
    Append(*c, 1, kKept);
  }

  static void Append(TDataCursor& c, int from, int to) {
    TRecordBuffer r(c);
    for (int id = from; id <= to; ++id) {
      r.Clear();
      r.Int("Id", id).Int("Orden", OrdenOf(id)).Text("Nota", NotaOf(id, false));
      c.AppendRecord(r.Span());
    }
  }

  static void ChangeNota(TDataCursor& c, int id) {
    TRecordBuffer key(c);
    TRecordBuffer r(c);
    c.SwitchToIndex(0);
    key.Int("Id", id);
    ASSERT_TRUE(c.FindRecordKey(key.Span(), r.Span())) << id;
    ASSERT_EQ(c.GetCurRecord(r.Span(), true), QUARIX_NONE);
    r.Text("Nota", NotaOf(id, true));
    c.ModifyRecord(r.Span());
  }

  static void Delete(TDataCursor& c, int id) {
    TRecordBuffer key(c);
    TRecordBuffer r(c);
    c.SwitchToIndex(0);
    key.Int("Id", id);
    ASSERT_TRUE(c.FindRecordKey(key.Span(), r.Span())) << id;
    c.DeleteRecord(r.Span());
  }

  // Walks the table by each of its three indexes: every one of the ids
  // expected comes once, in that index's order, with its own values.
  static void ExpectRows(TDataCursor& c, const std::set<int>& ids, const std::set<int>& changed) {
    for (std::uint8_t index = 0; index < 3; ++index) {
      SCOPED_TRACE("index " + std::to_string(index));
      c.SwitchToIndex(index);
      c.SetToBegin();
      TRecordBuffer r(c);
      std::vector<int> seen;
      std::vector<int> orden;
      std::vector<std::string> notas;
      while (c.GetNextRecord(r.Span()) == QUARIX_NONE) {
        const int id = r.GetInt("Id");
        seen.push_back(id);
        orden.push_back(r.GetInt("Orden"));
        notas.push_back(r.GetText("Nota"));
        EXPECT_EQ(r.GetInt("Orden"), OrdenOf(id)) << id;
        EXPECT_EQ(r.GetText("Nota"), NotaOf(id, changed.contains(id))) << id;
      }
      EXPECT_EQ(std::set<int>(seen.begin(), seen.end()), ids);
      EXPECT_EQ(seen.size(), ids.size());
      const bool sorted = index == 0   ? std::is_sorted(seen.begin(), seen.end())
                          : index == 1 ? std::is_sorted(orden.begin(), orden.end())
                                       : std::is_sorted(notas.begin(), notas.end());
      EXPECT_TRUE(sorted);
    }
    c.SwitchToIndex(0);
  }

  static std::set<int> Ids(int from, int to) {
    std::set<int> ids;
    for (int id = from; id <= to; ++id) ids.insert(id);
    return ids;
  }

  void StartTransaction() {
    const std::vector<std::string> tables = {"Asientos"};
    directory->StartTransaction(false, &tables);
  }

  bool SpillFolderEmpty() const { return fs::is_empty(spillFolder.path()); }

  TempFolder spillFolder;
  std::optional<TDataCacheSize> cache;
  TSpillBound bound{16 * 1024};
};

TEST_F(TransactionSpillTest, SpilledRecordsReadBackThroughEveryIndexAndTheCommitStoresThemAll) {
  auto c = Open("Asientos");
  StartTransaction();
  Append(*c, kKept + 1, kRows);
  EXPECT_GT(c->Table().DataFile().SpilledCount(), 0u);
  EXPECT_TRUE(SpillFolderEmpty());
  // Changed and deleted after they went to the spill file: a record old
  // before the transaction, and appended ones, early and late.
  const std::set<int> changed = {1, kKept + 1, kKept + 2, 1500, kRows};
  for (int id : changed) ChangeNota(*c, id);
  Delete(*c, 2);
  Delete(*c, kKept + 3);
  std::set<int> ids = Ids(1, kRows);
  ids.erase(2);
  ids.erase(kKept + 3);
  ExpectRows(*c, ids, changed);

  directory->Commit(false, true);
  EXPECT_EQ(c->Table().DataFile().SpilledCount(), 0u);
  ExpectRows(*c, ids, changed);

  // Another session reads the files themselves.
  TDataSession* other = engine.CreateSession();
  TDataDirectory* otherDirectory = other->OpenDataDirectory("Otra", folder.path());
  auto reader = Open("Asientos", false, otherDirectory);
  ExpectRows(*reader, ids, changed);
  TTreeCheck check(*reader);
  for (std::uint8_t index = 0; index < 3; ++index) {
    reader->SwitchToIndex(index);
    check.CheckIndex();
    EXPECT_EQ(check.records.size(), ids.size()) << int{index};
  }
  EXPECT_TRUE(SpillFolderEmpty());
}

TEST_F(TransactionSpillTest, ARollbackLeavesTheFilesAsTheyWere) {
  const std::string data = TempFolder::Read(folder.File("Asientos.dat"));
  const std::string index = TempFolder::Read(folder.File("Asientos.idx"));
  auto c = Open("Asientos");
  StartTransaction();
  Append(*c, kKept + 1, kRows);
  for (int id = 1; id <= 50; ++id) ChangeNota(*c, id);
  EXPECT_GT(c->Table().DataFile().SpilledCount(), 0u);
  directory->Rollback();
  EXPECT_EQ(c->Table().DataFile().SpilledCount(), 0u);

  ExpectRows(*c, Ids(1, kKept), {});
  EXPECT_TRUE(TempFolder::Read(folder.File("Asientos.dat")) == data);
  EXPECT_TRUE(TempFolder::Read(folder.File("Asientos.idx")) == index);
  // The table goes on as before: a transaction after it spills and commits.
  StartTransaction();
  Append(*c, kKept + 1, kRows);
  directory->Commit(false, true);
  ExpectRows(*c, Ids(1, kRows), {});
}

TEST_F(TransactionSpillTest, AnotherProcessSeesOnlyWhatWasCommitted) {
  // 'n' walks the table as it stands on disk and answers the records it
  // found, or -1 when any of them is not what was appended.
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    if (command != 'n') return -2;
    TDataCursor reader(d);
    reader.SetTableName("Asientos");
    reader.OpenCursor();
    TRecordBuffer r(reader);
    std::int32_t count = 0;
    reader.SwitchToIndex(1);
    reader.SetToBegin();
    while (reader.GetNextRecord(r.Span()) == QUARIX_NONE) {
      const int id = r.GetInt("Id");
      if (r.GetInt("Orden") != OrdenOf(id) || r.GetText("Nota") != NotaOf(id, false)) return -1;
      ++count;
    }
    reader.CloseCursor(false);
    return count;
  });
  ASSERT_TRUE(peer.Started());
  auto c = Open("Asientos");
  StartTransaction();
  Append(*c, kKept + 1, kRows);
  ASSERT_GT(c->Table().DataFile().SpilledCount(), 0u);
  EXPECT_EQ(peer.Do('n'), kKept);
  directory->Commit(false, true);
  EXPECT_EQ(peer.Do('n'), kRows);
  EXPECT_EQ(peer.Finish(), 0);
}

TEST_F(TransactionSpillTest, APrivateFolderThatTakesNoFileKeepsTheTransactionInMemory) {
  session->SetPrivateDir(spillFolder.File("no existe") + "/");
  auto c = Open("Asientos");
  StartTransaction();
  Append(*c, kKept + 1, kRows);
  ChangeNota(*c, kKept + 1);
  EXPECT_EQ(c->Table().DataFile().SpilledCount(), 0u);
  directory->Commit(false, true);
  ExpectRows(*c, Ids(1, kRows), {kKept + 1});
}

// The spill file of a process, as its descriptors name it: a file of the
// folder that has no name any more.
bool HoldsNamelessFileIn(pid_t process, const std::string& folder) {
  std::error_code ignored;
  for (const auto& entry :
       fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", ignored)) {
    const std::string target = fs::read_symlink(entry.path(), ignored).string();
    if (target.starts_with(folder + "/") && target.ends_with("(deleted)")) return true;
  }
  return false;
}

TEST_F(TransactionSpillTest, AProcessKilledInTheTransactionLeavesNoFileAndASoundTable) {
  testing::Pipe ready;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      ConfigureTestEngine();
      TDataEngine childEngine;
      TDataSession* childSession = childEngine.CreateSession();
      childSession->SetPrivateDir(spillFolder.path() + "/");
      TDataDirectory* childDirectory = childSession->OpenDataDirectory("Hijo", folder.path());
      auto c = Open("Asientos", false, childDirectory);
      const std::vector<std::string> tables = {"Asientos"};
      childDirectory->StartTransaction(false, &tables);
      Append(*c, kKept + 1, kRows);
      ChangeNota(*c, 1);
      if (c->Table().DataFile().SpilledCount() == 0) {
        ready.Send('2');
        _exit(2);
      }
      // Killed here, in the middle of its transaction.
      ready.Send('0');
      pause();
    } catch (...) {
      ready.Send('1');
    }
    _exit(1);
  }
  const char answer = ready.Receive();
  const bool spilled = HoldsNamelessFileIn(child, fs::canonical(spillFolder.path()).string());
  kill(child, SIGKILL);
  EXPECT_EQ(testing::WaitChild(child), -1);
  ASSERT_EQ(answer, '0');
  EXPECT_TRUE(spilled);

  EXPECT_TRUE(SpillFolderEmpty());
  auto c = Open("Asientos");
  ExpectRows(*c, Ids(1, kKept), {});
  TTreeCheck check(*c);
  for (std::uint8_t index = 0; index < 3; ++index) {
    c->SwitchToIndex(index);
    check.CheckIndex();
    EXPECT_EQ(check.records.size(), std::size_t{kKept}) << int{index};
  }
  // It takes a transaction as any table does.
  StartTransaction();
  Append(*c, kKept + 1, kRows);
  directory->Commit(false, true);
  ExpectRows(*c, Ids(1, kRows), {});
}

}  // namespace
}  // namespace quarix
