/*
 * Drives TFileRegistry through create, open, close, rename, delete and name listing, for files on
 * disk and files held in memory. A successful create or open returns a positive handle and sets a
 * file object pointer; reads, writes and the close then take that object and handle together.
 * Failures come back as negated QUARIX_OS codes, not as exceptions. The registry keys its objects
 * by a normalized name, so the sharing rules hold however a name is spelled. A disk object leaves
 * the registry with its last handle, while a memory object stays until it is deleted unless it was
 * created temporary.
 */
#include "engine/core/storage/file_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/os/os_system.h"
#include "temp_folder.h"

namespace quarix {
namespace {

// GoogleTest builds a new fixture for each test, so no test sees another's files or open handles.
// Members are destroyed in reverse order, so registry_ goes before the folder its files live in.
class FileRegistry : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
  // folder.
  void SetUp() override { ASSERT_TRUE(folder_.ok()); }

  std::int32_t Open(std::string_view name, bool inMemory, TBaseFile*& file, bool exclusive = false,
                    bool readOnly = false) {
    // OpenEngineFile reports through attribute and readOnly, and both results are dropped here. A
    // test that needs them calls OpenEngineFile directly.
    bool attribute = false;
    return registry_.OpenEngineFile(name, inMemory, file, attribute, readOnly, exclusive, false,
                                    false);
  }

