// Walks that read their records in windows: another process's commit is
// seen from the next window on, whole, and a walk takes the table's read
// lock once per window rather than once per record.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "cursor_test_helpers.h"
#include "engine/core/error_codes.h"
#include "engine/core/os/storage_env.h"
#include "tests/engine/core/fault_storage_env.h"

namespace quarix {
namespace {

// Every record carries its version twice and in its text, so that a record
// read half old and half new shows.
TTableDefinition Book(std::int32_t pageSize = 4096) {
  return MakeDefinition({{"Id", ftInteger},
                         {"Fecha", ftInteger},
                         {"Version", ftInteger},
                         {"Copia", ftInteger},
                         {"Texto", ftString, 60}},
                        {{"", {1}, true}, {"PorFecha", {2}}}, pageSize);
}

std::string TextOf(std::int32_t id, std::int32_t version) {
  return "asiento " + std::to_string(id) + " version " + std::to_string(version);
}

// Every record's version as a walk in the cursor's order sees it, by Id up
// to records; -1 for a torn one.
std::vector<std::int32_t> VersionsSeen(TDataCursor& walker, TRecordBuffer& r,
                                       std::int32_t records) {
  std::vector<std::int32_t> seen(records + 1, 0);
  walker.SetToBegin();
  while (walker.GetNextRecord(r.Span()) == QUARIX_NONE) {
    const std::int32_t id = r.GetInt("Id");
    const std::int32_t version = r.GetInt("Version");
    const bool whole = version == r.GetInt("Copia") && r.GetText("Texto") == TextOf(id, version);
    if (id >= 1 && id <= records) seen[id] = whole ? version : -1;
  }
  return seen;
}

void Fill(TRecordBuffer& r, std::int32_t id, std::int32_t version) {
  r.Clear();
  r.Int("Id", id).Int("Fecha", id).Int("Version", version).Int("Copia", version);
  r.Text("Texto", TextOf(id, version));
}

// A peer's commit: the blocks of length records from each first on
// rewritten to version in one transaction. 0, or what went wrong.
std::int32_t CommitVersion(TDataDirectory& d, std::unique_ptr<TDataCursor>& writer,
                           std::initializer_list<std::int32_t> firsts, std::int32_t length,
                           std::int32_t version) {
  if (!writer) {
    writer = std::make_unique<TDataCursor>(d);
    writer->SetTableName("Libro");
    writer->OpenCursor();
    writer->SwitchToIndex(0);
  }
  TRecordBuffer w(*writer);
  d.StartTransaction();
  std::int32_t result = 0;
  try {
    for (std::int32_t first : firsts) {
      for (std::int32_t id = first; id < first + length && result == 0; ++id) {
        w.Clear();
        w.Int("Id", id);
        if (!writer->FindKey(false, w.Span(), w.Span(), 0, false, 0))
          result = -2;
        else if (writer->GetCurRecord(w.Span(), true) != QUARIX_NONE)
          result = -3;
        else
          writer->ModifyRecord(w.Int("Version", version)
                                   .Int("Copia", version)
                                   .Text("Texto", TextOf(id, version))
                                   .Span());
      }
    }
    if (result == 0)
      d.Commit(false, true);
    else
      d.Rollback();
  } catch (...) {
    d.Rollback();
    throw;
  }
  return result;
}

// Caches of 4 MiB for data and index, for the test's life.
struct TLargeCaches {
  TDataEngine& Engine = GetEngine();
  const std::int32_t Saved[4] = {Engine.MaxTableDataBufferSize, Engine.MaxTableDataBufferCount,
                                 Engine.MaxTableIndexBufferSize, Engine.MaxTableIndexBufferCount};
  TLargeCaches() {
    Engine.MaxTableDataBufferSize = 4 << 20;
    Engine.MaxTableDataBufferCount = 1 << 20;
    Engine.MaxTableIndexBufferSize = 4 << 20;
    Engine.MaxTableIndexBufferCount = 1 << 20;
  }
  ~TLargeCaches() {
    Engine.MaxTableDataBufferSize = Saved[0];
    Engine.MaxTableDataBufferCount = Saved[1];
    Engine.MaxTableIndexBufferSize = Saved[2];
    Engine.MaxTableIndexBufferCount = Saved[3];
  }
};

class ReadWindowsTest : public CursorTest {
 protected:
  void FillBook(std::int32_t records, std::int32_t pageSize = 4096) {
    CreateTable("Libro", Book(pageSize));
    auto filler = Open("Libro", true);
    TRecordBuffer r(*filler);
    for (std::int32_t id = 1; id <= records; ++id) {
      Fill(r, id, 1);
      filler->AppendRecord(r.Span());
    }
  }
};

// The records a peer's commit rewrites: a block behind the walk and one
// ahead of it, each spread over several windows.
struct TCommit {
  std::int32_t At;  // the walk's record when the peer commits
  std::int32_t Version;
  std::int32_t BehindFirst;
  std::int32_t AheadFirst;
};
constexpr std::int32_t kRun = 600;

TEST_F(ReadWindowsTest, AWalkSeesAnotherProcesssCommitsAheadOfItWholeAndNoneBehind) {
  constexpr std::int32_t kRecords = 100000;
  FillBook(kRecords);
  const std::vector<TCommit> commits = {{20000, 2, 5000, 40000}, {60000, 3, 30000, 90000}};

  std::unique_ptr<TDataCursor> writer;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    if (command < '0' || command - '0' >= static_cast<int>(commits.size())) return -1;
    const TCommit& c = commits[command - '0'];
    return CommitVersion(d, writer, {c.BehindFirst, c.AheadFirst}, kRun, c.Version);
  });
  ASSERT_TRUE(peer.Started());

