// The set-up every report of the program gets before it is printed or shown.
#pragma once

#include <functional>
#include <string>

class QHBoxLayout;

namespace quintaral::report {
class TReport;
}

namespace quarix {
class TForm;
}

namespace quarix::app {

// Moves the data module's Empresas back to the open company (report headers
// read it), and sets the report printer, the device ("Screen" or "Printer")
// and a maximised preview at 105 per cent.
void PreparaInforme(quintaral::report::TReport& informe, const std::string& dispositivo);

// The button row of a report dialog: Visualizar and Imprimir call `imprime`
// with true (to the screen) or false (to the printer); Cerrar cancels.
QHBoxLayout* BotonesInforme(TForm* dialogo, std::function<void(bool pantalla)> imprime);

}  // namespace quarix::app
