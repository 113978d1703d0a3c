// The open company-year as a value: what the calculations of the returns
// need to know of it, taken from the data module in one go. A calculation
// that is handed one reads no global, so a test can give it any year (two
// years or two currencies in one process) without opening it.
#pragma once

#include <array>
#include <string>

#include "app/data/filtro_actividad.h"
#include "platform/db/date_time.h"

namespace quarix::db {
class TDataSet;
}

namespace quarix::app {

struct TEjercicioAbierto {
  std::string Ruta;       // the company-year's folder, where its tables are
  std::string Ejercicio;  // "2011"
  int Ano = 0;
  std::string Moneda;  // "EUR", or "PTA" for whole units
  TDateTime Inicio = 0, Fin = 0;
  // Activity 1..5 ticked in the main window (element 0 unused), and the
  // condition that keeps a table's rows to them.
  std::array<bool, 6> ActividadSeleccionada{};
  TFiltroActividades Filtro;
  bool CriterioCaja = false;
  // The configuration's percentages.
  double DificilJustificacion = 0;
  double PorcentajeTributacion = 0;

  // An amount rounded by the year's currency.
  double Redondea(double x) const;
};

// The dataset's filter with the activity condition put in, replaced or taken
// out, and the dataset re-read when open.
void EstableceFiltroActividad(db::TDataSet& dataSet, const TFiltroActividades& filtro);

}  // namespace quarix::app
