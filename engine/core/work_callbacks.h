// The progress, data-lost and log callbacks through which long work reports:
// table maintenance on a cursor and the SQL statements that run it. Each
// receives the user data it was set with first.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarix {

using TQueryProgressProc = void(void* data, std::uint16_t percent, bool& abort);
using TProgressProc = void(void* data, std::uint16_t percent);
using TSteppedProgressProc = void(void* data, std::string_view step, std::uint16_t percent);
using TDataLostProc = void(void* data, std::uint8_t cause, std::string_view context,
                           bool& continueWork, bool& stopAsking);
using TLogProc = void(void* data, std::string_view text);

}  // namespace quarix