  TempFolder folder_;
  TFileRegistry registry_;
};

TEST_F(FileRegistry, CreatingAnOpenNameIsASharingConflict) {
  const std::string name = folder_.File("Diario.dat");
  TBaseFile* file = nullptr;
  const std::int32_t handle = registry_.CreateEngineFile(name, false, false, false, file);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(file->Write(handle, "abc", 3), 3);

  TBaseFile* other = nullptr;
  // The second create must be refused before it touches the disk: the next checks want no object
  // handed out and the three bytes still in the file.
  EXPECT_EQ(registry_.CreateEngineFile(name, false, false, false, other), -QUARIX_OSEACCES);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(TempFolder::Read(name), "abc");

  EXPECT_EQ(registry_.CloseEngineFile(file, false, handle), 0);
  EXPECT_EQ(registry_.Count(false), 0u);
  // The first close took the object out of the registry, so repeating it with the same pair
  // reports not found.
  EXPECT_EQ(registry_.CloseEngineFile(file, false, handle), -QUARIX_OSENOENT);

  // With the name closed, create succeeds over the existing file and empties it.
  ASSERT_GT(registry_.CreateEngineFile(name, false, false, false, other), 0);
  EXPECT_EQ(TempFolder::Read(name), "");
}

TEST_F(FileRegistry, SharedOpensShareOneObjectAndExclusiveOpensConflict) {
  const std::string name = folder_.File("Diario.dat");
  TempFolder::Write(name, "abc");
  TBaseFile* first = nullptr;
  TBaseFile* second = nullptr;
  const std::int32_t h1 = Open(name, false, first);
  const std::int32_t h2 = Open(name, false, second);
  ASSERT_GT(h1, 0);
  ASSERT_GT(h2, 0);
  // Both opens get the same object but different handles. Count counts objects, so it stays 1
  // while HandleCount is 2.
  EXPECT_EQ(first, second);
  EXPECT_NE(h1, h2);
  EXPECT_EQ(first->HandleCount(), 2);
  EXPECT_EQ(registry_.Count(false), 1u);

  TBaseFile* third = nullptr;
  // An exclusive request fails while shared handles exist; the object then stays registered until
  // the second of its two handles is closed.
  EXPECT_EQ(Open(name, false, third, true), -QUARIX_OSEACCES);
  EXPECT_EQ(registry_.CloseEngineFile(first, false, h1), 0);
  EXPECT_EQ(registry_.Count(false), 1u);
  EXPECT_EQ(registry_.CloseEngineFile(first, false, h2), 0);
  EXPECT_EQ(registry_.Count(false), 0u);

  // An object opened exclusively admits no second open at all.
  const std::int32_t h3 = Open(name, false, third, true);
  ASSERT_GT(h3, 0);
  EXPECT_EQ(Open(name, false, first), -QUARIX_OSEACCES);
  EXPECT_EQ(registry_.CloseEngineFile(third, false, h3), 0);

  EXPECT_EQ(Open(folder_.File("missing.dat"), false, first), -QUARIX_OSENOENT);
  // The variable held an object earlier in the test, so null here shows that a failed open resets
  // the caller's pointer.
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(registry_.Count(false), 0u);
}

TEST_F(FileRegistry, NamesDifferingInCaseBlanksOrDelimiterAreOneName) {
  const std::string name = folder_.File("Diario.dat");
  TempFolder::Write(name, "abc");
  // The spellings cover surrounding blanks with upper case, a change of case alone, and a
  // backslash delimiter. On a case-sensitive disk the first two name no file, so opening them
  // works only by finding the object already registered.
  const std::vector<std::string> spellings = {
      "  " + folder_.File("DIARIO.DAT") + " ",
      folder_.File("diario.Dat"),
      folder_.path() + "\\Diario.dat",
  };
  TBaseFile* file = nullptr;
  const std::int32_t handle = Open(name, false, file);
  ASSERT_GT(handle, 0);
  for (const std::string& spelling : spellings) {
    TBaseFile* same = nullptr;
    const std::int32_t h = Open(spelling, false, same);
    EXPECT_GT(h, 0) << spelling;
    EXPECT_EQ(same, file) << spelling;
    EXPECT_EQ(registry_.CreateEngineFile(spelling, false, false, false, same), -QUARIX_OSEACCES);
    EXPECT_EQ(registry_.DeleteEngineFile(spelling, false), -QUARIX_OSEACCES);
    // Closes through file, not same, because the refused create above was given same as its
    // output.
    registry_.CloseEngineFile(file, false, static_cast<std::uint32_t>(h));
  }
  EXPECT_EQ(registry_.Count(false), 1u);
}

TEST_F(FileRegistry, ReadOnlyAttributeAndModeComeBack) {
  const std::string name = folder_.File("Fijo.dat");
  TempFolder::Write(name, "abc");
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  TBaseFile* file = nullptr;
  bool attribute = false;
  // Asks for a writable open; the file's missing write permission must turn this to true on
  // return.
  bool readOnly = false;
  ASSERT_GT(registry_.OpenEngineFile(name, false, file, attribute, readOnly, false, false, false),
            0);
  EXPECT_TRUE(attribute);
  EXPECT_TRUE(readOnly);
}

TEST_F(FileRegistry, RenameAndDeleteRules) {
  const std::string a = folder_.File("A.dat");
  const std::string b = folder_.File("B.dat");
  TBaseFile* file = nullptr;
  const std::int32_t handle = registry_.CreateEngineFile(a, false, false, false, file);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(registry_.RenameEngineFile(a, false, b), -QUARIX_OSEACCES);  // open
  // B.dat does not exist yet, so a sharing conflict here shows that the open target is reported
  // ahead of the missing source.
  EXPECT_EQ(registry_.RenameEngineFile(b, false, " " + folder_.File("a.DAT")),
            -QUARIX_OSEACCES);  // target open
  registry_.CloseEngineFile(file, false, static_cast<std::uint32_t>(handle));

  // Not registered: the disk file is renamed and deleted directly.
  EXPECT_EQ(registry_.RenameEngineFile(a, false, b), 0);
  EXPECT_TRUE(registry_.FileExists(b, false));
  EXPECT_FALSE(registry_.FileExists(a, false));
  EXPECT_EQ(registry_.RenameEngineFile(a, false, b), -QUARIX_OSENOENT);
  EXPECT_EQ(registry_.DeleteEngineFile(b, false), 0);
  EXPECT_EQ(registry_.DeleteEngineFile(b, false), -QUARIX_OSENOENT);
  EXPECT_EQ(registry_.Count(false), 0u);
}

TEST_F(FileRegistry, MemoryFilesLiveUntilDeleted) {
  TBaseFile* file = nullptr;
  // Opening never creates: an unknown memory name is reported as not found, just like a missing
  // disk file.
  EXPECT_EQ(Open("Memory/Tabla.dat", true, file), -QUARIX_OSENOENT);
  const std::int32_t handle =
      registry_.CreateEngineFile("Memory/Tabla.dat", true, false, false, file);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(file->Write(handle, "abc", 3), 3);
  EXPECT_EQ(registry_.CloseEngineFile(file, true, handle), 0);
  // Unlike a disk file, the memory object outlives its last handle, since it is the only place its
  // bytes are kept.
  EXPECT_EQ(registry_.Count(true), 1u);
  EXPECT_TRUE(registry_.FileExists("MEMORY\\tabla.DAT", true));
  // The flag selects a separate set of names, so a memory file is invisible to a disk lookup.
  EXPECT_FALSE(registry_.FileExists("Memory/Tabla.dat", false));

  TBaseFile* again = nullptr;
  const std::int32_t h2 = Open("memory/tabla.dat", true, again);
  ASSERT_GT(h2, 0);
  EXPECT_EQ(again, file);
  char out[3] = {};
  ASSERT_EQ(again->Read(h2, out, 3), 3);
  EXPECT_EQ(std::string(out, 3), "abc");
  registry_.CloseEngineFile(again, true, h2);

  // A registered memory file can be renamed once no handle is open on it; the old name stops
  // existing at once.
  EXPECT_EQ(registry_.RenameEngineFile("Memory/Tabla.dat", true, "Memory/Otra.dat"), 0);
  EXPECT_FALSE(registry_.FileExists("Memory/Tabla.dat", true));
  EXPECT_EQ(registry_.RenameEngineFile("Memory/Tabla.dat", true, "Memory/X.dat"), -QUARIX_OSENOENT);
  EXPECT_EQ(registry_.DeleteEngineFile("Memory/Otra.dat", true), 0);
  EXPECT_EQ(registry_.Count(true), 0u);
  EXPECT_EQ(registry_.DeleteEngineFile("Memory/Otra.dat", true), -QUARIX_OSENOENT);

  // A temporary memory file goes with its last handle.
  const std::int32_t h3 = registry_.CreateEngineFile("Memory/Tmp.dat", true, true, false, file);
  ASSERT_GT(h3, 0);
  registry_.CloseEngineFile(file, true, h3);
  EXPECT_EQ(registry_.Count(true), 0u);
}

TEST_F(FileRegistry, TemporaryDiskFileIsDeletedWithItsLastHandle) {
  const std::string name = folder_.File("Tmp.dat");
  TBaseFile* file = nullptr;
  // The second flag makes the file temporary: closing the only handle also removes it from the
  // disk.
  const std::int32_t handle = registry_.CreateEngineFile(name, false, true, false, file);
  ASSERT_GT(handle, 0);
  EXPECT_TRUE(registry_.FileExists(name, false));
  registry_.CloseEngineFile(file, false, handle);
  EXPECT_FALSE(registry_.FileExists(name, false));
}

TEST_F(FileRegistry, FileNamesOfTheMemoryRegistry) {
  TBaseFile* file = nullptr;
  for (const char* name : {"Memory/Diario.dat", "Memory/Diario.idx", "Memory/Mayor.DAT"}) {
    const std::int32_t h = registry_.CreateEngineFile(name, true, false, false, file);
    ASSERT_GT(h, 0);
    registry_.CloseEngineFile(file, true, h);
  }
  // The old entry must vanish, since GetFileNames replaces the list instead of adding to it.
  std::vector<std::string> names = {"stale"};
  registry_.GetFileNames(true, "memory\\*.dat", names, false);
  // The pattern ignores case and delimiter style and leaves out the .idx file. The last argument
  // decides whether extensions are kept; names come back in the case they were created with.
  EXPECT_EQ(names, (std::vector<std::string>{"Diario", "Mayor"}));
  registry_.GetFileNames(true, "Memory/*.dat", names, true);
  EXPECT_EQ(names, (std::vector<std::string>{"Diario.dat", "Mayor.DAT"}));

  TempFolder::Write(folder_.File("Uno.dat"), "");
  registry_.GetFileNames(false, folder_.File("*.dat"), names, true);
  EXPECT_EQ(names, (std::vector<std::string>{"Uno.dat"}));
}

TEST_F(FileRegistry, TemporaryNamesSkipExistingFiles) {
  const std::string first = registry_.MakeTempFileName(folder_.path(), ".tmp", false);
  // A name is the folder, a slash, at most five leading digits of the thread ID, a counter and the
  // extension. A thread ID of 1234567 would give 123450.tmp first.
  const std::string prefix =
      folder_.path() + "/" + std::to_string(OSGetCurrentThreadID()).substr(0, 5);
  EXPECT_EQ(first, prefix + "0.tmp");
  // Puts the file on disk so that number 0 is taken. The next call also passes a trailing slash,
  // which must not be doubled.
  TempFolder::Write(first, "");
  EXPECT_EQ(registry_.MakeTempFileName(folder_.path() + "/", ".tmp", false), prefix + "1.tmp");

  TBaseFile* file = nullptr;
  const std::string memory0 = registry_.MakeTempFileName("Memory", ".dat", true);
  ASSERT_GT(registry_.CreateEngineFile(memory0, true, false, false, file), 0);
  const std::string memory1 = registry_.MakeTempFileName("Memory", ".dat", true);
  EXPECT_NE(memory0, memory1);
  EXPECT_EQ(memory1.substr(0, 7), "Memory/");
  // An empty folder adds no slash, so the result is a bare file name.
  EXPECT_EQ(registry_.MakeTempFileName("", ".dat", true).find('/'), std::string::npos);
}

// Compares addresses, because callers must reach one shared object and not equal copies of it.
TEST(FileRegistryProcess, OneRegistryPerProcess) {
  EXPECT_EQ(&GetFileRegistry(), &GetFileRegistry());
}

}  // namespace
}  // namespace quarix
