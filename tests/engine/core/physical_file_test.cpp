#include "engine/core/storage/physical_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "child_process.h"
#include "temp_folder.h"

namespace quarix {
namespace {

using testing::Pipe;
using testing::WaitChild;

class PhysicalFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    path_ = folder_.File("Diario.dat");
  }
  TempFolder folder_;
  std::string path_;
};

TEST_F(PhysicalFile, CreateWriteReadAndShareOnePosition) {
  TPhysicalFile file;
  file.SetName(path_);
  const std::int32_t first = file.CreateFile();
  ASSERT_GT(first, 0);
  const std::string text(100, 'x');
  ASSERT_EQ(file.Write(first, text.data(), 100), 100);
  EXPECT_EQ(file.GetSize(), 100);
  EXPECT_EQ(file.Seek(first, kSeekFromEnd, -5), 95);

  const std::int32_t second = file.Open();
  ASSERT_EQ(second, first + 1);
  EXPECT_EQ(file.Seek(second, kSeekFromStart, 10), 10);
  EXPECT_EQ(file.Seek(first, kSeekFromCurrent, 0), 10);  // one shared position

  // A zero-byte write ends the file at the position.
  EXPECT_EQ(file.Write(second, nullptr, 0), 0);
  EXPECT_EQ(file.GetSize(), 10);
  EXPECT_TRUE(file.Flush(first));
  char buffer[20] = {};
  file.Seek(first, kSeekFromStart, 0);
  EXPECT_EQ(file.Read(first, buffer, 20), 10);
  EXPECT_EQ(file.Read(999, buffer, 20), 0);

  file.Close(first);
  EXPECT_EQ(file.HandleCount(), 1);
  file.Close(second);
  EXPECT_EQ(file.HandleCount(), 0);
  EXPECT_EQ(TempFolder::Read(path_), std::string(10, 'x'));
}

TEST_F(PhysicalFile, OpenFailuresAreNegatedCodesWithThePendingOSError) {
  TPhysicalFile file;
  file.SetName(folder_.File("missing.dat"));
  EXPECT_EQ(file.Open(), -QUARIX_OSENOENT);
  EXPECT_EQ(PendingOSError(), QUARIX_OSENOENT);
  EXPECT_EQ(file.HandleCount(), 0);

  TempFolder::Write(path_, "abc");
  TPhysicalFile owner;
  owner.SetName(path_);
  owner.SetExclusive(true);
  ASSERT_GT(owner.Open(), 0);
  TPhysicalFile other;
  other.SetName(path_);
  EXPECT_EQ(other.Open(), -QUARIX_OSEACCES);
  EXPECT_EQ(other.CreateFile(), -QUARIX_OSEACCES);
  EXPECT_EQ(other.Delete(), -QUARIX_OSEACCES);
  EXPECT_EQ(TempFolder::Read(path_), "abc");
}

TEST_F(PhysicalFile, ReadOnlyAttributeGivesAReadOnlyHandle) {
  TempFolder::Write(path_, "abc");
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  TPhysicalFile file;
  file.SetName(path_);
  file.SetReadOnly(false);
  const std::int32_t handle = file.Open();
  ASSERT_GT(handle, 0);
  EXPECT_TRUE(file.ReadOnly());
  EXPECT_TRUE(file.ReadOnlyAttribute());
  EXPECT_LT(file.Write(handle, "x", 1), 1);

  // A second handle shares the open handle and reports its real mode, even
  // after the attribute is gone and read-write is asked.
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  file.SetReadOnly(false);
  ASSERT_GT(file.Open(), 0);
  EXPECT_TRUE(file.ReadOnly());
  EXPECT_TRUE(file.ReadOnlyAttribute());
}

TEST_F(PhysicalFile, RenameAndDelete) {
  TempFolder::Write(path_, "abc");
  TPhysicalFile file;
  file.SetName(path_);
  const std::string target = folder_.File("Mayor.dat");
  TempFolder::Write(target, "keep");
  EXPECT_EQ(file.Rename(target), -QUARIX_OSEACCES);  // never replaces a file
  EXPECT_EQ(file.Name(), path_);

  const std::string moved = folder_.File("Nuevo.dat");
  EXPECT_EQ(file.Rename(moved), 0);
  EXPECT_EQ(file.Name(), moved);
  EXPECT_EQ(TempFolder::Read(moved), "abc");
  EXPECT_EQ(file.Delete(), 0);
  EXPECT_EQ(file.Delete(), -QUARIX_OSENOENT);
  EXPECT_EQ(TempFolder::Read(target), "keep");
}

TEST_F(PhysicalFile, LocksExcludeOtherObjectsOfThisProcess) {
  TempFolder::Write(path_, "x");
  TPhysicalFile a, b;
  a.SetName(path_);
  b.SetName(path_);
  ASSERT_GT(a.Open(), 0);
  ASSERT_GT(b.Open(), 0);

  EXPECT_TRUE(a.LockRange(1000, 10));
  EXPECT_FALSE(a.LockRange(1005, 1));  // same object
  EXPECT_FALSE(b.LockRange(1005, 1));  // other object, same file
  EXPECT_TRUE(b.LockRange(1010, 1));
  EXPECT_FALSE(b.UnlockRange(1000, 10));  // not b's lock
  EXPECT_FALSE(a.LockRange(0, 0));
  EXPECT_FALSE(a.LockRange(INT64_MAX - 1, 2));

  // Unlocking by start frees the whole range whatever length is passed.
  EXPECT_TRUE(a.UnlockRange(1000, 3));
  EXPECT_TRUE(b.LockRange(1009, 1));
  EXPECT_FALSE(a.UnlockRange(1000, 10));
}

TEST_F(PhysicalFile, LocksExcludeOtherProcesses) {
  TempFolder::Write(path_, "x");
  Pipe toChild, toParent;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TPhysicalFile file;
    file.SetName(path_);
    if (file.Open() <= 0) _exit(10);
    if (!file.LockRange(5000, 100)) _exit(11);
    toParent.Send('L');
    if (toChild.Receive() != 'U') _exit(12);
    if (!file.UnlockRange(5000, 100)) _exit(13);
    toParent.Send('F');
    if (toChild.Receive() != 'E') _exit(14);
    // The parent holds the range now.
    _exit(file.LockRange(5050, 1) ? 15 : 0);
  }
  TPhysicalFile file;
  file.SetName(path_);
  ASSERT_GT(file.Open(), 0);
  ASSERT_EQ(toParent.Receive(), 'L');
  EXPECT_FALSE(file.LockRange(5099, 1));
  EXPECT_TRUE(file.LockRange(5100, 1));
  toChild.Send('U');
  ASSERT_EQ(toParent.Receive(), 'F');
  EXPECT_TRUE(file.LockRange(5000, 100));
  toChild.Send('E');
  EXPECT_EQ(WaitChild(child), 0);
}

TEST_F(PhysicalFile, ClosingTheLastHandleReleasesItsLocks) {
  TempFolder::Write(path_, "x");
  TPhysicalFile a, b;
  a.SetName(path_);
  b.SetName(path_);
  const std::int32_t handle = a.Open();
  ASSERT_GT(handle, 0);
  ASSERT_GT(b.Open(), 0);
  ASSERT_TRUE(a.LockRange(0, 10));
  a.Close(handle);
  EXPECT_FALSE(a.LockRange(20, 1));  // no handle, no lock
  EXPECT_TRUE(b.LockRange(0, 10));
}

}  // namespace
}  // namespace quarix
