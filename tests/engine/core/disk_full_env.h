// A storage environment for tests that fills the disk at a chosen write of
// a chosen file: that write fails with ENOSPC, and from then on every write
// that would make a file longer fails too, until Free. Writes over bytes a
// file already has still go through, as on a real full disk.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "engine/core/os/os_file_handle.h"
#include "engine/core/os/storage_env.h"

namespace quarix::testing {

// The chosen file is the one whose name ends in the suffix; the chosen
// write, its nth from FillAt on.
class TDiskFullEnv : public TStorageEnv {
 public:
  void FillAt(std::string suffix, std::uint64_t nth) {
    suffix_ = std::move(suffix);
    target_ = nth;
    seen_ = 0;
    full_ = false;
    hit_ = false;
  }
  void Free() {
    full_ = false;
    target_ = 0;
  }
  bool Hit() const { return hit_; }
  // Writes to files of the suffix since FillAt, the failed one included.
  std::uint64_t Seen() const { return seen_; }

  // The disk is short of room all along, not only once it is full.
  std::uint64_t FreeBytes(std::string_view /*path*/) override { return 0; }

  std::int32_t Write(TOSFileHandle file, std::int64_t offset, const void* buffer,
                     std::uint32_t count) override {
    if (target_ != 0 && EndsWith(file, suffix_) && ++seen_ == target_) {
      full_ = true;
      hit_ = true;
      errno = ENOSPC;
      return -1;
    }
    if (full_) {
      struct stat st {};
      if (fstat(file->fd, &st) != 0) return -1;
      if (offset + static_cast<std::int64_t>(count) > st.st_size) {
        // What still fits in the file's length goes, as on a real disk.
        if (offset >= st.st_size) {
          errno = ENOSPC;
          return -1;
        }
        const auto fits = static_cast<std::uint32_t>(st.st_size - offset);
        const std::int32_t n = TStorageEnv::Write(file, offset, buffer, fits);
        if (n >= 0) errno = ENOSPC;
        return n;
      }
    }
    return TStorageEnv::Write(file, offset, buffer, count);
  }

 private:
  static bool EndsWith(TOSFileHandle file, const std::string& suffix) {
    char link[4096];
    const std::string proc = "/proc/self/fd/" + std::to_string(file->fd);
    const ssize_t n = readlink(proc.c_str(), link, sizeof link);
    if (n <= 0) return false;
    const std::string name(link, static_cast<std::size_t>(n));
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  }

  std::string suffix_;
  std::uint64_t target_ = 0;
  std::uint64_t seen_ = 0;
  bool full_ = false;
  bool hit_ = false;
};

}  // namespace quarix::testing
