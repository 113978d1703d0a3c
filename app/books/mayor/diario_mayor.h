// A window's own component on the book table Diario of the open year, with
// its stored fields made persistent and the client's name and NIF looked up
// by the row's client code, as the ledgers show and print them.
#pragma once

#include "engine/components/quarix_table.h"
#include "platform/db/component.h"

namespace quarix::app {

// Sets the table on Diario with the given index, creates its fields as
// owned by `campos` and adds NombreCliente and NifCliente; leaves it closed.
void PreparaDiarioMayor(TQuarixTable& t, db::TComponent& campos, const std::string& indice);

}  // namespace quarix::app
