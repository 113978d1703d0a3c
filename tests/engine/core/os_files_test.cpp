/*
 * Exercises the file layer on real files: reading and seeking, sharing between handles and
 * processes, name lookup, listing and renaming. Each test gets a temporary folder of its own
 * through the fixture, so files left by one do not disturb another. Calls report failure by an
 * invalid handle, -1 or false, and MapOSError is asked straight afterwards, before another call
 * can change the error. In OSOpenFile the first flag asks for read-only access and the second for
 * exclusive use.
 */
#include "engine/core/os/os_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "engine/core/os/os_errors.h"
#include "temp_folder.h"

namespace quarix {
namespace {

class OSFiles : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs without a usable folder.
  void SetUp() override { ASSERT_TRUE(folder_.ok()); }
  // Counts the direct entries of the folder, not those inside subfolders.
  std::size_t EntryCount() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_.path()))
      ++n;
    return n;
  }
  TempFolder folder_;
};

TEST_F(OSFiles, ReadWriteSeekTruncate) {
  const std::string path = folder_.File("data.dat");
  TOSFileHandle file = OSCreateFile(path, false, false);
  ASSERT_NE(file, OS_INVALID_HANDLE);
  EXPECT_EQ(OSWriteFile(file, "0123456789", 10), 10);
  // Five back from the end of ten bytes is position 5. The next read asks for 16 bytes but gets
  // the 5 that remain, and a further read returns 0 for end of file, not an error.
  EXPECT_EQ(OSSeekFile(file, OS_SEEK_END, -5), 5);
  char buffer[16] = {};
  EXPECT_EQ(OSReadFile(file, buffer, sizeof buffer), 5) << "stops at the end";
  EXPECT_EQ(std::string(buffer, 5), "56789");
  EXPECT_EQ(OSReadFile(file, buffer, sizeof buffer), 0);
  // The reads left the position at 10, so going back 7 gives 3. That position matters below,
  // because truncation cuts the file there.
  EXPECT_EQ(OSSeekFile(file, OS_SEEK_CURRENT, -7), 3);
  EXPECT_EQ(OSSeekFile(file, OS_SEEK_START, -1), -1);
  EXPECT_EQ(OSSeekFile(file, OS_SEEK_CURRENT, 0), 3) << "a failed seek keeps the position";
  // Cuts the file at the current position, 3, leaving "012", which the reader at the end of the
  // test checks.
  EXPECT_TRUE(OSTruncateFile(file));
  EXPECT_TRUE(OSFlushFile(file));
  // A position far beyond 4 GiB works on a sparse file.
  const std::int64_t far = std::int64_t{5} << 32;
  // Seeking past the end is allowed and does not lengthen the file by itself; the one-byte write
  // does, making the size far + 1. The offset 21474836480 would lose its upper part in a 32-bit
  // integer.
  EXPECT_EQ(OSSeekFile(file, OS_SEEK_START, far), far);
  EXPECT_EQ(OSWriteFile(file, "Z", 1), 1);
  EXPECT_EQ(OSSeekFile(file, OS_SEEK_END, 0), far + 1);
  EXPECT_TRUE(OSCloseFile(file));

  TOSFileHandle reader = OSOpenFile(path, true, false, false, false);
  ASSERT_NE(reader, OS_INVALID_HANDLE);
  EXPECT_EQ(OSReadFile(reader, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "012");
  EXPECT_EQ(OSWriteFile(reader, "x", 1), -1) << "a read-only handle never writes";
  EXPECT_EQ(MapOSError(), QUARIX_OSEBADF);
  EXPECT_FALSE(OSTruncateFile(reader));
  EXPECT_TRUE(OSCloseFile(reader));
}

TEST_F(OSFiles, MissingFilesAndFolders) {
  const std::string missing = folder_.File("none.dat");
  EXPECT_EQ(OSOpenFile(missing, false, false, false, false), OS_INVALID_HANDLE);
  EXPECT_EQ(MapOSError(), QUARIX_OSENOENT);
  EXPECT_EQ(OSOpenFile(folder_.File("nofolder/x.dat"), true, false, false, false),
            OS_INVALID_HANDLE);
  EXPECT_EQ(MapOSError(), QUARIX_OSENOENT);
  EXPECT_FALSE(OSFileExists(missing));
  EXPECT_EQ(OSFileAge(missing), -1);
  // Cleared first so that the error mapped below must come from the attribute query and not from
  // an earlier call.
  errno = 0;
  EXPECT_EQ(OSFileAttributeState(missing), OS_ATTR_MISSING);
  EXPECT_EQ(MapOSError(), QUARIX_OSENOENT);
  EXPECT_FALSE(OSDeleteFile(missing));
  EXPECT_EQ(MapOSError(), QUARIX_OSENOENT);

  ASSERT_EQ(mkdir(folder_.File("sub").c_str(), 0700), 0);
  EXPECT_FALSE(OSFileExists(folder_.File("sub")));
  // A folder exists but cannot be opened as a file, so the answer is access denied instead of not
  // found.
  EXPECT_EQ(OSOpenFile(folder_.File("sub"), true, false, false, false), OS_INVALID_HANDLE);
  EXPECT_EQ(MapOSError(), QUARIX_OSEACCES);
}

TEST_F(OSFiles, AgeAndReadOnlyAttribute) {
  const std::string path = folder_.File("age.dat");
  TempFolder::Write(path, "x");
  ASSERT_TRUE(OSFileExists(path));
  const std::int32_t age = OSFileAge(path);
  ASSERT_NE(age, -1);
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  // The age is a packed local date: seven bits of years since 1980 from bit 25, then four bits of
  // month from bit 21. March 2024 gives 44 and 3. The mask is needed because from 2044 on the top
  // bit is set, the number is negative and the shift brings in sign bits.
  EXPECT_EQ((age >> 25) & 0x7F, local.tm_year + 1900 - 1980);
  EXPECT_EQ((age >> 21) & 0x0F, local.tm_mon + 1);

  EXPECT_EQ(OSFileAttributeState(path), OS_ATTR_WRITABLE);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(OSFileAttributeState(path), OS_ATTR_READ_ONLY) << "even for root";
  EXPECT_EQ(OSCreateFile(path, false, false), OS_INVALID_HANDLE);
  EXPECT_EQ(MapOSError(), QUARIX_OSEACCES);
  // On POSIX, deleting a file depends on the rights of its folder and not on the file's mode, so a
  // bare unlink could succeed here. The layer has to refuse read-only files itself.
  EXPECT_FALSE(OSDeleteFile(path));
  EXPECT_EQ(TempFolder::Read(path), "x");
  TOSFileHandle reader = OSOpenFile(path, true, false, false, false);
  EXPECT_NE(reader, OS_INVALID_HANDLE);
  EXPECT_TRUE(OSCloseFile(reader));
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  EXPECT_TRUE(OSDeleteFile(path));
}

// The share-mode rules, against a helper process that keeps the file open.
TEST_F(OSFiles, FileHeldByAnotherProcess) {
  const std::string path = folder_.File("held.dat");
  const std::string other = folder_.File("other.dat");
  TempFolder::Write(path, "kept");
  TempFolder::Write(other, "other");
  // Two pipes put the processes in step: the child reports on ready once it has the file open, and
  // the parent writes to done when the child may leave.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TOSFileHandle held = OSOpenFile(path, true, false, false, false);
    const char answer = held == OS_INVALID_HANDLE ? 'E' : 'H';
    // The child leaves with _exit on every path, so it does not run the parent's test code,
    // gtest's shutdown or the fixture's destructor. Distinct exit codes tell which pipe call
    // failed.
    if (write(ready[1], &answer, 1) != 1) _exit(2);
    char c;
    if (read(done[0], &c, 1) != 1) _exit(3);
    _exit(0);
  }
  char answer = 0;
  // Waits until the helper holds the file. Without this the attempts below could run first and
  // succeed.
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'H');

  EXPECT_EQ(OSOpenFile(path, false, true, false, false), OS_INVALID_HANDLE);
  EXPECT_EQ(MapOSError(), QUARIX_OSEACCES);
  EXPECT_EQ(OSCreateFile(path, false, false), OS_INVALID_HANDLE);
  EXPECT_EQ(MapOSError(), QUARIX_OSEACCES);
  // The refused create must fail before it empties the file; truncating on open and checking the
  // share mode afterwards would lose "kept".
  EXPECT_EQ(TempFolder::Read(path), "kept");
  EXPECT_FALSE(OSDeleteFile(path));
  EXPECT_EQ(MapOSError(), QUARIX_OSEACCES);
  EXPECT_FALSE(OSRenameFile(path, folder_.File("moved.dat")));
  EXPECT_EQ(MapOSError(), QUARIX_OSEACCES);
  EXPECT_TRUE(OSFileExists(path));
  EXPECT_FALSE(OSFileExists(folder_.File("moved.dat")));
  TOSFileHandle shared = OSOpenFile(path, false, false, false, false);
  EXPECT_NE(shared, OS_INVALID_HANDLE) << "shared opens go together";
  EXPECT_TRUE(OSCloseFile(shared));

  const char c = 'x';
  ASSERT_EQ(write(done[1], &c, 1), 1);
  int status = 0;
  // Waiting for the exit ensures that the helper's handle is gone before the exclusive open and
  // the rename further down.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);

  // Rename never replaces an existing file.
  EXPECT_FALSE(OSRenameFile(path, other));
  EXPECT_EQ(MapOSError(), QUARIX_OSEACCES);
  EXPECT_EQ(TempFolder::Read(path), "kept");
  EXPECT_EQ(TempFolder::Read(other), "other");

  TOSFileHandle exclusive = OSOpenFile(path, false, true, false, false);
  ASSERT_NE(exclusive, OS_INVALID_HANDLE) << "free once the helper is gone";
  EXPECT_TRUE(OSCloseFile(exclusive));
  EXPECT_TRUE(OSRenameFile(path, folder_.File("moved.dat")));
  EXPECT_EQ(TempFolder::Read(folder_.File("moved.dat")), "kept");
  EXPECT_TRUE(OSDeleteFile(folder_.File("moved.dat")));
  EXPECT_FALSE(OSFileExists(folder_.File("moved.dat")));
}

