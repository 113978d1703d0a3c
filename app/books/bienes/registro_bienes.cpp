/*
 * Fills the form registry with one factory per window class of the investment goods, so that a
 * window can be created from its class name; registering builds no window.
 */
#include "app/books/bienes/registro_bienes.h"

#include "app/books/bienes/dlg_report_bienes.h"
#include "app/books/bienes/form_aviso.h"
#include "app/books/bienes/form_bienes.h"
#include "app/books/bienes/form_edit_bienes.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasBienes() {
  // The string is the key of the entry, so it has to change together with whatever asks for it.
  RegisterFormClass(QStringLiteral("TFormAviso"),
                    [](QWidget* padre) { return new TFormAviso(padre); });
  RegisterFormClass(QStringLiteral("TFormAvisoBienes"),
                    [](QWidget* padre) { return new TFormAvisoBienes(padre); });
  RegisterFormClass(QStringLiteral("TDlgReportBienes"),
                    [](QWidget* padre) { return new TDlgReportBienes(padre); });
  RegisterFormClass(QStringLiteral("TFormBienes"),
                    [](QWidget* padre) { return new TFormBienes(padre); });
  RegisterFormClass(QStringLiteral("TFormEditBienes"),
                    [](QWidget* padre) { return new TFormEditBienes(padre); });
}

}  // namespace quarix::app
