// The period filter of the ledgers and their listings: the book rows from
// one date to another, both included, as the engine's date literals.
#pragma once

#include <string>

#include "platform/db/date_time.h"

namespace quarix::app {

// "Fecha>='2024-02-01' AND Fecha<='2024-03-31'".
std::string FiltroPeriodo(TDateTime desde, TDateTime hasta);

}  // namespace quarix::app
