#pragma once

namespace quarix::app {

// TDlgMod347, opened by the menu entry "Modelo 347 (Operaciones con terceros)".
void RegistraVentanasMod347();

}  // namespace quarix::app
