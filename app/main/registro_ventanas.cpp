#include "app/main/registro_ventanas.h"

#include "app/acceso/registro_acceso.h"
#include "app/data/form_utilidades.h"
#include "app/empresas/registro_empresas.h"
#include "app/utilidades/registro_utilidades.h"
#include "platform/report/print_preview.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasQuintaral() {
  RegistraVentanasAcceso();
  RegistraVentanasEmpresas();
  RegistraVentanasUtilidades();
  RegisterFormClass(QStringLiteral("TFormUtilidades"),
                    [](QWidget* p) { return new TFormUtilidades(p); });
  // Screen prints of every report open in the preview window.
  quintaral::report::TrbPrintPreview::Register();
}

}  // namespace quarix::app
