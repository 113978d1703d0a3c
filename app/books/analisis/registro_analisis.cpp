/*
 * Ties the class names of the two windows to functions that create them, so a window can be opened
 * by name with the parent given then.
 */
#include "app/books/analisis/registro_analisis.h"

#include "app/books/analisis/form_analisis.h"
#include "app/books/analisis/form_cash_flow.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasAnalisis() {
  RegisterFormClass(QStringLiteral("TFormCashFlow"),
                    [](QWidget* padre) { return new TFormCashFlow(padre); });
  RegisterFormClass(QStringLiteral("TFormAnalisis"),
                    [](QWidget* padre) { return new TFormAnalisis(padre); });
}

}  // namespace quarix::app
