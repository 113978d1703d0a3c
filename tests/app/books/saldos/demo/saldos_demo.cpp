// The concept balance window over the sample year, on its monthly chart
// page, as a program of its own for the screenshot helper under Xvfb
// (scripts/ui_screenshot.sh). Its data root lives in a temporary folder
// that goes when the window is closed.
#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>
#include <memory>

#include "app/books/saldos/form_saldos.h"
#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "platform/db/field.h"
#include "platform/ui/application.h"
#include "tests/app/books/support/libro_prueba.h"

int main(int argc, char** argv) {
  using namespace quarix;
  using namespace quarix::app;
  QApplication aplicacion(argc, argv);
  TApplication::ApplyFixedFormats();
  QTemporaryDir carpeta;
  if (!carpeta.isValid()) return 1;
  InitializeComponents();
  int codigo = 1;
  {
    TDateTime hoy = 0;
    TryEncodeDate(2024, 5, 17, hoy);
    const std::string raiz = carpeta.filePath(QStringLiteral("Datos")).toStdString();
    GeneraRaizDatos(raiz, hoy);
    auto dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz);
    if (!CreaEmpresaEjemplo(*dm, 2024) || !dm->AbreEmpresa(kEmpresaEjemplo, "2024")) return 1;
    prueba::CargaEjemplo2024(*dm);
    {
      TFormSaldos ventana;
      ventana.Saldos().Tabla().Locate("Codigo", db::Variant(std::string("IE")), {});
      ventana.Paginas()->setCurrentIndex(TFormSaldosBase::kGraficosMensuales);
      ventana.resize(1000, 680);
      ventana.show();
      codigo = QApplication::exec();
    }
    dm.reset();
  }
  FinalizeComponents();
  return codigo;
}
