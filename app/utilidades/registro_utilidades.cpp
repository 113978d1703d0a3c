/*
 * Hands the form registry one factory per window, each making a new window under the parent it is
 * given. No window is built here; the upgrade routine is likewise passed on as a pointer and not
 * run.
 */
#include "app/utilidades/registro_utilidades.h"

#include "app/data/funciones_sistema.h"
#include "app/utilidades/about_box.h"
#include "app/utilidades/form_datos.h"
#include "app/utilidades/form_remoto.h"
#include "app/utilidades/form_upgrade.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasUtilidades() {
  RegisterFormClass(QStringLiteral("TFormDatos"), [](QWidget* p) { return new TFormDatos(p); });
  RegisterFormClass(QStringLiteral("TFormUpgrade"), [](QWidget* p) { return new TFormUpgrade(p); });
  RegisterFormClass(QStringLiteral("TAboutBox"), [](QWidget* p) { return new TAboutBox(p); });
  RegisterFormClass(QStringLiteral("TFormRemoto"), [](QWidget* p) { return new TFormRemoto(p); });
  SetActualizaTablas(&TFormUpgrade::ActualizaRaiz);
}

}  // namespace quarix::app
