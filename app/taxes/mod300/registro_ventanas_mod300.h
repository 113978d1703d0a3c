// The window classes of model 300, registered by class name.
#pragma once

namespace quarix::app {

void RegistraVentanasMod300();

}  // namespace quarix::app
