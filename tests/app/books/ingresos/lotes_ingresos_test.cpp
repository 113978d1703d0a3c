// The browser of periodic income batches and their listing: the number a new
// batch takes under the activity filter, a batch deleted with exactly its
// rows while the shared book table keeps the state the books browser left,
// and the summary and detailed listings read back from the PDF.
#include "app/books/ingresos/lotes_ingresos.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTabWidget>
#include <QTest>
#include <regex>

#include "app/books/ingresos/dlg_report_ingresos.h"
#include "app/books/ingresos/form_edit_ingresos.h"
#include "app/books/ingresos/form_ingresos.h"
#include "app/data/fecha_propuesta.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/system_services.h"
#include "support/capturas.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/listado_pdf.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using namespace prueba;

// Raised by the first "Añadir" of a test and not by opening the window. Later openings of the
// generator in the same test do not repeat it, so it is queued once.
const QString kCreado = QStringLiteral(
    "El programa ha creado de forma automática la cuenta 430.00000 <Clientes Varios Contado>");
// Expected when the chosen range of batches selects nothing.
const QString kVacio = QStringLiteral(
    "No existe ningún registro dentro de los parámetros seleccionados para confeccionar el "
    "listado.");

QString Borrados(int n) {
  return QStringLiteral("Se han borrado un total de %1 apuntes del libro diario").arg(n);
}

class LotesIngresos : public RaizPrueba {
 protected:
  void SetUp() override {
    RaizPrueba::SetUp();
    // The batches are made out to client 43000001, and the grid of rows shows the name found for
    // it.
    AnadeClientesEjemplo(*dm);
  }

  // A batch as the generator leaves it: the batch row and one income row a
  // working day from 2 January on, each of `base` at 10 % VAT.
  void Lote(double codigo, int actividad, int dias, double base) {
    // Nine days, the weekdays of 1 to 14 January without the holiday, so dias must not go above 9.
    const int laborables[] = {2, 3, 4, 5, 8, 9, 10, 11, 12};
    std::vector<TValoresApunte> filas;
    double importe = 0;
    for (int i = 0; i < dias; ++i) {
      TValoresApunte v = Ingreso(Fecha(2024, 1, laborables[i]), "43000001", "L-1", base, 10);
      v.CodigoIngreso = codigo;
      v.Actividad = actividad;
      v.Concepto = "Caja Diaria";
      // The batch amount is the sum of the row totals, so both agree to the cent: nine rows of
      // 90.91 + 9.09 give 900.00.
      importe += v.Total;
      filas.push_back(v);
    }
    TQuarixTable& b = dm->Ingresos;
    b.Append();
    b.FieldByName("Codigo")->SetAsFloat(codigo);
    b.FieldByName("Actividad")->SetAsInteger(actividad);
    b.FieldByName("Fecha")->SetAsDateTime(Fecha(2024, 1, 15));
    b.FieldByName("Importe")->SetAsFloat(importe);
    b.FieldByName("FechaDesde")->SetAsDateTime(Fecha(2024, 1, 1));
    b.FieldByName("FechaHasta")->SetAsDateTime(Fecha(2024, 1, 14));
    b.FieldByName("Dias")->SetAsInteger(dias);
    // A batch may be made with no rows, and the test on dias avoids dividing by zero for it.
    b.FieldByName("ImporteMinimo")->SetAsFloat(dias > 0 ? importe / dias : 0);
    b.FieldByName("ImporteMaximo")->SetAsFloat(dias > 0 ? importe / dias : 0);
    b.FieldByName("Unidades")->SetAsFloat(0.01);
    b.FieldByName("Concepto")->SetAsString("Caja Diaria");
    b.FieldByName("Porc_IVA")->SetAsFloat(10);
    b.FieldByName("Porc_RE")->SetAsFloat(0);
    b.FieldByName("Cliente")->SetAsString("43000001");
    b.Post();
    AnadeApuntes(*dm, filas);
  }
  // The book rows carrying a batch number, read through a table of their own.
  int FilasDe(double codigo) {
    // Counting on dm->Diario would move its cursor and obey its filter, two things the tests check
    // afterwards. This table shares the session and database but has a position and filter of its
    // own.
    TQuarixTable t;
    t.SetSessionName(dm->Diario.SessionName());
    t.SetDatabaseName(dm->Diario.DatabaseName());
    t.SetTableName("Diario");
    t.Open();
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (t.First(); !t.Eof(); t.Next()) n += t.FieldByName("CodigoIngreso")->AsFloat() == codigo;
    return n;
  }
  // "Añadir" with the generator closed at once: the number it proposed.
  double Propuesto(TFormIngresos& w) {
    // No batch has this number, so it shows up in the result if the dialog did not open.
    double codigo = -1;
    // The answer is queued before the button is pressed, because BtnAnadir does not return until
    // the dialog has closed. The number is read inside, while the new row is still being inserted.
    script.AnswerDialog(QStringLiteral("FormEditIngresos"), [&](TForm& f) {
      codigo = dm->Ingresos.FieldByName("Codigo")->AsFloat();
      EXPECT_EQ(dm->Ingresos.State(), db::dsInsert);
      f.Close();
    });
    w.BtnAnadir();
    // Closing the generator without accepting must also end the insert, or the table would stay in
    // the middle of it for the next step.
    EXPECT_EQ(dm->Ingresos.State(), db::dsBrowse);
    return codigo;
  }
  // Both lists are indexed by activity number, with position 0 unused here. Activities 1 and 2
  // exist and one is ticked; the filter is built from the lists, so they have to be set first.
  static void FiltraActividad(TDM& dm, int actividad) {
    dm.HayActividad = {false, true, true, false, false, false};
    dm.ActividadSeleccionada = {false, actividad == 1, actividad == 2, false, false, false};
    dm.CreaFiltroActividades();
  }
};

