#pragma once

namespace quarix::app {

// The balance windows and their listings, by class name.
void RegistraVentanasSaldos();

}  // namespace quarix::app
