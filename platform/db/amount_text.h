// Reading an amount as users type it: with the decimal comma or with the
// point of the numeric keypad, and with or without thousands points. A text
// that could mean two numbers, or a number the books cannot hold, is
// refused, never read as another one.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/format_settings.h"

namespace quarix::db {

enum class TAmountRead {
  arEmpty,             // nothing but blanks
  arNumber,            // the value was read
  arInvalid,           // not a number ("1.2.3", "12a")
  arAmbiguous,         // one thousands separator before three digits ("1.234")
  arExponent,          // written with an exponent ("1e3")
  arTooManyDecimals,   // more decimals than the amount holds ("0,005")
  arTooLarge,          // beyond kLargestAmount
};

// The largest amount a user may type. The books count money as a 64-bit
// number of cents and stop at 9e13; this leaves room for the sums of a
// year's rows of the largest amounts.
inline constexpr double kLargestAmount = 999'999'999'999.99;

// Decimals an amount holds unless the caller says otherwise: cents.
inline constexpr int kAmountDecimals = 2;

// '.' and ',' are both decimal separators when one of them stands alone; when
// both stand, the last is the decimal one and the other groups thousands; the
// same one repeated groups thousands. Groups of thousands must be whole
// (1 to 3 digits, then 3 each). A single settings' thousands separator with
// three digits after it and one to three (not starting with 0) before it is
// ambiguous. Trailing zeros of the decimals do not count against decimals.
TAmountRead ReadAmountText(std::string_view text, double& value);
TAmountRead ReadAmountText(std::string_view text, double& value, const TFormatSettings& settings,
                           int decimals = kAmountDecimals);

// The Spanish message that refuses a text ReadAmountText did not read.
std::string AmountTextError(std::string_view text, TAmountRead read,
                            int decimals = kAmountDecimals);
// The text read, and the message refusing it; empty for an amount or blanks.
std::string AmountTextError(std::string_view text);
std::string AmountTextError(std::string_view text, TAmountRead read,
                            const TFormatSettings& settings, int decimals = kAmountDecimals);

// Reads text as ReadAmountText does: true with the value (nothing for blanks)
// or false with the message that refuses it.
struct TAmountResult {
  bool ok = false;
  bool empty = false;
  double value = 0;
  std::string error;
};
TAmountResult ReadAmount(std::string_view text, int decimals = kAmountDecimals);

}  // namespace quarix::db
