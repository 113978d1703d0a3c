// Sessions of one process each keep their own cache of a table. A commit by
// one of them must reach the others at once (changed, deleted and new
// records, a grown file, new index pages), dropping only what it wrote;
// a change by another process still drops everything. After a change of
// this process a session takes the headers the writer left rather than read
// them from the files.
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "cursor_test_helpers.h"
#include "engine/core/data_table_helpers.h"
#include "engine/core/error_codes.h"
#include "engine/core/os/storage_env.h"
#include "engine/core/storage/data_file.h"
#include "engine/core/storage/index_file.h"

namespace quarix {
namespace {

TTableDefinition Ledger(std::int32_t pageSize = 4096) {
  return MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 40}},
                        {{"", {1}, true}, {"Nombre", {2}, false}}, pageSize);
}

class SessionCachesTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable("Diario", Ledger());
    other = engine.CreateSession();
    QuickLockRetries(*other);
    // Every operation looks for a change (strict detection); the loose
    // default has a test of its own below.
    session->SetStrictChangeDetection(true);
    other->SetStrictChangeDetection(true);
    otherDirectory = other->OpenDataDirectory("Otra", folder.path());
    writer = Open("Diario");
    reader = Open("Diario", false, otherDirectory);
    for (int id = 1; id <= 300; ++id) Append(*writer, id, Name(id, "original"));
  }

  static std::string Name(int id, const std::string& what) {
    return what + " " + std::to_string(100000 + id);
  }
  // A name whose start differs from its neighbours', so that keys share
  // little and a few hundred fill many small pages.
  static std::string Scattered(int id, const std::string& what) {
    return std::to_string(1000000000u +
                          (static_cast<std::uint32_t>(id) * 2654435761u) % 1000000000u) +
           " " + what;
  }

  static void Append(TDataCursor& c, int id, const std::string& name) {
    TRecordBuffer r(c);
    r.Int("Id", id).Text("Nombre", name);
    c.AppendRecord(r.Span());
  }

  // Every record by the primary index, then the same through the name
  // index, which must hold exactly the same pairs.
  static std::map<int, std::string> Records(TDataCursor& c) {
    std::map<int, std::string> out;
    TRecordBuffer r(c);
    c.SwitchToIndex(0);
    c.SetToBegin();
    while (c.GetNextRecord(r.Span()) == QUARIX_NONE) out[r.GetInt("Id")] = r.GetText("Nombre");
    std::map<int, std::string> byName;
    c.SwitchToIndex(1);
    c.SetToBegin();
    std::string last;
    while (c.GetNextRecord(r.Span()) == QUARIX_NONE) {
      EXPECT_LE(last, r.GetText("Nombre"));
      last = r.GetText("Nombre");
      byName[r.GetInt("Id")] = last;
    }
    EXPECT_EQ(byName, out);
    EXPECT_EQ(c.GetRecordCount(), static_cast<std::int32_t>(out.size()));
    c.SwitchToIndex(0);
    return out;
  }

  static void Rewrite(TDataCursor& c, int id, const std::string& name) {
    TRecordBuffer r(c);
    r.Int("Id", id);
    c.SwitchToIndex(0);
    ASSERT_TRUE(c.FindKey(false, r.Span(), r.Span(), 0, false, 0));
    ASSERT_EQ(c.GetCurRecord(r.Span(), true), QUARIX_NONE);
    r.Text("Nombre", name);
    c.ModifyRecord(r.Span());
  }

  static void Delete(TDataCursor& c, int id) {
    TRecordBuffer r(c);
    r.Int("Id", id);
    c.SwitchToIndex(0);
    ASSERT_TRUE(c.FindKey(false, r.Span(), r.Span(), 0, false, 0));
    c.DeleteRecord(r.Span());
  }

  // The other process's cursor on the table, opened at its first command.
  static TDataCursor& PeerCursor(std::unique_ptr<TDataCursor>& cursor, TDataDirectory& d,
                                 const char* table) {
    if (!cursor) {
      cursor = std::make_unique<TDataCursor>(d);
      cursor->SetTableName(table);
      cursor->OpenCursor();
    }
    return *cursor;
  }

  // "Mayor", with small index pages so that a few hundred keys split many
  // of them, opened by both sessions, with records 1-300.
  void OpenSmallPages() {
    CreateTable("Mayor", Ledger(1024));
    smallWriter = Open("Mayor");
    smallReader = Open("Mayor", false, otherDirectory);
    for (int id = 1; id <= 300; ++id) Append(*smallWriter, id, Name(id, "original"));
  }

  // The records as OpenSmallPages writes them.
  static std::map<int, std::string> OriginalNames() {
    std::map<int, std::string> names;
    for (int id = 1; id <= 300; ++id) names[id] = Name(id, "original");
    return names;
  }

  // Takes and gives back the table's read lock, which is when a session
  // finds another's change; true when it found one.
  static bool CheckForChange(TDataCursor& c) {
    const bool changed = c.Table().ReadLock();
    c.Table().ReadUnlock();
    return changed;
  }

  struct THeaders {
    std::array<std::uint8_t, kDataHeaderSize> Data{};
    std::array<std::uint8_t, kIndexHeaderSize> Index{};
    bool operator==(const THeaders&) const = default;
  };
  static THeaders Headers(TDataCursor& c) {
    return {c.Table().GetDataHeaderImage(), c.Table().GetIndexHeaderImage()};
  }
  // The headers as a session that opens the table now reads them from the
  // files.
  THeaders DiskHeaders(const std::string& table) {
    TDataSession* fresh = engine.CreateSession();
    THeaders headers;
    {
      auto c = Open(table, false, fresh->OpenDataDirectory("Fresca", folder.path()));
      headers = Headers(*c);
    }
    engine.FreeSession(fresh);
    return headers;
  }

  TDataSession* other = nullptr;
  TDataDirectory* otherDirectory = nullptr;
  std::unique_ptr<TDataCursor> writer;
  std::unique_ptr<TDataCursor> reader;
  std::unique_ptr<TDataCursor> smallWriter;
  std::unique_ptr<TDataCursor> smallReader;
};