// Two handles in one process must conflict just as two processes do. Classic fcntl record locks
// belong to the process and would not notice the second handle.
TEST_F(OSFiles, HandlesOfThisProcessShareLikeProcesses) {
  const std::string path = folder_.File("t.dat");
  TOSFileHandle created = OSCreateFile(path, false, false);
  ASSERT_NE(created, OS_INVALID_HANDLE);
  EXPECT_EQ(OSOpenFile(path, true, false, false, false), OS_INVALID_HANDLE)
      << "a created file is not shared";
  EXPECT_EQ(MapOSError(), QUARIX_OSEACCES);
  EXPECT_TRUE(OSCloseFile(created));

  TOSFileHandle reader = OSOpenFile(path, true, false, false, false);
  ASSERT_NE(reader, OS_INVALID_HANDLE);
  // Exclusive use is refused in both orders: here a shared reader is already open, and below an
  // exclusive handle blocks a later shared open.
  EXPECT_EQ(OSOpenFile(path, true, true, false, false), OS_INVALID_HANDLE);
  EXPECT_FALSE(OSDeleteFile(path));
  EXPECT_TRUE(OSCloseFile(reader));
  TOSFileHandle exclusive = OSOpenFile(path, true, true, false, false);
  ASSERT_NE(exclusive, OS_INVALID_HANDLE);
  EXPECT_EQ(OSOpenFile(path, true, false, false, false), OS_INVALID_HANDLE);
  EXPECT_TRUE(OSCloseFile(exclusive));
  EXPECT_FALSE(OSCloseFile(OS_INVALID_HANDLE));
}

