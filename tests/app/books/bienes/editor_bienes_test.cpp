// The editor of an investment good on the example company: the plan made by
// "Generar Cuadro" and read from its grids, the checks of generating and
// saving, the invoice's locked data, the notices, and a save that fails
// half way while another process holds a plan row.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextBrowser>

#include "app/books/bienes/cuadro_amortizacion.h"
#include "app/books/bienes/form_aviso.h"
#include "app/books/bienes/form_edit_bienes.h"
#include "app/books/bienes/registro_bienes.h"
#include "engine/core/child_process.h"
#include "platform/db/format_settings.h"
#include "platform/ui/application.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/message_box.h"
#include "platform/ui/testing/widget_driver.h"
#include "support/capturas.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using namespace prueba;

const QString kAtencion = QStringLiteral("Atención:");
constexpr int kInstalaciones = 2;  // 10 % and 20 years
constexpr int kUtiles = 6;         // 30 % and 8 years

// Fixture for the editor, which works on the data module's current good. The tests fill in fields
// and press buttons, then read the working plan from the grids and the stored one from disk.
class EditorBienes : public RaizPrueba {
 protected:
  void TearDown() override {
    // Goes before the base teardown because the editor uses the data module's tables. Deleting a
    // null pointer does nothing, so a test may have cleared it already.
    delete editor;
    RaizPrueba::TearDown();
  }
  // `alta` true starts a new good; false edits the one `dm->Bienes` stands on, so the caller must
  // place the table first. The mode is set before the window is shown.
  TFormEditBienes* Abre(bool alta) {
    editor = new TFormEditBienes;
    editor->SetAlta(alta);
    editor->resize(760, 560);
    editor->show();
    return editor;
  }
  // Writes straight to the fields, so the table must already be in insertion or edit: call `Abre`
  // first. `valor` is a percentage or a number of years, depending on `metodo`.
  void Rellena(const std::string& descripcion, double base, TDateTime fecha, int tipo, int metodo,
               double valor) {
    TQuarixTable& b = dm->Bienes;
    b.FieldByName("Descripcion")->SetAsString(descripcion);
    b.FieldByName("Base")->SetAsFloat(base);
    b.FieldByName("FechaInicio")->SetAsDateTime(fecha);
    b.FieldByName("TipoBien")->SetAsInteger(tipo);
    b.FieldByName("TipoAmortizacion")->SetAsInteger(metodo);
    b.FieldByName("PorcentajeAmortizacion")->SetAsFloat(valor);
  }
  // The stored plan rows of a good, read through a table of their own.
  std::vector<std::string> Almacenadas(double codigo) {
    TQuarixTable t;
    // Same session and database as the data module, but a separate cursor, so reading here
    // disturbs neither the current row nor an edit in progress.
    t.SetSessionName(dm->Amortizaciones.SessionName());
    t.SetDatabaseName(dm->Amortizaciones.DatabaseName());
    t.SetTableName("Amortizaciones");
    t.Open();
    std::vector<std::string> r;
    // Goes through the whole table and keeps the rows of this good, each as "year amount". An
    // empty result means that no plan is stored.
    for (t.First(); !t.Eof(); t.Next())
      if (t.FieldByName("Codigo")->AsFloat() == codigo)
        r.push_back(t.FieldByName("Ano")->AsString() + " " + t.FieldByName("Importe")->AsString());
    return r;
  }
  // A row of the quarterly grid as "year q1 q2 q3 q4".
  std::string Trimestres(int fila) {
    const TDBGrid* g = editor->RejillaTrimestral();
    QStringList r;
    for (int c = 0; c < 5; ++c) r << g->CellText(fila, c);
    return r.join(QLatin1Char(' ')).toStdString();
  }
  // A row of the yearly grid as "year days percentage amount accumulated".
  std::string Anual(int fila) {
    const TDBGrid* g = editor->RejillaAnual();
    QStringList r;
    for (int c = 0; c < 5; ++c) r << g->CellText(fila, c);
    return r.join(QLatin1Char(' ')).toStdString();
  }

  // Null until `Abre` runs. A test that deletes the editor midway must open another or set this
  // back to null before the teardown.
  TFormEditBienes* editor = nullptr;
};

