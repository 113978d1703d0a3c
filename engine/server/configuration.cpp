/*
 * Holds the server's settings, users, databases, procedures and events in data_, guarded by one
 * recursive lock, and keeps them in a single file: an eight-byte version in clear, then a
 * compressed and enciphered body. Edits run through Change, which copies the data, applies the
 * edit, writes the file and puts the copy back if the write fails. Connection counts and the
 * running state of events change in memory without a write. The file name and password must be set
 * before Load, since the cipher that reads the file is made from the password.
 */
#include "engine/server/configuration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "engine/core/crypto/md5.h"
#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/os/os_paths.h"
#include "engine/core/os/os_system.h"
#include "engine/core/os/path_routines.h"
#include "engine/core/text/like_match.h"

namespace quarix::server {
namespace {

// A configuration file is a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxConfigFileSize = std::size_t{16} << 20;

// Reads errno, so it must still be that of the failed call. Callers save it around close and
// unlink, which may overwrite it.
[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A folder or any other special file counts as missing, and so does a path that cannot be
// examined.
bool DiskFileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::uint8_t> ReadDiskFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowErrno("cannot open " + path);
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    // A signal interrupted the read before any byte came; nothing is lost by asking again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int saved = errno;
      ::close(fd);
      errno = saved;
      ThrowErrno("cannot read " + path);
    }
    if (got == 0) break;
    // Checked before the bytes are added, so the buffer never holds more than 16 MiB (16777216
    // bytes), even if the file grows while it is read.
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxConfigFileSize) {
      ::close(fd);
      throw std::runtime_error(path + " is too large");
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  ::close(fd);
  return bytes;
}

// The file never exists half written: the new content goes to a temporary
// file beside it, which is flushed and then renamed over the old one.
void ReplaceDiskFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // The process id keeps two processes from writing the same temporary file. It lies in the same
  // folder because a rename replaces a file in one step only within one file system.
  std::string temp = path + ".tmp" + std::to_string(::getpid());
  // A newly created file is open to its owner alone, and the rename carries that mode over to the
  // final name.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) ThrowErrno("cannot create " + temp);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      int saved = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      errno = saved;
      ThrowErrno("cannot write " + temp);
    }
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
    done += static_cast<std::size_t>(put);
  }
  // The content must reach the disk before the rename; otherwise a power failure could leave the
  // final name pointing at missing data.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    ThrowErrno("cannot flush " + temp);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    ThrowErrno("cannot replace " + path);
  }
  std::string folder = std::filesystem::path(path).parent_path().string();
  // Flushing the folder makes the rename itself last through a power failure. A failure here is
  // ignored, because the new file is already in place.
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// Judges by whether the folder exists at the end, not by what create_directories returns, which is
// also false when there was nothing to create. A plain file in the way gives false.
bool MakeDirectories(const std::string& engineDirectory) {
  std::error_code ec;
  std::string path = SystemPath(engineDirectory);
  if (std::filesystem::is_directory(path, ec)) return true;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

// Folders are kept with backslashes, whatever the caller used: "data/sales" is stored as
// "data\sales". ExpandDirectory turns them back when the path is needed.
std::string StoredDirectory(std::string_view directory) {
  std::string r(directory.substr(0, std::min(directory.size(), kMaxConfigText)));
  for (char& c : r)
    if (c == '/') c = '\\';
  return r;
}

// Shortens by bytes, without an error, to the longest text that the configuration keeps.
std::string Cut(std::string_view text) {
  return std::string(text.substr(0, std::min(text.size(), kMaxConfigText)));
}

// The names come in the order of the map.
template <typename TMap>
std::vector<std::string> Names(const TMap& map) {
  std::vector<std::string> list;
  list.reserve(map.size());
  for (const auto& item : map) list.push_back(item.first);
  return list;
}

}  // namespace

// An empty path stays empty and an absolute one, such as "\data\x" turned into "/data/x", is not
// moved. A relative one is put behind the current directory at the time of the call, so its
// meaning follows that directory.
std::string ExpandDirectory(std::string_view directory) {
  std::string path(directory);
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.empty() || path[0] == '/') return path;
  return IncludeTrailingDelimiter(OSGetCurrentDir()) + path;
}

