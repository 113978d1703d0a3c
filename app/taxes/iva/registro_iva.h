// The window classes of the VAT summary, registered by class name.
#pragma once

namespace quarix::app {

void RegistraVentanasIva();

}  // namespace quarix::app
