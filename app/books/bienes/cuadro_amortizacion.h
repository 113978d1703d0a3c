// The amortization plan of an investment good: a first row for the part of
// the acquisition year, one row per full year while a whole yearly amount
// is still to amortize, and a last row for the rest. Each row splits its
// amount over the four quarters by the days of each it covers, which is what
// the net income adds up quarter by quarter.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/db/date_time.h"

namespace quarix::app {

// The method of a good (`Bienes.TipoAmortizacion`).
enum TMetodoAmortizacion { maCoeficiente = 0, maPeriodo = 1, maLibre = 2 };

struct TFilaAmortizacion {
  int Ano = 0;
  int Dias = 0;
  double Porcentaje = 0;
  double Importe = 0;  // not rounded
  double Acumulado = 0;
  std::array<int, 4> D{};     // days of each quarter covered
  std::array<double, 4> A{};  // amount of each quarter, rounded
};

// The yearly percentage of a method's value: the value itself, or 100 over
// the number of years for the method by period.
double PorcentajeAnual(int metodo, double valor);

// False for a value of 0 or below, one that is not a number, or one so small
// that the plan of a good acquired on `inicio` would pass the year 9999
// (the year of a plan row is a 16-bit field).
bool ValorAmortizacionValido(int metodo, double valor, TDateTime inicio);

// The plan of a good. `moneda` is the year's currency: the quarters are
// rounded by its rule and the loop compares amounts to the cent (to the
// peseta). Empty when the value is not valid or the base is not above 0.
std::vector<TFilaAmortizacion> GeneraCuadro(double base, TDateTime inicio, int metodo, double valor,
                                            const std::string& moneda);

}  // namespace quarix::app
