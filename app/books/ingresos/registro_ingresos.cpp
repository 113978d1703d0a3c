#include "app/books/ingresos/registro_ingresos.h"

#include "app/books/ingresos/form_edit_ingresos.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasIngresos() {
  RegisterFormClass(QStringLiteral("TFormEditIngresos"),
                    [](QWidget* padre) { return new TFormEditIngresos(padre); });
}

}  // namespace quarix::app
