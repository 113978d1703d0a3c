// A load through an exclusive cursor writes its records while it runs,
// whatever the cache's size, and the rest when it closes. Cut at any of its
// writes, by a child process killed there, it never costs a record that was
// there before it and never leaves a record half written or a gap among the
// records; verify is sound once repair has run where verify asked for it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/index_format.h"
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

constexpr std::int32_t kBefore = 40;
constexpr std::int32_t kLoad = 1500;

std::string ClientOf(std::int32_t id) { return std::to_string(10000000 + (id * 7919) % 900); }
std::string TextOf(std::int32_t id) { return "factura " + std::to_string(id) + " del lote"; }

struct TCutCase {
  const char* Name;
  // The engine's record cache: the default, smaller than the load, and a
  // large one that the whole load fits in.
  std::int32_t DataCacheBytes;
};

class ExclusiveAppendCutTest : public CursorTest, public ::testing::WithParamInterface<TCutCase> {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable(
        "Carga",
        MakeDefinition({{"Id", ftInteger}, {"Cliente", ftString, 8}, {"Texto", ftString, 100}},
                       {{"", {1}, true}, {"PorCliente", {2}}}));
    auto c = Open("Carga", true);
    Append(*c, 1, kBefore);
    c->CloseCursor(false);
    for (const char* ext : {".dat", ".idx"}) {
      const std::string name = folder.path() + "/Carga" + ext;
      fs::copy_file(name, name + ".orig", fs::copy_options::overwrite_existing);
    }
  }

  void RestoreFiles() {
    for (const char* ext : {".dat", ".idx"}) {
      const std::string name = folder.path() + "/Carga" + ext;
      fs::copy_file(name + ".orig", name, fs::copy_options::overwrite_existing);
    }
  }

  static void Append(TDataCursor& c, std::int32_t first, std::int32_t last) {
    TRecordBuffer r(c);
    for (std::int32_t id = first; id <= last; ++id) {
      r.Clear();
      r.Int("Id", id).Text("Cliente", ClientOf(id)).Text("Texto", TextOf(id));
      c.AppendRecord(r.Span());
    }
  }

  // The load, in this process, counting its writes: those made while the
  // records are appended, and all of them up to the end of the close.
  void CountWrites(std::uint64_t& duringLoad, std::uint64_t& total) {
    TFaultStorageEnv env;
    SetStorageEnv(&env);
    {
      auto c = Open("Carga", true);
      const std::uint64_t start = env.Count(TFaultStorageEnv::kWrite);
      Append(*c, kBefore + 1, kBefore + kLoad);
      duringLoad = env.Count(TFaultStorageEnv::kWrite) - start;
      c->CloseCursor(false);
      total = env.Count(TFaultStorageEnv::kWrite) - start;
    }
    SetStorageEnv(nullptr);
    directory->CloseIdleTables();
  }

  // The load in a child process killed at its cut-th write. True when it
  // needed fewer writes and finished.
  bool RunChild(std::uint64_t cut) {
    const TCutChildEnd end = RunInCutChild([&](TFaultStorageEnv& env) {
      engine.StorageEnv = &env;
      engine.StartEngine("");
      auto c = Open("Carga", true);
      env.Arm(TFaultStorageEnv::kWrite, cut, TFaultStorageEnv::TAction::Stop);
      Append(*c, kBefore + 1, kBefore + kLoad);
      c->CloseCursor(false);
    });
    if (end.Finished) {
      EXPECT_EQ(end.ExitCode, 0) << "the child failed before it was cut";
      return true;
    }
    EXPECT_TRUE(end.Killed);
    return false;
  }

  bool Check(bool repair, std::string& log) {
    TDataCursor c(*directory);
    c.SetTableName("Carga");
    c.SetExclusive(true);
    c.SetLogCallback(
        [](void* data, std::string_view text) {
          *static_cast<std::string*>(data) += std::string(text) + "\n";
        },
        &log);
    return TTableMaintenance::For(c)->RepairTable(!repair);
  }

  // The ids of the records the table holds, read in key order through its
  // primary index and in client order through the other; each record must
  // be whole.
  std::set<std::int32_t> ReadAll() {
    auto c = Open("Carga");
    std::set<std::int32_t> ids;
    TRecordBuffer r(*c);
    c->SwitchToIndex(0);
    c->SetToBegin();
    while (c->GetNextRecord(r.Span()) == QUARIX_NONE) {
      const std::int32_t id = r.GetInt("Id");
      EXPECT_TRUE(ids.insert(id).second) << "record " << id << " twice";
      EXPECT_EQ(r.GetText("Cliente"), ClientOf(id)) << "record " << id << " half written";
      EXPECT_EQ(r.GetText("Texto"), TextOf(id)) << "record " << id << " half written";
    }
    std::int32_t byClient = 0;
    c->SwitchToIndex(1);
    c->SetToBegin();
    std::string last;
    while (c->GetNextRecord(r.Span()) == QUARIX_NONE) {
      EXPECT_GE(r.GetText("Cliente"), last);
      last = r.GetText("Cliente");
      EXPECT_TRUE(ids.contains(r.GetInt("Id"))) << r.GetInt("Id");
      ++byClient;
    }
    EXPECT_EQ(byClient, static_cast<std::int32_t>(ids.size()));
    c->CloseCursor(false);
    directory->CloseIdleTables();
    return ids;
  }
};

