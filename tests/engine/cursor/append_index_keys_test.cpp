// An exclusive load whose indexes outgrow the index cache holds back the
// keys of its non-unique secondary indexes and writes them sorted; past a
// bound they spill as sorted runs to a nameless file in the session's
// private folder and are merged into the indexes. With a bound of a few
// kilobytes every load here spills: each index must still hold every record
// once, in order, whenever it is read (mid-load, at a transaction's start,
// after the close), the trees sound and no larger than a transaction's, a
// repeated unique key is refused at its own row as before, and no file is
// left behind, not even by a load killed half way.
#include "engine/cursor/append_index_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/os/storage_env.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "tests/engine/core/fault_storage_env.h"
#include "tests/engine/core/table_file_helpers.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace quarix {
namespace {

namespace fs = std::filesystem;
using testing::RunInCutChild;
using testing::TCutChildEnd;
using testing::TFaultStorageEnv;

std::string ClientOf(std::int32_t id) { return std::to_string(10000000 + (id * 7919) % 700); }
std::int32_t DayOf(std::int32_t id) { return 740000 + (id * 37) % 365; }
std::string InvoiceOf(std::int32_t id) { return "F-" + std::to_string(id); }

// Two unique indexes (the primary and the invoice) and two that are not,
// on 1 KiB pages so that a few thousand rows make a tree of many.
TTableDefinition BookDefinition() {
  return MakeDefinition(
      {{"Id", ftInteger},
       {"Cliente", ftString, 8},
       {"Fecha", ftInteger},
       {"Factura", ftString, 12}},
      {{"", {1}, true}, {"PorCliente", {2}}, {"PorFecha", {3}}, {"PorFactura", {4}, true}}, 1024);
}

class AppendIndexKeysTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    // Room for a few dozen keys: a load of a few thousand rows holds its
    // keys from its first index page on and spills many runs.
    TAppendIndexKeys::SetMemoryLimit(2048);
    privateFolder = folder.path() + "/privada";
    fs::create_directories(privateFolder);
    session->SetPrivateDir(privateFolder);
    CreateTable("Diario", BookDefinition());
  }
  void TearDown() override { TAppendIndexKeys::SetMemoryLimit(0); }

  static void Fill(TRecordBuffer& r, std::int32_t id, const std::string& invoice) {
    r.Clear();
    r.Int("Id", id).Text("Cliente", ClientOf(id)).Int("Fecha", DayOf(id)).Text("Factura", invoice);
  }
  static void AppendIds(TDataCursor& c, const std::vector<std::int32_t>& ids) {
    TRecordBuffer r(c);
    for (const std::int32_t id : ids) {
      Fill(r, id, InvoiceOf(id));
      c.AppendRecord(r.Span());
    }
  }
  static std::vector<std::int32_t> Shuffled(std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> ids(static_cast<std::size_t>(last - first + 1));
    std::iota(ids.begin(), ids.end(), first);
    std::shuffle(ids.begin(), ids.end(), std::mt19937(91));
    return ids;
  }

  // Every index through the cursor: each holds every record once, in key
  // order, the trees sound; the ids found are the expected ones.
  static void CheckIndexes(TDataCursor& c, const std::set<std::int32_t>& expected) {
    CheckTree(c);
    TRecordBuffer r(c);
    for (std::uint8_t index = 0; index <= 3; ++index) {
      SCOPED_TRACE("index " + std::to_string(index));
      c.SwitchToIndex(index);
      c.SetToBegin();
      std::set<std::int32_t> seen;
      std::string lastClient;
      std::int32_t lastDay = 0;
      while (c.GetNextRecord(r.Span()) == QUARIX_NONE) {
        const std::int32_t id = r.GetInt("Id");
        EXPECT_TRUE(seen.insert(id).second) << "record " << id << " twice";
        if (index == 1) {
          EXPECT_GE(r.GetText("Cliente"), lastClient);
          lastClient = r.GetText("Cliente");
        } else if (index == 2) {
          EXPECT_GE(r.GetInt("Fecha"), lastDay);
          lastDay = r.GetInt("Fecha");
        }
      }
      EXPECT_EQ(seen, expected);
    }
  }
  static void CheckTree(TDataCursor& c) {
    TTreeCheck check(c);
    const std::uint8_t current = c.GetIndexNo();
    for (std::uint32_t i = 0; i <= c.GetIndexCount(); ++i) {
      c.SwitchToIndex(static_cast<std::uint8_t>(i));
      check.CheckIndex();
      EXPECT_EQ(check.records.size(), static_cast<std::size_t>(c.GetTotalRecordCount()));
    }
    check.CheckFreePages(c.Table());
    c.SwitchToIndex(current);
  }

  bool Verifies() {
    TDataCursor c(*directory);
    c.SetTableName("Diario");
    c.SetExclusive(true);
    std::string log;
    c.SetLogCallback(
        [](void* data, std::string_view text) {
          *static_cast<std::string*>(data) += std::string(text) + "\n";
        },
        &log);
    const bool sound = TTableMaintenance::For(c)->RepairTable(true);
    EXPECT_TRUE(sound) << log;
    return sound;
  }

  // The private folder never shows a run file: it has no name from the
  // moment it is made.
  std::size_t FilesLeft() const {
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(privateFolder)) ++files;
    return files;
  }

  static std::set<std::int32_t> Range(std::int32_t first, std::int32_t last) {
    std::set<std::int32_t> ids;
    for (std::int32_t id = first; id <= last; ++id) ids.insert(id);
    return ids;
  }

  std::string privateFolder;
};

