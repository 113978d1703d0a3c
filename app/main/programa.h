// The program's run: the application's long-lived objects in their order,
// the start-up checks, the message loop and the orderly end.
#pragma once

#include <functional>
#include <string>

namespace quarix::app {

class TFormPrincipal;

// Registers the window classes of every area of the program; the program's
// main passes the areas it links.
using TRegistraVentanas = std::function<void()>;

// Runs the program in the given start folder until the main window closes;
// answers the exit code. A QApplication must exist. `mostrada` is called once
// the main window is shown (the screenshot of a run without display).
int EjecutaQuintaral(const std::string& carpetaInicio, const TRegistraVentanas& registra,
                     const std::function<void(TFormPrincipal&)>& mostrada = {});

}  // namespace quarix::app
