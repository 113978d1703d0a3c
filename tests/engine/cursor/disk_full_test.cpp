// A disk that fills up in the middle of an append, a commit or an exclusive
// close. The write that finds it full fails, and so does every later write
// that needs new room on the disk, until space is given back; writes over
// bytes a file already has still go through, as on a real disk. Each write
// of each file of the table is made the failing one in turn. After each, the
// failed operation has raised the write error, the same session goes on
// working once space is back, and a fresh process finds a sound table with
// every committed row exactly once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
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

constexpr const char* kNoSpace = "no queda espacio en el disco";

enum class TOperation { Append, Commit, ExclusiveClose };

constexpr int kBase = 300;
constexpr int kBatch = 24;
constexpr int kAppendedRows = 4;

TTableDefinition Journal() {
  return MakeDefinition({{"Id", ftInteger}, {"Nombre", ftString, 40}, {"Memo", ftBlob, 0, fstMemo}},
                        {{"", {1}, true}, {"PorNombre", {2}}});
}

std::string NameOf(int id) { return "Cliente " + std::to_string((id * 7919) % 1009); }

void Append(TDataCursor& c, int id) {
  TRecordBuffer r(c);
  r.Int("Id", id).Text("Nombre", NameOf(id));
  const int memo = c.FieldDescByName("Memo").FieldNo;
  // Every third row carries a BLOB, so the BLOB file is written too.
  const bool withMemo = id % 3 == 0;
  if (withMemo) {
    const std::vector<std::uint8_t> text(700 + id % 200, static_cast<std::uint8_t>('a' + id % 26));
    c.Blobs().OpenBlob(memo, r.Span(), false, false, kBlobOpenWrite);
    c.Blobs().PutBlob(memo, r.Span(), false, text, 0);
  }
  c.AppendRecord(r.Span());
  if (withMemo) c.Blobs().FreeBlob(memo, r.Span(), false);
}

// What a fresh process finds: the Ids by each index, in order, and whether
// verify called the table sound.
struct TFound {
  std::vector<std::int32_t> ByPrimary;
  std::vector<std::int32_t> ByName;
  bool Sound = false;
  bool Opened = false;
};

class DiskFullTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    CreateTable("Diario", Journal());
    {
      auto c = Open("Diario");
      for (int id = 1; id <= kBase; ++id) Append(*c, id);
      c->CloseCursor(false);
    }
    directory->CloseIdleTables();
    for (const char* ext : {".dat", ".idx", ".blb"})
      fs::copy_file(File(ext), File(ext) + ".orig", fs::copy_options::overwrite_existing);
  }
  void TearDown() override { SetStorageEnv(nullptr); }

  std::string File(const char* ext) const { return folder.path() + "/Diario" + ext; }

  void Restore() {
    for (const char* ext : {".dat", ".idx", ".blb"})
      fs::copy_file(File(ext) + ".orig", File(ext), fs::copy_options::overwrite_existing);
  }

  // The error a failed operation raised must be the write error, naming the
  // table and, for ENOSPC, the full disk.
  static void ExpectWriteError(const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_WRITEERR) << e.what();
    EXPECT_NE(std::string(e.what()).find("'Diario'"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(kNoSpace), std::string::npos) << e.what();
  }

  // Runs the operation on a fresh session with the disk filling at the
  // chosen write, gives the space back and finishes the work in the same
  // session. Answers the Ids committed, and whether the failing write was
  // reached at all.
  bool Run(TOperation op, const std::string& ext, std::uint64_t nth,
           std::vector<std::int32_t>& committed) {
    Restore();
    TDiskFullEnv env;
    SetStorageEnv(&env);
    TDataSession* s = engine.CreateSession();
    TScopeExit end([&] {
      engine.FreeSession(s);
      SetStorageEnv(nullptr);
    });
    QuickLockRetries(*s);
    TDataDirectory* d = s->OpenDataDirectory("Lleno", folder.path());
    committed.clear();
    for (int id = 1; id <= kBase; ++id) committed.push_back(id);
    const int first = kBase + 1;
    const int last = kBase + kBatch;
    bool failed = false;
    switch (op) {
      case TOperation::Append: {
        auto c = Open("Diario", false, d);
        int id = first;
        env.FillAt(ext, nth);
        // Each append writes all it changed: a few rows, one with a BLOB,
        // take every kind of write there is.
        const int lastAppended = first + kAppendedRows - 1;
        for (; id <= lastAppended; ++id) {
          try {
            Append(*c, id);
          } catch (const EQuarixEngineError& e) {
            ExpectWriteError(e);
            failed = true;
            break;
          }
          committed.push_back(id);
        }
        env.Free();
        for (; id <= lastAppended; ++id) {
          Append(*c, id);
          committed.push_back(id);
        }
        c->CloseCursor(false);
        break;
      }
      case TOperation::Commit: {
        auto c = Open("Diario", false, d);
        d->StartTransaction();
        for (int id = first; id <= last; ++id) Append(*c, id);
        env.FillAt(ext, nth);
        try {
          d->Commit(true, true);
          for (int id = first; id <= last; ++id) committed.push_back(id);
        } catch (const EQuarixEngineError& e) {
          ExpectWriteError(e);
          failed = true;
          d->Rollback();
        }
        env.Free();
        if (failed) {
          EXPECT_EQ(Open("Diario", false, d)->GetRecordCount(), kBase);
          d->StartTransaction();
          for (int id = first; id <= last; ++id) Append(*c, id);
          d->Commit(true, true);
          for (int id = first; id <= last; ++id) committed.push_back(id);
        }
        c->CloseCursor(false);
        break;
      }
      case TOperation::ExclusiveClose: {
        auto c = Open("Diario", true, d);
        for (int id = first; id <= last; ++id) Append(*c, id);
        env.FillAt(ext, nth);
        try {
          c->CloseCursor(false);
        } catch (const EQuarixEngineError& e) {
          ExpectWriteError(e);
          failed = true;
        }
        env.Free();
        if (failed) {
          c = Open("Diario", true, d);
          EXPECT_EQ(c->GetRecordCount(), kBase + kBatch);
          c->CloseCursor(false);
        }
        for (int id = first; id <= last; ++id) committed.push_back(id);
        break;
      }
    }
    // The session goes on: one more row goes in and reads back.
    {
      auto c = Open("Diario", false, d);
      Append(*c, 9999);
      committed.push_back(9999);
      EXPECT_EQ(c->GetRecordCount(), static_cast<std::int32_t>(committed.size()));
      c->CloseCursor(false);
    }
    EXPECT_EQ(failed, env.Hit());
    return env.Hit();
  }

  // Reads the table in a child process, which shares nothing with this
  // one's caches or file objects.
  static TFound ReadFresh(const std::string& path) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      std::vector<std::int32_t> out;
      std::int32_t opened = 0;
      std::int32_t sound = 0;
      std::vector<std::int32_t> byName;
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
        TDataCursor v(*d);
        v.SetTableName("Diario");
        v.SetExclusive(true);
        sound = TTableMaintenance::For(v)->RepairTable(true) ? 1 : 0;
      } catch (...) {
      }
      std::vector<std::int32_t> message = {opened, sound, static_cast<std::int32_t>(out.size())};
      message.insert(message.end(), out.begin(), out.end());
      message.push_back(static_cast<std::int32_t>(byName.size()));
      message.insert(message.end(), byName.begin(), byName.end());
      const auto* p = reinterpret_cast<const char*>(message.data());
      std::size_t left = message.size() * sizeof(std::int32_t);
      while (left > 0) {
        const ssize_t n = write(fds[1], p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
      }
      _exit(0);
    }
    close(fds[1]);
    std::vector<char> bytes;
    char chunk[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::vector<std::int32_t> message(bytes.size() / sizeof(std::int32_t));
    std::memcpy(message.data(), bytes.data(), message.size() * sizeof(std::int32_t));
    TFound found;
    std::size_t at = 0;
    auto next = [&]() { return at < message.size() ? message[at++] : 0; };
    found.Opened = next() != 0;
    found.Sound = next() != 0;
    for (std::int32_t count = next(); count > 0; --count) found.ByPrimary.push_back(next());
    for (std::int32_t count = next(); count > 0; --count) found.ByName.push_back(next());
    return found;
  }

  // Answers whether the operation reached that write.
  bool Check(TOperation op, const std::string& ext, std::uint64_t nth) {
    SCOPED_TRACE("write " + std::to_string(nth) + " of Diario" + ext);
    std::vector<std::int32_t> committed;
    bool hit = false;
    try {
      hit = Run(op, ext, nth, committed);
    } catch (const EQuarixEngineError& e) {
      ADD_FAILURE() << "after the space came back: " << e.what();
    }
    ExpectFound(folder.path(), committed);
    return hit;
  }

  // Every committed row once by either index, in a sound table.
  static void ExpectFound(const std::string& path, std::vector<std::int32_t> committed) {
    const TFound found = ReadFresh(path);
    EXPECT_TRUE(found.Opened);
    EXPECT_TRUE(found.Sound);
    std::sort(committed.begin(), committed.end());
    EXPECT_EQ(found.ByPrimary, committed);
    std::vector<std::int32_t> byName = found.ByName;
    std::sort(byName.begin(), byName.end());
    EXPECT_EQ(byName, committed);
  }
};

class DiskFullWritesTest : public DiskFullTest, public ::testing::WithParamInterface<TOperation> {};

// Fails each write the operation makes to each file in turn, until one
// past its last.
TEST_P(DiskFullWritesTest, EveryWriteOfEveryFileCanFindTheDiskFull) {
  for (const char* ext : {".dat", ".idx", ".blb"}) {
    for (std::uint64_t nth = 1;; ++nth) {
      if (!Check(GetParam(), ext, nth)) break;
      // The first write that shows a fault is enough: the ones after it
      // would repeat it.
      if (HasFailure()) return;
    }
  }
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
      ExpectWriteError(e);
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
          ExpectWriteError(e);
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

INSTANTIATE_TEST_SUITE_P(Operations, DiskFullWritesTest,
                         ::testing::Values(TOperation::Append, TOperation::Commit,
                                           TOperation::ExclusiveClose),
                         [](const ::testing::TestParamInfo<TOperation>& info) {
                           switch (info.param) {
                             case TOperation::Append:
                               return std::string("Append");
                             case TOperation::Commit:
                               return std::string("Commit");
                             case TOperation::ExclusiveClose:
                               return std::string("ExclusiveClose");
                           }
                           return std::string();
                         });

}  // namespace
}  // namespace quarix
