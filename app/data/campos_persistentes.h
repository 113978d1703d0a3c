// Persistent fields made in code: a window that shows a table with looked-up
// names beside its own fields declares every field, as a form designer
// would, so the lookups can sit among them.
#pragma once

#include <string>

#include "platform/db/component.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace quarix::app {

// A field of `t` owned by `dueno`; `tamano` only for types that have one.
db::TField* CampoPersistente(db::TComponent& dueno, db::TDataSet& t, const std::string& nombre,
                             db::TFieldType tipo, int tamano);

// A text field of `t` that shows `resultado` of the row of `origen` whose
// `clave` equals the field `campoClave` of `t`.
db::TField* CampoBusqueda(db::TComponent& dueno, db::TDataSet& t, const std::string& nombre,
                          int tamano, db::TDataSet* origen, const std::string& clave,
                          const std::string& resultado, const std::string& campoClave);

// Every stored field of the closed table `t`, made persistent as the open
// table reports it (opened and closed again to ask).
void CamposDeLaTabla(db::TComponent& dueno, db::TDataSet& t);

// Every field of the company's book table `Diario` as its structure lists
// them, and the client's name and NIF and the concept's description looked
// up beside them.
void CamposDiarioConNombres(db::TComponent& dueno, db::TDataSet& diario);

}  // namespace quarix::app
