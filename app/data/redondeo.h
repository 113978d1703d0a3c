// The rounding rule of every amount of the program.
#pragma once

#include <string>

namespace quarix::app {

// Pesetas ("PTA") round to whole units, any other currency to cents; halves
// go away from zero. In cents a dropped part of 0.499 of a cent or more
// already rounds up, so an amount such as 2.675, held as a binary number just
// below it, still gives 2.68.
double RedondeaImporte(double x, const std::string& moneda);

// Rounding to 0..9 decimals, halves away from zero for both signs.
// std::out_of_range for other decimal counts.
double RedondeoDecimales(int decimales, double x);

}  // namespace quarix::app
