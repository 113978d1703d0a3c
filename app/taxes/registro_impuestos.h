// Registers every window class of the tax returns and the tax agency's record files by class name.
#pragma once

namespace quarix::app {

void RegistraVentanasImpuestos();

}  // namespace quarix::app
