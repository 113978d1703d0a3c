// From an engine file name to the name on disk. Engine names are
// Windows-1252 and may use '\'; the disk holds UTF-8 names, and a name is
// found whatever its letter case.
#pragma once

#include <string>
#include <string_view>

namespace quarix {

// The UTF-8 disk path for an engine name. Each component that does not exist
// exactly is looked up in its folder with the Windows-1252 case fold; the
// first component found in no case ends the lookup and it and the rest stay
// as given, so a new file keeps the caller's spelling.
std::string SystemPath(std::string_view engineName);

// Windows-style file mask matching ('*' and '?', letter case ignored, "*.*"
// matches every name).
bool MatchFileMask(std::string_view name, std::string_view mask);

}  // namespace quarix