TEST_F(LotesIngresos, DeletingABatchTakesExactlyItsRowsAndLeavesTheBookTableAsItWas) {
  RespuestasHabituales(script);
  Lote(1, 1, 9, 90.91);
  Lote(2, 2, 9, 100);
  AnadeApuntes(*dm, {Gasto(Fecha(2024, 1, 3), "40000001", "CO", "R-1", 50, 21),
                     Gasto(Fecha(2024, 1, 5), "40000001", "CO", "R-2", 60, 21),
                     Gasto(Fecha(2024, 1, 8), "40000001", "CO", "R-3", 70, 21),
                     Gasto(Fecha(2024, 1, 9), "40000001", "CO", "R-4", 80, 21)});
  // Set before the window is created, so it opens with batch 2 already hidden.
  FiltraActividad(*dm, 1);
  script.AnswerMessage(QStringLiteral("Atención"), kCreado, mrOk);

  TFormIngresos w;
  w.resize(900, 620);
  w.show();
  ASSERT_EQ(w.RejillaLotes()->RowCount(), 1);
  EXPECT_EQ(w.RejillaApuntes()->RowCount(), 9);
  EXPECT_EQ(w.RejillaApuntes()->CellText(0, 2), QStringLiteral("ALFA DISTRIBUCIONES SL"));
  ASSERT_TRUE(GrabToPng(&w, RutaCaptura(QStringLiteral("form_ingresos.png"))));
  w.Paginas()->setCurrentIndex(1);
  ASSERT_TRUE(GrabToPng(&w, RutaCaptura(QStringLiteral("form_ingresos_parametros.png"))));

  // The hidden batch 2 still counts.
  EXPECT_EQ(Propuesto(w), 3);

  // The book table as the books browser leaves it on "Libro de gastos".
  TQuarixTable& d = dm->Diario;
  // Index, filter and cursor are all put in a state the deletion would disturb: it has to reach
  // income rows that the filter on expenses hides. The cursor goes to the third expense, R-3 of 8
  // January, neither first nor last, so a table merely rewound would be noticed.
  d.SetIndexName("FECHA");
  d.SetFilter("Tipo='G'");
  d.SetFilteredProperty(true);
  d.First();
  d.Next();
  d.Next();
  ASSERT_EQ(d.FieldByName("Factura")->AsString(), "R-3");

  // Cancelling the new batch must have returned to batch 1, since "Eliminar" acts on the current
  // row.
  ASSERT_EQ(dm->Ingresos.FieldByName("Codigo")->AsFloat(), 1);
  // The count is of book rows, all nine of the batch, in spite of the filter that hides them.
  script.AnswerMessage(QStringLiteral("Atención:"), Borrados(9), mrOk);
  w.BtnEliminar();
  EXPECT_EQ(FilasDe(1), 0);
  EXPECT_EQ(FilasDe(2), 9);
  EXPECT_FALSE(dm->Ingresos.Locate("Codigo", db::Variant(1.0), 0));
  // Batch 2 is still in the table but outside the activity filter, so the grid is empty.
  EXPECT_EQ(w.RejillaLotes()->RowCount(), 0);
  EXPECT_EQ(d.IndexName(), "FECHA");
  EXPECT_EQ(d.Filter(), "Tipo='G'");
  EXPECT_TRUE(d.Filtered());
  EXPECT_EQ(d.FieldByName("Factura")->AsString(), "R-3");
  // Walking the rows proves that the filter is in force and not just its text: batch 2's nine
  // incomes are in the book and must not be counted.
  int gastos = 0;
  for (d.First(); !d.Eof(); d.Next()) ++gastos;
  EXPECT_EQ(gastos, 4);
}

