// A generated data root with the example company, its data module open on
// the company's year 2024 and "now" fixed by the test (17/05/2024 12:00).
// The books, the returns and the shell's own tests build on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/core/temp_folder.h"
#include "platform/db/field.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"
#include "support/raiz_generada.h"
#include "tests/support/aplicacion_prueba.h"

namespace quarix::app::prueba {

namespace fs = std::filesystem;

inline std::string Lee(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
inline void Escribe(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}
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
  std::map<std::string, std::string> r;
  for (const auto& e : fs::recursive_directory_iterator(raiz))
    if (e.is_regular_file()) r[fs::relative(e.path(), raiz).string()] = Lee(e.path());
  return r;
}
inline bool Busca(TQuarixTable& t, const std::string& campo, const std::string& valor) {
  for (t.First(); !t.Eof(); t.Next())
    if (t.FieldByName(campo)->AsString() == valor) return true;
  return false;
}
inline std::string Q(const std::string& s) { return "'" + s + "'"; }

class RaizPrueba : public ::testing::Test {
 protected:
  // A fixture that must find the year closed (exclusive work on the root)
  // passes false.
  explicit RaizPrueba(bool abreEjercicio = true) : abreEjercicio_(abreEjercicio) {}

  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    AseguraAplicacion();
    InitializeComponents();
    TSystemServices s;
    ahora = Fecha(2024, 5, 17) + 0.5;
    s.now = [this] { return ahora; };
    s.beep = [] {};
    s.user_name = [] { return QStringLiteral("pepe"); };
    s.computer_name = [] { return QStringLiteral("EQUIPO1"); };
    previous = SetSystemServices(s);
    raiz = folder.path() + "/Datos";
    GeneraRaizDatos(raiz, Fecha(2024, 5, 17));
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz);
    ASSERT_TRUE(CreaEmpresaEjemplo(*dm, 2024));
    if (abreEjercicio_) {
      ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
    }
  }
  void TearDown() override {
    dm.reset();
    SetSystemServices(previous);
    FinalizeComponents();
  }
  fs::path Ano(const std::string& a) const {
    return fs::path(raiz) / "Empresas" / kEmpresaEjemplo / ("Ejercicio" + a);
  }
  // Adds a year of the example company (closing the open one first) and
  // opens it; "PTA" makes a peseta year.
  void AbreOtroAno(int ano, const std::string& moneda = "EUR") {
    dm->CierraEmpresa();
    ASSERT_TRUE(dm->CreaEjercicio(kEmpresaEjemplo, ano, moneda, Fecha(ano, 1, 1),
                                  Fecha(ano, 12, 31), false));
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, std::to_string(ano)));
  }

  TDateTime ahora = 0;
  TempFolder folder;
  TSystemServices previous;
  std::string raiz;
  std::unique_ptr<TDM> dm;

 private:
  bool abreEjercicio_;
};

}  // namespace quarix::app::prueba
