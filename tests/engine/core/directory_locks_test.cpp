#include "engine/core/locks/directory_locks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/locks/table_locks.h"
#include "engine/core/storage/byte_store.h"
#include "table_region_probe.h"
#include "temp_folder.h"

namespace quarix {
namespace {

// Short waits make the expected failures quick; nothing here depends on
// them being long enough.
void StartTestEngine(bool largeFiles = false) {
  ResetEngine();
  TDataEngine& engine = GetEngine();
  engine.LargeFileSupport = largeFiles;
  engine.TableReadLockRetryCount = 2;
  engine.TableReadLockWaitTime = 1;
  engine.TableWriteLockRetryCount = 2;
  engine.TableWriteLockWaitTime = 1;
  engine.TableTransLockRetryCount = 2;
  engine.TableTransLockWaitTime = 1;
  engine.StartEngine("quarix.lck");
}

TTableNameLister DataFilesOf(const std::string& folder) {
  return [folder](std::vector<std::string>& names) {
    GetEngine().Files().GetFileNames(false, folder + "/*.dat", names, false);
  };
}

TTableNameLister FixedNames(std::vector<std::string> fixed) {
  return [fixed](std::vector<std::string>& names) { names = fixed; };
}

TErrorCode ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EQuarixEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

struct RawImage {
  std::int32_t counter = 0;
  std::int32_t length = 0;
  std::vector<std::string> names;
};

RawImage ReadRaw(const std::string& path) {
  const std::string bytes = TempFolder::Read(path);
  RawImage image;
  if (bytes.size() < 8) return image;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  image.counter = LoadLE<std::int32_t>(p);
  image.length = LoadLE<std::int32_t>(p + 4);
  std::size_t at = 8;
  while (at < bytes.size()) {
    const std::size_t n = p[at++];
    image.names.push_back(bytes.substr(at, n));
    at += n;
  }
  return image;
}

std::string RawFile(std::int32_t counter, std::int32_t length, const std::string& tail) {
  std::string bytes(8, '\0');
  StoreLE<std::int32_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), counter);
  StoreLE<std::int32_t>(reinterpret_cast<std::uint8_t*>(bytes.data()) + 4, length);
  return bytes + tail;
}

// ---- A second process holding its own lock manager on the folder ----

