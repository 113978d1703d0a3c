/*
 * Points a table at the company's Diario, sets up its stored, calculated and lookup fields, and
 * opens it last, when they are all in place.
 */
#include "app/taxes/retenciones/diario_retenciones.h"

#include <string>

#include "app/data/campos_persistentes.h"
#include "app/data/importes_apunte.h"
#include "app/data/lineas_iva.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"

namespace quarix::app {

void PreparaDiarioRetenciones(TQuarixTable& t, db::TComponent& campos) {
  t.SetDatabaseName(DM->RutaEmpresa);
  t.SetTableName("Diario");
  t.SetIndexName("FECHA");
  // The stored fields are made persistent so that the derived ones can sit
  // beside them.
  CamposDeLaTabla(campos, t);
  for (const char* n : {"BaseTotal", "CuotaIVATotal", "CuotaRETotal"}) {
    db::TField* f = db::CreateFieldForType(db::ftFloat, &campos);
    f->SetFieldName(n);
    f->SetFieldKind(db::fkCalculated);
    f->SetDataSet(&t);
  }
  // Both lookups match the row's Cliente against CODIGO in ConsultaClientes and bring back NOMBRE
  // or NIF.
  CampoBusqueda(campos, t, "NombreCliente", 50, &DM->ConsultaClientes, "CODIGO", "NOMBRE",
                "Cliente");
  CampoBusqueda(campos, t, "NifCliente", 15, &DM->ConsultaClientes, "CODIGO", "NIF", "Cliente");
  t.OnCalcFields = [](db::TDataSet* d) { CalculaTotalesLineas(*d); };
  // The lookups read this shared query, so it is opened before the table, and left as it is when
  // already open.
  if (!DM->ConsultaClientes.Active()) DM->ConsultaClientes.Open();
  VigilaImportesLibro(t);
  t.Open();
}

}  // namespace quarix::app
