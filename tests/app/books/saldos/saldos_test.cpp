// The balances by concept and by client over the sample year: the sums by
// month and by quarter, the accumulated sums and shares, the charts of the
// current row, the activity filter, the chart-type dialog and the two
// listings.
#include <QAbstractSeries>
#include <QChart>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>

#include "app/books/saldos/dlg_report_saldos.h"
#include "app/books/saldos/dlg_saldos_conceptos.h"
#include "app/books/saldos/form_saldos.h"
#include "app/books/saldos/form_saldos_clientes.h"
#include "app/books/saldos/form_tipo_grafico.h"
#include "app/books/saldos/registro_saldos.h"
#include "platform/db/format_routines.h"
#include "platform/ui/charts/chart_gallery.h"
#include "platform/ui/charts/db_chart.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "platform/ui/form_registry.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/capturas.h"
#include "tests/support/listado_pdf.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using prueba::Fecha;

// Reads both balance windows through their common base, so one set of helpers serves concepts and
// clients. The row helpers read whatever row the balance table stands on, so Va has to come before
// them. In the field names, S1 to S12 are the months, S1T to S4T the quarters and ST the year; A
// followed by a month is the sum up to that month and P its percentage of ST.
class Saldos : public prueba::RaizPrueba {
 protected:
  // Moves the window's balance table to a code.
  static void Va(TFormSaldosBase& v, const std::string& codigo) {
    // A failed ASSERT leaves only this helper, not the test that called it. The checks after it
    // would then read the row that was current before, so the code is printed to show where the
    // trouble began.
    ASSERT_TRUE(v.Saldos().Tabla().Locate("Codigo", db::Variant(codigo), {})) << codigo;
  }
  // The bare figure, for sums where the display format does not matter. Texto gives the same field
  // as the user sees it, with a point for thousands and a comma for decimals.
  static double S(TFormSaldosBase& v, const std::string& campo) {
    return v.Saldos().Tabla().FieldByName(campo)->AsFloat();
  }
  static std::string Texto(TFormSaldosBase& v, const std::string& campo) {
    return v.Saldos().Tabla().FieldByName(campo)->DisplayText();
  }
  // Takes the values of the chart's first series only, in the order they are drawn; Etiquetas
  // walks the same points for their labels, so position i in both lists is the same bar. A chart
  // without points gives an empty list.
  static std::vector<double> Puntos(TDBChart* g) {
    std::vector<double> r;
    for (int i = 0; i < g->PointCount(0); ++i) r.push_back(g->PointValue(0, i));
    return r;
  }
  static QStringList Etiquetas(TDBChart* g) {
    QStringList r;
    for (int i = 0; i < g->PointCount(0); ++i) r << g->PointLabel(0, i);
    return r;
  }
};

