// A shared open of a table that other processes append to without pause
// meets the headers and index pages between two of a writer's changes: it
// opens, waits, or is refused as locked, and never takes a sound table for
// a corrupt one.
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "cursor_test_helpers.h"
#include "engine/core/data_table_helpers.h"
#include "engine/core/error_codes.h"

namespace quarix {
namespace {

// Enough opens that, without the read lock around every header read of the
// open, some of them read a header or page a writer is rewriting (about
// one in a thousand did).
constexpr int kOpens = 3000;

struct TShared {
  std::atomic<bool> stop{false};
  std::atomic<int> appended{0};
};

void PatientTableLocks() {
  TDataEngine& e = GetEngine();
  e.TableReadLockRetryCount = e.TableWriteLockRetryCount = e.TableTransLockRetryCount = 10000;
  e.TableReadLockWaitTime = e.TableWriteLockWaitTime = e.TableTransLockWaitTime = 1;
}

class SharedOpenBesideWriterTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable("Diario", MakeDefinition({{"Id", ftInteger}, {"Texto", ftString, 120}},
                                         {{"", {1}, true}, {"PorTexto", {2}, false}}, 1024));
    void* mapped =
        mmap(nullptr, sizeof(TShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    shared = new (mapped) TShared();
  }
  void TearDown() override {
    if (shared != nullptr) munmap(shared, sizeof(TShared));
    CursorTest::TearDown();
  }

  TShared* shared = nullptr;
};

TEST_F(SharedOpenBesideWriterTest, NoOpenTakesTheWritersWorkForDamage) {
  TShared* s = shared;
  // Two writers, each appending its own Ids: every append rewrites the
  // headers, and many split index pages.
  auto writer = [s](int w) {
    return [s, w](char command, TDataDirectory& d) -> std::int32_t {
      if (command != 'a') return -1;
      PatientTableLocks();
      TDataCursor c(d);
      c.SetTableName("Diario");
      c.OpenCursor();
      int n = 0;
      while (!s->stop.load()) {
        ++n;
        const int id = w * 10000000 + n;
        // Long texts spread over the secondary index, so that its pages
        // split all over the tree, and the index file grows, while the
        // opens read it.
        const std::uint32_t spread = (static_cast<std::uint32_t>(id) * 2654435761u) % 1000000u;
        TRecordBuffer r(c);
        r.Int("Id", id).Text("Texto", std::to_string(spread) + std::string(90, '.') + " asiento " +
                                          std::to_string(id));
        c.AppendRecord(r.Span());
        s->appended.fetch_add(1);
      }
      return n;
    };
  };
  TTablePeer first(folder.path(), writer(0));
  TTablePeer second(folder.path(), writer(1));
  ASSERT_TRUE(first.Started() && second.Started());
  std::atomic<std::int32_t> appended[2] = {INT32_MIN, INT32_MIN};
  std::thread writers[2] = {std::thread([&] { appended[0] = first.Do('a'); }),
                            std::thread([&] { appended[1] = second.Do('a'); })};
  auto stopWriters = [&] {
    s->stop.store(true);
    for (std::thread& t : writers) t.join();
  };
  while (s->appended.load() < 50 && appended[0].load() == INT32_MIN &&
         appended[1].load() == INT32_MIN)
    std::this_thread::yield();
  if (appended[0].load() != INT32_MIN || appended[1].load() != INT32_MIN) {
    stopWriters();
    FAIL() << "a writer stopped before the opens began: " << appended[0] << " " << appended[1];
  }

  PatientTableLocks();
  int corrupt = 0, locked = 0, opened = 0;
  std::string firstCorrupt;
  for (int i = 0; i < kOpens && corrupt < 5; ++i) {
    try {
      auto c = Open("Diario");
      TRecordBuffer r(*c);
      c->SetToBegin();
      const TErrorCode first = c->GetNextRecord(r.Span());
      const int firstId = r.GetInt("Id");
      c->SetToEnd();
      const TErrorCode last = c->GetPriorRecord(r.Span());
      // Checked without leaving the loop: the writer must be stopped first.
      EXPECT_EQ(first, QUARIX_NONE);
      EXPECT_GE(firstId, 1);
      EXPECT_EQ(last, QUARIX_NONE);
      EXPECT_GE(r.GetInt("Id"), firstId);
      ++opened;
    } catch (const EQuarixEngineError& e) {
      if (e.ErrorCode() == QUARIX_LOCKED || e.ErrorCode() == QUARIX_READLOCK) {
        ++locked;
        continue;
      }
      ++corrupt;
      if (firstCorrupt.empty())
        firstCorrupt =
            "open " + std::to_string(i) + ": " + std::to_string(e.ErrorCode()) + " " + e.what();
    } catch (const std::exception& e) {
      ++corrupt;
      if (firstCorrupt.empty()) firstCorrupt = "open " + std::to_string(i) + ": " + e.what();
    }
  }
  stopWriters();
  EXPECT_EQ(corrupt, 0) << firstCorrupt;
  EXPECT_GT(opened, locked) << "most opens refused as locked";
  EXPECT_GT(appended[0].load(), 0) << "the first writer failed";
  EXPECT_GT(appended[1].load(), 0) << "the second writer failed";
  EXPECT_EQ(first.Finish(), 0);
  EXPECT_EQ(second.Finish(), 0);

  TLog log;
  EXPECT_TRUE(RunRepair(*directory, "Diario", true, log)) << log.All();
}

}  // namespace
}  // namespace quarix
