// The register of investment goods on the example company: deleting a good
// with its plan rows, the two check boxes and their filters, and "Añadir"
// through the notice.
#include "app/books/bienes/registro_bienes.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include "app/books/bienes/cuadro_amortizacion.h"
#include "app/books/bienes/form_aviso.h"
#include "app/books/bienes/form_bienes.h"
#include "app/books/bienes/form_edit_bienes.h"
#include "platform/db/format_settings.h"
#include "platform/ui/application.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_navigator.h"
#include "platform/ui/modal_dialog.h"
#include "platform/ui/testing/widget_driver.h"
#include "support/capturas.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using namespace prueba;

// Drives the register window over the shared tables of dm and checks both what its grids show and
// what stays stored. A test fills the tables with Bien, opens the window with Abre and then moves
// dm->Bienes, whose current row decides which plan the yearly grid shows. Answers to boxes and
// dialogs are queued in script before the action that raises them, and the action returns once
// they have been given. Filas counts plan rows through a table of its own, apart from the filters
// of the window.
class RegistroBienes : public RaizPrueba {
 protected:
  void SetUp() override {
    RaizPrueba::SetUp();
    if (HasFatalFailure()) return;
    // A box that no test has scripted becomes a failure with its caption and text, so an
    // unexpected message can't pass unnoticed.
    script.on_unscripted = [](const QString& caption, const QString& text) {
      ADD_FAILURE() << "Unanswered: " << caption.toStdString() << " | " << text.toStdString();
    };
  }
  void TearDown() override {
    // The window works on the tables of dm, so it goes before the base class takes its fixture
    // down. In a test that opened none the pointer is null and the delete does nothing.
    delete ventana;
    RaizPrueba::TearDown();
  }
  // A stored good with its generated plan.
  double Bien(const std::string& descripcion, double base, TDateTime fecha, double porcentaje,
              TDateTime baja = -1) {
    TQuarixTable& b = dm->Bienes;
    b.Append();
    b.FieldByName("Descripcion")->SetAsString(descripcion);
    b.FieldByName("Base")->SetAsFloat(base);
    b.FieldByName("FechaInicio")->SetAsDateTime(fecha);
    b.FieldByName("TipoBien")->SetAsInteger(2);
    b.FieldByName("TipoAmortizacion")->SetAsInteger(maCoeficiente);
    b.FieldByName("PorcentajeAmortizacion")->SetAsFloat(porcentaje);
    // The default of -1 means no disposal: FechaBaja is then left unset, which is what the filter
    // on disposed goods looks at. The plan below is generated without regard to this date.
    if (baja >= 0) b.FieldByName("FechaBaja")->SetAsDateTime(baja);
    b.Post();
    const double codigo = b.FieldByName("Codigo")->AsFloat();
    TQuarixTable& a = dm->Amortizaciones;
    for (const TFilaAmortizacion& f : GeneraCuadro(base, fecha, maCoeficiente, porcentaje, "EUR")) {
      a.Append();
      a.FieldByName("Codigo")->SetAsFloat(codigo);
      a.FieldByName("Ano")->SetAsInteger(f.Ano);
      a.FieldByName("Dias")->SetAsInteger(f.Dias);
      a.FieldByName("Porcentaje")->SetAsFloat(f.Porcentaje);
      a.FieldByName("Importe")->SetAsFloat(f.Importe);
      a.FieldByName("Acumulado")->SetAsFloat(f.Acumulado);
      for (int q = 0; q < 4; ++q) {
        // The index runs from 0 to 3 but the field names from 1 to 4: q = 0 fills A1T and D1T, q =
        // 3 fills A4T and D4T.
        a.FieldByName("A" + std::to_string(q + 1) + "T")->SetAsFloat(f.A[q]);
        a.FieldByName("D" + std::to_string(q + 1) + "T")->SetAsInteger(f.D[q]);
      }
      a.Post();
    }
    return codigo;
  }
  int Filas(double codigo) {
    // A separate table component on the same session and database sees all rows of the plan table,
    // while dm->Amortizaciones may be narrowed to one good or one year by the window.
    TQuarixTable t;
    t.SetSessionName(dm->Amortizaciones.SessionName());
    t.SetDatabaseName(dm->Amortizaciones.DatabaseName());
    t.SetTableName("Amortizaciones");
    t.Open();
    int n = 0;
    for (t.First(); !t.Eof(); t.Next()) n += t.FieldByName("Codigo")->AsFloat() == codigo;
    return n;
  }
  void Abre() {
    ventana = new TFormBienes;
    ventana->resize(1000, 680);
    ventana->show();
  }
  // Needs Abre first. The two answers are queued in the order the boxes appear, the question and
  // then the count, and filas must be the number of plan rows the deletion reports. A good that
  // can't be located ends this helper, not the calling test.
  void Elimina(const std::string& descripcion, int filas) {
    ASSERT_TRUE(dm->Bienes.Locate("Descripcion", db::Variant(descripcion), 0));
    script.AnswerMessage(QStringLiteral("Confirmación"),
                         QStringLiteral("¿Confirma la eliminación de este registro: ") +
                             QString::fromStdString(descripcion) + QStringLiteral("? "),
                         mrOk);
    script.AnswerMessage(QStringLiteral("Atención"),
                         QStringLiteral("Se ha borrado el bien de inversión y %1 registros de sus "
                                        "correspondientes amortizaciones")
                             .arg(filas),
                         mrOk);
    ventana->BtnEliminar();
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  }