// The key is the MD5 digest of the password, here the default one. No administrator is added yet;
// that comes with Load or SetDefaults.
TConfiguration::TConfiguration(TLogProc log) : log_(std::move(log)) {
  password_ = std::string(kDefaultConfigPassword);
  TMD5Digest digest;
  MD5String(password_, digest);
  GetEngine().InitCipher(digest.bytes, sizeof digest.bytes, cipher_);
  data_.Settings.TempDirectory = OSGetTempPath();
}

void TConfiguration::Log(const std::string& text) const {
  // Several callers hold lock_ here. The log procedure may call back on the same thread, as the
  // lock is recursive, but it must not wait for another thread that needs this object.
  if (log_) log_(text);
}

void TConfiguration::SetFileName(std::string_view name) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Nothing is read or moved; the name counts from the next Load or write.
  fileName_ = Cut(name);
}

std::string TConfiguration::FileName() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return fileName_;
}

// Only changes the cipher in memory. A file on disk stays under its old key until the next write,
// so the matching password has to be set before Load.
void TConfiguration::SetPassword(std::string_view password) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (SameNameIgnoringCase(password, password_)) return;
  password_ = Cut(password);
  TMD5Digest digest;
  MD5String(password_, digest);
  TCipherContext fresh;
  GetEngine().InitCipher(digest.bytes, sizeof digest.bytes, fresh);
  cipher_ = std::move(fresh);
}

// Ends with usable data in either case: a missing file quietly gives the defaults, while an
// unreadable one gives the defaults, a copy of the file and a log entry. The defaults stay in
// memory until something is written.
void TConfiguration::Load() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::string path = SystemPath(fileName_);
  if (!DiskFileExists(path)) {
    SetDefaultsLocked();
    modified_ = false;
    return;
  }
  bool loaded = false;
  std::vector<std::uint8_t> file;
  try {
    file = ReadDiskFile(path);
    // The version stands in clear in the first eight bytes, because it must be known before the
    // body can be interpreted. A shorter file or a version that is too old is treated as
    // unreadable.
    if (file.size() >= 8) {
      std::int64_t version;
      std::memcpy(&version, file.data(), 8);
      if (version >= kOldestReadableConfigVersion) {
        std::vector<std::uint8_t> body(file.begin() + 8, file.end());
        // Undoes the steps of WriteFileLocked in reverse: decipher in place, then decompress. The
        // size limit keeps a damaged body from expanding without bound.
        GetEngine().DecryptBuffer(cipher_, body.data(), static_cast<std::uint32_t>(body.size()));
        std::vector<std::uint8_t> plain;
        GetEngine().DecompressBuffer(body.data(), static_cast<std::uint32_t>(body.size()), plain,
                                     kMaxConfigFileSize);
        // Parsed into a local object, so that a body that fails halfway leaves data_ untouched.
        TConfigData data;
        if (ReadConfigBody(plain.data(), plain.size(), version, data)) {
          data_ = std::move(data);
          loaded = true;
        }
      }
    }
  } catch (const std::exception&) {
    loaded = false;
  }
  if (!loaded) {
    SetDefaultsLocked();
    std::string text(kConfigUnreadableText);
    if (!file.empty() || DiskFileExists(path)) {
      // The next write would replace the unreadable file with data built on the defaults, so its
      // bytes are first set aside under the full name plus ".bad". An earlier copy of that name is
      // overwritten.
      std::string copy = fileName_ + ".bad";
      try {
        // The buffer is empty if the first read failed, so the read is tried once more for the
        // copy.
        if (file.empty()) file = ReadDiskFile(path);
        ReplaceDiskFile(SystemPath(copy), file);
        text += " (the unreadable file was kept as " + copy + ")";
      } catch (const std::exception& e) {
        text += std::string(" (the unreadable file could not be kept: ") + e.what() + ")";
      }
    }
    Log(text);
  }
  modified_ = false;
}

void TConfiguration::SetDefaults() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  SetDefaultsLocked();
}