TEST_F(AppendIndexKeysTest, ASpilledLoadLeavesEveryKeyInOrderAndNoFile) {
  const std::uint64_t runs = TAppendIndexKeys::SpilledRuns();
  {
    auto c = Open("Diario", true);
    AppendIds(*c, Shuffled(1, 3000));
    EXPECT_GT(TAppendIndexKeys::SpilledRuns(), runs + 10) << "the load did not spill";
    EXPECT_EQ(FilesLeft(), 0u);
    c->CloseCursor(false);
  }
  EXPECT_EQ(FilesLeft(), 0u);
  directory->CloseIdleTables();
  EXPECT_TRUE(Verifies());
  auto c = Open("Diario");
  CheckIndexes(*c, Range(1, 3000));
}

TEST_F(AppendIndexKeysTest, ReadsAndATransactionMidLoadFindEveryKeyHeldSoFar) {
  auto c = Open("Diario", true);
  AppendIds(*c, Shuffled(1, 1500));
  // A walk by a held index through the loading cursor itself.
  CheckIndexes(*c, Range(1, 1500));
  AppendIds(*c, Shuffled(1501, 2500));
  // A range on a held index, as a lookup in the middle of a load sets it.
  {
    TRecordBuffer low(*c), high(*c);
    low.Int("Fecha", DayOf(1));
    high.Int("Fecha", DayOf(1));
    c->SwitchToIndex(2);
    c->SetRange(false, low.Span(), 1, high.Span(), 1);
    c->SetToBegin();
    std::int32_t count = 0;
    TRecordBuffer r(*c);
    while (c->GetNextRecord(r.Span()) == QUARIX_NONE) {
      EXPECT_EQ(r.GetInt("Fecha"), DayOf(1));
      ++count;
    }
    std::int32_t expected = 0;
    for (std::int32_t id = 1; id <= 2500; ++id) expected += DayOf(id) == DayOf(1) ? 1 : 0;
    EXPECT_EQ(count, expected);
    c->ResetRange();
  }
  AppendIds(*c, Shuffled(2501, 3500));
  // A transaction's rollback takes back its own rows, never the keys of
  // the rows loaded before it.
  directory->StartTransaction();
  AppendIds(*c, {3501, 3502});
  directory->Rollback();
  CheckIndexes(*c, Range(1, 3500));
  AppendIds(*c, Shuffled(3501, 4000));
  c->CloseCursor(false);
  directory->CloseIdleTables();
  EXPECT_TRUE(Verifies());
  auto again = Open("Diario");
  CheckIndexes(*again, Range(1, 4000));
  EXPECT_EQ(FilesLeft(), 0u);
}

