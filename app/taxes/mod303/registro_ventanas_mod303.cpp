/*
 * Registers a factory under the name "TDlgMod303", so that the form registry can create the dialog
 * by name.
 */
#include "app/taxes/mod303/registro_ventanas_mod303.h"

#include "app/taxes/mod303/dlg_mod303.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasMod303() {
  RegisterFormClass(QStringLiteral("TDlgMod303"),
                    [](QWidget* parent) { return new TDlgMod303(parent); });
}

}  // namespace quarix::app
