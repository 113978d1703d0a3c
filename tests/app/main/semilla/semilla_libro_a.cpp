// quintaral-semilla-libro-a: a data root with the company of book A, the
// returns' shared worked book, and its year with every row loaded, for the
// tests that start the whole program on it.
//
//   quintaral-semilla-libro-a CARPETA [AÑO]
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_services.h"
#include "tests/app/taxes/support/libro_a.h"

int main(int argc, char** argv) {
  using namespace quarix;
  QCoreApplication app(argc, argv);
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "Uso: quintaral-semilla-libro-a CARPETA [AÑO]\n");
    return 2;
  }
  const std::string carpeta = argv[1];
  const int ano = argc == 3 ? std::atoi(argv[2]) : 2012;
  // A message means a step failed: it is shown and the program fails.
  bool mensaje = false;
  SetMessageBoxHandler([&mensaje](const TMessageBoxRequest& r) {
    std::fprintf(stderr, "%s: %s\n", r.caption.toUtf8().constData(), r.text.toUtf8().constData());
    mensaje = true;
    return mrOk;
  });
  InitializeComponents();
  int resultado = 0;
  try {
    app::GeneraRaizDatos(carpeta, Today());
    app::TDM dm;
    dm.DataModuleCreate(carpeta);
    const int filas = app::prueba::CargaLibroA(dm, ano);
    dm.CierraEmpresa();
    std::printf("%s %d: %d apuntes\n", app::prueba::kEmpresaLibroA, ano, filas);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    resultado = 1;
  }
  FinalizeComponents();
  return mensaje ? 1 : resultado;
}
