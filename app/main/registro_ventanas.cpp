#include "app/main/registro_ventanas.h"

namespace quarix::app {

void RegistraVentanasQuintaral() {}

}  // namespace quarix::app
