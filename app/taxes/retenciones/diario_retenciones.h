// The book table as the withholding windows read it: their own component on
// the company-year's Diario, ordered by date, with the derived totals of a
// row and the name and NIF of its client or supplier beside the stored
// fields, so a grid or a report can show them as columns.
#pragma once

#include "engine/components/quarix_table.h"
#include "platform/db/component.h"

namespace quarix::app {

// Sets `diario` on the open company-year's Diario, index FECHA, with the
// calculated fields BaseTotal, CuotaIVATotal, CuotaRETotal and the lookups
// NombreCliente and NifCliente (owned by `campos`), and opens it.
void PreparaDiarioRetenciones(TQuarixTable& diario, db::TComponent& campos);

}  // namespace quarix::app
