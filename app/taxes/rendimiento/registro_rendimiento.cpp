/*
 * Ties the class names of three windows to factories that build them, so code holding only a name
 * can open one; no window is created here, and each factory passes on the parent it is given.
 */
#include "app/taxes/rendimiento/registro_rendimiento.h"

#include "app/taxes/rendimiento/dlg_80bis.h"
#include "app/taxes/rendimiento/dlg_mod130.h"
#include "app/taxes/rendimiento/form_rendimiento.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasRendimiento() {
  RegisterFormClass(QStringLiteral("TFormRendimiento"),
                    [](QWidget* parent) { return new TFormRendimiento(parent); });
  RegisterFormClass(QStringLiteral("TDlgMod130"),
                    [](QWidget* parent) { return new TDlgMod130(parent); });
  RegisterFormClass(QStringLiteral("TDlg80Bis"),
                    [](QWidget* parent) { return new TDlg80Bis(parent); });
}

}  // namespace quarix::app
