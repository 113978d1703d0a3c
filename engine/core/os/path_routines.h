// Path helpers. '/' is the path delimiter; a '\' (from stored data or from
// Windows-style path building) is accepted wherever a delimiter is and is
// turned into '/'. Extension comparisons ignore case.
#pragma once

#include <string>
#include <string_view>

namespace quarix {

inline constexpr char kPathDelimiter = '/';
inline constexpr char kAltPathDelimiter = '\\';

std::string ExtensionDelimiter();  // "."
std::string PathDelimiter();       // "/"
std::string AltPathDelimiter();    // "\"
std::string DriveDelimiter();      // ":"

std::string NormalizePathDelimiters(std::string_view path);
// Cuts from the last '.' of the file name; with a non-empty extension only
// when the name's extension (with its dot) equals it.
std::string RemoveFileExt(std::string_view name, std::string_view extension);
// Appends new_extension when the name's extension is not test_extension,
// else replaces the extension by new_extension.
std::string ApplyFileExt(std::string_view name, std::string_view test_extension,
                         std::string_view new_extension);
std::string IncludeTrailingDelimiter(std::string_view path);
std::string RemoveTrailingDelimiter(std::string_view path);
std::string RemoveLeadingDelimiter(std::string_view path);
std::string RemoveTrailingDelimiters(std::string_view path);
std::string RemoveLeadingDelimiters(std::string_view path);
std::string TrimPathDelimiters(std::string_view path);
bool HasPathPart(std::string_view name);
// The in-memory database is named "Memory", case ignored.
bool IsMemoryDatabaseName(std::string_view name);
std::string ExtractTableName(std::string_view path, std::string_view extension);

}  // namespace quarix
