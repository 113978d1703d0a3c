// Relative moves of a remote cursor, served from the records read ahead so
// that a move of a few records costs no request of its own.
#include <cstdint>
#include <cstdlib>

#include "engine/core/error_codes.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote/remote_cursor_backend.h"

namespace quarix {

void TRemoteCursorBackend::MoveBy(std::int32_t n) {
  if (n == 0) return;
  const bool forward = n > 0;
  std::int64_t left = std::llabs(std::int64_t{n});
  // A local cursor at an end still stands on the end's record and counts
  // from it; a remote read from the end first reaches that record.
  if ((forward && c_.bof_) || (!forward && c_.eof_)) ++left;
  for (; left > 0; --left)
    if (GetRecord({}, forward) != QUARIX_NONE) break;
}

}  // namespace quarix
