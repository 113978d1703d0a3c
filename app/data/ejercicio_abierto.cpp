/*
 * Rounds amounts by the year's own currency and rewrites a dataset's filter from the text it
 * already has, switching it on or off to match.
 */
#include "app/data/ejercicio_abierto.h"

#include "app/data/redondeo.h"
#include "platform/db/dataset.h"

namespace quarix::app {

double TEjercicioAbierto::Redondea(double x) const { return RedondeaImporte(x, Moneda); }

void EstableceFiltroActividad(db::TDataSet& dataSet, const TFiltroActividades& filtro) {
  const TFiltroResultado r = AplicaFiltroActividad(dataSet.Filter(), filtro);
  dataSet.SetFilter(r.Filtro);
  dataSet.SetFilteredProperty(r.Filtrado);
  if (dataSet.Active()) dataSet.Refresh();
}

}  // namespace quarix::app
