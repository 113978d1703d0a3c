// The ledger by concept on offscreen windows: the running balance stored
// and shown in the grid, its footer and "Saldo:", a period walked again at
// once, the period dialog's refusal, the activity filter, the entry form
// opened on a row by "Modificar", and the search of a concept.
#include "app/books/mayor/form_mayor.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>

#include "app/books/facturas/form_edit_facturas.h"
#include "app/books/facturas/registro_facturas.h"
#include "app/books/mayor/dlg_fechas_mayor.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/lookup_search_dialog.h"
#include "support/capturas.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using prueba::Fecha;

const QString kFechas = QStringLiteral("Seleccione el intervalo de fechas");

class Mayor : public prueba::RaizPrueba {
 protected:
  void SetUp() override {
    RaizPrueba::SetUp();
    RegistraVentanasFacturas();
  }
  // Rows of 100.00, -30.00 and 50.00 of Social Security (no VAT).
  void TresFilas() {
    // The balances that follow are 100, 100 - 30 = 70 and 70 + 50 = 120. The negative row makes a
    // balance fall, which a sum of absolute amounts would not do.
    prueba::AnadeApuntes(*dm, {prueba::GastoSinIVA(Fecha(2024, 1, 10), "SS", 100),
                               prueba::GastoSinIVA(Fecha(2024, 2, 10), "SS", -30),
                               prueba::GastoSinIVA(Fecha(2024, 3, 10), "SS", 50)});
  }
  TFormMayor* Ventana(const std::string& concepto) {
    auto* v = new TFormMayor;
    v->resize(1000, 700);
    v->show();
    // Moving the window's own concept table is what picks the concept; the grid and the balance
    // follow its current row.
    EXPECT_TRUE(v->Conceptos.Locate("Codigo", db::Variant(concepto), 0));
    return v;
  }
  // Gives the text as shown, with decimal comma and thousands point, so the tests cover the format
  // along with the value. Column 5 holds the running balance.
  static QStringList Columna(const TFormMayor* v, int columna) {
    QStringList r;
    for (int i = 0; i < v->Rejilla()->RowCount(); ++i) r << v->Rejilla()->CellText(i, columna);
    return r;
  }
  // The period dialog answered with an interval, or the whole year.
  void Periodo(TFormMayor* v, const QString& desde, const QString& hasta) {
    // Queued before RangoFechas, which opens the dialog and waits for it. The handler refers to
    // the arguments by reference and runs before this helper returns.
    script.AnswerDialog(kFechas, [&](TForm& f) {
      auto& d = dynamic_cast<TDlgFechasMayor&>(f);
      // The option comes before the dates: the edits are disabled under the whole year, and
      // choosing that option sets them back to the year's limits.
      d.Opciones()->SetItemIndex(desde.isEmpty() ? 0 : 1);
      if (!desde.isEmpty()) {
        d.EditDesde()->SetText(desde);
        d.EditHasta()->SetText(hasta);
      }
      Click(FindWidget(&d, QStringLiteral("BtnAceptar")));
    });
    v->RangoFechas();
  }
};

TEST_F(Mayor, TheBalancesAreStoredShownAndWalkedAgainForAPeriod) {
  TresFilas();
  TFormMayor* v = Ventana("SS");
  EXPECT_EQ(Columna(v, 5), (QStringList{"100,00", "70,00", "120,00"}));
  EXPECT_EQ(v->LabelSaldo()->text(), QStringLiteral("120,00"));
  // Column 3 adds up the amounts and column 5 shows the closing balance. They must agree, because
  // the balance starts from zero.
  EXPECT_EQ(v->Rejilla()->FooterText(3), QStringLiteral("120,00"));
  EXPECT_EQ(v->Rejilla()->FooterText(5), QStringLiteral("120,00"));
  // Storing the balances edits the rows, and the table must not be left in the middle of an edit.
  EXPECT_EQ(v->Diario.State(), db::dsBrowse);
  EXPECT_TRUE(GrabToPng(v, prueba::RutaCaptura(QStringLiteral("form_mayor.png"))));
  // Stored, as another component reads them.
  TQuarixTable d;
  // Opened by path, apart from the window's table, so what it reads has been written to the book
  // and is not just a value held by the grid.
  d.SetDatabaseName(dm->RutaEmpresa);
  d.SetTableName("Diario");
  d.SetIndexName("TipoFecha");
  d.Open();
  std::vector<double> saldos;
  for (d.First(); !d.Eof(); d.Next()) saldos.push_back(d.FieldByName("SaldoMayor")->AsFloat());
  d.Close();
  EXPECT_EQ(saldos, (std::vector<double>{100, 70, 120}));

  // The balance starts again from zero inside the period: January's 100 is not carried in, so the
  // rows show -30 and -30 + 50 = 20.
  Periodo(v, QStringLiteral("01/02/2024"), QStringLiteral("31/03/2024"));
  EXPECT_EQ(Columna(v, 5), (QStringList{"-30,00", "20,00"}));
  EXPECT_EQ(v->LabelSaldo()->text(), QStringLiteral("20,00"));
  EXPECT_EQ(v->Rejilla()->FooterText(5), QStringLiteral("20,00"));
  EXPECT_EQ(v->LabelPeriodo()->text(), QStringLiteral("Período: Del 01/02/24 al 31/03/24"));

  // Empty dates ask for the whole year. The stored balances were those of the period, so the first
  // figures come back only if the rows are walked again.
  Periodo(v, QString(), QString());
  EXPECT_EQ(Columna(v, 5), (QStringList{"100,00", "70,00", "120,00"}));
  EXPECT_EQ(v->LabelSaldo()->text(), QStringLiteral("120,00"));
  EXPECT_EQ(v->LabelPeriodo()->text(), QStringLiteral("Período: Ejercicio Completo"));

  // A concept without rows.
  ASSERT_TRUE(v->Conceptos.Locate("Codigo", db::Variant(std::string("AR")), 0));
  EXPECT_EQ(v->Rejilla()->RowCount(), 0);
  EXPECT_EQ(v->LabelSaldo()->text(), QStringLiteral("0,00"));
  EXPECT_EQ(v->Rejilla()->FooterText(5), QStringLiteral("0,00"));
}

