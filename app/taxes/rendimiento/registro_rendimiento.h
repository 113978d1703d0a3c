#pragma once

namespace quarix::app {

// The windows of the net income and model 130 that the main window opens.
void RegistraVentanasRendimiento();

}  // namespace quarix::app
