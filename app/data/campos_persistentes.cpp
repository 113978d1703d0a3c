/*
 * Builds dataset fields in code so that looked-up columns can stand beside stored ones. The two
 * single-field builders set a field up fully and attach it to its dataset last; the two table-wide
 * helpers call them column by column, one asking the table itself for its columns and the other
 * reading the declared structure.
 */
#include "app/data/campos_persistentes.h"

#include <vector>

#include "app/data/tdm.h"
#include "app/schemas/table_structures.h"

namespace quarix::app {

db::TField* CampoPersistente(db::TComponent& dueno, db::TDataSet& t, const std::string& nombre,
                             db::TFieldType tipo, int tamano) {
  db::TField* f = db::CreateFieldForType(tipo, &dueno);
  f->SetFieldName(nombre);
  // A size of 0 leaves the field with the size its type was created with.
  if (tamano > 0) f->SetSize(tamano);
  f->SetDataSet(&t);
  return f;
}

db::TField* CampoBusqueda(db::TComponent& dueno, db::TDataSet& t, const std::string& nombre,
                          int tamano, db::TDataSet* origen, const std::string& clave,
                          const std::string& resultado, const std::string& campoClave) {
  db::TField* f = db::CreateFieldForType(db::ftString, &dueno);
  f->SetFieldName(nombre);
  f->SetSize(tamano);
  f->SetFieldKind(db::fkLookup);
  f->SetLookupDataSet(origen);
  f->SetLookupKeyFields(clave);
  f->SetLookupResultField(resultado);
  f->SetKeyFields(campoClave);
  f->SetDataSet(&t);
  return f;
}

void CamposDeLaTabla(db::TComponent& dueno, db::TDataSet& t) {
  struct TDef {
    std::string nombre;
    db::TFieldType tipo;
    int tamano;
  };
  // Name, type and size are copied out while the table is open, so the second loop needs nothing
  // from the field objects the open table listed.
  std::vector<TDef> defs;
  t.Open();
  for (db::TField* f : t.Fields().List())
    defs.push_back({f->FieldName(), f->DataType(), f->Size()});
  t.Close();
  for (const TDef& d : defs) CampoPersistente(dueno, t, d.nombre, d.tipo, d.tamano);
}

void CamposDiarioConNombres(db::TComponent& dueno, db::TDataSet& diario) {
  // Non-text columns pass 0, which CampoPersistente takes as no size to set.
  for (const TFieldRow& r : FindTableStructure(EmpresaTables(), "Diario")->Fields)
    CampoPersistente(dueno, diario, r.Name, r.DataType, r.DataType == db::ftString ? r.Size : 0);
  // The lookups keep the addresses of the global data module's queries, so DM must exist before
  // this is called.
  CampoBusqueda(dueno, diario, "NombreCliente", 40, &DM->ConsultaClientes, "CODIGO", "NOMBRE",
                "Cliente");
  CampoBusqueda(dueno, diario, "NifCliente", 20, &DM->ConsultaClientes, "CODIGO", "NIF", "Cliente");
  CampoBusqueda(dueno, diario, "NombreGasto", 40, &DM->ConsultaConceptos, "Codigo", "Descripcion",
                "TipoGasto");
}

}  // namespace quarix::app
