/*
 * Puts TEngineFile through its life: create, transfer, share, rename, copy and delete. The
 * parameterised tests run on disk and in memory, with Name() choosing the path for each kind.
 * Failures show up either as raised EQuarixEngineError codes, which CodeOf turns into values, or
 * as plain results. The last test lays a record cache over a disk file, lets a forked child change
 * a record, and checks when the parent notices.
 */
#include "engine/core/storage/engine_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "cache_test_doubles.h"
#include "engine/core/engine_error.h"
#include "temp_folder.h"

namespace quarix {
namespace {

// A call that returns normally gives QUARIX_NONE. Exceptions of other types pass through and fail
// the test.
TErrorCode CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EQuarixEngineError& e) {
    return e.ErrorCode();
  }
  return QUARIX_NONE;
}

class EngineFileTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.ok()); }
  bool InMemory() const { return GetParam(); }
  std::string Name(const std::string& file) const {
    return InMemory() ? "Memory/" + file : folder_.File(file);
  }

  TempFolder folder_;
  TFileRegistry registry_;
};

TEST_P(EngineFileTest, TransfersCheckEveryCount) {
  TEngineFile missing(Name("Falta.dat"), InMemory(), &registry_);
  EXPECT_EQ(CodeOf([&] { missing.Open(); }), QUARIX_OSENOENT);
  EXPECT_FALSE(missing.IsOpen());
  // Without a file every transfer fails loudly.
  char byte = 0;
  EXPECT_EQ(CodeOf([&] { missing.Read(&byte, 1); }), QUARIX_READERR);
  EXPECT_EQ(CodeOf([&] { missing.Write(&byte, 1); }), QUARIX_WRITEERR);
  // Locks and seeks report the lack of a file by their result instead: false, and position 0.
  EXPECT_FALSE(missing.SetRangeLock(true, 0, 1));
  EXPECT_EQ(missing.Seek(kSeekFromStart, 5), 0);

  TEngineFile f(Name("Diario.dat"), InMemory(), &registry_);
  f.CreateFile();
  ASSERT_TRUE(f.IsOpen());
  EXPECT_TRUE(f.Exists());
  f.Write("abcdefghij", 10);
  EXPECT_EQ(f.Seek(kSeekFromStart, 4), 4);
  // The size is taken without moving the position.
  EXPECT_EQ(f.GetSize(), 10u);
  char got[8] = {};
  EXPECT_EQ(f.Read(got, 3), 3u);
  EXPECT_EQ(std::string(got, 3), "efg");

  // Short reads raise unless allowed, and name the file.
  try {
    f.Read(got, 8);
    FAIL();
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_READERR);
    EXPECT_EQ(e.ErrorInfo().TableName, Name("Diario.dat"));
  }
  // The failed read may have moved the position, so it is set again. The third argument allows a
  // short read, which returns the 3 bytes at 7 to 9.
  f.Seek(kSeekFromStart, 7);
  EXPECT_EQ(f.Read(got, 8, true), 3u);

  // Positional transfers and truncation.
  EXPECT_EQ(f.WriteAt(12, "XY", 2), 2);
  EXPECT_EQ(f.GetSize(), 14u);
  // Unlike Read, ReadAt gives a short count without raising: 2 of 4 here, and 0 at the end of the
  // file below.
  EXPECT_EQ(f.ReadAt(12, got, 4), 2);
  EXPECT_EQ(std::string(got, 2), "XY");
  EXPECT_TRUE(f.Truncate(5));
  EXPECT_EQ(f.GetSize(), 5u);
  EXPECT_EQ(f.ReadAt(5, got, 1), 0);
  EXPECT_TRUE(f.Flush());

  // The range 1000 to 1009 lies beyond the 5 bytes of the file; a lock does not need data under
  // it.
  EXPECT_TRUE(f.SetRangeLock(true, 1000, 10));
  EXPECT_TRUE(f.SetRangeLock(false, 1000, 10));
  f.Close();
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(CodeOf([&] { f.Read(got, 1); }), QUARIX_READERR);
}

TEST_P(EngineFileTest, SharingRenameAndDelete) {
  TEngineFile first(Name("Diario.dat"), InMemory(), &registry_);
  first.CreateFile();
  first.Write("abc", 3);
  first.Close();

  // Set while the file is closed, so that the next Open takes it exclusively and second is
  // refused.
  first.SetExclusive(true);
  first.Open();
  TEngineFile second(Name("Diario.dat"), InMemory(), &registry_);
  EXPECT_EQ(CodeOf([&] { second.Open(); }), QUARIX_OSEACCES);
  // Renaming and deleting are refused while a handle is open.
  EXPECT_NE(CodeOf([&] { second.Delete(); }), QUARIX_NONE);
  first.Close();

  // The object follows its file to the new name, while second keeps the old one and finds nothing
  // there.
  first.Rename(Name("Mayor.dat"));
  EXPECT_EQ(first.Name(), Name("Mayor.dat"));
  EXPECT_FALSE(second.Exists());
  first.Open();
  char got[3];
  EXPECT_EQ(first.Read(got, 3), 3u);
  EXPECT_EQ(std::string(got, 3), "abc");
  first.Close();
  first.Delete();
  EXPECT_FALSE(first.Exists());
}

