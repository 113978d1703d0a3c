// The generated data root of the backup tests: the example company in two
// years, both closed (a copy needs exclusive access), and a folder for the
// copies.
#pragma once

#include "app/backup/archivo_zip.h"
#include "app/backup/copia_seguridad.h"
#include "app/data/acceso_exclusivo.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app::prueba {

// Builds the fixture that backup tests derive from: it adds the 2023 year and an empty destination
// folder to the shared data root, without opening a year. A test calls Copia to write an archive
// of both years, then Filas and UltimaCopia to read what the database holds afterwards.
inline bool BuscaAno(TQuarixTable& t, const std::string& ano) {
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName("EMPRESA")->AsString() == kEmpresaEjemplo &&
        t.FieldByName("EJERCICIO")->AsString() == ano)
      return true;
  return false;
}

class RaizCopia : public RaizPrueba {
 protected:
  RaizCopia() : RaizPrueba({.abreEjercicio = false}) {}
  void SetUp() override {
    RaizPrueba::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the code below would go on with a root that is not ready.
    if (HasFatalFailure()) return;
    destino = folder.path() + "/Copias";
    fs::create_directories(destino);
    ASSERT_TRUE(dm->CreaEjercicio(kEmpresaEjemplo, 2023, "EUR", Fecha(2023, 1, 1),
                                  Fecha(2023, 12, 31), false));
  }
  void TearDown() override {
    // The hooks are global to the program; one left set would act on the copies of the next test.
    SetGanchoTrasEscribirZip(nullptr);
    SetGanchoEscrituraExtraccion(nullptr);
    RaizPrueba::TearDown();
  }
  TIndiceCopia Seleccion() { return {{kEmpresaEjemplo, {{"2023", "EUR"}, {"2024", "EUR"}}}}; }
  void Copia(const std::string& ruta, const std::string& clave = "") {
    // The guard has to live until RealizaCopia returns, since the copy takes it as proof of
    // exclusive access.
    TExclusividad g;
    ASSERT_TRUE(AccesoExclusivo(&g));
    TOpcionesCopia op;
    op.ruta = ruta;
    op.clave = clave;
    RealizaCopia(g, Seleccion(), op);
  }
  int Filas(const std::string& tabla) {
    // The system tables are closed while this separate table object reads the same folder, and
    // reopened before returning.
    dm->CierraSistema();
    TQuarixTable t;
    t.SetDatabaseName(raiz + "/General");
    t.SetTableName(tabla);
    t.Open();
    int n = 0;
    for (t.First(); !t.Eof(); t.Next()) ++n;
    t.Close();
    dm->AbreSistema(dm->RutaGeneral);
    return n;
  }
  TDateTime UltimaCopia() {
    dm->Configu.Refresh();
    return dm->Configu.FieldByName("UltimaCopiaSeguridad")->AsDateTime();
  }

  std::string destino;
};

}  // namespace quarix::app::prueba
