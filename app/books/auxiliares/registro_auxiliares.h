// Registers the windows of the reference tables by class name.
#pragma once

namespace quarix::app {

void RegistraVentanasAuxiliares();

}  // namespace quarix::app
