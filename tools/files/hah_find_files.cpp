/*
 * Walks a folder tree and builds one text line for each entry that passes the attribute and mask
 * tests. Execute empties the shared list, lets Search fill it folder by folder, and sorts it at
 * the end if asked. Search calls NameMatches to filter and Line to add the optional fields. Path,
 * masks and options must be set before Execute, as they are read during the search.
 */
#include "tools/files/hah_find_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string_view>

#include "engine/components/disk_files.h"
#include "platform/db/charset.h"

namespace quarix {

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty path would become the root folder here, so callers pass only a path already known to
// exist.
std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

bool Hidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

// One position of a mask against one character; `m` stands after the '['.
bool SetMatches(std::string_view mask, std::size_t& m, unsigned char c) {
  bool negate = false;
  if (m < mask.size() && mask[m] == '!') {
    negate = true;
    ++m;
  }
  bool hit = false;
  bool first = true;
  // A ']' in first place, or right after '!', is a member of the set and does not close it. A set
  // without a closing bracket runs to the end of the mask.
  while (m < mask.size() && (first || mask[m] != ']')) {
    first = false;
    const auto low = static_cast<unsigned char>(UpperChar(static_cast<unsigned char>(mask[m])));
    unsigned char high = low;
    // A '-' just before the ']' is an ordinary character: "[a-]" matches 'a' and '-'.
    if (m + 2 < mask.size() && mask[m + 1] == '-' && mask[m + 2] != ']') {
      high = UpperChar(static_cast<unsigned char>(mask[m + 2]));
      m += 2;
    }
    if (c >= low && c <= high) hit = true;
    ++m;
  }
  if (m < mask.size()) ++m;  // the ']'
  return hit != negate;
}

bool Match(std::string_view name, std::size_t n, std::string_view mask, std::size_t m) {
  while (m < mask.size()) {
    const char k = mask[m];
    if (k == '*') {
      while (m < mask.size() && mask[m] == '*') ++m;
      if (m == mask.size()) return true;
      // The star is tried with each possible length, from nothing to the whole rest of the name.
      // For "*.dat" and "A.B.DAT", the rest ".dat" fails at the first dot and matches from
      // position 3. Each further star repeats this search inside the previous one.
      for (std::size_t from = n; from <= name.size(); ++from)
        if (Match(name, from, mask, m)) return true;
      return false;
    }
    if (n == name.size()) return false;
    const unsigned char c = UpperChar(static_cast<unsigned char>(name[n]));
    if (k == '?') {
      ++m;
    } else if (k == '[') {
      ++m;
      if (!SetMatches(mask, m, c)) return false;
    } else {
      if (UpperChar(static_cast<unsigned char>(k)) != c) return false;
      ++m;
    }
    ++n;
  }
  // The mask is used up, so the name must be too: "a" does not match "ab".
  return n == name.size();
}

std::string TwoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
         static_cast<char>('0' + value % 10);
}

}  // namespace

ThahFindFiles::ThahFindFiles() {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) != nullptr) path_ = WithSlash(buffer);
}

void ThahFindFiles::SetPath(const std::string& value) {
  std::string path = value;
  std::replace(path.begin(), path.end(), '\\', '/');
  // path_ ends in '/', so the same folder given without it is not caught here; it is looked up
  // again and gives the same result.
  if (path.empty() || path == path_) return;
  // A folder is found whatever the letter case of its name.
  if (!IsFolder(path)) path = SystemPath(Utf8ToCp1252(path));
  if (!IsFolder(path)) return;
  path_ = WithSlash(path);
}

bool ThahFindFiles::MatchesMask(const std::string& name, const std::string& mask) {
  // "*.*" also accepts names without a dot, as Windows users expect; Match alone would demand one.
  if (mask == "*.*" || mask == "*") return true;
  // In Windows-1252 a character is one byte, so '?' covers an 'ñ', which takes two bytes in UTF-8.
  const std::string n = Utf8ToCp1252(name);
  const std::string m = Utf8ToCp1252(mask);
  return Match(n, 0, m, 0);
}