// Replaces everything, including the connection counts and the events. It expects lock_ to be
// held, as do the other methods whose names end in Locked.
void TConfiguration::SetDefaultsLocked() {
  data_ = TConfigData{};
  TConfigSettings& s = data_.Settings;
  // Without this pattern nobody could connect, since IsAddressAllowed refuses an address that no
  // allowed pattern matches.
  s.AllowedAddresses = {"*"};
  s.TempDirectory = OSGetTempPath();
  TConfigUser admin;
  admin.FirstText = "Server Administrator";
  admin.Password = std::string(kDefaultAdminPassword);
  admin.Description =
      "Default Administrator - For security reasons please remove after establishing existing "
      "users and administrators";
  admin.Administrator = 1;
  admin.MaxConnections = 100;
  // One administrator has to exist, or nobody could log in to set up the others.
  data_.Users[std::string(kDefaultAdminUser)] = admin;
}

bool TConfiguration::Save() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return SaveLocked();
}

// Returns true when there is nothing to write. A failed write is logged and reported as false,
// unlike in ChangedAndSaved, which undoes the change and raises an error.
bool TConfiguration::SaveLocked() {
  if (!modified_) return true;
  try {
    WriteFileLocked();
    return true;
  } catch (const std::exception& e) {
    Log(std::string(kConfigSaveFailedText) + e.what());
    return false;
  }
}

// Throws on failure and leaves the reaction to its callers. Compression comes before enciphering,
// because enciphered bytes hardly compress.
void TConfiguration::WriteFileLocked() {
  std::vector<std::uint8_t> body = WriteConfigBody(data_);
  std::vector<std::uint8_t> packed;
  GetEngine().CompressBuffer(body.data(), static_cast<std::uint32_t>(body.size()), 9, packed);
  GetEngine().EncryptBuffer(cipher_, packed.data(), static_cast<std::uint32_t>(packed.size()));
  // The header is not enciphered: a packed body of 1000 bytes gives a file of 1008.
  std::vector<std::uint8_t> file(8 + packed.size());
  std::int64_t version = kConfigFileVersion;
  std::memcpy(file.data(), &version, 8);
  std::memcpy(file.data() + 8, packed.data(), packed.size());

  std::string path = SystemPath(fileName_);
  // The previous file is kept as a backup before the new one takes its place. If the backup fails,
  // the exception leaves the current file as it was.
  if (DiskFileExists(path))
    ReplaceDiskFile(SystemPath(ApplyFileExt(fileName_, ".scf", ".scb")), ReadDiskFile(path));
  ReplaceDiskFile(path, file);
}

// A change is kept only once it is on disk: one that cannot be written (a
// full disk, a folder that became read-only) is undone and refused, so that
// nobody is told of a setting that the next start would not find. The lock
// is held since `before` was taken, so the counts of connections and the
// events' running flags in it are still the present ones.
bool TConfiguration::ChangedAndSaved(TConfigData before) {
  // The flag may already be set by an event whose save failed, and that unsaved change must still
  // count after this one is undone.
  const bool wasModified = modified_;
  modified_ = true;
  try {
    WriteFileLocked();
  } catch (const std::exception& e) {
    const std::string reason = e.what();
    Log(std::string(kConfigSaveFailedText) + reason);
    // Put back before the error is raised, so that whoever handles it already sees the old data.
    data_ = std::move(before);
    modified_ = wasModified;
    RaiseError(QUARIX_WRITEERR, {.TableName = fileName_, .Message = reason});
  }
  return true;
}

// Runs an edit and its write under one lock, so readers wait until the file is on disk. The edit
// returns false to refuse, and must do so before it touches data_, because the copy is put back
// only after a failed write. Callers thus get true for saved, false for refused and an error for a
// failed write.
template <class F>
bool TConfiguration::Change(F&& change) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  TConfigData before = data_;
  if (!change()) return false;
  return ChangedAndSaved(std::move(before));
}

// Creates the folder if it is missing and falls back to the system's one if that fails. The
// replacement is made in memory only; it does not start a save.
void TConfiguration::CheckTempDirectory() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::string& dir = data_.Settings.TempDirectory;
  if (dir.empty() || !MakeDirectories(ExpandDirectory(dir))) dir = OSGetTempPath();
}

TConfigSettings TConfiguration::GetConfig() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return data_.Settings;
}

// Replaces all settings at once, so a caller that wants to change one should start from GetConfig.
// With no result to return, a failed write shows only as the raised error.
void TConfiguration::ModifyConfig(const TConfigSettings& settings) {
  Change([&] {
    data_.Settings = settings;
    data_.Settings.TempDirectory = Cut(settings.TempDirectory);
    return true;
  });
}

