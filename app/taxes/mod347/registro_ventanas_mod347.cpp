#include "app/taxes/mod347/registro_ventanas_mod347.h"

#include "app/taxes/mod347/dlg_mod347.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasMod347() {
  RegisterFormClass(QStringLiteral("TDlgMod347"),
                    [](QWidget* parent) { return new TDlgMod347(parent); });
}

}  // namespace quarix::app
