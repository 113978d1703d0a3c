#pragma once

namespace quarix::app {

// The cash-flow window and the analysis window, by class name.
void RegistraVentanasAnalisis();

}  // namespace quarix::app