std::uint16_t TConfiguration::ConnectionTimeout() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::uint16_t t = data_.Settings.ConnectionTimeout;
  // Zero stands for the default: a stored 0 gives 300, a stored 20 gives 20.
  return t == 0 ? 300 : t;
}

std::uint16_t TConfiguration::DeadSessionInterval() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::uint16_t t = data_.Settings.DeadSessionInterval;
  // Zero is raised to 1, so callers never get an interval of nothing.
  return t == 0 ? 1 : t;
}

std::uint16_t TConfiguration::MaxDeadSessions() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return data_.Settings.MaxDeadSessions;
}

std::uint16_t TConfiguration::MaxConnections() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return data_.Settings.MaxConnections;
}

bool TConfiguration::IsAddressAllowed(std::string_view address) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  bool candidate = false;
  for (const auto& p : data_.Settings.AllowedAddresses)
    if (MatchWildcard(address, p, false, false, "")) {
      candidate = true;
      break;
    }
  if (!candidate) return false;
  for (const auto& p : data_.Settings.BlockedAddresses)
    if (MatchWildcard(address, p, false, false, "")) return false;
  return true;
}

// An unknown user and a wrong password give the same answer. The password is compared exactly,
// including letter case.
bool TConfiguration::CheckLogin(std::string_view user, std::string_view password) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = data_.Users.find(user);
  return it != data_.Users.end() && it->second.Password == password;
}

bool TConfiguration::IsAdministrator(std::string_view user) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return IsAdministratorLocked(user);
}

// A name that is not in the list is simply not an administrator.
bool TConfiguration::IsAdministratorLocked(std::string_view user) const {
  auto it = data_.Users.find(user);
  return it != data_.Users.end() && it->second.Administrator != 0;
}

// Checks and counts under one lock, so two logins cannot both take the last place. With a maximum
// of 2 the third call fails until ReleaseUserConnection is called; a maximum of 0 refuses
// everyone. Each success needs one release.
bool TConfiguration::AcquireUserConnection(std::string_view user) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = data_.Users.find(user);
  if (it == data_.Users.end() || it->second.Connections >= it->second.MaxConnections) return false;
  ++it->second.Connections;
  return true;
}

void TConfiguration::ReleaseUserConnection(std::string_view user) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = data_.Users.find(user);
  // The user may have been deleted, or deleted and added again with a count of zero, since the
  // connection was acquired; the count must not go below zero.
  if (it != data_.Users.end() && it->second.Connections > 0) --it->second.Connections;
}

std::vector<std::string> TConfiguration::GetUserNames() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return Names(data_.Users);
}

// Refuses a name already in the list.
bool TConfiguration::AddUser(std::string_view user, std::string_view password,
                             std::uint16_t maxConnections, bool administrator,
                             std::string_view description) {
  return Change([&] {
    if (data_.Users.find(user) != data_.Users.end()) return false;
    TConfigUser u;
    u.Password = Cut(password);
    u.MaxConnections = maxConnections;
    u.Administrator = administrator ? 1 : 0;
    u.Description = Cut(description);
    data_.Users.emplace(Cut(user), u);
    return true;
  });
}

// Edits the entry in place, so its count of open connections survives. A maximum set below that
// count ends no connection; it only holds back new ones.
bool TConfiguration::ModifyUser(std::string_view user, std::string_view password,
                                std::uint16_t maxConnections, bool administrator,
                                std::string_view description) {
  return Change([&] {
    auto it = data_.Users.find(user);
    if (it == data_.Users.end()) return false;
    it->second.Password = Cut(password);
    it->second.MaxConnections = maxConnections;
    it->second.Administrator = administrator ? 1 : 0;
    it->second.Description = Cut(description);
    return true;
  });
}

bool TConfiguration::SetUserPassword(std::string_view user, std::string_view password) {
  return Change([&] {
    auto it = data_.Users.find(user);
    if (it == data_.Users.end()) return false;
    it->second.Password = Cut(password);
    return true;
  });
}

// Rights entries in databases and procedures stay, since they hold patterns and not links to
// users. A connection released later finds no entry and changes nothing.
bool TConfiguration::DeleteUser(std::string_view user) {
  return Change([&] {
    auto it = data_.Users.find(user);
    if (it == data_.Users.end()) return false;
    data_.Users.erase(it);
    return true;
  });
}

