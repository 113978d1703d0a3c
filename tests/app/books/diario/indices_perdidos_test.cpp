// A year whose book lost its index file: Repara makes an empty one again
// and keeps the rows with the primary index alone. Opening the year puts
// back the indexes the program declares for its tables, says so, and the
// books browser shows the book in date order again.
#include <QCoreApplication>
#include <algorithm>

#include "app/books/diario/form_diario.h"
#include "app/data/empresa_ejemplo.h"
#include "app/schemas/table_structures.h"
#include "engine/components/quarix_table.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/raiz_prueba.h"
#include "tests/support/tabla_danada.h"

namespace quarix::app {
namespace {

class IndicesPerdidos : public prueba::RaizPrueba {
 protected:
  void SetUp() override {
    RaizPrueba::SetUp();
    prueba::CargaEjemplo2024(*dm);
    carpeta = dm->RutaEmpresa;
    dm->CierraEmpresa();
    // Repara works on closed tables only.
    informe = prueba::VaciaIndicesYRepara(carpeta, "Diario");
  }
  // The index names the book's file holds now.
  std::vector<std::string> IndicesDelLibro() {
    TQuarixTable t;
    t.SetDatabaseName(carpeta);
    t.SetTableName("Diario");
    t.IndexDefs().Update();
    std::vector<std::string> r;
    for (int i = 0; i < t.IndexDefs().Count(); ++i) r.push_back(t.IndexDefs().Items(i)->Name());
    return r;
  }
  std::string carpeta;
  std::vector<std::string> informe;
};

const QString kRestaurados = QStringLiteral(
    "Las tablas del ejercicio no tenían todos sus índices (los pierde, por ejemplo, una tabla "
    "reparada cuyo fichero de índices hubo que crear de nuevo). Se han creado otra vez:\n"
    "Diario: TIPOGASTO, CODIGOINGRESO, FECHA, CLIENTE, TipoFecha, Factura");

TEST_F(IndicesPerdidos, TheYearOpensWithItsIndexesBackAndTheBrowserInDateOrder) {
  // What the repair left: the primary index only.
  ASSERT_EQ(IndicesDelLibro().size(), 1u);

  script.AnswerMessage(QStringLiteral("Atención:"), kRestaurados, mrOk);
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
  EXPECT_EQ(dm->EjercicioActivo, "2024");
  const std::vector<std::string> indices = IndicesDelLibro();
  for (const TIndexRow& i : FindTableStructure(EmpresaTables(), "Diario")->Indexes)
    if (!i.Name.empty())
      EXPECT_NE(std::find(indices.begin(), indices.end(), i.Name), indices.end()) << i.Name;

  auto* ventana = new TFormDiario;
  ventana->resize(1000, 700);
  ventana->show();
  TQuarixTable& d = dm->Diario;
  EXPECT_EQ(d.IndexName(), "FECHA");
  for (int pagina : {TFormDiario::kIngresos, TFormDiario::kGastos}) {
    ventana->MuestraPagina(pagina);
    int filas = 0;
    double anterior = 0;
    for (d.First(); !d.Eof(); d.Next(), ++filas) {
      const double fecha = d.FieldByName("Fecha")->AsDateTime();
      EXPECT_GE(fecha, anterior) << d.FieldByName("Factura")->AsString();
      anterior = fecha;
    }
    EXPECT_GT(filas, 1);
  }
  ventana->Close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(d.RecordCount(), 42);

  // Mended once: the next opening has nothing to say.
  dm->CierraEmpresa();
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
}

TEST_F(IndicesPerdidos, AYearThatCannotBeMendedNowStaysClosedAndUnnamed) {
  // Another user has the book open: its indexes cannot be added now.
  TQuarixTable otro;
  otro.SetDatabaseName(carpeta);
  otro.SetTableName("Diario");
  otro.Open();
  script.AnswerMessage(QStringLiteral("Error"), QString(), mrOk);
  EXPECT_FALSE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
  EXPECT_FALSE(dm->EmpresaAbierta);
  // The title bar and the reorganisation read these: nothing is open.
  EXPECT_EQ(dm->EmpresaActiva, "");
  EXPECT_EQ(dm->EjercicioActivo, "");
  otro.Close();

  script.AnswerMessage(QStringLiteral("Atención:"), kRestaurados, mrOk);
  EXPECT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
}

}  // namespace
}  // namespace quarix::app
