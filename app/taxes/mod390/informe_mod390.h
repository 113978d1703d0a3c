// The printed annual VAT summary of model 390: the detail rows of the
// computation grouped by book ("REPERCUTIDO", "SOPORTADO") and by VAT code,
// with the sums of base and quota of each group.
#pragma once

#include <string>

namespace quintaral::report {
class TReport;
class TPipeline;
}  // namespace quintaral::report

namespace quarix::app {

// Lays out "Report390" over `detalle` (the rows of DetalleIVA in book and
// code order: CLASE, CODIGO, DESCRIPCION, TIPO, BASE, CUOTA). `empresas` is
// the company pipeline (NIF, NOMBRE); `ejercicio` goes into the year label
// "ppLabelEjercicio".
void ConstruyeReport390(quintaral::report::TReport& r, quintaral::report::TPipeline* detalle,
                        quintaral::report::TPipeline* empresas, const std::string& ejercicio);

}  // namespace quarix::app