TEST_F(SessionCachesTest, ACommitOfOneSessionIsSeenByAnotherAtOnce) {
  std::map<int, std::string> model = OriginalNames();
  ASSERT_EQ(Records(*reader), model);

  const std::uint64_t indexPagesBefore = reader->Table().GetIndexPageCount();
  Rewrite(*writer, 5, Name(5, "cambiado"));
  model[5] = Name(5, "cambiado");
  // Renamed to sort first: its name key moves to another leaf.
  Rewrite(*writer, 250, Name(250, "a primero"));
  model[250] = Name(250, "a primero");
  Delete(*writer, 7);
  model.erase(7);
  Delete(*writer, 299);
  model.erase(299);
  for (int id = 301; id <= 1500; ++id) {
    Append(*writer, id, Name(id, "nuevo"));
    model[id] = Name(id, "nuevo");
  }
  EXPECT_EQ(Records(*reader), model);
  EXPECT_GT(reader->Table().GetIndexPageCount(), indexPagesBefore);
  TTreeCheck tree(*reader);
  tree.CheckIndex();
  reader->SwitchToIndex(1);
  tree.CheckIndex();
  tree.CheckFreePages(reader->Table());
  reader->SwitchToIndex(0);

  // And back the other way, through the slots the deletes freed.
  Append(*reader, 7, Name(7, "otra vez"));
  model[7] = Name(7, "otra vez");
  Rewrite(*reader, 1, Name(1, "del lector"));
  model[1] = Name(1, "del lector");
  EXPECT_EQ(Records(*writer), model);
}

