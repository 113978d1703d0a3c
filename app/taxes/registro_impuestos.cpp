#include "app/taxes/registro_impuestos.h"

#include "app/taxes/comun/registro_comun_impuestos.h"
#include "app/taxes/rendimiento/registro_rendimiento.h"

namespace quarix::app {

// Each area adds its RegistraVentanas<Area>() here as it lands.
void RegistraVentanasImpuestos() {
  RegistraVentanasComunImpuestos();
  RegistraVentanasRendimiento();
}

}  // namespace quarix::app
