#include "engine/core/os/os_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "platform/db/charset.h"
#include "engine/core/os/path_routines.h"

namespace quarix {
namespace {

bool NameExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

// The Windows-1252 form of a UTF-8 disk name, or the bytes themselves when
// the name has characters outside the code page (they could then never be
// spelt by the engine anyway, and '?' must not make two names alike).
std::string EngineForm(std::string_view diskName) {
  std::string converted = Utf8ToCp1252(diskName);
  if (Cp1252ToUtf8(converted) == diskName) return converted;
  return std::string(diskName);
}

// The entry of `folder` equal to `name` under the case fold; when several
// are (a folder made by another program), the bytewise smallest, so every
// process picks the same one.
std::string FindFolded(const std::string& folder, std::string_view name) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return std::string();
  const std::string wanted = EngineForm(name);
  std::string found;
  while (dirent* entry = readdir(dir)) {
    const std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (!SameTextFold(EngineForm(candidate), wanted)) continue;
    if (found.empty() || candidate < found) found = std::string(candidate);
  }
  closedir(dir);
  return found;
}

}  // namespace

std::string SystemPath(std::string_view engineName) {
  const std::string path = Cp1252ToUtf8(NormalizePathDelimiters(engineName));
  if (path.empty() || NameExists(path)) return path;

  std::vector<std::string_view> parts;
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    parts.push_back(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }

  std::string current = path[0] == '/' ? "/" : "";
  std::size_t i = 0;
  for (; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.empty()) continue;
    const std::string exact = Join(current, part);
    if (part == "." || part == ".." || NameExists(exact)) {
      current = exact;
      continue;
    }
    const std::string folded = FindFolded(current, part);
    if (folded.empty()) break;
    current = Join(current, folded);
  }
  for (; i < parts.size(); ++i)
    if (!parts[i].empty()) current = Join(current, parts[i]);
  if (path.back() == '/' && current.back() != '/') current += '/';
  return current;
}

bool MatchFileMask(std::string_view name, std::string_view mask) {
  if (mask == "*.*") mask = "*";
  // Iterative wildcard match with one backtrack point: linear in practice
  // and never recursive on a hostile mask.
  std::size_t n = 0, m = 0, starMask = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() &&
               (mask[m] == '?' || UpperChar(static_cast<unsigned char>(mask[m])) ==
                                      UpperChar(static_cast<unsigned char>(name[n])))) {
      ++m;
      ++n;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

}  // namespace quarix