// March is 3.000,00 and the second quarter works out at 5.000,00, so A6 is 5,000 + 5,000 and A12
// has to equal ST. The figures are checked both in the table and in the edits of the statistics
// page, which have to follow the row that Va chooses.
TEST_F(Saldos, ConceptsSumTheBasesOfTheSampleYearByMonthAndQuarter) {
  prueba::CargaEjemplo2024(*dm);
  TFormSaldos v;
  EXPECT_EQ(v.Caption(), "Saldos y Gráficos por Conceptos");
  Va(v, "IE");
  EXPECT_EQ(Texto(v, "S1"), "1.000,00");
  EXPECT_EQ(Texto(v, "S3"), "3.000,00");
  EXPECT_EQ(Texto(v, "S7"), "1.150,00");
  EXPECT_EQ(Texto(v, "S1T"), "5.000,00");
  EXPECT_EQ(Texto(v, "S3T"), "5.150,00");
  EXPECT_EQ(Texto(v, "ST"), "20.150,00");
  // " Estadística ": accumulated sums and the month's share of the year.
  v.Paginas()->setCurrentIndex(TFormSaldosBase::kEstadistica);
  // The edits are named after their field, so "A6" looks for "EditA6". The text is read again on
  // each call, which lets the same lambda serve after Va has moved to another row.
  auto edit = [&v](const char* campo) {
    return FindWidgetAs<TDBEdit>(&v, QStringLiteral("Edit") + QLatin1String(campo))->text();
  };
  EXPECT_EQ(edit("A6"), "10.000,00");
  EXPECT_EQ(edit("A12"), "20.150,00");
  // 3,000 of 20,150 is 14.888 %, shown as 14,89; July below is 1,150 of 20,150, or 5.707 %, shown
  // as 5,71.
  EXPECT_EQ(edit("P3"), "14,89");
  EXPECT_EQ(edit("P7"), "5,71");
  EXPECT_EQ(edit("S3"), "3.000,00");
  EXPECT_TRUE(v.EtiquetaConcepto()->text().contains("IE"))
      << v.EtiquetaConcepto()->text().toStdString();
  // A row without VAT counts its base: Social Security every month.
  Va(v, "SS");
  for (int m = 1; m <= 12; ++m) EXPECT_DOUBLE_EQ(S(v, "S" + std::to_string(m)), 250) << m;
  EXPECT_DOUBLE_EQ(S(v, "ST"), 3000);
  // A concept without rows: nothing, and no shares at all.
  Va(v, "AR");
  EXPECT_DOUBLE_EQ(S(v, "ST"), 0);
  EXPECT_EQ(Texto(v, "A12"), "0,00");
  // With a year's total of zero there is nothing to divide by, so the share has to be null and its
  // edit blank, while the accumulated sum above is a true zero and shows as 0,00.
  EXPECT_TRUE(v.Saldos().Tabla().FieldByName("P1")->IsNull());
  EXPECT_EQ(edit("P1"), "");
  // Every concept has its row, in code order.
  EXPECT_EQ(v.Saldos().Tabla().RecordCount(), dm->Conceptos.RecordCount());
  v.Saldos().Tabla().First();
  EXPECT_EQ(v.Saldos().Tabla().FieldByName("Codigo")->AsString(), "AM");
}

TEST_F(Saldos, ClientBalancesLeaveOutQuotasAndWithholdings) {
  prueba::CargaEjemplo2024(*dm);
  TFormSaldosClientes v;
  EXPECT_EQ(v.Caption(), "Saldos y Gráficos de Clientes y Proveedores");
  // Client 43000002 has both VAT and withholding on its invoices, so a sum that took the invoice
  // total instead of the base would not give 2.000,00.
  Va(v, "43000002");
  // BETA: 2,000.00 + 21 % VAT - 15 % withholding each quarter; only the base.
  for (const char* q : {"S1T", "S2T", "S3T", "S4T"}) EXPECT_EQ(Texto(v, q), "2.000,00") << q;
  EXPECT_EQ(Texto(v, "ST"), "8.000,00");
  // One row for each of the five clients and suppliers that AnadeClientesEjemplo adds.
  EXPECT_EQ(v.Saldos().Tabla().RecordCount(), 5);
}

// The dates sit on both sides of a boundary: 31 March belongs to the first quarter and 1 April to
// the second, and 31 December must still fall inside the year. In May +100 and -100 cancel out, so
// the second quarter keeps only April's 20.
TEST_F(Saldos, MonthsAndQuartersEndOnTheirLastDayAndCreditNotesSubtract) {
  struct {
    TDateTime fecha;
    double base;
  } filas[] = {{Fecha(2024, 3, 31), 10},  {Fecha(2024, 4, 1), 20},    {Fecha(2024, 5, 6), 100},
               {Fecha(2024, 5, 7), -100}, {Fecha(2024, 12, 31), 0.3}, {Fecha(2024, 12, 31), 0.1},
               {Fecha(2024, 12, 31), 0.2}};
  for (const auto& f : filas) Apunte(f.fecha, "G", "OS", "", f.base, f.base);
  TFormSaldos v;
  Va(v, "OS");
  EXPECT_DOUBLE_EQ(S(v, "S3"), 10);
  EXPECT_DOUBLE_EQ(S(v, "S1T"), 10);
  EXPECT_DOUBLE_EQ(S(v, "S4"), 20);
  EXPECT_DOUBLE_EQ(S(v, "S2T"), 20);
  EXPECT_DOUBLE_EQ(S(v, "S5"), 0);
  // Sums kept in ten-thousandths: 0.3 + 0.1 + 0.2 is exactly 0.60.
  EXPECT_EQ(v.Saldos().Tabla().FieldByName("S12")->AsCurrency().scaled, 6000);
  // 10 + 20 + 0 + 0.60 is 30.60, or 306000 ten-thousandths. Comparing the scaled integer leaves no
  // room for the rounding that a comparison of doubles would hide.
  EXPECT_EQ(v.Saldos().Tabla().FieldByName("ST")->AsCurrency().scaled, 306000);
  EXPECT_EQ(Texto(v, "P12"), "1,96");  // 0.60 of 30.60
}