// Without strict detection a read the caches can answer whole looks at no
// header; one of another session's commits must still show in it, as a
// server's client expects once the other client's commit was answered.
TEST_F(SessionCachesTest,
       ACommitOfOneSessionIsSeenByTheOthersNextCachedReadWithoutStrictDetection) {
  session->SetStrictChangeDetection(false);
  other->SetStrictChangeDetection(false);
  struct TCase {
    const char* what;
    std::function<void()> change;
    int id;
    std::optional<std::string> expected;
  };
  const std::vector<TCase> cases = {
      {"a changed record", [&] { Rewrite(*writer, 150, Name(150, "cambiado")); }, 150,
       Name(150, "cambiado")},
      {"a new key on a cached leaf", [&] { Append(*writer, 301, Name(301, "nuevo")); }, 301,
       Name(301, "nuevo")},
      {"a deleted record", [&] { Delete(*writer, 10); }, 10, std::nullopt},
      {"a record put where one was deleted", [&] { Append(*writer, 10, Name(10, "otra vez")); }, 10,
       Name(10, "otra vez")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Everything the lookup needs is cached: it reads no file.
    Records(*reader);
    TRecordBuffer r(*reader);
    r.Int("Id", c.id);
    reader->FindKey(false, r.Span(), r.Span(), 0, false, 0);
    c.change();
    r.Clear();
    r.Int("Id", c.id);
    const bool found = reader->FindKey(false, r.Span(), r.Span(), 0, false, 0);
    ASSERT_EQ(found, c.expected.has_value());
    if (found) EXPECT_EQ(r.GetText("Nombre"), *c.expected);
  }
}

// After another session's change a lookup of one key finds it from the
// root; a miss that is not asked for the nearest key leaves the cursor on
// the record it stood on, found at that record's new place, and within a
// range a key below it takes the cursor to the range's first record. Each
// lands where it would have had the reader seen the change beforehand.
TEST_F(SessionCachesTest, ALookupAfterAnotherSessionsChangeLandsWhereTheChangedTableSays) {
  OpenSmallPages();
  for (int id = 61; id <= 80; ++id) Delete(*smallWriter, id);
  struct TCase {
    const char* what;
    int key;
    bool nearest;
    bool ranged;
    bool found;
    int standsOn;
  };
  const TCase cases[] = {
      {"a key there", 40, false, false, true, 40},
      {"a key not there", 70, false, false, false, 150},
      {"the nearest to a key not there", 70, true, false, false, 81},
      {"a key below the range", 30, false, true, false, 100},
  };
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.what);
    smallReader->SwitchToIndex(0);
    if (c.ranged) {
      TRecordBuffer low(*smallReader), high(*smallReader);
      low.Int("Id", 100);
      high.Int("Id", 200);
      smallReader->SetRange(false, low.Span(), 1, high.Span(), 1);
    }
    TRecordBuffer r(*smallReader);
    r.Int("Id", 150);
    ASSERT_TRUE(smallReader->FindKey(false, r.Span(), r.Span(), 0, false, 0));
    // Pages split and merge all over the tree, so that the reader's place
    // moves.
    for (int id = 85 + 10 * i; id <= 89 + 10 * i; ++id) Delete(*smallWriter, id);
    for (int id = 1; id <= 300; ++id) Append(*smallWriter, 1000 * (i + 1) + id, Scattered(id, "x"));
    r.Clear();
    r.Int("Id", c.key);
    EXPECT_EQ(smallReader->FindKey(false, r.Span(), r.Span(), 0, c.nearest, 0), c.found);
    TRecordBuffer current(*smallReader);
    ASSERT_EQ(smallReader->GetCurRecord(current.Span(), false), QUARIX_NONE);
    EXPECT_EQ(current.GetInt("Id"), c.standsOn);
    ASSERT_EQ(smallReader->GetNextRecord(current.Span()), QUARIX_NONE);
    EXPECT_GT(current.GetInt("Id"), c.standsOn);
    if (c.ranged) smallReader->ResetRange();
  }
}

TEST_F(SessionCachesTest, AChangeOfThisProcessDropsOnlyTheBuffersItWrote) {
  Records(*reader);
  const std::uint32_t cachedRecords = reader->Table().DataFile().GetCacheCount();
  const std::uint32_t cachedPages = reader->Table().IndexFile().GetCacheCount();
  ASSERT_GT(cachedRecords, 100u);
  Rewrite(*writer, 150, Name(150, "cambiado"));
  ASSERT_TRUE(CheckForChange(*reader));
  // The record, not the whole cache; the few pages its keys live on are
  // taken over as the writer left them.
  EXPECT_EQ(reader->Table().DataFile().GetCacheCount(), cachedRecords - 1);
  EXPECT_EQ(reader->Table().IndexFile().GetCacheCount(), cachedPages);
  EXPECT_EQ(Records(*reader).at(150), Name(150, "cambiado"));
}

