/*
 * Pairs class names with factories that build a window under a given parent. Two windows are
 * registered directly, two through functions of their own; the table upgrade is passed on here,
 * not run.
 */
#include "app/upkeep/registro_mantenimiento.h"

#include "app/data/funciones_sistema.h"
#include "app/upkeep/form_actualiza.h"
#include "app/upkeep/form_indexar.h"
#include "app/upkeep/form_upgrade.h"
#include "app/upkeep/form_utilidades.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasMantenimiento() {
  RegisterFormClass(QStringLiteral("TFormUpgrade"), [](QWidget* p) { return new TFormUpgrade(p); });
  SetActualizaTablas(&TFormUpgrade::ActualizaRaiz);
  RegisterFormClass(QStringLiteral("TFormUtilidades"),
                    [](QWidget* p) { return new TFormUtilidades(p); });
  RegistraFormActualiza();
  RegistraFormIndexar();
}

}  // namespace quarix::app
