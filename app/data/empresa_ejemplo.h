// The example company of a generated data root (for tests and screenshots),
// made through the data module's own routines.
#pragma once

#include <string>

namespace quarix::app {

class TDM;

inline constexpr const char* kEmpresaEjemplo = "EMPRESA DE EJEMPLO";

// Adds the company row, its folder and one fiscal year in euros from 1
// January to 31 December. False after the data module's message when a step
// fails.
bool CreaEmpresaEjemplo(TDM& dm, int ano);

}  // namespace quarix::app