// Reads of a whole header: every header is 512 bytes at the start of its
// file, while the change count alone is a read of 4.
class THeaderReads : public TStorageEnv {
 public:
  THeaderReads() { SetStorageEnv(this); }
  ~THeaderReads() override { SetStorageEnv(nullptr); }
  std::int32_t Read(TOSFileHandle file, std::int64_t offset, void* buffer,
                    std::uint32_t count) override {
    if (offset == 0 && count == 512) ++count_;
    return TStorageEnv::Read(file, offset, buffer, count);
  }
  int Take() { return count_.exchange(0); }

 private:
  std::atomic<int> count_{0};
};

TEST_F(SessionCachesTest, AChangeOfThisProcessHandsTheWritersHeadersToTheOthers) {
  OpenSmallPages();
  TDataCursor& writer = *smallWriter;
  TDataCursor& reader = *smallReader;
  std::map<int, std::string> model = OriginalNames();
  ASSERT_EQ(Records(reader), model);
  const std::uint32_t pagesBefore = reader.Table().GetIndexPageCount();
  const std::uint64_t sizeBefore = reader.Table().GetDataFileSize();
  THeaderReads reads;
  // Each step commits a few times and the reader looks once: it must take
  // the headers without reading them, and they must be those on disk.
  auto look = [&](const std::string& step) {
    SCOPED_TRACE(step);
    reads.Take();
    ASSERT_TRUE(CheckForChange(reader));
    EXPECT_EQ(reads.Take(), 0);
    EXPECT_TRUE(Headers(reader) == DiskHeaders("Mayor"));
  };
  // Appends that grow the file and split index pages.
  for (int id = 301; id <= 1500; ++id) {
    Append(writer, id, Scattered(id, "nuevo"));
    model[id] = Scattered(id, "nuevo");
    if (id % 60 == 0) look("alta " + std::to_string(id));
  }
  EXPECT_GT(reader.Table().GetIndexPageCount(), pagesBefore);
  EXPECT_GT(reader.Table().GetDataFileSize(), sizeBefore);
  // Deletes that move the free lists.
  const std::int32_t freeBefore = reader.Table().DataFile().Image().Header.FreeRecordHead;
  for (int id = 400; id < 1000; ++id) {
    Delete(writer, id);
    model.erase(id);
    if (id % 60 == 0) look("baja " + std::to_string(id));
  }
  EXPECT_NE(reader.Table().DataFile().Image().Header.FreeRecordHead, freeBefore);
  EXPECT_EQ(Records(reader), model);
  TTreeCheck tree(reader);
  tree.CheckIndex();
  reader.SwitchToIndex(1);
  tree.CheckIndex();
  tree.CheckFreePages(reader.Table());
  reader.SwitchToIndex(0);

  // The reader fills the freed slots; the writer takes its headers.
  for (int id = 400; id < 450; ++id) {
    Append(reader, id, Name(id, "otra vez"));
    model[id] = Name(id, "otra vez");
  }
  reads.Take();
  EXPECT_EQ(Records(writer), model);
  EXPECT_EQ(reads.Take(), 0);
}

// Reads of one index page of "Mayor" (1,024 bytes; the index file reads a
// page at a time).
class TPageReads : public TStorageEnv {
 public:
  TPageReads() { SetStorageEnv(this); }
  ~TPageReads() override { SetStorageEnv(nullptr); }
  std::int32_t Read(TOSFileHandle file, std::int64_t offset, void* buffer,
                    std::uint32_t count) override {
    if (count == 1024) ++count_;
    return TStorageEnv::Read(file, offset, buffer, count);
  }
  int Take() { return count_.exchange(0); }

 private:
  std::atomic<int> count_{0};
};

// The name of a record one character shorter: its keys keep their place
// among their neighbours and take less room, so that no page splits.
std::string Shortened(int id) {
  const std::string name = "original " + std::to_string(100000 + id);
  return name.substr(0, name.size() - 1);
}

