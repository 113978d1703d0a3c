/*
 * Sets a closed table on Diario in the session and database of the shared book table. Stored
 * fields come first, then the two client lookups, and last the display format.
 */
#include "app/books/mayor/diario_mayor.h"

#include "app/data/campos_persistentes.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"

namespace quarix::app {

void PreparaDiarioMayor(TQuarixTable& t, db::TComponent& campos, const std::string& indice) {
  t.SetSessionName(DM->Diario.SessionName());
  t.SetDatabaseName(DM->Diario.DatabaseName());
  t.SetTableName("Diario");
  t.SetIndexName(indice);
  CamposDeLaTabla(campos, t);
  CampoBusqueda(campos, t, "NombreCliente", 45, &DM->ConsultaClientes, "CODIGO", "NOMBRE",
                "Cliente");
  CampoBusqueda(campos, t, "NifCliente", 15, &DM->ConsultaClientes, "CODIGO", "NIF", "Cliente");
  // Runs last, since it reaches only fields that already exist.
  for (db::TField* f : t.Fields().List())
    if (f->DataType() == db::ftCurrency) f->SetDisplayFormat(DM->FormatoImporte);
}

}  // namespace quarix::app