  session->SetStrictChangeDetection(false);
  auto walker = Open("Libro");
  walker->SwitchToIndex(1);
  walker->SetToBegin();
  TRecordBuffer r(*walker);
  std::vector<std::int32_t> seen(kRecords + 1, 0);
  std::int32_t count = 0;
  std::int32_t torn = 0;
  std::int32_t lastId = 0;
  std::size_t next = 0;
  while (walker->GetNextRecord(r.Span()) == QUARIX_NONE) {
    const std::int32_t id = r.GetInt("Id");
    ASSERT_GT(id, lastId) << "the walk went back or repeated a record";
    lastId = id;
    ++count;
    const std::int32_t version = r.GetInt("Version");
    if (version != r.GetInt("Copia") || r.GetText("Texto") != TextOf(id, version)) ++torn;
    seen[id] = version;
    if (next < commits.size() && id == commits[next].At) {
      ASSERT_EQ(peer.Do(static_cast<char>('0' + next)), 0);
      ++next;
    }
  }
  EXPECT_EQ(count, kRecords);
  EXPECT_EQ(next, commits.size());
  EXPECT_EQ(torn, 0);
  // A block behind the walk was read before its commit, one ahead of it
  // after, by which time the whole commit was there to see.
  std::int32_t wrong = 0;
  for (std::int32_t id = 1; id <= kRecords; ++id) {
    std::int32_t expected = 1;
    for (const TCommit& c : commits)
      if (id >= c.AheadFirst && id < c.AheadFirst + kRun && id > c.At) expected = c.Version;
    if (seen[id] != expected) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(peer.Finish(), 0);
}

// A peer commits a block that starts right where the walk stands, so the
// window the walk holds already overlaps it. The records of that window are
// the ones read before the commit and show as they were; every record
// after the window shows the commit, and none is half old and half new.
// Walked with the default record cache, whose window a walk fills most of.
TEST_F(ReadWindowsTest, ACommitRightAheadOfTheWalkIsSeenFromTheNextWindowOn) {
  constexpr std::int32_t kRecords = 20000;
  constexpr std::int32_t kAt = 5000;
  constexpr std::int32_t kBlock = 3000;
  FillBook(kRecords);

  std::unique_ptr<TDataCursor> writer;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    if (command != 'c') return -1;
    // Behind the walk, and from the record after the walk's on.
    return CommitVersion(d, writer, {kAt - kBlock, kAt + 1}, kBlock, 2);
  });
  ASSERT_TRUE(peer.Started());

  session->SetStrictChangeDetection(false);
  auto walker = Open("Libro");
  walker->SwitchToIndex(1);
  walker->SetToBegin();
  TRecordBuffer r(*walker);
  std::vector<std::int32_t> seen(kRecords + 1, 0);
  std::int32_t count = 0;
  std::int32_t torn = 0;
  std::int32_t lastId = 0;
  while (walker->GetNextRecord(r.Span()) == QUARIX_NONE) {
    const std::int32_t id = r.GetInt("Id");
    ASSERT_GT(id, lastId) << "the walk went back or repeated a record";
    lastId = id;
    ++count;
    const std::int32_t version = r.GetInt("Version");
    if (version != r.GetInt("Copia") || r.GetText("Texto") != TextOf(id, version)) ++torn;
    seen[id] = version;
    if (id == kAt) ASSERT_EQ(peer.Do('c'), 0);
  }
  EXPECT_EQ(count, kRecords);
  EXPECT_EQ(torn, 0);
  // Behind the walk nothing changed for it; outside both blocks nothing
  // changed at all.
  for (std::int32_t id = 1; id <= kAt; ++id) ASSERT_EQ(seen[id], 1) << id;
  for (std::int32_t id = kAt + 1 + kBlock; id <= kRecords; ++id) ASSERT_EQ(seen[id], 1) << id;
  // Ahead: the old versions the window held, then the new ones only.
  std::int32_t old = 0;
  while (old < kBlock && seen[kAt + 1 + old] == 1) ++old;
  for (std::int32_t id = kAt + 1 + old; id < kAt + 1 + kBlock; ++id) ASSERT_EQ(seen[id], 2) << id;
  // What the window held is no more than the record cache holds.
  EXPECT_LT(old, static_cast<std::int32_t>(walker->Table().DataFile().GetCacheLimit()));
  EXPECT_EQ(peer.Finish(), 0);
}