// The chart objects are fetched once and read again after the second Va: they have to take the new
// row by themselves, without the page being changed or the window reopened. The second half looks
// at real pixels, which is why the window is given a size and shown.
TEST_F(Saldos, ClientChartsShowTheCurrentRowAndFollowIt) {
  prueba::CargaEjemplo2024(*dm);
  TFormSaldosClientes v;
  v.resize(1000, 640);
  v.show();
  Va(v, "43000002");
  TDBChart* trimestral = v.GraficoTrimestral();
  TDBChart* mensual = v.GraficoMensual();
  EXPECT_EQ(trimestral->Title(), " Saldos Trimestrales ");
  EXPECT_EQ(mensual->Title(), " Saldos Mensuales");
  EXPECT_EQ(Etiquetas(trimestral), (QStringList{"1 Trim", "2 Trim", "3 Trim", "4 Trim"}));
  EXPECT_EQ(Puntos(trimestral), (std::vector<double>{2000, 2000, 2000, 2000}));
  EXPECT_EQ(Etiquetas(mensual), (QStringList{"Ene", "Feb", "Mar", "Abr", "May", "Jun", "Jul", "Ago",
                                             "Sep", "Oct", "Nov", "Dic"}));
  // Client 43000002 is invoiced in the last month of each quarter, so its quarterly bars are level
  // while its monthly ones have gaps. Client 43000001 has 1,000 every month and so 3,000 a
  // quarter.
  EXPECT_EQ(Puntos(mensual), (std::vector<double>{0, 0, 2000, 0, 0, 2000, 0, 0, 2000, 0, 0, 2000}));
  Va(v, "43000001");
  EXPECT_EQ(Puntos(trimestral), (std::vector<double>{3000, 3000, 3000, 3000}));
  EXPECT_EQ(Etiquetas(trimestral).front(), "1 Trim");
  EXPECT_EQ(Puntos(mensual), std::vector<double>(12, 1000));

  // The "TOTAL" column: navy figures on yellow.
  v.Paginas()->setCurrentIndex(TFormSaldosBase::kTrimestrales);
  // Lets the page just chosen be laid out and painted; otherwise the cell rectangles below might
  // not match the picture.
  QApplication::processEvents();
  const QString png = prueba::RutaCaptura("saldos_clientes_trimestrales.png");
  ASSERT_TRUE(GrabToPng(&v, png));
  const QImage imagen(png);
  TDBGrid* rejilla = v.RejillaTrimestral();
  // Column 5 is the total. A cell of column 4 in another row serves as the contrast, to show that
  // the yellow belongs to the column and not to the whole grid.
  const QRect celda = rejilla->visualRect(rejilla->model()->index(0, 5));
  const QRect otra = rejilla->visualRect(rejilla->model()->index(1, 4));
  // visualRect answers in the coordinates of the grid's viewport, but the picture is of the whole
  // window, so both rectangles are moved by the viewport's origin within it.
  const QPoint origen = rejilla->viewport()->mapTo(&v, QPoint(0, 0));
  const QRect total = celda.translated(origen);
  // Three pixels in from the corner falls past the cell's border and before the figures, on plain
  // background.
  EXPECT_EQ(imagen.pixelColor(total.left() + 3, total.top() + 3), QColor(Qt::yellow));
  EXPECT_NE(
      imagen.pixelColor(otra.translated(origen).left() + 3, otra.translated(origen).top() + 3),
      QColor(Qt::yellow));
  // Only pixels of exactly this navy count. The smoothed edges of the digits blend with the yellow
  // and are passed over, so a handful is enough to prove the colour without depending on the font.
  int navy = 0;
  for (int x = total.left(); x <= total.right(); ++x)
    for (int y = total.top(); y <= total.bottom(); ++y)
      if (imagen.pixelColor(x, y) == QColor(0, 0, 128)) ++navy;
  EXPECT_GT(navy, 5);
}