// Replies: >= 0 the answer (bool as 0 or 1, slot numbers), < 0 the negated
// engine error code.
class LockPeer {
 public:
  // Opens the lock file at once from the folder's data files unless asked
  // to wait for an 'o' command.
  explicit LockPeer(std::string folder, bool openNow = true) : folder_(std::move(folder)) {
    int toChild[2];
    int toParent[2];
    EXPECT_EQ(pipe(toChild), 0);
    EXPECT_EQ(pipe(toParent), 0);
    child_ = fork();
    if (child_ == 0) {
      close(toChild[1]);
      close(toParent[0]);
      Serve(toChild[0], toParent[1]);
    }
    close(toChild[0]);
    close(toParent[1]);
    out_ = toChild[1];
    in_ = toParent[0];
    if (openNow) {
      EXPECT_EQ(Do('o'), 0);
    }
  }
  ~LockPeer() {
    Send('q');
    close(out_);
    close(in_);
    int status = 0;
    waitpid(child_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  void Send(char command, const std::string& argument = "") const {
    const std::uint32_t n = static_cast<std::uint32_t>(argument.size());
    std::string message(1, command);
    message.append(reinterpret_cast<const char*>(&n), 4);
    message += argument;
    EXPECT_EQ(write(out_, message.data(), message.size()), static_cast<ssize_t>(message.size()));
  }
  std::int32_t Receive() const {
    std::int32_t reply = INT32_MIN;
    EXPECT_EQ(read(in_, &reply, 4), 4);
    return reply;
  }
  std::int32_t Do(char command, const std::string& argument = "") const {
    Send(command, argument);
    return Receive();
  }

 private:
  static bool ReadAll(int fd, void* buffer, std::size_t n) {
    auto* p = static_cast<char*>(buffer);
    while (n > 0) {
      const ssize_t got = read(fd, p, n);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }

  [[noreturn]] void Serve(int in, int out) {
    int status = 0;
    try {
      StartTestEngine(GetEngine().LargeFileSupport);
      TDataDirectoryLocks locks(folder_, false, "peer");
      for (;;) {
        char command = 0;
        std::uint32_t n = 0;
        if (!ReadAll(in, &command, 1) || !ReadAll(in, &n, 4)) break;
        std::string argument(n, '\0');
        if (n > 0 && !ReadAll(in, argument.data(), n)) break;
        if (command == 'q') break;
        std::int32_t reply = 0;
        try {
          reply = Run(locks, command, argument);
        } catch (const EQuarixEngineError& e) {
          reply = -static_cast<std::int32_t>(e.ErrorCode());
        }
        if (write(out, &reply, 4) != 4) break;
      }
    } catch (...) {
      status = 1;
    }
    _exit(status);
  }

  std::int32_t Run(TDataDirectoryLocks& locks, char command, const std::string& argument) {
    switch (command) {
      case 'o': {
        if (argument.empty()) {
          locks.OpenLockFile(DataFilesOf(folder_));
        } else {
          std::vector<std::string> names;
          for (std::size_t at = 0; at <= argument.size();) {
            const std::size_t comma = std::min(argument.find(',', at), argument.size());
            names.push_back(argument.substr(at, comma - at));
            at = comma + 1;
          }
          locks.OpenLockFile(FixedNames(names));
        }
        return locks.LockingOff() ? 1 : 0;
      }
      case 'f':
        return locks.FindTable(argument) + 1;
      case 'g':
        return locks.RegisterTable(argument).SlotNumber();
      case 'm':  // fifty new names with this prefix
        for (int i = 0; i < 50; ++i) locks.RegisterTable(argument + std::to_string(i));
        return 0;
      case 'r':
        return locks.RegisterTable(argument).ReadLock();
      case 'R':
        locks.RegisterTable(argument).ReadUnlock();
        return 0;
      case 'w':
        return locks.RegisterTable(argument).WriteLock(true);
      case 'W':
        locks.RegisterTable(argument).WriteUnlock(true);
        return 0;
      case 'x':
        return locks.RegisterTable(argument).TransLock();
      case 'X':
        locks.RegisterTable(argument).TransUnlock();
        return 0;
      case 'a':
        locks.TransLockAll();
        return 0;
      case 'A':
        locks.TransUnlockAll();
        return 0;
      default:
        return INT32_MIN;
    }
  }

  std::string folder_;
  pid_t child_ = -1;
  int out_ = -1;
  int in_ = -1;
};

class DirectoryLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    StartTestEngine();
    lockPath_ = folder_.File("quarix.lck");
  }
  void TearDown() override { ResetEngine(); }

  std::unique_ptr<TDataDirectoryLocks> Open() const {
    auto locks = std::make_unique<TDataDirectoryLocks>(folder_.path(), false, folder_.path());
    locks->OpenLockFile(DataFilesOf(folder_.path()));
    return locks;
  }
  void AddTables(std::initializer_list<const char*> names) const {
    for (const char* name : names) TempFolder::Write(folder_.File(std::string(name) + ".dat"), "");
  }

  TempFolder folder_;
  std::string lockPath_;
};

// ---- Creating and reading the lock file ----

TEST_F(DirectoryLocks, NewLockFileHoldsTheTablesInListOrder) {
  AddTables({"Mayor", "Diario", "Cuentas"});
  const auto locks = Open();
  EXPECT_FALSE(locks->LockingOff());
  EXPECT_TRUE(locks->IsOpen());

  std::string expected = RawFile(1, 4 + 8 + 7 + 6, "");
  expected +=
      "\x07"
      "Cuentas\x06"
      "Diario\x05"
      "Mayor";
  EXPECT_EQ(TempFolder::Read(lockPath_), expected);
  ASSERT_EQ(locks->SlotCount(), 3u);
  EXPECT_EQ(locks->Slot(0).TableName(), "Cuentas");
  EXPECT_EQ(locks->Slot(2).SlotNumber(), 3);
  EXPECT_EQ(locks->LastChangeCounter(), 1);

  // Nothing but the tables and the lock file is left in the folder.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
    files.push_back(entry.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files,
            (std::vector<std::string>{"Cuentas.dat", "Diario.dat", "Mayor.dat", "quarix.lck"}));
}

TEST_F(DirectoryLocks, EmptyDirectoryAndExistingFile) {
  {
    const auto locks = Open();
    EXPECT_EQ(TempFolder::Read(lockPath_), RawFile(1, 4, ""));
    EXPECT_EQ(locks->SlotCount(), 0u);
  }
  // An existing file is read, not rebuilt from the folder.
  TempFolder::Write(lockPath_, RawFile(7, 4 + 4, std::string("\x03Iva", 4)));
  AddTables({"Diario"});
  const auto locks = Open();
  ASSERT_EQ(locks->SlotCount(), 1u);
  EXPECT_EQ(locks->Slot(0).TableName(), "Iva");
  EXPECT_EQ(locks->LastChangeCounter(), 7);
}

TEST_F(DirectoryLocks, RegisteringAppendsAndFindsWithoutRegardToCase) {
  AddTables({"Diario"});
  const auto first = Open();
  const auto second = Open();  // another session of this process

  TDataTableLocks& iva = first->RegisterTable("Iva");
  EXPECT_EQ(iva.SlotNumber(), 2);
  EXPECT_EQ(&first->RegisterTable("IVA"), &iva);
  EXPECT_EQ(first->RegisterTable("diario").SlotNumber(), 1);
  EXPECT_EQ(first->FindTable("iVA"), 1);
  EXPECT_EQ(first->FindTable("Mayor"), -1);

  const RawImage raw = ReadRaw(lockPath_);
  EXPECT_EQ(raw.counter, 2);
  EXPECT_EQ(raw.length, 4 + 7 + 4);
  EXPECT_EQ(raw.names, (std::vector<std::string>{"Diario", "Iva"}));

  // The other object learns the new name through the moved counter.
  EXPECT_EQ(second->FindTable("Iva"), -1);
  EXPECT_EQ(second->RegisterTable("Mayor").SlotNumber(), 3);
  EXPECT_EQ(second->FindTable("Iva"), 1);
  EXPECT_EQ(first->RegisterTable("MAYOR").SlotNumber(), 3);
}

TEST_F(DirectoryLocks, ChangeCounterWrapsToOne) {
  TempFolder::Write(lockPath_, RawFile(INT32_MAX, 4, ""));
  const auto locks = Open();
  locks->RegisterTable("Diario");
  EXPECT_EQ(ReadRaw(lockPath_).counter, 1);
  EXPECT_EQ(locks->LastChangeCounter(), 1);
}

TEST_F(DirectoryLocks, NameNumber4096IsTheLast) {
  std::vector<std::string> names;
  for (int i = 1; i <= 4095; ++i) names.push_back("T" + std::to_string(i));
  TDataDirectoryLocks locks(folder_.path(), false, "Contabilidad");
  locks.OpenLockFile(FixedNames(names));
  ASSERT_EQ(locks.SlotCount(), 4095u);

  EXPECT_EQ(locks.RegisterTable("Ultima").SlotNumber(), 4096);
  const std::string before = TempFolder::Read(lockPath_);
  try {
    locks.RegisterTable("Sobra");
    ADD_FAILURE() << "the 4097th name was accepted";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_DATABASEFULL);
    EXPECT_EQ(e.ErrorInfo().DatabaseName, "Contabilidad");
  }
  EXPECT_EQ(TempFolder::Read(lockPath_), before);
  EXPECT_EQ(locks.SlotCount(), 4096u);
  EXPECT_EQ(locks.RegisterTable("t17").SlotNumber(), 17);

