/*
 * Chooses a starting date within a range, trying today, then the last date noted, then the range's
 * end. The noted date is one static value shared by the whole program, with 0 meaning none.
 */
#include "app/data/fecha_propuesta.h"

#include <cmath>

#include "app/data/tdm.h"
#include "platform/ui/system_services.h"

namespace quarix::app {

TDateTime TFechaPropuesta::ultima_ = 0;

namespace {

// Whole days are compared, so 31 December at 18:00 still falls in a year that ends on 31 December.
bool Dentro(TDateTime f, TDateTime inicio, TDateTime fin) {
  const double dia = std::floor(f);
  return f != 0 && dia >= std::floor(inicio) && dia <= std::floor(fin);
}

}  // namespace

TDateTime TFechaPropuesta::Propuesta(TDateTime hoy, TDateTime inicio, TDateTime fin) {
  if (Dentro(hoy, inicio, fin)) return std::floor(hoy);
  if (Dentro(ultima_, inicio, fin)) return std::floor(ultima_);
  return std::floor(fin);
}

void TFechaPropuesta::Anota(TDateTime fecha) { ultima_ = fecha; }

void TFechaPropuesta::Olvida() { ultima_ = 0; }

TDateTime FechaPropuesta(const TDM& dm) {
  // The working scope narrows the year where it is set: its dates are
  // refused as well.
  TDateTime inicio = dm.InicioEjercicio, fin = dm.FinEjercicio;
  // The scope can only narrow the year: a bound of 0 or one outside the year is ignored.
  if (dm.InicioAmbito != 0 && dm.InicioAmbito > inicio) inicio = dm.InicioAmbito;
  if (dm.FinAmbito != 0 && dm.FinAmbito < fin) fin = dm.FinAmbito;
  return TFechaPropuesta::Propuesta(Today(), inicio, fin);
}

TDateTime FechaPropuesta() { return FechaPropuesta(*DM); }

}  // namespace quarix::app
