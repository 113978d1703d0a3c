// The packed version of a database structure: major number in the low word,
// minor number in the high word, both signed. It is what the System table
// stores and what update scripts are ordered by.
#pragma once

#include <cstdint>
#include <string>

namespace quarix::schema {

using TSchemaVersion = std::int32_t;

// Make(-1, -1): every bit set.
inline constexpr TSchemaVersion kNoVersion = -1;

TSchemaVersion MakeVersion(int major, int minor) noexcept;
int VersionMajor(TSchemaVersion version) noexcept;
int VersionMinor(TSchemaVersion version) noexcept;
// 1, 0 or -1: the majors decide first, then the minors.
int CompareVersions(TSchemaVersion a, TSchemaVersion b) noexcept;
// "N/A" unless both numbers are positive; else "major.minor".
std::string VersionToStr(TSchemaVersion version);
// "" and "N/A" give kNoVersion; a major that is not a number reads -1, a
// minor that is not a number 0.
TSchemaVersion StrToVersion(const std::string& text);

}  // namespace quarix::schema
