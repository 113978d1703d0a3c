/*
 * Builds the filter text that selects due-date lines and keeps the running sums of a cash-flow
 * listing. The filter passes its dates through Fecha and its codes through Literal. The sums need
 * Inicia first, then Linea for each line and CierraGrupo at each group's end.
 */
#include "app/books/vencimientos/listado_vencimientos.h"

#include "app/data/funciones_fechas.h"

namespace quarix::app {

namespace {

// Turns 20240315 into 2024-03-15; a text that is not eight characters long gives an empty string,
// which the filter then puts between its quotes.
std::string Fecha(TDateTime f) {
  const std::string d = FechaAAAAMMDD(f);
  if (d.size() != 8) return "";
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
}

// A code typed or chosen in the range lists goes inside quotes: a quote of
// its own is doubled.
std::string Literal(const std::string& s) {
  std::string r;
  for (char c : s) {
    r += c;
    if (c == '\'') r += '\'';
  }
  return r;
}

}  // namespace

std::string FiltroVencimientos(const TSeleccionVtos& s) {
  std::string f;
  if (s.pestana == pvCobros) f = "Tipo='I' and ";
  if (s.pestana == pvPagos) f = "Tipo='G' and ";
  f += "Vencimiento >= '" + Fecha(s.desde) + "' and Vencimiento <= '" + Fecha(s.hasta) + "'";
  f += " and Cliente >= '" + Literal(s.codigoDesde) + "' and Cliente <= '" +
       Literal(s.codigoHasta) + "'";
  switch (s.estado) {
    case evPendientes:
      f += " and EstadoCobro='Pendiente'";
      break;
    case evCobrados:
      // This compares the stored state, so expenses shown as Pagado match here too.
      f += " and EstadoCobro='Cobrado'";
      break;
    case evDevueltos:
      f += " and EstadoCobro='Devuelto'";
      break;
    default:
      break;
  }
  return f;
}

void TFlujoCaja::Inicia(TCurrency saldoInicial) {
  *this = TFlujoCaja();
  flujo_ = grupoFlujo_ = saldoInicial;
}

TFlujoCaja::TLinea TFlujoCaja::Linea(const std::string& tipo, TCurrency importe) {
  TLinea l;
  if (tipo == "I") {
    l.cobros = importe;
    grupoCobros_ += importe;
    totalCobros_ += importe;
  } else {
    l.pagos = importe;
    grupoPagos_ += importe;
    totalPagos_ += importe;
  }
  flujo_ += l.cobros - l.pagos;
  // CierraGrupo leaves the balance alone, so it carries into the next group: from 1000, an income
  // of 300 and an expense of 200 give 1100.
  grupoFlujo_ = flujo_;
  l.flujo = flujo_;
  return l;
}

TFlujoCaja::TLinea TFlujoCaja::CierraGrupo() {
  const TLinea g{grupoCobros_, grupoPagos_, grupoFlujo_};
  grupoCobros_ = grupoPagos_ = 0;
  return g;
}

TFlujoCaja::TLinea TFlujoCaja::Total() const { return {totalCobros_, totalPagos_, grupoFlujo_}; }

}  // namespace quarix::app
