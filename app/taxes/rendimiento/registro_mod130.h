// The tax agency's record of model 130: one fixed-width line whose layout
// depends on the year and the quarter, written into the work file that the
// agency's print program reads and that "Grabar" copies.
#pragma once

#include <string>

#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/rendimiento/calculo_mod130.h"

namespace quarix::app {

enum class TDiseno130 {
  Hasta2006,  // AEAT, 893 characters
  De2007,     // AEATN, 814
  De2008,     // AEAT2, 867
  Desde2009,  // AEAT09, 880
};

// Every quarter of 2007 and the first of 2008 take the 2007 layout; the
// 2008 layout serves the rest of 2008 only.
TDiseno130 Diseno130(int ano, int trimestre);

// Writes the record of the figures into the file (the open company's row of
// Empresas is the one written). Refused, with the writer's reason, when it
// could not be written; nothing is shown.
TResultadoAEAT GeneraRegistro130(const TDatosMod130& d, const std::string& fichero);

TResultadoAEAT Genera130_2006(const TDatosMod130& d, const std::string& fichero);
TResultadoAEAT Genera130_2007(const TDatosMod130& d, const std::string& fichero);
TResultadoAEAT Genera130_2008(const TDatosMod130& d, const std::string& fichero);
TResultadoAEAT Genera130_2009(const TDatosMod130& d, const std::string& fichero);

}  // namespace quarix::app
