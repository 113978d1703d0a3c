/*
 * Gathers the window registration of the tax areas behind one call, which runs the areas' own
 * registration functions one after another. A new area needs both its header among the includes
 * and its call in the function body.
 */
#include "app/taxes/registro_impuestos.h"

#include "app/taxes/common/registro_comun_impuestos.h"
#include "app/taxes/iva/registro_iva.h"
#include "app/taxes/mod300/registro_ventanas_mod300.h"
#include "app/taxes/mod303/registro_ventanas_mod303.h"
#include "app/taxes/mod347/registro_ventanas_mod347.h"
#include "app/taxes/mod390/registro_ventanas_mod390.h"
#include "app/taxes/rendimiento/registro_rendimiento.h"
#include "app/taxes/retenciones/registro_retenciones.h"

namespace quarix::app {

// Each area adds its RegistraVentanas<Area>() here as it lands.
void RegistraVentanasImpuestos() {
  RegistraVentanasComunImpuestos();
  RegistraVentanasMod303();
  RegistraVentanasMod300();
  RegistraVentanasMod390();
  RegistraVentanasIva();
  RegistraVentanasRendimiento();
  RegistraVentanasRetenciones();
  RegistraVentanasMod347();
}

}  // namespace quarix::app
