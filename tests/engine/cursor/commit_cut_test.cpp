// A commit cut at any of its writes, by a child process killed there: what
// was committed before it is never lost. Every record reads back with its old
// values or its new ones whole, BLOBs included, no two records share a BLOB
// block, and verify is sound once repair has run where verify asked for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/storage/blob_file.h"
#include "engine/core/error_codes.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "tests/engine/core/fault_storage_env.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace quarix {
namespace {

namespace fs = std::filesystem;
using testing::RunInCutChild;
using testing::TCutChildEnd;
using testing::TFaultStorageEnv;

// The value sizes below are built from these 494 bytes, so that a value's length in blocks is
// chosen by its Id.
constexpr std::size_t kBlockData = 512 - 18;

// How the changes reach the disk: through a transaction naming the one table, through closing a
// cursor opened exclusively without any transaction, or through a transaction started with no
// table list.
enum class TMode { SharedTable, ExclusiveTable, WholeDirectory };

// The same size and seed give the same bytes, so the parent can recompute what the child wrote.
// Since 13 is odd, i * 13 alone repeats every 256 bytes; the i / 509 term breaks that, so byte 512
// differs by one from byte 0.
std::vector<std::uint8_t> Pattern(std::size_t size, int seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 13 + static_cast<std::size_t>(seed) * 29 + i / 509);
  return bytes;
}

// The default comparison covers both members, so a record with its new Nota and its old Memo
// equals neither expected value.
struct TValue {
  std::string Nota;
  std::vector<std::uint8_t> Memo;
  bool operator==(const TValue&) const = default;
};

TValue OldValue(int id) {
  return {"antes " + std::to_string(id), Pattern(kBlockData * 2 + 40 * id, id)};
}
// Replacements differ in length from the old values in both directions: record 2 grows from 1068
// to 1496 bytes, record 3 shrinks from 1108 to 515. Seeds from 101 up keep the new bytes apart
// from the old ones, whose seeds end at 11.
TValue NewValue(int id) {
  return {"después " + std::to_string(id), Pattern(kBlockData * (1 + id % 3) + 7 * id, 100 + id)};
}

// Ids 1 to 5 are changed, 6 is deleted and 7 to 10 are left alone by the transaction. Id 11 exists
// only during SetUp, and 20 lies outside the range the main loop checks.
constexpr int kRecords = 10;
constexpr int kDeleted = 6;
constexpr int kAppended = 20;

