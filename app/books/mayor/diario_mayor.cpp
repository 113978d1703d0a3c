#include "app/books/mayor/diario_mayor.h"

#include <tuple>
#include <vector>

#include "app/data/tdm.h"
#include "platform/db/field.h"

namespace quarix::app {

void PreparaDiarioMayor(TQuarixTable& t, db::TComponent& campos, const std::string& indice) {
  t.SetSessionName(DM->Diario.SessionName());
  t.SetDatabaseName(DM->Diario.DatabaseName());
  t.SetTableName("Diario");
  t.SetIndexName(indice);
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
  for (auto [nombre, resultado, tamano] :
       {std::tuple{"NombreCliente", "NOMBRE", 45}, std::tuple{"NifCliente", "NIF", 15}}) {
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
  for (db::TField* f : t.Fields().List())
    if (f->DataType() == db::ftCurrency) f->SetDisplayFormat(DM->FormatoImporte);
}

}  // namespace quarix::app
