/*
 * Checks byte-range locks between handles of one process, between processes, and at the limits of
 * the allowed range. Locks belong to the handle that took them, and they end when they are
 * unlocked, when the handle is closed or when the process ends. The test with a helper process
 * passes single letters through two pipes, so that each attempt happens at a known point.
 */
#include "engine/core/os/os_locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/core/os/os_errors.h"
#include "engine/core/os/os_files.h"
#include "child_process.h"
#include "temp_folder.h"

namespace quarix {
namespace {

constexpr std::int64_t kTopByte = INT64_MAX - 1;  // highest byte an engine lock may take

using testing::Pipe;
using testing::WaitChild;

class OSLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    path_ = folder_.File("locks.dat");
    TempFolder::Write(path_, "x");
  }
  TempFolder folder_;
  std::string path_;
};

TEST_F(OSLocks, ExcludeOtherProcessesAndOtherHandlesOfThisProcess) {
  TOSFileHandle first = OSOpenFile(path_, false, false, false, false);
  TOSFileHandle second = OSOpenFile(path_, false, false, false, false);
  ASSERT_NE(first, OS_INVALID_HANDLE);
  ASSERT_NE(second, OS_INVALID_HANDLE);
  ASSERT_TRUE(OSLockFile(first, kTopByte, 1));

  // Closing another descriptor of the same file must not drop the lock, as
  // it would with process-owned locks.
  const int unrelated = open(path_.c_str(), O_RDONLY);
  ASSERT_GE(unrelated, 0);
  close(unrelated);

  Pipe toChild, toParent;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child opens the file anew because descriptors inherited through fork share the parent's
    // open file, and a conflict between separate owners would not be tested. It answers E for a
    // failed open, L for locked and R for refused.
    TOSFileHandle own = OSOpenFile(path_, false, false, false, false);
    char answer = own == OS_INVALID_HANDLE ? 'E' : (OSLockFile(own, kTopByte, 1) ? 'L' : 'R');
    toParent.Send(answer);
    toChild.Receive();  // the parent has unlocked
    answer = own == OS_INVALID_HANDLE ? 'E' : (OSLockFile(own, kTopByte, 1) ? 'L' : 'R');
    toParent.Send(answer);
    _exit(0);
  }
  EXPECT_EQ(toParent.Receive(), 'R');
  EXPECT_FALSE(OSLockFile(second, kTopByte, 1));
  // Six bytes from kTopByte - 5 end exactly on kTopByte, so a single shared byte is enough for
  // refusal.
  EXPECT_FALSE(OSLockFile(second, kTopByte - 5, 6));  // overlapping by its last byte

  ASSERT_TRUE(OSUnlockFile(first, kTopByte, 1));
  EXPECT_TRUE(OSLockFile(second, kTopByte, 1));
  // Must come before the 'u' is sent, or the child's second attempt would still be refused.
  EXPECT_TRUE(OSUnlockFile(second, kTopByte, 1));
  toChild.Send('u');
  EXPECT_EQ(toParent.Receive(), 'L');
  // The child exits without unlocking, so the parent has to wait for its end before it can expect
  // the byte to be free.
  EXPECT_EQ(WaitChild(child), 0);

  // The helper's lock went with the process.
  EXPECT_TRUE(OSLockFile(first, kTopByte, 1));
  EXPECT_TRUE(OSCloseFile(first));
  EXPECT_TRUE(OSLockFile(second, kTopByte, 1)) << "closing a handle frees its locks";
  EXPECT_TRUE(OSCloseFile(second));
}

TEST_F(OSLocks, RangeRules) {
  TOSFileHandle file = OSOpenFile(path_, false, false, false, false);
  ASSERT_NE(file, OS_INVALID_HANDLE);
  EXPECT_TRUE(OSLockFile(file, 1000, 10));
  EXPECT_FALSE(OSLockFile(file, 1005, 1)) << "the same handle may not lock a byte twice";
  // The first lock covers bytes 1000 to 1009, so 1010 is adjacent and free.
  EXPECT_TRUE(OSLockFile(file, 1010, 1));
  EXPECT_FALSE(OSUnlockFile(file, 1000, 5)) << "only the exact range that was locked";
  EXPECT_FALSE(OSUnlockFile(file, 2000, 1));
  EXPECT_EQ(MapOSError(), QUARIX_OSUNKNOWN);
  EXPECT_TRUE(OSUnlockFile(file, 1000, 10));
  EXPECT_FALSE(OSUnlockFile(file, 1000, 10)) << "already released";
  EXPECT_TRUE(OSLockFile(file, 1005, 1));

  EXPECT_FALSE(OSLockFile(file, 0, 0));
  EXPECT_FALSE(OSLockFile(file, -1, 1));
  EXPECT_FALSE(OSLockFile(file, kTopByte, 2)) << "reaches the share-mode byte";
  EXPECT_FALSE(OSLockFile(file, OS_SHARE_SENTINEL, 1));
  // Start plus length overflows int64 here, so a check that simply adds them could wrap round and
  // accept the range.
  EXPECT_FALSE(OSLockFile(file, 10, INT64_MAX));
  EXPECT_FALSE(OSLockFile(OS_INVALID_HANDLE, 0, 1));
  EXPECT_TRUE(OSCloseFile(file));
}

// A fcntl write lock needs a descriptor open for writing, so exclusion between read-only handles
// cannot rest on that alone. Byte 4100 lies within the locked range 4096 to 4111 and becomes free
// once the first reader is closed.
TEST_F(OSLocks, ReadOnlyHandlesStillExcludeEachOther) {
  TOSFileHandle reader = OSOpenFile(path_, true, false, false, false);
  TOSFileHandle other = OSOpenFile(path_, true, false, false, false);
  ASSERT_NE(reader, OS_INVALID_HANDLE);
  ASSERT_NE(other, OS_INVALID_HANDLE);
  EXPECT_TRUE(OSLockFile(reader, 4096, 16));
  EXPECT_FALSE(OSLockFile(other, 4100, 1));
  EXPECT_TRUE(OSCloseFile(reader));
  EXPECT_TRUE(OSLockFile(other, 4100, 1));
  EXPECT_TRUE(OSCloseFile(other));
}

}  // namespace
}  // namespace quarix