// The pages a session wrote reach the other, which had them cached, as the
// writer left them, with no read of the index file. Whoever changes one of
// them afterwards changes a copy: each session sees exactly the commits it
// caught up with.
TEST_F(SessionCachesTest, AChangeOfThisProcessHandsTheWrittenPagesOverUnread) {
  OpenSmallPages();
  std::map<int, std::string> model = OriginalNames();
  ASSERT_EQ(Records(*smallReader), model);
  ASSERT_EQ(Records(*smallWriter), model);
  TPageReads reads;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    // The two sessions take turns, each changing pages the other took.
    TDataCursor& from = round % 2 == 0 ? *smallWriter : *smallReader;
    TDataCursor& to = round % 2 == 0 ? *smallReader : *smallWriter;
    TDataDirectory& toDirectory = round % 2 == 0 ? *otherDirectory : *directory;
    std::vector<int> ids;
    for (int id = 5 + round; id <= 300; id += 41) {
      Rewrite(from, id, Shortened(id));
      model[id] = Shortened(id);
      ids.push_back(id);
    }
    reads.Take();
    ASSERT_TRUE(CheckForChange(to));
    EXPECT_EQ(Records(to), model);
    EXPECT_EQ(reads.Take(), 0);
    // The session that took the pages changes them again inside a
    // transaction, which keeps them in its cache until the commit: the
    // writer, whose cache holds the very same pages, must not see the
    // change before.
    const std::map<int, std::string> committed = model;
    toDirectory.StartTransaction();
    for (int id : ids) {
      Rewrite(to, id, "otra " + std::to_string(id));
      model[id] = "otra " + std::to_string(id);
    }
    EXPECT_EQ(Records(from), committed);
    toDirectory.Commit(false, true);
    ASSERT_TRUE(CheckForChange(from));
    EXPECT_EQ(Records(from), model);
  }
  for (TDataCursor* c : {smallWriter.get(), smallReader.get()}) {
    TTreeCheck tree(*c);
    tree.CheckIndex();
    c->SwitchToIndex(1);
    tree.CheckIndex();
    c->SwitchToIndex(0);
  }
  EXPECT_TRUE(Headers(*smallReader) == DiskHeaders("Mayor"));
}

// A session that waited while hundreds of commits went by (a server
// connection queued for the write lock behind many others) still drops
// only what they wrote and takes the pages and headers the writer left:
// exactly the committed state, with no read of the index.
TEST_F(SessionCachesTest, ASessionHundredsOfCommitsBehindTakesWhatTheyWroteUnread) {
  OpenSmallPages();
  std::map<int, std::string> model = OriginalNames();
  ASSERT_EQ(Records(*smallReader), model);
  ASSERT_EQ(Records(*smallWriter), model);
  TPageReads reads;
  // Records whose names go back and forth between two forms that keep
  // their keys on their pages, so that no page splits and every page read
  // could only be one not handed over; each change a commit of its own,
  // 648 in all. The last form differs from the one the other session holds.
  const std::vector<int> ids{5, 46, 87, 128, 169, 210, 251, 292};
  auto changes = [&](TDataCursor& c, bool shortenFirst) {
    for (int round = 0; round < 81; ++round) {
      for (int id : ids) {
        const std::string name =
            (round % 2 == 0) == shortenFirst ? Shortened(id) : Name(id, "original");
        Rewrite(c, id, name);
        model[id] = name;
      }
    }
  };
  changes(*smallWriter, true);
  reads.Take();
  ASSERT_TRUE(CheckForChange(*smallReader));
  EXPECT_EQ(Records(*smallReader), model);
  EXPECT_EQ(reads.Take(), 0);
  EXPECT_TRUE(Headers(*smallReader) == DiskHeaders("Mayor"));
  // And the writer, as far behind the other's commits.
  changes(*smallReader, false);
  reads.Take();
  ASSERT_TRUE(CheckForChange(*smallWriter));
  EXPECT_EQ(Records(*smallWriter), model);
  EXPECT_EQ(reads.Take(), 0);
  TTreeCheck tree(*smallWriter);
  tree.CheckIndex();
  smallWriter->SwitchToIndex(1);
  tree.CheckIndex();
  smallWriter->SwitchToIndex(0);
}

