// A write that fails in the middle of an append, a commit, an exclusive
// load or an exclusive close, for each reason a disk gives: it fills up,
// the quota is spent, the file size limit is reached, an I/O error, an
// fsync that fails; on a disk with room or with none. Each write (or fsync)
// of each file of the table is made the failing one in turn. After each,
// the failed operation has raised the write error, the same session goes on
// working once the fault is gone, and a fresh process finds a sound table
// with every committed row exactly once by each index, and appends to it.
// An exclusive table whose process goes without the fault ever lifting is
// left as it last stood whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/util/scope_exit.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "tests/engine/core/disk_full_env.h"
#include "tests/engine/core/small_disk.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace quarix {
namespace {

namespace fs = std::filesystem;

using testing::TDiskFullEnv;
using testing::TSmallDisk;
using testing::TWriteFault;

constexpr const char* kNoSpace = "no queda espacio en el disco";

enum class TOperation { Append, Commit, ExclusiveLoad, ExclusiveClose };

constexpr int kBase = 300;
constexpr int kBatch = 24;
constexpr int kAppendedRows = 4;
// Enough rows for an exclusive cursor's small cache to write as it goes.
constexpr int kLoadRows = 64;

struct TFaultCase {
  TOperation Op;
  TWriteFault Fault;
  // The disk reports room to spare, as a quota or a broken disk does.
  bool Roomy;
  bool Blobs;
};

std::string NameOf(int id) { return "Cliente " + std::to_string((id * 7919) % 1009); }

// Rows held by the table before the operation, and after it the rows it
// added, when it went through.
int BatchOf(TOperation op) { return op == TOperation::ExclusiveLoad ? kLoadRows : kBatch; }

TTableDefinition Journal(bool blobs) {
  if (!blobs)
    return MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 40}},
                          {{"", {1}, true}, {"PorNombre", {2}}});
  return MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 40}, {"Memo", ftBlob, 0, fstMemo}},
                        {{"", {1}, true}, {"PorNombre", {2}}});
}

void Append(TDataCursor& c, int id) {
  TRecordBuffer r(c);
  r.Int("Id", id).Text("Nombre", NameOf(id));
  const bool blobs = c.Table().GetBlobFieldCount() > 0;
  // Every third row carries a BLOB, so the BLOB file is written too.
  const bool withMemo = blobs && id % 3 == 0;
  const int memo = withMemo ? c.FieldDescByName("Memo").FieldNo : 0;
  if (withMemo) {
    const std::vector<std::uint8_t> text(700 + id % 200, static_cast<std::uint8_t>('a' + id % 26));
    c.Blobs().OpenBlob(memo, r.Span(), false, false, kBlobOpenWrite);
    c.Blobs().PutBlob(memo, r.Span(), false, text, 0);
  }
  c.AppendRecord(r.Span());
  if (withMemo) c.Blobs().FreeBlob(memo, r.Span(), false);
}

// What a fresh process finds: the Ids by each index, in order, whether
// verify called the table sound, and whether a row appended then reads back.
struct TFound {
  std::vector<std::int32_t> ByPrimary;
  std::vector<std::int32_t> ByName;
  bool Sound = false;
  bool Opened = false;
  bool Appended = false;
};

// Writes the numbers down the pipe and leaves the child.
[[noreturn]] void SendAndExit(int fd, const std::vector<std::int32_t>& message) {
  const auto* p = reinterpret_cast<const char*>(message.data());
  std::size_t left = message.size() * sizeof(std::int32_t);
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  _exit(0);
}

std::vector<std::int32_t> Receive(int fd, pid_t child) {
  std::vector<char> bytes;
  char chunk[4096];
  ssize_t n = 0;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  close(fd);
  int status = 0;
  waitpid(child, &status, 0);
  std::vector<std::int32_t> message(bytes.size() / sizeof(std::int32_t));
  if (!message.empty())
    std::memcpy(message.data(), bytes.data(), message.size() * sizeof(std::int32_t));
  return message;
}