TEST_F(Saldos, TheActivityFilterRebuildsTheBalancesOfTheWindowItIsAskedOf) {
  Apunte(Fecha(2024, 2, 3), "I", "OI", "", 500, 500);
  Apunte(Fecha(2024, 2, 4), "I", "OI", "", 70, 70);
  TQuarixTable& d = dm->Diario;
  // Moves to the entry of 70 just added, to give it activity 2; the one of 500 is left as it was.
  // Both are in February, so S2 tells the cases apart: 570 with the two activities, 500 with the
  // first alone.
  d.Last();
  d.Edit();
  d.FieldByName("Actividad")->SetAsInteger(2);
  d.Post();
  dm->HayActividad[2] = true;
  dm->ActividadSeleccionada[1] = dm->ActividadSeleccionada[2] = true;
  dm->CreaFiltroActividades();
  TFormSaldos activa;
  TFormSaldosClientes otra;
  Va(activa, "OI");
  EXPECT_DOUBLE_EQ(S(activa, "S2"), 570);

  // Changing the selection does not touch the balances by itself: CreaFiltroActividades builds the
  // filter from it, and the window then has to be asked to apply it. The same two steps bring
  // activity 2 back further down.
  dm->ActividadSeleccionada[2] = false;
  dm->CreaFiltroActividades();
  ASSERT_TRUE(dm->FiltroActividadActivo);
  // What the main window does for the active window that filters itself.
  IVentanaFiltrable& filtrable = activa;
  filtrable.AplicaFiltroActividad();
  // The row is looked up again because the test does not count on the rebuild leaving the table
  // where it was.
  Va(activa, "OI");
  EXPECT_DOUBLE_EQ(S(activa, "S2"), 500);
  // Back to both activities.
  dm->ActividadSeleccionada[2] = true;
  dm->CreaFiltroActividades();
  activa.AplicaFiltroActividad();
  Va(activa, "OI");
  EXPECT_DOUBLE_EQ(S(activa, "S2"), 570);
}

TEST_F(Saldos, TheChartTypeDialogChangesTheChartOfThePageShowing) {
  prueba::CargaEjemplo2024(*dm);
  TFormSaldos v;
  v.Paginas()->setCurrentIndex(TFormSaldosBase::kGraficosMensuales);
  // The answer has to be in place before the click, since the dialog opens from within it. The
  // page chosen above decides which chart is changed: with the monthly one showing, the quarterly
  // chart must stay as bars.
  script.AnswerDialog(QStringLiteral("Seleccione el tipo de gráfico"), [](TForm& f) {
    auto* galeria = FindWidgetAs<TChartGallery>(&f, QStringLiteral("ChartGallery"));
    ASSERT_NE(galeria, nullptr);
    EXPECT_EQ(galeria->tabText(0), "Estándar");
    galeria->Button(TChartSeriesType::Line)->click();
  });
  Click(FindWidget(&v, QStringLiteral("BtnTipoGrafico")));
  EXPECT_EQ(v.GraficoMensual()->SeriesType(), TChartSeriesType::Line);
  EXPECT_EQ(v.GraficoTrimestral()->SeriesType(), TChartSeriesType::Bar);
  // Guards the at(0) that follows. The type is checked twice, as the chart's own property and as
  // the Qt series actually drawn, since the first could change without the second.
  ASSERT_FALSE(v.GraficoMensual()->Chart()->series().isEmpty());
  EXPECT_EQ(v.GraficoMensual()->Chart()->series().at(0)->type(), QAbstractSeries::SeriesTypeLine);
  EXPECT_EQ(v.GraficoTrimestral()->Chart()->series().at(0)->type(), QAbstractSeries::SeriesTypeBar);
  // On any other page the quarterly chart is the one changed.
  v.Paginas()->setCurrentIndex(TFormSaldosBase::kEstadistica);
  EXPECT_EQ(v.GraficoDestino(), v.GraficoTrimestral());
}

