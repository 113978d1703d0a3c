// Feeds arbitrary bytes through both directions of the Windows-1252 codec:
// text from the user interface and from files arrives here unchecked.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/db/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string cp = quarix::Utf8ToCp1252(in);
  if (quarix::Utf8ToCp1252(quarix::Cp1252ToUtf8(cp)) != cp) __builtin_trap();
  return 0;
}
