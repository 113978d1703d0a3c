/*
 * Gives the form registry a factory for each agenda window, so that other code can create them by
 * class name without including their headers. It has to run before the first such lookup.
 */
#include "app/books/agenda/registro_agenda.h"

#include "app/books/agenda/dlg_report_agenda.h"
#include "app/books/agenda/form_agenda.h"
#include "app/books/agenda/form_aviso_agenda.h"
#include "app/books/agenda/form_edit_agenda.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasAgenda() {
  RegisterFormClass(QStringLiteral("TFormAgenda"),
                    [](QWidget* padre) { return new TFormAgenda(padre); });
  // The key repeats the class name this form passes to its base constructor; keep both equal.
  RegisterFormClass(QStringLiteral("TFormEditAgenda"),
                    [](QWidget* padre) { return new TFormEditAgenda(padre); });
  RegisterFormClass(QStringLiteral("TFormAvisoAgenda"),
                    [](QWidget* padre) { return new TFormAvisoAgenda(padre); });
  RegisterFormClass(QStringLiteral("TDlgReportAgenda"),
                    [](QWidget* padre) { return new TDlgReportAgenda(padre); });
}

}  // namespace quarix::app
