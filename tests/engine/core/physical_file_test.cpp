/*
 * Checks a file object that hands out numbered handles over one shared position, with byte-range
 * locks and transfers at explicit offsets. Opening returns a positive handle or a negated error
 * code, so the tests look at the sign before using the result. Seeking and then transferring takes
 * two calls on the shared position, so threads must hold the section from Access() across both;
 * ReadAt and WriteAt need neither the position nor the section. Locks are tested between objects
 * of one process and, through a forked child, between processes. Contents are read back through a
 * separate helper, so the class does not vouch for itself.
 */
#include "engine/core/storage/physical_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "temp_folder.h"

namespace quarix {
namespace {

using testing::Pipe;
using testing::WaitChild;

class PhysicalFile : public ::testing::Test {
 protected:
  // The fixture is built anew for each test, so no test sees another's file. A failed assertion
  // here keeps the test body from running.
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
  // The end is at 100, so an offset of -5 gives position 95; Seek returns the new absolute
  // position.
  EXPECT_EQ(file.Seek(first, kSeekFromEnd, -5), 95);

  const std::int32_t second = file.Open();
  // Handles are numbered in sequence, and opening again adds one to the same object.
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
  // An unknown handle transfers nothing and reports 0, not an error code.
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
  // The return value carries the code negated, to tell it from a handle, while the pending error
  // keeps it positive.
  EXPECT_EQ(file.Open(), -QUARIX_OSENOENT);
  EXPECT_EQ(PendingOSError(), QUARIX_OSENOENT);
  EXPECT_EQ(file.HandleCount(), 0);

