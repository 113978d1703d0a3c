/*
 * Registers the three withholding dialogs under their class names, each with a factory that builds
 * a new one on the given parent.
 */
#include "app/taxes/retenciones/registro_retenciones.h"

#include "app/taxes/retenciones/dlg_report110.h"
#include "app/taxes/retenciones/dlg_report115.h"
#include "app/taxes/retenciones/dlg_report_retenciones.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

// The strings must match the names used to open the windows; a dialog given a parent is deleted
// with it.
void RegistraVentanasRetenciones() {
  RegisterFormClass(QStringLiteral("TDlgReport115"),
                    [](QWidget* padre) { return new TDlgReport115(padre); });
  RegisterFormClass(QStringLiteral("TDlgReport110"),
                    [](QWidget* padre) { return new TDlgReport110(padre); });
  RegisterFormClass(QStringLiteral("TDlgReportRetenciones"),
                    [](QWidget* padre) { return new TDlgReportRetenciones(padre); });
}

}  // namespace quarix::app