TEST_F(LotesIngresos, NumbersStartAtOneAndAFreedHighestNumberIsTakenAgain) {
  RespuestasHabituales(script);
  TFormIngresos w;
  w.show();
  // On an empty table "Eliminar" asks nothing and changes nothing.
  w.BtnEliminar();
  EXPECT_TRUE(script.Shown().isEmpty());
  // One answer is queued before each button, so a message that comes from the wrong button does
  // not match.
  script.AnswerMessage(QStringLiteral("Atención:"),
                       QStringLiteral("No existe ningún registro en el fichero para confeccionar "
                                      "el listado."),
                       mrOk);
  w.BtnImprimir();
  script.AnswerMessage(QStringLiteral("Atención:"),
                       QStringLiteral("No existe ningún registro para modificar."), mrOk);
  w.BtnModificar();
  script.AnswerMessage(QStringLiteral("Atención"), kCreado, mrOk);
  EXPECT_EQ(Propuesto(w), 1);

  // Batch 2's rows were all deleted by hand; a row entered by hand (number
  // 0) is nobody's.
  Lote(1, 1, 3, 90.91);
  // With no days this batch gets a row of its own, an amount of 0 and nothing in the book.
  Lote(2, 1, 0, 100);
  AnadeApuntes(*dm, {Ingreso(Fecha(2024, 2, 1), "43000002", "F-1", 500, 21)});
  // The two batches were posted by the helper and not through the window, so the data is read
  // again before batch 2 is made current.
  RunDataAction([] { DM->Ingresos.Refresh(); });
  ASSERT_TRUE(dm->Ingresos.Locate("Codigo", db::Variant(2.0), 0));
  // A batch without rows is still deleted, and the message says 0.
  script.AnswerMessage(QStringLiteral("Atención:"), Borrados(0), mrOk);
  w.BtnEliminar();
  EXPECT_EQ(FilasDe(1), 3);
  EXPECT_EQ(FilasDe(0), 1);
  // With 2 gone the highest number is 1, so 2 is proposed again: the number follows from the
  // batches present and not from a counter that keeps rising.
  EXPECT_EQ(Propuesto(w), 2);
}

// A batch of a year kept after its end is dated inside that year, on the
// date a new row of the book would take, not today.
TEST_F(LotesIngresos, ANewBatchOfAPastYearIsDatedInsideIt) {
  // Dates count in days, so the added half is noon. The clock stands almost two years after the
  // end of the test year, 2024.
  ahora = Fecha(2026, 12, 16) + 0.5;
  TFechaPropuesta::Olvida();
  RespuestasHabituales(script);
  TFormIngresos w;
  w.show();
  script.AnswerMessage(QStringLiteral("Atención"), kCreado, mrOk);
  // Stays at 0, which matches neither expectation below, if the dialog does not open.
  TDateTime fecha = 0;
  script.AnswerDialog(QStringLiteral("FormEditIngresos"), [&](TForm& f) {
    fecha = dm->Ingresos.FieldByName("Fecha")->AsDateTime();
    f.Close();
  });
  // Uses the insert button on the window instead of calling BtnAnadir, so the date is checked
  // along the path a user takes.
  QTest::mouseClick(FindWidget(&w, QStringLiteral("nbInsert")), Qt::LeftButton);
  EXPECT_EQ(fecha, Fecha(2024, 12, 31));
  EXPECT_EQ(fecha, FechaPropuesta(*dm));
}

