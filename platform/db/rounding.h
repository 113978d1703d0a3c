// Rounding and truncation of floats and currency values. Halves are rounded
// away from zero. Currency is a signed 64-bit count of ten-thousandths.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace quarix {

using TCurrency = std::int64_t;
inline constexpr TCurrency kCurrencyScale = 10'000;

// Raised when a float or currency value leaves the range that the routine
// can convert to an integer.
class EFloatRangeError : public std::range_error {
 public:
  EFloatRangeError() : std::range_error("Invalid floating point operation") {}
};

// 10^n or 0.1^n by repeated multiplication in extended precision.
long double FloatPower(long double base, int n) noexcept;

double RoundFloat(double value, int decimals);
double TruncateFloat(double value, int decimals);

// The whole units of a currency value, truncated toward zero, still scaled.
TCurrency CurrIntPart(TCurrency value) noexcept;
TCurrency RoundCurrency(TCurrency value, int decimals);
TCurrency TruncateCurrency(TCurrency value, int decimals);

// The value itself when it is a multiple of step, else the next multiple
// above. Steps below 1 leave the value unchanged.
std::int64_t RoundUpToMultiple(std::int64_t value, std::int64_t step) noexcept;

}  // namespace quarix