  // The lock file's write lock was given back after the refusal.
  const auto other = Open();
  EXPECT_EQ(other->RegisterTable("ultima").SlotNumber(), 4096);

  // Slot 4096's transaction byte opens the range of all of them: releasing
  // the table's locks must not release the directory's transaction lock.
  locks.TransLockAll();
  TDataTableLocks& last = locks.Slot(4095);
  EXPECT_FALSE(last.WriteLock(true));
  last.WriteUnlock(true);
  last.TransUnlock();
  EXPECT_EQ(ErrorOf([&] { other->RegisterTable("T1").TransLock(); }), QUARIX_TRANSLOCK);
  locks.TransUnlockAll();
  EXPECT_TRUE(other->RegisterTable("T1").TransLock());
}

TEST_F(DirectoryLocks, CreationRaceLeavesOneFileForBothProcesses) {
  // Each process would number the tables differently; only one numbering
  // may ever reach the disk.
  for (int round = 0; round < 8; ++round) {
    const std::string folder = folder_.File("r" + std::to_string(round));
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    LockPeer a(folder, false);
    LockPeer b(folder, false);
    a.Send('o', "Alfa,Beta,Gamma");
    b.Send('o', "Gamma,Beta,Alfa");
    EXPECT_EQ(a.Receive(), 0);
    EXPECT_EQ(b.Receive(), 0);
    for (const char* name : {"Alfa", "Beta", "Gamma"}) {
      const std::int32_t slot = a.Do('f', name);
      EXPECT_GT(slot, 0) << name;
      EXPECT_EQ(b.Do('f', name), slot) << name;
      EXPECT_EQ(ReadRaw(folder + "/quarix.lck").names.at(static_cast<std::size_t>(slot - 1)), name);
    }
    EXPECT_EQ(ReadRaw(folder + "/quarix.lck").counter, 1);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 1u) << "a temporary file was left behind";
  }
}

TEST_F(DirectoryLocks, LosingCreatorTakesTheFileTheOtherMade) {
  // Another process makes the file between this one's look and its create.
  const std::string made = RawFile(1, 4 + 6 + 5 + 5,
                                   std::string("\x05Gamma\x04"
                                               "Beta\x04"
                                               "Alfa"));
  TDataDirectoryLocks locks(folder_.path(), false, "x");
  locks.OpenLockFile([&](std::vector<std::string>& names) {
    TempFolder::Write(lockPath_, made);
    names = {"Alfa", "Beta", "Gamma"};
  });
  EXPECT_FALSE(locks.LockingOff());
  EXPECT_EQ(TempFolder::Read(lockPath_), made);
  EXPECT_EQ(locks.FindTable("Gamma"), 0);
  EXPECT_EQ(locks.FindTable("Alfa"), 2);
  EXPECT_EQ(locks.LastChangeCounter(), 1);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_.path()))
    ++files;
  EXPECT_EQ(files, 1u) << "the temporary file was left behind";
}

