#include "app/taxes/retenciones/diario_retenciones.h"

#include <string>
#include <vector>

#include "app/data/tdm.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace {

double Suma(const db::TDataSet& d, const char* campo) {
  double s = 0;
  for (const char* n : {"1", "2", "3"}) s += d.FieldByName(std::string(campo) + n)->AsFloat();
  return s;
}

void Lookup(TQuarixTable& t, db::TComponent& campos, const char* nombre, const char* resultado,
            int tamano) {
  db::TField* f = db::CreateFieldForType(db::ftString, &campos);
  f->SetFieldName(nombre);
  f->SetSize(tamano);
  f->SetFieldKind(db::fkLookup);
  f->SetLookupDataSet(&DM->ConsultaClientes);
  f->SetLookupKeyFields("CODIGO");
  f->SetLookupResultField(resultado);
  f->SetKeyFields("Cliente");
  f->SetDataSet(&t);
}

}  // namespace

void PreparaDiarioRetenciones(TQuarixTable& t, db::TComponent& campos) {
  t.SetDatabaseName(DM->RutaEmpresa);
  t.SetTableName("Diario");
  t.SetIndexName("FECHA");
  // The stored fields are made persistent so that the derived ones can sit
  // beside them.
  struct TDef {
    std::string nombre;
    db::TFieldType tipo;
    int tamano;
  };
  std::vector<TDef> defs;
  t.Open();
  for (db::TField* f : t.Fields().List())
    defs.push_back({f->FieldName(), f->DataType(), f->Size()});
  t.Close();
  for (const TDef& d : defs) {
    db::TField* f = db::CreateFieldForType(d.tipo, &campos);
    f->SetFieldName(d.nombre);
    if (d.tamano > 0) f->SetSize(d.tamano);
    f->SetDataSet(&t);
  }
  for (const char* n : {"BaseTotal", "CuotaIVATotal", "CuotaRETotal"}) {
    db::TField* f = db::CreateFieldForType(db::ftFloat, &campos);
    f->SetFieldName(n);
    f->SetFieldKind(db::fkCalculated);
    f->SetDataSet(&t);
  }
  Lookup(t, campos, "NombreCliente", "NOMBRE", 50);
  Lookup(t, campos, "NifCliente", "NIF", 15);
  t.OnCalcFields = [](db::TDataSet* d) {
    d->FieldByName("BaseTotal")->SetAsFloat(Suma(*d, "Base"));
    d->FieldByName("CuotaIVATotal")->SetAsFloat(Suma(*d, "CuotaIVA"));
    d->FieldByName("CuotaRETotal")->SetAsFloat(Suma(*d, "CuotaRE"));
  };
  if (!DM->ConsultaClientes.Active()) DM->ConsultaClientes.Open();
  t.Open();
}

}  // namespace quarix::app
