/*
 * Registers a factory for each of the four ledger windows under its class name, so that a window
 * can be made from its name and a parent.
 */
#include "app/books/mayor/registro_mayor.h"

#include "app/books/mayor/dlg_report_mayor.h"
#include "app/books/mayor/dlg_report_mayor_clientes.h"
#include "app/books/mayor/dlg_report_mayores_clientes.h"
#include "app/books/mayor/form_mayor.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

// The lambdas build the windows when they are called, not at registration; a further ledger window
// needs its own entry here.
void RegistraVentanasMayor() {
  RegisterFormClass(QStringLiteral("TFormMayor"),
                    [](QWidget* padre) { return new TFormMayor(padre); });
  RegisterFormClass(QStringLiteral("TDlgReportMayor"),
                    [](QWidget* padre) { return new TDlgReportMayor(padre); });
  RegisterFormClass(QStringLiteral("TDlgReportMayorClientes"),
                    [](QWidget* padre) { return new TDlgReportMayorClientes(padre); });
  RegisterFormClass(QStringLiteral("TDlgReportMayoresClientes"),
                    [](QWidget* padre) { return new TDlgReportMayoresClientes(padre); });
}

}  // namespace quarix::app
