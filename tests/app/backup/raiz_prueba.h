// A generated data root with the example company in two years, its data
// module open, and "now" fixed by the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "app/backup/archivo_zip.h"
#include "app/backup/copia_seguridad.h"
#include "app/data/acceso_exclusivo.h"
#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/core/temp_folder.h"
#include "platform/db/field.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"

namespace quarix::app::prueba {

namespace fs = std::filesystem;

// Provides the helpers and the fixture for tests that need a real data root on disk. SetUp fixes
// the system services, generates the root, opens the data module on it and creates the example
// company with 2024 and 2023; TearDown undoes this in reverse. The free functions read and write
// whole files, run shell commands and search tables, so that a test can change the root or an
// archive and compare the outcome. The clock, the paths and the data module are shared by the
// fixture's methods and the tests.
inline TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}
inline std::string Lee(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
// The temporary stream is destroyed at the end of the statement, so the contents are flushed and
// the file closed before the caller goes on.
inline void Escribe(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}
// Error output is merged into the returned text, so a failed assertion can print the reason. The
// exit code is stored only when the caller passes rc.
inline std::string Ejecuta(const std::string& orden, int* rc = nullptr) {
  std::string salida;
  FILE* f = ::popen((orden + " 2>&1").c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) salida.append(buf, n);
  const int r = ::pclose(f);
  if (rc) *rc = WEXITSTATUS(r);
  return salida;
}
// Every file under a folder with its contents.
inline std::map<std::string, std::string> Contenido(const fs::path& raiz) {
  // Keys are paths relative to the root, so the maps of two trees in different places compare
  // equal when their files do.
  std::map<std::string, std::string> r;
  for (const auto& e : fs::recursive_directory_iterator(raiz))
    if (e.is_regular_file()) r[fs::relative(e.path(), raiz).string()] = Lee(e.path());
  return r;
}
// Scans from the first record and stops on the match, leaving the cursor there for the caller to
// read or edit; without a match the table ends at Eof.
inline bool Busca(TQuarixTable& t, const std::string& campo, const std::string& valor) {
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName(campo)->AsString() == valor) return true;
  return false;
}
inline bool BuscaAno(TQuarixTable& t, const std::string& ano) {
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName("EMPRESA")->AsString() == kEmpresaEjemplo &&
        t.FieldByName("EJERCICIO")->AsString() == ano)
      return true;
  return false;
}
inline std::string Q(const std::string& s) { return "'" + s + "'"; }

class RaizPrueba : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    InitializeComponents();
    TSystemServices s;
    // A TDateTime counts days, so adding 0.5 makes it noon of that day.
    ahora = Fecha(2024, 5, 17) + 0.5;
    // The lambda reads the member at each call, so a test moves the clock by assigning to ahora.
    s.now = [this] { return ahora; };
    s.beep = [] {};
    s.user_name = [] { return QStringLiteral("pepe"); };
    s.computer_name = [] { return QStringLiteral("EQUIPO1"); };
    // The earlier services are kept because the lambdas capture this fixture and must not stay
    // installed after it is gone.
    previous = SetSystemServices(s);
    raiz = folder.path() + "/Datos";
    destino = folder.path() + "/Copias";
    fs::create_directories(destino);
    GeneraRaizDatos(raiz, Fecha(2024, 5, 17));
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz);
    ASSERT_TRUE(CreaEmpresaEjemplo(*dm, 2024));
    ASSERT_TRUE(dm->CreaEjercicio(kEmpresaEjemplo, 2023, "EUR", Fecha(2023, 1, 1),
                                  Fecha(2023, 12, 31), false));
  }
  void TearDown() override {
    SetGanchoTrasEscribirZip(nullptr);
    SetGanchoEscrituraExtraccion(nullptr);
    // The data module goes first, while the services and components it was created under are still
    // in place.
    dm.reset();
    SetSystemServices(previous);
    FinalizeComponents();
  }
  fs::path Ano(const std::string& a) {
    return fs::path(raiz) / "Empresas" / kEmpresaEjemplo / ("Ejercicio" + a);
  }
  TIndiceCopia Seleccion() { return {{kEmpresaEjemplo, {{"2023", "EUR"}, {"2024", "EUR"}}}}; }
  void Copia(const std::string& ruta, const std::string& clave = "") {
    TExclusividad g;
    // The assertion returns from Copia only; the calling test goes on unless it checks for the
    // failure.
    ASSERT_TRUE(AccesoExclusivo(&g));
    TOpcionesCopia op;
    op.ruta = ruta;
    op.clave = clave;
    RealizaCopia(g, Seleccion(), op);
  }
  int Filas(const std::string& tabla) {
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

  TDateTime ahora = 0;
  TempFolder folder;
  TSystemServices previous;
  std::string raiz, destino;
  std::unique_ptr<TDM> dm;
};

}  // namespace quarix::app::prueba