// A transaction's changes, and a rolled-back one's, seen from another
// session that holds every page they touch: the commit reaches it as an
// automatic one does, its pages and headers taken from the writer with no
// read of the index; the roll-back leaves it nothing to take, and the next
// automatic commit brings only itself.
TEST_F(SessionCachesTest, ATransactionReachesTheOtherSessionsOnlyAsCommitted) {
  OpenSmallPages();
  std::map<int, std::string> model = OriginalNames();
  ASSERT_EQ(Records(*smallReader), model);
  TPageReads reads;
  // Keys that keep their pages, so that a page the reader reads could
  // only be one it was not handed.
  const auto change = [&](int first) {
    for (int id = first; id <= 300; id += 37) {
      Rewrite(*smallWriter, id, Shortened(id));
      model[id] = Shortened(id);
    }
    Delete(*smallWriter, first + 1);
    model.erase(first + 1);
  };
  // A directory-wide transaction and one over the table alone.
  const std::vector<std::string> tables{"Mayor"};
  for (const std::vector<std::string>* only :
       {static_cast<const std::vector<std::string>*>(nullptr), &tables}) {
    SCOPED_TRACE(only == nullptr ? "directorio" : "tabla");
    const std::map<int, std::string> before = model;
    directory->StartTransaction(false, only);
    change(only == nullptr ? 3 : 8);
    EXPECT_EQ(Records(*smallReader), before);
    directory->Rollback();
    model = before;
    reads.Take();
    EXPECT_FALSE(CheckForChange(*smallReader));
    EXPECT_EQ(Records(*smallReader), model);
    EXPECT_EQ(reads.Take(), 0);
    EXPECT_EQ(Records(*smallWriter), model);

    directory->StartTransaction(false, only);
    change(only == nullptr ? 5 : 12);
    EXPECT_EQ(Records(*smallReader), before);
    directory->Commit(false, true);
    reads.Take();
    ASSERT_TRUE(CheckForChange(*smallReader));
    EXPECT_EQ(Records(*smallReader), model);
    EXPECT_EQ(reads.Take(), 0);

    // An automatic commit after the transaction ended, which a count left
    // from it would name wrongly.
    const int id = only == nullptr ? 10 : 11;
    Rewrite(*smallWriter, id, Shortened(id));
    model[id] = Shortened(id);
    ASSERT_TRUE(CheckForChange(*smallReader));
    EXPECT_EQ(Records(*smallReader), model);
    EXPECT_EQ(reads.Take(), 0);
    EXPECT_TRUE(Headers(*smallReader) == DiskHeaders("Mayor"));
  }
  TTreeCheck tree(*smallReader);
  tree.CheckIndex();
  smallReader->SwitchToIndex(1);
  tree.CheckIndex();
  smallReader->SwitchToIndex(0);
}

// Sessions of one process on threads, as the server runs them, appending
// and rewriting records of one table: each finds its own writes at once,
// only states that were committed of the others', and in the end all hold
// exactly what was written.
TEST_F(SessionCachesTest, SessionsOnThreadsWritingOneTableEndWithExactlyWhatWasWritten) {
  OpenSmallPages();
  smallReader.reset();
  // The threads wait for each other's table locks as the server's do.
  TDataEngine& settings = GetEngine();
  settings.TableReadLockRetryCount = settings.TableWriteLockRetryCount =
      settings.TableTransLockRetryCount = 32768;
  constexpr int kThreads = 4;
  constexpr int kAppends = 120;
  auto id = [](int thread, int k) { return 1000 * (thread + 1) + k; };
  // Every name a record of a thread ever has: appended scattered, some
  // rewritten once.
  auto appended = [](int n) { return Scattered(n, "hilo"); };
  auto rewritten = [](int n) { return Name(n, "otra"); };
  std::vector<TDataSession*> sessions;
  std::vector<std::unique_ptr<TDataCursor>> cursors;
  for (int t = 0; t < kThreads; ++t) {
    TDataSession* s = engine.CreateSession();
    s->SetStrictChangeDetection(true);
    sessions.push_back(s);
    cursors.push_back(Open("Mayor", false, s->OpenDataDirectory("Hilo", folder.path())));
  }
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      TDataCursor& c = *cursors[t];
      auto name = [&](int n) -> std::optional<std::string> {
        TRecordBuffer r(c);
        r.Int("Id", n);
        c.SwitchToIndex(0);
        if (!c.FindKey(false, r.Span(), r.Span(), 0, false, 0)) return std::nullopt;
        if (c.GetCurRecord(r.Span(), false) != QUARIX_NONE) return std::nullopt;
        return r.GetText("Nombre");
      };
      try {
        for (int k = 1; k <= kAppends; ++k) {
          Append(c, id(t, k), appended(id(t, k)));
          if (k % 6 == 0) Rewrite(c, id(t, k / 2), rewritten(id(t, k / 2)));
          // Its own last append, and the record of another thread: absent,
          // or with a name that thread wrote.
          if (name(id(t, k)) != appended(id(t, k)))
            throw std::runtime_error("own record " + std::to_string(id(t, k)));
          const int other = id((t + k) % kThreads, k);
          const auto seen = name(other);
          if (seen && *seen != appended(other) && *seen != rewritten(other))
            throw std::runtime_error("record " + std::to_string(other) + " reads " + *seen);
        }
      } catch (const std::exception& e) {
        failures[t] = e.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;

  std::map<int, std::string> model;
  for (int n = 1; n <= 300; ++n) model[n] = Name(n, "original");
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 1; k <= kAppends; ++k) model[id(t, k)] = appended(id(t, k));
    for (int k = 6; k <= kAppends; k += 6) model[id(t, k / 2)] = rewritten(id(t, k / 2));
  }
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(Records(*cursors[t]), model);
    TTreeCheck tree(*cursors[t]);
    tree.CheckIndex();
    cursors[t]->SwitchToIndex(1);
    tree.CheckIndex();
    cursors[t]->SwitchToIndex(0);
  }
  EXPECT_EQ(Records(*smallWriter), model);
  cursors.clear();
  for (TDataSession* s : sessions) engine.FreeSession(s);
}

