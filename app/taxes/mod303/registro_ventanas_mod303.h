// The window classes of model 303, registered by class name.
#pragma once

namespace quarix::app {

void RegistraVentanasMod303();

}  // namespace quarix::app