TEST_P(EngineFileTest, CopyToAFileAndBack) {
  TEngineFile f(Name("Diario.dat"), InMemory(), &registry_);
  f.CreateFile();
  std::string content(100000, '\0');
  // Steps of 7 pass through all 256 byte values before repeating, so zeros and high bytes are
  // copied too.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  f.Write(content.data(), static_cast<std::uint32_t>(content.size()));
  f.CopyToFile(Name("Diario.bak"), 6, 0, nullptr, nullptr);
  f.Truncate(0);
  f.CopyFromFile(Name("Diario.bak"), 0, nullptr, nullptr);
  ASSERT_EQ(f.GetSize(), content.size());
  std::string back(content.size(), '\0');
  EXPECT_EQ(f.ReadAt(0, back.data(), static_cast<std::uint32_t>(back.size())),
            static_cast<std::int64_t>(back.size()));
  EXPECT_EQ(back, content);
  EXPECT_EQ(CodeOf([&] { f.CopyFromFile(Name("Nada.bak"), 0, nullptr, nullptr); }),
            QUARIX_OSENOENT);
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, EngineFileTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

// The cache over a real file: another process changes a record and moves the
// header's change counter; this process notices on its next cache miss.
TEST(BufferedEngineFileTest, ChangeByAnotherProcessDropsTheCache) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string name = folder.File("Diario.dat");
  constexpr std::uint32_t kSize = 32;
  // A record image is its number in the first 4 bytes and v in the other 28, so v tells an old
  // version from a new one.
  auto image = [](std::uint32_t n, std::uint8_t v) {
    std::vector<std::uint8_t> r(kSize, v);
    std::memcpy(r.data(), &n, 4);
    return r;
  };

  TFileRegistry registry;
  TEngineFile disk(name, false, &registry);
  TTestTable table;
  TTestFile file(table, kSize, 16);
  file.SetIO(&disk);
  disk.CreateFile();
  file.ResetCache();
  for (std::uint32_t n = 1; n <= 10; ++n) {
    TBuffer* b = file.GetBuffer(nullptr, 0, n, false, rdNone).Buffer;
    b->SetData(image(n, 1));
    file.ReleaseBuffer(b);
  }
  // Records go out before the header, so that its change counter does not announce data that is
  // not yet in the file.
  file.FlushDirty(false);
  file.WriteHeader(true);
  table.changed = false;
  // A created file is held exclusively; reopen it shared.
  disk.Close();
  disk.Open();
  file.DiscardAll();

  TCountingIO counting(disk);
  file.SetIO(&counting);
  TTestCursor cursor(file);
  TBuffer* b = file.GetBuffer(&cursor, 0, 4, false, rdNone).Buffer;
  ASSERT_NE(b, nullptr);
  file.ReleaseBuffer(b);
  cursor.EndOperation();

  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    int status = 1;
    try {
      TFileRegistry childRegistry;
      TEngineFile childDisk(name, false, &childRegistry);
      childDisk.Open();
      TTestTable childTable;
      TTestFile other(childTable, kSize, 16);
      other.SetIO(&childDisk);
      other.ReadHeader();
      other.ResetCache();
      TBuffer* ob = other.GetBuffer(nullptr, 0, 4, false, rdNone).Buffer;
      ob->SetData(image(4, 2));
      other.ReleaseBuffer(ob);
      other.FlushDirty(false);
      other.WriteHeader(true);
      status = 0;
    } catch (...) {
    }
    // _exit skips the exit handlers and stdio buffers the child inherited from the test program.
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Record 4 is still cached, so it is served without a read and with the old value 1.
  counting.Reset();
  b = file.GetBuffer(&cursor, 0, 4, false, rdNone).Buffer;
  EXPECT_TRUE(b->SameData(image(4, 1)));
  file.ReleaseBuffer(b);
  EXPECT_TRUE(counting.reads.empty());

  // Record 5 is not cached. This miss finds the moved counter, empties the cache and returns
  // without success, so the caller has to ask again; record 4 is then read afresh with value 2.
  EXPECT_FALSE(file.GetBuffer(&cursor, 0, 5, false, rdNone).Success);
  EXPECT_EQ(file.GetCacheCount(), 0u);
  b = file.GetBuffer(&cursor, 0, 4, false, rdNone).Buffer;
  EXPECT_TRUE(b->SameData(image(4, 2)));
  file.ReleaseBuffer(b);
}

}  // namespace
}  // namespace quarix