TEST_F(EditorBienes, GenerarCuadroFillsTheWorkingPlanAndGrabarStoresIt) {
  Abre(true);
  EXPECT_EQ(editor->Caption(), QStringLiteral("Bienes de Inversión y Amortizaciones (Añadir)"));
  EXPECT_EQ(dm->Bienes.State(), db::dsInsert);
  EXPECT_FALSE(editor->AvisoGenerar()->isVisible());
  // 10 % of 10000 is 1000 a year. From 1 July, 2023 has 184 days, which gives 1000 / 365 * 184 =
  // 504.11.
  Rellena("ORDENADOR", 10000, Fecha(2023, 7, 1), kInstalaciones, maCoeficiente, 10);
  editor->Generar()->click();
  TQuarixTable& c = editor->Cuadro();
  // Ten years' worth of instalments that start in mid-year touch eleven calendar years.
  ASSERT_EQ(c.RecordCount(), 11);
  EXPECT_EQ(Anual(0), "2023 184 10,00 504,11 504,11");
  // A full year takes the whole 1000 even with 366 days, and the running total becomes 504.11 +
  // 1000.
  EXPECT_EQ(Anual(1), "2024 366 10,00 1.000,00 1.504,11");
  // The last year takes the 181 days before 1 July: 1000 / 365 * 181 = 495.89, which closes the
  // plan on the base.
  EXPECT_EQ(Anual(10), "2033 181 10,00 495,89 10.000,00");
  editor->VerTrimestral()->setChecked(true);
  // Quarters share the year's amount by days, here 92 of 184 each. They are rounded separately, so
  // 252.05 twice makes 504.10 and not the 504.11 of the yearly row.
  EXPECT_EQ(Trimestres(0), "2023 0,00 0,00 252,05 252,05");
  // In a leap year the quarters have 91, 91, 92 and 92 days: 1000 * 91 / 366 = 248.63 and 1000 *
  // 92 / 366 = 251.37.
  EXPECT_EQ(Trimestres(1), "2024 248,63 248,63 251,37 251,37");
  EXPECT_EQ(Trimestres(2), "2025 246,58 249,32 252,05 252,05");
  EXPECT_EQ(Trimestres(10), "2033 246,58 249,32 0,00 0,00");
  // Page 1 holds the plan and page 0 the good's data.
  editor->Paginas()->setCurrentIndex(1);
  EXPECT_TRUE(GrabToPng(editor, prueba::RutaCaptura(QStringLiteral("editor_bienes_plan.png"))));
  editor->Paginas()->setCurrentIndex(0);
  EXPECT_TRUE(GrabToPng(editor, prueba::RutaCaptura(QStringLiteral("editor_bienes_datos.png"))));

  editor->GrabarBien();
  EXPECT_EQ(editor->ModalResult(), mrOk);
  EXPECT_EQ(dm->Bienes.State(), db::dsBrowse);
  // Read after saving, with the table still on the stored good; the code is the key to its plan
  // rows.
  const double codigo = dm->Bienes.FieldByName("Codigo")->AsFloat();
  const auto filas = Almacenadas(codigo);
  ASSERT_EQ(filas.size(), 11u);
  EXPECT_EQ(filas.front().substr(0, 4), "2023");
  EXPECT_EQ(filas.back().substr(0, 4), "2033");
  // The stored rows carry the quarters the net income adds up.
  dm->Amortizaciones.Refresh();
  // The year alone is enough because this table follows the current good as its master.
  ASSERT_TRUE(dm->Amortizaciones.Locate("Ano", db::Variant(2024), 0));
  // Third quarter of 2024, 92 days out of 366, stored already rounded to the cent.
  EXPECT_DOUBLE_EQ(dm->Amortizaciones.FieldByName("A3T")->AsFloat(), 251.37);
  EXPECT_EQ(dm->Amortizaciones.FieldByName("D4T")->AsInteger(), 92);
}

