/*
 * Registers the VAT summary window and its invoice detail under their class names, each with a
 * factory that builds a new one under the given parent.
 */
#include "app/taxes/iva/registro_iva.h"

#include "app/taxes/iva/form_detalle_iva.h"
#include "app/taxes/iva/form_iva.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

void RegistraVentanasIva() {
  RegisterFormClass(QStringLiteral("TFormIVA"),
                    [](QWidget* parent) { return new TFormIVA(parent); });
  RegisterFormClass(QStringLiteral("TFormDetalleIVA"),
                    [](QWidget* parent) { return new TFormDetalleIVA(parent); });
}

}  // namespace quarix::app
