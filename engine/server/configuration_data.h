// What the database server keeps between runs, and the body of its
// configuration file. The body is read and written here without the file
// around it, so that the loader can be driven with any bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quarix::server {

// Names of users, databases, procedures, events and entries are unique
// without regard to letter case and listed in that order.
struct TCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

bool SameNameIgnoringCase(std::string_view a, std::string_view b);

inline constexpr std::int64_t kConfigFileVersion = 42600;
// Older files were scrambled with seeds nobody kept; they are not read.
inline constexpr std::int64_t kOldestReadableConfigVersion = 40000;
inline constexpr std::size_t kMaxConfigText = 255;

// Database rights, bits 0 to 10.
inline constexpr std::uint32_t kAllDatabaseRights = 0x7FF;

using TRightsEntries = std::map<std::string, std::uint32_t, TCaseLess>;

struct TConfigUser {
  std::string FirstText;
  std::string Password;
  std::string Description;
  std::uint8_t Administrator = 0;
  std::uint16_t MaxConnections = 100;
  // In memory only.
  std::uint16_t Connections = 0;

  bool operator==(const TConfigUser& o) const {
    return FirstText == o.FirstText && Password == o.Password && Description == o.Description &&
           Administrator == o.Administrator && MaxConnections == o.MaxConnections;
  }
};

struct TConfigDatabase {
  std::string Description;
  // As stored: every '/' kept as '\'.
  std::string Directory;
  TRightsEntries Users;
  bool operator==(const TConfigDatabase&) const = default;
};

struct TConfigProcedure {
  std::string Description;
  TRightsEntries Users;
  bool operator==(const TConfigProcedure&) const = default;
};

struct TConfigEventSchedule {
  std::string Description;
  std::uint8_t RunKind = 0;
  double StartDate = 0;
  double EndDate = 0;
  double StartTime = 0;
  double EndTime = 0;
  std::uint16_t Interval = 0;
  std::array<std::uint8_t, 7> Days{};  // Sunday first
  std::uint8_t DayOfMonth = 0;         // or the occurrence code
  std::uint8_t Weekday = 0;            // 1 Sunday .. 7 Saturday
  std::array<std::uint8_t, 12> Months{};
  bool operator==(const TConfigEventSchedule&) const = default;
};

struct TConfigEvent {
  TConfigEventSchedule Schedule;
  double LastRun = 0;
  // In memory only.
  bool Running = false;
  double PendingRun = 0;

  bool operator==(const TConfigEvent& o) const {
    return Schedule == o.Schedule && LastRun == o.LastRun;
  }
};

// The settings of the whole server, as the administration reads and changes
// them in one piece.
struct TConfigSettings {
  std::uint8_t DenyLogins = 0;
  std::uint16_t MaxConnections = 100;
  std::uint16_t ConnectionTimeout = 300;
  std::uint16_t DeadSessionInterval = 30;
  std::uint16_t DeadSessionExpiry = 43200;
  std::uint16_t MaxDeadSessions = 64;
  std::string TempDirectory;
  std::vector<std::string> AllowedAddresses;
  std::vector<std::string> BlockedAddresses;
  bool operator==(const TConfigSettings&) const = default;
};

struct TConfigData {
  TConfigSettings Settings;
  std::map<std::string, TConfigUser, TCaseLess> Users;
  std::map<std::string, TConfigDatabase, TCaseLess> Databases;
  std::map<std::string, TConfigProcedure, TCaseLess> Procedures;
  std::map<std::string, TConfigEvent, TCaseLess> Events;
  bool operator==(const TConfigData&) const = default;
};

// The body of a file of the given version (40000 or later), as it stands
// after deciphering and decompressing. False, with `data` unspecified, when
// the body ends before its counts are met, a text is longer than 255
// characters or a count is negative or larger than the bytes left.
bool ReadConfigBody(const std::uint8_t* body, std::size_t length, std::int64_t version,
                    TConfigData& data);

// The body in the current layout.
std::vector<std::uint8_t> WriteConfigBody(const TConfigData& data);

}  // namespace quarix::server