TEST_F(LotesIngresos, AddingAndModifyingThroughTheBrowserRewriteTheRowsShown) {
  // The working days come from the company record. With Monday to Friday ticked, 8 to 12 January
  // 2024 gives exactly the five days the batch asks for.
  TQuarixTable& e = dm->Empresas;
  e.Edit();
  for (const char* d : {"Lunes", "Martes", "Miercoles", "Jueves", "Viernes"})
    e.FieldByName(d)->SetAsBoolean(true);
  for (const char* d : {"Sabado", "Domingo", "Festivos"}) e.FieldByName(d)->SetAsBoolean(false);
  e.Post();
  // Installing an empty set is the way to get hold of the current one. The copy changes the random
  // source and keeps the other services as they were.
  const TSystemServices antes = SetSystemServices({});
  TSystemServices s = antes;
  s.random = [](std::int32_t) { return 0; };
  SetSystemServices(s);
  // The parameters of a batch of 100.00 a day over 8 to 12 January.
  const auto rellena = [this](double iva) {
    TQuarixTable& b = dm->Ingresos;
    b.FieldByName("FechaDesde")->SetAsDateTime(Fecha(2024, 1, 8));
    b.FieldByName("FechaHasta")->SetAsDateTime(Fecha(2024, 1, 12));
    b.FieldByName("Importe")->SetAsFloat(500);
    b.FieldByName("ImporteMinimo")->SetAsFloat(100);
    b.FieldByName("ImporteMaximo")->SetAsFloat(100);
    b.FieldByName("Unidades")->SetAsFloat(1);
    b.FieldByName("Dias")->SetAsInteger(5);
    b.FieldByName("Porc_IVA")->SetAsFloat(iva);
  };
  TFormIngresos w;
  w.show();
  script.AnswerMessage(QStringLiteral("Atención"), kCreado, mrOk);
  script.AnswerDialog(QStringLiteral("FormEditIngresos"), [&](TForm& f) {
    // A cast to a reference throws if another form opens, so the test cannot go on with the wrong
    // window.
    auto& editor = dynamic_cast<TFormEditIngresos&>(f);
    rellena(10);
    editor.BtnGeneraClick();
    editor.BtnAceptarClick();
  });
  w.BtnAnadir();
  EXPECT_EQ(dm->Ingresos.State(), db::dsBrowse);
  ASSERT_EQ(w.RejillaLotes()->RowCount(), 1);
  ASSERT_EQ(w.RejillaApuntes()->RowCount(), 5);
  EXPECT_EQ(w.RejillaApuntes()->CellText(0, 0), QStringLiteral("08/01/24"));
  // 100 / 1.10 = 90.91.
  EXPECT_EQ(w.Apuntes().FieldByName("Base1")->AsFloat(), 90.91);

  // Changes the VAT rate and accepts without generating again. The daily totals stay at 100.00 and
  // the bases must be worked out anew: 100 / 1.21 = 82.64.
  script.AnswerDialog(QStringLiteral("FormEditIngresos"), [&](TForm& f) {
    dm->Ingresos.FieldByName("Porc_IVA")->SetAsFloat(21);
    dynamic_cast<TFormEditIngresos&>(f).BtnAceptarClick();
  });
  w.BtnModificar();
  EXPECT_EQ(dm->Ingresos.State(), db::dsBrowse);
  ASSERT_EQ(w.RejillaApuntes()->RowCount(), 5);
  EXPECT_EQ(w.Apuntes().FieldByName("Base1")->AsFloat(), 82.64);
  // Five and not ten: the new rows replace the old ones.
  EXPECT_EQ(FilasDe(1), 5);
  // Puts back the set saved above, so the fixed random source does not reach later tests.
  SetSystemServices(antes);
}

