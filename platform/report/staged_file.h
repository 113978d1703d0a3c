// Files written under a temporary name beside their target and moved over it
// together once all are complete; destroying an uncommitted set removes the
// temporary files and leaves the targets as they were.
#pragma once

#include <QIODevice>
#include <QTemporaryFile>
#include <memory>
#include <string>
#include <vector>

namespace quintaral::report {

class TStagedFiles {
 public:
  TStagedFiles() = default;
  ~TStagedFiles();
  TStagedFiles(const TStagedFiles&) = delete;
  TStagedFiles& operator=(const TStagedFiles&) = delete;

  // Opens the temporary file for `target`; throws TExportError.
  QIODevice& Add(const std::string& target);
  // Flushes and closes the file last added; throws TExportError.
  void Finish();
  // Renames every temporary file over its target; throws TExportError.
  std::vector<std::string> Commit();

 private:
  struct Entry {
    std::string target;
    std::unique_ptr<QTemporaryFile> file;
  };
  std::vector<Entry> entries_;
};

}  // namespace quintaral::report
