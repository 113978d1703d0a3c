#include "app/main/registro_ventanas.h"

#include "app/acceso/registro_acceso.h"
#include "app/empresas/registro_empresas.h"
#include "app/utilidades/registro_utilidades.h"

namespace quarix::app {

void RegistraVentanasQuintaral() {
  RegistraVentanasAcceso();
  RegistraVentanasEmpresas();
  RegistraVentanasUtilidades();
}

}  // namespace quarix::app