// Index pages of 1 KiB hold a few dozen entries, and a large cache's
// windows take a few thousand records, so each window runs on over many
// leaves, read ahead of the walk. Walked both ways, a peer's commits of
// changes and deletions ahead of the walk are seen whole from the next
// window on, the changes behind it not at all, and no record half written.
struct TPeerCommit {
  std::int32_t At;  // the walk's step when the peer commits
  std::int32_t Version;
  std::int32_t BehindFirst;  // steps of the walk, rewritten
  std::int32_t AheadFirst;
  std::int32_t DeletedFirst;  // steps deleted ahead, none when 0
};

TEST_F(ReadWindowsTest, WindowsOverManyLeavesShowAnotherProcesssCommitsWholeFromTheNextOn) {
  constexpr std::int32_t kRecords = 30000;
  constexpr std::int32_t kBlock = 600;
  constexpr std::int32_t kDeleted = 100;
  // The tables' caches are sized by the process's engine settings.
  struct TCacheSizes {
    TDataEngine& Engine = GetEngine();
    const std::int32_t Saved[4] = {Engine.MaxTableDataBufferSize, Engine.MaxTableDataBufferCount,
                                   Engine.MaxTableIndexBufferSize, Engine.MaxTableIndexBufferCount};
    ~TCacheSizes() {
      Engine.MaxTableDataBufferSize = Saved[0];
      Engine.MaxTableDataBufferCount = Saved[1];
      Engine.MaxTableIndexBufferSize = Saved[2];
      Engine.MaxTableIndexBufferCount = Saved[3];
    }
  } sizes;
  sizes.Engine.MaxTableDataBufferSize = 1 << 20;
  sizes.Engine.MaxTableDataBufferCount = 1 << 20;
  sizes.Engine.MaxTableIndexBufferSize = 1 << 20;
  sizes.Engine.MaxTableIndexBufferCount = 1 << 20;
  FillBook(kRecords, 1024);
  const std::vector<TPeerCommit> commits = {{8000, 2, 3000, 14000, 0},
                                            {20000, 3, 15000, 26000, 23000}};
  // The record at a step of a walk in the given direction.
  const auto idAt = [](bool forward, std::int32_t step) {
    return forward ? step : kRecords + 1 - step;
  };

  std::unique_ptr<TDataCursor> writer;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    // Commands 0 and 1 are the commits of a forward walk, 2 and 3 of a
    // backward one.
    const int n = command - '0';
    if (n < 0 || n >= 4) return -1;
    const TPeerCommit& c = commits[n % 2];
    const bool forward = n < 2;
    if (!writer) {
      writer = std::make_unique<TDataCursor>(d);
      writer->SetTableName("Libro");
      writer->OpenCursor();
      writer->SwitchToIndex(0);
    }
    TRecordBuffer w(*writer);
    const std::int32_t version = c.Version + (forward ? 0 : 2);
    const auto find = [&](std::int32_t id) {
      w.Clear();
      w.Int("Id", id);
      return writer->FindKey(false, w.Span(), w.Span(), 0, false, 0);
    };
    d.StartTransaction();
    try {
      for (std::int32_t first : {c.BehindFirst, c.AheadFirst}) {
        for (std::int32_t step = first; step < first + kBlock; ++step) {
          const std::int32_t id = idAt(forward, step);
          if (!find(id)) return -2;
          if (writer->GetCurRecord(w.Span(), true) != QUARIX_NONE) return -3;
          w.Int("Version", version).Int("Copia", version).Text("Texto", TextOf(id, version));
          writer->ModifyRecord(w.Span());
        }
      }
      for (std::int32_t step = c.DeletedFirst;
           c.DeletedFirst != 0 && step < c.DeletedFirst + kDeleted; ++step) {
        if (!find(idAt(forward, step))) return -4;
        writer->DeleteRecord(w.Span(), false);
      }
      d.Commit(false, true);
    } catch (...) {
      d.Rollback();
      throw;
    }
    return 0;
  });
  ASSERT_TRUE(peer.Started());

  session->SetStrictChangeDetection(false);
  // What the table holds as the walk goes: each record's version, 0 once
  // deleted.
  std::vector<std::int32_t> stored(kRecords + 1, 1);
  auto walker = Open("Libro");
  walker->SwitchToIndex(1);
  TRecordBuffer r(*walker);
  for (const bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "backward");
    if (forward)
      walker->SetToBegin();
    else
      walker->SetToEnd();
    const std::uint32_t before = walker->ReadAheadCalls();
    std::int32_t rows = 0;
    std::int32_t wrong = 0;
    std::int32_t torn = 0;
    std::int32_t last = forward ? 0 : kRecords + 1;
    std::size_t next = 0;
    while ((forward ? walker->GetNextRecord(r.Span()) : walker->GetPriorRecord(r.Span())) ==
           QUARIX_NONE) {
      const std::int32_t id = r.GetInt("Id");
      ASSERT_TRUE(forward ? id > last : id < last) << "the walk went back or repeated " << id;
      last = id;
      ++rows;
      const std::int32_t version = r.GetInt("Version");
      if (version != r.GetInt("Copia") || r.GetText("Texto") != TextOf(id, version)) ++torn;
      // The changed blocks lie more than a window away from where the
      // walk stands at the commit: each is read wholly before or after.
      if (version != stored[id]) ++wrong;
      // Steps count the records the walk has passed, deleted ones too.
      const std::int32_t steps = forward ? id : kRecords + 1 - id;
      if (next < commits.size() && steps >= commits[next].At) {
        const TPeerCommit& c = commits[next];
        ASSERT_EQ(peer.Do(static_cast<char>('0' + next + (forward ? 0 : 2))), 0);
        const std::int32_t v = c.Version + (forward ? 0 : 2);
        for (std::int32_t first : {c.BehindFirst, c.AheadFirst})
          for (std::int32_t step = first; step < first + kBlock; ++step)
            stored[idAt(forward, step)] = v;
        for (std::int32_t step = c.DeletedFirst;
             c.DeletedFirst != 0 && step < c.DeletedFirst + kDeleted; ++step)
          stored[idAt(forward, step)] = 0;
        ++next;
      }
    }
    EXPECT_EQ(next, commits.size());
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(rows, std::count_if(stored.begin() + 1, stored.end(),
                                  [](std::int32_t v) { return v != 0; }));
    // Hundreds of leaves, read in a few dozen windows: a window that ended
    // with its leaf would have made one read each.
    const std::uint32_t reads = walker->ReadAheadCalls() - before;
    EXPECT_LT(reads, static_cast<std::uint32_t>(kRecords / 300)) << reads << " reads";
  }
  EXPECT_EQ(peer.Finish(), 0);
}