// Pages this process wrote before another process changed the same pages
// never reach a session: it reads what the other process left. Pages this
// process writes after it has seen that change pass again.
TEST_F(SessionCachesTest, PagesWrittenBeforeAnotherProcesssChangeAreReadFromTheFile) {
  OpenSmallPages();
  TDataCursor& writer = *smallWriter;
  TDataCursor& reader = *smallReader;
  // The other process rewrites record 21 ('a') or 23 ('b').
  std::unique_ptr<TDataCursor> peerCursor;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    PeerCursor(peerCursor, d, "Mayor");
    Rewrite(*peerCursor, command == 'a' ? 21 : 23, "de fuera");
    return 0;
  });
  ASSERT_TRUE(peer.Started());
  std::map<int, std::string> model = OriginalNames();
  ASSERT_EQ(Records(reader), model);
  ASSERT_EQ(Records(writer), model);
  TPageReads reads;
  auto rewrite = [&](int id) {
    Rewrite(writer, id, Shortened(id));
    model[id] = Shortened(id);
  };
  auto look = [&](const std::string& step, bool unread) {
    SCOPED_TRACE(step);
    reads.Take();
    ASSERT_TRUE(CheckForChange(reader));
    EXPECT_EQ(Records(reader), model);
    if (unread)
      EXPECT_EQ(reads.Take(), 0);
    else
      EXPECT_GT(reads.Take(), 0);
  };

  rewrite(20);
  look("this process", true);
  // The other process changes the leaves the writer just wrote; the writer
  // reads them and writes them again.
  ASSERT_EQ(peer.Do('a'), 0);
  model[21] = "de fuera";
  rewrite(22);
  look("the other process in between", false);
  // Both sessions have seen the other process's change: the writer's
  // pages, which hold it, pass.
  ASSERT_EQ(peer.Do('b'), 0);
  model[23] = "de fuera";
  ASSERT_TRUE(CheckForChange(reader));
  ASSERT_EQ(Records(reader), model);
  rewrite(24);
  look("after the other process", true);
  TTreeCheck tree(reader);
  tree.CheckIndex();
  reader.SwitchToIndex(1);
  tree.CheckIndex();
  reader.SwitchToIndex(0);
  EXPECT_EQ(peer.Finish(), 0);
}

