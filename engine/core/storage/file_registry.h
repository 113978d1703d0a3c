// The registries of shared file objects: one object per file name while the
// file is in use, for files on disk and for the in-memory database apart.
// Names are compared trimmed of surrounding blanks, with '\' read as '/', and
// without regard to letter case (the Windows-1252 fold).
//
// Results of the file operations: a handle id (> 0), 0 for success, or a
// negated engine code: -11010 for a name that is not registered where it
// must be, -11013 for a sharing conflict, or what the file object returned.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/storage/base_file.h"

namespace quarix {

class TFileRegistry {
 public:
  TFileRegistry();
  // Frees every object of both registries.
  ~TFileRegistry();
  TFileRegistry(const TFileRegistry&) = delete;
  TFileRegistry& operator=(const TFileRegistry&) = delete;

  // The name as the registry keeps and compares it.
  static std::string RegistryName(std::string_view name);

  // The caller holds the registry's lock (RegistryLock). `index` is the
  // entry, or where the name would be inserted.
  bool FindFile(std::string_view name, bool inMemory, std::size_t& index) const;
  std::mutex& RegistryLock(bool inMemory) noexcept { return inMemory ? memoryLock_ : diskLock_; }

  // Memory: registered. Disk: registered, or present on disk.
  bool FileExists(std::string_view name, bool inMemory);
  // Replaces `list` with the file names (no folder) that match `mask`, such
  // as "Memory/*.dat", with or without their extension.
  void GetFileNames(bool inMemory, std::string_view mask, std::vector<std::string>& list,
                    bool withExtension);
  // Path + the first five digits of the thread id + a counter + extension,
  // the first such name that does not exist. Nothing reserves it.
  std::string MakeTempFileName(std::string_view path, std::string_view extension, bool inMemory);

  // An empty file and its first handle id.
  std::int32_t CreateEngineFile(std::string_view name, bool inMemory, bool temporary, bool hidden,
                                TBaseFile*& file);
  // `readOnly` carries the wish in and the mode actually used out.
  std::int32_t OpenEngineFile(std::string_view name, bool inMemory, TBaseFile*& file,
                              bool& readOnlyAttribute, bool& readOnly, bool exclusive,
                              bool temporary, bool hidden);
  // Closing the last handle frees a disk object and deletes a temporary one;
  // a memory file that is not temporary keeps its content for the next open.
  std::int32_t CloseEngineFile(TBaseFile* file, bool inMemory, std::uint32_t handle);
  // Only files without an open handle are renamed or deleted.
  std::int32_t RenameEngineFile(std::string_view oldName, bool inMemory, std::string_view newName);
  std::int32_t DeleteEngineFile(std::string_view name, bool inMemory);

  // Frees every object of both registries (memory files lose their data).
  void FreeAll();
  // The name of a file that still has an open handle, or empty: freeing
  // such an object would pull it from under its user.
  std::string FileInUse();

  // Objects registered now, for tests and diagnostics.
  std::size_t Count(bool inMemory);

 private:
  using TFileList = std::vector<std::unique_ptr<TBaseFile>>;
  TFileList& List(bool inMemory) noexcept { return inMemory ? memoryFiles_ : diskFiles_; }
  const TFileList& List(bool inMemory) const noexcept {
    return inMemory ? memoryFiles_ : diskFiles_;
  }
  static std::unique_ptr<TBaseFile> NewFile(bool inMemory);

  std::mutex diskLock_;
  TFileList diskFiles_;
  std::mutex memoryLock_;
  TFileList memoryFiles_;
};

// The registry of the process.
TFileRegistry& GetFileRegistry();

}  // namespace quarix