// Two books in one index by book and date: two entries in three are issued
// invoices, and every tenth entry was deleted and entered again, which put
// it into a freed slot far from its neighbours. At this record length the
// received book's records in freed slots lie too far apart to share a
// window.
TTableDefinition TwoBooks() {
  return MakeDefinition(
      {{"Id", ftInteger}, {"Libro", ftString, 1}, {"Fecha", ftInteger}, {"Texto", ftString, 300}},
      {{"", {1}, true}, {"PorLibro", {2, 3}}});
}

TEST_F(ReadWindowsTest, AWalkBackAmongRecordsStoredTogetherReadsThemInWindowsAgain) {
  constexpr std::int32_t kRecords = 9000;
  CreateTable("Libros", TwoBooks());
  auto c = Open("Libros");
  TRecordBuffer r(*c);
  const auto fill = [&](std::int32_t id) {
    r.Clear();
    r.Int("Id", id).Text("Libro", id % 3 == 0 ? "S" : "R").Int("Fecha", id);
    r.Text("Texto", "asiento " + std::to_string(id));
  };
  directory->StartTransaction();
  for (std::int32_t id = 1; id <= kRecords; ++id) {
    fill(id);
    c->AppendRecord(r.Span());
  }
  directory->Commit(false, true);
  directory->StartTransaction();
  for (std::int32_t id = 10; id <= kRecords; id += 10) {
    r.Clear();
    r.Int("Id", id);
    ASSERT_TRUE(c->FindKey(false, r.Span(), r.Span(), 0, false, 0));
    c->DeleteRecord(r.Span(), false);
  }
  for (std::int32_t id = 10; id <= kRecords; id += 10) {
    fill(id);
    c->AppendRecord(r.Span());
  }
  directory->Commit(false, true);
  c->CloseCursor(false);

  // A cache of its own, empty, reads the issued book: a third of its
  // entries' records lie three slots apart, one in ten far away.
  auto walker = Open("Libros");
  walker->Table().DiscardBuffers(false, true, true);
  walker->SwitchToIndex(1);
  TRecordBuffer low(*walker);
  TRecordBuffer high(*walker);
  low.Text("Libro", "S").Int("Fecha", 0);
  high.Text("Libro", "S").Int("Fecha", kRecords);
  walker->SetRange(false, low.Span(), 2, high.Span(), 2);
  walker->SetToBegin();
  const std::uint32_t before = walker->ReadAheadCalls();
  TRecordBuffer w(*walker);
  std::int32_t rows = 0;
  std::int32_t last = 0;
  while (walker->GetNextRecord(w.Span()) == QUARIX_NONE) {
    ++rows;
    EXPECT_GT(w.GetInt("Fecha"), last);
    last = w.GetInt("Fecha");
  }
  const std::uint32_t reads = walker->ReadAheadCalls() - before;
  EXPECT_EQ(rows, kRecords / 3);
  // The records far away come one read each; the others by the window.
  EXPECT_LT(reads, static_cast<std::uint32_t>(rows) / 4) << reads << " reads for " << rows;
}

