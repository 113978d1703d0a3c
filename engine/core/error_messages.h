// Names and message texts of the engine error codes.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"

namespace quarix {

// Every message is cut to this many characters.
inline constexpr std::size_t kMaxErrorMessageLength = 254;

// The text of a code without a message of its own.
inline constexpr std::string_view kUnknownErrorText = "An unknown error occurred";

// The message of the code with its placeholders filled from the record: each
// "%s" with the next name of the code's list, each "%u" with the next number
// as an unsigned decimal. At most kMaxErrorMessageLength characters.
std::string GetErrorMessage(TErrorCode code, const TEngineErrorInfo& info);

// The same, filled from the last-error record.
std::string GetErrorMessage(TErrorCode code);

// The constant name of the code ("QUARIX_KEYVIOL"), or empty when it has none.
std::string_view GetErrorName(TErrorCode code) noexcept;

}  // namespace quarix
