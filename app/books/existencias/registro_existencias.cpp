/*
 * Ties the names of the two stock windows to functions that build them on a given parent, so that
 * a window can be created from its name alone.
 */
#include "app/books/existencias/registro_existencias.h"

#include "app/books/existencias/dlg_report_existencias.h"
#include "app/books/existencias/form_existencias.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasExistencias() {
  RegisterFormClass(QStringLiteral("TFormExistencias"),
                    [](QWidget* padre) { return new TFormExistencias(padre); });
  RegisterFormClass(QStringLiteral("TDlgReportExistencias"),
                    [](QWidget* padre) { return new TDlgReportExistencias(padre); });
}

}  // namespace quarix::app