TEST_F(OSFiles, NamesFoundInAnyLetterCase) {
  ASSERT_EQ(mkdir(folder_.File("Datos").c_str(), 0700), 0);
  const std::string onDisk = folder_.File("Datos/DIARIO.DAT");
  TempFolder::Write(onDisk, "asientos");

  TOSFileHandle file = OSOpenFile(folder_.File("datos/Diario.dat"), true, false, false, false);
  ASSERT_NE(file, OS_INVALID_HANDLE);
  char buffer[8];
  EXPECT_EQ(OSReadFile(file, buffer, 8), 8);
  EXPECT_EQ(std::string(buffer, 8), "asientos");
  EXPECT_TRUE(OSCloseFile(file));

  // Windows-style delimiters from stored paths.
  std::string windowsStyle = folder_.File("DATOS\\diario.DAT");
  // Both the folder and the file name differ in case from those on disk, and the backslash has to
  // act as a folder delimiter.
  EXPECT_TRUE(OSFileExists(windowsStyle));

  // The name matches DIARIO.DAT in another case, so creating must empty and reuse that file,
  // keeping its spelling on disk. A second file differing in case would make later lookups
  // ambiguous.
  TOSFileHandle created = OSCreateFile(folder_.File("Datos/diario.dat"), false, false);
  ASSERT_NE(created, OS_INVALID_HANDLE);
  EXPECT_EQ(OSWriteFile(created, "new", 3), 3);
  EXPECT_TRUE(OSCloseFile(created));
  std::vector<std::string> names;
  OSListFiles(names, folder_.File("Datos/*.*"), true);
  EXPECT_EQ(names, std::vector<std::string>{"DIARIO.DAT"}) << "no twin in another case";
  EXPECT_EQ(TempFolder::Read(onDisk), "new");

  // A change of case only is a rename of the file onto itself.
  EXPECT_TRUE(OSRenameFile(folder_.File("datos/diario.dat"), folder_.File("Datos/Diario.dat")));
  OSListFiles(names, folder_.File("datos/*.DAT"), true);
  EXPECT_EQ(names, std::vector<std::string>{"Diario.dat"});
  EXPECT_TRUE(OSDeleteFile(folder_.File("DATOS/DIARIO.DAT")));
  EXPECT_FALSE(OSFileExists(onDisk));
}