class CommitCutTest : public CursorTest, public ::testing::WithParamInterface<TMode> {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable(
        "Cuentas",
        MakeDefinition({{"Id", ftInteger}, {"Nota", ftString, 20}, {"Memo", ftBlob, 0, fstMemo}},
                       {{"", {1}}}));
    auto c = Open("Cuentas");
    for (int id = 1; id <= kRecords + 1; ++id) Put(*c, id, OldValue(id), true);
    // One record gone before: its blocks are free on disk when the
    // transaction starts, and may be taken by it.
    TRecordBuffer r(*c);
    Find(*c, kRecords + 1, r);
    c->DeleteRecord(r.Span());
    // The copies are taken after the close, so that they hold the finished table with no cursor of
    // this test open on it.
    c->CloseCursor(false);
    for (const char* ext : {".dat", ".idx", ".blb"}) {
      const std::string name = folder.path() + "/Cuentas" + ext;
      fs::copy_file(name, name + ".orig", fs::copy_options::overwrite_existing);
    }
  }

  // Undoes both the last cut and any repair, so that each child starts from the same three files
  // and a higher cut reaches further into the same commit.
  void RestoreFiles() {
    for (const char* ext : {".dat", ".idx", ".blb"}) {
      const std::string name = folder.path() + "/Cuentas" + ext;
      fs::copy_file(name + ".orig", name, fs::copy_options::overwrite_existing);
    }
  }

  int Memo(TDataCursor& c) const { return c.FieldDescByName("Memo").FieldNo; }

  // Leaves the cursor on the record and its bytes in r, which the callers then delete or modify. A
  // failed assertion returns from this helper only, not from its caller.
  void Find(TDataCursor& c, int id, TRecordBuffer& r) {
    TRecordBuffer key(c);
    key.Int("Id", id);
    ASSERT_TRUE(c.FindRecordKey(key.Span(), r.Span())) << id;
  }

  // Appends the record, or replaces the current one's values.
  void Put(TDataCursor& c, int id, const TValue& value, bool append) {
    TRecordBuffer r(c);
    if (!append) {
      Find(c, id, r);
      ASSERT_EQ(c.GetCurRecord(r.Span(), true), 0);
    }
    r.Int("Id", id).Text("Nota", value.Nota);
    c.Blobs().OpenBlob(Memo(c), r.Span(), false, false, kBlobOpenWrite);
    // Without cutting the value to nothing first, a shorter replacement would leave the old tail
    // behind: record 3 would keep bytes 515 to 1107.
    c.Blobs().TruncateBlob(Memo(c), r.Span(), false, 0);
    c.Blobs().PutBlob(Memo(c), r.Span(), false, value.Memo, 0);
    if (append)
      c.AppendRecord(r.Span());
    else
      c.ModifyRecord(r.Span());
    // The BLOB stays open in r until the record that refers to it has been stored.
    c.Blobs().FreeBlob(Memo(c), r.Span(), false);
  }

  // The transaction of the test up to its commit: five records changed
  // with their BLOBs, one deleted, one appended.
  void Change(TDataCursor& c) {
    for (int id = 1; id <= 5; ++id) Put(c, id, NewValue(id), false);
    TRecordBuffer r(c);
    Find(c, kDeleted, r);
    c.DeleteRecord(r.Span());
    Put(c, kAppended, NewValue(kAppended), true);
  }

  // Runs the transaction in a child process that the environment kills at
  // the cut-th write of its commit. True when the commit needed fewer
  // writes and finished.
  bool RunChild(TMode mode, std::uint64_t cut) {
    const TCutChildEnd end = RunInCutChild([&](TFaultStorageEnv& env) {
      // Set before the engine starts and the table is opened, so that the child's file work goes
      // through the environment that will stop it.
      engine.StorageEnv = &env;
      engine.StartEngine("");
      const bool exclusive = mode == TMode::ExclusiveTable;
      auto c = Open("Cuentas", exclusive);
      const std::vector<std::string> tables = {"Cuentas"};
      if (mode == TMode::SharedTable) directory->StartTransaction(false, &tables);
      if (mode == TMode::WholeDirectory) directory->StartTransaction();
      Change(*c);
      // Armed only after the changes are made, so writes done before the commit do not count: a
      // cut of 1 is the first write of the commit itself.
      env.Arm(TFaultStorageEnv::kWrite, cut, TFaultStorageEnv::TAction::Stop);
      if (exclusive)
        c->CloseCursor(false);
      else
        directory->Commit(true, true);
    });
    // A child that ended by itself ends the test's loop too, even with a failing exit code, which
    // is reported here.
    if (end.Finished) {
      EXPECT_EQ(end.ExitCode, 0) << "the child failed before its commit";
      return true;
    }
    EXPECT_TRUE(end.Killed);
    return false;
  }

  // Checks without mending, through an exclusive cursor of its own. A null log is allowed and
  // drops the lines.
  bool Verify(std::string* log = nullptr) {
    TDataCursor c(*directory);
    c.SetTableName("Cuentas");
    c.SetExclusive(true);
    struct TLines {
      static void Line(void* data, std::string_view text) {
        auto* out = static_cast<std::string*>(data);
        if (out != nullptr) *out += std::string(text) + "\n";
      }
    };
    c.SetLogCallback(&TLines::Line, log);
    return TTableMaintenance::For(c)->RepairTable(true);
  }

  // Unlike Verify, this needs a log that is not null, as the callback writes to it unchecked.
  bool Repair(std::string* log) {
    TDataCursor c(*directory);
    c.SetTableName("Cuentas");
    c.SetExclusive(true);
    c.SetLogCallback(
        [](void* data, std::string_view text) {
          *static_cast<std::string*>(data) += std::string(text) + "\n";
        },
        log);
    return TTableMaintenance::For(c)->RepairTable(false);
  }

  // Every live record, read slot by slot, with its BLOB read through its
  // chain; the blocks of all chains must be distinct.
  std::map<int, TValue> ReadAll() {
    auto c = Open("Cuentas", true);
    std::map<int, TValue> live;
    // Kept across all records, so a block reached from two different chains shows as well as one
    // met twice in the same chain.
    std::set<std::uint32_t> blocks;
    const TFieldDesc& memo = c->FieldDescByName("Memo");
    TBlobFile& blob = c->Table().BlobFile();
    for (std::int32_t n = 1; n <= c->GetPhysicalRecordCount(); ++n) {
      c->ReadPhysicalRecord(n);
      const auto record = c->GetCurrentRecordBuffer();
      if (TDataCursor::GetRecordStatus(record) != 0) continue;
      TRecordBuffer r(*c);
      std::copy(record.begin(), record.end(), r.Bytes().begin());
      TValue value{r.GetText("Nota"), {}};
      // The field holds a flag byte, then the first block number at offset 1 and the BLOB's id at
      // offset 5. A field without a value leaves Memo empty, which matches neither expected value.
      const std::uint8_t* p = record.data() + memo.RecordOffset;
      const auto first = LoadLE<std::int32_t>(p + 1);
      if (p[0] != 0 && first > 0) {
        const std::int32_t id = LoadLE<std::int32_t>(p + 5);
        try {
          value.Memo = blob.Chains().ReadValue(static_cast<std::uint32_t>(first), id);
          // The chain's blocks, walked by their links.
          std::uint32_t number = static_cast<std::uint32_t>(first);
          while (number != 0) {
            EXPECT_TRUE(blocks.insert(number).second)
                << "block " << number << " shared, record " << r.GetInt("Id");
            TBlockBuffer* b = blob.GetBlock(nullptr, number);
            // The link is read while the block is still held; a next block of 0 ends the chain.
            const std::uint32_t next = b->GetNextBlock();
            blob.ReleaseBlock(b);
            number = next;
          }
        } catch (const EQuarixEngineError& e) {
          ADD_FAILURE() << "record " << r.GetInt("Id") << ": unreadable BLOB, " << e.what();
        }
      }
      EXPECT_FALSE(live.contains(r.GetInt("Id"))) << "two records of Id " << r.GetInt("Id");
      live[r.GetInt("Id")] = value;
    }
    c->CloseCursor(false);
    return live;
  }
};