// An exclusive cursor's appends change index pages all over the file; they
// stay in the cache until the table flushes, so none is read back, and the
// index written at the close holds every record in order.
TEST_F(ReadWindowsTest, AnExclusiveAppendReadsNoIndexPageBackAndWritesAWholeIndex) {
  constexpr std::int32_t kRecords = 20000;
  CreateTable(
      "Clientes",
      MakeDefinition({{"Id", ftInteger}, {"Cliente", ftString, 8}, {"Texto", ftString, 100}},
                     {{"", {1}, true}, {"PorCliente", {2}}}));
  testing::TFaultStorageEnv env;
  SetStorageEnv(&env);
  std::uint64_t reads = 0;
  {
    auto c = Open("Clientes", true);
    TRecordBuffer r(*c);
    const std::uint64_t start = env.Count(testing::TFaultStorageEnv::kRead);
    for (std::int32_t id = 1; id <= kRecords; ++id) {
      r.Clear();
      r.Int("Id", id).Text("Cliente", std::to_string(10000000 + (id * 7919) % 5000));
      r.Text("Texto", "factura " + std::to_string(id));
      c->AppendRecord(r.Span());
    }
    reads = env.Count(testing::TFaultStorageEnv::kRead) - start;
    c->CloseCursor(false);
  }
  SetStorageEnv(nullptr);
  EXPECT_EQ(reads, 0u);

  auto c = Open("Clientes");
  c->SwitchToIndex(1);
  c->SetToBegin();
  TRecordBuffer r(*c);
  std::vector<bool> seen(kRecords + 1, false);
  std::string last;
  std::int32_t rows = 0;
  while (c->GetNextRecord(r.Span()) == QUARIX_NONE) {
    const std::string client = r.GetText("Cliente");
    EXPECT_GE(client, last);
    last = client;
    const std::int32_t id = r.GetInt("Id");
    ASSERT_TRUE(id >= 1 && id <= kRecords && !seen[id]) << id;
    seen[id] = true;
    EXPECT_EQ(client, std::to_string(10000000 + (id * 7919) % 5000));
    ++rows;
  }
  EXPECT_EQ(rows, kRecords);
}

// A walk reads the records ahead of it in windows of its own; what another
// cursor of the process writes or deletes ahead of it meanwhile is seen,
// as through the cache, and so are the walker's own changes.
TEST_F(ReadWindowsTest, AWalkSeesWhatThisProcessWritesAheadOfIt) {
  constexpr std::int32_t kRecords = 5000;
  FillBook(kRecords);
  auto walker = Open("Libro");
  auto writer = Open("Libro");
  writer->SwitchToIndex(0);
  TRecordBuffer w(*writer);
  const auto rewrite = [&](std::int32_t id, std::int32_t version) {
    w.Clear();
    w.Int("Id", id);
    ASSERT_TRUE(writer->FindKey(false, w.Span(), w.Span(), 0, false, 0));
    ASSERT_EQ(writer->GetCurRecord(w.Span(), true), QUARIX_NONE);
    w.Int("Version", version).Int("Copia", version).Text("Texto", TextOf(id, version));
    writer->ModifyRecord(w.Span());
  };
  walker->SwitchToIndex(1);
  walker->SetToBegin();
  TRecordBuffer r(*walker);
  std::vector<std::int32_t> seen(kRecords + 1, 0);
  std::int32_t rows = 0;
  while (walker->GetNextRecord(r.Span()) == QUARIX_NONE) {
    const std::int32_t id = r.GetInt("Id");
    ++rows;
    seen[id] = r.GetInt("Version");
    EXPECT_EQ(r.GetText("Texto"), TextOf(id, seen[id]));
    if (id == 1000) {
      for (std::int32_t ahead : {1001, 1005, 1200}) rewrite(ahead, 2);
      w.Clear();
      w.Int("Id", 1300);
      ASSERT_TRUE(writer->FindKey(false, w.Span(), w.Span(), 0, false, 0));
      writer->DeleteRecord(w.Span(), false);
    }
    // The walker changes the records it stands on for a stretch, then
    // walks on among records another cursor changed meanwhile.
    if (id >= 2000 && id < 2100) {
      ASSERT_EQ(walker->GetCurRecord(r.Span(), true), QUARIX_NONE);
      r.Int("Version", 4).Int("Copia", 4).Text("Texto", TextOf(id, 4));
      walker->ModifyRecord(r.Span());
      if (id == 2050) rewrite(2150, 3);
    }
  }
  EXPECT_EQ(rows, kRecords - 1);
  EXPECT_EQ(seen[1000], 1);
  for (std::int32_t id : {1001, 1005, 1200}) EXPECT_EQ(seen[id], 2) << id;
  EXPECT_EQ(seen[1002], 1);
  EXPECT_EQ(seen[1300], 0) << "a deleted record was walked";
  EXPECT_EQ(seen[2150], 3);
  EXPECT_EQ(seen[kRecords], 1);
  TRecordBuffer check(*writer);
  for (std::int32_t id : {2000, 2099}) {
    check.Clear();
    check.Int("Id", id);
    ASSERT_TRUE(writer->FindKey(false, check.Span(), check.Span(), 0, false, 0));
    EXPECT_EQ(check.GetInt("Version"), 4) << id;
  }
}

