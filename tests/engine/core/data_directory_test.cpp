/*
 * Exercises how a session shares, counts and frees its directories, and how a directory looks
 * after the statements and cursors registered with it. Opening looks for a directory of the same
 * session by folder, and by name too when asked; a hit adds a reference, and the close that drops
 * the last one frees the object with its statements. The later tests follow callbacks: a statement
 * or directory keeps a function with a data pointer, and a hand-over to another serving thread
 * replaces that pointer while the functions stay.
 */
#include "engine/core/data_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/os/os_system.h"
#include "engine/sql/query_statement.h"
#include "temp_folder.h"

namespace quarix {
namespace {

// The least statement: the SQL engine fills in sub-queries.
class TTestStatement : public TQueryStatement {
 public:
  // The base constructor registers the statement with the directory, so creating one is enough to
  // raise StatementCount.
  TTestStatement(TDataDirectory& directory, int& freed)
      : TQueryStatement(directory), freed_(freed) {}
  // Counts destructions, which lets a test see a statement being freed by the directory or session
  // that owned it.
  ~TTestStatement() override { ++freed_; }
  void* CreateSubQuery(void*) override { return nullptr; }
  std::string ParseSubQuery(void*, void*, TExpressionParser&) override { return {}; }

 private:
  // Refers to a counter in the test body, so the statement must be gone before that counter is.
  int& freed_;
};

class DataDirectoryTest : public ::testing::Test {
 protected:
  // Declared before the session because the next initializer calls it; members are built in the
  // order of declaration.
  TDataEngine engine;
  TDataSession* session = engine.CreateSession();
};

// ---- Opening and closing through the session ----

TEST_F(DataDirectoryTest, OpeningTwiceSharesOneObject) {
  TDataDirectory* first = session->OpenDataDirectory("Contabilidad", "/datos/conta");
  TDataDirectory* second = session->OpenDataDirectory("Contabilidad", "/datos/conta");
  ASSERT_EQ(first, second);
  EXPECT_EQ(first->RefCount(), 2);
  EXPECT_EQ(session->DirectoryCount(), 1u);
  EXPECT_EQ(&first->Session(), session);
  EXPECT_EQ(first->DirectoryPath(), "/datos/conta/");
  EXPECT_EQ(first->DatabaseName(), "Contabilidad");
  EXPECT_FALSE(first->IsMemory());
  // No lock file can be made in a folder that does not exist.
  EXPECT_TRUE(first->ReadOnly());
  EXPECT_TRUE(TSafeObject::IsValidObject(first));

  session->CloseDataDirectory(first);
  EXPECT_EQ(first->RefCount(), 1);
  EXPECT_EQ(session->DirectoryCount(), 1u);
  // The count goes from 2 to 1 to 0 over the two closes, and only the second frees the object.
  // From here on the pointer may be looked up as an address but not followed.
  session->CloseDataDirectory(first);
  EXPECT_EQ(session->DirectoryCount(), 0u);
  EXPECT_FALSE(TSafeObject::IsValidObject(first));
}

// Opens one folder and then tries other spellings of it. Surrounding blanks, repeated trailing
// slashes, backslashes and letter case make no difference, while a longer name such as
// /datos/contab or a subfolder is a different directory.
TEST_F(DataDirectoryTest, OneFolderWhateverTheSpelling) {
  TDataDirectory* directory = session->OpenDataDirectory("Conta", "/datos/conta/");
  const struct {
    const char* path;
    bool shared;
  } cases[] = {
      {"/datos/conta", true},       {"  /datos/conta/  ", true}, {"/datos/conta///", true},
      {"\\datos\\conta\\", true},   {"/DATOS/Conta", true},      {"/datos/contab", false},
      {"/datos/conta/2024", false},
  };
  for (const auto& c : cases) {
    TDataDirectory* opened = session->OpenDataDirectory("Conta", c.path);
    EXPECT_EQ(opened == directory, c.shared) << c.path;
    // Undoes the open of this round: a shared directory drops from 2 references back to 1, and one
    // made for the round is freed. That is why the checks after the loop find one directory with
    // one reference.
    session->CloseDataDirectory(opened);
  }
  EXPECT_EQ(session->DirectoryCount(), 1u);
  EXPECT_EQ(directory->RefCount(), 1);
}

TEST_F(DataDirectoryTest, NoPathMeansTheCurrentFolder) {
  // The directory makes its lock file there: a folder of the test's own.
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string before = OSGetCurrentDir();
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  // Returns to the old folder when the test leaves, also through a failed ASSERT. Being declared
  // after the TempFolder it is destroyed first, so the process is no longer inside that folder
  // when the folder object goes.
  struct TBack {
    std::string path;
    ~TBack() { EXPECT_EQ(chdir(path.c_str()), 0); }
  } back{before};
  std::string current = OSGetCurrentDir();
  if (current.back() != '/') current += '/';
  TDataDirectory* directory = session->OpenDataDirectory("Aqui", "");
  EXPECT_EQ(directory->DirectoryPath(), current);
  EXPECT_EQ(session->OpenDataDirectory("Aqui", "   "), directory);
  EXPECT_EQ(session->OpenDataDirectory("Aqui", current), directory);
  EXPECT_EQ(directory->RefCount(), 3);
  // The session belongs to the fixture and outlives this body. Dropping the directory here, with
  // its three references, closes it while its folder still exists.
  session->ClearDirectories();
}

TEST_F(DataDirectoryTest, MemoryIsTheInMemoryDatabase) {
  TDataDirectory* memory = session->OpenDataDirectory("Memory", "");
  EXPECT_TRUE(memory->IsMemory());
  EXPECT_EQ(memory->DirectoryPath(), "");
  EXPECT_EQ(session->OpenDataDirectory("MEMORY", ""), memory);
  EXPECT_EQ(memory->RefCount(), 2);
  session->CloseDataDirectory(memory);
  EXPECT_EQ(memory->RefCount(), 1);
  EXPECT_TRUE(TSafeObject::IsValidObject(memory));

  // Sharing a folder with a database on disk would put either one's tables
  // in the other's place.
  TDataDirectory* disk = session->OpenDataDirectory("Datos", "/datos/");
  TDataDirectory* memoryThere = session->OpenDataDirectory("memory", "/datos/");
  EXPECT_NE(memoryThere, disk);
  EXPECT_TRUE(memoryThere->IsMemory());
  EXPECT_FALSE(disk->IsMemory());
  EXPECT_EQ(session->OpenDataDirectory("Otra", "/datos"), disk);
  EXPECT_EQ(session->OpenDataDirectory("Memory", "/datos"), memoryThere);
  // The three are the memory database without a folder, the one on disk in /datos/, and the memory
  // database under that same folder.
  EXPECT_EQ(session->DirectoryCount(), 3u);
}

// With the third argument true the name must match as well as the folder, again without regard to
// blanks and case. Empresa1 and Empresa2 can then live in one folder as two objects.
TEST_F(DataDirectoryTest, MatchNameKeepsDatabasesOfOneFolderApart) {
  TDataDirectory* a = session->OpenDataDirectory("Empresa1", "/datos/", true);
  TDataDirectory* b = session->OpenDataDirectory("Empresa2", "/datos/", true);
  EXPECT_NE(a, b);
  EXPECT_EQ(session->OpenDataDirectory(" empresa2 ", "/datos", true), b);
  // Without it the folder alone decides: the first one found.
  EXPECT_EQ(session->OpenDataDirectory("Empresa2", "/datos/"), a);
  // One reference from the open by name and one from the open by folder alone, which asked for
  // Empresa2 and still got this one.
  EXPECT_EQ(a->RefCount(), 2);
  EXPECT_EQ(b->RefCount(), 2);

  const std::string longName(70, 'N');
  TDataDirectory* cut = session->OpenDataDirectory(longName, "/largo/", true);
  EXPECT_EQ(cut->DatabaseName(), std::string(60, 'N'));
  // The name searched for must be cut to 60 characters just like the stored one; comparing all 70
  // would miss and make a second directory.
  EXPECT_EQ(session->OpenDataDirectory(longName, "/largo/", true), cut);
}

TEST_F(DataDirectoryTest, KeepTablesOpenIsSetWhenTheDirectoryIsMade) {
  TDataDirectory* directory = session->OpenDataDirectory("Conta", "/datos/", false, false, true);
  EXPECT_TRUE(directory->KeepTablesOpen());
  // This open finds the existing directory, so its false in the last argument has no effect on the
  // setting made by the first open.
  session->OpenDataDirectory("Conta", "/datos/", false, false, false);
  EXPECT_TRUE(directory->KeepTablesOpen());
}

TEST_F(DataDirectoryTest, ClosingWhatIsNotOpenChangesNothing) {
  TDataDirectory* directory = session->OpenDataDirectory("Conta", "/datos/");
  TDataSession* other = engine.CreateSession();
  // The same name and folder in another session gives a separate object, since directories are
  // shared within one session and not across the engine.
  TDataDirectory* foreign = other->OpenDataDirectory("Conta", "/datos/");
  EXPECT_NE(foreign, directory);
  session->CloseDataDirectory(foreign);
  session->CloseDataDirectory(nullptr);
  EXPECT_EQ(foreign->RefCount(), 1);
  EXPECT_EQ(directory->RefCount(), 1);

  directory->DecRef();
  // The count was 1, so this second call shows that it stops at 0 instead of going negative.
  directory->DecRef();
  EXPECT_EQ(directory->RefCount(), 0);
  // Without a reference the session leaves it where it is.
  session->CloseDataDirectory(directory);
  EXPECT_EQ(session->DirectoryCount(), 1u);
  EXPECT_TRUE(TSafeObject::IsValidObject(directory));
}

// The name used in errors depends on the engine type and the session's context: a client engine
// gives the path without its last slash, a server engine gives the database name, and a server
// session in application context gives the path again.
TEST_F(DataDirectoryTest, ErrorsNameThePathOrTheServerDatabase) {
  TDataDirectory* directory = session->OpenDataDirectory("Contabilidad", "/datos/conta/");
  EXPECT_EQ(directory->GetDatabaseName(), "/datos/conta");
  ASSERT_TRUE(engine.SetEngineType(TEngineType::etServer));
  EXPECT_EQ(directory->GetDatabaseName(), "Contabilidad");
  session->SetApplicationContext(true);
  EXPECT_EQ(directory->GetDatabaseName(), "/datos/conta");
}

// ---- Statements and cursors ----

TEST_F(DataDirectoryTest, StatementsRegisterAndLeave) {
  TDataDirectory* directory = session->OpenDataDirectory("Conta", "/datos/");
  int freed = 0;
  // Nothing deletes this one here: the directory takes it over on registration and frees it at the
  // end.
  auto* kept = new TTestStatement(*directory, freed);
  auto* dropped = new TTestStatement(*directory, freed);
  EXPECT_EQ(&kept->Directory(), directory);
  EXPECT_EQ(directory->StatementCount(), 2u);
  directory->AddStatement(kept);  // already there
  directory->AddStatement(nullptr);
  EXPECT_EQ(directory->StatementCount(), 2u);

  delete dropped;
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(directory->StatementCount(), 1u);
  // The destructor has already taken it off the list, so this passes a dead address that matches
  // nothing, and the count stays at 1.
  directory->RemoveStatement(dropped);
  EXPECT_EQ(directory->StatementCount(), 1u);

  // The directory frees what is still registered when it goes.
  session->CloseDataDirectory(directory);
  EXPECT_EQ(freed, 2);
  EXPECT_FALSE(TSafeObject::IsValidObject(kept));
}

TEST_F(DataDirectoryTest, FreeingTheSessionFreesDirectoriesAndTheirStatements) {
  int freed = 0;
  TDataSession* other = engine.CreateSession();
  TDataDirectory* disk = other->OpenDataDirectory("Conta", "/datos/");
  TDataDirectory* memory = other->OpenDataDirectory("Memory", "");
  // The pointers are dropped on purpose, as the directories own the statements: one on disk and
  // two in memory make the 3 expected after FreeSession.
  new TTestStatement(*disk, freed);
  new TTestStatement(*memory, freed);
  new TTestStatement(*memory, freed);
  engine.FreeSession(other);
  EXPECT_EQ(freed, 3);
  EXPECT_FALSE(TSafeObject::IsValidObject(disk));
  EXPECT_FALSE(TSafeObject::IsValidObject(memory));
}

TEST_F(DataDirectoryTest, CursorsRegisterOnce) {
  TDataDirectory* directory = session->OpenDataDirectory("Conta", "/datos/");
  // Only the addresses take part in the list.
  int a = 0, b = 0;
  // These pointers must not be followed, because an int lies behind them; the list merely stores
  // and compares them.
  auto* first = reinterpret_cast<TDirectoryMember*>(&a);
  auto* second = reinterpret_cast<TDirectoryMember*>(&b);
  directory->AddCursor(first);
  directory->AddCursor(second);
  directory->AddCursor(first);
  directory->AddCursor(nullptr);
  EXPECT_EQ(directory->CursorCount(), 2u);
  directory->RemoveCursor(first);
  directory->RemoveCursor(first);
  EXPECT_EQ(directory->CursorCount(), 1u);
  directory->RemoveCursor(second);
  EXPECT_EQ(directory->CursorCount(), 0u);
}

TEST_F(DataDirectoryTest, StatementParametersKeepTheOrderOfTheText) {
  TDataDirectory* directory = session->OpenDataDirectory("Memory", "");
  int freed = 0;
  // A statement on the stack works because it is destroyed at the end of the body, before the
  // fixture's session, and its destructor takes it off the directory's list. The directory
  // therefore does not delete it a second time.
  TTestStatement statement(*directory, freed);
  int m1 = 0, m2 = 0;
  statement.AddParameter(reinterpret_cast<TExpToken*>(&m1));
  statement.AddParameter(reinterpret_cast<TExpToken*>(&m2));
  ASSERT_EQ(statement.Params().size(), 2u);
  EXPECT_EQ(statement.Params()[0], reinterpret_cast<TExpToken*>(&m1));
  EXPECT_EQ(statement.Params()[1], reinterpret_cast<TExpToken*>(&m2));
  statement.ClearParams();
  EXPECT_TRUE(statement.Params().empty());
}

// Statement callbacks record their calls in the object they were given.
struct TCalls {
  std::vector<std::string> seen;
};

// The data pointer must be the address of a TCalls; the cast checks nothing.
TCalls& Calls(void* data) { return *static_cast<TCalls*>(data); }

// The functions capture nothing and reach their record through the data pointer. That is what lets
// a later change of the pointer send the same functions to another record.
void InstallStatementCallbacks(TQueryStatement& s, void* data) {
  s.SetQueryProgressCallback(data, [](void* d, std::uint16_t percent, bool& abort) {
    Calls(d).seen.push_back("query " + std::to_string(percent));
    abort = percent > 50;
  });
  s.SetProgressCallback(data, [](void* d, std::uint16_t percent) {
    Calls(d).seen.push_back("progress " + std::to_string(percent));
  });
  s.SetSteppedProgressCallback(data, [](void* d, std::string_view step, std::uint16_t percent) {
    Calls(d).seen.push_back("step " + std::string(step) + " " + std::to_string(percent));
  });
  s.SetDataLostCallback(data, [](void* d, std::uint8_t cause, std::string_view context,
                                 bool& continueWork, bool& stopAsking) {
    Calls(d).seen.push_back("lost " + std::to_string(cause) + " " + std::string(context));
    continueWork = false;
    stopAsking = true;
  });
  s.SetLogCallback(data, [](void* d, std::string_view text) {
    Calls(d).seen.push_back("log " + std::string(text));
  });
}

// Runs the five callbacks in a fixed order. The 60 is above the limit of 50 in the query callback,
// so abort turns true once the callbacks are installed.
void RunAllCallbacks(TQueryStatement& s, bool& abort, bool& continueWork, bool& stopAsking) {
  s.DoQueryProgress(60, abort);
  s.DoProgress(10);
  s.DoSteppedProgress("Verificando", 20);
  s.DoDataLost(3, "Importe", continueWork, stopAsking);
  s.DoLog("Tabla correcta");
}

TEST_F(DataDirectoryTest, StatementCallbacksRunWhenSet) {
  TDataDirectory* directory = session->OpenDataDirectory("Memory", "");
  int freed = 0;
  TTestStatement statement(*directory, freed);

  // The starting values are the opposite of what the callbacks write. The first run can thus show
  // that unset callbacks leave them alone, and the second that set ones change them.
  bool abort = false, continueWork = true, stopAsking = false;
  RunAllCallbacks(statement, abort, continueWork, stopAsking);
  EXPECT_FALSE(abort);
  EXPECT_TRUE(continueWork);
  EXPECT_FALSE(stopAsking);

  TCalls calls;
  InstallStatementCallbacks(statement, &calls);
  RunAllCallbacks(statement, abort, continueWork, stopAsking);
  EXPECT_TRUE(abort);
  EXPECT_FALSE(continueWork);
  EXPECT_TRUE(stopAsking);
  const std::vector<std::string> expected = {"query 60", "progress 10", "step Verificando 20",
                                             "lost 3 Importe", "log Tabla correcta"};
  EXPECT_EQ(calls.seen, expected);
}

// ---- Handing a client's session to another serving thread ----

TEST_F(DataDirectoryTest, ServingThreadReachesHooksAndStatements) {
  TDataDirectory* directory = session->OpenDataDirectory("Conta", "/datos/");
  int freed = 0;
  TTestStatement statement(*directory, freed);
  // Has no callbacks, so handing it a serving thread must not make it report anything.
  TTestStatement quiet(*directory, freed);
  TCalls installed, serving;
  InstallStatementCallbacks(statement, &installed);
  statement.SetLogCallback(&installed, nullptr);
  directory->SetBackupProgressHook(&installed, [](void* d, std::string_view label, std::uint16_t) {
    Calls(d).seen.push_back("backup " + std::string(label));
  });
  directory->SetBackupLogHook(&installed, [](void* d, std::string_view line) {
    Calls(d).seen.push_back("backup log " + std::string(line));
  });

  // The session hands the thread on to its directories; the callbacks only
  // give it back as their data, so a record stands in for it.
  session->SetCallbackTarget(&serving);
  EXPECT_EQ(directory->BackupProgressHook().Owner, &serving);
  EXPECT_EQ(directory->BackupLogHook().Owner, &serving);

  bool abort = false, continueWork = true, stopAsking = false;
  RunAllCallbacks(statement, abort, continueWork, stopAsking);
  RunAllCallbacks(quiet, abort, continueWork, stopAsking);
  EXPECT_TRUE(installed.seen.empty());
  // Five calls on the first statement less the removed log callback give 4, and the quiet
  // statement adds none.
  EXPECT_EQ(serving.seen.size(), 4u);  // the log callback was removed
  const auto& progress = directory->BackupProgressHook();
  progress.Method(progress.Owner, "Diario", 50);
  EXPECT_EQ(serving.seen.back(), "backup Diario");

  // Removing a hook clears its data too, and a later hand-over leaves it so.
  directory->SetBackupLogHook(&installed, nullptr);
  // Calls the directory itself this time, where SetCallbackTarget went through the session. The
  // progress hook still has a function and gets the new data; the log hook has none and keeps its
  // null.
  directory->SetCallbackThread(&installed);
  EXPECT_EQ(directory->BackupLogHook().Owner, nullptr);
  EXPECT_EQ(directory->BackupProgressHook().Owner, &installed);
}

}  // namespace
}  // namespace quarix
