// The facsimile of model 130: one A4 page, all in its title band, with the
// official form's captions, the company's address block from the data
// module's company pipeline and boxes 01 to 12 as the dialog filled them.
#pragma once

#include <QString>
#include <string>

#include "app/taxes/common/pagina_facsimil.h"

namespace quarix::app {

// Lays the page out (report "Report130"). `importes` are boxes 01 to 12 as
// shown (index 0 unused); `ejercicio` and `periodo` the texts of
// LabelEjercicio and LabelPeriodo. `empresas` is the pipeline of the company
// row (NIF, NOMBRE, DOMICILIO, CODPOST, LOCALIDAD).
void ConstruyeFacsimilMod130(quintaral::report::TReport& r, quintaral::report::TPipeline* empresas,
                             const QString (&importes)[13], const QString& ejercicio,
                             const QString& periodo);

}  // namespace quarix::app
