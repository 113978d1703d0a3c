/*
 * Registers the due-dates window and the listing dialog under their class-name strings, each with
 * a factory that makes a new instance with the parent it is given.
 */
#include "app/books/vencimientos/registro_vencimientos.h"

#include "app/books/vencimientos/dlg_report_vtos.h"
#include "app/books/vencimientos/form_vencimientos.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasVencimientos() {
  RegisterFormClass(QStringLiteral("TFormVencimientos"),
                    [](QWidget* padre) { return new TFormVencimientos(padre); });
  RegisterFormClass(QStringLiteral("TDlgReportVtos"),
                    [](QWidget* padre) { return new TDlgReportVtos(padre); });
}

}  // namespace quarix::app
