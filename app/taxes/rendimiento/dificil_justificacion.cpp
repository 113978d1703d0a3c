/*
 * Picks the percentage and limit that hold for a year and applies them to the difference between
 * income and expenses.
 */
#include "app/taxes/rendimiento/dificil_justificacion.h"

#include <algorithm>

#include "app/data/centimos.h"
#include "app/data/redondeo.h"

namespace quarix::app {

TReglaDificilJustificacion ReglaDificilJustificacion(int ano, double porcentajeConfigurado) {
  TReglaDificilJustificacion r;
  // For 2023 the configured percentage is ignored.
  r.Porcentaje = ano == 2023 ? 7.0 : porcentajeConfigurado;
  r.ConLimite = ano >= 2015;
  return r;
}

double ImporteDificilJustificacion(const TReglaDificilJustificacion& regla, double rendimiento,
                                   const std::string& moneda) {
  // A loss or a zero difference yields no expense.
  if (!EsPositivo(rendimiento, moneda)) return 0;
  const double importe = RedondeaImporte(regla.Porcentaje * rendimiento / 100, moneda);
  // The limit caps the already rounded amount.
  return regla.ConLimite ? std::min(importe, kLimiteDificilJustificacion) : importe;
}

}  // namespace quarix::app
