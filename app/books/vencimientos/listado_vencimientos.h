// What the listing of due dates decides apart from its dialog: the filter
// of the lines from the dialog's choices, and the figures of the cash-flow
// listing, which keep a running balance from an initial one as the lines
// print.
#pragma once

#include <string>

#include "platform/db/date_time.h"
#include "platform/db/rounding.h"

namespace quarix::app {

// The dialog's tabs and the items of its state group.
enum TPestanaVtos { pvCobros = 0, pvPagos = 1, pvCobrosPagos = 2 };
enum TEstadoVtos { evPendientes = 0, evCobrados = 1, evDevueltos = 2, evTodos = 3 };

struct TSeleccionVtos {
  int pestana = pvCobros;
  TDateTime desde = 0, hasta = 0;
  std::string codigoDesde, codigoHasta;
  int estado = evPendientes;
};

// The filter of the lines: the kind of the tab, the due-date range (both
// ends included), the code range and the state, in that order.
std::string FiltroVencimientos(const TSeleccionVtos& s);

// The running figures of the cash-flow listing, in ten-thousandths. The
// title starts the flow at the initial balance; each line adds its amount
// to the collections (an income) or the payments (any other kind) of its
// group and of the listing and moves the flow; a group's figures restart
// after its footer; the listing's flow is the last group's.
class TFlujoCaja {
 public:
  struct TLinea {
    TCurrency cobros = 0, pagos = 0, flujo = 0;
  };

  void Inicia(TCurrency saldoInicial);
  TLinea Linea(const std::string& tipo, TCurrency importe);
  // The figures the group footer prints; the group's collections and
  // payments restart afterwards.
  TLinea CierraGrupo();
  // The figures the summary prints.
  TLinea Total() const;

 private:
  TCurrency flujo_ = 0;
  TCurrency grupoCobros_ = 0, grupoPagos_ = 0, grupoFlujo_ = 0;
  TCurrency totalCobros_ = 0, totalPagos_ = 0;
};

}  // namespace quarix::app
