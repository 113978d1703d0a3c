/*
 * Ties the names of the book browser and its two report dialogs to functions that build them, so
 * other code can open them without including their headers.
 */
#include "app/books/diario/registro_diario.h"

#include "app/books/diario/dlg_report_diario.h"
#include "app/books/diario/dlg_report_facturas.h"
#include "app/books/diario/form_diario.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

// Has to run before any of these windows is asked for by name.
void RegistraVentanasDiario() {
  RegisterFormClass(QStringLiteral("TFormDiario"),
                    [](QWidget* padre) { return new TFormDiario(padre); });
  RegisterFormClass(QStringLiteral("TDlgReportDiario"),
                    [](QWidget* padre) { return new TDlgReportDiario(padre); });
  RegisterFormClass(QStringLiteral("TDlgReportFacturas"),
                    [](QWidget* padre) { return new TDlgReportFacturas(padre); });
}

}  // namespace quarix::app
