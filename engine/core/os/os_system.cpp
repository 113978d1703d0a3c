/*
 * Asks the system for folders, names and numbers, and converts texts from UTF-8 to Windows-1252
 * before returning them. Failed lookups of the current folder or host name give an empty string.
 */
#include "engine/core/os/os_system.h"

#include <limits.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/db/charset.h"

namespace quarix {

std::string OSGetTempPath() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, so the path is never empty when back() reads it.
  std::string path = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
  if (path.back() != '/') path += '/';
  return Utf8ToCp1252(path);
}

std::string OSGetCurrentDir() {
  std::string buffer(PATH_MAX, '\0');
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return std::string();
  buffer.resize(std::strlen(buffer.c_str()));
  return Utf8ToCp1252(buffer);
}

std::string OSGetComputerName() {
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) return std::string();
  // The array starts zeroed and its last byte is withheld from gethostname, so the name stays
  // terminated even when cut.
  std::string name(host, strnlen(host, sizeof host - 1));
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  name = UpperCase(Utf8ToCp1252(name));
  // Cut after the conversion, when each character is one byte, so no character is split.
  if (name.size() > 15) name.resize(15);
  return name;
}

std::uint32_t OSGetCurrentProcessID() noexcept { return static_cast<std::uint32_t>(getpid()); }

std::uint32_t OSGetCurrentThreadID() noexcept { return static_cast<std::uint32_t>(gettid()); }

std::int64_t OSGetVersion() noexcept {
  utsname info{};
  if (uname(&info) != 0) return 0;
  const char* p = info.release;
  std::int64_t major = 0;
  while (*p >= '0' && *p <= '9' && major < 100000) major = major * 10 + (*p++ - '0');
  std::int64_t minor = 0;
  std::int64_t scale = 1000;
  if (*p == '.') {
    ++p;
    // "4.10" reads as 4.1: the minor number is the decimal fraction.
    while (*p >= '0' && *p <= '9' && scale > 0) {
      // The first digit counts 1000, the next 100: release 5.15 gives 50000 + 1000 + 500 = 51500.
      // Digits after the fourth are dropped.
      minor += (*p++ - '0') * scale;
      scale /= 10;
    }
  }
  return major * 10000 + minor;
}

int OSGetPlatformID() noexcept { return 2; }

}  // namespace quarix
