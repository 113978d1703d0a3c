// Engine callbacks that a request installs for its run, relaying each
// event to the connection's client (the user data is the serving thread).
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/server/server_thread.h"

namespace quarix::server {

inline void ProgressToClient(void* data, std::uint16_t percent) {
  static_cast<TServerThread*>(data)->ProgressCallback(percent);
}
inline void SteppedProgressToClient(void* data, std::string_view step, std::uint16_t percent) {
  static_cast<TServerThread*>(data)->SteppedProgressCallback(step, percent);
}
inline void LogToClient(void* data, std::string_view text) {
  static_cast<TServerThread*>(data)->LogCallback(text);
}
inline void DataLostToClient(void* data, std::uint8_t cause, std::string_view context,
                             bool& goOn, bool& stopAsking) {
  static_cast<TServerThread*>(data)->DataLostCallback(cause, context, goOn, stopAsking);
}

}  // namespace quarix::server