bool ThahFindFiles::NameMatches(const std::string& name) const {
  if (fileMask_.empty()) return true;
  return std::any_of(fileMask_.begin(), fileMask_.end(),
                     [&](const std::string& mask) { return MatchesMask(name, mask); });
}

const std::vector<std::string>& ThahFindFiles::Execute() {
  files_.clear();
  Search(path_);
  if (sorted_)
    std::stable_sort(files_.begin(), files_.end(), [](const std::string& a, const std::string& b) {
      // Whole lines are compared, folder and added fields included. Lines that differ only in
      // letter case keep the order in which they were found.
      return CompareTextFold(Utf8ToCp1252(a), Utf8ToCp1252(b)) < 0;
    });
  return files_;
}

void ThahFindFiles::Search(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  // ffaAnyFile lets hidden entries in but does not list folders; those still need ffaDirectory.
  const bool any = (fileAttr_ & ffaAnyFile) != 0;
  const bool hiddenWanted = any || (fileAttr_ & ffaHidden) != 0;
  // Sub-folders wait until this folder is closed, so a deep tree does not hold one open handle per
  // level. They are noted before the mask test, so a "*.dat" search still enters a folder called
  // "2" .
  std::vector<std::string> subFolders;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string full = folder + name;
    struct stat st;
    if (stat(full.c_str(), &st) != 0) continue;
    const bool isFolder = S_ISDIR(st.st_mode);
    if (isFolder && inSubFolders_ && (hiddenWanted || !Hidden(name))) {
      // A link to a folder is not followed: it could lead back up the tree.
      struct stat own;
      if (lstat(full.c_str(), &own) == 0 && !S_ISLNK(own.st_mode)) subFolders.push_back(full + "/");
    }
    if (isFolder && (fileAttr_ & ffaDirectory) == 0) continue;
    if (!isFolder && !S_ISREG(st.st_mode)) continue;
    if (Hidden(name) && !hiddenWanted) continue;
    if (!NameMatches(name)) continue;
    files_.push_back(Line(folder, name));
  }
  closedir(dir);
  for (const std::string& sub : subFolders) Search(sub);
}

std::string ThahFindFiles::Line(const std::string& folder, const std::string& name) const {
  std::string line = folder + name;
  if (includeFields_ == 0) return line;
  struct stat st;
  // An entry deleted since the listing keeps its line, but without the fields.
  if (stat(line.c_str(), &st) != 0) return line;
  std::tm local{};
  const std::time_t when = st.st_mtime;
  localtime_r(&when, &local);
  // The fields come in a fixed order: date, time, size, attributes. tm_year counts from 1900 and
  // tm_mon from 0, hence the additions, and TwoDigits pads 9 to "09" so that the date and time
  // parts keep their width.
  if ((includeFields_ & ffDate) != 0)
    line += "," + std::to_string(local.tm_year + 1900) + TwoDigits(local.tm_mon + 1) +
            TwoDigits(local.tm_mday);
  if ((includeFields_ & ffTime) != 0)
    line += "," + TwoDigits(local.tm_hour) + ":" + TwoDigits(local.tm_min) + ":" +
            TwoDigits(local.tm_sec);
  if ((includeFields_ & ffSize) != 0) line += "," + std::to_string(st.st_size);
  if ((includeFields_ & ffAttribute) != 0) {
    std::string attributes;
    // Only the owner's write permission is looked at, not whether this process could write the
    // file.
    if ((st.st_mode & S_IWUSR) == 0) attributes += "ReadOnly ";
    if (Hidden(name)) attributes += "Hidden ";
    if (S_ISDIR(st.st_mode))
      attributes += "Directory ";
    else
      attributes += "Archive";
    while (!attributes.empty() && attributes.back() == ' ') attributes.pop_back();
    line += "," + attributes;
  }
  return line;
}

}  // namespace quarix