// Reads the table in a child process, which shares nothing with this
// one's caches or file objects, and appends a row with the given Id (none
// for 0).
TFound ReadFresh(const std::string& path, std::int32_t appendId) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    std::vector<std::int32_t> out;
    std::vector<std::int32_t> byName;
    std::int32_t opened = 0;
    std::int32_t sound = 0;
    std::int32_t appended = 0;
    try {
      ConfigureTestEngine();
      TDataEngine fresh;
      fresh.LoadLocales();
      TDataSession* s = fresh.CreateSession();
      TDataDirectory* d = s->OpenDataDirectory("Nuevo", path);
      {
        TDataCursor c(*d);
        c.SetTableName("Diario");
        c.OpenCursor();
        opened = 1;
        TRecordBuffer r(c);
        c.SetToBegin();
        while (c.GetNextRecord(r.Span()) == QUARIX_NONE) out.push_back(r.GetInt("Id"));
        c.SetIndexName("PorNombre");
        c.SetToBegin();
        while (c.GetNextRecord(r.Span()) == QUARIX_NONE) byName.push_back(r.GetInt("Id"));
        c.CloseCursor(false);
      }
      {
        TDataCursor v(*d);
        v.SetTableName("Diario");
        v.SetExclusive(true);
        sound = TTableMaintenance::For(v)->RepairTable(true) ? 1 : 0;
      }
      if (sound != 0 && appendId != 0) {
        TDataCursor c(*d);
        c.SetTableName("Diario");
        c.OpenCursor();
        const std::int32_t before = c.GetRecordCount();
        Append(c, appendId);
        TRecordBuffer r(c);
        c.SetToEnd();
        appended = c.GetRecordCount() == before + 1 && c.GetPriorRecord(r.Span()) == QUARIX_NONE &&
                           r.GetInt("Id") == appendId
                       ? 1
                       : 0;
        c.CloseCursor(false);
      }
    } catch (...) {
    }
    std::vector<std::int32_t> message = {opened, sound, appended,
                                         static_cast<std::int32_t>(out.size())};
    message.insert(message.end(), out.begin(), out.end());
    message.push_back(static_cast<std::int32_t>(byName.size()));
    message.insert(message.end(), byName.begin(), byName.end());
    SendAndExit(fds[1], message);
  }
  close(fds[1]);
  const std::vector<std::int32_t> message = Receive(fds[0], child);
  TFound found;
  std::size_t at = 0;
  auto next = [&]() { return at < message.size() ? message[at++] : 0; };
  found.Opened = next() != 0;
  found.Sound = next() != 0;
  found.Appended = next() != 0;
  for (std::int32_t count = next(); count > 0; --count) found.ByPrimary.push_back(next());
  for (std::int32_t count = next(); count > 0; --count) found.ByName.push_back(next());
  return found;
}

// Every committed row once by either index, in a sound table that takes a
// new row.
void ExpectFound(const std::string& path, std::vector<std::int32_t> committed) {
  const TFound found = ReadFresh(path, 99999);
  EXPECT_TRUE(found.Opened);
  EXPECT_TRUE(found.Sound);
  EXPECT_TRUE(found.Appended);
  std::sort(committed.begin(), committed.end());
  EXPECT_EQ(found.ByPrimary, committed)
      << found.ByPrimary.size() << " rows found, " << committed.size() << " committed";
  std::vector<std::int32_t> byName = found.ByName;
  std::sort(byName.begin(), byName.end());
  EXPECT_EQ(byName, committed);
}

class DiskFullTest : public CursorTest {
 protected:
  void SetUp() override { SetUpTable(true); }
  void SetUpTable(bool blobs) {
    CursorTest::SetUp();
    CreateTable("Diario", Journal(blobs));
    {
      auto c = Open("Diario");
      for (int id = 1; id <= kBase; ++id) Append(*c, id);
      c->CloseCursor(false);
    }
    directory->CloseIdleTables();
    for (const char* ext : Files())
      fs::copy_file(File(ext), File(ext) + ".orig", fs::copy_options::overwrite_existing);
  }
  void TearDown() override { SetStorageEnv(nullptr); }

  std::vector<const char*> Files() const {
    if (fs::exists(File(".blb"))) return {".dat", ".idx", ".blb"};
    return {".dat", ".idx"};
  }
  std::string File(const char* ext) const { return folder.path() + "/Diario" + ext; }