TEST_F(DirectoryLocks, TwoProcessesRegisteringAtOnceAgreeOnEverySlot) {
  AddTables({"Diario"});
  Open();  // the file exists before both start
  LockPeer a(folder_.path());
  LockPeer b(folder_.path());
  a.Send('m', "A");
  b.Send('m', "B");
  EXPECT_EQ(a.Receive(), 0);
  EXPECT_EQ(b.Receive(), 0);

  const RawImage raw = ReadRaw(lockPath_);
  ASSERT_EQ(raw.names.size(), 101u);
  std::vector<std::string> sorted = raw.names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  for (std::size_t i = 0; i < raw.names.size(); ++i) {
    EXPECT_EQ(a.Do('g', raw.names[i]), static_cast<std::int32_t>(i + 1)) << raw.names[i];
    EXPECT_EQ(b.Do('g', raw.names[i]), static_cast<std::int32_t>(i + 1)) << raw.names[i];
  }
  // The file did not change while the names were looked up.
  EXPECT_EQ(ReadRaw(lockPath_).counter, raw.counter);
}

// ---- Table locks ----

TEST_F(DirectoryLocks, ReadersShareAndWritersWaitBetweenProcesses) {
  AddTables({"Diario", "Mayor"});
  const auto locks = Open();
  TDataTableLocks& diario = locks->RegisterTable("Diario");
  LockPeer peer(folder_.path());

  EXPECT_EQ(peer.Do('r', "Diario"), 1);
  try {
    diario.WriteLock(true);
    ADD_FAILURE() << "write lock taken over a reader";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_WRITELOCK);
    EXPECT_EQ(e.ErrorInfo().TableName, "Diario");
    EXPECT_EQ(e.ErrorInfo().DatabaseName, folder_.path());
  }
  // The failed write lock gave back the transaction byte it had taken.
  EXPECT_EQ(diario.HeldLocks(), 0);
  EXPECT_EQ(peer.Do('x', "Diario"), 1);

  EXPECT_TRUE(diario.ReadLock());                              // two readers
  EXPECT_TRUE(locks->RegisterTable("Mayor").WriteLock(true));  // another table is free
  diario.ReadUnlock();
  EXPECT_EQ(peer.Do('R', "Diario"), 0);
  EXPECT_EQ(ErrorOf([&] { diario.WriteLock(true); }), QUARIX_WRITELOCK);  // peer's trans byte
  EXPECT_EQ(ErrorOf([&] { diario.TransLock(); }), QUARIX_TRANSLOCK);
  EXPECT_EQ(peer.Do('X', "Diario"), 0);

  EXPECT_TRUE(diario.WriteLock(true));
  EXPECT_EQ(diario.HeldLocks(), kWriteLockHeld | kTransLockHeld);
  EXPECT_EQ(peer.Do('r', "Diario"), -QUARIX_READLOCK);
  EXPECT_EQ(peer.Do('x', "Diario"), -QUARIX_TRANSLOCK);
  diario.WriteUnlock(true);
  EXPECT_EQ(diario.HeldLocks(), 0);
  EXPECT_EQ(peer.Do('r', "Diario"), 1);
}

TEST_F(DirectoryLocks, TwoSessionsOfOneProcessExcludeEachOther) {
  AddTables({"Diario"});
  const auto a = Open();
  auto b = Open();
  TDataTableLocks& mine = a->RegisterTable("Diario");
  TDataTableLocks& theirs = b->RegisterTable("Diario");

  EXPECT_TRUE(mine.ReadLock());
  EXPECT_EQ(ErrorOf([&] { theirs.WriteLock(true); }), QUARIX_WRITELOCK);
  EXPECT_TRUE(theirs.ReadLock());
  mine.ReadUnlock();
  theirs.ReadUnlock();

  EXPECT_TRUE(theirs.WriteLock(true));
  EXPECT_EQ(ErrorOf([&] { mine.ReadLock(); }), QUARIX_READLOCK);
  EXPECT_EQ(mine.HeldLocks(), 0);

  // A lock manager that goes away gives its locks back, though the file
  // object stays open for the other session.
  b.reset();
  EXPECT_TRUE(mine.WriteLock(true));
}

// Readers of this process lean on one byte locked with the system; it must
// stay locked until the last of them goes, whichever byte that one drew.
TEST_F(DirectoryLocks, OtherProcessesSeeATableReadUntilItsLastReaderHereGoes) {
  AddTables({"Diario", "Mayor"});
  const auto a = Open();
  const auto b = Open();
  const auto c = Open();
  TDataTableLocks& first = a->RegisterTable("Diario");
  TDataTableLocks& second = b->RegisterTable("Diario");
  TDataTableLocks& third = c->RegisterTable("Diario");
  TDataTableLocks& mayor = c->RegisterTable("Mayor");
  const std::int32_t slot = first.SlotNumber();
  LockPeer peer(folder_.path());

  EXPECT_TRUE(first.ReadLock());
  EXPECT_TRUE(second.ReadLock());
  EXPECT_TRUE(mayor.ReadLock());
  // The first reader, whose byte went to the system, leaves first.
  first.ReadUnlock();
  EXPECT_TRUE(TableRegionLocked(lockPath_, slot));
  mayor.ReadUnlock();
  EXPECT_TRUE(TableRegionLocked(lockPath_, slot));
  EXPECT_FALSE(TableRegionLocked(lockPath_, mayor.SlotNumber()));
  EXPECT_TRUE(third.ReadLock());
  second.ReadUnlock();
  EXPECT_TRUE(TableRegionLocked(lockPath_, slot));
  // Another process still reads beside them, and cannot write.
  EXPECT_EQ(peer.Do('r', "Diario"), 1);
  EXPECT_EQ(peer.Do('R', "Diario"), 0);
  EXPECT_EQ(peer.Do('w', "Diario"), -QUARIX_WRITELOCK);
  EXPECT_EQ(ErrorOf([&] { first.WriteLock(true); }), QUARIX_WRITELOCK);
  third.ReadUnlock();
  EXPECT_FALSE(TableRegionLocked(lockPath_, slot));
  EXPECT_EQ(peer.Do('w', "Diario"), 1);
  EXPECT_EQ(peer.Do('W', "Diario"), 0);

  // Gone with the last reader, the lock comes back with the next first one.
  EXPECT_TRUE(second.ReadLock());
  EXPECT_TRUE(TableRegionLocked(lockPath_, slot));
  second.ReadUnlock();
  EXPECT_TRUE(first.WriteLock(true));
  EXPECT_EQ(ErrorOf([&] { second.ReadLock(); }), QUARIX_READLOCK);
  first.WriteUnlock(true);
  EXPECT_FALSE(TableRegionLocked(lockPath_, slot));
}