TEST_F(Mayor, ThePeriodDialogRefusesDatesOutOfOrderAndStaysOpen) {
  // Shown without running it as a modal dialog, so the test can press the button twice and look at
  // the result in between.
  TDlgFechasMayor d;
  d.show();
  // The dialog starts on the whole year, with the dates filled in but closed to typing.
  EXPECT_FALSE(d.EditDesde()->isEnabled());
  EXPECT_EQ(d.EditDesde()->Date(), dm->InicioEjercicio);
  EXPECT_EQ(d.EditHasta()->Date(), dm->FinEjercicio);
  d.Opciones()->SetItemIndex(1);
  EXPECT_TRUE(d.EditDesde()->isEnabled());
  d.EditDesde()->SetText(QStringLiteral("01/04/2024"));
  d.EditHasta()->SetText(QStringLiteral("01/03/2024"));
  EXPECT_TRUE(GrabToPng(&d, prueba::RutaCaptura(QStringLiteral("dlg_fechas_mayor.png"))));
  // Queued before the click, since the message opens during it.
  script.AnswerMessage(QStringLiteral("Atención"),
                       QStringLiteral("Fecha Desde mayor que Fecha Hasta"), mrOk);
  Click(FindWidget(&d, QStringLiteral("BtnAceptar")));
  // With no result set the dialog does not close, so the user can correct the dates.
  EXPECT_EQ(d.ModalResult(), mrNone);
  EXPECT_TRUE(script.Shown().join("\n").contains(QStringLiteral("Fecha Desde mayor")));
  // Back to the whole year: the dates are the year's again.
  d.Opciones()->SetItemIndex(0);
  EXPECT_EQ(d.EditDesde()->Date(), dm->InicioEjercicio);
  Click(FindWidget(&d, QStringLiteral("BtnAceptar")));
  EXPECT_EQ(d.ModalResult(), mrOk);
}

TEST_F(Mayor, TheSampleYearEndsIncomeAtItsTotalAndTheThirdQuarterHasFiveRows) {
  prueba::CargaEjemplo2024(*dm);
  TFormMayor* v = Ventana("IE");
  // The closing balance of the year's incomes over the loaded sample.
  EXPECT_EQ(v->LabelSaldo()->text(), QStringLiteral("23.181,50"));
  Periodo(v, QStringLiteral("01/07/2024"), QStringLiteral("30/09/2024"));
  EXPECT_EQ(v->Rejilla()->RowCount(), 5);
  EXPECT_EQ(v->LabelSaldo()->text(), QStringLiteral("5.931,50"));
  // The last row and the label must show the same figure, here the third quarter's own total with
  // nothing brought forward from June.
  EXPECT_EQ(Columna(v, 5).last(), QStringLiteral("5.931,50"));
}

