// The window classes of model 390, registered by class name.
#pragma once

namespace quarix::app {

void RegistraVentanasMod390();

}  // namespace quarix::app