TEST_F(DirectoryLocks, AWriterOfThisProcessGetsInAmongReadersThatKeepComing) {
  AddTables({"Diario"});
  // Three seconds before a lock gives up.
  TDataEngine& engine = GetEngine();
  engine.TableReadLockRetryCount = engine.TableWriteLockRetryCount = 1000;
  engine.TableReadLockWaitTime = engine.TableWriteLockWaitTime = 3;
  const auto writer = Open();
  TDataTableLocks& table = writer->RegisterTable("Diario");

  // Staggered readers that take their byte again as soon as they give it
  // back: the region is never free of all of them at once.
  constexpr int kReaders = 4;
  std::atomic<bool> stop{false};
  std::atomic<int> ready{0}, readFailures{0}, reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i)
    readers.emplace_back([&, i] {
      const auto locks = Open();
      TDataTableLocks& mine = locks->RegisterTable("Diario");
      ++ready;
      std::this_thread::sleep_for(std::chrono::microseconds(500 * i));
      while (!stop) {
        try {
          mine.ReadLock();
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          mine.ReadUnlock();
          ++reads;
        } catch (const EQuarixEngineError&) {
          ++readFailures;
        }
      }
    });
  while (ready < kReaders) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));

  std::int64_t longest = 0;
  TErrorCode failure = 0;
  for (int n = 0; n < 10 && failure == 0; ++n) {
    const auto start = std::chrono::steady_clock::now();
    failure = ErrorOf([&] { table.WriteLock(true); });
    longest = std::max<std::int64_t>(longest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - start)
                                                  .count());
    if (failure == 0) table.WriteUnlock(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(failure, 0);
  EXPECT_LT(longest, 500);
  // The readers went on between the writes.
  EXPECT_EQ(readFailures, 0);
  EXPECT_GT(reads, 20);
}

TEST_F(DirectoryLocks, WritersOfThisProcessTakeTurnsWithTheirSuccessorsWokenAhead) {
  AddTables({"Diario"});
  TDataEngine& engine = GetEngine();
  engine.TableWriteLockRetryCount = 1000;
  engine.TableWriteLockWaitTime = 3;
  // Each writer takes the transaction byte and wakes the next one ahead
  // only once it has the region as well: every wake still comes, and no
  // two writers are ever inside.
  constexpr int kWriters = 4;
  constexpr int kRounds = 40;
  std::atomic<int> inside{0}, overlaps{0}, failures{0}, done{0};
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i)
    writers.emplace_back([&] {
      const auto locks = Open();
      TDataTableLocks& mine = locks->RegisterTable("Diario");
      for (int n = 0; n < kRounds; ++n) {
        if (ErrorOf([&] { mine.WriteLock(true); }) != 0) {
          ++failures;
          continue;
        }
        if (++inside != 1) ++overlaps;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        --inside;
        mine.WriteUnlock(true);
        ++done;
      }
    });
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(done, kWriters * kRounds);
}

