// The concepts of income and expenses on the example company: the pages and
// their filters, the new-row defaults of each page, the deletion rules with
// the walk over the book, the editor's type rule and the listing.
#include <QComboBox>
#include <QFile>
#include <QTabWidget>

#include "app/books/conceptos/dlg_report_conceptos.h"
#include "app/books/conceptos/form_conceptos.h"
#include "app/books/conceptos/form_edit_conceptos.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "platform/ui/db/db_navigator.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using prueba::Fecha;

// Works the concepts window and its editor and listing as a user would, over the table the window
// shares with the rest of the program. Choosing a page sets the filter on that table, and deleting
// or modifying acts on its current row, so a test first moves to a concept and then presses the
// button. Dialogs and notices are answered through the script, which must be filled before the
// press. Because the filter also limits what a search can find, one helper looks within the page
// and another looks in the whole table.
class Conceptos : public prueba::RaizPrueba {
 protected:
  void SetUp() override {
    // The base set-up comes first because the window needs the data module and its open tables.
    RaizPrueba::SetUp();
    ventana = new TFormConceptos;
    ventana->resize(900, 600);
    ventana->show();
  }
  // Besides answering, this moves the table to the concept when it is found. The tests depend on
  // that to choose the row that the next button acts on.
  bool Ve(const std::string& codigo) {
    return dm->Conceptos.Locate("Codigo", db::Variant(codigo), 0);
  }
  // Looks beyond the current page by lifting the filter, and then always turns it back on. It can
  // leave the table on another row, so a test has to call Ve again before the next deletion.
  bool Existe(const std::string& codigo) {
    dm->Conceptos.SetFilteredProperty(false);
    const bool r = Ve(codigo);
    dm->Conceptos.SetFilteredProperty(true);
    return r;
  }
  void Elimina() { ventana->Navegador()->BtnClick(TNavigateBtn::nbDelete); }

  TFormConceptos* ventana = nullptr;
};

TEST_F(Conceptos, EachPageFiltersTheSharedTableWhichKeepsTheLastFilter) {
  TQuarixTable& c = dm->Conceptos;
  EXPECT_EQ(ventana->Paginas()->tabText(0), QStringLiteral(" Ingresos "));
  EXPECT_EQ(ventana->Paginas()->tabText(1), QStringLiteral(" Gastos "));
  EXPECT_EQ(c.Filter(), "Tipo='I'");
  EXPECT_EQ(c.RecordCount(), 2);
  EXPECT_EQ(ventana->RejillaIngresos()->RowCount(), 2);
  EXPECT_EQ(ventana->RejillaIngresos()->CellText(0, 2), QStringLiteral("SI"));
  ventana->Paginas()->setCurrentIndex(1);
  EXPECT_EQ(c.RecordCount(), 15);
  EXPECT_TRUE(Ve("BI"));
  // "IE" is an income, so its absence shows that the page's filter has really replaced the earlier
  // one.
  EXPECT_FALSE(Ve("IE"));
  const TDBGrid* g = ventana->RejillaGastos();
  int fila = -1;
  // The row is looked up by its code, so the test does not depend on the order in which the grid
  // shows the concepts.
  for (int i = 0; i < g->RowCount(); ++i)
    if (g->CellText(i, 0) == QLatin1String("OG")) fila = i;
  ASSERT_GE(fila, 0);
  EXPECT_EQ(g->CellText(fila, 2), QStringLiteral("No"));
  EXPECT_EQ(g->CellText(fila, 3), QStringLiteral("NO"));
  ventana->Close();
  // Runs the deletions that closing left waiting, so the window is really gone before the table is
  // examined.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(c.Filtered());
  // The filter outlives the window, so whoever uses this table next still sees only expenses and
  // investment goods until it sets its own.
  EXPECT_EQ(c.Filter(), "Tipo='G' or Tipo='B'");
}

