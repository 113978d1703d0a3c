/*
 * Ties the class names of the provisions book, its two editors and its listing dialog to functions
 * that create them, so a window can be asked for by name.
 */
#include "app/books/provisiones/registro_provisiones.h"

#include "app/books/provisiones/dlg_report_provisiones.h"
#include "app/books/provisiones/form_edit_provisiones.h"
#include "app/books/provisiones/form_edit_suplidos.h"
#include "app/books/provisiones/form_provisiones.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasProvisiones() {
  // The lambda makes a new window at each call and hands the given parent to its constructor;
  // nothing is created at registration.
  RegisterFormClass(QStringLiteral("TFormProvisiones"),
                    [](QWidget* padre) { return new TFormProvisiones(padre); });
  RegisterFormClass(QStringLiteral("TFormEditProvisiones"),
                    [](QWidget* padre) { return new TFormEditProvisiones(padre); });
  RegisterFormClass(QStringLiteral("TFormEditSuplidos"),
                    [](QWidget* padre) { return new TFormEditSuplidos(padre); });
  RegisterFormClass(QStringLiteral("TDlgReportProvisiones"),
                    [](QWidget* padre) { return new TDlgReportProvisiones(padre); });
}

}  // namespace quarix::app
