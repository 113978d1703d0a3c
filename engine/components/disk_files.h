// The engine's routines for files on disk that the program's file tools (the
// copy window, the file finder, Repara, the tax agency's work files) use:
// engine names turned into disk paths whatever their letter case, and opens
// that honour the engine's share modes, so that a copy never reads a table
// another program holds exclusively. Only these are declared here, so that
// nothing above the components sees the engine's own file layer; they are
// the engine's functions themselves (disk_files.cpp checks that each
// declaration matches).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarix {

struct TOSFile;
// An open file; nullptr when an open failed.
using TOSFileHandle = TOSFile*;

// The UTF-8 disk path for a Windows-1252 engine name (which may use '\').
// Each component that does not exist exactly is found in its folder
// whatever its letter case; the first one found in no case and the rest stay
// as given, so a new file keeps the caller's spelling.
std::string SystemPath(std::string_view engineName);

// Opens an existing file as the engine does: shared, it fails while another
// handle holds the file exclusively; exclusive, while any other handle has it
// open. `temporary` and `hidden` have no meaning here.
TOSFileHandle OSOpenFile(std::string_view name, bool readOnly, bool exclusive, bool temporary,
                         bool hidden);
// Bytes read (fewer only at the end of the file), -1 on failure.
std::int32_t OSReadFile(TOSFileHandle handle, void* buffer, std::uint32_t count);
bool OSCloseFile(TOSFileHandle handle);
// Refused for a read-only file or one another handle has open.
bool OSDeleteFile(std::string_view name);

}  // namespace quarix
