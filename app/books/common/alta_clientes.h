// The "Añadir" of the client and supplier look-ups: the client register is
// the main window's, so a look-up asks it to open the register rather than
// making one of its own.
#pragma once

namespace quarix::app {

void AbreAltaClientes();

}  // namespace quarix::app
