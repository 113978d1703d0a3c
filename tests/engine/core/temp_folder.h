// A fresh folder under the temporary directory for one test, removed with
// everything in it afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/core/os/os_system.h"

namespace quarix {

// Ties a directory on disk to the life of one object: the constructor creates it and the
// destructor deletes it recursively. When creation fails, path_ stays empty and ok() is false;
// check that before File(), which would otherwise name a file directly under the root.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string.
    std::string pattern = OSGetTempPath() + "quarix-test-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

  static void Write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

}  // namespace quarix
