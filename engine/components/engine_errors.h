// The engine's exception and error codes, as the program sees them: a
// handler of the program tells an engine failure (EQuarixEngineError, with
// ErrorCode()) from other data-access errors and words the known codes
// (QUARIX_KEYVIOL, QUARIX_LOCKED ...) for the user. The program includes
// this header, never the engine's core, so that the core can change behind
// the components.
#pragma once

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