TEST_F(EditorBienes, ChangingAGoodLoadsItsPlanAndAnEmptyPlanSavedRemovesIt) {
  Abre(true);
  // 30 % of 1000 is 300 a year, so three full years leave 100 for a fourth row.
  Rellena("TALADRO", 1000, Fecha(2024, 1, 1), kUtiles, maCoeficiente, 30);
  editor->Generar()->click();
  editor->GrabarBien();
  const double codigo = dm->Bienes.FieldByName("Codigo")->AsFloat();
  ASSERT_EQ(Almacenadas(codigo).size(), 4u);
  delete editor;

  // The table still stands on the good just saved, so that is the one the editor opens.
  Abre(false);
  EXPECT_EQ(editor->Caption(), QStringLiteral("Bienes de Inversión y Amortizaciones (Modificar)"));
  EXPECT_EQ(dm->Bienes.State(), db::dsEdit);
  // Loaded from the stored rows, as nothing has been generated in this editor.
  ASSERT_EQ(editor->Cuadro().RecordCount(), 4);
  editor->VerTrimestral()->setChecked(true);
  // The remaining 100 spread over 365 days: 90 days give 24.66, 91 give 24.93 and 92 give 25.21.
  EXPECT_EQ(Trimestres(3), "2027 24,66 24,93 25,21 25,21");
  // Empties the working plan alone; the stored rows stay until a save is confirmed.
  editor->BorraCuadro();
  EXPECT_EQ(editor->Cuadro().RecordCount(), 0);
  const QString pregunta = QStringLiteral(
      "No ha generado el Cuadro de Amortización. ¿Confirma que desea grabar los datos?");
  // Refusing the question must stop the save before it touches anything: the editor turns to the
  // plan page, has no result yet, and the four stored rows remain.
  script.AnswerMessage(kAtencion, pregunta, mrCancel);
  editor->GrabarBien();
  EXPECT_EQ(editor->Paginas()->currentIndex(), 1);
  EXPECT_EQ(editor->ModalResult(), mrNone);
  EXPECT_EQ(Almacenadas(codigo).size(), 4u);
  // Accepting it saves the good without a plan, which has to delete the old rows too.
  script.AnswerMessage(kAtencion, pregunta, mrOk);
  editor->GrabarBien();
  EXPECT_EQ(editor->ModalResult(), mrOk);
  EXPECT_TRUE(Almacenadas(codigo).empty());
}

TEST_F(EditorBienes, TheChecksOfGeneratingStopAtTheFirstFailure) {
  Abre(true);
  Rellena("MESA", 0, Fecha(2024, 3, 1), kInstalaciones, maCoeficiente, 10);
  // Started from the plan page so that the jump back to the data page, where the base is entered,
  // can be seen.
  editor->Paginas()->setCurrentIndex(1);
  const QString base = QStringLiteral("Por favor, introduzca la base imponible.");
  script.AnswerMessage(kAtencion, base, mrOk);
  editor->Generar()->click();
  EXPECT_EQ(editor->Paginas()->currentIndex(), 0);
  // A negative base is treated like a missing one, with the same message.
  dm->Bienes.FieldByName("Base")->SetAsFloat(-3);
  script.AnswerMessage(kAtencion, base, mrOk);
  editor->Generar()->click();
  EXPECT_EQ(editor->Cuadro().RecordCount(), 0);

  dm->Bienes.FieldByName("Base")->SetAsFloat(1000);
  // Above the 10 % allowed for this type. With the coefficient method that stops the generation.
  dm->Bienes.FieldByName("PorcentajeAmortizacion")->SetAsFloat(15);
  script.AnswerMessage(
      kAtencion, QStringLiteral("El PORCENTAJE de amortización es superior al máximo permitido"),
      mrOk);
  editor->Generar()->click();
  EXPECT_EQ(editor->Cuadro().RecordCount(), 0);

  dm->Bienes.FieldByName("TipoAmortizacion")->SetAsInteger(maPeriodo);
  // 25 years against the 20 allowed. The same field now counts years because the method has
  // changed.
  dm->Bienes.FieldByName("PorcentajeAmortizacion")->SetAsFloat(25);
  script.AnswerMessage(
      kAtencion, QStringLiteral("Los PERÍODOS de amortización son superiores al máximo permitido"),
      mrOk);
  editor->Generar()->click();
  EXPECT_EQ(editor->Cuadro().RecordCount(), 0);

  // A valid plan stays when a later value is refused.
  dm->Bienes.FieldByName("PorcentajeAmortizacion")->SetAsFloat(4);
  // Four years is 100 / 4 = 25 % a year. Starting in March, the instalments run from 2024 to 2028,
  // hence five rows.
  editor->Generar()->click();
  ASSERT_EQ(editor->Cuadro().RecordCount(), 5);
  editor->Cuadro().First();
  EXPECT_DOUBLE_EQ(editor->Cuadro().FieldByName("Porcentaje")->AsFloat(), 25);
  const QString valido =
      QStringLiteral("Por favor, introduzca un porcentaje de amortización válido.");
  // -5 is below zero, and 0.0001 % would take 100 / 0.0001 = 1,000,000 years, far more than a
  // four-digit year can hold. The five rows of the last good plan must survive both.
  for (double v : {-5.0, 0.0001}) {
    dm->Bienes.FieldByName("TipoAmortizacion")->SetAsInteger(maLibre);
    dm->Bienes.FieldByName("PorcentajeAmortizacion")->SetAsFloat(v);
    script.AnswerMessage(kAtencion, valido, mrOk);
    editor->Generar()->click();
    EXPECT_EQ(editor->Cuadro().RecordCount(), 5) << v;
  }
  // Zero counts as not filled in and gets a message of its own, different from that of an invalid
  // value.
  dm->Bienes.FieldByName("PorcentajeAmortizacion")->SetAsFloat(0);
  script.AnswerMessage(
      kAtencion, QStringLiteral("Por favor, introduzca el porcentaje de amortización."), mrOk);
  editor->Generar()->click();
  // The value is still 0 here, so getting the message about the type shows that the type is
  // checked before the value.
  dm->Bienes.FieldByName("TipoBien")->Clear();
  script.AnswerMessage(kAtencion, QStringLiteral("Por favor, introduzca el tipo de bien."), mrOk);
  editor->Generar()->click();
  // Each queued answer must have been used; one left over would mean that a refusal went by
  // without its message.
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
}

