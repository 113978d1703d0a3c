/*
 * Ties the class names of the balance windows and their dialogs to functions that build them, so
 * that a window can be created from its name.
 */
#include "app/books/saldos/registro_saldos.h"

#include "app/books/saldos/dlg_report_saldos.h"
#include "app/books/saldos/dlg_saldos_conceptos.h"
#include "app/books/saldos/form_saldos.h"
#include "app/books/saldos/form_saldos_clientes.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

// Has to run before one of these names is looked up. Each function returns a new object made with
// the parent it is given.
void RegistraVentanasSaldos() {
  RegisterFormClass(QStringLiteral("TFormSaldos"),
                    [](QWidget* padre) { return new TFormSaldos(padre); });
  RegisterFormClass(QStringLiteral("TFormSaldosClientes"),
                    [](QWidget* padre) { return new TFormSaldosClientes(padre); });
  RegisterFormClass(QStringLiteral("TDlgSaldosConceptos"),
                    [](QWidget* padre) { return new TDlgSaldosConceptos(padre); });
  RegisterFormClass(QStringLiteral("TDlgReportSaldos"),
                    [](QWidget* padre) { return new TDlgReportSaldos(padre); });
}

}  // namespace quarix::app
