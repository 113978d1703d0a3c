// Registers the windows of access control by class name.
#pragma once

namespace quarix::app {

void RegistraVentanasAcceso();

}  // namespace quarix::app
