// Money compared exactly. The stored amounts are binary doubles (100 - 64.40
// is 35.599999999999994), so every sign, zero, threshold or limit test of the
// books and the returns is made on the amount as a whole number of cents
// (whole pesetas in a peseta year), rounded by the year's rule.
#pragma once

#include <cstdint>
#include <string>

#include "platform/db/rounding.h"

namespace quarix::app {

using TCentimos = std::int64_t;

// The amount rounded as RedondeaImporte rounds it, counted in the currency's
// smallest unit: cents, or whole units when moneda is "PTA".
// EFloatRangeError for a value that is not a number or too large to count.
TCentimos Centimos(double importe, const std::string& moneda);
// A sum kept exact in ten-thousandths (TField::AsCurrency), halves away from
// zero.
TCentimos Centimos(TCurrency suma, const std::string& moneda);

inline int SignoCentimos(TCentimos c) { return (c > 0) - (c < 0); }

inline int SignoImporte(double importe, const std::string& moneda) {
  return SignoCentimos(Centimos(importe, moneda));
}
inline bool EsCero(double importe, const std::string& moneda) {
  // Most amounts are plainly zero or plainly not: those need no rounding.
  // From one unit up to far below where Centimos refuses an amount, none
  // rounds to zero in either currency.
  if (importe == 0) return true;
  const double a = importe < 0 ? -importe : importe;
  if (a >= 1 && a <= 1e12) return false;
  return Centimos(importe, moneda) == 0;
}
inline bool EsPositivo(double importe, const std::string& moneda) {
  return Centimos(importe, moneda) > 0;
}
inline bool EsNegativo(double importe, const std::string& moneda) {
  return Centimos(importe, moneda) < 0;
}

// -1, 0 or 1 as a is below, equal to or above b, each rounded first: two
// amounts that print alike compare equal.
inline int ComparaImportes(double a, double b, const std::string& moneda) {
  const TCentimos ca = Centimos(a, moneda);
  const TCentimos cb = Centimos(b, moneda);
  return (ca > cb) - (ca < cb);
}

}  // namespace quarix::app