TEST_F(EditorBienes, FreeAboveBothMaximaInformsTwiceAndGenerates) {
  // A kind with low limits, 10 % and 5 years, so that one value can exceed both.
  TQuarixTable& t = dm->TiposAmortizacion;
  t.Append();
  t.FieldByName("Regimen")->SetAsString("EDS");
  t.FieldByName("Elemento")->SetAsString("Prueba");
  t.FieldByName("Coeficiente")->SetAsInteger(10);
  t.FieldByName("Periodo")->SetAsInteger(5);
  t.Post();
  // Read after the post, while the table is still on the new kind.
  const int tipo = t.FieldByName("Codigo")->AsInteger();
  Abre(true);
  // 15 % is over the 10 % limit, and 100 / 15 = 6.67 years is over the 5-year one.
  Rellena("COCHE", 1000, Fecha(2024, 1, 1), tipo, maLibre, 15);
  // Queued in the order they appear, percentage first. With the free method these inform and let
  // the generation go on, where the coefficient and period methods stop.
  script.AnswerMessage(kAtencion,
                       QStringLiteral("El PORCENTAJE de amortización es superior al máximo "
                                      "permitido. Se generará el cuadro, pero tenga presente que "
                                      "se está excediendo el PORCENTAJE MÁXIMO PERMITIDO."),
                       mrOk);
  script.AnswerMessage(kAtencion,
                       QStringLiteral("Los PERÍODOS de amortización son superiores al máximo "
                                      "permitido. Se generará el cuadro, pero tenga presente que "
                                      "se está excediendo el PLAZO MÁXIMO PERMITIDO."),
                       mrOk);
  editor->Generar()->click();
  // Six years of 150 make 900 and a seventh row takes the remaining 100.
  EXPECT_EQ(editor->Cuadro().RecordCount(), 7);
  EXPECT_TRUE(script.Pending().isEmpty());
}