TEST_F(Mayor, RowsOfAnActivityLeftOutAreNeitherShownNorAddedUntilItIsTicked) {
  // Activity 2 exists but is not ticked. The filter is built before the window, which therefore
  // opens with its rows left out.
  dm->HayActividad[2] = true;
  dm->ActividadSeleccionada[1] = true;
  dm->ActividadSeleccionada[2] = false;
  dm->CreaFiltroActividades();
  // Dated between the first two rows but added after them, so it also shows that the balance
  // follows the dates and not the order of entry.
  TValoresApunte otra = prueba::GastoSinIVA(Fecha(2024, 1, 20), "SS", 1000);
  otra.Actividad = 2;
  TresFilas();
  prueba::AnadeApuntes(*dm, {otra});
  TFormMayor* v = Ventana("SS");
  EXPECT_EQ(v->Rejilla()->RowCount(), 3);
  EXPECT_EQ(v->LabelSaldo()->text(), QStringLiteral("120,00"));
  dm->ActividadSeleccionada[2] = true;
  dm->CreaFiltroActividades();
  // Rebuilding the filter in the data module is not enough for a window already open; it has to be
  // told to apply it.
  v->AplicaFiltroActividad();
  // The row comes in second and shifts the balances after it by 1000: 100, 1100, 1070, 1120.
  EXPECT_EQ(Columna(v, 5), (QStringList{"100,00", "1.100,00", "1.070,00", "1.120,00"}));
  EXPECT_EQ(v->LabelSaldo()->text(), QStringLiteral("1.120,00"));
}

TEST_F(Mayor, ModificarOpensTheEntryFormOnTheRowAndTheBalancesFollowTheChange) {
  TresFilas();
  TFormMayor* v = Ventana("SS");
  // The shared book table as a browser left it, on incomes only.
  dm->Diario.SetFilter("Tipo='I'");
  dm->Diario.SetFilteredProperty(true);
  // The window's own table chooses the row: the second one, -30.00 of 10 February.
  v->Diario.First();
  v->Diario.Next();
  // The checks inside the handler prove nothing if the form does not open, so that is recorded and
  // checked separately.
  bool abierto = false;
  script.AnswerDialog(QStringLiteral("FormEditFacturas"), [&](TForm& f) {
    abierto = true;
    auto& e = dynamic_cast<TFormEditFacturas&>(f);
    // Opened to change an existing row, not to add one.
    EXPECT_FALSE(e.Alta());
    // The entry form edits the shared table, which must have been brought to the same row the
    // ledger had selected.
    EXPECT_EQ(dm->Diario.State(), db::dsEdit);
    EXPECT_EQ(dm->Diario.FieldByName("Fecha")->AsDateTime(), Fecha(2024, 2, 10));
    EXPECT_DOUBLE_EQ(dm->Diario.FieldByName("Total")->AsFloat(), -30.0);
    // The amount of a row without VAT is its base and its total.
    dm->Diario.FieldByName("Base1")->SetAsFloat(-40);
    dm->Diario.FieldByName("Total")->SetAsFloat(-40);
    Click(FindWidget(&e, QStringLiteral("BtnGrabar")));
  });
  v->BtnModificar();
  EXPECT_TRUE(abierto);
  // Going from -30 to -40 lowers that balance and the ones after it by 10: 100, 60, 110.
  EXPECT_EQ(Columna(v, 5), (QStringList{"100,00", "60,00", "110,00"}));
  EXPECT_EQ(v->LabelSaldo()->text(), QStringLiteral("110,00"));
  // The shared table is back on the browser's page.
  EXPECT_EQ(dm->Diario.Filter(), "Tipo='I'");
  EXPECT_TRUE(dm->Diario.Filtered());
}

TEST_F(Mayor, BuscarConceptoMovesToTheDescriptionChosenAndOrdenarPorSwitchesTheIndex) {
  TFormMayor* v = Ventana("AM");
  script.AnswerDialog(QStringLiteral("Buscar"), [&](TForm& f) {
    auto& d = dynamic_cast<TLookupSearchDialog&>(f);
    // The descriptions in their order, the current concept chosen.
    EXPECT_EQ(d.Lista()->topLevelItem(d.SelectedRow())->text(0), QStringLiteral("Amortizaciones"));
    EXPECT_EQ(d.Lista()->topLevelItem(0)->text(0), QStringLiteral("Amortizaciones"));
    EXPECT_EQ(d.Lista()->topLevelItem(1)->text(0), QStringLiteral("Arrendamientos y cánones"));
    // The beginning of a description is enough to find Social Security, whose code is SS.
    ASSERT_TRUE(d.Busca(QStringLiteral("Segu")));
    d.SetModalResult(mrOk);
  });
  v->BuscarConcepto();
  EXPECT_EQ(v->Conceptos.FieldByName("Codigo")->AsString(), "SS");
  v->PorDescripcion()->setChecked(true);
  // Changing the order must not change the concept: the index is another one and the current row
  // is still SS.
  EXPECT_EQ(v->Conceptos.IndexName(), "DESCRIPCION");
  EXPECT_EQ(v->Conceptos.FieldByName("Codigo")->AsString(), "SS");
}

}  // namespace
}  // namespace quarix::app
