/*
 * Ties two class names to functions that each build the matching window on a given parent, so a
 * caller holding only the name can open it.
 */
#include "app/books/conceptos/registro_conceptos.h"

#include "app/books/conceptos/dlg_report_conceptos.h"
#include "app/books/conceptos/form_conceptos.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasConceptos() {
  RegisterFormClass(QStringLiteral("TFormConceptos"),
                    [](QWidget* padre) { return new TFormConceptos(padre); });
  RegisterFormClass(QStringLiteral("TDlgReportConceptos"),
                    [](QWidget* padre) { return new TDlgReportConceptos(padre); });
}

}  // namespace quarix::app
