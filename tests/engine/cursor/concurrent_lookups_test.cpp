// Lookups by key while other sessions of this process, as the server's
// connections are, and another process append to and change the same table.
// Every answer must be a state the record was really in: its fields written
// together, never older than a change that was acknowledged before the
// lookup began, never from a change not yet begun, and never older than
// what the same session saw before. A record whose append was acknowledged
// before the lookup began must be found, at once when it came from this
// process and, with strict change detection, also from the other one.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cursor_test_helpers.h"
#include "engine/core/data_table_helpers.h"
#include "engine/core/error_codes.h"

namespace quarix {
namespace {

constexpr int kWriters = 3;  // two threads of this process, then the other process
constexpr int kOtherProcess = kWriters - 1;
constexpr int kAppends = 300;
constexpr int kReaders = 3;
constexpr int kLookups = 400;
// Readers go on while a writer still writes, up to this many lookups each.
constexpr int kMostLookups = 100000;

// What one writer has done, readable by every thread and, being in a shared
// mapping, by the parent from the forked writer.
struct TWriterLog {
  // Appends acknowledged: records 1..acked of the writer exist.
  std::atomic<int> acked;
  // Per record: the value of the last change begun, and of the last one
  // acknowledged.
  std::atomic<int> begun[kAppends + 1];
  std::atomic<int> done[kAppends + 1];
};

struct TSharedLogs {
  TWriterLog writer[kWriters];
};

bool Writing(const TSharedLogs& logs) {
  for (const TWriterLog& log : logs.writer)
    if (log.acked.load() < kAppends) return true;
  return false;
}

int IdOf(int writer, int n) { return (writer + 1) * 100000 + n; }

// Scattered over the name index, so that appends and changes land on pages
// all over it, and tied to the value, so that a record mixed from two
// states shows.
std::string NameOf(int id, int value) {
  const std::uint32_t spread =
      (static_cast<std::uint32_t>(id * 31 + value) * 2654435761u) % 1000000u;
  return std::to_string(1000000 + spread) + "/" + std::to_string(id) + "/" + std::to_string(value);
}

// Long waits for the table's locks: a crowd of sessions in a sanitized
// build takes turns slowly, and a writer that gave up would end the test.
void PatientTableLocks() {
  TDataEngine& e = GetEngine();
  e.TableReadLockRetryCount = e.TableWriteLockRetryCount = e.TableTransLockRetryCount = 10000;
  e.TableReadLockWaitTime = e.TableWriteLockWaitTime = e.TableTransLockWaitTime = 2;
}

// Appends the writer's records one by one and, after every second append,
// changes one it made before; everything is logged around the calls.
void Write(TDataCursor& c, TWriterLog& log, int writer) {
  std::minstd_rand random(static_cast<unsigned>(writer + 1));
  TRecordBuffer r(c);
  for (int n = 1; n <= kAppends; ++n) {
    const int id = IdOf(writer, n);
    log.begun[n].store(1);
    r.Clear();
    r.Int("Id", id).Int("Valor", 1).Text("Nombre", NameOf(id, 1));
    c.AppendRecord(r.Span());
    log.done[n].store(1);
    log.acked.store(n);
    if (n % 2 != 0) continue;
    const int earlier = 1 + static_cast<int>(random() % static_cast<unsigned>(n));
    const int earlierId = IdOf(writer, earlier);
    r.Clear();
    r.Int("Id", earlierId);
    c.SwitchToIndex(0);
    if (!c.FindKey(false, r.Span(), r.Span(), 0, false, 0) ||
        c.GetCurRecord(r.Span(), true) != QUARIX_NONE)
      throw std::runtime_error("own record " + std::to_string(earlierId) + " not found");
    const int value = r.GetInt("Valor") + 1;
    log.begun[earlier].store(value);
    r.Int("Valor", value).Text("Nombre", NameOf(earlierId, value));
    c.ModifyRecord(r.Span());
    log.done[earlier].store(value);
  }
}

class ConcurrentLookupsTest : public CursorTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    PatientTableLocks();
    CreateTable("Diario",
                MakeDefinition({{"Id", ftInteger}, {"Valor", ftInteger}, {"Nombre", ftString, 30}},
                               {{"", {1}, true}, {"Nombre", {3}, false}}, 1024));
    void* mapped = mmap(nullptr, sizeof(TSharedLogs), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    logs = new (mapped) TSharedLogs();
  }
  void TearDown() override {
    if (logs != nullptr) munmap(logs, sizeof(TSharedLogs));
    CursorTest::TearDown();
  }

