// quintaral-datos: makes a default data root, optionally with the example
// company and one fiscal year, for a first start, tests and screenshots.
//
//   quintaral-datos CARPETA [--ejemplo [AÑO]]
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_services.h"

namespace {

int Uso() {
  std::fprintf(stderr, "Uso: quintaral-datos CARPETA [--ejemplo [AÑO]]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quarix;
  QCoreApplication app(argc, argv);
  if (argc < 2) return Uso();
  const std::string carpeta = argv[1];
  bool ejemplo = false;
  int ano = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--ejemplo") {
      ejemplo = true;
    } else if (ejemplo && ano == 0 && a.find_first_not_of("0123456789") == std::string::npos &&
               a.size() == 4) {
      ano = std::atoi(a.c_str());
    } else {
      return Uso();
    }
  }
  // Without windows every message goes to the error output.
  SetMessageBoxHandler([](const TMessageBoxRequest& r) {
    std::fprintf(stderr, "%s: %s\n", r.caption.toUtf8().constData(), r.text.toUtf8().constData());
    return mrOk;
  });
  const TDateTime hoy = Today();
  if (ano == 0) {
    int m = 0, d = 0;
    TryDecodeDate(hoy, ano, m, d);
  }
  InitializeComponents();
  int resultado = 0;
  try {
    app::GeneraRaizDatos(carpeta, hoy);
    if (ejemplo) {
      app::TDM dm;
      dm.DataModuleCreate(carpeta);
      if (!app::CreaEmpresaEjemplo(dm, ano)) resultado = 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    resultado = 1;
  }
  FinalizeComponents();
  return resultado;
}
