#include "app/data/indices_esquema.h"

#include "app/schemas/table_structures.h"
#include "engine/components/quarix_table.h"
#include "platform/db/field_defs.h"

namespace quarix::app {

std::vector<std::string> RestauraIndices(TQuarixTable& t, const TTableStructure& estructura) {
  // A look without taking the table first: a sound year opens without
  // waiting for another user.
  // Read from the file now: a repair since the last read may have lost them.
  t.IndexDefs().SetUpdated(false);
  t.IndexDefs().Update();
  std::vector<TQuarixTable::TIndexAddition> faltan;
  std::vector<std::string> nombres;
  for (const TIndexRow& i : estructura.Indexes) {
    if (i.Name.empty() || (i.Options & db::ixPrimary) != 0) continue;
    if (t.IndexDefs().IndexOf(i.Name) >= 0) continue;
    faltan.push_back({i.Name, i.Fields, i.Options});
    nombres.push_back(i.Name);
  }
  if (faltan.empty()) return {};
  const bool exclusiva = t.Exclusive();
  t.SetExclusive(true);
  try {
    t.AddIndexes(faltan);
  } catch (...) {
    t.SetExclusive(exclusiva);
    throw;
  }
  t.SetExclusive(exclusiva);
  return nombres;
}

std::vector<std::string> RestauraIndicesEjercicio(const std::string& carpeta) {
  std::vector<std::string> r;
  for (const TTableStructure& e : EmpresaTables()) {
    TQuarixTable t;
    t.SetDatabaseName(carpeta);
    t.SetTableName(e.Name);
    try {
      if (!t.Exists()) continue;
      const std::vector<std::string> nombres = RestauraIndices(t, e);
      if (nombres.empty()) continue;
      std::string linea = e.Name + ":";
      for (std::size_t i = 0; i < nombres.size(); ++i) linea += (i == 0 ? " " : ", ") + nombres[i];
      r.push_back(linea);
    } catch (const std::exception&) {
      // The opening that follows names the table and the engine's reason.
    }
  }
  return r;
}

std::string AvisoIndicesRestaurados(const std::vector<std::string>& tablas) {
  std::string texto =
      "Las tablas del ejercicio no tenían todos sus índices (los pierde, por ejemplo, una tabla "
      "reparada cuyo fichero de índices hubo que crear de nuevo). Se han creado otra vez:";
  for (const std::string& t : tablas) texto += "\n" + t;
  return texto;
}

}  // namespace quarix::app
