#pragma once

namespace quarix::app {

// The due-dates book and its listing, by class name.
void RegistraVentanasVencimientos();

}  // namespace quarix::app
