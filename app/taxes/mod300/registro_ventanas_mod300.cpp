/*
 * Lets the model 300 window be created from its class name through the form registry.
 */
#include "app/taxes/mod300/registro_ventanas_mod300.h"

#include "app/taxes/mod300/dlg_mod300.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasMod300() {
  RegisterFormClass(QStringLiteral("TDlgMod300"),
                    [](QWidget* parent) { return new TDlgMod300(parent); });
}

}  // namespace quarix::app