TEST_F(OSFiles, NonAsciiNamesAreWindows1252InTheEngine) {
  // "Año.dat" on disk in UTF-8; the engine spells it in Windows-1252.
  TempFolder::Write(folder_.File("A\xC3\xB1o.dat"), "1");
  EXPECT_TRUE(OSFileExists(folder_.File("A\xF1o.dat")));
  // Byte D1 is the capital of F1 in Windows-1252, so matching without regard to case must cover
  // accented letters as well as ASCII.
  EXPECT_TRUE(OSFileExists(folder_.File("A\xD1O.DAT")));
  std::vector<std::string> names;
  OSListFiles(names, folder_.File("*.dat"), false);
  EXPECT_EQ(names, std::vector<std::string>{"A\xF1o"});
}

TEST_F(OSFiles, ListFilesByMask) {
  TempFolder::Write(folder_.File("customers.dat"), "");
  TempFolder::Write(folder_.File("Orders.DAT"), "");
  TempFolder::Write(folder_.File("orders.idx"), "");
  TempFolder::Write(folder_.File(".hidden.dat"), "");
  TempFolder::Write(folder_.File("noext"), "");
  ASSERT_EQ(mkdir(folder_.File("dir.dat").c_str(), 0700), 0);
  // The stale entry shows that listing replaces the contents of the vector instead of appending to
  // it.
  std::vector<std::string> names = {"stale"};
  OSListFiles(names, folder_.File("*.dat"), false);
  // Names come back in byte order, so "Orders" precedes "customers" because capitals have lower
  // codes. The hidden file and the folder dir.dat are left out although both match the mask.
  EXPECT_EQ(names, (std::vector<std::string>{"Orders", "customers"}));
  OSListFiles(names, folder_.File("*.*"), true);
  // The mask *.* also takes names without a dot, as on Windows, so "noext" is listed.
  EXPECT_EQ(names,
            (std::vector<std::string>{"Orders.DAT", "customers.dat", "noext", "orders.idx"}));
  OSListFiles(names, folder_.File("?rders.*"), true);
  EXPECT_EQ(names, (std::vector<std::string>{"Orders.DAT", "orders.idx"}));
  OSListFiles(names, folder_.File("missing/*.*"), true);
  EXPECT_TRUE(names.empty());
}

TEST_F(OSFiles, RenameAcrossFolders) {
  ASSERT_EQ(mkdir(folder_.File("a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(folder_.File("b").c_str(), 0700), 0);
  TempFolder::Write(folder_.File("a/t.dat"), "t");
  EXPECT_TRUE(OSRenameFile(folder_.File("A/T.DAT"), folder_.File("B/u.dat")));
  EXPECT_EQ(TempFolder::Read(folder_.File("b/u.dat")), "t");
  EXPECT_FALSE(OSFileExists(folder_.File("a/t.dat")));
  EXPECT_FALSE(OSRenameFile(folder_.File("a/t.dat"), folder_.File("b/v.dat")));
  EXPECT_EQ(MapOSError(), QUARIX_OSENOENT);
  // Still just the folders a and b: resolving "A" and "B" must find them and not create twins.
  EXPECT_EQ(EntryCount(), 2u);
}

TEST_F(OSFiles, MoveToAnotherFileSystemCopiesFirst) {
  // /dev/shm is a separate tmpfs on most machines; without one the plain
  // rename path is all there is to test.
  struct stat here {
  }, shm{};
  // Differing st_dev values mean different file systems, where a plain rename fails with EXDEV and
  // the data must be copied.
  if (stat(folder_.path().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev || access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second file system";
  // The process id keeps test runs going on at the same time from using the same target.
  const std::string target = "/dev/shm/quarix-move-" + std::to_string(getpid()) + ".dat";
  const std::string source = folder_.File("m.dat");
  TempFolder::Write(source, std::string(200000, 'm'));
  EXPECT_TRUE(OSRenameFile(source, target));
  EXPECT_FALSE(OSFileExists(source));
  EXPECT_EQ(TempFolder::Read(target), std::string(200000, 'm'));
  TempFolder::Write(source, "again");
  EXPECT_FALSE(OSRenameFile(source, target)) << "never replaces";
  EXPECT_EQ(TempFolder::Read(source), "again");
  // The target lies outside the temporary folder, so it has to be removed by hand.
  unlink(target.c_str());
}

}  // namespace
}  // namespace quarix
