// Every window class of the program that the main window opens by name.
#pragma once

namespace quarix::app {

void RegistraVentanasQuintaral();

}  // namespace quarix::app
