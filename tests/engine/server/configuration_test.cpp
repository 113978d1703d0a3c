/*
 * Exercises TConfiguration on a file in a temporary folder, and the body reader and writer on
 * plain byte buffers. Most tests get their object from Open, change it through its own calls, and
 * then compare a Snapshot, the bytes on disk or the collected log. Tests that reload destroy the
 * first object before opening the next, so whatever it writes is complete by then. Files of older
 * versions are built by hand with TFixtureBody and packed by FileOf, which keeps the loader's test
 * independent of the current writer.
 */
#include "engine/server/configuration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "engine/core/crypto/md5.h"
#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/os/os_system.h"
#include "engine/core/temp_folder.h"

namespace quarix::server {
namespace {

// The test's own writer of configuration bodies, field by field, so that
// files of older versions can be made without the server's writer.
class TFixtureBody {
 public:
  // Appends the raw bytes of v in host order. The type argument sets the width, so callers spell
  // it out: N<std::uint16_t>(50) adds two bytes, while a bare N(50) would add four and shift every
  // later field.
  template <typename T>
  TFixtureBody& N(T v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + sizeof v);
    return *this;
  }
  // Writes a 32-bit length and then the characters without a terminator: "Pepa" takes 4 + 4 = 8
  // bytes, an empty text just the four bytes of its zero length.
  TFixtureBody& T(std::string_view s) {
    N<std::int32_t>(static_cast<std::int32_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  std::vector<std::uint8_t> bytes;
};

// A body of version 40400 or 40500: users without their connection limit,
// databases without a description, and (from 40500) procedures without one.
std::vector<std::uint8_t> OldBody(std::int64_t version) {
  TFixtureBody b;
  // A list is its count followed by that many entries, so the zero on the next line is a complete,
  // empty list.
  b.N<std::int32_t>(1).T("192.168.*");
  b.N<std::int32_t>(0);
  // Fields carry no tags; order and width alone tell the reader where the next one starts. This
  // line takes 1 + 2 + 2 + 2 = 7 bytes.
  b.N<std::uint8_t>(0).N<std::uint16_t>(50).N<std::uint16_t>(120).N<std::uint16_t>(30);
  b.N<std::uint16_t>(600).N<std::uint16_t>(10).T("/tmp");
  // The loader has to supply the limit this entry lacks; OlderVersionsLoadWithTheirSections
  // expects 100.
  b.N<std::int32_t>(1).T("Pepa").T("").T("secreta").T("Contable").N<std::uint8_t>(0);
  b.N<std::int32_t>(1)
      .T("Libros")
      .T("C:\\datos\\libros")
      .N<std::int32_t>(1)
      .T("pe*")
      .N<std::uint32_t>(3);
  // For 40400 even the count is left out, not written as zero. A reader that looked for it would
  // take the count below as that of the procedures and then run out of body.
  if (version > 40400)
    b.N<std::int32_t>(1).T("Cierre").N<std::int32_t>(1).T("*").N<std::uint32_t>(1);
  b.N<std::int32_t>(0);
  return b.bytes;
}

// Builds a whole file image: the body is compressed, the packed bytes are ciphered in place with
// the 16-byte MD5 of the password as key, and the 8-byte version goes in front, neither compressed
// nor ciphered. A loader has to undo the steps in reverse order.
std::vector<std::uint8_t> FileOf(std::int64_t version, const std::vector<std::uint8_t>& body,
                                 std::string_view password) {
  std::vector<std::uint8_t> packed;
  GetEngine().CompressBuffer(body.data(), static_cast<std::uint32_t>(body.size()), 9, packed);
  TMD5Digest digest;
  MD5String(password, digest);
  TCipherContext cipher;
  GetEngine().InitCipher(digest.bytes, 16, cipher);
  GetEngine().EncryptBuffer(cipher, packed.data(), static_cast<std::uint32_t>(packed.size()));
  std::vector<std::uint8_t> file(8);
  std::memcpy(file.data(), &version, 8);
  file.insert(file.end(), packed.begin(), packed.end());
  return file;
}

// Copies by range, so zero bytes inside the data survive; a conversion from a C string would stop
// at the first one.
std::string AsText(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class ConfigurationTest : public ::testing::Test {
 protected:
  // Name and password are set before Load, which needs both to find and decipher the file. The
  // logger captures the fixture, so the returned object must not outlive it, and messages of
  // successive objects pile up in the same log until a test clears it.
  std::unique_ptr<TConfiguration> Open(std::string_view password = kDefaultConfigPassword) {
    auto c = std::make_unique<TConfiguration>([this](const std::string& t) { log.push_back(t); });
    c->SetFileName(file);
    c->SetPassword(password);
    c->Load();
    return c;
  }
  // Uses neither file nor logger, so the result rests on SetDefaults alone and can be compared
  // with what a failed load leaves behind.
  static TConfigData Defaults() {
    TConfiguration c;
    c.SetDefaults();
    return c.Snapshot();
  }

  // Must stay ahead of file, whose initializer calls it: members are built in the order of their
  // declaration.
  TempFolder folder;
  std::string file = folder.File("srv.scf");
  std::vector<std::string> log;
};

// Puts at least one entry of its own in the users, databases, procedures, events and settings. A
// failed ASSERT leaves only this function; the calling test carries on with what was added so far.
void Fill(TConfiguration& c) {
  ASSERT_TRUE(c.AddUser("Pepa", "Secreta", 3, false, "Contable"));
  ASSERT_TRUE(c.AddUser("luis", "x", 0, true, ""));
  // Starts as true so that the check below proves AddDatabase cleared it.
  bool bad = true;
  ASSERT_TRUE(c.AddDatabase("Libros", "Libros del año", "", bad));
  EXPECT_FALSE(bad);
  ASSERT_TRUE(c.AddDatabaseUser("Libros", "pe*", 0x0F));
  ASSERT_TRUE(c.AddDatabaseUser("Libros", "*", 0x01));
  ASSERT_TRUE(c.AddProcedure("Cierre", "Cierra el ejercicio"));
  ASSERT_TRUE(c.AddProcedureUser("Cierre", "Pepa", 1));
  // The single-valued fields all differ from one another and the day and month lists are mixed, so
  // a field that is dropped or swapped on the way to disk shows when snapshots are compared.
  TConfigEventSchedule e;
  e.Description = "Copia nocturna";
  e.RunKind = 2;
  e.StartDate = 46000;
  e.EndDate = 46365;
  e.StartTime = 0.125;
  e.EndTime = 0.25;
  e.Interval = 15;
  e.Days = {1, 0, 1, 0, 1, 0, 1};
  e.DayOfMonth = 34;
  e.Weekday = 3;
  e.Months = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
  ASSERT_TRUE(c.AddEvent("Copia", e));
  TConfigSettings s = c.GetConfig();
  s.AllowedAddresses = {"127.*", "10.0.*"};
  s.BlockedAddresses = {"10.0.0.9"};
  s.MaxConnections = 7;
  s.ConnectionTimeout = 2;
  c.ModifyConfig(s);
}

TEST_F(ConfigurationTest, MissingFileGivesDefaultsAndWritesNothing) {
  auto c = Open();
  EXPECT_EQ(c->Snapshot(), Defaults());
  EXPECT_EQ(c->GetUserNames(), std::vector<std::string>{"Admin"});
  // With nothing changed since the load, Save reports success without creating a file. The file is
  // looked for only after the reset, so a write made on destruction would be noticed too.
  EXPECT_TRUE(c->Save());
  c.reset();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(log.empty());
}

TEST_F(ConfigurationTest, WrittenFileReloadsEqual) {
  auto c = Open();
  Fill(*c);
  TConfigData written = c->Snapshot();
  c.reset();
  auto again = Open();
  EXPECT_EQ(again->Snapshot(), written);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(again->ConnectionTimeout(), 2);
}

TEST_F(ConfigurationTest, WrongPasswordGivesDefaultsAndKeepsTheFile) {
  auto c = Open("Clave");
  Fill(*c);
  c.reset();
  std::string original = TempFolder::Read(file);

  auto other = Open("clave2");
  EXPECT_EQ(other->Snapshot(), Defaults());
  ASSERT_EQ(log.size(), 1u);
  // rfind with position 0 can match only at the very start, which makes this a prefix test; the
  // rest of the line is free to vary.
  EXPECT_EQ(log[0].rfind(std::string(kConfigUnreadableText), 0), 0u) << log[0];
  // The file must stay byte for byte as it was, since the right password can still open it; the
  // same bytes are also set aside under the added suffix.
  EXPECT_EQ(TempFolder::Read(file), original);
  EXPECT_EQ(TempFolder::Read(file + ".bad"), original);
}

TEST_F(ConfigurationTest, PasswordDifferingOnlyInCaseKeepsTheKey) {
  auto c = Open("Clave");
  // The file is written under this spelling and opened below with the other one. An empty log then
  // shows that both lead to the same key.
  c->SetPassword("CLAVE");
  Fill(*c);
  c.reset();
  auto again = Open("Clave");
  EXPECT_TRUE(log.empty());
  // The default administrator plus the two users of Fill.
  EXPECT_EQ(again->GetUserNames().size(), 3u);
}

TEST_F(ConfigurationTest, OlderVersionsLoadWithTheirSections) {
  for (std::int64_t version : {40400, 40500}) {
    SCOPED_TRACE(version);
    TempFolder::Write(file, AsText(FileOf(version, OldBody(version), kDefaultConfigPassword)));
    auto c = Open();
    EXPECT_TRUE(log.empty());
    TConfigUser pepa;
    ASSERT_TRUE(c->GetUser("PEPA", pepa));
    EXPECT_EQ(pepa.Password, "secreta");
    EXPECT_EQ(pepa.MaxConnections, 100);
    std::string description, directory;
    ASSERT_TRUE(c->GetDatabase("libros", description, directory));
    EXPECT_EQ(directory, "C:\\datos\\libros");
    // No user Pedro exists in the file: rights are matched by name against the entries, here
    // "pe*", without regard to case.
    EXPECT_EQ(c->GetDatabaseRights("Pedro", "Libros"), 3u);
    EXPECT_EQ(c->GetConfig().AllowedAddresses, std::vector<std::string>{"192.168.*"});
    EXPECT_EQ(c->GetProcedureNames("", false).size(), version > 40400 ? 1u : 0u);
  }
}

TEST_F(ConfigurationTest, FilesBelowVersion40000AreUnreadable) {
  // The body is a well-formed one of 40500, so the version number in front is the only reason left
  // to refuse the file.
  TempFolder::Write(file, AsText(FileOf(39900, OldBody(40500), kDefaultConfigPassword)));
  auto c = Open();
  EXPECT_EQ(c->Snapshot(), Defaults());
  EXPECT_EQ(log.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(file + ".bad"));
}

TEST_F(ConfigurationTest, SavingTwiceKeepsTheFirstStateInTheBackup) {
  auto c = Open();
  // AddUser stores the change itself, so the file can be read at once without a Save.
  ASSERT_TRUE(c->AddUser("Pepa", "1", 1, false, ""));
  std::string first = TempFolder::Read(file);
  ASSERT_TRUE(c->Save());
  std::string backup = folder.File("srv.scb");
  EXPECT_EQ(TempFolder::Read(backup), first);
  EXPECT_EQ(TempFolder::Read(file), first);

  ASSERT_TRUE(c->AddUser("Luis", "2", 1, false, ""));
  // The backup holds the contents from before the latest change: the file now has Luis, the backup
  // does not.
  EXPECT_EQ(TempFolder::Read(backup), first);
  // No temporary file is left beside them.
  int files = 0;
  for (auto& entry : std::filesystem::directory_iterator(folder.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2);
}

// A change that cannot be written is undone and refused with the write
// error; nothing of it stays in memory, the file keeps what was stored, and
// once the file can be written again changes are stored as before. A run of
// an event has happened whatever the disk says: its last run stays.
TEST_F(ConfigurationTest, AChangeThatCannotBeWrittenIsUndoneAndRefused) {
  auto c = Open();
  Fill(*c);
  const TConfigData stored = c->Snapshot();
  const std::string onDisk = TempFolder::Read(file);
  // The backup cannot take the old content while a folder has its name.
  const std::string backup = folder.File("srv.scb");
  // The writes made by Fill may have left a backup file, and a folder cannot be created under a
  // name that a file holds.
  std::filesystem::remove(backup);
  std::filesystem::create_directory(backup);
  log.clear();

  bool bad = false;
  TConfigSettings settings = c->GetConfig();
  settings.MaxDeadSessions = 5;
  // The changes run one after another on the same object. "Pepa" can be modified, given a password
  // and then deleted only because each refused change has been undone before the next begins.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"add user", [&] { c->AddUser("Nuevo", "x", 1, false, ""); }},
      {"modify user", [&] { c->ModifyUser("Pepa", "otra", 9, true, "Jefa"); }},
      {"password", [&] { c->SetUserPassword("Pepa", "otra"); }},
      {"delete user", [&] { c->DeleteUser("Pepa"); }},
      {"add database", [&] { c->AddDatabase("Nueva", "", "", bad); }},
      {"delete database entry", [&] { c->DeleteDatabaseUser("Libros", "pe*"); }},
      {"delete procedure", [&] { c->DeleteProcedure("Cierre"); }},
      {"delete event", [&] { c->DeleteEvent("Copia"); }},
      {"settings", [&] { c->ModifyConfig(settings); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    try {
      change();
      // Reached only if the change returned normally; the expected exception skips it.
      ADD_FAILURE() << "the change was not refused";
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), QUARIX_WRITEERR);
      EXPECT_EQ(e.ErrorTable(), file);
      EXPECT_NE(e.ErrorText().find("srv.scb"), std::string::npos) << e.ErrorText();
    }
    EXPECT_EQ(c->Snapshot(), stored);
  }
  EXPECT_EQ(TempFolder::Read(file), onDisk);
  // One line for each refused change, nine in all, so neither a silent refusal nor a repeated
  // message passes.
  ASSERT_EQ(log.size(), std::size(changes));
  for (const std::string& line : log)
    EXPECT_EQ(line.rfind(std::string(kConfigSaveFailedText), 0), 0u) << line;

  // The folder is still in the way of the backup, yet both calls report success and the run time
  // stays in memory.
  ASSERT_TRUE(c->SetEventRunning("Copia", true, 46001.5));
  EXPECT_TRUE(c->CompleteEvent("Copia"));
  TConfigEvent event;
  ASSERT_TRUE(c->GetEvent("Copia", event));
  EXPECT_EQ(event.LastRun, 46001.5);

  // The folder is empty, so a plain remove is enough to clear the way for the next write.
  std::filesystem::remove(backup);
  EXPECT_TRUE(c->AddUser("Nuevo", "x", 1, false, ""));
  // Reopening from disk proves that the user was stored and not merely kept in memory.
  c.reset();
  auto again = Open();
  const std::vector<std::string> users = again->GetUserNames();
  EXPECT_NE(std::find(users.begin(), users.end(), "Nuevo"), users.end());
}

TEST_F(ConfigurationTest, TruncatedFileLoadsAsDefaultsAtEveryLength) {
  {
    auto c = Open();
    Fill(*c);
  }
  std::string whole = TempFolder::Read(file);
  const TConfigData defaults = Defaults();
  // Length 0 counts as a damaged file, not a missing one: it logs one line, whereas a missing file
  // logs none. Lengths 1 to 7 end inside the version number, the later ones inside the packed
  // body.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    TempFolder::Write(file, whole.substr(0, n));
    log.clear();
    auto c = Open();
    ASSERT_EQ(c->Snapshot(), defaults) << "length " << n;
    ASSERT_EQ(log.size(), 1u);
  }
}

TEST(ConfigurationBody, RefusesBodiesThatBreakTheirCounts) {
  TConfigData data;
  data.Settings.AllowedAddresses = {"*"};
  data.Users["Admin"] = TConfigUser{};
  std::vector<std::uint8_t> good = WriteConfigBody(data);
  TConfigData read;
  // The untouched body has to read back equal first; otherwise the refusals below would prove
  // nothing.
  ASSERT_TRUE(ReadConfigBody(good.data(), good.size(), 42600, read));
  EXPECT_EQ(read, data);

  // Overwrites four bytes of a copy. With the single address "*", offset 0 holds the number of
  // allowed addresses, offset 4 the length of the first one and offset 8 its only character.
  auto with = [&](std::size_t offset, std::int32_t value) {
    std::vector<std::uint8_t> b = good;
    std::memcpy(b.data() + offset, &value, 4);
    return b;
  };
  struct TCase {
    const char* What;
    std::vector<std::uint8_t> Body;
  };
  // Declares 300 characters and really supplies them, 299 inserted plus the original "*", so the
  // text is refused for its length and not for missing bytes.
  std::vector<std::uint8_t> longText = good;
  std::int32_t len = 300;
  std::memcpy(longText.data() + 4, &len, 4);
  longText.insert(longText.begin() + 8, 299, 'x');
  TCase cases[] = {
      {"negative count", with(0, -1)},
      {"count beyond the body", with(0, 100000)},
      {"text longer than 255", longText},
      {"text beyond the body", with(4, 1000)},
      {"body cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_FALSE(ReadConfigBody(c.Body.data(), c.Body.size(), 42600, read));
  }
}

TEST_F(ConfigurationTest, RightsComeFromTheFirstMatchingEntryInSortedOrder) {
  auto c = Open();
  bool bad;
  ASSERT_TRUE(c->AddDatabase("Libros", "", "", bad));
  ASSERT_TRUE(c->AddDatabaseUser("Libros", "ana*", 0x02));
  ASSERT_TRUE(c->AddDatabaseUser("Libros", "Ana", 0x04));
  ASSERT_TRUE(c->AddDatabase("Caja", "", "", bad));
  ASSERT_TRUE(c->AddDatabaseUser("Caja", "anabel", 0x08));
  ASSERT_TRUE(c->AddDatabaseUser("Caja", "ana*", 0x03));
  ASSERT_TRUE(c->AddUser("ANABEL", "x", 1, false, ""));

  // "Ana" sorts first but does not match; "ana*" does.
  EXPECT_EQ(c->GetDatabaseRights("ANABEL", "Libros"), 0x02u);
  EXPECT_EQ(c->GetDatabaseRights("ana", "Libros"), 0x04u);
  // "ana*" sorts before "anabel" and decides, though less specific.
  EXPECT_EQ(c->GetDatabaseRights("ANABEL", "Caja"), 0x03u);
  ASSERT_TRUE(c->AddDatabaseUser("Libros", "*", 0x01));
  // "*" sorts ahead of the letters, so the new entry now decides for ANABEL and lowers the rights
  // from 0x02 to 0x01.
  EXPECT_EQ(c->GetDatabaseRights("ANABEL", "Libros"), 0x01u);
  EXPECT_EQ(c->GetDatabaseRights("Admin", "Libros"), 0x7FFu);
  // The administrator's rights do not come from entries: they are the same for a database that
  // does not exist.
  EXPECT_EQ(c->GetDatabaseRights("Admin", "Nada"), 0x7FFu);
  EXPECT_EQ(c->GetDatabaseRights("nadie", "Caja"), 0u);

  // Only the "*" entry of Libros matches this name; Caja has nothing for it and is left out of the
  // list.
  EXPECT_EQ(c->GetDatabaseNames("nadie", true), std::vector<std::string>{"Libros"});
  EXPECT_EQ(c->GetDatabaseNames("Admin", true), (std::vector<std::string>{"Caja", "Libros"}));
  std::string directory;
  // A database without rights and an unknown one are both refused; ANABEL gets through with the
  // 0x03 found above.
  EXPECT_FALSE(c->ResolveDatabase("nadie", "Caja", directory));
  EXPECT_TRUE(c->ResolveDatabase("ANABEL", "Caja", directory));
  EXPECT_FALSE(c->ResolveDatabase("ANABEL", "Nada", directory));
}

TEST_F(ConfigurationTest, AddressesLoginsAndUsers) {
  auto c = Open();
  EXPECT_TRUE(c->IsAddressAllowed("127.0.0.1"));
  TConfigSettings s = c->GetConfig();
  s.AllowedAddresses = {"10.*"};
  c->ModifyConfig(s);
  EXPECT_FALSE(c->IsAddressAllowed("127.0.0.1"));
  EXPECT_TRUE(c->IsAddressAllowed("10.1.2.3"));
  s.AllowedAddresses = {"*"};
  // The address matches both lists, and the blocked one wins.
  s.BlockedAddresses = {"127.*"};
  c->ModifyConfig(s);
  EXPECT_FALSE(c->IsAddressAllowed("127.0.0.1"));

  EXPECT_TRUE(c->CheckLogin("admin", "KPsuvex"));
  // User names ignore case, passwords do not.
  EXPECT_FALSE(c->CheckLogin("Admin", "kpsuvex"));
  EXPECT_FALSE(c->CheckLogin("Nadie", ""));
  EXPECT_FALSE(c->AddUser("ADMIN", "x", 1, false, ""));
  EXPECT_TRUE(c->IsAdministrator("aDmIn"));

  ASSERT_TRUE(c->AddUser("Cero", "x", 0, false, ""));
  // A limit of 0 admits no connection at all; it does not mean unlimited.
  EXPECT_FALSE(c->AcquireUserConnection("Cero"));
  ASSERT_TRUE(c->AddUser("Uno", "x", 1, false, ""));
  EXPECT_TRUE(c->AcquireUserConnection("uno"));
  // All spellings of the name share one count, so the single place is taken until the release
  // below.
  EXPECT_FALSE(c->AcquireUserConnection("UNO"));
  c->ReleaseUserConnection("Uno");
  EXPECT_TRUE(c->AcquireUserConnection("Uno"));

  // Deleting a user leaves its entries; a new user of the name inherits them.
  bool bad;
  ASSERT_TRUE(c->AddDatabase("Libros", "", "", bad));
  ASSERT_TRUE(c->AddDatabaseUser("Libros", "Uno", 0x10));
  ASSERT_TRUE(c->DeleteUser("Uno"));
  std::vector<std::string> entries;
  ASSERT_TRUE(c->GetDatabaseUserNames("Libros", entries));
  EXPECT_EQ(entries, std::vector<std::string>{"Uno"});
  EXPECT_FALSE(c->DeleteUser("Uno"));
}

TEST_F(ConfigurationTest, DegenerateTimesAreReadAsUsableOnes) {
  auto c = Open();
  TConfigSettings s = c->GetConfig();
  s.ConnectionTimeout = 0;
  s.DeadSessionInterval = 0;
  c->ModifyConfig(s);
  EXPECT_EQ(c->ConnectionTimeout(), 300);
  EXPECT_EQ(c->DeadSessionInterval(), 1);
  // The substitutes 300 and 1 come from the accessors alone; the stored setting is still the 0
  // that was given.
  EXPECT_EQ(c->GetConfig().DeadSessionInterval, 0);
}

TEST_F(ConfigurationTest, DatabaseDirectoriesAreCreatedAndStoredWithBackslashes) {
  auto c = Open();
  bool bad = false;
  // Neither level exists yet, so the parent has to be created as well.
  std::string dir = folder.File("datos/libros");
  ASSERT_TRUE(c->AddDatabase("Libros", "", dir, bad));
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  std::string description, stored;
  ASSERT_TRUE(c->GetDatabase("Libros", description, stored));
  EXPECT_EQ(stored.find('/'), std::string::npos);
  std::string resolved;
  ASSERT_TRUE(c->ResolveDatabase("Admin", "Libros", resolved));
  // Resolving turns the stored backslashes back into the form the file system was given.
  EXPECT_EQ(resolved, dir);

  TempFolder::Write(folder.File("fichero"), "x");
  // A plain file stands where a folder is needed, so creation fails and the flag is set. The
  // duplicate name below is also refused but clears the flag, which lets a caller tell the two
  // apart.
  EXPECT_FALSE(c->AddDatabase("Otra", "", folder.File("fichero/sub"), bad));
  EXPECT_TRUE(bad);
  EXPECT_FALSE(c->AddDatabase("LIBROS", "", "", bad));
  EXPECT_FALSE(bad);
}

TEST_F(ConfigurationTest, MissingTempDirectoryIsCreatedOrReplaced) {
  auto c = Open();
  TConfigSettings s = c->GetConfig();
  s.TempDirectory = folder.File("tmp/a/b");
  c->ModifyConfig(s);
  c->CheckTempDirectory();
  EXPECT_TRUE(std::filesystem::is_directory(s.TempDirectory));
  // A folder cannot be made beneath a plain file, which forces the fallback to the system's
  // temporary path.
  TempFolder::Write(folder.File("plano"), "x");
  s.TempDirectory = folder.File("plano/sub");
  c->ModifyConfig(s);
  c->CheckTempDirectory();
  EXPECT_EQ(c->GetConfig().TempDirectory, OSGetTempPath());
}

}  // namespace
}  // namespace quarix::server
