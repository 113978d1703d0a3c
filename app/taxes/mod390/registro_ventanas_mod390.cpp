/*
 * Ties the class name "TDlgMod390" to a factory that builds the dialog under the parent it
 * receives.
 */
#include "app/taxes/mod390/registro_ventanas_mod390.h"

#include "app/taxes/mod390/dlg_mod390.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasMod390() {
  RegisterFormClass(QStringLiteral("TDlgMod390"),
                    [](QWidget* parent) { return new TDlgMod390(parent); });
}

}  // namespace quarix::app