  void Restore() {
    for (const char* ext : Files())
      fs::copy_file(File(ext) + ".orig", File(ext), fs::copy_options::overwrite_existing);
  }

  // The error a failed operation raised must be the write error, naming the
  // table and the full disk only when the disk was full.
  static void ExpectWriteError(const EQuarixEngineError& e, TWriteFault fault) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_WRITEERR) << e.what();
    EXPECT_NE(std::string(e.what()).find("'Diario'"), std::string::npos) << e.what();
    const bool noSpace = fault == TWriteFault::DiskFull || fault == TWriteFault::Quota;
    EXPECT_EQ(std::string(e.what()).find(kNoSpace) != std::string::npos, noSpace) << e.what();
  }

  // The operation itself, up to the failing write; answers whether it
  // failed. In an exclusive load the rows appended before the failure are
  // in committed, and next names the row the failure refused.
  static bool Operate(TDataDirectory* d, std::unique_ptr<TDataCursor>& c, const TFaultCase& k,
                      TDiskFullEnv& env, const std::string& ext, std::uint64_t nth,
                      std::vector<std::int32_t>& committed, int& next) {
    const int first = kBase + 1;
    const int last = kBase + BatchOf(k.Op);
    next = first;
    try {
      switch (k.Op) {
        case TOperation::Append:
          env.FailAt(k.Fault, ext, nth);
          // A few rows, one with a BLOB, take every kind of write there is.
          for (; next < first + kAppendedRows; ++next) {
            Append(*c, next);
            committed.push_back(next);
          }
          break;
        case TOperation::Commit:
          d->StartTransaction();
          for (int id = first; id <= last; ++id) Append(*c, id);
          env.FailAt(k.Fault, ext, nth);
          d->Commit(true, true);
          for (int id = first; id <= last; ++id) committed.push_back(id);
          break;
        case TOperation::ExclusiveLoad:
          env.FailAt(k.Fault, ext, nth);
          for (; next <= last; ++next) Append(*c, next);
          c->CloseCursor(false);
          break;
        case TOperation::ExclusiveClose:
          for (int id = first; id <= last; ++id) Append(*c, id);
          env.FailAt(k.Fault, ext, nth);
          c->CloseCursor(false);
          break;
      }
    } catch (const EQuarixEngineError& e) {
      ExpectWriteError(e, k.Fault);
      return true;
    }
    return false;
  }

  std::unique_ptr<TDataCursor> OpenFor(const TFaultCase& k, TDataDirectory* d) {
    const bool exclusive = k.Op == TOperation::ExclusiveLoad || k.Op == TOperation::ExclusiveClose;
    return Open("Diario", exclusive, d);
  }

  // Runs the operation on a fresh session with the chosen write failing,
  // lifts the fault and finishes the work in the same session. Answers the
  // Ids committed, and whether the failing write was reached at all.
  bool Run(const TFaultCase& k, const std::string& ext, std::uint64_t nth,
           std::vector<std::int32_t>& committed, std::uint64_t& seen) {
    Restore();
    TDiskFullEnv env(k.Roomy);
    SetStorageEnv(&env);
    TDataSession* s = engine.CreateSession();
    TScopeExit end([&] {
      engine.FreeSession(s);
      SetStorageEnv(nullptr);
    });
    QuickLockRetries(*s);
    // A failing fsync needs a session that asks for them.
    if (k.Fault == TWriteFault::FailedFsync) s->SetForceBufferFlush(true);
    TDataDirectory* d = s->OpenDataDirectory("Lleno", folder.path());
    committed.clear();
    for (int id = 1; id <= kBase; ++id) committed.push_back(id);
    const int first = kBase + 1;
    const int last = kBase + BatchOf(k.Op);
    auto c = OpenFor(k, d);
    int next = first;
    const bool failed = Operate(d, c, k, env, ext, nth, committed, next);
    // Tried again while the disk still refuses growth, the commit writes
    // over the pages the first undo put back, fails again, and its own undo
    // must put back those same bytes.
    const bool stays = k.Fault == TWriteFault::DiskFull || k.Fault == TWriteFault::Quota ||
                       k.Fault == TWriteFault::FileTooBig;
    if (failed && k.Op == TOperation::Commit && stays) {
      try {
        d->Commit(true, true);
        ADD_FAILURE() << "a commit went through while the disk refused growth";
      } catch (const EQuarixEngineError& e) {
        ExpectWriteError(e, k.Fault);
      }
    }
    // Rolled back while the fault is still there: a rollback writes nothing.
    if (failed && k.Op == TOperation::Commit) d->Rollback();
    env.Free();
    switch (k.Op) {
      case TOperation::Append:
        for (; next < first + kAppendedRows; ++next) {
          Append(*c, next);
          committed.push_back(next);
        }
        c->CloseCursor(false);
        break;
      case TOperation::Commit:
        if (failed) {
          EXPECT_EQ(Open("Diario", false, d)->GetRecordCount(), kBase);
          d->StartTransaction();
          for (int id = first; id <= last; ++id) Append(*c, id);
          d->Commit(true, true);
          for (int id = first; id <= last; ++id) committed.push_back(id);
        }
        c->CloseCursor(false);
        break;
      case TOperation::ExclusiveLoad:
        // The refused row and the rest go in once the fault is gone.
        if (failed) {
          for (; next <= last; ++next) Append(*c, next);
          c->CloseCursor(false);
        }
        for (int id = first; id <= last; ++id) committed.push_back(id);
        break;
      case TOperation::ExclusiveClose:
        if (failed) {
          c = Open("Diario", true, d);
          EXPECT_EQ(c->GetRecordCount(), last);
          c->CloseCursor(false);
        }
        for (int id = first; id <= last; ++id) committed.push_back(id);
        break;
    }
    // The session goes on: one more row goes in and reads back.
    {
      auto more = Open("Diario", false, d);
      Append(*more, 9999);
      committed.push_back(9999);
      EXPECT_EQ(more->GetRecordCount(), static_cast<std::int32_t>(committed.size()));
      more->CloseCursor(false);
    }
    EXPECT_EQ(failed, env.Hit());
    seen = env.Seen();
    return env.Hit();
  }

  // Answers whether the operation reached that write; seen counts the
  // writes (or fsyncs) of the file it made up to the failing one, or all of
  // them when none failed.
  bool Check(const TFaultCase& k, const std::string& ext, std::uint64_t nth,
             std::uint64_t* seen = nullptr) {
    SCOPED_TRACE("write " + std::to_string(nth) + " of Diario" + ext);
    std::vector<std::int32_t> committed;
    bool hit = false;
    try {
      std::uint64_t count = 0;
      hit = Run(k, ext, nth, committed, count);
      if (seen != nullptr) *seen = count;
    } catch (const EQuarixEngineError& e) {
      ADD_FAILURE() << "after the fault was lifted: " << e.what();
    }
    ExpectFound(folder.path(), committed);
    return hit;
  }

  // The exclusive operation in a child process whose fault never lifts:
  // it ends with its writes refused, and a fresh process then finds the
  // table as it stood before the exclusive open, or with all the child
  // could write when its close went through after all.
  void CheckLeftFailing(const TFaultCase& k, const std::string& ext, std::uint64_t nth) {
    SCOPED_TRACE("left failing at write " + std::to_string(nth) + " of Diario" + ext);
    Restore();
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      std::vector<std::int32_t> answer = {-1, 0, 0};
      try {
        ConfigureTestEngine();
        TDiskFullEnv env(k.Roomy);
        SetStorageEnv(&env);
        {
          TDataEngine own;
          own.LoadLocales();
          TDataSession* s = own.CreateSession();
          if (k.Fault == TWriteFault::FailedFsync) s->SetForceBufferFlush(true);
          TDataDirectory* d = s->OpenDataDirectory("Lleno", folder.path());
          auto c = std::make_unique<TDataCursor>(*d);
          c->SetTableName("Diario");
          c->SetExclusive(true);
          c->OpenCursor();
          std::vector<std::int32_t> rows;
          int next = 0;
          std::int32_t closed = 1;
          if (Operate(d, c, k, env, ext, nth, rows, next)) {
            // A close refused leaves the cursor closed and its table open
            // with what it could not write; an append refused leaves the
            // close to try.
            const bool inClose = k.Op == TOperation::ExclusiveClose || next > kBase + BatchOf(k.Op);
            try {
              if (inClose)
                closed = 0;
              else
                c->CloseCursor(false);
            } catch (const EQuarixEngineError&) {
              closed = 0;
            }
          }
          answer = {env.Hit() ? 1 : 0, closed, next};
          // The engine goes with the table still holding what it could not
          // write.
          c.reset();
        }
        SetStorageEnv(nullptr);
      } catch (...) {
        answer[0] = -1;
      }
      SendAndExit(fds[1], answer);
    }
    close(fds[1]);
    const std::vector<std::int32_t> answer = Receive(fds[0], child);
    ASSERT_EQ(answer.size(), 3u);
    ASSERT_GE(answer[0], 0) << "the child failed otherwise";
    SCOPED_TRACE("reached " + std::to_string(answer[0]) + ", closed " + std::to_string(answer[1]) +
                 ", refused row " + std::to_string(answer[2]));
    // The rows the exclusive cursor took before any refusal.
    const int end =
        answer[0] != 0 && k.Op == TOperation::ExclusiveLoad ? answer[2] - 1 : kBase + BatchOf(k.Op);
    std::vector<std::int32_t> before;
    std::vector<std::int32_t> after;
    for (int id = 1; id <= kBase; ++id) before.push_back(id);
    for (int id = 1; id <= end; ++id) after.push_back(id);
    // A close that went through holds them all; one refused leaves the
    // table to write them when it goes, which may find the room it needs
    // (what a full disk refuses is only growth), or to be put back as it
    // was before the exclusive open: either way whole.
    if (answer[1] == 0 && ReadFresh(folder.path(), 0).ByPrimary.size() != after.size())
      after = before;
    ExpectFound(folder.path(), after);
  }
};

