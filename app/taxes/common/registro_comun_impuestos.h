// Registers the windows that every return shares by class name.
#pragma once

namespace quarix::app {

void RegistraVentanasComunImpuestos();

}  // namespace quarix::app
