// The amounts of the collections or payments of one invoice: what is still
// pending and how much one collection may be. Each is worked in the
// currency's smallest unit, so that an invoice of 100.00 collected as 64.40
// and 35.60 is settled exactly and the second collection is not refused for
// a binary remainder.
#pragma once

#include <string>

#include "platform/db/rounding.h"

namespace quarix::app {

// "PENDIENTE": the invoice's total less the sum of its collections (the sum
// as the query returns it, exact in ten-thousandths).
double PendienteCobro(double totalFactura, TCurrency cobrado, const std::string& moneda);

// The largest amount the collection may have: the pending amount when adding
// one, and that plus the collection's own amount when changing it.
double LimitePendiente(double pendiente, bool alta, double importeActual,
                       const std::string& moneda);

enum class TFalloCobro {
  Ninguno,
  SuperaPendiente,  // "El total de cobros/pagos supera/n el importe total de la factura"
  ImporteCero,      // "Introduzca el importe del cobro / pago"
};

// The amount checks of "Aceptar", in their order. Only an amount above the
// limit or of zero is refused: a negative one (a refund) passes.
TFalloCobro CompruebaImporteCobro(double importe, double limite, const std::string& moneda);

}  // namespace quarix::app
