/*
 * Rounds away from zero by truncating, looking at the fraction cut off and moving one unit of the
 * last place; the two functions differ in where the half begins.
 */
#include "app/data/redondeo.h"

#include <cmath>
#include <stdexcept>

namespace quarix::app {

double RedondeaImporte(double x, const std::string& moneda) {
  if (moneda == "PTA") {
    const double entero = std::trunc(x);
    const double fraccion = x - entero;
    return entero + (fraccion >= 0.5 ? 1 : fraccion <= -0.5 ? -1 : 0);
  }
  // The computation runs in extended precision, as the threshold was set for.
  const long double y = static_cast<long double>(x) * 100.0L;
  const long double entero = truncl(y);
  const long double fraccion = y - entero;
  long double r = entero / 100.0L;
  // The limit sits just under half a cent because 1.005 is stored slightly below its value: its
  // fraction, about 0.004999, still gives 1.01.
  if (fabsl(fraccion) / 100.0L >= 0.00499L) r += fraccion > 0 ? 0.01L : -0.01L;
  return static_cast<double>(r);
}

double RedondeoDecimales(int decimales, double x) {
  if (decimales < 0 || decimales > 9)
    throw std::out_of_range("Número de decimales fuera del rango 0 a 9");
  const long double p = powl(10.0L, decimales);
  const long double y = static_cast<long double>(x) * p;
  const long double entero = truncl(y);
  const long double fraccion = y - entero;
  long double r = entero / p;
  // Here the half is exact: with two decimals 0.125 gives 0.13, but 1.005 gives 1.00.
  if (fraccion >= 0.5L) r += 1.0L / p;
  if (fraccion <= -0.5L) r -= 1.0L / p;
  return static_cast<double>(r);
}

}  // namespace quarix::app