TEST_P(CommitCutTest, EveryRecordKeepsItsOldOrItsNewValueWhole) {
  const TMode mode = GetParam();
  std::uint64_t cut = 1;
  int repaired = 0;
  for (; cut < 500; ++cut) {
    SCOPED_TRACE("cut at write " + std::to_string(cut));
    RestoreFiles();
    const bool finished = RunChild(mode, cut);
    std::string log;
    if (!Verify(&log)) {
      ++repaired;
      std::string repairLog;
      // The result is not used: the second Verify decides whether the repair was good.
      Repair(&repairLog);
      log.clear();
      EXPECT_TRUE(Verify(&log)) << repairLog << "---\n" << log;
    }
    const std::map<int, TValue> live = ReadAll();
    for (int id = 1; id <= kRecords; ++id) {
      const auto it = live.find(id);
      // The deleted record may be gone or still there, but if there it must have its old value.
      if (id == kDeleted && it == live.end()) continue;
      ASSERT_NE(it, live.end()) << "record " << id << " lost";
      const bool isOld = it->second == OldValue(id);
      // Only the five changed records may show a new value; for the others it would be a failure.
      const bool isNew = id <= 5 && it->second == NewValue(id);
      EXPECT_TRUE(isOld || isNew) << "record " << id << " neither old nor new: " << it->second.Nota;
    }
    // A cut may lose the uncommitted append, but never leave it half written.
    if (live.contains(kAppended)) EXPECT_EQ(live.at(kAppended), NewValue(kAppended));
    // Deleted before the transaction began, so neither a cut nor a repair may bring it back.
    EXPECT_FALSE(live.contains(kRecords + 1));
    if (finished) {
      // The whole commit went through: every change is there.
      for (int id = 1; id <= 5; ++id) EXPECT_EQ(live.at(id), NewValue(id));
      EXPECT_FALSE(live.contains(kDeleted));
      EXPECT_TRUE(live.contains(kAppended));
      break;
    }
    // Stops after a fatal failure inside a helper, which does not by itself end this test.
    if (HasFatalFailure()) return;
  }
  // The loop breaks at the first cut the commit did not reach, so a commit of three writes ends
  // with cut at 4, the least accepted. Running out of cuts leaves it at 500.
  EXPECT_GT(cut, 3u) << "the commit wrote too little to be cut";
  EXPECT_LT(cut, 500u) << "the commit never finished";
  std::cout << "commit of " << (cut - 1) << " writes, repaired after " << repaired << " cuts\n";
}

INSTANTIATE_TEST_SUITE_P(Modes, CommitCutTest,
                         ::testing::Values(TMode::SharedTable, TMode::ExclusiveTable,
                                           TMode::WholeDirectory),
                         [](const auto& info) {
                           switch (info.param) {
                             case TMode::SharedTable:
                               return std::string("SharedTable");
                             case TMode::ExclusiveTable:
                               return std::string("ExclusiveTable");
                             default:
                               return std::string("WholeDirectory");
                           }
                         });

}  // namespace
}  // namespace quarix