bool TConfiguration::GetUser(std::string_view user, TConfigUser& result) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = data_.Users.find(user);
  if (it == data_.Users.end()) return false;
  result = it->second;
  return true;
}

// The first matching pattern decides, in the order the entries are kept; later ones are not
// combined with it. If "a*" with 0 comes before "*" with 1, the user "anna" gets 0. No match also
// gives 0.
std::uint32_t TConfiguration::RightsLocked(const TRightsEntries& entries,
                                           std::string_view user) const {
  for (const auto& [pattern, rights] : entries)
    if (MatchWildcard(user, pattern, false, false, "")) return rights;
  return 0;
}

std::vector<std::string> TConfiguration::GetDatabaseNames(std::string_view user,
                                                          bool restricted) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::vector<std::string> list;
  bool all = !restricted || IsAdministratorLocked(user);
  // The lowest bit of the rights is what makes a database visible: rights of 7 list it, rights of
  // 6 do not. Administrators and unrestricted calls skip the test.
  for (const auto& [name, d] : data_.Databases)
    if (all || (RightsLocked(d.Users, user) & 1) != 0) list.push_back(name);
  return list;
}

// Turns a database name into a usable path. An unknown database and a missing right both give
// false, and the directory is then left unchanged.
bool TConfiguration::ResolveDatabase(std::string_view user, std::string_view database,
                                     std::string& directory) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = data_.Databases.find(database);
  if (it == data_.Databases.end()) return false;
  if (!IsAdministratorLocked(user) && (RightsLocked(it->second.Users, user) & 1) == 0) return false;
  directory = ExpandDirectory(it->second.Directory);
  return true;
}

std::uint32_t TConfiguration::GetDatabaseRights(std::string_view user,
                                                std::string_view database) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // Tested before the lookup, so an administrator gets all rights even for a database that does
  // not exist.
  if (IsAdministratorLocked(user)) return kAllDatabaseRights;
  auto it = data_.Databases.find(database);
  if (it == data_.Databases.end()) return 0;
  return RightsLocked(it->second.Users, user);
}

// Sets badDirectory to tell a folder that cannot be made from a name already taken, as both return
// false.
bool TConfiguration::AddDatabase(std::string_view database, std::string_view description,
                                 std::string_view directory, bool& badDirectory) {
  return Change([&] {
    badDirectory = false;
    if (data_.Databases.find(database) != data_.Databases.end()) return false;
    // The folder is made before the entry is added. If the write then fails, the entry is undone
    // but the folder stays. An empty directory is accepted without making anything.
    if (!directory.empty() && !MakeDirectories(ExpandDirectory(directory))) {
      badDirectory = true;
      return false;
    }
    TConfigDatabase d;
    d.Description = Cut(description);
    d.Directory = StoredDirectory(directory);
    data_.Databases.emplace(Cut(database), std::move(d));
    return true;
  });
}

// Points the entry to another folder without moving any files, and keeps its rights entries.
bool TConfiguration::ModifyDatabase(std::string_view database, std::string_view description,
                                    std::string_view directory, bool& badDirectory) {
  return Change([&] {
    badDirectory = false;
    auto it = data_.Databases.find(database);
    if (it == data_.Databases.end()) return false;
    if (!directory.empty() && !MakeDirectories(ExpandDirectory(directory))) {
      badDirectory = true;
      return false;
    }
    it->second.Description = Cut(description);
    it->second.Directory = StoredDirectory(directory);
    return true;
  });
}

// Removes the entry together with its rights; the folder and its files stay on disk.
bool TConfiguration::DeleteDatabase(std::string_view database) {
  return Change([&] {
    auto it = data_.Databases.find(database);
    if (it == data_.Databases.end()) return false;
    data_.Databases.erase(it);
    return true;
  });
}

// Gives the directory as stored, with backslashes and possibly relative. ResolveDatabase gives the
// expanded one.
bool TConfiguration::GetDatabase(std::string_view database, std::string& description,
                                 std::string& directory) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = data_.Databases.find(database);
  if (it == data_.Databases.end()) return false;
  description = it->second.Description;
  directory = it->second.Directory;
  return true;
}

// The list holds the patterns of the rights entries, which need not be names of existing users.
bool TConfiguration::GetDatabaseUserNames(std::string_view database,
                                          std::vector<std::string>& list) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = data_.Databases.find(database);
  if (it == data_.Databases.end()) return false;
  list = Names(it->second.Users);
  return true;
}

