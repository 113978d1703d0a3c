// The record-error callback of a changes-mode stream load, local or served
// for the server.
#include <vector>

#include "engine/cursor/data_cursor.h"

namespace quarix {

// Starts from the failing answer, so a load with no callback fails the record; otherwise the
// callback's choice is returned.
std::uint8_t TDataCursor::DoRecordError(std::int32_t recordNo, std::span<const std::uint8_t> record,
                                        const EQuarixEngineError& error, std::uint8_t operation,
                                        bool retry) {
  std::uint8_t action = kRecordErrorFail;
  if (recordErrorCallback_ == nullptr) return action;
  // The callback gets one size for both images, so a current record shorter than the incoming one,
  // such as an empty one, is replaced by zeros of that size.
  const std::vector<std::uint8_t> current = currentRecord_.size() >= record.size()
                                                ? currentRecord_
                                                : std::vector<std::uint8_t>(record.size(), 0);
  recordErrorCallback_(recordErrorData_, recordNo, static_cast<std::uint16_t>(record.size()),
                       record.data(), current.data(), error, operation, retry ? 1 : 0, action);
  return action;
}
}  // namespace quarix
