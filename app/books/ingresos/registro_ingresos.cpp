/*
 * Ties three window class names to functions that create them, so a window can be built from its
 * name once RegistraVentanasIngresos has run; each is created with the parent the caller passes.
 */
#include "app/books/ingresos/registro_ingresos.h"

#include "app/books/ingresos/dlg_report_ingresos.h"
#include "app/books/ingresos/form_edit_ingresos.h"
#include "app/books/ingresos/form_ingresos.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasIngresos() {
  RegisterFormClass(QStringLiteral("TFormIngresos"),
                    [](QWidget* padre) { return new TFormIngresos(padre); });
  RegisterFormClass(QStringLiteral("TFormEditIngresos"),
                    [](QWidget* padre) { return new TFormEditIngresos(padre); });
  RegisterFormClass(QStringLiteral("TDlgReportIngresos"),
                    [](QWidget* padre) { return new TDlgReportIngresos(padre); });
}

}  // namespace quarix::app
