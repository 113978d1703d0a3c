// Rows of the company-year tables that the returns read besides the book:
// the amortization plans of fixed assets (the quarterly expense of the net
// income) and the stock of each activity. Written through table components
// of their own; the data module's shared tables are refreshed afterwards.
#pragma once

#include <array>

namespace quarix::app {
class TDM;
}

namespace quarix::app::prueba {

struct TFilaAmortizacion {
  int codigo = 1;  // the asset's Codigo in Bienes
  int actividad = 1;
  int ano = 2012;
  int dias = 0;
  double porcentaje = 0;
  double importe = 0;                  // the year's amortization
  double acumulado = 0;                // up to and including this year
  std::array<double, 4> trimestres{};  // A1T..A4T
  std::array<int, 4> diasTrimestre{};  // D1T..D4T
};

void AnadeAmortizacion(TDM& dm, const TFilaAmortizacion& fila);

struct TExistencias {
  int criterio = 0;
  double iniciales = 0;
  std::array<double, 3> trimestres{};  // stock at the end of quarters 1 to 3
  double finales = 0;
};

// Sets the stock of activity 1 to 5 in the year's one Existencias row.
// Written through a table of its own; with `refresca` the data module's
// table is refreshed too, else it keeps the row it read before.
void FijaExistencias(TDM& dm, int actividad, const TExistencias& e, bool refresca = true);

}  // namespace quarix::app::prueba
