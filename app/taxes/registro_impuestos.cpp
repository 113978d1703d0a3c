#include "app/taxes/registro_impuestos.h"

namespace quarix::app {

// Each area adds its RegistraVentanas<Area>() here as it lands.
void RegistraVentanasImpuestos() {}

}  // namespace quarix::app
