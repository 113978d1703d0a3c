// Files of the engine on disk. Names are Windows-1252 engine names (see
// os_paths.h); failures return false, -1 or OS_INVALID_HANDLE and leave errno
// for MapOSError.
//
// Share modes: every open handle holds a lock on the sentinel byte at offset
// 2^63-1, a read lock when shared and a write lock when exclusive, so an
// exclusive open, a create-always, a delete or a rename fails with a sharing
// conflict (11013) while any other handle, of this process or another, has
// the file open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarix {

struct TOSFile;
using TOSFileHandle = TOSFile*;
inline constexpr TOSFileHandle OS_INVALID_HANDLE = nullptr;

inline constexpr int OS_SEEK_START = 0;
inline constexpr int OS_SEEK_CURRENT = 1;
inline constexpr int OS_SEEK_END = 2;

// Attribute states of OSFileAttributeState.
inline constexpr std::uint8_t OS_ATTR_WRITABLE = 0;
inline constexpr std::uint8_t OS_ATTR_READ_ONLY = 1;
inline constexpr std::uint8_t OS_ATTR_MISSING = 255;

// A regular file of that name exists (a folder does not count).
bool OSFileExists(std::string_view name);
// Last-write time as a packed local DOS date-time (date in the high 16
// bits), -1 when missing, a folder, or not representable.
std::int32_t OSFileAge(std::string_view name);
// Read-only when the write permission that applies to this user is missing
// (for root: when no write bit is set) or the file system is mounted
// read-only; missing sets errno to ENOENT.
std::uint8_t OSFileAttributeState(std::string_view name);

// Opens an existing file. `temporary` and `hidden` have no meaning here and
// are accepted for the callers' sake.
TOSFileHandle OSOpenFile(std::string_view name, bool readOnly, bool exclusive, bool temporary,
                         bool hidden);
// Creates the file, or empties it when it exists, for exclusive reading and
// writing. An existing file held by anyone else is left untouched.
TOSFileHandle OSCreateFile(std::string_view name, bool temporary, bool hidden);
// A new empty file in the folder that has no name: nobody else can open it,
// and it goes with its last handle, also when the process is killed.
TOSFileHandle OSCreateNamelessFile(std::string_view folder);
bool OSCloseFile(TOSFileHandle handle);
bool OSDeleteFile(std::string_view name);
// Never replaces an existing file; a move to another file system copies,
// flushes and removes the source only after the copy is complete.
bool OSRenameFile(std::string_view oldName, std::string_view newName);

// New position, or -1 when it would be negative or the handle is bad.
std::int64_t OSSeekFile(TOSFileHandle handle, int origin, std::int64_t distance);
// Bytes transferred (fewer only at the end of the file or on an error after
// some bytes went through), -1 on failure.
std::int32_t OSReadFile(TOSFileHandle handle, void* buffer, std::uint32_t count);
std::int32_t OSWriteFile(TOSFileHandle handle, const void* buffer, std::uint32_t count);
// The same at an offset, leaving the handle's position where it is, so that
// threads sharing one handle need not take turns around a seek.
std::int32_t OSReadFileAt(TOSFileHandle handle, std::int64_t offset, void* buffer,
                          std::uint32_t count);
std::int32_t OSWriteFileAt(TOSFileHandle handle, std::int64_t offset, const void* buffer,
                           std::uint32_t count);
// Ends the file at the handle's position.
bool OSTruncateFile(TOSFileHandle handle);
bool OSFlushFile(TOSFileHandle handle);

// Replaces `list` with the names (no folder) of the regular, not hidden
// files matching `mask` ("folder/*.dat"), sorted, with or without extension.
void OSListFiles(std::vector<std::string>& list, std::string_view mask, bool withExtension);

}  // namespace quarix
