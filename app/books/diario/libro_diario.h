// The book browser's work on the data, apart from its window: the sum of an
// invoice's collections or payments, and the lowering of a periodic income
// batch when one of the rows it generated is deleted.
#pragma once

#include <string>

#include "platform/db/rounding.h"

namespace quarix::app {

// The sum of IMPORTE of the rows of COBROS with the client and invoice
// number, exact in ten-thousandths; 0 when there is none. Read through a
// query of its own on the open year.
TCurrency CobradoFactura(const std::string& cliente, const std::string& factura);

// Lowers the periodic income batch `codigo` (TDM.Ingresos) by the deleted
// row's total and stores it; false when the batch is not there.
bool RebajaIngresoAutomatico(double codigo, double total);

}  // namespace quarix::app
