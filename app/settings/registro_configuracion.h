// Registers the settings windows by class name.
#pragma once

namespace quarix::app {

void RegistraVentanasConfiguracion();

}  // namespace quarix::app