TEST_F(EditorBienes, TheMethodSwitchesItsLabelsAndTheWarningFollowsTheValue) {
  Abre(true);
  // A new good starts on the coefficient method. The bold label marks the limit that applies to
  // the chosen method.
  EXPECT_EQ(editor->EtiquetaValor()->text(), QStringLiteral("Porcentaje:"));
  EXPECT_TRUE(editor->CoeficienteMaximo()->font().bold());
  EXPECT_FALSE(editor->PeriodoMaximo()->font().bold());
  // The index of the choice is the method's own constant, so the two orders must stay the same.
  editor->Metodo()->SetItemIndex(maPeriodo);
  EXPECT_EQ(editor->EtiquetaValor()->text(), QStringLiteral("Período:"));
  EXPECT_EQ(editor->UnidadValor()->text(), QStringLiteral("Años"));
  EXPECT_FALSE(editor->CoeficienteMaximo()->font().bold());
  EXPECT_TRUE(editor->PeriodoMaximo()->font().bold());
  // Hidden when the editor opens, the warning appears once the method has changed and the plan no
  // longer matches the data.
  EXPECT_TRUE(editor->AvisoGenerar()->isVisible());
  editor->Metodo()->SetItemIndex(maLibre);
  // The free method is compared with both limits, so both are in bold.
  EXPECT_TRUE(editor->CoeficienteMaximo()->font().bold());
  EXPECT_TRUE(editor->PeriodoMaximo()->font().bold());
  // The VAT amount follows the base and the rate.
  dm->Bienes.FieldByName("Base")->SetAsFloat(1234.56);
  // Writing the field is enough to recalculate: 1234.56 * 0.21 = 259.2576, rounded to 259.26.
  dm->Bienes.FieldByName("IVA")->SetAsFloat(21);
  EXPECT_DOUBLE_EQ(dm->Bienes.FieldByName("CuotaIVA")->AsFloat(), 259.26);
}

TEST_F(EditorBienes, FromAnInvoiceTheGivenDataAreLocked) {
  // As the entry form opens it: by its registered name, through the
  // interface it hands the invoice over with.
  RegistraVentanasBienes();
  TForm* f = CreateForm(QStringLiteral("TFormEditBienes"));
  // Kept in the fixture's pointer so that the teardown deletes it like any other editor.
  editor = dynamic_cast<TFormEditBienes*>(f);
  ASSERT_NE(editor, nullptr);
  // The caller knows just a `TForm`, so the adding mode is given as a property instead of through
  // `SetAlta`. It goes before the invoice data and the showing.
  f->setProperty(kPropAlta, true);
  // The interface is reached by a cast from the form, so the caller doesn't need the editor's
  // class.
  auto* datos = dynamic_cast<IBienDesdeFactura*>(f);
  ASSERT_NE(datos, nullptr);
  datos->DatosFactura(QStringLiteral("FURGONETA"), Fecha(2024, 3, 15), 1000, 210);
  editor->show();
  EXPECT_TRUE(editor->Alta());
  EXPECT_TRUE(editor->Caption().endsWith(QStringLiteral(" (Añadir)")));
  EXPECT_EQ(editor->Descripcion()->text(), QStringLiteral("FURGONETA"));
  // The grids and edits show Spanish formats: a two-digit year, a point for thousands and a comma
  // for decimals.
  EXPECT_EQ(editor->FechaInicio()->Text(), QStringLiteral("15/03/24"));
  EXPECT_EQ(editor->Base()->text(), QStringLiteral("1.000,00"));
  EXPECT_EQ(editor->CuotaIVA()->text(), QStringLiteral("210,00"));
  // Date, base, rate and VAT amount come from the invoice and must keep agreeing with it; the
  // description can still be edited.
  EXPECT_FALSE(editor->FechaInicio()->isEnabled());
  EXPECT_FALSE(editor->Base()->isEnabled());
  EXPECT_FALSE(editor->IVA()->isEnabled());
  EXPECT_FALSE(editor->CuotaIVA()->isEnabled());
  EXPECT_TRUE(editor->Descripcion()->isEnabled());
  // Closing without saving asks, and "Sí" stores nothing.
  const int antes = dm->Bienes.RecordCount();
  script.AnswerMessage(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                       mrNo);
  // The "No" must leave the insertion alive so that the second attempt can ask again. The "Yes"
  // cancels it, and the count of goods stays the same.
  editor->Salir();
  EXPECT_TRUE(editor->isVisible());
  script.AnswerMessage(QStringLiteral("Atención"), QStringLiteral("¿Desea cancelar los cambios?"),
                       mrYes);
  editor->Salir();
  EXPECT_EQ(dm->Bienes.State(), db::dsBrowse);
  EXPECT_EQ(dm->Bienes.RecordCount(), antes);
}

