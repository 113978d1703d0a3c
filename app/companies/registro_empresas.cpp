/*
 * Ties four class names to factories, each making its window with new under the parent it is
 * given, so that a window can be created from its name.
 */
#include "app/companies/registro_empresas.h"

#include "app/companies/dlg_report_empresas.h"
#include "app/companies/form_alta_ejercicio.h"
#include "app/companies/form_empresas.h"
#include "app/companies/form_selec_emp.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasEmpresas() {
  // The key is plain text the compiler does not check against the class, so renaming one means
  // changing both.
  RegisterFormClass(QStringLiteral("TFormSelecEmp"),
                    [](QWidget* p) { return new TFormSelecEmp(p); });
  RegisterFormClass(QStringLiteral("TFormEmpresas"),
                    [](QWidget* p) { return new TFormEmpresas(p); });
  RegisterFormClass(QStringLiteral("TFormAltaEjercicio"),
                    [](QWidget* p) { return new TFormAltaEjercicio(p); });
  RegisterFormClass(QStringLiteral("TDlgReportEmpresas"),
                    [](QWidget* p) { return new TDlgReportEmpresas(p); });
}

}  // namespace quarix::app
