// A file system of its own for tests of a really full disk: a tmpfs of the
// given size mounted over a folder of the test, filled on demand by a
// filler file. Only root may mount one; elsewhere the tests that need it
// are skipped, with the reason.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quarix::testing {

class TSmallDisk {
 public:
  // The size as mount takes it: "256k", "1m".
  TSmallDisk(std::string path, const std::string& size) : path_(std::move(path)) {
    std::filesystem::create_directories(path_);
    if (::geteuid() != 0) {
      why_ = "mounting a small file system needs root";
      return;
    }
    if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
      why_ = std::string("tmpfs could not be mounted: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~TSmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes the filler file until the file system has no room left, then
  // cuts leaveFree bytes off it again; false when the disk never filled.
  bool Fill(std::uint64_t leaveFree = 0) {
    const std::string filler = File("relleno");
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return false;
    const std::vector<char> block(4096, 'x');
    for (std::size_t size = block.size(); size > 0;)
      if (::write(fd, block.data(), size) <= 0) size /= 2;
    const bool full = errno == ENOSPC;
    ::close(fd);
    if (full && leaveFree != 0) {
      std::error_code error;
      const std::uint64_t length = std::filesystem::file_size(filler, error);
      if (error || length < leaveFree) return false;
      std::filesystem::resize_file(filler, length - leaveFree, error);
      if (error) return false;
    }
    return full;
  }
  void Free() { std::filesystem::remove(File("relleno")); }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace quarix::testing
