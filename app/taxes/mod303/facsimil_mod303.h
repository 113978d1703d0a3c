// The draft facsimile of model 303: one A4 page, all in its title band, with
// the form's captions, the company from the data module's company pipeline,
// the quarter's figures and "BORRADOR" across the page.
#pragma once

#include <string>

#include "app/taxes/common/pagina_facsimil.h"

namespace quarix::app {

class TCalculoMod303;

// Lays the page out and fills the captions the computation feeds, every
// number in `formato` (the year's amount format). `empresas` is the
// pipeline of the company row (NIF, NOMBRE).
void ConstruyeReport300(quintaral::report::TReport& r, quintaral::report::TPipeline* empresas,
                        const TCalculoMod303& c, const std::string& ejercicio,
                        const std::string& formato);

}  // namespace quarix::app
