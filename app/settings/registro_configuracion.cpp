/*
 * Ties the class names of the settings windows to the functions that create them, two directly
 * here and two through the registration functions of their own modules.
 */
#include "app/settings/registro_configuracion.h"

#include "app/settings/form_ambito.h"
#include "app/settings/form_configu.h"
#include "app/settings/form_datos.h"
#include "app/settings/form_remoto.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasConfiguracion() {
  RegisterFormClass(QStringLiteral("TFormDatos"), [](QWidget* p) { return new TFormDatos(p); });
  RegisterFormClass(QStringLiteral("TFormRemoto"), [](QWidget* p) { return new TFormRemoto(p); });
  RegistraFormAmbito();
  RegistraFormConfigu();
}

}  // namespace quarix::app
