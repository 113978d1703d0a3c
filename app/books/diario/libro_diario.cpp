/*
 * Reads and changes the company's book data: it adds up what an invoice has collected, undoes a
 * generated income and loads the VAT class descriptions. Deleting a generated income calls the
 * lowering of its batch inside its own transaction, so batch, client entry and book row change
 * together. The reading functions use components of their own, leaving the position of the shared
 * tables alone.
 */
#include "app/books/diario/libro_diario.h"

#include "app/data/funciones_ejercicio.h"
#include "app/data/tdm.h"
#include "engine/components/quarix_query.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"

namespace quarix::app {

TCurrency CobradoFactura(const std::string& cliente, const std::string& factura) {
  TQuarixQuery q;
  q.SetDatabaseName(DM->RutaEmpresa);
  q.SetSQL("SELECT SUM(IMPORTE) AS Total From COBROS Where CLIENTE=" + db::QuotedStr(cliente) +
           " AND FACTURA=" + db::QuotedStr(factura));
  q.Open();
  const db::TField* f = q.FieldByName("Total");
  // SUM over no rows still answers one row, holding null, so the null test is what gives 0 for an
  // invoice without collections.
  const TCurrency r = (q.IsEmpty() || f->IsNull()) ? 0 : f->AsCurrency().scaled;
  q.Close();
  return r;
}

bool RebajaIngresoAutomatico(double codigo, double total) {
  TQuarixTable& ingresos = DM->Ingresos;
  if (!ingresos.Active()) ingresos.Open();
  // The batch is looked for over every activity, whatever filter is on.
  const bool filtrado = ingresos.Filtered();
  ingresos.SetFilteredProperty(false);
  bool hallado = ingresos.Locate("Codigo", db::Variant(codigo), 0);
  if (hallado) {
    ingresos.Edit();
    const double importe = ingresos.FieldByName("Importe")->AsFloat();
    // A batch of 1200.00 that loses a row of 100.00 is stored as 1100.00.
    ingresos.FieldByName("Importe")->SetAsFloat(DM->Redondea(importe - total));
    ingresos.Post();
  }
  ingresos.SetFilteredProperty(filtrado);
  return hallado;
}

// Deletes the current row of DM->Diario, so the caller must stand on it and pass that row's
// values. A missing batch does not stop the deletion; it only makes the answer false. With an
// empty client no entry is notified.
bool EliminaIngresoGenerado(double codigo, double total, const std::string& cliente,
                            TDateTime fecha) {
  TQuarixTable& ingresos = DM->Ingresos;
  TQuarixDatabaseExt& base = DM->DBEmpresa;
  bool hallado = false;
  base.StartTransaction();
  try {
    hallado = RebajaIngresoAutomatico(codigo, total);
    if (!cliente.empty()) NotificaApunte(cliente, fecha, -total);
    DM->Diario.Delete();
    base.Commit();
  } catch (...) {
    base.Rollback();
    // The component still holds the lowered amount it posted.
    try {
      if (ingresos.Active()) {
        if (ingresos.State() != db::dsBrowse) ingresos.Cancel();
        ingresos.Refresh();
      }
      // A failure while reloading is swallowed, so that the caller receives the error that caused
      // the rollback.
      DM->Diario.Refresh();
    } catch (...) {
    }
    throw;
  }
  return hallado;
}

// Should a code appear twice, the later row's description stays.
std::map<int, std::string> DescripcionesClasesIVA() {
  std::map<int, std::string> r;
  TQuarixTable t;
  t.SetSessionName(DM->ClasesIVa.SessionName());
  t.SetDatabaseName(DM->ClasesIVa.DatabaseName());
  t.SetTableName(DM->ClasesIVa.TableName());
  t.Open();
  for (t.First(); !t.Eof(); t.Next())
    r[t.FieldByName("Codigo")->AsInteger()] = t.FieldByName("Descripcion")->AsString();
  t.Close();
  return r;
}

}  // namespace quarix::app