TEST_F(LotesIngresos, TheListingSumsTheAmountsAndEachBatchsBases) {
  Lote(1, 1, 9, 90.91);  // 900.00
  Lote(2, 1, 9, 100);    // 990.00
  {
    TDlgReportIngresos d;
    // The range starts out covering the whole table, from the first batch to the last.
    ASSERT_EQ(d.Desde()->count(), 2);
    EXPECT_EQ(d.Desde()->currentText(), QStringLiteral("1"));
    EXPECT_EQ(d.Hasta()->currentText(), QStringLiteral("2"));
    d.show();
    ASSERT_TRUE(GrabToPng(&d, RutaCaptura(QStringLiteral("dlg_report_ingresos.png"))));
    const auto paginas = ImprimeListadoPdf(Pdf().toStdString(), [&d] { d.Imprime(false); });
    ASSERT_EQ(paginas.size(), 1u);
    const std::string& p = paginas[0];
    EXPECT_NE(p.find("INGRESOS GENERADOS AUTOMÁTICAMENTE"), std::string::npos);
    EXPECT_NE(p.find("990,00"), std::string::npos);
    std::smatch m;
    // The gap between label and figure depends on the page layout, hence the loose match on
    // blanks.
    ASSERT_TRUE(std::regex_search(p, m, std::regex(R"(SUMA INGRESOS:\s+([0-9.,]+))")));
    // 900.00 + 990.00, the amounts with VAT.
    EXPECT_EQ(m[1], "1.890,00");
    Ejecuta("pdftoppm -png -r 60 '" + Pdf().toStdString() + "' '" +
            RutaCaptura(QStringLiteral("ingresos_resumido")).toStdString() + "'");
  }
  {
    TDlgReportIngresos d;
    // Selects the detailed listing; the block above used the summary the dialog starts with.
    d.Tipo()->SetItemIndex(1);
    const auto paginas = ImprimeListadoPdf(Pdf().toStdString(), [&d] { d.Imprime(false); });
    ASSERT_GE(paginas.size(), 1u);
    std::string texto;
    // The detail may run over several pages, so the figures are counted over all of them together.
    for (const auto& p : paginas) texto += p;
    // Counts plain substrings, so a longer number that contains the text counts as well. The
    // amounts of the two batches were chosen with figures that can be told apart.
    const auto cuenta = [&texto](const std::string& s) {
      int n = 0;
      for (auto i = texto.find(s); i != std::string::npos; i = texto.find(s, i + 1)) ++n;
      return n;
    };
    // Batch 1's nine rows (base 90,91, VAT 9,09) and the sum of their bases.
    EXPECT_EQ(cuenta("90,91"), 9);
    EXPECT_EQ(cuenta("9,09"), 9);
    // 9 x 90.91 = 818.19.
    EXPECT_EQ(cuenta("818,19"), 1);
    EXPECT_EQ(cuenta("900,00"), 2);  // batch 1's amount, batch 2's bases
    EXPECT_NE(texto.find("Fecha creación"), std::string::npos);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(texto, m, std::regex(R"(SUMA INGRESOS:\s+([0-9.,]+))")));
    EXPECT_EQ(m[1], "1.890,00");
    Ejecuta("pdftoppm -png -r 60 '" + Pdf().toStdString() + "' '" +
            RutaCaptura(QStringLiteral("ingresos_detallado")).toStdString() + "'");
  }
  {
    TDlgReportIngresos d;
    // From batch 2 to batch 1: a range the wrong way round selects nothing, so the message appears
    // and no page is printed.
    d.Desde()->setCurrentIndex(1);
    d.Hasta()->setCurrentIndex(0);
    script.AnswerMessage(QStringLiteral("Atención:"), kVacio, mrOk);
    const auto paginas = ImprimeListadoPdf(Pdf().toStdString(), [&d] { d.Imprime(false); });
    EXPECT_TRUE(paginas.empty());
  }
}

}  // namespace
}  // namespace quarix::app