TEST_F(SessionCachesTest, AChangeOfAnotherProcessStillDropsEverything) {
  // The other process rewrites a record named by its command's letter:
  // 'a' record 1, 'b' record 2.
  std::unique_ptr<TDataCursor> peerCursor;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    PeerCursor(peerCursor, d, "Diario");
    const int id = command - 'a' + 1;
    TRecordBuffer r(*peerCursor);
    r.Int("Id", id);
    if (!peerCursor->FindKey(false, r.Span(), r.Span(), 0, false, 0)) return -1;
    if (peerCursor->GetCurRecord(r.Span(), true) != QUARIX_NONE) return -2;
    r.Text("Nombre", Name(id, "de fuera"));
    peerCursor->ModifyRecord(r.Span());
    return 0;
  });
  ASSERT_TRUE(peer.Started());

  Records(*reader);
  ASSERT_EQ(peer.Do('a'), 0);
  ASSERT_TRUE(CheckForChange(*reader));
  EXPECT_EQ(reader->Table().DataFile().GetCacheCount(), 0u);
  EXPECT_EQ(reader->Table().IndexFile().GetCacheCount(), 0u);
  EXPECT_EQ(Records(*reader).at(1), Name(1, "de fuera"));

  // A change of the other process between two of this one's: the reader
  // missed all three and must not trust the journal of this process for
  // any of them.
  Rewrite(*writer, 10, Name(10, "aqui"));
  ASSERT_EQ(peer.Do('b'), 0);
  Rewrite(*writer, 11, Name(11, "aqui"));
  const std::map<int, std::string> seen = Records(*reader);
  EXPECT_EQ(seen.at(2), Name(2, "de fuera"));
  EXPECT_EQ(seen.at(10), Name(10, "aqui"));
  EXPECT_EQ(seen.at(11), Name(11, "aqui"));
  EXPECT_EQ(peer.Finish(), 0);
}

TEST_F(SessionCachesTest, HeadersPassOnlyBetweenSessionsThatSawEveryChangeOfAnotherProcess) {
  // The other process appends a batch of 400 records for each command
  // ('a' from 2001, 'b' from 2401), which split many index pages.
  OpenSmallPages();
  TDataCursor& writer = *smallWriter;
  TDataCursor& reader = *smallReader;
  std::unique_ptr<TDataCursor> peerCursor;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    PeerCursor(peerCursor, d, "Mayor");
    const int first = 2001 + (command - 'a') * 400;
    for (int id = first; id < first + 400; ++id) Append(*peerCursor, id, Scattered(id, "de fuera"));
    return 0;
  });
  ASSERT_TRUE(peer.Started());
  std::map<int, std::string> model = OriginalNames();
  auto peerBatch = [&](char command) {
    ASSERT_EQ(peer.Do(command), 0);
    const int first = 2001 + (command - 'a') * 400;
    for (int id = first; id < first + 400; ++id) model[id] = Scattered(id, "de fuera");
  };
  auto sound = [&](TDataCursor& c) {
    EXPECT_EQ(Records(c), model);
    TTreeCheck tree(c);
    tree.CheckIndex();
    c.SwitchToIndex(1);
    tree.CheckIndex();
    tree.CheckFreePages(c.Table());
    c.SwitchToIndex(0);
  };

  // This process writes, then the other one grows both indexes.
  Rewrite(writer, 3, Name(3, "aqui"));
  model[3] = Name(3, "aqui");
  ASSERT_EQ(Records(reader), model);
  const std::uint32_t pages = writer.Table().GetIndexPageCount();
  peerBatch('a');
  // The reader reads the other process's headers from the files and then
  // writes; the writer, which has seen the other's change as well, takes the
  // reader's headers, which hold it.
  ASSERT_TRUE(CheckForChange(reader));
  ASSERT_TRUE(CheckForChange(writer));
  EXPECT_GT(writer.Table().GetIndexPageCount(), pages);
  Rewrite(reader, 4, Name(4, "del lector"));
  model[4] = Name(4, "del lector");
  {
    THeaderReads reads;
    ASSERT_TRUE(CheckForChange(writer));
    EXPECT_EQ(reads.Take(), 0);
  }
  EXPECT_TRUE(Headers(writer) == DiskHeaders("Mayor"));
  sound(writer);

  // A session that missed the other process's change must read the files,
  // even when this process wrote last.
  peerBatch('b');
  Rewrite(writer, 5, Name(5, "aqui"));
  model[5] = Name(5, "aqui");
  {
    THeaderReads reads;
    ASSERT_TRUE(CheckForChange(reader));
    EXPECT_GT(reads.Take(), 0);
  }
  EXPECT_TRUE(Headers(reader) == DiskHeaders("Mayor"));
  sound(reader);
  EXPECT_EQ(peer.Finish(), 0);
}

}  // namespace
}  // namespace quarix
