/*
 * Edits path texts without touching the disk. Backslashes become '/' first, so the later steps
 * look for one delimiter only, and most functions also trim padding through Trimmed. Extensions
 * are passed with their dot and compared by SameTextFold.
 */
#include "engine/core/os/path_routines.h"

#include "platform/db/charset.h"

namespace quarix {

namespace {

// Blanks and control characters at both ends go, as names typed or stored
// with padding must still find their files.
std::string Trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return NormalizePathDelimiters(s.substr(b, e - b));
}

// Position of the extension's dot, or npos when the file name has none.
std::size_t ExtensionDot(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return dot;
  const std::size_t slash = name.rfind(kPathDelimiter);
  // A dot before the last delimiter belongs to a folder: "/data.d/file" has no extension. The name
  // must already be normalized.
  if (slash != std::string::npos && slash > dot) return std::string::npos;
  return dot;
}

}  // namespace

std::string ExtensionDelimiter() { return "."; }
std::string PathDelimiter() { return "/"; }
std::string AltPathDelimiter() { return "\\"; }
std::string DriveDelimiter() { return ":"; }

std::string NormalizePathDelimiters(std::string_view path) {
  std::string r(path);
  for (char& c : r)
    if (c == kAltPathDelimiter) c = kPathDelimiter;
  return r;
}

std::string RemoveFileExt(std::string_view name, std::string_view extension) {
  std::string r = NormalizePathDelimiters(name);
  const std::size_t dot = ExtensionDot(r);
  if (dot == std::string::npos) return r;
  // The extension goes only if it matches the one given; an empty one removes whatever is there.
  if (!extension.empty() && !SameTextFold(std::string_view(r).substr(dot), extension)) return r;
  r.resize(dot);
  return r;
}

std::string ApplyFileExt(std::string_view name, std::string_view test_extension,
                         std::string_view new_extension) {
  std::string r = Trimmed(name);
  const std::size_t dot = ExtensionDot(r);
  const std::string_view ext =
      dot == std::string::npos ? std::string_view() : std::string_view(r).substr(dot);
  // Another extension is kept and the new one added: testing for ".dat" and applying ".idx" turns
  // "a.dat" into "a.idx", but "a.txt" into "a.txt.idx".
  if (!SameTextFold(ext, test_extension)) return r + std::string(new_extension);
  r.resize(dot == std::string::npos ? r.size() : dot);
  return r + std::string(new_extension);
}

std::string IncludeTrailingDelimiter(std::string_view path) {
  std::string r = Trimmed(path);
  // An empty path stays empty, as a lone '/' would mean the root folder.
  if (!r.empty() && r.back() != kPathDelimiter) r += kPathDelimiter;
  return r;
}

std::string RemoveTrailingDelimiter(std::string_view path) {
  std::string r = Trimmed(path);
  if (!r.empty() && r.back() == kPathDelimiter) r.pop_back();
  return r;
}

std::string RemoveLeadingDelimiter(std::string_view path) {
  std::string r = Trimmed(path);
  // Takes off one delimiter only, so "//a" becomes "/a"; RemoveLeadingDelimiters takes them all.
  if (!r.empty() && r.front() == kPathDelimiter) r.erase(0, 1);
  return r;
}

std::string RemoveTrailingDelimiters(std::string_view path) {
  std::string r = Trimmed(path);
  while (!r.empty() && r.back() == kPathDelimiter) r.pop_back();
  return r;
}

std::string RemoveLeadingDelimiters(std::string_view path) {
  std::string r = Trimmed(path);
  const std::size_t p = r.find_first_not_of(kPathDelimiter);
  // A path made only of delimiters has nothing left and gives an empty string.
  return p == std::string::npos ? std::string() : r.substr(p);
}

std::string TrimPathDelimiters(std::string_view path) {
  return RemoveTrailingDelimiters(RemoveLeadingDelimiters(path));
}

bool HasPathPart(std::string_view name) {
  return name.find_first_of(":/\\") != std::string_view::npos;
}

bool IsMemoryDatabaseName(std::string_view name) {
  // Padding, outer delimiters and letter case do not matter, so "\memory\" matches too.
  return SameTextFold(TrimPathDelimiters(name), "Memory");
}

std::string ExtractTableName(std::string_view path, std::string_view extension) {
  const std::string p = NormalizePathDelimiters(path);
  // The colon also ends the folder part, so "C:Cust.dat" yields "Cust.dat" before its extension is
  // looked at.
  const std::size_t slash = p.find_last_of(":/");
  return RemoveFileExt(slash == std::string::npos ? p : p.substr(slash + 1), extension);
}

}  // namespace quarix
