// The reorganisation on a generated data root with the example company open.
#include "app/upkeep/form_indexar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ui/message_box.h"
#include "tests/app/upkeep/form_indexar_fixture.h"
#include "tests/support/capturas.h"
#include "tests/support/tabla_danada.h"
#include "tools/files/traduccion_informe.h"

namespace fs = std::filesystem;

namespace quarix::app {
namespace {

TEST_F(FormIndexarTest, ADamagedTableIsRepairedAndTheVatClassesAreReviewed) {
  ASSERT_NO_FATAL_FAILURE(DanaIndiceDiario());
  TFormIndexar f;
  script.AnswerMessage("Atención:", "R E P A R A : Diario", mrOk);
  script.AnswerMessage("Atención:", "", mrOk);
  EXPECT_TRUE(f.ReindexaFicheros());
  EXPECT_TRUE(dm->EmpresaAbierta);
  // The user learns which table was mended, where, and what the repair did
  // to it, in Spanish.
  const QStringList shown = script.Shown();
  ASSERT_GE(shown.size(), 2);
  const QString mended = shown[1];
  EXPECT_TRUE(mended.startsWith("Atención: | Se ha reparado la tabla «Diario» de la carpeta " +
                                QString::fromStdString(ano) + ".\n\n"))
      << mended.toStdString();
  EXPECT_TRUE(mended.contains("Índices no válidos corregidos") ||
              mended.contains("Los índices no concuerdan"))
      << mended.toStdString();
  EXPECT_FALSE(mended.contains("Repair of table")) << mended.toStdString();
  // The engine's copies of the rewritten files do not stay behind.
  for (const std::string& c : {raiz + "/General", raiz + "/Backup", raiz + "/Empresa", ano})
    for (const auto& e : fs::directory_iterator(c)) {
      const std::string ext = e.path().extension().string();
      EXPECT_TRUE(ext != ".dbk" && ext != ".ibk" && ext != ".bbk") << e.path();
    }
  EXPECT_EQ(Clases(), (std::vector<int>{5, 0}));
  dm->CierraEmpresa();
  dm->CierraSistema();
  for (const std::string& c : {raiz + "/General", raiz + "/Backup", raiz + "/Empresa", ano})
    for (const auto& e : fs::directory_iterator(c)) {
      if (e.path().extension() != ".dat") continue;
      TQuarixTable t;
      t.SetDatabaseName(c);
      t.SetTableName(e.path().stem().string());
      t.SetExclusive(true);
      EXPECT_TRUE(t.VerifyTable()) << e.path();
    }
}

TEST_F(FormIndexarTest, AnotherUserStopsItBeforeAnythingIsTouched) {
  // Another user's shared open of one system table.
  TQuarixTable otra;
  otra.SetDatabaseName(raiz + "/General");
  otra.SetTableName("Configu");
  otra.Open();
  TFormIndexar f;
  script.AnswerMessage("Atención:",
                       "Imposible abrir ficheros en modo exclusivo. Para realizar este proceso no "
                       "puede haber más usuarios trabajando con el programa.",
                       mrOk);
  EXPECT_FALSE(f.ReindexaFicheros());
  otra.Close();
}

// The book's index file emptied and repaired while another user held the
// book: the year did not open and the title named nothing. The
// reorganisation then reorganises that year and opens it, which puts the
// declared indexes back.
TEST_F(FormIndexarTest, AYearThatDidNotOpenForALostIndexIsMendedAndOpened) {
  dm->CierraEmpresa();
  prueba::VaciaIndicesYRepara(ano, "Diario");
  {
    TQuarixTable otra;
    otra.SetDatabaseName(ano);
    otra.SetTableName("Diario");
    otra.Open();
    script.AnswerMessage("Error", QString(), mrOk);
    EXPECT_FALSE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
    EXPECT_EQ(dm->EmpresaActiva, "");
    EXPECT_EQ(dm->EjercicioActivo, "");
  }
  TFormIndexar f;
  f.show();
  script.AnswerMessage("Atención:",
                       "Las tablas del ejercicio no tenían todos sus índices (los pierde, por "
                       "ejemplo, una tabla reparada cuyo fichero de índices hubo que crear de "
                       "nuevo). Se han creado otra vez:\nDiario: TIPOGASTO, CODIGOINGRESO, FECHA, "
                       "CLIENTE, TipoFecha, Factura",
                       mrOk);
  EXPECT_TRUE(f.ReindexaFicheros());
  EXPECT_TRUE(dm->EmpresaAbierta);
  EXPECT_EQ(dm->EjercicioActivo, "2024");
  EXPECT_EQ(dm->Diario.IndexName(), "Fecha");
  TQuarixTable d;
  d.SetDatabaseName(ano);
  d.SetTableName("Diario");
  d.IndexDefs().Update();
  for (const char* indice : {"FECHA", "CLIENTE", "TipoFecha", "Factura", "TIPOGASTO"})
    EXPECT_GE(d.IndexDefs().IndexOf(indice), 0) << indice;
}

}  // namespace
}  // namespace quarix::app

namespace quarix::app {
namespace {

// Garbage over the amounts of one book row: the reorganisation repairs the
// book and its box names the row as its user knows it (date, invoice), the
// fields it emptied, and leaves no copy of the rewritten files behind.
TEST_F(FormIndexarTest, ARepairedRowIsNamedByItsDateAndInvoice) {
  dm->Diario.Append();
  dm->Diario.FieldByName("Fecha")->SetAsDateTime(Fecha(2024, 10, 2));
  dm->Diario.FieldByName("TipoIVA")->SetAsString("S");
  dm->Diario.FieldByName("ClasedeIVA")->SetAsVariant(0);
  dm->Diario.FieldByName("Factura")->SetAsString("C-101");
  dm->Diario.FieldByName("Base1")->SetAsFloat(1000);
  dm->Diario.FieldByName("CuotaIVA1")->SetAsFloat(210);
  dm->Diario.FieldByName("Total")->SetAsFloat(1210);
  dm->Diario.Post();
  dm->CierraEmpresa();
  prueba::DanaApunte(ano, "C-101", {"Base1", "IVA1"});
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));

  TFormIndexar f;
  script.AnswerMessage("Atención:", "R E P A R A : Diario", mrOk);
  script.AnswerMessage("Atención:", "", mrOk);
  EXPECT_TRUE(f.ReindexaFicheros());
  const QStringList shown = script.Shown();
  ASSERT_GE(shown.size(), 2);
  const QString mended = shown[1];
  EXPECT_TRUE(mended.contains("los campos Base1, IVA1 se ponen a nulo")) << mended.toStdString();
  EXPECT_TRUE(mended.contains("Fecha 02/10/2024, Factura 'C-101'")) << mended.toStdString();
  EXPECT_FALSE(mended.contains(kSinTraducir)) << mended.toStdString();
  // The box itself, as the user sees it: the whole text, wrapped.
  const QString texto = mended.mid(mended.indexOf(" | ") + 3);
  MiraLaCaja(QStringLiteral("Atención:"), texto, TMsgDlgType::mtInformation,
             QStringLiteral("caja_reorganizacion_reparada.png"));
  for (const auto& e : fs::directory_iterator(ano)) {
    const std::string ext = e.path().extension().string();
    EXPECT_TRUE(ext != ".dbk" && ext != ".ibk" && ext != ".bbk") << e.path();
  }
}

}  // namespace
}  // namespace quarix::app
