// Backups of chosen tables of a directory into one file, the list of what
// such a file holds, and the restore of chosen tables from it.
//
// The backup file, little-endian: the engine's signature digest (16 bytes),
// the engine version (int64), the backup time (double, local date-time), the
// description and, behind an int32 count, the table names as short strings
// (length byte, characters). Then per table: the data file's name, the
// table's BLOB field count (int32) and the data file's length (int64)
// followed by its copy; the index file's name, length and copy; and, for a
// table with BLOB fields, the BLOB file's name, length and copy. A copy is
// the file's bytes, or its compressed form (file_copy.h).
//
// A backup is written under a temporary name beside the target and takes the
// target's name only once it is complete, so a failure never costs the
// previous backup. A restore reads the whole backup through before it writes
// anything, and writes each table under temporary names that replace the
// table's files only once all of them are complete: a damaged backup changes
// nothing, and a table that cannot be restored stays as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/date_time.h"

namespace quarix {

class TDataDirectory;
class TDataTable;
class TEngineFile;

inline constexpr std::int64_t kBackupEngineVersion = 42600;
inline constexpr std::int32_t kMaxBackupBlobFields = 128;
// Files that a backup or a restore writes before they take their real name.
inline constexpr std::string_view kBackupTempExtension = ".tmp";

// The work behind the directory's backup entry points. Each call logs
// through the directory's backup log hook and reports through its progress
// hook; none of them raises.
class TTableBackup {
 public:
  explicit TTableBackup(TDataDirectory& directory) : directory_(&directory) {}

  bool Backup(std::string_view backupFileName, std::string_view description,
              const std::vector<std::string>& tableNames, std::uint8_t compressionLevel);
  // The outputs hold what was read before a failure.
  bool GetBackupInfo(std::string_view backupFileName, std::string& description,
                     std::vector<std::string>& tableNames, TDateTime& backupTime);
  bool Restore(std::string_view backupFileName, const std::vector<std::string>& tableNames);

 private:
  struct TStoredFile;
  struct TSwapFile;
  class TInput;

  std::string TableNameOfEntry(std::string_view listed) const;
  void BackupTable(TEngineFile& backup, const std::string& tableName, std::uint8_t level);
  void BackupFile(TEngineFile& backup, TEngineFile& source, const std::string& tableName,
                  std::string_view kind, std::uint8_t level);
  void ReplaceBackupFile(const std::string& tempName, const std::string& backupFileName);

  // Reads every table of the backup behind its header. With `wanted`, the
  // tables it names are restored; without, every copy is only read over.
  void ReadTables(TInput& input, std::int32_t count, const std::vector<std::string>* wanted);
  void RestoreTable(TInput& input, const TStoredFile& data, std::int32_t blobFieldCount);
  void StageFile(TInput& input, const TStoredFile& stored, const std::string& tableName,
                 std::string_view kind, std::vector<TSwapFile>& files);
  void SwapIn(std::vector<TSwapFile>& files, const std::string& tableName);
  // The table's registered object goes: its caches would describe the old
  // files. One in use refuses the restore.
  void ReleaseTable(const std::string& tableName);
  // Refuses (11013) a file that exists and is open anywhere or read-only,
  // naming the table when there is one, else the file.
  void CheckReplaceable(const std::string& fileName, bool inMemory, const std::string& refusedName);
  // The name of the file on disk when one exists in another letter case.
  std::string ExistingSpelling(const std::string& bareName) const;

  void Log(std::string_view line) const;
  void LogQuietly(std::string_view line) const noexcept;
  void ReportProgress(std::int32_t percent);
  static void CopyProgress(void* data, std::string_view fileName, std::int32_t percent);

  TDataDirectory* directory_;
  // Percent last reported for the file being copied: the copy's final report
  // may repeat the step that reached 100.
  std::int32_t lastPercent_ = -1;
  std::string progressFile_;
};

}  // namespace quarix
