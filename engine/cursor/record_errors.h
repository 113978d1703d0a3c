// What a record error of a changes-mode load tells its callback, and what
// the callback answers: fail, abort, retry or skip the record.
#pragma once

#include <cstdint>

#include "engine/core/engine_error.h"

namespace quarix {

// What a record-error callback answers for a record of a changes-mode
// load; any value above kRecordErrorRetry skips the record.
inline constexpr std::uint8_t kRecordErrorFail = 0;
inline constexpr std::uint8_t kRecordErrorAbort = 1;
inline constexpr std::uint8_t kRecordErrorRetry = 2;
inline constexpr std::uint8_t kRecordErrorSkip = 3;
// Operations a record error names.
inline constexpr std::uint8_t kRecordOpAppend = 0;
inline constexpr std::uint8_t kRecordOpModify = 1;
inline constexpr std::uint8_t kRecordOpDelete = 2;
// Told the record number, the record size and buffer, the table's current
// record, the error, the operation and whether this is a retry; sets the
// action, which starts at fail.
using TRecordErrorCallback = void (*)(void* userData, std::int32_t recordNo,
                                      std::uint16_t recordSize, const std::uint8_t* record,
                                      const std::uint8_t* currentRecord,
                                      const EQuarixEngineError& error, std::uint8_t operation,
                                      std::uint8_t retry, std::uint8_t& action);

}  // namespace quarix
