// Registers the windows of companies and fiscal years by class name.
#pragma once

namespace quarix::app {

void RegistraVentanasEmpresas();

}  // namespace quarix::app