TEST_F(Saldos, TheConceptListingPrintsTheWindowsTable) {
  prueba::CargaEjemplo2024(*dm);
  TFormSaldos v;
  const auto paginas = prueba::ImprimeListadoPdf(Pdf().toStdString(), [&] {
    TDlgSaldosConceptos dialogo(&v);
    // Chooses the monthly layout, the one with a column headed "Diciembre" that is looked for
    // below.
    dialogo.Tipo()->SetItemIndex(1);
    dialogo.Imprime(false);
  });
  ASSERT_FALSE(paginas.empty());
  QFile::copy(Pdf(), prueba::RutaCaptura("saldos_conceptos_mensuales.pdf"));
  const std::string& p = paginas.front();
  EXPECT_NE(p.find("Listado de Saldos por Conceptos"), std::string::npos) << p;
  EXPECT_NE(p.find("EMPRESA DE EJEMPLO"), std::string::npos) << p;
  EXPECT_NE(p.find("Diciembre"), std::string::npos) << p;
  EXPECT_NE(p.find("20.150,00"), std::string::npos) << p;
  EXPECT_NE(p.find("Página 1 de"), std::string::npos) << p;
}

// Here the dialog is given no window, so it has to open one for its data and close it afterwards.
// The first assertion makes sure that no window left open could be used in its place.
TEST_F(Saldos, TheClientListingOpensTheWindowPrintsTheRangeWithItsTotalsAndClosesIt) {
  prueba::CargaEjemplo2024(*dm);
  ASSERT_EQ(TFormSaldosClientes::Abierta(), nullptr);
  const auto paginas = prueba::ImprimeListadoPdf(Pdf().toStdString(), [&] {
    TDlgReportSaldos dialogo;
    dialogo.Listado()->SetItemIndex(2);
    dialogo.DesdeCodigo()->SetKeyValue("40000001");
    dialogo.HastaCodigo()->SetKeyValue("43000003");
    dialogo.Tipo()->SetItemIndex(1);
    dialogo.Imprime(false);
  });
  // deleteLater only posts an event, and no event loop is running here to deliver it. Without this
  // call the closed window could still exist when Abierta is asked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(TFormSaldosClientes::Abierta(), nullptr);
  ASSERT_EQ(paginas.size(), 1u);
  QFile::copy(Pdf(), prueba::RutaCaptura("saldos_clientes_mensuales.pdf"));
  const std::string& p = paginas.front();
  EXPECT_NE(p.find("Listado de Saldos Mensuales de Clientes / Proveedores"), std::string::npos)
      << p;
  const size_t totales = p.find("T O T A L E S:");
  ASSERT_NE(totales, std::string::npos) << p;
  // Cuts out the totals line, so that a figure elsewhere on the page cannot satisfy the checks. If
  // it is the last line, find gives npos and substr stops at the end of the text.
  const std::string linea = p.substr(totales, p.find('\n', totales) - totales);
  // ENERO, MARZO and the year's total of the five rows.
  EXPECT_NE(linea.find("1.400,00"), std::string::npos) << linea;
  // The clients alone give 1,000, 3,000 and 20,150 for January, March and the year; the suppliers
  // in the range add 400, 1,400 and 5,800.
  EXPECT_NE(linea.find("4.400,00"), std::string::npos) << linea;
  EXPECT_NE(linea.find("25.950,00"), std::string::npos) << linea;
  EXPECT_NE(p.find("SUMINISTROS GAMMA SA"), std::string::npos) << p;
}

