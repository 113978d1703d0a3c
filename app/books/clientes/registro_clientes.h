// Registers the windows of clients and suppliers by class name.
#pragma once

namespace quarix::app {

void RegistraVentanasClientes();

}  // namespace quarix::app
