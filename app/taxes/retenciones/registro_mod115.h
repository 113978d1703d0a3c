// The tax agency's record of model 115 for one quarter: one fixed-width
// line of 751 characters and its CR LF, written into the work file that the
// agency's print program reads and that "Grabar" copies.
#pragma once

#include <string>
#include <vector>

#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/retenciones/retenciones_trimestre.h"
#include "platform/db/date_time.h"

namespace quarix::app {

struct TDatosMod115 {
  int ano = 0;
  int trimestre = 0;
  TResumenRetenciones resumen;
  TDateTime fechaPresentacion = 0;
};

// The design of the record, C1 to C42; the last field is the line end.
const std::vector<std::string>& Esquema115();

// Writes the record of the quarter into `fichero`, with the open company's
// row of Empresas. A withheld amount below zero is not a return the agency
// takes: nothing is written and the outcome is a refusal, as it is when the
// writer fails; nothing is shown.
TResultadoAEAT CalculaAEAT115(const TDatosMod115& d, const std::string& fichero);

}  // namespace quarix::app
