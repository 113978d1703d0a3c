// The trigger script runner of a schema-aware database: each script runs
// as a query on the database, every statement's parameters taking the
// values of the same names.
#pragma once

#include <memory>

#include "engine/components/trigger_scripts.h"

namespace quarix {

std::unique_ptr<TTriggerScriptRunner> NewQueryScriptRunner();

}  // namespace quarix