TEST_F(AppendIndexKeysTest, RepeatedUniqueKeysAreRefusedAtTheirRowAndLeaveNoHeldKey) {
  auto c = Open("Diario", true);
  std::vector<std::int32_t> ids = Shuffled(1, 2000);
  TRecordBuffer r(*c);
  std::set<std::int32_t> stored;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const std::int32_t id = ids[k];
    // Every hundredth row repeats an invoice number stored before it, and
    // every hundredth and fiftieth an id: both refused there and then.
    const bool repeatsInvoice = k % 100 == 99;
    const bool repeatsId = k % 150 == 149;
    Fill(r, repeatsId ? ids[k - 1] : id, repeatsInvoice ? InvoiceOf(ids[k - 1]) : InvoiceOf(id));
    if (repeatsId && repeatsInvoice) continue;
    if (repeatsId || repeatsInvoice) {
      try {
        c->AppendRecord(r.Span());
        ADD_FAILURE() << "row " << k << " was taken";
      } catch (const EQuarixEngineError& error) {
        EXPECT_EQ(error.ErrorCode(), QUARIX_KEYVIOL) << "row " << k;
      }
      continue;
    }
    c->AppendRecord(r.Span());
    stored.insert(id);
  }
  EXPECT_EQ(FilesLeft(), 0u);
  c->CloseCursor(false);
  directory->CloseIdleTables();
  EXPECT_TRUE(Verifies());
  auto again = Open("Diario");
  CheckIndexes(*again, stored);
}

TEST_F(AppendIndexKeysTest, ASpilledLoadsIndexTakesNoMorePagesThanATransactions) {
  // The same rows into a twin table in one transaction, whose pages split
  // in halves as keys come: the merged keys fill their pages instead.
  CreateTable("Lote", BookDefinition());
  const std::vector<std::int32_t> ids = Shuffled(1, 4000);
  const std::uint64_t runs = TAppendIndexKeys::SpilledRuns();
  {
    auto c = Open("Diario", true);
    AppendIds(*c, ids);
    c->CloseCursor(false);
  }
  ASSERT_GT(TAppendIndexKeys::SpilledRuns(), runs) << "the load did not spill";
  {
    auto c = Open("Lote");
    directory->StartTransaction();
    AppendIds(*c, ids);
    directory->Commit(false, true);
    c->CloseCursor(false);
  }
  directory->CloseIdleTables();
  const std::uintmax_t loaded = fs::file_size(folder.path() + "/Diario.idx");
  const std::uintmax_t committed = fs::file_size(folder.path() + "/Lote.idx");
  ASSERT_GT(committed, kIndexFirstPageOffset);
  const std::uintmax_t loadedPages = (loaded - kIndexFirstPageOffset) / 1024;
  const std::uintmax_t committedPages = (committed - kIndexFirstPageOffset) / 1024;
  EXPECT_LE(loadedPages, committedPages);
  EXPECT_TRUE(Verifies());
  auto c = Open("Diario");
  CheckIndexes(*c, Range(1, 4000));
}

TEST_F(AppendIndexKeysTest, ALoadKilledAfterItSpilledLeavesNoFileBehind) {
  const std::vector<std::int32_t> ids = Shuffled(1, 3000);
  const TCutChildEnd end = RunInCutChild([&](TFaultStorageEnv& env) {
    engine.StorageEnv = &env;
    engine.StartEngine("");
    auto c = Open("Diario", true);
    const std::uint64_t runs = TAppendIndexKeys::SpilledRuns();
    AppendIds(*c, {ids.begin(), ids.begin() + 2000});
    // Exits with 2 when nothing spilled: the kill would prove nothing.
    if (TAppendIndexKeys::SpilledRuns() == runs) throw std::runtime_error("no run");
    // The runs' file is not among the engine's writes: killed at the next
    // one, the child holds runs and keys.
    env.Arm(TFaultStorageEnv::kWrite, 1, TFaultStorageEnv::TAction::Stop);
    AppendIds(*c, {ids.begin() + 2000, ids.end()});
    c->CloseCursor(false);
  });
  ASSERT_TRUE(end.Killed) << "the child ended with " << end.ExitCode;
  EXPECT_EQ(FilesLeft(), 0u);
}

TEST_F(AppendIndexKeysTest, WithoutAPrivateFolderTheKeysGoInAtOnce) {
  // The folder for the runs cannot be had: the load does not fail, it
  // writes what it holds into the indexes whenever it would spill.
  fs::remove_all(privateFolder);
  const std::uint64_t runs = TAppendIndexKeys::SpilledRuns();
  {
    auto c = Open("Diario", true);
    AppendIds(*c, Shuffled(1, 2000));
    c->CloseCursor(false);
  }
  EXPECT_EQ(TAppendIndexKeys::SpilledRuns(), runs);
  directory->CloseIdleTables();
  EXPECT_TRUE(Verifies());
  auto c = Open("Diario");
  CheckIndexes(*c, Range(1, 2000));
}

}  // namespace
}  // namespace quarix