TEST_F(Conceptos, AmortizacionesIsNeverDeletedAndAConceptInUseOnlyOnceItsRowsAreGone) {
  const QString am = QStringLiteral(
      "El concepto AMORTIZACIONES no se puede eliminar, lo utiliza el programa para cálculos "
      "internos");
  const QString enUso =
      QStringLiteral("No puede eliminar este concepto. Hay apuntes que lo utilizan.");
  ventana->MuestraPagina(1);
  // "AM" is refused whether or not the book uses it, whatever the answer.
  ASSERT_TRUE(Ve("AM"));
  // The first attempt is made while no row uses "AM" and the second after one does. Both must give
  // the same refusal, so the check for this code comes before the one for use in the book.
  script.AnswerMessage(QStringLiteral("Atención"), am, mrOk);
  Elimina();
  Apunte(Fecha(2024, 3, 31), "G", "AM", "", 100, 100);
  ASSERT_TRUE(Ve("AM"));
  script.AnswerMessage(QStringLiteral("Atención"), am, mrCancel);
  Elimina();
  EXPECT_TRUE(Existe("AM"));

  // "CO" is used by a row in the middle of the book.
  Apunte(Fecha(2024, 1, 20), "G", "SU", "", 10, 10);
  Apunte(Fecha(2024, 2, 20), "G", "CO", "40000001", 400, 484);
  Apunte(Fecha(2024, 4, 20), "G", "SU", "", 10, 10);
  ASSERT_TRUE(Ve("CO"));
  script.AnswerMessage(QStringLiteral("Atención"), enUso, mrOk);
  Elimina();
  EXPECT_TRUE(Existe("CO"));

  // Once its one row is deleted, it goes on OK; Cancel keeps it.
  TQuarixTable& d = dm->Diario;
  ASSERT_TRUE(d.Locate("TipoGasto", db::Variant(std::string("CO")), 0));
  d.Delete();
  // Existe above lifted the filter and searched, so the row is chosen again before deleting. The
  // same is needed after the cancelled attempt below.
  ASSERT_TRUE(Ve("CO"));
  const QString pregunta = QStringLiteral(
      "¿Confirma la eliminación del concepto Compras de mercaderías y materias primas?");
  script.AnswerMessage(QStringLiteral("Confirmación"), pregunta, mrCancel);
  Elimina();
  EXPECT_TRUE(Existe("CO"));
  ASSERT_TRUE(Ve("CO"));
  script.AnswerMessage(QStringLiteral("Confirmación"), pregunta, mrOk);
  Elimina();
  EXPECT_FALSE(Existe("CO"));
  EXPECT_TRUE(Existe("SU"));
}

TEST_F(Conceptos, AnExpenseStartsDeductibleAndStoresItFalseAsInvestmentGoods) {
  TQuarixTable& c = dm->Conceptos;
  ventana->MuestraPagina(1);
  script.AnswerDialog(QStringLiteral("Edición de conceptos"), [&](TForm& f) {
    // The cast to a reference throws if another form answers to this caption, so the test cannot
    // go on with the wrong dialog.
    auto& e = dynamic_cast<TFormEditConceptos&>(f);
    EXPECT_TRUE(e.Alta());
    EXPECT_TRUE(e.Codigo()->isEnabled());
    EXPECT_EQ(c.State(), db::dsInsert);
    EXPECT_EQ(e.Tipo()->currentText(), QStringLiteral("Gasto"));
    EXPECT_TRUE(e.Deducible()->isVisible());
    EXPECT_TRUE(e.Deducible()->isChecked());
    TypeText(e.Codigo(), QStringLiteral("ms"));
    EXPECT_EQ(e.Codigo()->text(), QStringLiteral("MS"));
    TypeText(e.Descripcion(), QStringLiteral("Maquinaria de segunda mano"));
    e.Tipo()->setCurrentIndex(2);
    // In Qt, setCurrentIndex does not emit activated, which is reserved for the user's choice.
    // Without this line the form's reaction to the new type would not run and the deductible box
    // would stay visible.
    emit e.Tipo()->activated(2);
    EXPECT_FALSE(e.Deducible()->isVisible());
    Click(FindWidget(&f, QStringLiteral("BtnGrabar")));
  });
  ventana->Navegador()->BtnClick(TNavigateBtn::nbInsert);
  EXPECT_EQ(c.State(), db::dsBrowse);
  ASSERT_TRUE(Ve("MS"));
  EXPECT_EQ(c.FieldByName("Tipo")->AsString(), "B");
  // The box started checked and was hidden, not unchecked by hand, so the false value has to come
  // from the change of type.
  EXPECT_FALSE(c.FieldByName("Deducible")->AsBoolean());
  EXPECT_FALSE(c.FieldByName("IVA")->AsBoolean());

  // On " Ingresos " a new concept is an income without the mark.
  ventana->MuestraPagina(0);
  script.AnswerDialog(QStringLiteral("Edición de conceptos"), [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditConceptos&>(f);
    EXPECT_EQ(e.Tipo()->currentText(), QStringLiteral("Ingreso"));
    EXPECT_FALSE(e.Deducible()->isVisible());
    EXPECT_EQ(c.FieldByName("Tipo")->AsString(), "I");
    EXPECT_FALSE(c.FieldByName("Deducible")->AsBoolean());
    // The refused save leaves the form open. Nothing was typed, so the exit button closes it
    // without a question, and the page still has its two incomes.
    script.AnswerMessage(QStringLiteral("Atención"),
                         QStringLiteral("El campo <Código> es obligatorio"), mrOk);
    Click(FindWidget(&f, QStringLiteral("BtnGrabar")));
    EXPECT_TRUE(f.isVisible());
    Click(FindWidget(&f, QStringLiteral("BtnSalir")));
  });
  ventana->BtnAnadir();
  EXPECT_EQ(c.State(), db::dsBrowse);
  EXPECT_EQ(c.RecordCount(), 2);
}

