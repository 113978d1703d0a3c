/*
 * Passes the storage path's file calls to the OS functions and keeps one process-wide pointer that
 * decides which environment receives them. A null pointer stands for the real environment, so
 * CurrentStorageEnv works before anything has been set.
 */
#include "engine/core/os/storage_env.h"

#include <sys/statvfs.h>

#include <atomic>
#include <string>

namespace quarix {
namespace {

std::atomic<TStorageEnv*> current{nullptr};

}  // namespace

std::int32_t TStorageEnv::Read(TOSFileHandle file, std::int64_t offset, void* buffer,
                               std::uint32_t count) {
  return OSReadFileAt(file, offset, buffer, count);
}

std::int32_t TStorageEnv::Write(TOSFileHandle file, std::int64_t offset, const void* buffer,
                                std::uint32_t count) {
  return OSWriteFileAt(file, offset, buffer, count);
}

bool TStorageEnv::Truncate(TOSFileHandle file) { return OSTruncateFile(file); }

bool TStorageEnv::Flush(TOSFileHandle file) { return OSFlushFile(file); }

bool TStorageEnv::Rename(std::string_view oldName, std::string_view newName) {
  return OSRenameFile(oldName, newName);
}

std::uint64_t TStorageEnv::FreeBytes(std::string_view path) {
  struct statvfs fs {};
  if (statvfs(std::string(path).c_str(), &fs) != 0) return 0;
  // Counts only blocks open to unprivileged processes, in units of f_frsize: 1000 blocks of 4096
  // bytes give 4096000.
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

TStorageEnv& RealStorageEnv() noexcept {
  static TStorageEnv real;
  return real;
}

TStorageEnv& CurrentStorageEnv() noexcept {
  TStorageEnv* env = current.load(std::memory_order_acquire);
  return env != nullptr ? *env : RealStorageEnv();
}

// Stores the bare pointer without taking ownership, so the environment must outlive its time in
// force.
void SetStorageEnv(TStorageEnv* env) noexcept { current.store(env, std::memory_order_release); }

}  // namespace quarix