// Nothing is chosen in the dialog, so this checks its defaults: the client range, which leaves out
// the 4000 codes, and the quarterly layout. The window belongs to the caller, so it must stay open
// and its table must be left unfiltered.
TEST_F(Saldos, ClientCodesFromTheFirstToTheLastClientTakeNoSupplier) {
  prueba::CargaEjemplo2024(*dm);
  TFormSaldosClientes v;  // open: the listing leaves it open
  const auto paginas = prueba::ImprimeListadoPdf(Pdf().toStdString(), [&] {
    TDlgReportSaldos dialogo(&v);
    EXPECT_EQ(dialogo.DesdeCodigo()->KeyValue(), "43000001");
    EXPECT_EQ(dialogo.HastaCodigo()->KeyValue(), "43000003");
    dialogo.Imprime(false);
  });
  EXPECT_EQ(TFormSaldosClientes::Abierta(), &v);
  EXPECT_FALSE(v.Saldos().Tabla().Filtered());
  ASSERT_EQ(paginas.size(), 1u);
  QFile::copy(Pdf(), prueba::RutaCaptura("saldos_clientes_trimestrales.pdf"));
  const std::string& p = paginas.front();
  EXPECT_NE(p.find("SALDOS TRIMESTRALES"), std::string::npos) << p;
  EXPECT_NE(p.find("BETA CONSULTORES SL"), std::string::npos) << p;
  EXPECT_EQ(p.find("GAMMA"), std::string::npos) << p;
  EXPECT_EQ(p.find("DELTA"), std::string::npos) << p;
  // ALFA 12,000 + BETA 8,000 + CARMEN RUIZ 150.
  EXPECT_NE(p.find("20.150,00"), std::string::npos) << p;
}

// The quote inside D'OR has to be doubled or it would end the string early. The same text is then
// given to a real table, to prove that its filter accepts 'AND written without a blank between
// them.
TEST_F(Saldos, ARangeOfNamesIsQuotedAndFiltersWithoutABlankBeforeAnd) {
  prueba::CargaEjemplo2024(*dm);
  EXPECT_EQ(TDlgReportSaldos::FiltroNombres("D'OR", "Z"),
            "Descripcion >='D''OR'AND Descripcion<='Z'");
  TFormSaldosClientes v;
  TQuarixTable& t = v.Saldos().Tabla();
  t.SetIndexName("DESCRIPCION");
  // Both ends are included. "BETA CONSULTORES SL" sorts after the shorter "BETA" and gets in,
  // while the names in ALFA and TALLERES fall outside. The index on the description gives the
  // order that the list below expects.
  t.SetFilter(TDlgReportSaldos::FiltroNombres("BETA", "SUMINISTROS GAMMA SA"));
  t.SetFilteredProperty(true);
  t.First();
  std::vector<std::string> nombres;
  for (; !t.Eof(); t.Next()) nombres.push_back(t.FieldByName("Descripcion")->AsString());
  EXPECT_EQ(nombres, (std::vector<std::string>{"BETA CONSULTORES SL", "CARMEN RUIZ",
                                               "SUMINISTROS GAMMA SA"}));
  // A range that takes no row says so.
  script.AnswerMessage(QStringLiteral("Atención:"),
                       QStringLiteral("No existe ningún registro dentro de los parámetros "
                                      "seleccionados para confeccionar el listado."),
                       mrOk);
  TDlgReportSaldos dialogo(&v);
  dialogo.Orden()->SetItemIndex(1);
  // No name in the sample lies between ZZ and ZZZ, so the message scripted above is the expected
  // outcome.
  dialogo.DesdeNombre()->SetKeyValue("ZZ");
  dialogo.HastaNombre()->SetKeyValue("ZZZ");
  dialogo.Imprime(true);
}

TEST_F(Saldos, TheWindowsAreRegisteredByTheNamesTheMainWindowUses) {
  // Has to run before the names are looked up or CreateForm is called, as it is what puts the four
  // classes in the registry.
  RegistraVentanasSaldos();
  for (const char* clase :
       {"TFormSaldos", "TFormSaldosClientes", "TDlgSaldosConceptos", "TDlgReportSaldos"})
    EXPECT_TRUE(FormClassRegistered(QString::fromLatin1(clase))) << clase;
  std::unique_ptr<TForm> f(CreateForm(QStringLiteral("TFormSaldos")));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Name(), "FormSaldos");
  // indexOfMethod gives -1 for an unknown signature, so this holds only while the method is known
  // to Qt's meta-object system under exactly this name and without parameters. Renaming it would
  // still compile but break a call made by name.
  EXPECT_GE(f->metaObject()->indexOfMethod("CalculaSaldosConceptos()"), 0);
  std::unique_ptr<TForm> c(CreateForm(QStringLiteral("TFormSaldosClientes")));
  EXPECT_EQ(c->Name(), "FormSaldosClientes");
  EXPECT_GE(c->metaObject()->indexOfMethod("CalculaSaldos()"), 0);
}

}  // namespace
}  // namespace quarix::app