TEST_F(Conceptos, ModifyingKeepsTheCodeAndChangingAGastoToBienesClearsDeducible) {
  TQuarixTable& c = dm->Conceptos;
  ventana->MuestraPagina(1);
  // Moves to the row to be modified. The editor must then open on this current row, even though
  // the double click below names the grid's first cell.
  ASSERT_TRUE(Ve("RE"));
  EXPECT_TRUE(c.FieldByName("Deducible")->AsBoolean());
  script.AnswerDialog(QStringLiteral("Edición de conceptos"), [&](TForm& f) {
    auto& e = dynamic_cast<TFormEditConceptos&>(f);
    EXPECT_FALSE(e.Alta());
    EXPECT_FALSE(e.Codigo()->isEnabled());
    EXPECT_EQ(c.State(), db::dsEdit);
    EXPECT_TRUE(e.Deducible()->isChecked());
    e.Tipo()->setCurrentIndex(2);
    emit e.Tipo()->activated(2);
    Click(FindWidget(&f, QStringLiteral("BtnGrabar")));
  });
  emit ventana->RejillaGastos()->doubleClicked(ventana->RejillaGastos()->model()->index(0, 0));
  // The filter is lifted so that the search does not depend on the page, now that the concept's
  // type has changed.
  c.SetFilteredProperty(false);
  ASSERT_TRUE(Ve("RE"));
  EXPECT_EQ(c.FieldByName("Tipo")->AsString(), "B");
  EXPECT_FALSE(c.FieldByName("Deducible")->AsBoolean());
}

TEST_F(Conceptos, TheListingPrintsTheRangeOfDescriptionsInOrder) {
  script.AnswerDialog(QStringLiteral("Listado de conceptos para Ingresos y Gastos"), [&](TForm& f) {
    auto& d = dynamic_cast<TDlgReportConceptos&>(f);
    // The range starts out as the first and the last description, so accepting the dialog
    // unchanged would list everything.
    EXPECT_EQ(d.Desde()->currentText(), QStringLiteral("Amortizaciones"));
    EXPECT_EQ(d.Hasta()->currentText(), QStringLiteral("Tributos"));
    d.Desde()->SetKeyValue(QStringLiteral("Gastos de vehículos"));
    d.Hasta()->SetKeyValue(QStringLiteral("Otros servicios exteriores"));
    Click(FindWidget(&f, QStringLiteral("BitBtnImprimir")));
  });
  Click(FindWidget(ventana, QStringLiteral("BtnImprimir")));
  ASSERT_TRUE(QFile::exists(Pdf()));
  const std::string texto = prueba::Ejecuta("pdftotext -layout " + Pdf().toStdString() + " -");
  for (const char* t : {"Listado de Conceptos para Ingresos y Gastos", "Descripción Concepto",
                        "I.V.A.", "Deducible", "Página 1 de 1"})
    EXPECT_NE(texto.find(t), std::string::npos) << t << "\n" << texto;
  // Gastos de vehículos, Gastos financieros, Ingresos de explotación, Otros gastos
  // deducibles, Otros gastos no deducibles, Otros ingresos, Otros servicios exteriores.
  size_t antes = 0;
  for (const char* t : {"Gastos de vehículos", "Gastos financieros", "Ingresos de explotación",
                        "Otros gastos deducibles", "Otros gastos no deducibles", "Otros ingresos",
                        "Otros servicios exteriores"}) {
    const size_t aqui = texto.find(t);
    ASSERT_NE(aqui, std::string::npos) << t;
    // Each description must appear later in the text than the one before it, which checks the
    // printed order as well as the presence.
    EXPECT_GT(aqui, antes) << t;
    antes = aqui;
  }
  // Otros gastos no deducibles: no VAT data, not deductible.
  const size_t og = texto.find("Otros gastos no deducibles");
  // Cuts out just this concept's line, from its name to the line break, so that the marks of other
  // rows cannot satisfy the checks.
  const std::string linea = texto.substr(og, texto.find('\n', og) - og);
  EXPECT_NE(linea.find("NO"), std::string::npos) << linea;
  // The search is case-sensitive, so this finds the "No" of one column and cannot be satisfied by
  // the "NO" of the other, nor by the lower-case "no" in the description.
  EXPECT_NE(linea.find(" No"), std::string::npos) << linea;
  // These two were the ends of the default range. Their absence shows that the chosen limits were
  // applied.
  EXPECT_EQ(texto.find("Amortizaciones"), std::string::npos);
  EXPECT_EQ(texto.find("Tributos"), std::string::npos);

  // "Hasta" before "Desde": the notice, and nothing printed.
  QFile::remove(Pdf());
  // This dialog is never shown: printing is called on it directly, so just the notice needs an
  // answer. The earlier file was removed first, so finding none afterwards means that this call
  // printed nothing.
  TDlgReportConceptos d;
  d.Desde()->SetKeyValue(QStringLiteral("Tributos"));
  d.Hasta()->SetKeyValue(QStringLiteral("Amortizaciones"));
  script.AnswerMessage(QStringLiteral("Atención:"),
                       QStringLiteral("No existe ningún registro dentro de los parámetros "
                                      "seleccionados para confeccionar el listado."),
                       mrOk);
  d.Imprime(false);
  EXPECT_FALSE(QFile::exists(Pdf()));
}

}  // namespace
}  // namespace quarix::app
