// The connection threads of the two listeners. Their dispatchers answer
// every request as invalid until the handshake, the data requests and the
// administration requests are built on them; what they add now is the
// callback exchange that the request handlers install on engine objects.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

#include "engine/server/base_thread.h"

namespace quarix::server {

// Kinds of the callback frames (reply code 11284).
inline constexpr std::uint16_t kCallbackPassword = 0;
inline constexpr std::uint16_t kCallbackFilter = 1;
inline constexpr std::uint16_t kCallbackProgress = 2;
inline constexpr std::uint16_t kCallbackQueryProgress = 3;
inline constexpr std::uint16_t kCallbackSteppedProgress = 4;
inline constexpr std::uint16_t kCallbackLog = 5;
inline constexpr std::uint16_t kCallbackDataLost = 6;
inline constexpr std::uint16_t kCallbackProcedureProgress = 7;
inline constexpr std::uint16_t kCallbackLoadError = 8;

inline constexpr std::int64_t kVersionLoadErrorFlag = 41900;

class TServerThread : public TBaseThread {
 public:
  explicit TServerThread(TDataServer& server) : TBaseThread(server) {}

  // Each sends its callback frame in the middle of the request being
  // served and, where the client answers, waits for the answer; the reply
  // under construction is kept aside meanwhile. A client that does not
  // answer gives the negative answer.
  bool PasswordCallback();
  bool FilterCallback(const std::uint8_t* record, std::uint32_t recordSize, std::int32_t number);
  void ProgressCallback(std::uint16_t percent);
  // Returns the abort flag.
  bool QueryProgressCallback(std::uint16_t percent, bool abort);
  void SteppedProgressCallback(std::string_view step, std::uint16_t percent);
  void LogCallback(std::string_view text);
  void DataLostCallback(std::uint8_t cause, std::string_view context, bool& continueFlag,
                        bool& stopAsking);
  // Returns the abort flag.
  bool ProcedureProgressCallback(std::string_view status, std::uint16_t percent, bool abort);
  // Returns true when the load should go on.
  bool LoadErrorCallback(std::int32_t first, std::int32_t second, std::int32_t value,
                         std::uint8_t flag, std::uint8_t extra, const std::exception& error);

 private:
  template <typename TWrite>
  int SendCallback(std::uint16_t kind, bool answered, TWrite&& write);
  bool ReadAnswerFlag(bool fallback);
};

class TAdminThread : public TBaseThread {
 public:
  explicit TAdminThread(TDataServer& server) : TBaseThread(server) {}
};

}  // namespace quarix::server