// Needs no data root, so it does without the fixture and builds the notices directly.
TEST(AvisosBienes, TheNoticesSayWhereAGoodIsRegisteredWithTheKeyWordsInBoldNavy) {
  TFormAviso aviso;
  EXPECT_EQ(aviso.Caption(), QStringLiteral("Atención"));
  // The plain text is compared so that the markup can't break the match; the colour is looked for
  // in the HTML, where navy is #000080.
  const QString texto = aviso.Texto()->toPlainText();
  EXPECT_TRUE(texto.startsWith(QStringLiteral(
      "Ha introducido una factura correspondiente a un BIEN DE INVERSIÓN. Esta factura se "
      "tendrá en cuenta para el cálculo del I.V.A., pero no será considerada como un gasto.")));
  EXPECT_TRUE(texto.endsWith(QStringLiteral(
      "Por favor, rellene los datos que aparecerán a continuación para dar de alta el Bien de "
      "Inversión.")));
  EXPECT_TRUE(aviso.Texto()->toHtml().contains(QStringLiteral("#000080")));
  EXPECT_EQ(aviso.Aceptar()->text(), QStringLiteral("&Aceptar"));
  aviso.resize(520, 330);
  aviso.show();
  EXPECT_TRUE(GrabToPng(&aviso, prueba::RutaCaptura(QStringLiteral("aviso.png"))));
  aviso.Aceptar()->click();
  EXPECT_EQ(aviso.ModalResult(), mrOk);

  TFormAvisoBienes bienes;
  const QString t2 = bienes.Texto()->toPlainText();
  EXPECT_TRUE(t2.contains(QStringLiteral(
      "debe introducirlo a través del libro de INGRESOS, GASTOS Y FACTURAS para contabilizar "
      "correctamente la factura")));
  EXPECT_TRUE(t2.endsWith(QStringLiteral(
      "Sólo debe dar de alta bienes de inversión directamente si son bienes comprados en "
      "ejercicios anteriores.")));
  bienes.resize(520, 330);
  bienes.show();
  EXPECT_TRUE(GrabToPng(&bienes, prueba::RutaCaptura(QStringLiteral("aviso_bienes.png"))));
}

// The other instance holds a record lock on one stored plan row until told.
//   L  locks the first plan row of good `codigo` ('O' when held)
//   Q  end
int Otro(const std::string& raiz, double codigo, testing::Pipe& ordenes,
         testing::Pipe& respuestas) try {
  // Body of the child process. Its exit codes tell the parent what happened: 0 after 'Q', 3 if the
  // company didn't open, 5 for an unknown order and 6 for an exception.
  InitializeComponents();
  // No script runs in this process, so boxes are answered at once instead of waiting for a user.
  SetMessageBoxHandler([](const TMessageBoxRequest&) { return mrOk; });
  auto dm = std::make_unique<TDM>();
  dm->DataModuleCreate(raiz);
  if (!dm->AbreEmpresa(kEmpresaEjemplo, "2024")) return 3;
  // Tells the parent that the company is open here; the parent waits for this before it opens its
  // own.
  respuestas.Send('O');
  for (;;) {
    const char orden = ordenes.Receive();
    if (orden == 'L') {
      TQuarixTable& a = dm->Amortizaciones;
      // Without its master the table shows the plan rows of all the goods, so the loop looks for
      // the code itself.
      a.SetMasterSource(nullptr);
      a.Refresh();
      bool hecho = false;
      for (a.First(); !a.Eof(); a.Next())
        if (a.FieldByName("Codigo")->AsFloat() == codigo) {
          // Editing takes the record lock and keeps it, so the row is left in edit and the loop
          // ends with the cursor on it.
          a.Edit();
          hecho = true;
          break;
        }
      respuestas.Send(hecho ? 'O' : 'F');
    } else {
      // Cancelling releases the row without changing it, before the data module and then the
      // components are shut down.
      if (dm->Amortizaciones.State() == db::dsEdit) dm->Amortizaciones.Cancel();
      dm.reset();
      FinalizeComponents();
      return orden == 'Q' ? 0 : 5;
    }
  }
} catch (...) {
  // Caught here so that an exception can't travel into the copy of the test runner that the child
  // inherited.
  return 6;
}

