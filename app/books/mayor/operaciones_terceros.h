// The operations with third parties above a threshold: the purchases and
// then the sales of each client or supplier code in a period, added up in
// one pass per code over the book on its client index, and one row of
// mod347 for each code whose total is above the threshold, compared in
// cents as model 347 declares them. The caller holds the mod347 hold.
#pragma once

#include <string>

#include "platform/db/date_time.h"

namespace quarix::app {

class TDM;

struct TParametrosTerceros {
  TDateTime desde = 0, hasta = 0;
  std::string desdeCodigo, hastaCodigo;
  double umbral = 3005.06;
  // Rows with a withholding count only when asked.
  bool incluirRetencion = false;
};

struct TResultadoTerceros {
  int compras = 0;  // rows of key 'A'
  int ventas = 0;   // rows of key 'B'
  int filas = 0;    // book rows walked
};

// Empties mod347 (the data module's Mod347) and fills it: suppliers 'A'
// first, then clients 'B', each in code order. The shared book table and
// the shared client table are given back their index, filter and row,
// also when an engine error ends the run (the error goes on to the caller).
TResultadoTerceros CalculaDatos(TDM& dm, const TParametrosTerceros& p);

}  // namespace quarix::app
