#pragma once

namespace quarix::app {

void RegistraVentanasIngresos();

}  // namespace quarix::app