TEST_F(EditorBienes, ASaveThatFailsHalfWayLeavesTheGoodAndItsPlanAsTheyWere) {
  Abre(true);
  Rellena("FRESADORA", 10000, Fecha(2023, 7, 1), kInstalaciones, maCoeficiente, 10);
  editor->Generar()->click();
  editor->GrabarBien();
  const double codigo = dm->Bienes.FieldByName("Codigo")->AsFloat();
  ASSERT_EQ(Almacenadas(codigo).size(), 11u);
  // The plan as stored before the failed save, compared row by row afterwards.
  const auto antes = Almacenadas(codigo);
  delete editor;
  // The data module is about to be destroyed, and a failure before the next `Abre` would otherwise
  // make the teardown delete the editor twice.
  editor = nullptr;

  // The other process starts from nothing this one has open.
  dm.reset();
  FinalizeComponents();
  // Created before the fork so that both processes hold them: orders go to the child and answers
  // come back.
  testing::Pipe ordenes, respuestas;
  const pid_t hijo = fork();
  ASSERT_GE(hijo, 0);
  // `_exit` ends the child without running the exit handlers and buffered output it copied from
  // the parent.
  if (hijo == 0) _exit(Otro(raiz, codigo, ordenes, respuestas));
  ASSERT_EQ(respuestas.Receive(), 'O');
  InitializeComponents();
  dm = std::make_unique<TDM>();
  dm->DataModuleCreate(raiz);
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
  // The lock is taken before the editor opens, so the whole save meets it.
  ordenes.Send('L');
  ASSERT_EQ(respuestas.Receive(), 'O') << "the other process holds a plan row";

  // The data module is new and stands on no particular good, and `Abre(false)` edits the current
  // one.
  ASSERT_TRUE(dm->Bienes.Locate("Codigo", db::Variant(codigo), 0));
  Abre(false);
  // Doubling the base gives another eleven rows with other amounts, so comparing amounts as well
  // as years shows whether the old plan was kept.
  dm->Bienes.FieldByName("Base")->SetAsFloat(20000);
  editor->Generar()->click();
  ASSERT_EQ(editor->Cuadro().RecordCount(), 11);
  // The data module's handler of a refused deletion tells of the lock and
  // offers to retry; "No" gives up the save.
  script.AnswerMessage(kAtencion,
                       QStringLiteral("El registro que intenta eliminar está bloqueado por otro "
                                      "usuario (probablemente esté modificando este registro). "
                                      "¿Desea reintentar la eliminación?"),
                       mrNo);
  // Replacing the plan means deleting the old rows, and the locked one refuses. Giving up must
  // undo the stored part of the save while the editor keeps the new base, its plan and the edit
  // state for another try.
  editor->GrabarBien();
  EXPECT_TRUE(script.Pending().isEmpty());
  EXPECT_NE(editor->ModalResult(), mrOk);
  EXPECT_EQ(editor->Cuadro().RecordCount(), 11);
  EXPECT_EQ(dm->Bienes.State(), db::dsEdit);
  EXPECT_DOUBLE_EQ(dm->Bienes.FieldByName("Base")->AsFloat(), 20000);
  EXPECT_EQ(Almacenadas(codigo), antes);
  {
    // Read through a separate table, because `dm->Bienes` is still in edit and shows the unsaved
    // 20000.
    TQuarixTable t;
    t.SetSessionName(dm->Bienes.SessionName());
    t.SetDatabaseName(dm->Bienes.DatabaseName());
    t.SetTableName("Bienes");
    t.Open();
    ASSERT_TRUE(t.Locate("Codigo", db::Variant(codigo), 0));
    EXPECT_DOUBLE_EQ(t.FieldByName("Base")->AsFloat(), 10000);
  }
  ordenes.Send('Q');
  // Waiting for the child to end makes sure that its lock is gone before the save is tried again.
  EXPECT_EQ(testing::WaitChild(hijo), 0);
  // Once the row is free the same save goes through.
  editor->GrabarBien();
  EXPECT_EQ(editor->ModalResult(), mrOk);
  // Eleven and not twenty-two: the new rows have replaced the old ones.
  EXPECT_EQ(Almacenadas(codigo).size(), 11u);
}

}  // namespace
}  // namespace quarix::app
