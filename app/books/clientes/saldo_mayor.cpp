/*
 * Carries the sum of the ledger forward in scaled currency units in a single pass, and gives back
 * a zeroed result for a closed table.
 */
#include "app/books/clientes/saldo_mayor.h"

#include "app/data/centimos.h"
#include "platform/db/field.h"

namespace quarix::app {

TResultadoSaldo CalculaSaldoMayor(db::TDataSet& mayor, const std::string& moneda) {
  TResultadoSaldo r;
  if (!mayor.Active()) return r;
  db::TField* total = mayor.FieldByName("Total");
  db::TField* saldo = mayor.FieldByName("SaldoMayor");
  const db::TBookmark aqui = mayor.GetBookmark();
  mayor.DisableControls();
  try {
    TCurrency suma = 0;
    for (mayor.First(); !mayor.Eof(); mayor.Next()) {
      ++r.filas;
      suma += total->AsCurrency().scaled;
      // Both sides are compared in cents but the unrounded sum is stored; a null balance is
      // written even when the sum is zero.
      if (!saldo->IsNull() &&
          Centimos(saldo->AsCurrency().scaled, moneda) == Centimos(suma, moneda))
        continue;
      mayor.Edit();
      saldo->SetAsCurrency(db::Currency{suma});
      mayor.Post();
      ++r.escritas;
    }
    r.saldo = suma;
    if (!aqui.empty() && mayor.BookmarkValid(aqui)) mayor.GotoBookmark(aqui);
  } catch (...) {
    // A failed Post can leave the row in edit, so it is cancelled before the controls wake.
    if (mayor.State() == db::dsEdit) mayor.Cancel();
    mayor.EnableControls();
    throw;
  }
  mayor.EnableControls();
  return r;
}

}  // namespace quarix::app