// A filter judges the records as a reader of the table sees them, however
// they are read: changes of an open transaction or of an exclusive cursor
// that only the cache holds, records appended past the end of the file on
// disk, and an enciphered table's records deciphered.
struct TJudgeCase {
  const char* Name;
  bool Encrypted;
  enum { kCommitted, kTransaction, kExclusive } Mode;
};

TEST_F(ReadWindowsTest, AFilterJudgesEveryRecordAsAReaderOfTheTableSeesIt) {
  constexpr std::int32_t kRecords = 6000;
  const TJudgeCase cases[] = {{"committed", false, TJudgeCase::kCommitted},
                              {"enciphered", true, TJudgeCase::kCommitted},
                              {"open transaction", false, TJudgeCase::kTransaction},
                              {"enciphered, open transaction", true, TJudgeCase::kTransaction},
                              {"exclusive cursor", false, TJudgeCase::kExclusive}};
  int table = 0;
  for (const TJudgeCase& k : cases) {
    SCOPED_TRACE(k.Name);
    const std::string name = "Importes" + std::to_string(++table);
    TTableDefinition d = MakeDefinition(
        {{"Id", ftInteger}, {"Importe", ftInteger}, {"Texto", ftString, 80}}, {{"", {1}, true}});
    if (k.Encrypted) {
      d.Info.Encrypted = true;
      d.Password = "Cl4ve";
    }
    CreateTable(name, d);
    // What the filter must show: the amount of every record there is.
    std::vector<std::int32_t> amount(kRecords + 301, -1);
    {
      auto filler = Open(name, true);
      TRecordBuffer r(*filler);
      for (std::int32_t id = 1; id <= kRecords; ++id) {
        r.Clear();
        r.Int("Id", id).Int("Importe", id % 1000).Text("Texto", "asiento " + std::to_string(id));
        filler->AppendRecord(r.Span());
        amount[id] = id % 1000;
      }
    }
    auto c = Open(name, k.Mode == TJudgeCase::kExclusive);
    TRecordBuffer r(*c);
    if (k.Mode == TJudgeCase::kTransaction) directory->StartTransaction();
    if (k.Mode != TJudgeCase::kCommitted) {
      for (std::int32_t id = 100; id < 400; ++id) {
        r.Clear();
        r.Int("Id", id);
        ASSERT_TRUE(c->FindKey(false, r.Span(), r.Span(), 0, false, 0));
        ASSERT_EQ(c->GetCurRecord(r.Span(), true), QUARIX_NONE);
        r.Int("Importe", 900);
        c->ModifyRecord(r.Span());
        amount[id] = 900;
      }
      for (std::int32_t id = 3000; id < 3200; ++id) {
        r.Clear();
        r.Int("Id", id);
        ASSERT_TRUE(c->FindKey(false, r.Span(), r.Span(), 0, false, 0));
        c->DeleteRecord(r.Span(), false);
        amount[id] = -1;
      }
      for (std::int32_t id = kRecords + 1; id <= kRecords + 300; ++id) {
        r.Clear();
        r.Int("Id", id).Int("Importe", 999).Text("Texto", "nuevo");
        c->AppendRecord(r.Span());
        amount[id] = 999;
      }
    }
    std::vector<std::int32_t> expected;
    for (std::int32_t id = 1; id < static_cast<std::int32_t>(amount.size()); ++id)
      if (amount[id] > 500) expected.push_back(id);

    c->SwitchToIndex(0);
    TFilter* filter =
        c->AddFilter(nullptr, "Importe > 500", false, false, false, false, nullptr, true, nullptr);
    c->ActivateFilter(filter);
    EXPECT_EQ(c->GetRecordCount(), static_cast<std::int32_t>(expected.size()));
    std::vector<std::int32_t> shown;
    c->SetToBegin();
    while (c->GetNextRecord(r.Span()) == QUARIX_NONE) {
      shown.push_back(r.GetInt("Id"));
      EXPECT_EQ(r.GetInt("Importe"), amount[shown.back()]) << shown.back();
    }
    EXPECT_EQ(shown, expected);
    c->DropFilter(filter);
    if (k.Mode == TJudgeCase::kTransaction) directory->Rollback();
    c->CloseCursor(false);
  }
}

