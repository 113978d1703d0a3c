// Registers the windows of the stock.
#pragma once

namespace quarix::app {

void RegistraVentanasExistencias();

}  // namespace quarix::app