// The first and last few of count writes, and every few between them, so
// that a long run of writes is sampled evenly, always the same way.
std::vector<std::uint64_t> SampledWrites(std::uint64_t count) {
  constexpr std::uint64_t kEnds = 3;
  constexpr std::uint64_t kBetween = 6;
  std::set<std::uint64_t> sample;
  for (std::uint64_t nth = 1; nth <= std::min(count, kEnds); ++nth) sample.insert(nth);
  for (std::uint64_t nth = count > kEnds ? count - kEnds + 1 : 1; nth <= count; ++nth)
    sample.insert(nth);
  const std::uint64_t step = std::max<std::uint64_t>(1, count / (kBetween + 1));
  for (std::uint64_t nth = 1 + step; nth < count; nth += step) sample.insert(nth);
  return {sample.begin(), sample.end()};
}

class DiskFullWritesTest : public DiskFullTest, public ::testing::WithParamInterface<TFaultCase> {
 protected:
  void SetUp() override { SetUpTable(GetParam().Blobs); }
};

// Fails each write (or fsync) the operation makes to each file in turn,
// until one past its last.
TEST_P(DiskFullWritesTest, EveryWriteOfEveryFileCanFail) {
  const TFaultCase& k = GetParam();
  TDataEngine& caches = GetEngine();
  const std::int32_t saved[2] = {caches.MaxTableDataBufferSize, caches.MaxTableIndexBufferCount};
  // Small caches make the load write as it goes.
  if (k.Op == TOperation::ExclusiveLoad) {
    caches.MaxTableDataBufferSize = 8 << 10;
    caches.MaxTableIndexBufferCount = 3;
  }
  TScopeExit restore([&] {
    caches.MaxTableDataBufferSize = saved[0];
    caches.MaxTableIndexBufferCount = saved[1];
  });
  const bool exclusive = k.Op == TOperation::ExclusiveLoad || k.Op == TOperation::ExclusiveClose;
  // A quota and the size limit refuse growth as a full disk does.
  const bool persistent = k.Fault == TWriteFault::DiskFull;
  for (const char* ext : Files()) {
    if (persistent) {
      // A full disk fails each write in turn, until one past the last.
      for (std::uint64_t nth = 1;; ++nth) {
        if (!Check(k, ext, nth)) break;
        if (exclusive) CheckLeftFailing(k, ext, nth);
        // The first write that shows a fault is enough: the ones after it
        // would repeat it.
        if (HasFailure()) return;
      }
      continue;
    }
    // The other faults take the same paths once a write has failed: a run
    // without a fault counts the writes, and a sample of them fails.
    std::uint64_t count = 0;
    EXPECT_FALSE(Check(k, ext, ~std::uint64_t{0}, &count));
    for (const std::uint64_t nth : SampledWrites(count)) {
      EXPECT_TRUE(Check(k, ext, nth)) << "write " << nth << " of " << count << " not reached";
      if (HasFailure()) return;
    }
  }
}

