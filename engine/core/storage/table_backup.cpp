/*
 * Copies tables of a database into one backup file and puts them back from it. The file holds a
 * header with a digest, a version, the time, a description and the table names, then for each
 * table its data file, its index file and, when it has BLOB fields, its BLOB file, each as name,
 * length and contents. A backup is written under a temporary name and renamed when complete. A
 * restore reads the backup through once as a check, then again under the write lock, staging each
 * table's files and swapping them in by renames. Both log a failure and return false instead of
 * throwing.
 */
#include "engine/core/storage/table_backup.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/locks/directory_locks.h"
#include "engine/core/engine_error.h"
#include "engine/core/storage/engine_file.h"
#include "engine/core/error_messages.h"
#include "engine/core/storage/file_registry.h"
#include "engine/core/text/formatted_parse.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/text/number_text.h"
#include "engine/core/os/os_time.h"
#include "engine/core/os/path_routines.h"
#include "engine/core/text/string_routines.h"
#include "engine/core/storage/table_file.h"
#include "engine/core/util/quietly.h"
#include "platform/db/charset.h"
#include "platform/db/format_settings.h"

namespace quarix {
namespace {

constexpr std::size_t kMaxShortStringLength = 255;

std::string NowText() {
  const TFormatSettings formats = GetFormatSettings();
  return FormatDateTime(formats.short_date_format + " " + formats.short_time_format,
                        OSGetLocalDateTime());
}

// The delimiter stays on the end of the result; a path without one gives an empty folder.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind(kPathDelimiter);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BareName(std::string_view path) {
  const std::string normal = NormalizePathDelimiters(path);
  const std::size_t slash = normal.rfind(kPathDelimiter);
  return slash == std::string::npos ? normal : normal.substr(slash + 1);
}

// The name up to its last dot.
std::string_view BaseName(std::string_view name) {
  // "a.b.dat" gives "a.b".
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// A name that can only mean a file of the target folder itself.
bool IsBareFileName(std::string_view name) {
  // Both slashes and the colon are refused on every platform, since a backup may be read on
  // another one than it was written on. Two dots are refused wherever they stand, so "a..b" fails
  // as well.
  if (name.empty() || name.find("..") != std::string_view::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char ch) {
    // Without the cast a byte above 0x7F could be negative and count as a control character.
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?';
  });
}

// An exception_ptr gives no access to what it holds, so the exception is thrown again here to
// reach its text.
std::string ErrorText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return std::string(kUnknownErrorText);
  }
}