// A large cache keeps, past a walk, the records read before it and the ones
// the walk passed before the cache was full: the walk reuses the buffers it
// passed last. Another process's commit to any of them is what the next
// reads show, never the bytes the cache kept.
TEST_F(ReadWindowsTest, RecordsALargeCacheKeptPastAWalkShowAnotherProcesssCommit) {
  constexpr std::int32_t kRecords = 20000;
  constexpr std::int32_t kBlock = 300;
  constexpr std::int32_t kMiddle = kRecords / 2;
  constexpr std::int32_t kLast = kRecords - kBlock + 1;
  const TLargeCaches sizes;
  FillBook(kRecords);

  std::unique_ptr<TDataCursor> writer;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    if (command != 'c') return -1;
    return CommitVersion(d, writer, {1, kMiddle, kLast}, kBlock, 2);
  });
  ASSERT_TRUE(peer.Started());

  session->SetStrictChangeDetection(false);
  auto walker = Open("Libro");
  TRecordBuffer r(*walker);
  const std::vector<std::int32_t> looked = {kMiddle + 7, kLast + 3};
  const auto lookUp = [&](std::int32_t id) {
    walker->SwitchToIndex(0);
    r.Clear();
    r.Int("Id", id);
    EXPECT_TRUE(walker->FindKey(false, r.Span(), r.Span(), 0, false, 0)) << id;
    EXPECT_EQ(walker->GetCurRecord(r.Span(), false), QUARIX_NONE) << id;
    return r.GetInt("Version");
  };
  // Every record's version as a walk by date sees it; -1 for a torn one.
  const auto walk = [&] {
    walker->SwitchToIndex(1);
    return VersionsSeen(*walker, r, kRecords);
  };
  const auto changed = [&](std::int32_t id) {
    return id < 1 + kBlock || (id >= kMiddle && id < kMiddle + kBlock) || id >= kLast;
  };

  for (std::int32_t id : looked) ASSERT_EQ(lookUp(id), 1);
  std::vector<std::int32_t> seen = walk();
  ASSERT_EQ(std::count(seen.begin() + 1, seen.end(), 1), kRecords);
  // The records appended in order lie in the slots of their numbers. Kept
  // in the cache or not, the next reads must show the commit; kept, they
  // show whether the cache was asked at all.
  const TBufferedFile& data = walker->Table().DataFile();
  std::int32_t kept = 0;
  for (std::int32_t id = 1; id <= kRecords; ++id)
    if (changed(id) && data.PeekCached(static_cast<std::uint32_t>(id)) != nullptr) ++kept;
  EXPECT_GT(kept, kBlock) << "the cache should hold changed records past the walk";

  ASSERT_EQ(peer.Do('c'), 0);
  for (std::int32_t id : looked) EXPECT_EQ(lookUp(id), 2) << id;
  seen = walk();
  std::int32_t wrong = 0;
  for (std::int32_t id = 1; id <= kRecords; ++id)
    if (seen[id] != (changed(id) ? 2 : 1)) ++wrong;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(peer.Finish(), 0);
}

// The cache's size changes how a walk takes room (a small cache reuses the
// few buffers it passed last, a large one replaces old buffers it holds
// from earlier work) but never what the walk shows: with a record cache of
// a few KiB and with one of MiB, filled first by a walk in the other order,
// a walk by date shows another process's commit ahead of it whole, the
// records behind it as they were, and the same count.
TEST_F(ReadWindowsTest, AWalkShowsTheSameWithATinyAndALargeCacheWhenAnotherProcessCommitsAhead) {
  constexpr std::int32_t kRecords = 40000;
  constexpr std::int32_t kBlock = 500;
  FillBook(kRecords);
  struct TCase {
    const char* Name;
    std::int32_t DataBytes;
    std::int32_t At;  // the walk's record when the peer commits
    std::int32_t BehindFirst;
    std::int32_t AheadFirst;
  };
  const std::vector<TCase> cases = {{"tiny", 8 << 10, 12000, 3000, 30000},
                                    {"large", 3 << 20, 12000, 6000, 33000}};

  std::unique_ptr<TDataCursor> writer;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    const std::size_t at = static_cast<std::size_t>(command - '0');
    if (command < '0' || at >= cases.size()) return -1;
    return CommitVersion(d, writer, {cases[at].BehindFirst, cases[at].AheadFirst}, kBlock,
                         static_cast<std::int32_t>(at) + 2);
  });
  ASSERT_TRUE(peer.Started());
  session->SetStrictChangeDetection(false);

  std::vector<std::int32_t> version(kRecords + 1, 1);
  std::vector<std::int32_t> counts;
  for (std::size_t at = 0; at < cases.size(); ++at) {
    const TCase& c = cases[at];
    SCOPED_TRACE(c.Name);
    const TDataCacheSize size(c.DataBytes);
    auto walker = Open("Libro");
    // The large one is past what the processor's caches hold, where the
    // cache takes its victims with their memory asked for ahead.
    EXPECT_EQ(walker->Table().DataFile().ExceedsProcessorCaches(), c.DataBytes > (1 << 20));
    TRecordBuffer r(*walker);
    // Filled by a walk by Id, so that the walk by date finds a full cache.
    walker->SwitchToIndex(0);
    ASSERT_EQ(VersionsSeen(*walker, r, kRecords), [&] {
      std::vector<std::int32_t> v = version;
      v[0] = 0;
      return v;
    }());
    walker->SwitchToIndex(1);
    walker->SetToBegin();
    std::int32_t count = 0;
    std::int32_t wrong = 0;
    while (walker->GetNextRecord(r.Span()) == QUARIX_NONE) {
      const std::int32_t id = r.GetInt("Id");
      ++count;
      const std::int32_t seen = r.GetInt("Version");
      if (seen != r.GetInt("Copia") || r.GetText("Texto") != TextOf(id, seen)) {
        ++wrong;
      } else {
        std::int32_t expected = version[id];
        if (id > c.At && id >= c.AheadFirst && id < c.AheadFirst + kBlock)
          expected = static_cast<std::int32_t>(at) + 2;
        if (seen != expected) ++wrong;
      }
      if (id == c.At) ASSERT_EQ(peer.Do(static_cast<char>('0' + at)), 0);
    }
    EXPECT_EQ(wrong, 0);
    counts.push_back(count);
    for (std::int32_t first : {c.BehindFirst, c.AheadFirst})
      for (std::int32_t id = first; id < first + kBlock; ++id)
        version[id] = static_cast<std::int32_t>(at) + 2;
  }
  EXPECT_EQ(counts, std::vector<std::int32_t>(cases.size(), kRecords));
  EXPECT_EQ(peer.Finish(), 0);
}

