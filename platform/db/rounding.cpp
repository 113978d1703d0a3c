#include "platform/db/rounding.h"

#include <cmath>

namespace quarix {

namespace {

constexpr long double kTwo63 = 9223372036854775808.0L;

// Integer part toward zero, refused when it does not fit 64 bits.
long double CheckedTrunc(long double x) {
  if (!std::isfinite(x) || !(std::fabs(x) < kTwo63)) throw EFloatRangeError();
  return static_cast<long double>(static_cast<std::int64_t>(x));
}

int ClampDecimals(int n, int high) { return n < 0 ? 0 : (n > high ? high : n); }

}  // namespace

long double FloatPower(long double base, int n) noexcept {
  long double p = 1.0L;
  for (int i = 0; i < n; ++i) p *= base;
  return p;
}

double RoundFloat(double value, int decimals) {
  if (value == 0) return 0;
  const int n = ClampDecimals(decimals, 20);
  const long double half = value > 0 ? 0.5L : -0.5L;
  if (n == 0) return static_cast<double>(CheckedTrunc(static_cast<long double>(value) + half));
  // Scaling up by the exact power of ten keeps halves such as 0.125 exact,
  // where dividing by an inexact 0.1^n would drop them below the half.
  const long double p = FloatPower(10.0L, n);
  return static_cast<double>(CheckedTrunc(static_cast<long double>(value) * p + half) / p);
}

double TruncateFloat(double value, int decimals) {
  if (value == 0) return 0;
  const int n = ClampDecimals(decimals, 20);
  if (n == 0) return static_cast<double>(CheckedTrunc(value));
  const long double p = FloatPower(10.0L, n);
  return static_cast<double>(CheckedTrunc(static_cast<long double>(value) * p) / p);
}

TCurrency CurrIntPart(TCurrency value) noexcept { return value / kCurrencyScale * kCurrencyScale; }

// On the scaled integer, 10^(4-n) ten-thousandths are one unit of the n-th
// decimal, so both routines are exact integer arithmetic.
TCurrency RoundCurrency(TCurrency value, int decimals) {
  if (value == 0) return 0;
  const int n = ClampDecimals(decimals, 4);
  std::int64_t unit = 1;
  for (int i = n; i < 4; ++i) unit *= 10;
  const std::int64_t q = value / unit;
  const std::int64_t r = value % unit;
  std::int64_t rounded = q;
  if (2 * (r < 0 ? -r : r) >= unit) rounded += value > 0 ? 1 : -1;
  if (rounded > INT64_MAX / unit || rounded < INT64_MIN / unit) throw EFloatRangeError();
  return rounded * unit;
}

TCurrency TruncateCurrency(TCurrency value, int decimals) {
  if (value == 0) return 0;
  const int n = ClampDecimals(decimals, 4);
  std::int64_t unit = 1;
  for (int i = n; i < 4; ++i) unit *= 10;
  return value / unit * unit;
}

std::int64_t RoundUpToMultiple(std::int64_t value, std::int64_t step) noexcept {
  if (step < 1) return value;
  std::int64_t r = value % step;
  if (r == 0) return value;
  if (r < 0) r += step;
  const std::int64_t down = value - r;
  return down > INT64_MAX - step ? down : down + step;
}

}  // namespace quarix
