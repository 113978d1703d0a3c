#include "app/taxes/rendimiento/registro_rendimiento.h"

#include "app/taxes/rendimiento/form_rendimiento.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasRendimiento() {
  RegisterFormClass(QStringLiteral("TFormRendimiento"),
                    [](QWidget* parent) { return new TFormRendimiento(parent); });
}

}  // namespace quarix::app