TEST_F(DirectoryLocks, AWriterThatCannotHaveTheRegionLetsTheNextWriterInAtOnce) {
  AddTables({"Diario"});
  TDataEngine& engine = GetEngine();
  // A lock gives up after 300 ms; a waiter that nobody wakes looks again
  // every 200 ms.
  engine.TableWriteLockRetryCount = 100;
  engine.TableWriteLockWaitTime = 3;
  LockPeer peer(folder_.path());
  ASSERT_EQ(peer.Do('r', "Diario"), 1);
  const auto a = Open();
  const auto b = Open();
  TDataTableLocks& first = a->RegisterTable("Diario");
  TDataTableLocks& second = b->RegisterTable("Diario");

  using TClock = std::chrono::steady_clock;
  TErrorCode firstError = 0, secondError = 0;
  TClock::time_point firstFailed{}, secondTook{};
  // The first takes the transaction byte and waits in vain for the region,
  // which the peer's reader holds.
  std::thread firstWriter([&] {
    firstError = ErrorOf([&] { first.WriteLock(true); });
    firstFailed = TClock::now();
  });
  // The second queues for the transaction byte late in the first's wait,
  // so that its own next look comes long after the first gives up.
  std::this_thread::sleep_for(std::chrono::milliseconds(270));
  std::thread secondWriter([&] {
    secondError = ErrorOf([&] { second.WriteLock(true); });
    secondTook = TClock::now();
  });
  firstWriter.join();
  EXPECT_EQ(peer.Do('R', "Diario"), 0);
  secondWriter.join();

  EXPECT_EQ(firstError, QUARIX_WRITELOCK);
  EXPECT_EQ(first.HeldLocks(), 0);
  ASSERT_EQ(secondError, 0);
  EXPECT_EQ(second.HeldLocks(), kWriteLockHeld | kTransLockHeld);
  // Woken as the failed writer gave the byte back, it is in once the
  // peer's reader has gone; left to its own next look, some 150 ms later.
  EXPECT_LT(secondTook - firstFailed, std::chrono::milliseconds(100));
  EXPECT_EQ(peer.Do('w', "Diario"), -QUARIX_WRITELOCK);
  second.WriteUnlock(true);
  EXPECT_EQ(peer.Do('w', "Diario"), 1);
}

TEST_F(DirectoryLocks, HeldLocksDecideWhatACallTakes) {
  AddTables({"Diario"});
  const auto locks = Open();
  TDataTableLocks& table = locks->RegisterTable("Diario");
  LockPeer peer(folder_.path());

  EXPECT_TRUE(table.TransLock());
  EXPECT_FALSE(table.TransLock());
  EXPECT_FALSE(table.ReadLock());  // the transaction lock already keeps writers out
  EXPECT_EQ(table.HeldLocks(), kTransLockHeld);

  // A write lock that fails keeps the transaction byte the caller held.
  EXPECT_EQ(peer.Do('r', "Diario"), 1);
  EXPECT_EQ(ErrorOf([&] { table.WriteLock(true); }), QUARIX_WRITELOCK);
  EXPECT_EQ(table.HeldLocks(), kTransLockHeld);
  EXPECT_EQ(peer.Do('x', "Diario"), -QUARIX_TRANSLOCK);
  EXPECT_EQ(peer.Do('R', "Diario"), 0);

  EXPECT_FALSE(table.WriteLock(true));  // the byte was held already
  EXPECT_FALSE(table.WriteLock(true));
  EXPECT_FALSE(table.ReadLock());
  table.WriteUnlock(false);
  EXPECT_EQ(table.HeldLocks(), kTransLockHeld);
  table.ReadUnlock();  // not held: nothing to do
  table.TransUnlock();
  EXPECT_EQ(table.HeldLocks(), 0);
  EXPECT_EQ(peer.Do('w', "Diario"), 1);
}

TEST_F(DirectoryLocks, TransactionLocksKeepWritersOut) {
  AddTables({"Cuentas", "Diario", "Mayor"});
  const auto locks = Open();
  TDataTableLocks& mayor = locks->RegisterTable("Mayor");
  TDataTableLocks& cuentas = locks->RegisterTable("Cuentas");
  LockPeer peer(folder_.path());

  // A restricted transaction over Mayor and Cuentas, in slot order.
  std::vector<TDataTableLocks*> tables = {&mayor, nullptr, &cuentas};
  std::sort(tables.begin(), tables.end(), LockSlotBefore);
  EXPECT_EQ(tables, (std::vector<TDataTableLocks*>{nullptr, &cuentas, &mayor}));
  for (TDataTableLocks* table : tables)
    if (table != nullptr) {
      EXPECT_TRUE(table->TransLock());
    }
  EXPECT_EQ(peer.Do('w', "Mayor"), -QUARIX_WRITELOCK);
  EXPECT_EQ(peer.Do('w', "Cuentas"), -QUARIX_WRITELOCK);
  EXPECT_EQ(peer.Do('r', "Mayor"), 1);  // readers still read the committed state
  EXPECT_EQ(peer.Do('R', "Mayor"), 0);
  EXPECT_EQ(peer.Do('w', "Diario"), 1);
  EXPECT_EQ(peer.Do('W', "Diario"), 0);
  cuentas.TransUnlock();
  mayor.TransUnlock();

  // The whole directory: no table of it can be written elsewhere, not even
  // one registered after the transaction began.
  locks->TransLockAll();
  EXPECT_EQ(mayor.HeldLocks(), kTransLockHeld);
  EXPECT_EQ(peer.Do('w', "Diario"), -QUARIX_WRITELOCK);
  EXPECT_EQ(peer.Do('w', "Nueva"), -QUARIX_WRITELOCK);
  EXPECT_EQ(peer.Do('a'), -QUARIX_TRANSLOCK);
  EXPECT_EQ(ErrorOf([&] { locks->TransLockAll(); }), QUARIX_TRANSLOCK);
  // A table named now is covered as well: its writer needs no byte of its own.
  TDataTableLocks& late = locks->RegisterTable("Tardia");
  EXPECT_EQ(late.HeldLocks(), kTransLockHeld);
  EXPECT_FALSE(late.WriteLock(true));
  late.WriteUnlock(true);
  EXPECT_EQ(late.HeldLocks(), kTransLockHeld);

  // Committing takes every write region for a moment.
  EXPECT_EQ(peer.Do('r', "Diario"), 1);
  EXPECT_EQ(ErrorOf([&] { locks->WriteLockAll(); }), QUARIX_TRANSLOCK);
  EXPECT_EQ(peer.Do('R', "Diario"), 0);
  locks->WriteLockAll();
  EXPECT_EQ(mayor.HeldLocks(), kTransLockHeld | kWriteLockHeld);
  EXPECT_EQ(peer.Do('r', "Cuentas"), -QUARIX_READLOCK);
  locks->WriteUnlockAll();
  locks->TransUnlockAll();
  EXPECT_EQ(mayor.HeldLocks(), 0);
  EXPECT_EQ(ErrorOf([&] { locks->TransUnlockAll(); }), QUARIX_TRANSUNLOCK);

  EXPECT_EQ(peer.Do('w', "Diario"), 1);
}

