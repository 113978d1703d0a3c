// The file finder: the full paths of a folder's files that match masks and
// attributes, then those of its sub-folders, depth first, in the order the
// file system returns the entries. Both programs use it: the table upgrade
// and Repara list the "*.dat" table files under a folder with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarix {

// Which entries are listed. Files are always candidates; hidden ones (a
// leading '.') only with ffaHidden or ffaAnyFile; folders only with
// ffaDirectory.
enum TFileAttrKind : std::uint32_t {
  ffaReadOnly = 1u << 0,
  ffaHidden = 1u << 1,
  ffaSysFile = 1u << 2,
  ffaVolumeID = 1u << 3,
  ffaDirectory = 1u << 4,
  ffaArchive = 1u << 5,
  ffaAnyFile = 1u << 6,
};
using TFileAttr = std::uint32_t;

// Extra data appended to each entry after a comma.
enum TFileDataElements : std::uint32_t {
  ffDate = 1u << 0,
  ffTime = 1u << 1,
  ffSize = 1u << 2,
  ffAttribute = 1u << 3,
};
using TFileDataElementSet = std::uint32_t;

class ThahFindFiles {
 public:
  ThahFindFiles();

  TFileAttr FileAttr() const noexcept { return fileAttr_; }
  void SetFileAttr(TFileAttr value) noexcept { fileAttr_ = value; }
  bool InSubFolders() const noexcept { return inSubFolders_; }
  void SetInSubFolders(bool value) noexcept { inSubFolders_ = value; }
  // Always ends in '/'.
  const std::string& Path() const noexcept { return path_; }
  // Taken only when it differs from the current path, is not empty and
  // names an existing folder; anything else keeps the former path. A '\'
  // of a Windows-style path is read as '/'.
  void SetPath(const std::string& value);
  const std::vector<std::string>& FileMask() const noexcept { return fileMask_; }
  void SetFileMask(const std::vector<std::string>& masks) { fileMask_ = masks; }
  bool Sorted() const noexcept { return sorted_; }
  void SetSorted(bool value) noexcept { sorted_ = value; }
  TFileDataElementSet IncludeFields() const noexcept { return includeFields_; }
  void SetIncludeFields(TFileDataElementSet value) noexcept { includeFields_ = value; }
  static std::string Version() { return "1.5"; }

  // Clears the result, searches Path and answers the finder's own list,
  // valid until the next search. A folder that cannot be read adds nothing.
  const std::vector<std::string>& Execute();
  const std::vector<std::string>& Files() const noexcept { return files_; }

  // Mask matching of the file search: '*' any run, '?' one character, a set
  // in square brackets ("[a-c]", "[!x]"), letter case ignored by the
  // Windows-1252 fold. Names and masks are UTF-8.
  static bool MatchesMask(const std::string& name, const std::string& mask);

 private:
  void Search(const std::string& folder);
  bool NameMatches(const std::string& name) const;
  std::string Line(const std::string& folder, const std::string& name) const;

  TFileAttr fileAttr_ = ffaAnyFile;
  bool inSubFolders_ = false;
  std::string path_;
  std::vector<std::string> fileMask_;
  bool sorted_ = false;
  TFileDataElementSet includeFields_ = 0;
  std::vector<std::string> files_;
};

}  // namespace quarix
