// Registers the windows of the investment goods.
#pragma once

namespace quarix::app {

void RegistraVentanasBienes();

}  // namespace quarix::app