  TFormBienes* ventana = nullptr;
};

// Each plan has eleven rows. MAQUINA and TORNO run from 2023 to 2033: 504,11, nine years of
// 1.000,00 and a last 495,89. MESA starts on 1 February 2024 and runs to 2034 in the same way.
TEST_F(RegistroBienes, DeletingAGoodTakesItsPlanRowsOrOnlyThoseOfTheYearShown) {
  const double maquina = Bien("MAQUINA", 10000, Fecha(2023, 7, 1), 10);
  const double torno = Bien("TORNO", 10000, Fecha(2023, 7, 1), 10);
  const double mesa = Bien("MESA", 500, Fecha(2024, 2, 1), 10);
  Abre();
  ASSERT_TRUE(dm->Bienes.Locate("Codigo", db::Variant(maquina), 0));
  EXPECT_EQ(ventana->RejillaAnual()->RowCount(), 11);
  // Row 1 is the second year, 2024: 504,11 + 1.000,00 accumulated.
  EXPECT_EQ(ventana->RejillaAnual()->CellText(1, 4), QStringLiteral("1.504,11"));
  EXPECT_TRUE(GrabToPng(ventana, prueba::RutaCaptura(QStringLiteral("form_bienes.png"))));
  EXPECT_EQ(prueba::TitulosDeCampo(ventana), QStringList());
  Elimina("MAQUINA", 11);
  EXPECT_EQ(Filas(maquina), 0);
  EXPECT_FALSE(dm->Bienes.Locate("Codigo", db::Variant(maquina), 0));

  ventana->SoloEjercicio()->setChecked(true);
  ASSERT_TRUE(dm->Bienes.Locate("Codigo", db::Variant(torno), 0));
  EXPECT_EQ(ventana->RejillaAnual()->RowCount(), 1);
  // With the box checked the yearly grid is down to one row, and the deletion takes just that one:
  // 11 - 1 = 10 rows of TORNO remain although the good itself is gone.
  Elimina("TORNO", 1);
  EXPECT_EQ(Filas(torno), 10);
  ventana->SoloEjercicio()->setChecked(false);
  EXPECT_EQ(Filas(mesa), 11);
}

// SILLA was disposed of in 2022 and ARMARIO has a date as late as 2030, yet both disappear: what
// counts is that a date is present, not whether it has been reached.
TEST_F(RegistroBienes, UncheckingDisposedGoodsHidesEveryGoodWithADisposalDate) {
  Bien("SILLA", 300, Fecha(2022, 1, 10), 10, Fecha(2022, 6, 1));
  Bien("ARMARIO", 800, Fecha(2023, 1, 10), 10, Fecha(2030, 6, 1));
  Bien("MESA", 500, Fecha(2024, 2, 1), 10);
  Abre();
  EXPECT_EQ(ventana->Rejilla()->RowCount(), 3);
  ventana->MostrarBajas()->setChecked(false);
  EXPECT_EQ(ventana->Rejilla()->RowCount(), 1);
  EXPECT_EQ(ventana->Rejilla()->CellText(0, 0), QStringLiteral("MESA"));
  ventana->MostrarBajas()->setChecked(true);
  EXPECT_EQ(ventana->Rejilla()->RowCount(), 3);
}