// The pattern is looked up as plain text and not matched, so "a*" and "anna" can stand side by
// side. Which of them counts for anna is decided in RightsLocked.
bool TConfiguration::AddDatabaseUser(std::string_view database, std::string_view pattern,
                                     std::uint32_t rights) {
  return Change([&] {
    auto it = data_.Databases.find(database);
    if (it == data_.Databases.end() || it->second.Users.count(pattern) != 0) return false;
    it->second.Users.emplace(Cut(pattern), rights);
    return true;
  });
}

bool TConfiguration::ModifyDatabaseUser(std::string_view database, std::string_view pattern,
                                        std::uint32_t rights) {
  return Change([&] {
    auto it = data_.Databases.find(database);
    if (it == data_.Databases.end()) return false;
    auto e = it->second.Users.find(pattern);
    if (e == it->second.Users.end()) return false;
    e->second = rights;
    return true;
  });
}

// A user who matched this pattern may still get rights from another one that also matches.
bool TConfiguration::DeleteDatabaseUser(std::string_view database, std::string_view pattern) {
  return Change([&] {
    auto it = data_.Databases.find(database);
    if (it == data_.Databases.end()) return false;
    auto e = it->second.Users.find(pattern);
    if (e == it->second.Users.end()) return false;
    it->second.Users.erase(e);
    return true;
  });
}

// Reads the rights of one stored entry. What a user may really do, with patterns and
// administrators considered, comes from GetDatabaseRights.
bool TConfiguration::GetDatabaseUser(std::string_view database, std::string_view pattern,
                                     std::uint32_t& rights) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = data_.Databases.find(database);
  if (it == data_.Databases.end()) return false;
  auto e = it->second.Users.find(pattern);
  if (e == it->second.Users.end()) return false;
  rights = e->second;
  return true;
}

std::vector<std::string> TConfiguration::GetProcedureNames(std::string_view user,
                                                           bool restricted) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::vector<std::string> list;
  bool all = !restricted || IsAdministratorLocked(user);
  // Same rule as for databases: the lowest bit of the rights decides.
  for (const auto& [name, p] : data_.Procedures)
    if (all || (RightsLocked(p.Users, user) & 1) != 0) list.push_back(name);
  return list;
}

// The procedure is looked up first, so even an administrator gets false for one that does not
// exist.
bool TConfiguration::CanExecuteProcedure(std::string_view user, std::string_view procedure) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = data_.Procedures.find(procedure);
  if (it == data_.Procedures.end()) return false;
  if (IsAdministratorLocked(user)) return true;
  return (RightsLocked(it->second.Users, user) & 1) != 0;
}

// A new procedure starts without rights entries, so only administrators can execute it until
// AddProcedureUser gives others the right.
bool TConfiguration::AddProcedure(std::string_view procedure, std::string_view description) {
  return Change([&] {
    if (data_.Procedures.find(procedure) != data_.Procedures.end()) return false;
    TConfigProcedure p;
    p.Description = Cut(description);
    data_.Procedures.emplace(Cut(procedure), std::move(p));
    return true;
  });
}

// Changes the description alone; the rights entries stay.
bool TConfiguration::ModifyProcedure(std::string_view procedure, std::string_view description) {
  return Change([&] {
    auto it = data_.Procedures.find(procedure);
    if (it == data_.Procedures.end()) return false;
    it->second.Description = Cut(description);
    return true;
  });
}

bool TConfiguration::DeleteProcedure(std::string_view procedure) {
  return Change([&] {
    auto it = data_.Procedures.find(procedure);
    if (it == data_.Procedures.end()) return false;
    data_.Procedures.erase(it);
    return true;
  });
}

bool TConfiguration::GetProcedure(std::string_view procedure, std::string& description) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = data_.Procedures.find(procedure);
  if (it == data_.Procedures.end()) return false;
  description = it->second.Description;
  return true;
}

bool TConfiguration::GetProcedureUserNames(std::string_view procedure,
                                           std::vector<std::string>& list) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = data_.Procedures.find(procedure);
  if (it == data_.Procedures.end()) return false;
  list = Names(it->second.Users);
  return true;
}

