// The running balance of a client's ledger: walking the rows in the order
// of the ledger table, each row's `SaldoMayor` becomes the sum of `Total`
// up to it. Each changed row is stored as the walk passes it, so no row is
// left in edit (and under the engine's record lock) once the walk ends, and
// a row whose stored balance already equals the new one to the cent is not
// written at all.
#pragma once

#include "platform/db/dataset.h"
#include "platform/db/rounding.h"

namespace quarix::app {

struct TResultadoSaldo {
  int filas = 0;        // rows walked
  int escritas = 0;     // rows whose balance was stored
  TCurrency saldo = 0;  // the balance after the last row
};

// Walks the dataset from its first row with its controls frozen and puts
// it back on the row it was on.
TResultadoSaldo CalculaSaldoMayor(db::TDataSet& mayor, const std::string& moneda);

}  // namespace quarix::app