TEST_F(RegistroBienes, AnadirShowsTheNoticeAndThenTheEditorInAddMode) {
  Abre();
  bool aviso = false;
  script.AnswerDialog(QStringLiteral("FormAvisoBienes"), [&](TForm& f) {
    aviso = true;
    f.SetModalResult(mrOk);
  });
  // Both handlers run inside BtnAnadir, so the locals they capture are still alive. The flag set
  // by the first one proves that the notice came before the editor.
  script.AnswerDialog(QStringLiteral("FormEditBienes"), [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditBienes&>(f);
    EXPECT_TRUE(aviso);
    EXPECT_TRUE(e.Alta());
    EXPECT_EQ(dm->Bienes.State(), db::dsInsert);
    EXPECT_TRUE(e.Caption().endsWith(QStringLiteral("(Añadir)")));
    dm->Bienes.FieldByName("Descripcion")->SetAsString("PANTALLA");
    dm->Bienes.FieldByName("Base")->SetAsFloat(400);
    dm->Bienes.FieldByName("TipoBien")->SetAsInteger(2);
    dm->Bienes.FieldByName("PorcentajeAmortizacion")->SetAsFloat(10);
    // The plan is generated from the values just laid on the row, so base, type and percentage
    // have to be set before the click, and the click has to come before GrabarBien. FechaInicio
    // isn't set here: the plan starts from what the editor put there.
    e.Generar()->click();
    e.GrabarBien();
  });
  ventana->BtnAnadir();
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  ASSERT_TRUE(dm->Bienes.Locate("Descripcion", db::Variant(std::string("PANTALLA")), 0));
  EXPECT_EQ(Filas(dm->Bienes.FieldByName("Codigo")->AsFloat()), 11);
}

TEST_F(RegistroBienes, ImprimirSaysWhenEmptyAndOpensTheListingWithTheSharedControlsStill) {
  RegistraVentanasBienes();
  Abre();
  QWidget* imprimir = FindWidget(ventana, QStringLiteral("BtnImprimir"));
  ASSERT_NE(imprimir, nullptr);
  script.AnswerMessage(
      QStringLiteral("Atención:"),
      QStringLiteral("No existe ningún registro en el fichero para confeccionar el listado."),
      mrOk);
  // The register is still empty, so the click gives the notice and no dialog. The same button is
  // pressed again once MESA is stored.
  Click(imprimir);
  Bien("MESA", 500, Fecha(2024, 2, 1), 10);
  bool abierto = false;
  script.AnswerDialog(QStringLiteral("DlgReportBienes"), [&](TForm&) {
    abierto = true;
    // The listing walks the same tables the grids show. Their controls are held while the dialog
    // is up and must be released after it, or the grids would stop following the data.
    EXPECT_TRUE(dm->Bienes.ControlsDisabled());
    EXPECT_TRUE(dm->Amortizaciones.ControlsDisabled());
  });
  Click(imprimir);
  EXPECT_TRUE(abierto);
  EXPECT_FALSE(dm->Bienes.ControlsDisabled());
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
}

TEST_F(RegistroBienes, TheNoticeAndTheEditorOpenedFromAnotherWindowStandCentredOverIt) {
  // The entry form opens both when an investment good is saved.
  TForm duena(QStringLiteral("TFormDuena"), QStringLiteral("FormDuena"));
  duena.setGeometry(420, 260, 900, 640);
  duena.show();
  const QPoint centro = duena.geometry().center();
  // The editor works on the current row of dm->Bienes, so a new row is opened for it; the Cancel
  // at the end drops that row and nothing is stored.
  dm->Bienes.Append();
  TFormAviso aviso(&duena);
  TFormEditBienes editor(&duena);
  const struct {
    const char* nombre;
    // The dialog to run, not the fixture's window of the same name, which this test doesn't open.
    TForm* ventana;
  } casos[] = {{"FormAviso", &aviso}, {"FormEditBienes", &editor}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    QPoint visto;
    script.AnswerDialog(QString::fromLatin1(c.nombre),
                        [&](TForm& f) { visto = f.geometry().center(); });
    ExecuteModal(*c.ventana);
    // The position is noted while the dialog is up. The tolerance is the sum of both offsets: 5
    // across and 3 down passes, 5 and 4 doesn't.
    EXPECT_LE((visto - centro).manhattanLength(), 8) << visto.x() << "," << visto.y();
  }
  dm->Bienes.Cancel();
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
}

}  // namespace
}  // namespace quarix::app