// The bytes of one part of the backup, written to the file in one go.
class TOutput {
 public:
  void Bytes(const void* data, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + count);
  }
  // Values go out in little-endian order whatever the machine, to match LoadLE in TInput::Get.
  template <typename T>
  void Put(T value) {
    std::uint8_t b[sizeof(T)];
    StoreLE(b, value);
    Bytes(b, sizeof b);
  }
  // A length byte and then the characters: "abc" takes four bytes, the first of them 3.
  void ShortString(std::string_view text) {
    // A longer text would be stored with a length byte that lies.
    if (text.size() > kMaxShortStringLength) RaiseError(QUARIX_INTERNALLIMIT, {.TableName = text});
    bytes_.push_back(static_cast<std::uint8_t>(text.size()));
    Bytes(text.data(), text.size());
  }
  void WriteTo(TEngineFile& file) {
    // A write of nothing would end the file at its position.
    if (!bytes_.empty()) file.Write(bytes_.data(), static_cast<std::uint32_t>(bytes_.size()));
    // Emptied so that one object can gather the next part; BackupTable uses the same one for all
    // files of a table.
    bytes_.clear();
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

// What the backup says about a file ahead of its contents. The size is that of the original file,
// not of the stored bytes, which differ when the contents are compressed.
struct TTableBackup::TStoredFile {
  std::string Name;
  std::int64_t Size = 0;
};

// The paths through which SwapIn moves one file of a table: the new contents wait at Temp and end
// at Target. Aside stays empty as long as no older file has been moved away.
struct TTableBackup::TSwapFile {
  std::string Temp;
  std::string Target;
  // Where the file that the restore replaces waits until the table is in.
  std::string Aside;
  // Set once Temp has been renamed to Target, which tells the rollback to rename it back.
  bool Placed = false;
};

// Reads the backup with every count, length and name checked before use.
class TTableBackup::TInput {
 public:
  TInput(TEngineFile& file, std::string databaseName)
      : file_(&file),
        databaseName_(std::move(databaseName)),
        size_(static_cast<std::int64_t>(file.GetSize())) {}

  TEngineFile& File() const noexcept { return *file_; }
  // A seek by zero from the current position reports it without moving.
  std::int64_t Position() const { return file_->Seek(kSeekFromCurrent, 0); }
  void SetPosition(std::int64_t position) const { file_->Seek(kSeekFromStart, position); }
  std::int64_t Remaining() const { return size_ - Position(); }

  void Read(void* data, std::uint32_t count) const { file_->Read(data, count); }
  template <typename T>
  T Get() const {
    std::uint8_t b[sizeof(T)];
    Read(b, sizeof b);
    return LoadLE<T>(b);
  }
  std::string ShortString() const {
    const auto length = Get<std::uint8_t>();
    std::string text(length, '\0');
    if (length > 0) Read(text.data(), length);
    return text;
  }

  [[noreturn]] void Invalid() const {
    RaiseError(QUARIX_BADSIGNATURE, {.DatabaseName = databaseName_, .TableName = file_->Name()});
  }

  // False for a file that is not a backup. The outputs are filled as they
  // are read.
  bool ReadHeader(std::string& description, std::vector<std::string>& tableNames,
                  TDateTime& backupTime) const {
    // The digest is judged before anything after it is interpreted. A file with an unknown digest
    // gives false, while one that is recognized but damaged raises an error.
    TMD5Digest digest{};
    Read(digest.bytes, sizeof digest.bytes);
    if (!GetEngine().IsKnownSignatureDigest(digest)) return false;
    Get<std::int64_t>();  // the writer's version tells nothing the layout does not
    backupTime = Get<double>();
    description = ShortString();
    const auto count = Get<std::int32_t>();
    // Each name takes at least its length byte.
    if (count < 0 || count > Remaining()) Invalid();
    for (std::int32_t i = 0; i < count; ++i) tableNames.push_back(ShortString());
    return true;
  }

  std::string FileName() const {
    std::string name = ShortString();
    // The engine's lock file is refused by name, since a restore would otherwise move it aside and
    // put contents from the backup in its place.
    if (!IsBareFileName(name) || SameTextFold(name, GetEngine().LockFileName())) Invalid();
    return name;
  }
  std::int64_t FileLength() const {
    const auto length = Get<std::int64_t>();
    // A limit of zero or less means that only negative lengths are refused.
    const std::int64_t limit = GetEngineLimits().MaxFileSize;
    if (length < 0 || (limit > 0 && length > limit)) Invalid();
    return length;
  }
  // Another file of the same table: the same name before the extension,
  // and none of the files already read.
  TStoredFile SiblingFile(const std::vector<std::string>& others) const {
    TStoredFile file;
    file.Name = FileName();
    // The first entry is the data file, whose base name the index and BLOB files must share.
    if (!SameTextFold(BaseName(file.Name), BaseName(others.front()))) Invalid();
    // Two files of one name would have the same target, and the second could not be renamed to it.
    for (const std::string& other : others)
      if (SameTextFold(file.Name, other)) Invalid();
    file.Size = FileLength();
    return file;
  }

 private:
  TEngineFile* file_;
  std::string databaseName_;
  std::int64_t size_;
};

// ---- Backup ----

std::string TTableBackup::TableNameOfEntry(std::string_view listed) const {
  // The path test below looks at the entry as it was listed, while the checks on characters and
  // length apply to the name left once the extension is off.
  const std::string_view trimmed = TrimBlanks(listed);
  std::string name = RemoveFileExt(trimmed, directory_->Session().Engine().TableDataExtension);
  // A name with a path would take a file from outside the database.
  if (HasPathPart(trimmed) || !IsBareFileName(name) || name.size() > kMaxShortStringLength) {
    const std::string database = directory_->GetDatabaseName();
    const std::string table = LeftChars(trimmed, kMaxErrorTableNameLength);
    RaiseError(QUARIX_OSEACCES, {.DatabaseName = database, .TableName = table});
  }
  return name;
}

// One transaction lock spans the copying of all tables and the final rename. Whatever fails is
// caught here, so the caller learns of it by the result and the log.
bool TTableBackup::Backup(std::string_view backupFileName, std::string_view description,
                          const std::vector<std::string>& tableNames,
                          std::uint8_t compressionLevel) {
  TDataDirectory& directory = *directory_;
  const std::string database = directory.GetDatabaseName();
  const std::string target = NormalizePathDelimiters(TrimBlanks(backupFileName));
  TDataDirectoryLocks* locks = directory.Locks();
  bool transHeld = false;
  std::string tempName;
  TEngineFile backup;
  std::exception_ptr failure;
  try {
    directory.CommitPendingTransaction();
    Log("Backup of database " + database + " started at " + NowText());
    // Level 0 stores the files as they are, and 9 is the highest level taken.
    if (compressionLevel > 9) RaiseError(QUARIX_COMPRESS);
    // All entries are resolved before a lock is taken or a file created, so a bad name costs
    // nothing to undo.
    std::vector<std::string> names;
    names.reserve(tableNames.size());
    for (const std::string& listed : tableNames) names.push_back(TableNameOfEntry(listed));
    // The count is stored as a signed 32-bit number.
    if (names.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      RaiseError(QUARIX_INTERNALLIMIT, {.DatabaseName = database});

    if (locks != nullptr) {
      locks->TransLockAll();
      transHeld = true;
    }
    // Asked before the copying starts, so that a target in use fails at once and not after all
    // tables are written. The empty last argument makes the error name the file instead of a
    // table.
    CheckReplaceable(target, false, {});
    // Placed in the target's folder, so that the file can take its final name by a rename and
    // needs no copy across volumes.
    tempName = GetFileRegistry().MakeTempFileName(FolderOf(target), kBackupTempExtension, false);
    backup.SetName(tempName);
    backup.SetExclusive(true);
    backup.CreateFile();
    Log("Backup file " + std::string(backupFileName) + " created");

    TOutput header;
    header.Bytes(GetEngine().SignatureDigest().bytes, sizeof(TMD5Digest::bytes));
    header.Put<std::int64_t>(kBackupEngineVersion);
    header.Put<double>(OSGetLocalDateTime());
    // A long description is cut to what a length byte can express; a long table name has already
    // been refused by TableNameOfEntry.
    header.ShortString(LeftChars(description, kMaxShortStringLength));
    header.Put<std::int32_t>(static_cast<std::int32_t>(names.size()));
    for (const std::string& name : names) header.ShortString(name);
    header.WriteTo(backup);

    for (const std::string& name : names) BackupTable(backup, name, compressionLevel);

    // The contents must have reached the disk before the file takes the target's name, or a crash
    // could leave an incomplete backup under it.
    backup.FlushOSBuffers();
    backup.Close();
    ReplaceBackupFile(tempName, target);
    // The file now bears the target's name. An empty name keeps the failure path from trying to
    // delete it.
    tempName.clear();
    if (transHeld) {
      // Cleared before the call, so that an unlock that throws is not repeated below.
      transHeld = false;
      locks->TransUnlockAll();
    }
    Log("Backup of database " + database + " completed at " + NowText());
    return true;
  } catch (...) {
    failure = std::current_exception();
  }
  // Each step is guarded on its own, so that one failing does not keep the next from running. The
  // file is closed before it is deleted, as it was opened exclusively. The error logged is the
  // first one, kept before any of this ran.
  Quietly([&] { backup.Close(); });
  if (!tempName.empty()) Quietly([&] { TEngineFile(tempName).Delete(); });
  if (transHeld) Quietly([&] { locks->TransUnlockAll(); });
  LogQuietly("Error during backup of database " + database + " - " + ErrorText(failure));
  return false;
}

// Writes one table's entry in the order ReadTables and RestoreTable expect: data file name, BLOB
// field count, length and contents, then name, length and contents for each further file.
void TTableBackup::BackupTable(TEngineFile& backup, const std::string& tableName,
                               std::uint8_t level) {
  TDataDirectory& directory = *directory_;
  Log("Starting backup of table " + tableName);
  TDataTable& table =
      directory.OpenTable(tableName, tableName, true, false, false, false, false, false);
  try {
    // The copy reads the table's files directly, so changes still in its buffers have to be
    // written out first.
    table.FlushBuffers(false, false, false, false, false);
    const std::uint16_t blobFields = table.GetBlobFieldCount();
    // A count that a restore would refuse makes a backup nobody can use.
    if (blobFields > kMaxBackupBlobFields) {
      const std::string database = directory.GetDatabaseName();
      RaiseError(QUARIX_HEADERCORRUPT, {.DatabaseName = database, .TableName = tableName});
    }
    TOutput entry;
    // Stored without its folder, because TInput::FileName refuses a name with a path.
    entry.ShortString(BareName(table.DataFile().File().Name()));
    // This count tells the reader whether a third file follows the index.
    entry.Put<std::int32_t>(blobFields);
    entry.WriteTo(backup);
    BackupFile(backup, table.DataFile().File(), tableName, " (data) ", level);

    entry.ShortString(BareName(table.IndexFile().File().Name()));
    entry.WriteTo(backup);
    BackupFile(backup, table.IndexFile().File(), tableName, " (index) ", level);

    if (blobFields > 0) {
      entry.ShortString(BareName(table.BlobFile().File().Name()));
      entry.WriteTo(backup);
      BackupFile(backup, table.BlobFile().File(), tableName, " (BLOBs) ", level);
    }
    Log("Backup of table " + tableName + " completed");
  } catch (...) {
    // Closed quietly, so that a second failure does not replace the one being passed on.
    Quietly([&] { directory.CloseTable(table, false, false, false, false); });
    throw;
  }
  directory.CloseTable(table, false, false, false, false);
}

// Writes the length and then the contents, starting from the source's size before the copy and
// proving afterwards that it still holds.
void TTableBackup::BackupFile(TEngineFile& backup, TEngineFile& source,
                              const std::string& tableName, std::string_view kind,
                              std::uint8_t level) {
  const std::uint64_t size = source.GetSize();
  TOutput length;
  length.Put<std::int64_t>(static_cast<std::int64_t>(size));
  length.WriteTo(backup);
  Log("Backing up table " + tableName + std::string(kind) + std::to_string(size) + " bytes");

  const std::int64_t start = backup.Seek(kSeekFromCurrent, 0);
  // CopyProgress reports under this name. The percentage goes back to -1 so that the 100 of the
  // file before does not suppress the one of this file.
  progressFile_ = source.Name();
  lastPercent_ = -1;
  const bool reporting = directory_->BackupProgressHook().IsSet();
  source.CopyToOpenFile(backup, level, directory_->Session().GetProgressStep(),
                        reporting ? &CopyProgress : nullptr, this);
  // The copy runs to the end of the file. The length stored ahead of it must
  // be what was copied, or a restore would read on into the next item.
  const bool plainDiffers =
      level == 0 && backup.Seek(kSeekFromCurrent, 0) - start != static_cast<std::int64_t>(size);
  // Say 4096 was stored and the source grew to 8192 during a plain copy: the position moved by
  // 8192 and the backup fails. With compression the distance moved says nothing about the source,
  // so only the second look at its size can tell.
  if (plainDiffers || source.GetSize() != size) {
    const std::string database = directory_->GetDatabaseName();
    RaiseError(QUARIX_READERR, {.DatabaseName = database, .TableName = tableName});
  }
}

void TTableBackup::ReplaceBackupFile(const std::string& tempName,
                                     const std::string& backupFileName) {
  TFileRegistry& registry = GetFileRegistry();
  // Renames never replace a file: the older backup steps aside first and
  // comes back when the new one cannot take its name.
  std::string aside;
  if (registry.FileExists(backupFileName, false)) {
    aside = registry.MakeTempFileName(FolderOf(backupFileName), kBackupTempExtension, false);
    TEngineFile(backupFileName).Rename(aside);
  }
  try {
    TEngineFile(tempName).Rename(backupFileName);
  } catch (...) {
    // Quiet, so that the caller sees why the new backup could not be renamed.
    if (!aside.empty()) Quietly([&] { TEngineFile(aside).Rename(backupFileName); });
    throw;
  }
  // The new backup is already in place, so an older one that cannot be deleted is left behind
  // without failing the backup.
  if (!aside.empty()) Quietly([&] { TEngineFile(aside).Delete(); });
}

// ---- Backup information ----

bool TTableBackup::GetBackupInfo(std::string_view backupFileName, std::string& description,
                                 std::vector<std::string>& tableNames, TDateTime& backupTime) {
  // Emptied even when the file cannot be opened. False also covers a header cut short, in which
  // case the names read before the damage remain in the list.
  tableNames.clear();
  try {
    TEngineFile file{std::string(backupFileName)};
    file.SetExclusive(true);
    file.SetReadOnly(true);
    file.Open();
    const TInput input(file, directory_->GetDatabaseName());
    return input.ReadHeader(description, tableNames, backupTime);
  } catch (...) {
    return false;
  }
}

// ---- Restore ----

bool TTableBackup::Restore(std::string_view backupFileName,
                           const std::vector<std::string>& tableNames) {
  TDataDirectory& directory = *directory_;
  const std::string database = directory.GetDatabaseName();
  TDataDirectoryLocks* locks = directory.Locks();
  bool transHeld = false;
  bool writeHeld = false;
  TEngineFile backup{std::string(backupFileName)};
  std::exception_ptr failure;
  try {
    directory.CommitPendingTransaction();
    Log("Restore of database " + database + " started at " + NowText());
    if (locks != nullptr) {
      // Held over both passes, while the write lock is taken for the second alone.
      locks->TransLockAll();
      transHeld = true;
    }
    backup.SetExclusive(true);
    backup.SetReadOnly(true);
    backup.Open();
    Log("Backup file " + std::string(backupFileName) + " read");

    TInput input(backup, database);
    std::string description;
    std::vector<std::string> names;
    TDateTime backupTime = 0;
    if (!input.ReadHeader(description, names, backupTime)) input.Invalid();
    // The second pass starts here, at the first table's entry, without reading the header again.
    const std::int64_t tablesStart = input.Position();
    // Only the number of listed names counts from here on; the tables are recognized by their
    // stored data file names.
    const auto count = static_cast<std::int32_t>(names.size());
    // The whole backup is read through first: a damaged one changes nothing.
    ReadTables(input, count, nullptr);
    input.SetPosition(tablesStart);

    if (locks != nullptr) {
      locks->WriteLockAll();
      writeHeld = true;
    }
    // Each table is swapped in on its own. If a later one fails, those before it stay restored
    // although the result is false.
    ReadTables(input, count, &tableNames);
    if (writeHeld) {
      // As in Backup, each flag is cleared before its unlock, and the locks go in the reverse of
      // the order they were taken.
      writeHeld = false;
      locks->WriteUnlockAll();
    }
    if (transHeld) {
      transHeld = false;
      locks->TransUnlockAll();
    }
    backup.Close();
    Log("Restore of database " + database + " completed at " + NowText());
    return true;
  } catch (...) {
    failure = std::current_exception();
  }
  // Every step runs whatever the others do; the flags tell which locks are still held.
  if (writeHeld) Quietly([&] { locks->WriteUnlockAll(); });
  if (transHeld) Quietly([&] { locks->TransUnlockAll(); });
  Quietly([&] { backup.Close(); });
  LogQuietly("Error during restore of database " + database + " - " + ErrorText(failure));
  return false;
}

// Walks the table entries from the current position. Without a wanted list everything is checked
// and passed over, which is the first pass of a restore; with one, the tables on it are restored
// as they are met.
void TTableBackup::ReadTables(TInput& input, std::int32_t count,
                              const std::vector<std::string>* wanted) {
  const std::string& dataExtension = directory_->Session().Engine().TableDataExtension;
  TEngineFile& file = input.File();
  for (std::int32_t i = 0; i < count; ++i) {
    TStoredFile data;
    data.Name = input.FileName();
    const auto blobFields = input.Get<std::int32_t>();
    if (blobFields < 0 || blobFields > kMaxBackupBlobFields) input.Invalid();
    data.Size = input.FileLength();

    const std::string tableName = RemoveFileExt(data.Name, dataExtension);
    // A listed table that the backup does not hold matches nothing here and raises no error.
    const bool restore =
        wanted != nullptr &&
        std::any_of(wanted->begin(), wanted->end(), [&](const std::string& listed) {
          return SameTextFold(ExtractTableName(TrimBlanks(listed), dataExtension), tableName);
        });
    if (restore) {
      RestoreTable(input, data, blobFields);
      // RestoreTable has read the index and BLOB files too; going on below would take the next
      // table's bytes for them.
      continue;
    }
    // The backup has no table of offsets, so the next item is found only by passing over this
    // one's contents.
    file.SkipCopiedData(file, data.Size);
    std::vector<std::string> seen{data.Name};
    const TStoredFile index = input.SiblingFile(seen);
    file.SkipCopiedData(file, index.Size);
    if (blobFields > 0) {
      seen.push_back(index.Name);
      const TStoredFile blob = input.SiblingFile(seen);
      file.SkipCopiedData(file, blob.Size);
    }
  }
}

// Stages all files of the table under temporary names before touching an existing one. Must be
// called with the input just behind the data file's length, and leaves it at the next table's
// entry.
void TTableBackup::RestoreTable(TInput& input, const TStoredFile& data,
                                std::int32_t blobFieldCount) {
  TDataDirectory& directory = *directory_;
  const std::string tableName =
      RemoveFileExt(data.Name, directory.Session().Engine().TableDataExtension);
  directory.CheckWritable(tableName);
  Log("Starting restore of table " + tableName);
  // Comes before the staging, because a table object this directory still keeps could have the
  // files open and make the exclusive probe in CheckReplaceable fail.
  ReleaseTable(tableName);

  std::vector<TSwapFile> files;
  try {
    StageFile(input, data, tableName, " (data) ", files);
    std::vector<std::string> seen{data.Name};
    const TStoredFile index = input.SiblingFile(seen);
    StageFile(input, index, tableName, " (indexes) ", files);
    if (blobFieldCount > 0) {
      seen.push_back(index.Name);
      const TStoredFile blob = input.SiblingFile(seen);
      StageFile(input, blob, tableName, " (BLOBs) ", files);
    }
    SwapIn(files, tableName);
  } catch (...) {
    const bool memory = directory.IsMemory();
    // A failed SwapIn has renamed the placed files back to their temporary names, so they are
    // found and deleted here along with those never placed.
    for (const TSwapFile& file : files) Quietly([&] { TEngineFile(file.Temp, memory).Delete(); });
    throw;
  }
  Log("Restore of table " + tableName + " completed");
}

void TTableBackup::StageFile(TInput& input, const TStoredFile& stored, const std::string& tableName,
                             std::string_view kind, std::vector<TSwapFile>& files) {
  TDataDirectory& directory = *directory_;
  const bool memory = directory.IsMemory();
  TSwapFile file;
  // The check on the existing file comes before the copy, so a table in use is refused without its
  // contents being written out.
  file.Target = ExistingSpelling(stored.Name);
  CheckReplaceable(file.Target, memory, tableName);
  file.Temp =
      GetFileRegistry().MakeTempFileName(directory.DirectoryPath(), kBackupTempExtension, memory);
  TEngineFile out(file.Temp, memory);
  out.SetExclusive(true);
  out.CreateFile();
  // Recorded as soon as the file exists, so that RestoreTable deletes it if the copy below fails.
  files.push_back(file);
  Log("Restoring table " + tableName + std::string(kind) + std::to_string(stored.Size) + " bytes");

  progressFile_ = stored.Name;
  lastPercent_ = -1;
  const bool reporting = directory.BackupProgressHook().IsSet();
  out.CopyFromOpenFile(input.File(), directory.Session().GetProgressStep(),
                       reporting ? &CopyProgress : nullptr, this, stored.Size);
  // SwapIn deletes the older files after the renames, so the new contents must be on the disk by
  // then.
  out.FlushOSBuffers();
  out.Close();
}

// Moves all older files aside first and then puts all new ones in place, so that a failure at any
// rename can be undone by renames alone.
void TTableBackup::SwapIn(std::vector<TSwapFile>& files, const std::string& tableName) {
  TDataDirectory& directory = *directory_;
  TFileRegistry& registry = GetFileRegistry();
  const bool memory = directory.IsMemory();
  try {
    for (TSwapFile& file : files) {
      // Nothing to move: Aside stays empty and the rollback has no older file to bring back.
      if (!registry.FileExists(file.Target, memory)) continue;
      const std::string aside =
          registry.MakeTempFileName(directory.DirectoryPath(), kBackupTempExtension, memory);
      try {
        TEngineFile(file.Target, memory).Rename(aside);
      } catch (const EQuarixEngineError& e) {
        // The file may have been opened by someone since CheckReplaceable probed it, so this is
        // reported as a refused table too.
        if (e.ErrorCode() == QUARIX_OSEACCES) directory.RaiseTableRefused(tableName);
        throw;
      }
      // Set only after the rename went through; set earlier, the rollback would look for a file
      // that was never moved.
      file.Aside = aside;
    }
    for (TSwapFile& file : files) {
      TEngineFile(file.Temp, memory).Rename(file.Target);
      file.Placed = true;
    }
  } catch (...) {
    // Suppose the third of three files cannot be placed. Its older file goes back first; then the
    // second and the first each return to Temp before their older files take the names again. The
    // new file must leave first, since a rename does not replace an existing file.
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
      if (it->Placed) Quietly([&] { TEngineFile(it->Target, memory).Rename(it->Temp); });
      if (!it->Aside.empty()) Quietly([&] { TEngineFile(it->Aside, memory).Rename(it->Target); });
    }
    throw;
  }
  // The table is complete by now. An older file that cannot be deleted is left under its temporary
  // name and does not undo the restore.
  for (const TSwapFile& file : files)
    if (!file.Aside.empty()) Quietly([&] { TEngineFile(file.Aside, memory).Delete(); });
}

// Drops this directory's own idle object for the table, if there is one. One that is still
// referenced or in a transaction makes the restore fail instead.
void TTableBackup::ReleaseTable(const std::string& tableName) {
  TDataDirectory& directory = *directory_;
  std::size_t position = 0;
  if (!directory.FindTable(tableName, position)) return;
  const TDataTable& table = directory.TableAt(position);
  if (table.RefCount() > 0 || table.InTransaction()) directory.RaiseTableRefused(tableName);
  directory.RemoveTable(position);
}

// Raises an error when the file exists and is in use or write-protected; a missing file passes. A
// non-empty refusedName reports the table rather than the file.
void TTableBackup::CheckReplaceable(const std::string& fileName, bool inMemory,
                                    const std::string& refusedName) {
  if (!GetFileRegistry().FileExists(fileName, inMemory)) return;
  // Only an exclusive open tells whether anyone, here or in another
  // process, has the file open. A file whose attributes keep it from being
  // written is not replaced either.
  TEngineFile probe(fileName, inMemory);
  probe.SetExclusive(true);
  // Opened for reading so that the attribute can be looked at even on a file that may not be
  // written.
  probe.SetReadOnly(true);
  bool refused = false;
  try {
    probe.Open();
    refused = probe.ReadOnlyAttribute();
  } catch (const EQuarixEngineError& e) {
    // Other errors say nothing about the file being in use and go up unchanged.
    if (e.ErrorCode() != QUARIX_OSEACCES) throw;
    refused = true;
  }
  probe.Close();
  if (!refused) return;
  if (refusedName.empty()) {
    const std::string database = directory_->GetDatabaseName();
    RaiseError(QUARIX_OSEACCES, {.DatabaseName = database, .TableName = fileName});
  }
  directory_->RaiseTableRefused(refusedName);
}

// If the backup holds "Orders.dat" and the folder "orders.dat", the folder's spelling is returned.
// The restore then replaces that file instead of putting a second one beside it where case
// matters. An exact match wins over other spellings.
std::string TTableBackup::ExistingSpelling(const std::string& bareName) const {
  const std::string& path = directory_->DirectoryPath();
  std::vector<std::string> found;
  GetFileRegistry().GetFileNames(directory_->IsMemory(), path + bareName, found, true);
  if (found.empty() || std::find(found.begin(), found.end(), bareName) != found.end())
    return path + bareName;
  return path + found.front();
}

// ---- Log and progress ----

void TTableBackup::Log(std::string_view line) const { directory_->ReportBackupLog(line); }

// Used once an operation has failed, when an error from the log must not escape in place of the
// false result.
void TTableBackup::LogQuietly(std::string_view line) const noexcept {
  Quietly([&] { Log(line); });
}

void TTableBackup::ReportProgress(std::int32_t percent) {
  // Percentages of 50, 100 and 100 are reported as 50 and 100; other repeats go through.
  if (percent == 100 && lastPercent_ == 100) return;
  lastPercent_ = percent;
  // Clamped before narrowing, as -1 would otherwise become 65535.
  directory_->ReportBackupProgress(progressFile_,
                                   static_cast<std::uint16_t>(std::clamp(percent, 0, 100)));
}

// The pointer is the object that BackupFile and StageFile pass along with the hook. The name
// handed in is ignored in favour of progressFile_, since a restore copies into a temporary file
// but reports the stored name.
void TTableBackup::CopyProgress(void* data, std::string_view /*fileName*/, std::int32_t percent) {
  static_cast<TTableBackup*>(data)->ReportProgress(percent);
}

}  // namespace quarix
