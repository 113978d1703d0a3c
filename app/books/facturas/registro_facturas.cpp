/*
 * Gives the form registry a factory under the name TFormEditFacturas, which builds the window with
 * the caller's parent.
 */
#include "app/books/facturas/registro_facturas.h"

#include "app/books/facturas/form_edit_facturas.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasFacturas() {
  RegisterFormClass(QStringLiteral("TFormEditFacturas"),
                    [](QWidget* padre) { return new TFormEditFacturas(padre); });
}

}  // namespace quarix::app
