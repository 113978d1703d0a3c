#include "app/main/registro_ventanas.h"

#include "app/acceso/registro_acceso.h"

namespace quarix::app {

void RegistraVentanasQuintaral() { RegistraVentanasAcceso(); }

}  // namespace quarix::app
