// Registers the entry form of the books by class name.
#pragma once

namespace quarix::app {

void RegistraVentanasFacturas();

}  // namespace quarix::app
