/*
 * Hands the form registry one factory for each window the returns share, keyed by class name, so
 * that a window can be created from its name. Each factory builds a new window under the parent it
 * receives.
 */
#include "app/taxes/common/registro_comun_impuestos.h"

#include "app/taxes/common/dlg_aeat.h"
#include "app/taxes/common/dlg_error_aeat.h"
#include "app/taxes/common/form_boe.h"
#include "app/taxes/common/form_datos_aeat.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasComunImpuestos() {
  RegisterFormClass(QStringLiteral("TFormDatosAEAT"),
                    [](QWidget* parent) { return new TFormDatosAEAT(parent); });
  RegisterFormClass(QStringLiteral("TFormBOE"),
                    [](QWidget* parent) { return new TFormBOE(parent); });
  RegisterFormClass(QStringLiteral("TDlgErrorAEAT"),
                    [](QWidget* parent) { return new TDlgErrorAEAT(parent); });
  RegisterFormClass(QStringLiteral("TDlgAEAT"),
                    [](QWidget* parent) { return new TDlgAEAT(parent); });
}

}  // namespace quarix::app
