// The facsimile of model 300: one A4 page, all in its title band, with the
// official form's captions, the company's address block from the data
// module's company pipeline and the quarter's figures.
#pragma once

#include <string>

#include "app/taxes/common/pagina_facsimil.h"

namespace quarix::app {

class TCalculoMod300;

// Lays the page out (report "Report300") and fills the captions the
// computation feeds, every number in `formato` (the year's amount format).
// `empresas` is the pipeline of the company row (NIF, NOMBRE, DOMICILIO,
// CODPOST, LOCALIDAD). The lists show their first three entries.
void ConstruyeFacsimilMod300(quintaral::report::TReport& r, quintaral::report::TPipeline* empresas,
                             const TCalculoMod300& c, const std::string& ejercicio,
                             const std::string& formato);

}  // namespace quarix::app