TEST_F(DirectoryLocks, LargeFileLockPositionsWork) {
  StartTestEngine(true);
  AddTables({"Diario"});
  const auto locks = Open();
  ASSERT_FALSE(locks->LockingOff());
  TDataTableLocks& table = locks->RegisterTable("Diario");
  LockPeer peer(folder_.path());
  EXPECT_EQ(peer.Do('r', "Diario"), 1);
  EXPECT_EQ(ErrorOf([&] { table.WriteLock(true); }), QUARIX_WRITELOCK);
  EXPECT_EQ(peer.Do('R', "Diario"), 0);
  EXPECT_TRUE(table.WriteLock(true));
  EXPECT_EQ(peer.Do('a'), -QUARIX_TRANSLOCK);
  table.WriteUnlock(true);
  EXPECT_EQ(peer.Do('a'), 0);
}

TEST_F(DirectoryLocks, MemoryDatabaseLocksBetweenSessions) {
  // In a folder of its own: other test programs running at the same time may
  // leave a lock file in the shared working folder.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder_.path());
  struct Back {
    std::filesystem::path p;
    ~Back() { std::filesystem::current_path(p); }
  } back{before};
  TDataDirectoryLocks a("", true, "Memory");
  TDataDirectoryLocks b("", true, "Memory");
  a.OpenLockFile(FixedNames({"Diario"}));
  b.OpenLockFile(FixedNames({"Otra"}));  // the first file stands
  EXPECT_FALSE(a.LockingOff());
  EXPECT_FALSE(std::filesystem::exists("quarix.lck"));
  ASSERT_EQ(b.SlotCount(), 1u);
  EXPECT_EQ(b.Slot(0).TableName(), "Diario");

  EXPECT_EQ(a.RegisterTable("Iva").SlotNumber(), 2);
  TDataTableLocks& iva = b.RegisterTable("iva");
  EXPECT_EQ(iva.SlotNumber(), 2);
  EXPECT_TRUE(a.RegisterTable("Iva").WriteLock(true));
  EXPECT_EQ(ErrorOf([&] { iva.ReadLock(); }), QUARIX_READLOCK);
  EXPECT_TRUE(b.RegisterTable("Diario").ReadLock());
}

// ---- Locking off ----

TEST_F(DirectoryLocks, ReadOnlyLockFileSwitchesLockingOff) {
  AddTables({"Diario"});
  Open();
  ASSERT_EQ(chmod(lockPath_.c_str(), 0444), 0);
  const std::string before = TempFolder::Read(lockPath_);

  const auto locks = Open();
  EXPECT_TRUE(locks->LockingOff());
  EXPECT_TRUE(locks->IsOpen());
  // A peer with locking on cannot exist on a read-only file; two managers
  // with locking off both get every lock at once.
  const auto other = Open();
  TDataTableLocks& mine = locks->RegisterTable("Nueva");
  TDataTableLocks& theirs = other->RegisterTable("Nueva");
  EXPECT_TRUE(mine.WriteLock(true));
  EXPECT_TRUE(theirs.WriteLock(true));
  EXPECT_FALSE(theirs.ReadLock());  // its own write lock covers reading
  locks->TransLockAll();
  other->TransLockAll();
  locks->WriteLockAll();
  EXPECT_EQ(TempFolder::Read(lockPath_), before);  // the image is never written
}

TEST_F(DirectoryLocks, NoLockFileThatCanBeMadeSwitchesLockingOff) {
  TDataDirectoryLocks locks(folder_.File("missing/folder"), false, "x");
  locks.OpenLockFile(FixedNames({"Diario"}));
  EXPECT_TRUE(locks.LockingOff());
  EXPECT_FALSE(locks.IsOpen());
  EXPECT_TRUE(locks.RegisterTable("Diario").WriteLock(true));

  // A table list that cannot be read makes no file either.
  TDataDirectoryLocks unlisted(folder_.path(), false, "x");
  unlisted.OpenLockFile([](std::vector<std::string>&) { RaiseError(QUARIX_OSEACCES); });
  EXPECT_TRUE(unlisted.LockingOff());
  EXPECT_FALSE(std::filesystem::exists(lockPath_));
}