  TempFolder::Write(path_, "abc");
  TPhysicalFile owner;
  owner.SetName(path_);
  // Exclusive mode is asked for before Open, which is when the file is claimed.
  owner.SetExclusive(true);
  ASSERT_GT(owner.Open(), 0);
  TPhysicalFile other;
  other.SetName(path_);
  EXPECT_EQ(other.Open(), -QUARIX_OSEACCES);
  // Creating must be refused before anything is truncated; the contents are compared at the end of
  // the test to prove it.
  EXPECT_EQ(other.CreateFile(), -QUARIX_OSEACCES);
  EXPECT_EQ(other.Delete(), -QUARIX_OSEACCES);
  EXPECT_EQ(TempFolder::Read(path_), "abc");
}

TEST_F(PhysicalFile, ReadOnlyAttributeGivesAReadOnlyHandle) {
  TempFolder::Write(path_, "abc");
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  TPhysicalFile file;
  file.SetName(path_);
  // Read-write is asked for, but the file's attribute wins and the object reports the mode it
  // really got.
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
  // A failed rename leaves the object on its old name. After a successful one it follows the file,
  // so the Delete further down removes the moved file.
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

  // Covers bytes 1000 to 1009, so 1005 collides while 1010, just past the end, is free for the
  // other object.
  EXPECT_TRUE(a.LockRange(1000, 10));
  EXPECT_FALSE(a.LockRange(1005, 1));  // same object
  EXPECT_FALSE(b.LockRange(1005, 1));  // other object, same file
  EXPECT_TRUE(b.LockRange(1010, 1));
  EXPECT_FALSE(b.UnlockRange(1000, 10));  // not b's lock
  // An empty range is refused, and so is one whose start plus length passes the largest 64-bit
  // offset.
  EXPECT_FALSE(a.LockRange(0, 0));
  EXPECT_FALSE(a.LockRange(INT64_MAX - 1, 2));

  // Unlocking by start frees the whole range whatever length is passed.
  EXPECT_TRUE(a.UnlockRange(1000, 3));
  // Byte 1009 would still be locked if the length of 3 had been honoured, as that reaches only to
  // 1002.
  EXPECT_TRUE(b.LockRange(1009, 1));
  // The range is already free, and unlocking twice is reported as a failure.
  EXPECT_FALSE(a.UnlockRange(1000, 10));
}

TEST_F(PhysicalFile, LocksExcludeOtherProcesses) {
  TempFolder::Write(path_, "x");
  Pipe toChild, toParent;
  // Forked before either side opens the file, so each process has its own handle and locks.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit code, one number per failed step, because a test assertion
  // made there would not reach the parent. _exit also skips the destructors and exit handlers
  // inherited from the parent.
  if (child == 0) {
    TPhysicalFile file;
    file.SetName(path_);
    if (file.Open() <= 0) _exit(10);
    if (!file.LockRange(5000, 100)) _exit(11);
    // The letters keep both sides in step: L when the child has locked, U to ask for the unlock, F
    // when it is free, E when the parent holds the range. Without them the checks would depend on
    // timing.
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
  // The child holds 5000 to 5099: its last byte is refused and the next one is granted.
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
  // b still has the same file open, so the locks must go with a's last handle and not wait for the
  // file's.
  a.Close(handle);
  EXPECT_FALSE(a.LockRange(20, 1));  // no handle, no lock
  EXPECT_TRUE(b.LockRange(0, 10));
}

TEST_F(PhysicalFile, TransfersAtAnOffsetNeitherWaitForTheHandleSectionNorMoveThePosition) {
  TPhysicalFile file;
  file.SetName(path_);
  const std::int32_t writer = file.CreateFile();
  ASSERT_GT(writer, 0);
  ASSERT_EQ(file.Write(writer, std::string(50, '.').data(), 50), 50);
  const std::int32_t reader = file.Open();
  ASSERT_GT(reader, 0);
  ASSERT_EQ(file.Seek(writer, kSeekFromStart, 7), 7);

  // Another session is between a seek and its transfer.
  std::unique_lock<std::recursive_mutex> section(file.Access());
  // This has to be another thread: the section is recursive, so the thread that holds it could
  // enter again and the test would prove nothing.
  auto other = std::async(std::launch::async, [&] {
    std::string got(6, '\0');
    const bool wrote = file.WriteAt(reader, 40, "abcdef", 6) == 6;
    const bool read = file.ReadAt(reader, 40, got.data(), 6) == 6;
    return wrote && read && file.Flush(reader) ? got : std::string("falló");
  });
  // The section is still held here, so being ready means that the write, the read and the flush
  // all went ahead without it.
  ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  section.unlock();
  EXPECT_EQ(other.get(), "abcdef");
  EXPECT_EQ(file.Seek(writer, kSeekFromCurrent, 0), 7);

  char buffer[20] = {};
  EXPECT_EQ(file.ReadAt(reader, 45, buffer, 20), 5);  // short at the end
  // A negative offset gives -1, while an unknown handle gives 0.
  EXPECT_EQ(file.ReadAt(reader, -1, buffer, 1), -1);
  EXPECT_EQ(file.WriteAt(reader, -1, buffer, 1), -1);
  EXPECT_EQ(file.ReadAt(999, 0, buffer, 1), 0);
  EXPECT_EQ(file.WriteAt(999, 0, "x", 1), 0);
  EXPECT_EQ(file.WriteAt(reader, 10, buffer, 0), 0);  // a count of 0 does not cut
  EXPECT_EQ(file.GetSize(), 50);
  file.Close(reader);
  file.Close(writer);
  EXPECT_EQ(TempFolder::Read(path_), std::string(40, '.') + "abcdef....");
}

TEST_F(PhysicalFile, TransfersAtAnOffsetAndSeekedOnesOfManyThreadsLandWhereAsked) {
  constexpr int kThreads = 4;
  constexpr int kBlocks = 200;
  constexpr int kBlock = 64;
  // The threads fill 4 * 200 * 64 = 51200 bytes; the seeked writes start right after them.
  constexpr std::int64_t kSeekedArea = std::int64_t{kThreads} * kBlocks * kBlock;
  TPhysicalFile file;
  file.SetName(path_);
  const std::int32_t first = file.CreateFile();
  ASSERT_GT(first, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::int32_t handle = file.Open();
      for (int b = 0; b < kBlocks; ++b) {
        const std::string block(kBlock, static_cast<char>('A' + t));
        // Blocks are dealt out in turn, so neighbours belong to different threads: thread 1 in
        // round 2 takes block 2 * 4 + 1 = 9, at byte 576.
        const std::int64_t at = (std::int64_t{b} * kThreads + t) * kBlock;
        if (file.WriteAt(static_cast<std::uint32_t>(handle), at, block.data(), kBlock) != kBlock)
          ADD_FAILURE() << "escritura en " << at;
        std::string back(kBlock, '\0');
        if (file.ReadAt(static_cast<std::uint32_t>(handle), at, back.data(), kBlock) != kBlock ||
            back != block)
          ADD_FAILURE() << "lectura en " << at;
      }
      file.Close(static_cast<std::uint32_t>(handle));
    });
  }
  // Meanwhile seeks and transfers through the shared position, past the
  // area of the others.
  for (int b = 0; b < kBlocks; ++b) {
    // Held over the seek, the write and the check, since the position belongs to the whole object
    // and another user could move it in between.
    std::lock_guard<std::recursive_mutex> section(file.Access());
    const std::int64_t at = kSeekedArea + std::int64_t{b} * kBlock;
    ASSERT_EQ(file.Seek(first, kSeekFromStart, at), at);
    ASSERT_EQ(file.Write(first, std::string(kBlock, 'z').data(), kBlock), kBlock);
    ASSERT_EQ(file.Seek(first, kSeekFromCurrent, 0), at + kBlock);
  }
  for (std::thread& thread : threads) thread.join();
  file.Close(first);

  const std::string content = TempFolder::Read(path_);
  ASSERT_EQ(content.size(), static_cast<std::size_t>(kSeekedArea + kBlocks * kBlock));
  // The size alone proves little, as the seeked writes reach the end by themselves. Byte 576 is in
  // block 9, and 9 % 4 = 1, so it must be 'B'.
  for (std::size_t i = 0; i < content.size(); ++i) {
    const std::int64_t block = static_cast<std::int64_t>(i) / kBlock;
    const char want = static_cast<std::int64_t>(i) >= kSeekedArea
                          ? 'z'
                          : static_cast<char>('A' + block % kThreads);
    ASSERT_EQ(content[i], want) << "byte " << i;
  }
}

}  // namespace
}  // namespace quarix
