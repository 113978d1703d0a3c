/*
 * Ties three class-name strings to factories, so code that holds only a name and a parent can
 * create the window; each factory call makes a new window and keeps no pointer to it.
 */
#include "app/books/clientes/registro_clientes.h"

#include "app/books/clientes/dlg_report_clientes.h"
#include "app/books/clientes/form_clientes.h"
#include "app/books/clientes/form_edit_clientes.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasClientes() {
  RegisterFormClass(QStringLiteral("TFormClientes"),
                    [](QWidget* padre) { return new TFormClientes(padre); });
  RegisterFormClass(QStringLiteral("TFormEditClientes"),
                    [](QWidget* padre) { return new TFormEditClientes(padre); });
  RegisterFormClass(QStringLiteral("TDlgReportClientes"),
                    [](QWidget* padre) { return new TDlgReportClientes(padre); });
}

}  // namespace quarix::app
