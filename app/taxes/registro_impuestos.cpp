#include "app/taxes/registro_impuestos.h"

#include "app/taxes/comun/registro_comun_impuestos.h"

namespace quarix::app {

// Each area adds its RegistraVentanas<Area>() here as it lands.
void RegistraVentanasImpuestos() { RegistraVentanasComunImpuestos(); }

}  // namespace quarix::app
