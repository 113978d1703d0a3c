/*
 * Supplies the silent abort's fixed text and its throw.
 */
#include "engine/core/silent_abort.h"

namespace quarix {

const char* EQuarixAbort::what() const noexcept { return "Operation aborted"; }

void SilentAbort() { throw EQuarixAbort(); }

}  // namespace quarix
