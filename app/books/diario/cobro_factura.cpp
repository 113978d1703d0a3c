/*
 * Turns amounts into whole units of the currency, adds, subtracts or compares them there, and
 * turns the results back into doubles.
 */
#include "app/books/diario/cobro_factura.h"

#include "app/data/centimos.h"

namespace quarix::app {

namespace {

// Back from whole units of the currency to an amount.
double Importe(TCentimos c, const std::string& moneda) {
  // PTA has no decimals here, so 500 stays 500; otherwise 3560 becomes 35.60.
  return moneda == "PTA" ? static_cast<double>(c) : static_cast<double>(c) / 100.0;
}

}  // namespace

double PendienteCobro(double totalFactura, TCurrency cobrado, const std::string& moneda) {
  return Importe(Centimos(totalFactura, moneda) - Centimos(cobrado, moneda), moneda);
}

double LimitePendiente(double pendiente, bool alta, double importeActual,
                       const std::string& moneda) {
  TCentimos limite = Centimos(pendiente, moneda);
  if (!alta) limite += Centimos(importeActual, moneda);
  return Importe(limite, moneda);
}

TFalloCobro CompruebaImporteCobro(double importe, double limite, const std::string& moneda) {
  // Excess is tested before zero: with a limit of -5.00, an amount of 0 gives SuperaPendiente.
  if (ComparaImportes(importe, limite, moneda) > 0) return TFalloCobro::SuperaPendiente;
  if (EsCero(importe, moneda)) return TFalloCobro::ImporteCero;
  return TFalloCobro::Ninguno;
}

}  // namespace quarix::app