std::vector<TFaultCase> FaultCases() {
  std::vector<TFaultCase> cases;
  for (TOperation op : {TOperation::Append, TOperation::Commit, TOperation::ExclusiveLoad,
                        TOperation::ExclusiveClose}) {
    const bool exclusive = op == TOperation::ExclusiveLoad || op == TOperation::ExclusiveClose;
    // A full disk that says so, and every fault on a disk with room. A
    // load writes much, and differs from a close only in when it writes:
    // a fault that stays and one that goes are enough for it.
    cases.push_back({op, TWriteFault::DiskFull, false, true});
    for (TWriteFault fault : {TWriteFault::DiskFull, TWriteFault::Quota, TWriteFault::FileTooBig,
                              TWriteFault::IOError, TWriteFault::FailedFsync})
      if (op != TOperation::ExclusiveLoad || fault == TWriteFault::IOError)
        cases.push_back({op, fault, true, true});
    // An exclusive table without BLOBs writes its records apart.
    if (exclusive) {
      cases.push_back({op, TWriteFault::DiskFull, false, false});
      cases.push_back({op, TWriteFault::IOError, true, false});
    }
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<TFaultCase>& info) {
  const TFaultCase& k = info.param;
  std::string name;
  switch (k.Op) {
    case TOperation::Append:
      name = "Append";
      break;
    case TOperation::Commit:
      name = "Commit";
      break;
    case TOperation::ExclusiveLoad:
      name = "ExclusiveLoad";
      break;
    case TOperation::ExclusiveClose:
      name = "ExclusiveClose";
      break;
  }
  name += std::string("_") + testing::NameOf(k.Fault);
  name += k.Roomy ? "_Roomy" : "_NoRoom";
  if (!k.Blobs) name += "_NoBlobs";
  return name;
}

INSTANTIATE_TEST_SUITE_P(Faults, DiskFullWritesTest, ::testing::ValuesIn(FaultCases()), CaseName);

class FileSizeLimitTest : public DiskFullTest {
 protected:
  void SetUp() override { SetUpTable(false); }
};

// The real file size limit of the process, in a transaction of a table
// without BLOBs: the commit that would pass it fails with the write error
// (SIGXFSZ ignored, the write then fails with EFBIG), the rollback puts the
// table back, and once the limit is raised the same session appends again;
// a fresh process finds every committed row.
TEST_F(FileSizeLimitTest, ACommitPastTheLimitLeavesTheTableAsItWas) {
  const std::uintmax_t data = fs::file_size(File(".dat"));
  const std::uintmax_t index = fs::file_size(File(".idx"));
  constexpr int kLater = 5;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    // What went wrong, for the parent to report; 0 when all went as it must.
    std::int32_t fault = 1;
    try {
      signal(SIGXFSZ, SIG_IGN);
      rlimit saved{};
      getrlimit(RLIMIT_FSIZE, &saved);
      // Room for a little growth of either file, not for the commit.
      rlimit limit = saved;
      limit.rlim_cur = static_cast<rlim_t>(std::max(data, index) + 8192);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) SendAndExit(fds[1], {2});
      ConfigureTestEngine();
      TDataEngine own;
      own.LoadLocales();
      TDataSession* s = own.CreateSession();
      TDataDirectory* d = s->OpenDataDirectory("Limite", folder.path());
      auto c = std::make_unique<TDataCursor>(*d);
      c->SetTableName("Diario");
      c->OpenCursor();
      d->StartTransaction();
      for (int id = kBase + 1; id <= kBase + 1000; ++id) Append(*c, id);
      fault = 3;
      try {
        d->Commit(true, true);
      } catch (const EQuarixEngineError& e) {
        if (e.ErrorCode() == QUARIX_WRITEERR) fault = 0;
      }
      if (fault == 0) {
        d->Rollback();
        {
          TDataCursor fresh(*d);
          fresh.SetTableName("Diario");
          fresh.OpenCursor();
          // The count it found, past the codes.
          if (fresh.GetRecordCount() != kBase) fault = 100 + fresh.GetRecordCount();
          fresh.CloseCursor(false);
        }
        setrlimit(RLIMIT_FSIZE, &saved);
        for (int id = kBase + 1; id <= kBase + kLater; ++id) Append(*c, id);
        if (c->GetRecordCount() != kBase + kLater) fault = 5;
        // The committed rows, once by the primary index.
        TRecordBuffer r(*c);
        c->SetToBegin();
        std::int32_t expected = 1;
        while (c->GetNextRecord(r.Span()) == QUARIX_NONE)
          if (r.GetInt("Id") != expected++) fault = 7;
        if (expected != kBase + kLater + 1) fault = 8;
      }
      c->CloseCursor(false);
    } catch (...) {
      fault = 6;
    }
    SendAndExit(fds[1], {fault});
  }
  close(fds[1]);
  const std::vector<std::int32_t> answer = Receive(fds[0], child);
  ASSERT_EQ(answer, std::vector<std::int32_t>{0});
  std::vector<std::int32_t> committed;
  for (int id = 1; id <= kBase + kLater; ++id) committed.push_back(id);
  ExpectFound(folder.path(), committed);
}

