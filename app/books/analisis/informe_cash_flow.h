// The listing "Cash-Flow": one line per day of the projection with its
// balances and interest, the sums of income, payments and interest at the
// end, and the date and "Página n de m" at the foot of every page.
#pragma once

#include <string>

#include "platform/report/report_model.h"

namespace quarix::app {

// `pipeline` names the pipeline of the Caja table, already added.
void InformeCashFlow(quintaral::report::TReport& informe, const std::string& pipeline,
                     const std::string& empresa);

}  // namespace quarix::app
