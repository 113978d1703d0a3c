#include "app/books/diario/libro_diario.h"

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
    ingresos.FieldByName("Importe")->SetAsFloat(DM->Redondea(importe - total));
    ingresos.Post();
  }
  ingresos.SetFilteredProperty(filtrado);
  return hallado;
}

}  // namespace quarix::app
