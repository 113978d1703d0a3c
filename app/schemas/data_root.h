// A default data root made from nothing: the six folders, every table of the
// program's structures, the seed rows a new installation needs, the root's
// QUINTARAL.INI and a short help page.
#pragma once

#include <string>

#include "platform/db/date_time.h"

namespace quarix::app {

// The access code of the first access, stored scrambled in Password.
inline constexpr const char* kClavePrimerAcceso = "708190";

// Builds the root in a temporary folder beside it and renames it into place
// at the end, so a failure leaves nothing half made. The root may be missing
// or an empty folder; a folder that holds anything is refused
// (std::runtime_error with a Spanish message), so no data is overwritten.
// `fecha` is the generation date (password renewal, national holidays).
void GeneraRaizDatos(const std::string& raiz, TDateTime fecha);

}  // namespace quarix::app
