/*
 * Writes amortization and stock rows straight into the tables of the company folder the data
 * module points to. Each writer opens a table component of its own, posts one row and closes it,
 * then may refresh the data module's matching table so that it sees the new values.
 */
#include "filas_impuestos.h"

#include <string>

#include "app/data/tdm.h"
#include "engine/components/quarix_table.h"
#include "platform/db/field.h"

namespace quarix::app::prueba {

namespace {

// A table that is closed, or in the middle of an edit or insert, is left as it is.
void Refresca(TQuarixTable& t) {
  if (t.Active() && t.State() == db::dsBrowse) t.Refresh();
}

}  // namespace

void AnadeAmortizacion(TDM& dm, const TFilaAmortizacion& fila) {
  TQuarixTable t;
  t.SetDatabaseName(dm.RutaEmpresa);
  t.SetTableName("Amortizaciones");
  t.Open();
  t.Append();
  t.FieldByName("Codigo")->SetAsFloat(fila.codigo);
  t.FieldByName("Actividad")->SetAsInteger(fila.actividad);
  t.FieldByName("Ano")->SetAsInteger(fila.ano);
  t.FieldByName("Dias")->SetAsInteger(fila.dias);
  t.FieldByName("Porcentaje")->SetAsFloat(fila.porcentaje);
  t.FieldByName("Importe")->SetAsFloat(fila.importe);
  t.FieldByName("Acumulado")->SetAsFloat(fila.acumulado);
  for (int q = 0; q < 4; ++q) {
    const std::string n = std::to_string(q + 1);
    t.FieldByName("A" + n + "T")->SetAsFloat(fila.trimestres[q]);
    t.FieldByName("D" + n + "T")->SetAsInteger(fila.diasTrimestre[q]);
  }
  t.Post();
  t.Close();
  Refresca(dm.Amortizaciones);
}

void FijaExistencias(TDM& dm, int actividad, const TExistencias& e, bool refresca) {
  // Activity 1 uses the plain column names and the others append their number: the second quarter
  // is "A2T" for activity 1 and "A2T3" for activity 3.
  const std::string s = actividad == 1 ? "" : std::to_string(actividad);
  TQuarixTable t;
  t.SetDatabaseName(dm.RutaEmpresa);
  t.SetTableName("Existencias");
  t.Open();
  // The first call creates the row and later ones edit it, so the columns of other activities keep
  // their values.
  if (t.IsEmpty())
    t.Append();
  else
    t.Edit();
  t.FieldByName("Criterio" + s)->SetAsInteger(e.criterio);
  t.FieldByName("Iniciales" + s)->SetAsFloat(e.iniciales);
  for (int q = 0; q < 3; ++q)
    t.FieldByName("A" + std::to_string(q + 1) + "T" + s)->SetAsFloat(e.trimestres[q]);
  t.FieldByName("Finales" + s)->SetAsFloat(e.finales);
  t.Post();
  t.Close();
  if (refresca) Refresca(dm.Existencias);
}

}  // namespace quarix::app::prueba
