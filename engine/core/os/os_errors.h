// Operating-system error numbers and their engine error codes.
#pragma once

#include "engine/core/error_codes.h"

namespace quarix {

// The calling thread's last system error number (errno).
int OSGetLastError() noexcept;

// Engine code for a system error number, by meaning: not found, too many
// open files, access or sharing refusal, bad handle, no memory, no device,
// cross-device move, anything else.
TErrorCode MapOSErrorNumber(int error) noexcept;

// Engine code for the calling thread's last system error; call it before any
// other system call on the same thread.
TErrorCode MapOSError() noexcept;

}  // namespace quarix
