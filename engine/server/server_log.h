// The server's log record: 416 bytes, little-endian, the same bytes for the
// log hook and for administration clients.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/engine_hooks.h"

namespace quarix::server {

inline constexpr std::uint8_t kLogInformation = 0;
inline constexpr std::uint8_t kLogWarning = 1;
inline constexpr std::uint8_t kLogError = 2;

inline constexpr std::uint8_t kLogCategoryRequest = 0;
inline constexpr std::uint8_t kLogCategoryStart = 1;
inline constexpr std::uint8_t kLogCategoryStop = 2;
inline constexpr std::uint8_t kLogCategoryConnect = 3;
inline constexpr std::uint8_t kLogCategoryReconnect = 4;
inline constexpr std::uint8_t kLogCategoryClosed = 5;
inline constexpr std::uint8_t kLogCategoryLogin = 6;
inline constexpr std::uint8_t kLogCategoryLogout = 7;
inline constexpr std::uint8_t kLogCategoryDeadSession = 8;
inline constexpr std::uint8_t kLogCategorySessionNotFound = 9;
inline constexpr std::uint8_t kLogCategoryAddressBlocked = 10;
inline constexpr std::uint8_t kLogCategoryRejected = 11;
inline constexpr std::uint8_t kLogCategoryInvalidLogin = 12;
inline constexpr std::uint8_t kLogCategoryLoginDenied = 13;
inline constexpr std::uint8_t kLogCategoryConfiguration = 14;
inline constexpr std::uint8_t kLogCategoryEvent = 15;

inline constexpr std::int64_t kServerVersion = 42600;

struct TLogEvent {
  std::uint8_t Kind = kLogInformation;
  std::uint8_t Category = 0;
  double DateTime = 0;  // local time, days since 30 December 1899
  std::string Text;
  std::int64_t ServerVersion = kServerVersion;
  std::int64_t ClientVersion = 0;
  std::string ClientAddress;
  bool Encrypted = false;
  std::string UserName;
  std::uint16_t RequestCode = 0;
  std::uint32_t ThreadId = 0;
  std::uint32_t SessionHandle = 0;
};

// Texts are cut to their fields; the request name is looked up.
TServerLogRecord BuildLogRecord(const TLogEvent& event);
// The fields back, for the program's log file and for tests.
TLogEvent ReadLogRecord(const TServerLogRecord& record);
std::string RequestNameOfRecord(const TServerLogRecord& record);

}  // namespace quarix::server
