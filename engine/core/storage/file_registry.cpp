/*
 * Keeps one shared TBaseFile object per file name, in separate disk and memory lists, each sorted
 * by name under CompareTextFold and guarded by its own mutex. FindFile searches a list and gives
 * the place for a new entry; creating, opening, renaming and deleting build on it and use a file's
 * handle count to refuse what would disturb its users. The lists own the objects, so a pointer
 * handed out stays valid until its entry is erased. The locks are not recursive, so a method
 * holding one works through FindFile, not FileExists.
 */
#include "engine/core/storage/file_registry.h"

#include <algorithm>

#include "platform/db/charset.h"
#include "engine/core/error_codes.h"
#include "engine/core/text/like_match.h"
#include "engine/core/storage/memory_file.h"
#include "engine/core/text/number_text.h"
#include "engine/core/os/os_files.h"
#include "engine/core/os/os_paths.h"
#include "engine/core/os/os_system.h"
#include "engine/core/os/path_routines.h"
#include "engine/core/storage/physical_file.h"

namespace quarix {
namespace {

constexpr std::size_t kTempNameDigits = 5;

std::string BareName(std::string_view name, bool withExtension) {
  const std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return withExtension ? std::string(name) : RemoveFileExt(name, "");
}

}  // namespace

TFileRegistry::TFileRegistry() = default;
TFileRegistry::~TFileRegistry() { FreeAll(); }

std::string TFileRegistry::RegistryName(std::string_view name) {
  return NormalizePathDelimiters(TrimBlanks(name));
}

std::unique_ptr<TBaseFile> TFileRegistry::NewFile(bool inMemory) {
  if (inMemory) return std::make_unique<TMemoryFile>();
  return std::make_unique<TPhysicalFile>();
}

// Needs the list's lock held by the caller. On a miss index is where the name belongs: with
// entries a and c, a search for b gives false and 1, and an insert there keeps the order the
// binary search depends on.
bool TFileRegistry::FindFile(std::string_view name, bool inMemory, std::size_t& index) const {
  const std::string key = RegistryName(name);
  const TFileList& list = List(inMemory);
  auto at = std::lower_bound(list.begin(), list.end(), key,
                             [](const std::unique_ptr<TBaseFile>& file, const std::string& k) {
                               return CompareTextFold(file->Name(), k) < 0;
                             });
  index = static_cast<std::size_t>(at - list.begin());
  return at != list.end() && CompareTextFold((*at)->Name(), key) == 0;
}

bool TFileRegistry::FileExists(std::string_view name, bool inMemory) {
  std::lock_guard<std::mutex> guard(RegistryLock(inMemory));
  std::size_t index = 0;
  if (FindFile(name, inMemory, index)) return true;
  return !inMemory && OSFileExists(RegistryName(name));
}

void TFileRegistry::GetFileNames(bool inMemory, std::string_view mask,
                                 std::vector<std::string>& list, bool withExtension) {
  list.clear();
  if (!inMemory) {
    OSListFiles(list, mask, withExtension);
    return;
  }
  const std::string pattern = RegistryName(mask);
  std::lock_guard<std::mutex> guard(memoryLock_);
  for (const auto& file : memoryFiles_)
    if (MatchWildcard(file->Name(), pattern, false, false, ""))
      list.push_back(BareName(file->Name(), withExtension));
}

std::string TFileRegistry::MakeTempFileName(std::string_view path, std::string_view extension,
                                            bool inMemory) {
  // A thread id of 1234567 is cut to 12345, and the candidates are then the folder plus 123450,
  // 123451 and so on until one is unused. The name is not reserved, and the extension is appended
  // as given, dot included.
  const std::string id = std::to_string(OSGetCurrentThreadID()).substr(0, kTempNameDigits);
  const std::string folder = IncludeTrailingDelimiter(path);
  for (std::uint64_t counter = 0;; ++counter) {
    std::string candidate = folder + id + std::to_string(counter);
    candidate += extension;
    if (!FileExists(candidate, inMemory)) return candidate;
  }
}

std::int32_t TFileRegistry::CreateEngineFile(std::string_view name, bool inMemory, bool temporary,
                                             bool hidden, TBaseFile*& file) {
  std::lock_guard<std::mutex> guard(RegistryLock(inMemory));
  file = nullptr;
  TFileList& list = List(inMemory);
  std::size_t index = 0;
  if (FindFile(name, inMemory, index)) {
    TBaseFile* existing = list[index].get();
    // A file may not be recreated under its users; without handles the object is kept and created
    // anew, now exclusive.
    if (existing->HandleCount() > 0) return -QUARIX_OSEACCES;
    existing->SetExclusive(true);
    existing->SetTemporary(temporary);
    existing->SetHidden(hidden);
    const std::int32_t result = existing->CreateFile();
    if (result >= 0) file = existing;
    return result;
  }
  std::unique_ptr<TBaseFile> created = NewFile(inMemory);
  created->SetName(RegistryName(name));
  created->SetExclusive(true);
  created->SetTemporary(temporary);
  created->SetHidden(hidden);
  const std::int32_t result = created->CreateFile();
  if (result < 0) return result;
  file = created.get();
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(created));
  return result;
}