// ---- Damaged files ----

TEST_F(DirectoryLocks, DamagedImageIsAnErrorAtEveryRead) {
  AddTables({"Diario"});
  const auto locks = Open();
  locks->RegisterTable("Mayor");
  struct Case {
    const char* what;
    std::string file;
    TErrorCode code;
  };
  const std::vector<Case> cases = {
      {"length too large",
       RawFile(50, 4 + 4096 * 256 + 1,
               "\x06"
               "Diario"),
       QUARIX_HEADERCORRUPT},
      {"length far too large", RawFile(51, INT32_MAX, ""), QUARIX_HEADERCORRUPT},
      {"length below 4", RawFile(52, 3, ""), QUARIX_HEADERCORRUPT},
      {"negative length", RawFile(53, -8, ""), QUARIX_HEADERCORRUPT},
      {"name past the end",
       RawFile(54, 4 + 3,
               "\x06"
               "Di"),
       QUARIX_HEADERCORRUPT},
      {"too many names", RawFile(55, 4 + 4097, std::string(4097, '\0')), QUARIX_HEADERCORRUPT},
      {"file shorter than its length",
       RawFile(56, 4 + 20,
               "\x06"
               "Diario"),
       QUARIX_READERR},
      {"counter only", std::string("\x39\0\0\0", 4), QUARIX_READERR},
      {"empty file", "", QUARIX_READERR},
  };
  for (const Case& c : cases) {
    TempFolder::Write(lockPath_, c.file);
    EXPECT_EQ(ErrorOf([&] { locks->RegisterTable("Iva"); }), c.code) << c.what;
    EXPECT_EQ(ErrorOf([&] { locks->ReadLockFile(); }), c.code) << c.what;
    EXPECT_EQ(locks->SlotCount(), 2u) << c.what;
    // The lock file's write lock was released on the way out.
    EXPECT_EQ(ErrorOf([&] { locks->WriteLockLockFile(); }), 0) << c.what;
    locks->WriteUnlockLockFile();
  }
}

TEST_F(DirectoryLocks, DamagedFileOpensWithLockingOnAndReportsTheDamage) {
  TempFolder::Write(lockPath_, RawFile(3, 4 + 10,
                                       "\x40"
                                       "Diario..."));
  const auto locks = Open();
  EXPECT_TRUE(locks->IsOpen());
  EXPECT_FALSE(locks->LockingOff());
  EXPECT_EQ(locks->SlotCount(), 0u);
  try {
    locks->RegisterTable("Diario");
    ADD_FAILURE() << "a damaged lock file was accepted";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_HEADERCORRUPT);
    EXPECT_EQ(e.ErrorInfo().TableName, lockPath_);
  }
  // Repaired by hand, the next registration reads it.
  TempFolder::Write(lockPath_, RawFile(4, 4 + 7,
                                       "\x06"
                                       "Diario"));
  EXPECT_EQ(locks->RegisterTable("diario").SlotNumber(), 1);
}

// A lock file cut by a power failure or a full disk would refuse every
// shared open of the folder for good: with nobody holding it, it is made
// anew from the folder's tables; while another process holds it open, it
// stays exactly as it is and the damage is reported.
TEST_F(DirectoryLocks, CutOrEmptiedLockFileIsMadeAnewOnlyWhileNobodyHoldsIt) {
  AddTables({"Diario", "Mayor"});
  { Open(); }
  const std::string whole = TempFolder::Read(lockPath_);
  ASSERT_EQ(whole.size(), 8u + 7 + 6);
  struct Case {
    const char* what;
    std::string file;
  };
  const std::vector<Case> cases = {{"cut to half", whole.substr(0, whole.size() / 2)},
                                   {"emptied", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // Another process has the folder open when the file is cut.
      TempFolder::Write(lockPath_, whole);
      LockPeer peer(folder_.path());
      TempFolder::Write(lockPath_, c.file);
      const auto locks = Open();
      EXPECT_FALSE(locks->LockingOff());
      EXPECT_EQ(ErrorOf([&] { locks->RegisterTable("Diario"); }), QUARIX_READERR);
      EXPECT_EQ(TempFolder::Read(lockPath_), c.file);
    }
    // Nobody holds it any more: the next open makes it anew.
    TempFolder::Write(lockPath_, c.file);
    const auto locks = Open();
    EXPECT_FALSE(locks->LockingOff());
    const std::set<std::int32_t> listed = {locks->RegisterTable("Diario").SlotNumber(),
                                           locks->RegisterTable("Mayor").SlotNumber()};
    EXPECT_EQ(listed, (std::set<std::int32_t>{1, 2}));
    EXPECT_EQ(locks->RegisterTable("Iva").SlotNumber(), 3);
    const RawImage image = ReadRaw(lockPath_);
    EXPECT_EQ(image.names.size(), 3u);
    EXPECT_EQ(image.length, 4 + 7 + 6 + 4);
    // A second process of the folder shares the new file and its slots.
    LockPeer other(folder_.path());
    EXPECT_EQ(other.Do('f', "Iva"), 3);
  }
}

}  // namespace
}  // namespace quarix
