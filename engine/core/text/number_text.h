// Locale-free reading and writing of integer, float and currency text with
// a chosen decimal separator. Leading blanks are allowed; nothing may
// follow the number except, for floats and currency, trailing blanks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarix {

bool TryTextToInt64(std::string_view text, std::int64_t& value) noexcept;
bool TryTextToInt32(std::string_view text, std::int32_t& value) noexcept;
bool TryTextToInt(std::string_view text, int& value) noexcept;

// The text without the blanks and control characters around it.
std::string_view TrimBlanks(std::string_view s) noexcept;

// Sign, digits, optional separator and digits, optional exponent. Infinite
// or out-of-range values are refused.
bool TryTextToFloat(std::string_view text, char decimal_separator, double& value) noexcept;
// The same grammar read exactly into ten-thousandths; further decimals are
// rounded half away from zero.
bool TryTextToCurr(std::string_view text, char decimal_separator, std::int64_t& value) noexcept;

// Shortest general form with up to 15 significant digits; exponent form for
// values from 1E15 up and below 1E-5.
std::string FloatToText(double value, char decimal_separator);
// Up to four decimals, no trailing zeros, no thousands separators.
std::string CurrToText(std::int64_t value, char decimal_separator);

}  // namespace quarix
