// The reports of the balance listings, over a balance table's pipeline:
// the concept listing (quarterly on A4, monthly on A4 landscape) and the
// client listing with its page-foot "T O T A L E S:".
#pragma once

#include <string>

#include "platform/report/report_model.h"

namespace quarix::app {

// `pipeline` names the balance table's pipeline already added to the report.
void InformeSaldosConceptos(quintaral::report::TReport& informe, const std::string& pipeline,
                            bool mensual, const std::string& empresa, const std::string& ejercicio);
void InformeSaldosClientes(quintaral::report::TReport& informe, const std::string& pipeline,
                           bool mensual, const std::string& empresa, const std::string& ejercicio);

}  // namespace quarix::app
