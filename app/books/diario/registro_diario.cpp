#include "app/books/diario/registro_diario.h"

#include "app/books/diario/form_diario.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasDiario() {
  RegisterFormClass(QStringLiteral("TFormDiario"),
                    [](QWidget* padre) { return new TFormDiario(padre); });
}

}  // namespace quarix::app