TEST_P(ExclusiveAppendCutTest, ALoadCutAtAnyWriteLosesNoEarlierRecordAndLeavesNoHalfOne) {
  GetEngine().MaxTableDataBufferSize = GetParam().DataCacheBytes;
  std::uint64_t duringLoad = 0;
  std::uint64_t total = 0;
  CountWrites(duringLoad, total);
  // The load must write while it runs, or no cut falls inside it.
  ASSERT_GT(duringLoad, 2u);
  ASSERT_GT(total, duringLoad);

  std::uint64_t cut = 1;
  for (; cut <= total + 1; ++cut) {
    SCOPED_TRACE("cut at write " + std::to_string(cut) + " of " + std::to_string(total) + ", " +
                 std::to_string(duringLoad) + " during the load");
    RestoreFiles();
    const bool finished = RunChild(cut);
    std::string log;
    if (!Check(false, log)) {
      // Records past the count on disk, or index pages of the close
      // written without their header: verify names it and repair mends it.
      std::string repairLog;
      Check(true, repairLog);
      log.clear();
      EXPECT_TRUE(Check(false, log)) << repairLog << "---\n" << log;
    }
    const std::set<std::int32_t> ids = ReadAll();
    for (std::int32_t id = 1; id <= kBefore; ++id)
      EXPECT_TRUE(ids.contains(id)) << "record " << id << " from before the load lost";
    // The records reach the disk in the order they were appended: what is
    // there runs on from the first without a gap.
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(*ids.rbegin(), static_cast<std::int32_t>(ids.size())) << "a gap among the records";
    EXPECT_LE(*ids.rbegin(), kBefore + kLoad);
    // Runs of records written before the cut are taken in by the repair.
    if (cut >= 2 && cut <= duringLoad) EXPECT_GT(ids.size(), static_cast<std::size_t>(kBefore));
    if (finished) {
      EXPECT_EQ(ids.size(), static_cast<std::size_t>(kBefore + kLoad));
      break;
    }
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(cut, total + 1) << "the load finished at another write than counted";
}

INSTANTIATE_TEST_SUITE_P(Caches, ExclusiveAppendCutTest,
                         ::testing::Values(TCutCase{"DefaultCache", 32768},
                                           TCutCase{"LargeCache", 8 << 20}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A load of keys in no order into a large cache, whose leaves then lie
// beyond the processor's caches, must leave the index the same rows make
// through a transaction: the pages byte for byte, and every key of every
// index in order, each record once.
using ExclusiveAppendIndexTest = CursorTest;

TEST_F(ExclusiveAppendIndexTest, ALargeCacheLoadOfUnorderedKeysLeavesTheIndexesATransactionMakes) {
  GetEngine().MaxTableDataBufferSize = 8 << 20;
  GetEngine().MaxTableIndexBufferSize = 8 << 20;
  constexpr std::int32_t kRows = 6000;
  // Small pages, so that the load spreads over many leaves.
  const TTableDefinition definition =
      MakeDefinition({{"Id", ftInteger}, {"Cliente", ftString, 8}, {"Texto", ftString, 100}},
                     {{"", {1}, true}, {"PorCliente", {2}}, {"PorTexto", {3}}}, 1024);
  CreateTable("Carga", definition);
  CreateTable("Lote", definition);
  const auto fill = [](TDataCursor& c) {
    TRecordBuffer r(c);
    for (std::int32_t n = 1; n <= kRows; ++n) {
      // Ids in one order, clients and texts in two others.
      const std::int32_t id = n;
      const std::int32_t scattered = (n * 7919) % 9973;
      r.Clear();
      r.Int("Id", id)
          .Text("Cliente", std::to_string(10000000 + scattered))
          .Text("Texto", "linea " + std::to_string((n * 104729) % 10007));
      c.AppendRecord(r.Span());
    }
  };
  {
    auto c = Open("Carga", true);
    fill(*c);
    c->CloseCursor(false);
  }
  {
    auto c = Open("Lote");
    directory->StartTransaction();
    fill(*c);
    directory->Commit(false, true);
    c->CloseCursor(false);
  }
  directory->CloseIdleTables();

  const Bytes loaded = ReadRaw(folder.path() + "/Carga.idx");
  const Bytes committed = ReadRaw(folder.path() + "/Lote.idx");
  ASSERT_GT(loaded.size(), kIndexFirstPageOffset + 100 * 1024);
  ASSERT_EQ(loaded.size(), committed.size());
  EXPECT_TRUE(std::equal(loaded.begin() + kIndexFirstPageOffset, loaded.end(),
                         committed.begin() + kIndexFirstPageOffset))
      << "the exclusive load's pages differ from the transaction's";

  auto c = Open("Carga");
  for (std::uint8_t index = 0; index < 3; ++index) {
    SCOPED_TRACE("index " + std::to_string(index));
    c->SwitchToIndex(index);
    TTreeCheck check(*c);
    check.CheckIndex();
    EXPECT_EQ(check.records.size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(std::set<std::uint32_t>(check.records.begin(), check.records.end()).size(),
              static_cast<std::size_t>(kRows));
  }
  c->CloseCursor(false);
}

}  // namespace
}  // namespace quarix
