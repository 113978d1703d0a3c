// A storage environment for tests that makes a chosen write (or fsync) of a
// chosen file fail, the way a disk fails it:
// - ENOSPC (the disk fills) and EDQUOT (the quota is spent): that write
//   fails, and from then on every write that would make a file longer fails
//   too, until Free. Writes over bytes a file already has still go through.
// - EFBIG (the file size limit): the same, the limit standing at the length
//   the files have when the write fails.
// - EIO: that write alone fails; the disk answers again right after.
// - A failing fsync: the nth OS flush of the file fails with EIO, the
//   writes before it having gone through.
// The free space the environment reports is chosen apart: none, as on a
// nearly full disk, or what the real disk has.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "engine/core/os/os_file_handle.h"
#include "engine/core/os/storage_env.h"

namespace quarix::testing {

enum class TWriteFault { DiskFull, Quota, FileTooBig, IOError, FailedFsync };

// The errno the fault makes a write (or fsync) fail with.
inline int ErrnoOf(TWriteFault fault) {
  switch (fault) {
    case TWriteFault::DiskFull:
      return ENOSPC;
    case TWriteFault::Quota:
      return EDQUOT;
    case TWriteFault::FileTooBig:
      return EFBIG;
    case TWriteFault::IOError:
    case TWriteFault::FailedFsync:
      return EIO;
  }
  return EIO;
}

inline const char* NameOf(TWriteFault fault) {
  switch (fault) {
    case TWriteFault::DiskFull:
      return "ENOSPC";
    case TWriteFault::Quota:
      return "EDQUOT";
    case TWriteFault::FileTooBig:
      return "EFBIG";
    case TWriteFault::IOError:
      return "EIO";
    case TWriteFault::FailedFsync:
      return "fsync";
  }
  return "?";
}

// The chosen file is the one whose name ends in the suffix; the chosen
// write, its nth from FillAt (or FailAt) on.
class TDiskFullEnv : public TStorageEnv {
 public:
  // The disk has room, or none (the default, as for a disk that fills).
  explicit TDiskFullEnv(bool roomy = false) : roomy_(roomy) {}

  void FillAt(std::string suffix, std::uint64_t nth) {
    FailAt(TWriteFault::DiskFull, std::move(suffix), nth);
  }
  void FailAt(TWriteFault fault, std::string suffix, std::uint64_t nth) {
    fault_ = fault;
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
  // Writes (or fsyncs, for a failing fsync) to files of the suffix since
  // FailAt, the failed one included.
  std::uint64_t Seen() const { return seen_; }

  std::uint64_t FreeBytes(std::string_view path) override {
    return roomy_ ? TStorageEnv::FreeBytes(path) : 0;
  }

  std::int32_t Write(TOSFileHandle file, std::int64_t offset, const void* buffer,
                     std::uint32_t count) override {
    if (fault_ != TWriteFault::FailedFsync && Chosen(file)) {
      hit_ = true;
      full_ = fault_ != TWriteFault::IOError;
      errno = ErrnoOf(fault_);
      return -1;
    }
    if (full_) {
      struct stat st {};
      if (fstat(file->fd, &st) != 0) return -1;
      if (offset + static_cast<std::int64_t>(count) > st.st_size) {
        // What still fits in the file's length goes, as on a real disk.
        if (offset >= st.st_size) {
          errno = ErrnoOf(fault_);
          return -1;
        }
        const auto fits = static_cast<std::uint32_t>(st.st_size - offset);
        const std::int32_t n = TStorageEnv::Write(file, offset, buffer, fits);
        if (n >= 0) errno = ErrnoOf(fault_);
        return n;
      }
    }
    return TStorageEnv::Write(file, offset, buffer, count);
  }

  bool Flush(TOSFileHandle file) override {
    if (fault_ == TWriteFault::FailedFsync && Chosen(file)) {
      hit_ = true;
      errno = EIO;
      return false;
    }
    return TStorageEnv::Flush(file);
  }

 private:
  bool Chosen(TOSFileHandle file) {
    return target_ != 0 && !hit_ && EndsWith(file, suffix_) && ++seen_ == target_;
  }

  static bool EndsWith(TOSFileHandle file, const std::string& suffix) {
    char link[4096];
    const std::string proc = "/proc/self/fd/" + std::to_string(file->fd);
    const ssize_t n = readlink(proc.c_str(), link, sizeof link);
    if (n <= 0) return false;
    const std::string name(link, static_cast<std::size_t>(n));
    return name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
  }

  bool roomy_ = false;
  TWriteFault fault_ = TWriteFault::DiskFull;
  std::string suffix_;
  std::uint64_t target_ = 0;
  std::uint64_t seen_ = 0;
  bool full_ = false;
  bool hit_ = false;
};

}  // namespace quarix::testing
