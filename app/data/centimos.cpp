#include "app/data/centimos.h"

#include <cmath>

#include "app/data/redondeo.h"

namespace quarix::app {

namespace {

bool EsPeseta(const std::string& moneda) { return moneda == "PTA"; }

// Far inside the range of a 64-bit count, and above any amount the books hold.
constexpr double kMayorCantidad = 9.0e15;

}  // namespace

TCentimos Centimos(double importe, const std::string& moneda) {
  const double unidades = RedondeaImporte(importe, moneda) * (EsPeseta(moneda) ? 1.0 : 100.0);
  if (!std::isfinite(unidades) || std::fabs(unidades) > kMayorCantidad) throw EFloatRangeError();
  return std::llround(unidades);
}

TCentimos Centimos(TCurrency suma, const std::string& moneda) {
  const TCurrency escala = EsPeseta(moneda) ? kCurrencyScale : kCurrencyScale / 100;
  // Quotient and remainder both truncate toward zero, so no step overflows.
  const TCurrency resto = suma % escala;
  TCentimos r = suma / escala;
  if (resto >= escala / 2) ++r;
  if (resto <= -escala / 2) --r;
  return r;
}

}  // namespace quarix::app
