/*
 * Pairs six access-control windows with factories in the form registry, keyed by class name, so a
 * window can be requested without its type being known.
 */
#include "app/access/registro_acceso.h"

#include "app/access/dlg_report_accesos.h"
#include "app/access/form_accesos.h"
#include "app/access/form_cambio_password.h"
#include "app/access/form_help_acceso.h"
#include "app/access/form_seguridad.h"
#include "app/access/password_dlg.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

// Nothing is built here: a window is created only when its lambda is called. The lambda returns a
// raw pointer; under Qt's rules a non-null parent owns the window.
void RegistraVentanasAcceso() {
  RegisterFormClass(QStringLiteral("TPasswordDlg"), [](QWidget* p) { return new TPasswordDlg(p); });
  RegisterFormClass(QStringLiteral("TFormHelpAcceso"),
                    [](QWidget* p) { return new TFormHelpAcceso(p); });
  RegisterFormClass(QStringLiteral("TFormCambioPassword"),
                    [](QWidget* p) { return new TFormCambioPassword(p); });
  RegisterFormClass(QStringLiteral("TFormSeguridad"),
                    [](QWidget* p) { return new TFormSeguridad(p); });
  RegisterFormClass(QStringLiteral("TFormAccesos"), [](QWidget* p) { return new TFormAccesos(p); });
  RegisterFormClass(QStringLiteral("TDlgReportAccesos"),
                    [](QWidget* p) { return new TDlgReportAccesos(p); });
}

}  // namespace quarix::app
