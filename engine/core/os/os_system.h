// Folders and identities of the machine and the process. Texts are
// Windows-1252, as everywhere in the engine.
#pragma once

#include <cstdint>
#include <string>

namespace quarix {

// $TMPDIR, else /tmp, always with a trailing '/'.
std::string OSGetTempPath();
std::string OSGetCurrentDir();
// Host name up to its first dot, upper-cased, at most 15 characters.
std::string OSGetComputerName();
std::uint32_t OSGetCurrentProcessID() noexcept;
std::uint32_t OSGetCurrentThreadID() noexcept;
// Kernel version major.minor as a currency value (x 10,000), the minor read
// as decimal text; 0 when unknown.
std::int64_t OSGetVersion() noexcept;
// Always 2: the system maps the case of a text in place.
int OSGetPlatformID() noexcept;

}  // namespace quarix
