/*
 * Numbers new income batches and deletes a batch with its book rows. BorraLote opens its own
 * cursor on Diario, starts the transaction and hands the cursor to BorraApuntes, which removes the
 * rows one by one; the batch row goes last, then the commit.
 */
#include "app/books/ingresos/lotes_ingresos.h"

#include <algorithm>

#include "app/data/funciones_ejercicio.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/db/variant.h"

namespace quarix::app {

namespace {

void SobreLaMisma(TQuarixTable& t, const TQuarixTable& modelo, const char* tabla) {
  t.SetSessionName(modelo.SessionName());
  t.SetDatabaseName(modelo.DatabaseName());
  t.SetTableName(tabla);
}

}  // namespace

double TLotesIngresos::SiguienteCodigo() const {
  TQuarixTable t;
  SobreLaMisma(t, dm_.Ingresos, "IngresosAut");
  t.Open();
  double mayor = 0;
  // The primary index orders by number: the last row holds the highest.
  if (!t.IsEmpty()) {
    t.Last();
    // With 7 as the highest number the answer is 8; an empty table leaves mayor at 0 and gives 1.
    mayor = std::max(mayor, t.FieldByName("Codigo")->AsFloat());
  }
  t.Close();
  return mayor + 1;
}

int TLotesIngresos::BorraApuntes(TQuarixTable& apuntes, double codigo) {
  if (codigo <= 0) return 0;
  int borrados = 0;
  apuntes.SetRange({db::Variant(codigo)}, {db::Variant(codigo)});
  try {
    apuntes.First();
    while (!apuntes.Eof()) {
      if (apuntes.FieldByName("CodigoIngreso")->AsFloat() != codigo) {
        apuntes.Next();
        continue;
      }
      // Read before Delete, while the row is still the current one.
      NotificaApunte(apuntes.FieldByName("Cliente")->AsString(),
                     apuntes.FieldByName("Fecha")->AsDateTime(),
                     apuntes.FieldByName("Total")->AsFloat());
      // No Next here: after a deletion the cursor already stands on the following row, and a
      // further step would skip it.
      apuntes.Delete();
      ++borrados;
    }
  } catch (...) {
    apuntes.CancelRange();
    throw;
  }
  apuntes.CancelRange();
  return borrados;
}

int TLotesIngresos::BorraLote(TQuarixTable& lotes) const {
  // Kept in a local because the row is gone after lotes.Delete(), and the recovery below needs the
  // number to find it again.
  const double codigo = lotes.FieldByName("Codigo")->AsFloat();
  TQuarixTable apuntes;
  SobreLaMisma(apuntes, dm_.Diario, "Diario");
  apuntes.SetIndexName("CODIGOINGRESO");
  dm_.AsignaEventos(&apuntes);
  apuntes.Open();
  int borrados = 0;
  TQuarixDatabaseExt& base = dm_.DBEmpresa;
  base.StartTransaction();
  try {
    borrados = BorraApuntes(apuntes, codigo);
    lotes.Delete();
    base.Commit();
  } catch (...) {
    base.Rollback();
    // The batch row the component dropped is back in the file.
    try {
      lotes.Refresh();
      lotes.Locate("Codigo", db::Variant(codigo), 0);
    } catch (...) {
    }
    // Raises the first error again; one from the repositioning is swallowed above so that it
    // cannot replace it.
    throw;
  }
  apuntes.Close();
  return borrados;
}

}  // namespace quarix::app
