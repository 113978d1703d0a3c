// Registers the upkeep windows by class name and installs the table upgrade
// of the start-up check.
#pragma once

namespace quarix::app {

void RegistraVentanasMantenimiento();

}  // namespace quarix::app
