/*
 * Damages a closed table directly in its files and has the engine repair it, handing back the
 * lines of the repair log. PlanoDe first opens the table through the engine to learn its file
 * paths and record layout, then closes it. The bytes are then changed with Lee and Escribe, behind
 * the engine's back, and Repara opens the file exclusively. The order matters: the layout must be
 * read while the table is still sound.
 */
#include "tests/support/tabla_danada.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <stdexcept>

#include "engine/components/quarix_database.h"
#include "engine/components/quarix_table.h"
#include "engine/core/data_table.h"
#include "engine/core/storage/data_file.h"
#include "engine/cursor/data_cursor.h"

namespace quarix::app::prueba {

namespace {

namespace fs = std::filesystem;

std::string Lee(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) throw std::runtime_error("No se puede leer " + ruta);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Replaces the whole file; empty data leaves a file of zero length, which VaciaIndicesYRepara
// uses.
void Escribe(const std::string& ruta, const std::string& datos) {
  std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
  f.write(datos.data(), static_cast<std::streamsize>(datos.size()));
  if (!f) throw std::runtime_error("No se puede escribir " + ruta);
}

std::vector<std::string> Repara(const std::string& fichero) {
  std::vector<std::string> informe;
  TQuarixTable t;
  // The handler is set before the repair runs, or its lines would be lost.
  t.OnRepairLog = [&](db::TComponent*, const std::string& linea) { informe.push_back(linea); };
  t.SetTableName(fichero);
  t.SetExclusive(true);
  t.RepairTable(false);
  // A report is returned only if the table verifies afterwards; otherwise the caller gets an
  // exception.
  if (!t.VerifyTable()) throw std::runtime_error("La reparación no deja sana " + fichero);
  return informe;
}

}  // namespace

TPlano PlanoDe(const std::string& carpeta, const std::string& tabla,
               const std::vector<std::string>& campos) {
  TQuarixDatabase base;
  base.SetDatabaseName("Plano");
  base.SetDirectory(carpeta);
  base.Open();
  TPlano p;
  {
    // The inner block destroys the cursor before the database it works on is closed.
    TDataCursor c(*base.Handle());
    c.SetTableName(tabla);
    c.OpenCursor();
    // The engine's names are in its own code page; the folder's is ours.
    p.datos = carpeta + "/" + fs::path(c.Table().DataFileName()).filename().string();
    p.indices = carpeta + "/" + fs::path(c.Table().IndexFileName()).filename().string();
    p.primero = c.Table().DataFile().GetFirstBufferOffset();
    p.longitud = c.Table().GetRecordSize();
    for (const std::string& campo : campos)
      p.desplazamiento[campo] = c.FieldDescByName(campo).RecordOffset;
    c.CloseCursor(false);
  }
  base.Close();
  return p;
}

std::string DanaApunte(const std::string& carpeta, const std::string& factura,
                       const std::vector<std::string>& campos) {
  std::vector<std::string> todos = campos;
  // The invoice's offset is needed to find the row, even when the caller does not damage that
  // field.
  todos.push_back("Factura");
  const TPlano plano = PlanoDe(carpeta, "Diario", todos);
  std::string datos = Lee(plano.datos);
  // The record of the row, found by the invoice's bytes in its field.
  const std::string clave = factura + std::string(1, '\0');
  // Zero means not found, which needs the first record to start beyond offset 0. The scan does not
  // stop at a match, so the last of several rows with the same invoice is taken.
  std::size_t registro = 0;
  for (std::size_t r = plano.primero; r + plano.longitud <= datos.size(); r += plano.longitud)
    if (datos.compare(r + plano.desplazamiento.at("Factura") + 1, clave.size(), clave) == 0)
      registro = r;
  if (registro == 0) throw std::runtime_error("No hay ningún apunte con la factura " + factura);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const std::string& campo : campos) {
    // A flag byte precedes the value: a field at offset 20 has its flag at 20 and its double at 21
    // to 28. The fields named must therefore hold doubles, or the bytes of their neighbours are
    // overwritten.
    char* nulo = datos.data() + registro + plano.desplazamiento.at(campo);
    nulo[0] = 1;
    std::memcpy(nulo + 1, &nan, sizeof nan);
  }
  Escribe(plano.datos, datos);
  return plano.datos;
}

std::vector<std::string> DanaYReparaApunte(const std::string& carpeta, const std::string& factura,
                                           const std::vector<std::string>& campos) {
  return Repara(DanaApunte(carpeta, factura, campos));
}

std::vector<std::string> VaciaIndicesYRepara(const std::string& carpeta, const std::string& tabla) {
  // No field offsets are asked for, as the file paths are enough here.
  const TPlano plano = PlanoDe(carpeta, tabla, {});
  Escribe(plano.indices, std::string());
  return Repara(plano.datos);
}

}  // namespace quarix::app::prueba