std::int32_t TFileRegistry::OpenEngineFile(std::string_view name, bool inMemory, TBaseFile*& file,
                                           bool& readOnlyAttribute, bool& readOnly, bool exclusive,
                                           bool temporary, bool hidden) {
  std::lock_guard<std::mutex> guard(RegistryLock(inMemory));
  file = nullptr;
  TFileList& list = List(inMemory);
  std::size_t index = 0;
  TBaseFile* target = nullptr;
  std::int32_t result = 0;
  if (FindFile(name, inMemory, index)) {
    target = list[index].get();
    // With no handle open the flags may be set afresh; otherwise the mode in force counts, and a
    // further open succeeds only if both it and the new request are shared.
    if (target->HandleCount() == 0) {
      target->SetExclusive(exclusive);
      target->SetTemporary(temporary);
      target->SetHidden(hidden);
    } else if (target->Exclusive() || exclusive) {
      return -QUARIX_OSEACCES;
    }
    target->SetReadOnly(readOnly);
    result = target->Open();
  } else {
    if (inMemory) return -QUARIX_OSENOENT;
    std::unique_ptr<TBaseFile> opened = NewFile(false);
    opened->SetName(RegistryName(name));
    opened->SetExclusive(exclusive);
    opened->SetTemporary(temporary);
    opened->SetHidden(hidden);
    opened->SetReadOnly(readOnly);
    result = opened->Open();
    target = opened.get();
    // Read before the early return, which destroys the object target points to; the caller thus
    // learns the mode and attribute even when the open fails.
    readOnlyAttribute = target->ReadOnlyAttribute();
    readOnly = target->ReadOnly();
    if (result < 0) return result;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(opened));
  }
  readOnlyAttribute = target->ReadOnlyAttribute();
  readOnly = target->ReadOnly();
  if (result >= 0) file = target;
  return result;
}

std::int32_t TFileRegistry::CloseEngineFile(TBaseFile* file, bool inMemory, std::uint32_t handle) {
  std::lock_guard<std::mutex> guard(RegistryLock(inMemory));
  TFileList& list = List(inMemory);
  auto at = std::find_if(list.begin(), list.end(), [file](const std::unique_ptr<TBaseFile>& entry) {
    return entry.get() == file;
  });
  // The pointer is looked up first, so file is dereferenced only if the list still holds it.
  if (at == list.end() || file->HandleCount() == 0) return -QUARIX_OSENOENT;
  file->Close(handle);
  if (file->HandleCount() > 0) return 0;
  // After the last handle a temporary file is deleted and a disk object dropped. Other memory
  // objects stay, because a later open can find them only through this list.
  if (file->Temporary()) {
    file->Delete();
    list.erase(at);
  } else if (!inMemory) {
    list.erase(at);
  }
  return 0;
}

std::int32_t TFileRegistry::RenameEngineFile(std::string_view oldName, bool inMemory,
                                             std::string_view newName) {
  std::lock_guard<std::mutex> guard(RegistryLock(inMemory));
  TFileList& list = List(inMemory);
  std::size_t newIndex = 0;
  if (FindFile(newName, inMemory, newIndex)) return -QUARIX_OSEACCES;
  std::size_t oldIndex = 0;
  const std::string target = RegistryName(newName);
  if (FindFile(oldName, inMemory, oldIndex)) {
    TBaseFile* file = list[oldIndex].get();
    if (file->HandleCount() > 0) return -QUARIX_OSEACCES;
    const std::int32_t result = file->Rename(target);
    if (result != 0) return result;
    std::unique_ptr<TBaseFile> moved = std::move(list[oldIndex]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(oldIndex));
    // Searched again because the erase shifted the places: in a, b, d, renaming a to c first gives
    // 2, but in the remaining b, d the right place is 1. Inserting at 2 would put c behind d and
    // break later searches.
    FindFile(target, inMemory, newIndex);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(newIndex), std::move(moved));
    return 0;
  }
  if (inMemory) return -QUARIX_OSENOENT;
  TPhysicalFile transient;
  transient.SetName(RegistryName(oldName));
  return transient.Rename(target);
}

std::int32_t TFileRegistry::DeleteEngineFile(std::string_view name, bool inMemory) {
  std::lock_guard<std::mutex> guard(RegistryLock(inMemory));
  TFileList& list = List(inMemory);
  std::size_t index = 0;
  if (FindFile(name, inMemory, index)) {
    TBaseFile* file = list[index].get();
    if (file->HandleCount() > 0) return -QUARIX_OSEACCES;
    const std::int32_t result = file->Delete();
    // The entry goes whatever Delete returned, so pointers to the object are invalid from here on.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return result;
  }
  if (inMemory) return -QUARIX_OSENOENT;
  TPhysicalFile transient;
  transient.SetName(RegistryName(name));
  return transient.Delete();
}

std::string TFileRegistry::FileInUse() {
  for (const bool inMemory : {false, true}) {
    std::lock_guard<std::mutex> guard(RegistryLock(inMemory));
    for (const auto& file : List(inMemory))
      if (file->HandleCount() > 0) return file->Name();
  }
  return {};
}

// Destroys the objects whether or not handles are open, so no pointer from an earlier open may be
// used afterwards. The inner block releases the disk lock before the memory lock is taken.
void TFileRegistry::FreeAll() {
  {
    std::lock_guard<std::mutex> guard(diskLock_);
    diskFiles_.clear();
  }
  std::lock_guard<std::mutex> guard(memoryLock_);
  memoryFiles_.clear();
}

// Entries with no open handle count as well, such as memory files kept after their last close.
std::size_t TFileRegistry::Count(bool inMemory) {
  std::lock_guard<std::mutex> guard(RegistryLock(inMemory));
  return List(inMemory).size();
}

}  // namespace quarix