// A real full disk: a small tmpfs filled by another file up to a little
// room, in which rows are appended one by one and then in a transaction
// until the disk refuses them; the space comes back when that file goes.
TEST_F(DiskFullTest, ASmallFileSystemThatFillsUpKeepsTheTableSound) {
  TSmallDisk disk(folder.path() + "/lleno", "1m");
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string& mountPoint = disk.Path();
  for (const char* ext : {".dat", ".idx", ".blb"})
    fs::copy_file(File(ext) + ".orig", mountPoint + "/Diario" + ext);
  // The rest of the disk taken, but for a few pages.
  ASSERT_TRUE(disk.Fill(6 * 4096));

  std::vector<std::int32_t> committed;
  for (int id = 1; id <= kBase; ++id) committed.push_back(id);
  TDataSession* s = engine.CreateSession();
  TScopeExit end([&] { engine.FreeSession(s); });
  QuickLockRetries(*s);
  TDataDirectory* d = s->OpenDataDirectory("Lleno", mountPoint);
  auto c = Open("Diario", false, d);
  int id = kBase + 1;
  bool refused = false;
  for (; id < kBase + 5000 && !refused; ++id) {
    try {
      Append(*c, id);
      committed.push_back(id);
    } catch (const EQuarixEngineError& e) {
      ExpectWriteError(e, TWriteFault::DiskFull);
      refused = true;
    }
  }
  EXPECT_TRUE(refused) << "the disk never filled";
  d->StartTransaction();
  for (int k = 0; k < 200; ++k) Append(*c, 10000 + k);
  EXPECT_THROW(
      {
        try {
          d->Commit(true, true);
        } catch (const EQuarixEngineError& e) {
          ExpectWriteError(e, TWriteFault::DiskFull);
          throw;
        }
      },
      EQuarixEngineError);
  d->Rollback();
  EXPECT_EQ(Open("Diario", false, d)->GetRecordCount(),
            static_cast<std::int32_t>(committed.size()));

  disk.Free();
  for (int k = 0; k < 5; ++k, ++id) {
    Append(*c, id);
    committed.push_back(id);
  }
  d->StartTransaction();
  for (int k = 0; k < 200; ++k) {
    Append(*c, 10000 + k);
    committed.push_back(10000 + k);
  }
  d->Commit(true, true);
  c->CloseCursor(false);
  c.reset();
  engine.FreeSession(s);
  end.Release();
  ExpectFound(mountPoint, committed);
}

}  // namespace
}  // namespace quarix
