// Reading an amount as users type it: with the decimal comma or with the
// point of the numeric keypad, and with or without thousands points. A text
// that could mean two numbers is refused, never read as one of them.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/format_settings.h"

namespace quarix::db {

enum class TAmountRead {
  arEmpty,      // nothing but blanks
  arNumber,     // the value was read
  arInvalid,    // not a number ("1.2.3", "12a")
  arAmbiguous,  // one thousands separator before three digits ("1.234")
};

// '.' and ',' are both decimal separators when one of them stands alone; when
// both stand, the last is the decimal one and the other groups thousands; the
// same one repeated groups thousands. Groups of thousands must be whole
// (1 to 3 digits, then 3 each). A single settings' thousands separator with
// three digits after it and one to three (not starting with 0) before it is
// ambiguous. An exponent keeps the plain number rules.
TAmountRead ReadAmountText(std::string_view text, double& value);
TAmountRead ReadAmountText(std::string_view text, double& value, const TFormatSettings& settings);

// The Spanish message that refuses a text ReadAmountText did not read.
std::string AmountTextError(std::string_view text, TAmountRead read);
// The text read, and the message refusing it; empty for an amount or blanks.
std::string AmountTextError(std::string_view text);
std::string AmountTextError(std::string_view text, TAmountRead read,
                            const TFormatSettings& settings);

}  // namespace quarix::db
