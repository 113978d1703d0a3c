// Engine callbacks that a request installs for its run, relaying each
// event to the connection's client (the user data is the serving connection).
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/server/server_connection.h"

namespace quarix::server {

inline void ProgressToClient(void* data, std::uint16_t percent) {
  static_cast<TServerConnection*>(data)->ProgressCallback(percent);
}
inline void SteppedProgressToClient(void* data, std::string_view step, std::uint16_t percent) {
  static_cast<TServerConnection*>(data)->SteppedProgressCallback(step, percent);
}
inline void LogToClient(void* data, std::string_view text) {
  static_cast<TServerConnection*>(data)->LogCallback(text);
}
inline void DataLostToClient(void* data, std::uint8_t cause, std::string_view context, bool& goOn,
                             bool& stopAsking) {
  static_cast<TServerConnection*>(data)->DataLostCallback(cause, context, goOn, stopAsking);
}

}  // namespace quarix::server
