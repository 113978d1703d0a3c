// Registers the books browser by class name.
#pragma once

namespace quarix::app {

void RegistraVentanasDiario();

}  // namespace quarix::app
