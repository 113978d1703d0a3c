// Whether a write error of the engine found the disk full. The file layer
// notes the cause when the write fails and the error carries it; the
// program words it in its own language from this, not from the text.
#pragma once

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/pending_no_space.h"

namespace quarix {

inline bool IsNoSpaceError(const EQuarixEngineError& e) {
  return e.ErrorCode() == QUARIX_WRITEERR && e.ErrorText() == kNoSpaceMessage;
}

}  // namespace quarix