  TSharedLogs* logs = nullptr;
};

TEST_P(ConcurrentLookupsTest, EveryAnswerIsAStateTheRecordWasIn) {
  const bool strict = GetParam();
  // Forked before any thread starts: a child inherits no lock another
  // thread held at the fork.
  TSharedLogs* shared = logs;
  std::unique_ptr<TDataCursor> theirs;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    if (command != 'w') return -1;
    PatientTableLocks();
    theirs = std::make_unique<TDataCursor>(d);
    theirs->SetTableName("Diario");
    theirs->OpenCursor();
    Write(*theirs, shared->writer[kOtherProcess], kOtherProcess);
    return 0;
  });
  ASSERT_TRUE(peer.Started());

  // Every session and cursor is made here, before the threads, which then
  // only use their own.
  struct TParty {
    TDataSession* session;
    std::unique_ptr<TDataCursor> cursor;
  };
  std::vector<TParty> writers, readers;
  for (int i = 0; i < kWriters - 1 + kReaders; ++i) {
    TDataSession* s = engine.CreateSession();
    s->SetStrictChangeDetection(strict);
    TDataDirectory* d = s->OpenDataDirectory("Sesion" + std::to_string(i), folder.path());
    (i < kWriters - 1 ? writers : readers).push_back({s, Open("Diario", false, d)});
  }

  std::atomic<int> failures{0};
  std::vector<std::string> reports(kReaders + kWriters - 1);
  std::vector<std::thread> threads;
  std::atomic<std::int32_t> peerResult{INT32_MIN};
  threads.emplace_back([&] { peerResult = peer.Do('w'); });
  for (int w = 0; w < kWriters - 1; ++w)
    threads.emplace_back([&, w] {
      try {
        Write(*writers[w].cursor, logs->writer[w], w);
      } catch (const std::exception& e) {
        ++failures;
        reports[kReaders + w] += std::string("writer: ") + e.what() + "\n";
      }
    });
  for (int reader = 0; reader < kReaders; ++reader)
    threads.emplace_back([&, reader] {
      TDataCursor& c = *readers[reader].cursor;
      std::string& report = reports[reader];
      std::vector<std::vector<int>> seen(kWriters, std::vector<int>(kAppends + 1, 0));
      std::minstd_rand random(static_cast<unsigned>(100 + reader));
      TRecordBuffer r(c);
      try {
        for (int lookup = 0;
             (lookup < kLookups || Writing(*logs)) && lookup < kMostLookups && failures < 10;
             ++lookup) {
          const int w = static_cast<int>(random() % kWriters);
          TWriterLog& log = logs->writer[w];
          const int acked = log.acked.load();
          if (acked == 0) {
            std::this_thread::yield();
            continue;
          }
          const int n = 1 + static_cast<int>(random() % static_cast<unsigned>(acked));
          const int id = IdOf(w, n);
          const int doneBefore = log.done[n].load();
          r.Clear();
          r.Int("Id", id);
          c.SwitchToIndex(0);
          const bool found = c.FindKey(false, r.Span(), r.Span(), 0, false, 0);
          const int begunAfter = log.begun[n].load();
          std::string fault;
          if (!found) {
            // Without strict detection another process's append shows only
            // at this session's next cache miss.
            if (strict || w != kOtherProcess) fault = "acknowledged record not found";
          } else {
            const int value = r.GetInt("Valor");
            if (r.GetInt("Id") != id)
              fault = "another record: " + std::to_string(r.GetInt("Id"));
            else if (r.GetText("Nombre") != NameOf(id, value))
              fault =
                  "fields of two states: " + r.GetText("Nombre") + " with " + std::to_string(value);
            else if (value > begunAfter)
              fault = "a change never begun: " + std::to_string(value);
            else if (value < seen[w][n])
              fault = "older than seen before: " + std::to_string(value) + " after " +
                      std::to_string(seen[w][n]);
            else if (value < doneBefore && (strict || w != kOtherProcess))
              fault = "older than acknowledged: " + std::to_string(value) + " after " +
                      std::to_string(doneBefore);
            seen[w][n] = std::max(seen[w][n], value);
          }
          if (!fault.empty()) {
            ++failures;
            report += "record " + std::to_string(id) + ": " + fault + "\n";
          }
          // A writer of the other process only tries now and then: readers
          // that never paused would shut it out for good on a busy machine.
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      } catch (const std::exception& e) {
        ++failures;
        report += std::string("reader: ") + e.what() + "\n";
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(peerResult.load(), 0);
  EXPECT_EQ(peer.Finish(), 0);
  for (const std::string& report : reports) EXPECT_EQ(report, "");
  EXPECT_EQ(failures.load(), 0);

  // Afterwards every session sees every record in its last state (the other
  // process's, without strict detection, only once it misses its cache).
  for (const TParty& p : readers) {
    TRecordBuffer r(*p.cursor);
    for (int w = 0; w < kWriters; ++w)
      for (int n = 1; n <= kAppends && (strict || w != kOtherProcess); ++n) {
        r.Clear();
        r.Int("Id", IdOf(w, n));
        p.cursor->SwitchToIndex(0);
        ASSERT_TRUE(p.cursor->FindKey(false, r.Span(), r.Span(), 0, false, 0)) << IdOf(w, n);
        EXPECT_EQ(r.GetInt("Valor"), logs->writer[w].done[n].load()) << IdOf(w, n);
      }
  }
}

INSTANTIATE_TEST_SUITE_P(ChangeDetection, ConcurrentLookupsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Strict" : "Loose"; });

}  // namespace
}  // namespace quarix
