// Shows the entry form over the sample year until it is closed, for the
// picture the tests take under Xvfb (scripts/ui_screenshot.sh). The
// argument is the concept of the new row: "IE" (an income with VAT, the
// full height, the default) or "SS" (Social Security, without VAT, the
// reduced height).
#include <QApplication>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "app/books/facturas/form_edit_facturas.h"
#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/common/ventanas_registradas.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "platform/db/field.h"
#include "platform/ui/application.h"
#include "platform/ui/system_services.h"
#include "tests/app/books/support/libro_prueba.h"

using namespace quarix;
using namespace quarix::app;

int main(int argc, char** argv) {
  QApplication aplicacion(argc, argv);
  TApplication::Initialize();
  TApplication::ApplyFixedFormats();
  const std::string concepto = argc > 1 ? argv[1] : "IE";
  QTemporaryDir carpeta;
  if (!carpeta.isValid()) return 2;
  const std::string raiz = carpeta.filePath(QStringLiteral("Datos")).toStdString();
  TDateTime hoy = 0;
  TryEncodeDate(2024, 5, 17, hoy);
  // A day of the sample year, as the tests' own.
  TSystemServices servicios;
  servicios.now = [hoy] { return hoy + 0.5; };
  SetSystemServices(servicios);
  InitializeComponents();
  int rc = 0;
  {
    GeneraRaizDatos(raiz, hoy);
    TDM dm;
    dm.DataModuleCreate(raiz);
    if (!CreaEmpresaEjemplo(dm, 2024) || !dm.AbreEmpresa(kEmpresaEjemplo, "2024")) return 3;
    prueba::CargaEjemplo2024(dm);
    dm.Diario.Append();
    dm.Diario.FieldByName("Tipo")->SetAsString(concepto == "IE" ? "I" : "G");
    auto formulario = std::make_unique<TFormEditFacturas>();
    formulario->setProperty(kPropAlta, true);
    formulario->show();
    dm.Diario.FieldByName("TipoGasto")->SetAsString(concepto);
    formulario->SalidaConcepto();
    rc = aplicacion.exec();
    formulario.reset();
    if (dm.Diario.State() != db::dsBrowse) dm.Diario.Cancel();
  }
  FinalizeComponents();
  return rc;
}