// Inside a transaction a read window leaves the clean records the cache
// holds as they are. That is sound only because the transaction's start
// dropped what another process had committed to them: records kept from a
// walk before the transaction, and read again in windows inside it, show
// the commit, and so do the ones read after this process's own changes.
TEST_F(ReadWindowsTest, RecordsCachedBeforeATransactionShowAnotherProcesssCommitInsideIt) {
  constexpr std::int32_t kRecords = 20000;
  constexpr std::int32_t kBlock = 300;
  constexpr std::int32_t kMiddle = kRecords / 2;
  const TLargeCaches sizes;
  FillBook(kRecords);

  std::unique_ptr<TDataCursor> writer;
  std::int32_t version = 1;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    if (command != 'c') return -1;
    ++version;
    return CommitVersion(d, writer, {1, kMiddle}, kBlock, version);
  });
  ASSERT_TRUE(peer.Started());

  session->SetStrictChangeDetection(false);
  auto walker = Open("Libro");
  walker->SwitchToIndex(1);
  TRecordBuffer r(*walker);
  // Every record's version by a walk in date order; -1 for a torn one.
  const auto walk = [&] { return VersionsSeen(*walker, r, kRecords); };
  const auto inBlock = [&](std::int32_t id) {
    return id < 1 + kBlock || (id >= kMiddle && id < kMiddle + kBlock);
  };
  // Records of the blocks the next walk finds wrong: the peer's commits
  // number 2 and 3 give them the version of the commit.
  const auto wrong = [&](std::int32_t blockVersion) {
    const std::vector<std::int32_t> seen = walk();
    std::int32_t count = 0;
    for (std::int32_t id = 1; id <= kRecords; ++id)
      if (seen[id] != (inBlock(id) ? blockVersion : 1)) ++count;
    return count;
  };

  ASSERT_EQ(wrong(1), 0);
  const TBufferedFile& data = walker->Table().DataFile();
  std::int32_t kept = 0;
  for (std::int32_t id = 1; id <= kRecords; ++id)
    if (inBlock(id) && data.PeekCached(static_cast<std::uint32_t>(id)) != nullptr) ++kept;
  ASSERT_GT(kept, kBlock) << "the cache should hold records of the blocks past the walk";

  // Committed between the walk and the transaction.
  ASSERT_EQ(peer.Do('c'), 0);
  directory->StartTransaction();
  EXPECT_EQ(wrong(2), 0);
  // Walked again in the same transaction, from what the windows kept.
  EXPECT_EQ(wrong(2), 0);
  directory->Commit(false, true);

  // Committed after this process's own commit, and read in a transaction
  // that changes records among the peer's before walking.
  ASSERT_EQ(peer.Do('c'), 0);
  directory->StartTransaction();
  walker->SwitchToIndex(0);
  r.Clear();
  r.Int("Id", kMiddle + 1);
  ASSERT_TRUE(walker->FindKey(false, r.Span(), r.Span(), 0, false, 0));
  ASSERT_EQ(walker->GetCurRecord(r.Span(), true), QUARIX_NONE);
  EXPECT_EQ(r.GetInt("Version"), 3);
  walker->ModifyRecord(r.Text("Texto", TextOf(kMiddle + 1, 3)).Span());
  walker->SwitchToIndex(1);
  EXPECT_EQ(wrong(3), 0);
  directory->Commit(false, true);
  EXPECT_EQ(peer.Finish(), 0);
}

}  // namespace
}  // namespace quarix