// Refuses an unknown procedure and a pattern already present; ModifyProcedureUser changes an
// existing one.
bool TConfiguration::AddProcedureUser(std::string_view procedure, std::string_view pattern,
                                      std::uint32_t rights) {
  return Change([&] {
    auto it = data_.Procedures.find(procedure);
    if (it == data_.Procedures.end() || it->second.Users.count(pattern) != 0) return false;
    it->second.Users.emplace(Cut(pattern), rights);
    return true;
  });
}

bool TConfiguration::ModifyProcedureUser(std::string_view procedure, std::string_view pattern,
                                         std::uint32_t rights) {
  return Change([&] {
    auto it = data_.Procedures.find(procedure);
    if (it == data_.Procedures.end()) return false;
    auto e = it->second.Users.find(pattern);
    if (e == it->second.Users.end()) return false;
    e->second = rights;
    return true;
  });
}

bool TConfiguration::DeleteProcedureUser(std::string_view procedure, std::string_view pattern) {
  return Change([&] {
    auto it = data_.Procedures.find(procedure);
    if (it == data_.Procedures.end()) return false;
    auto e = it->second.Users.find(pattern);
    if (e == it->second.Users.end()) return false;
    it->second.Users.erase(e);
    return true;
  });
}

// Leaves rights unchanged when it returns false, whether the procedure or the pattern is missing.
bool TConfiguration::GetProcedureUser(std::string_view procedure, std::string_view pattern,
                                      std::uint32_t& rights) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = data_.Procedures.find(procedure);
  if (it == data_.Procedures.end()) return false;
  auto e = it->second.Users.find(pattern);
  if (e == it->second.Users.end()) return false;
  rights = e->second;
  return true;
}

std::vector<std::string> TConfiguration::GetEventNames() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return Names(data_.Events);
}

bool TConfiguration::AddEvent(std::string_view name, const TConfigEventSchedule& schedule) {
  return Change([&] {
    if (data_.Events.find(name) != data_.Events.end()) return false;
    TConfigEvent e;
    e.Schedule = schedule;
    e.Schedule.Description = Cut(schedule.Description);
    data_.Events.emplace(Cut(name), e);
    return true;
  });
}

// Replaces only the schedule. The last run, the pending run and the running flag stay, so an event
// can be edited while it runs.
bool TConfiguration::ModifyEvent(std::string_view name, const TConfigEventSchedule& schedule) {
  return Change([&] {
    auto it = data_.Events.find(name);
    if (it == data_.Events.end()) return false;
    it->second.Schedule = schedule;
    it->second.Schedule.Description = Cut(schedule.Description);
    return true;
  });
}

// If the event is running, its later CompleteEvent finds nothing and returns false.
bool TConfiguration::DeleteEvent(std::string_view name) {
  return Change([&] {
    auto it = data_.Events.find(name);
    if (it == data_.Events.end()) return false;
    data_.Events.erase(it);
    return true;
  });
}

bool TConfiguration::GetEvent(std::string_view name, TConfigEvent& result) const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = data_.Events.find(name);
  if (it == data_.Events.end()) return false;
  result = it->second;
  return true;
}

// Keeps the state in memory without a write. The run time is recorded only at the start, so the
// call that clears the flag leaves it in place for CompleteEvent.
bool TConfiguration::SetEventRunning(std::string_view name, bool running, double pendingRun) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = data_.Events.find(name);
  if (it == data_.Events.end()) return false;
  it->second.Running = running;
  if (running) it->second.PendingRun = pendingRun;
  return true;
}

// Relies on an earlier SetEventRunning with true, which set the pending time taken over here. The
// running flag is not cleared; that needs its own call.
bool TConfiguration::CompleteEvent(std::string_view name) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  auto it = data_.Events.find(name);
  if (it == data_.Events.end()) return false;
  // The event has run whether or not this can be written: its last run
  // stays, so that a full disk does not make it run again every minute, and
  // a failed save is logged and made good by the next one.
  it->second.LastRun = it->second.PendingRun;
  // SaveLocked writes nothing unless this is set.
  modified_ = true;
  SaveLocked();
  return true;
}

// Copies everything under one lock, so the parts fit together, and later changes do not reach the
// copy.
TConfigData TConfiguration::Snapshot() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return data_;
}

bool TConfiguration::Modified() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return modified_;
}

}  // namespace quarix::server
