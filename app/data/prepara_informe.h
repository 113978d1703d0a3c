// The set-up every report of the program gets before it is printed or shown.
#pragma once

#include <string>

namespace quintaral::report {
class TReport;
}

namespace quarix::app {

// Moves the data module's Empresas back to the open company (report headers
// read it), and sets the report printer, the device ("Screen" or "Printer")
// and a maximised preview at 105 per cent.
void PreparaInforme(quintaral::report::TReport& informe, const std::string& dispositivo);

}  // namespace quarix::app
