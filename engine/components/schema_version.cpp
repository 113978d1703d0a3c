/*
 * Packs a major and a minor number into one 32-bit value, and unpacks, compares, prints and parses
 * such values. Text goes through ParseInt into MakeVersion, and the other functions read the two
 * halves back with their signs.
 */
#include "engine/components/schema_version.h"

#include <charconv>

namespace quarix::schema {

TSchemaVersion MakeVersion(int major, int minor) noexcept {
  // The casts to 16 bits stop a negative major from spreading its sign over the minor: 2.5 packs
  // to 5 * 65536 + 2 = 327682, and (-1, -1) to kNoVersion.
  const std::uint32_t packed =
      (static_cast<std::uint32_t>(static_cast<std::uint16_t>(minor)) << 16) |
      static_cast<std::uint16_t>(major);
  return static_cast<TSchemaVersion>(packed);
}

int VersionMajor(TSchemaVersion version) noexcept {
  return static_cast<std::int16_t>(static_cast<std::uint32_t>(version) & 0xFFFFu);
}

int VersionMinor(TSchemaVersion version) noexcept {
  return static_cast<std::int16_t>(static_cast<std::uint32_t>(version) >> 16);
}

int CompareVersions(TSchemaVersion a, TSchemaVersion b) noexcept {
  // The packed values cannot be compared directly, since the minor fills the high word: 1.3 is
  // 196609, yet 2.1 is 65538.
  const int majorA = VersionMajor(a), majorB = VersionMajor(b);
  if (majorA != majorB) return majorA > majorB ? 1 : -1;
  const int minorA = VersionMinor(a), minorB = VersionMinor(b);
  if (minorA != minorB) return minorA > minorB ? 1 : -1;
  return 0;
}

std::string VersionToStr(TSchemaVersion version) {
  const int major = VersionMajor(version), minor = VersionMinor(version);
  if (major <= 0 || minor <= 0) return "N/A";
  return std::to_string(major) + "." + std::to_string(minor);
}

namespace {

bool ParseInt(const std::string& text, int& out) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  if (begin < end && text[begin] == '+') ++begin;
  if (begin == end) return false;
  const auto result = std::from_chars(text.data() + begin, text.data() + end, out);
  return result.ec == std::errc() && result.ptr == text.data() + end;
}

}  // namespace

TSchemaVersion StrToVersion(const std::string& text) {
  if (text.empty() || text == "N/A") return kNoVersion;
  const auto dot = text.find('.');
  int major = 0, minor = 0;
  // ParseInt may store a leading number before it fails, as the 1 of "1.2" in "3.1.2", so a
  // failure sets the value anew.
  if (!ParseInt(text.substr(0, dot), major)) major = -1;
  if (dot != std::string::npos && !ParseInt(text.substr(dot + 1), minor)) minor = 0;
  return MakeVersion(major, minor);
}

}  // namespace quarix::schema
