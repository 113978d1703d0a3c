// The cash-flow projection of 2023: balances carried day by day from the
// due dates, the statistics, interest at the two rates, the limits of the
// start date, the colours of the days, the chart and its type, and the
// listing of the days.
#include <QCalendarWidget>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QToolButton>
#include <regex>

#include "app/books/analisis/calculo_cash_flow.h"
#include "app/books/analisis/form_cash_flow.h"
#include "app/books/saldos/form_saldos.h"
#include "platform/report/report_printer.h"
#include "platform/report/writers.h"
#include "platform/ui/charts/chart_gallery.h"
#include "platform/ui/charts/db_chart.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_grid.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/capturas.h"
#include "tests/support/listado_pdf.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using prueba::Fecha;

// Checks the cash-flow projection from the book rows up to the labels, grid, chart and printed
// listing. The fixture opens 2023, Vencimientos writes rows whose due dates carry the amounts, and
// Calcula sets the window and presses the button that recomputes the days. Results are then read
// from Dias, from the Caja table or from the labels, so the arithmetic and its display are checked
// apart. Most figures derive from Ejemplo with an opening balance of 1000.
struct TPlazo {
  TDateTime fecha;
  double importe;
};

class CashFlow : public prueba::RaizPrueba {
 protected:
  void SetUp() override {
    prueba::RaizPrueba::SetUp();
    ASSERT_TRUE(dm->CreaEjercicio(kEmpresaEjemplo, 2023, "EUR", Fecha(2023, 1, 1),
                                  Fecha(2023, 12, 31), false));
    // The company that is open belongs to another year and has to be closed before 2023 can take
    // its place.
    dm->CierraEmpresa();
    ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2023"));
  }
  // A book row of 2023 with its due-date slots.
  void Vencimientos(const std::string& tipo, TDateTime fecha, std::vector<TPlazo> plazos) {
    // The instalments add up to the row's total, with the whole amount as base and no VAT, so the
    // row is consistent whatever slots it has.
    double total = 0;
    for (const TPlazo& p : plazos) total += p.importe;
    TQuarixTable& d = dm->Diario;
    d.Append();
    d.FieldByName("Fecha")->SetAsDateTime(fecha);
    d.FieldByName("Tipo")->SetAsString(tipo);
    d.FieldByName("TipoGasto")->SetAsString(tipo == "I" ? "IE" : "OS");
    d.FieldByName("Base1")->SetAsFloat(total);
    d.FieldByName("IVA1")->SetAsFloat(0);
    d.FieldByName("Total")->SetAsFloat(total);
    for (size_t n = 0; n < plazos.size(); ++n) {
      // Slots are numbered from 1 in the field names: the first instalment goes to Fecha1 and
      // Importe1.
      d.FieldByName("Fecha" + std::to_string(n + 1))->SetAsDateTime(plazos[n].fecha);
      d.FieldByName("Importe" + std::to_string(n + 1))->SetAsFloat(plazos[n].importe);
    }
    d.Post();
  }
  // Starting from 1000, the balance is 1300 from 10 January, 1500 from the 20th and -500 from the
  // 25th to the end of the year.
  void Ejemplo() {
    Vencimientos("I", Fecha(2023, 1, 2), {{Fecha(2023, 1, 10), 300}, {Fecha(2023, 1, 20), 200}});
    Vencimientos("G", Fecha(2023, 1, 3), {{Fecha(2023, 1, 25), 2000}});
  }
  // Sets the window's settings and presses "&Calcular".
  static void Calcula(TFormCashFlow& v, double saldo, TDateTime inicio, double acreedor = 0.01) {
    // All settings are made before the click, since the handler of the button reads them from the
    // edits.
    v.EditSaldoInicial()->SetValue(saldo);
    v.EditFechaInicial()->SetDate(inicio);
    v.EditInteresAcreedor()->SetValue(acreedor);
    Click(FindWidget(&v, QStringLiteral("BtnCalcular")));
  }
  // Balances are kept in ten-thousandths, so 13000000 stands for 1300. A day outside the
  // projection fails the test and returns 0.
  static double Saldo(const TFormCashFlow& v, int mes, int dia) {
    for (const TDiaCaja& d : v.Dias())
      if (d.fecha == Fecha(2023, mes, dia)) return static_cast<double>(d.saldoFinal) / 10000;
    ADD_FAILURE() << "no day " << dia << "/" << mes;
    return 0;
  }
  static std::string Etiqueta(const TFormCashFlow& v, const char* nombre) {
    return v.TextoEtiqueta(QString::fromLatin1(nombre)).toStdString();
  }
};

TEST_F(CashFlow, BalancesStatisticsAndInterestOfTheYear) {
  Ejemplo();
  TFormCashFlow v;
  EXPECT_EQ(v.Caption(), "Cash-Flow");
  Calcula(v, 1000, Fecha(2023, 1, 1));
  ASSERT_EQ(v.Dias().size(), 365u);
  EXPECT_EQ(v.Caja().RecordCount(), 365);
  EXPECT_DOUBLE_EQ(Saldo(v, 1, 9), 1000);
  EXPECT_DOUBLE_EQ(Saldo(v, 1, 10), 1300);
  EXPECT_DOUBLE_EQ(Saldo(v, 1, 19), 1300);
  EXPECT_DOUBLE_EQ(Saldo(v, 1, 20), 1500);
  EXPECT_DOUBLE_EQ(Saldo(v, 1, 24), 1500);
  EXPECT_DOUBLE_EQ(Saldo(v, 1, 25), -500);
  EXPECT_DOUBLE_EQ(Saldo(v, 12, 31), -500);
  EXPECT_EQ(Etiqueta(v, "LabelDiasTotales"), "365 días.");
  // The balance is positive from 1 to 24 January, 24 days, and negative for the other 365 - 24 =
  // 341.
  EXPECT_EQ(Etiqueta(v, "LabelDiasPositivos"), "24 días.");
  EXPECT_EQ(Etiqueta(v, "LabelDiasNegativos"), "341 días.");
  EXPECT_EQ(Etiqueta(v, "LabelDiasCero"), "0 días.");
  // The balance stays at 1500 until the 24th and at -500 until December; when days tie, the first
  // one is named.
  EXPECT_EQ(Etiqueta(v, "LabelMayorPositivo"), "20/01/23 con 1500 €");
  EXPECT_EQ(Etiqueta(v, "LabelMayorNegativo"), "25/01/23 con -500 €");
  EXPECT_EQ(Etiqueta(v, "LabelMayorIngresos"), "10/01/23 con 300 €");
  EXPECT_EQ(Etiqueta(v, "LabelMayorPagos"), "25/01/23 con 2000 €");
  EXPECT_EQ(Etiqueta(v, "LabelPeriodoPositivo"), "Del 01/01/23 al 24/01/23. Días: 24");
  EXPECT_EQ(Etiqueta(v, "LabelPeriodoNegativo"), "Del 25/01/23 al 31/12/23. Días: 341");
  // Each of the 341 negative days costs 500 x 27 % / 360 = 0.375, in all 127.875, shown as 127,88.
  EXPECT_EQ(Etiqueta(v, "LabelTotalD"), "127,88");
  // The first day earns nothing, so there are 8 days at 1000, 10 at 1300 and 5 at 1500: 28500 x
  // 0.01 % / 360 = 0.0079, shown as 0,01.
  EXPECT_EQ(Etiqueta(v, "LabelTotalH"), "0,01");
  // The net is rounded once from the exact sums, 127.875 - 0.0079 = 127.867; it carries a D
  // because the debit side is larger.
  EXPECT_EQ(Etiqueta(v, "LabelTotalPeriodo"), "127,87 D");

  // The table as the grids show it: the first day without interest, every
  // negative day 500 x 27 % / 360.
  TQuarixTable& c = v.Caja();
  c.First();
  // No interest is stored for the opening day: the field is null, not zero.
  EXPECT_TRUE(c.FieldByName("IntsD")->IsNull());
  EXPECT_DOUBLE_EQ(c.FieldByName("SaldoInicial")->AsFloat(), 1000);
  ASSERT_TRUE(c.Locate("Fecha", db::Variant::FromDateTime(Fecha(2023, 1, 25)), {}));
  EXPECT_DOUBLE_EQ(c.FieldByName("Pagos")->AsFloat(), 2000);
  EXPECT_DOUBLE_EQ(c.FieldByName("SaldoInicial")->AsFloat(), 1500);
  // The 25th already bears interest, so it is charged on the day's final balance, not on the 1500
  // it started with.
  for (int dia = 25; dia <= 31; ++dia) {
    EXPECT_NEAR(c.FieldByName("IntsD")->AsFloat(), 0.375, 1e-9) << dia;
    EXPECT_DOUBLE_EQ(c.FieldByName("IntsH")->AsFloat(), 0) << dia;
    c.Next();
  }
  c.Last();
  // On the last record this field holds the accumulated result of the period, credit less debit.
  EXPECT_NEAR(c.FieldByName("IntsT")->AsFloat(), 0.0079166 - 127.875, 1e-6);
  // The chart: one bar per day, the final balance.
  ASSERT_EQ(v.Grafico()->PointCount(0), 365);
  // Points count from 0, so point 24 is 25 January, the first negative day.
  EXPECT_DOUBLE_EQ(v.Grafico()->PointValue(0, 24), -500);
}

TEST_F(CashFlow, ThePositiveBalanceOfThreeCentsThatCancelIsZero) {
  // In binary floating point 0.10 + 0.20 - 0.30 leaves a tiny positive remainder, which would turn
  // every day from the 5th into a positive one. The sums have to be exact for all 365 days to
  // count as zero.
  Vencimientos("I", Fecha(2023, 1, 2), {{Fecha(2023, 1, 5), 0.10}});
  Vencimientos("I", Fecha(2023, 1, 2), {{Fecha(2023, 1, 5), 0.20}});
  Vencimientos("G", Fecha(2023, 1, 2), {{Fecha(2023, 1, 5), 0.30}});
  TFormCashFlow v;
  Calcula(v, 0, Fecha(2023, 1, 1));
  EXPECT_EQ(Etiqueta(v, "LabelDiasCero"), "365 días.");
  EXPECT_EQ(Etiqueta(v, "LabelDiasPositivos"), "0 días.");
  EXPECT_EQ(Etiqueta(v, "LabelPeriodoPositivo"), "Ninguno");
  EXPECT_EQ(Etiqueta(v, "LabelPeriodoNegativo"), "Ninguno");
  EXPECT_EQ(Etiqueta(v, "LabelMayorPositivo"), "Ninguno");
  // Both incomes of the day are added before the largest is chosen: 0.10 + 0.20.
  EXPECT_EQ(Etiqueta(v, "LabelMayorIngresos"), "05/01/23 con 0,3 €");
  EXPECT_EQ(Etiqueta(v, "LabelTotalPeriodo"), "0,00");
}

TEST_F(CashFlow, InterestBelowACentShowsNoLetter) {
  TFormCashFlow v;
  // From 29 December three days remain. At 0.072 % a day of 1000 earns 1000 x 0.00072 / 360 =
  // 0.002, and the two days with interest make 0.004, which rounds to 0,00 and so gets no letter.
  Calcula(v, 1000, Fecha(2023, 12, 29), 0.072);
  ASSERT_EQ(v.Dias().size(), 3u);
  EXPECT_NEAR(v.Dias()[1].intsH, 0.002, 1e-12);
  EXPECT_EQ(Etiqueta(v, "LabelTotalH"), "0,00");
  EXPECT_EQ(Etiqueta(v, "LabelTotalPeriodo"), "0,00");
  // A day of -36,000 at 27 % is 27 of interest; one of 36,000 at 0.01 %, 0.01.
  const TCalculoCashFlow calculo(2023, "EUR");
  // This test adds no book rows, so the balance stays at the initial one and the interest can be
  // worked out from it alone.
  TQuarixTable vacio;
  vacio.SetDatabaseName(dm->RutaEmpresa);
  vacio.SetTableName("Diario");
  vacio.Open();
  TAjustesCashFlow a;
  a.saldoInicial = -36000;
  // Day 0 is the 30th and bears no interest; that is why the checks read day 1, the 31st.
  a.fechaInicial = Fecha(2023, 12, 30);
  EXPECT_DOUBLE_EQ(calculo.Calcula(a, vacio).at(1).intsD, 27);
  // The calculation takes the other rate once the balance is positive: 36000 x 0.01 % / 360 =
  // 0.01.
  a.saldoInicial = 36000;
  EXPECT_DOUBLE_EQ(calculo.Calcula(a, vacio).at(1).intsH, 0.01);
}

TEST_F(CashFlow, TheStartDateBoundsTheDaysAndTheDueDatesThatCount) {
  Ejemplo();
  // Due dates before the start and in the next year change nothing.
  Vencimientos("I", Fecha(2023, 1, 2), {{Fecha(2023, 3, 1), 999}, {Fecha(2024, 1, 2), 777}});
  TFormCashFlow v;
  // 15 March is day 74 of the year, which leaves 365 - 74 + 1 = 292 days. All the due dates fall
  // before it or in 2024, so the balance never moves from 1000.
  Calcula(v, 1000, Fecha(2023, 3, 15));
  EXPECT_EQ(v.Dias().size(), 292u);
  EXPECT_EQ(Etiqueta(v, "LabelDiasTotales"), "292 días.");
  EXPECT_DOUBLE_EQ(Saldo(v, 3, 15), 1000);
  EXPECT_DOUBLE_EQ(Saldo(v, 12, 31), 1000);
  EXPECT_EQ(Etiqueta(v, "LabelMayorIngresos"), "Ninguno");
  // A start after the year: nothing, and no message.
  Calcula(v, 1000, Fecha(2024, 2, 1));
  // The second calculation must also clear what the first one left in the days, the table, the
  // labels and the chart.
  EXPECT_TRUE(v.Dias().empty());
  EXPECT_EQ(v.Caja().RecordCount(), 0);
  for (const char* n :
       {"LabelDiasTotales", "LabelDiasPositivos", "LabelDiasNegativos", "LabelDiasCero"})
    EXPECT_EQ(Etiqueta(v, n), "0 días.") << n;
  for (const char* n : {"LabelMayorPositivo", "LabelMayorNegativo", "LabelMayorIngresos",
                        "LabelMayorPagos", "LabelPeriodoPositivo", "LabelPeriodoNegativo"})
    EXPECT_EQ(Etiqueta(v, n), "Ninguno") << n;
  EXPECT_EQ(v.Grafico()->PointCount(0), 0);
}

TEST_F(CashFlow, DaysAreColouredByTheirBalanceAndTheCalendarFollowsTheDay) {
  Ejemplo();
  TFormCashFlow v;
  v.resize(1100, 760);
  v.show();
  Calcula(v, 1000, Fecha(2023, 1, 1));
  // A click on the calendar moves to that day.
  QCalendarWidget* calendario = v.Calendario();
  // Emitting the signal stands for the click: the table must move to that record and the calendar
  // must select the same day.
  emit calendario->clicked(QDate(2023, 1, 25));
  EXPECT_EQ(v.Caja().FieldByName("Fecha")->AsDateTime(), Fecha(2023, 1, 25));
  EXPECT_EQ(calendario->selectedDate(), QDate(2023, 1, 25));
  // A day outside the table leaves the current one.
  emit calendario->clicked(QDate(2024, 1, 25));
  EXPECT_EQ(calendario->selectedDate(), QDate(2023, 1, 25));
  // The day after is current, so that the 25th shows its own colours.
  v.Caja().Next();
  EXPECT_EQ(calendario->selectedDate(), QDate(2023, 1, 26));
  QApplication::processEvents();
  const QString png = prueba::RutaCaptura("cash_flow_datos.png");
  ASSERT_TRUE(GrabToPng(&v, png));
  const QImage imagen(png);
  TDBGrid* rejilla = v.RejillaDatos();
  // Cell rectangles are relative to the grid's viewport while the picture covers the whole window,
  // so they are shifted by the viewport's origin.
  const QPoint origen = rejilla->viewport()->mapTo(&v, QPoint(0, 0));
  auto celda = [&](int fila, int columna) {
    return rejilla->visualRect(rejilla->model()->index(fila, columna)).translated(origen);
  };
  // Row 24 is 25 January, the first day at -500; row 23, used further down, is the 24th at 1500.
  const QRect negativo = celda(24, 4);
  ASSERT_TRUE(negativo.isValid());
  // Two pixels inside the corner lie on the background, clear of the grid line and the figures.
  EXPECT_EQ(imagen.pixelColor(negativo.left() + 2, negativo.top() + 2), QColor(255, 164, 164));
  // Counts pure red pixels, those of the digits. Smoothed edges blend with the background, so the
  // check asks for a few and not for an exact number.
  int rojos = 0;
  for (int x = negativo.left(); x <= negativo.right(); ++x)
    for (int y = negativo.top(); y <= negativo.bottom(); ++y)
      if (imagen.pixelColor(x, y) == QColor(255, 0, 0)) ++rojos;
  EXPECT_GT(rojos, 5);
  const QRect positivo = celda(23, 4);
  EXPECT_EQ(imagen.pixelColor(positivo.left() + 2, positivo.top() + 2), QColor(128, 255, 128));
  v.MuestraPagina(TFormCashFlow::kGrafico);
  QApplication::processEvents();
  EXPECT_TRUE(GrabToPng(&v, prueba::RutaCaptura("cash_flow_grafico.png")));
  v.MuestraPagina(TFormCashFlow::kIntereses);
  QApplication::processEvents();
  EXPECT_TRUE(GrabToPng(&v, prueba::RutaCaptura("cash_flow_intereses.png")));
  EXPECT_EQ(prueba::TitulosDeCampo(&v), QStringList());
}

TEST_F(CashFlow, PickingAPieChangesTheCashFlowChartOnly) {
  Ejemplo();
  // The balances window is alive before the pick, so a chart type shared between the windows would
  // change its bars too.
  TFormSaldos saldos;
  TFormCashFlow v;
  script.AnswerDialog(QStringLiteral("Seleccione el tipo de gráfico"), [](TForm& f) {
    FindWidgetAs<TChartGallery>(&f, QStringLiteral("ChartGallery"))
        ->Button(TChartSeriesType::Pie)
        ->click();
  });
  Click(FindWidget(&v, QStringLiteral("BtnTipoGrafico")));
  EXPECT_EQ(v.Grafico()->SeriesType(), TChartSeriesType::Pie);
  EXPECT_EQ(saldos.GraficoMensual()->SeriesType(), TChartSeriesType::Bar);
  EXPECT_EQ(saldos.GraficoTrimestral()->SeriesType(), TChartSeriesType::Bar);
}

TEST_F(CashFlow, TheListingPrintsEveryDayWithTheSumsAndThePageCount) {
  Ejemplo();
  TFormCashFlow v;
  Calcula(v, 1000, Fecha(2023, 1, 1));
  // "Imprimir" previews the listing; here the preview writes its pages to a
  // PDF that is read back.
  bool pantalla = false;
  // The factory returned here is the one that was installed; it is put back right after the click
  // because the lambda refers to local variables of this test.
  const auto previo = quintaral::report::SetPreviewerFactory(
      [&](quintaral::report::TReport& r, std::vector<quintaral::report::TPage> p) {
        // The report must still be meant for the screen, although its pages are written to a PDF
        // here.
        pantalla = r.device == quintaral::report::TDeviceType::Screen;
        QFile out(Pdf());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        quintaral::report::WritePdf(r, p, out);
      });
  Click(FindWidget(&v, QStringLiteral("BtnImprimir")));
  quintaral::report::SetPreviewerFactory(previo);
  EXPECT_TRUE(pantalla);
  const auto paginas = prueba::TextoPaginasPdf(Pdf().toStdString());
  // Keeps a copy of the listing when the environment variable names a folder.
  if (const char* c = std::getenv("QUINTARAL_KEEP_PICTURES"))
    QFile::copy(Pdf(), QString::fromUtf8(c) + QStringLiteral("/cash_flow.pdf"));
  ASSERT_GT(paginas.size(), 1u);
  // The page count comes from pdfinfo as well, so the printed "Página 1 de n" is compared with a
  // number that the report did not supply.
  const std::string info = prueba::Ejecuta("pdfinfo '" + Pdf().toStdString() + "'");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)"))) << info;
  EXPECT_EQ(std::stoul(m[1]), paginas.size());
  EXPECT_NE(paginas[0].find("Cash-Flow"), std::string::npos);
  EXPECT_NE(paginas[0].find("EMPRESA DE EJEMPLO"), std::string::npos);
  EXPECT_NE(paginas[0].find("Página 1 de " + m[1].str()), std::string::npos) << paginas[0];
  int lineas = 0;
  // A line counts as a day only when an amount with two decimals follows the date after blanks,
  // which leaves out dates standing alone in headings.
  const std::regex dia("\\d\\d/\\d\\d/\\d{2,4} +-?[0-9.]+,\\d\\d");
  for (const std::string& p : paginas)
    lineas += static_cast<int>(
        std::distance(std::sregex_iterator(p.begin(), p.end(), dia), std::sregex_iterator()));
  EXPECT_EQ(lineas, 365);
  const std::string& ultima = paginas.back();
  const size_t totales = ultima.find("Totales:");
  ASSERT_NE(totales, std::string::npos) << ultima;
  // Cuts out the line of the totals, so that equal figures in the daily rows cannot satisfy the
  // checks: incomes 300 + 200, payments 2000 and the debit interest of the year.
  const std::string linea = ultima.substr(totales, ultima.find('\n', totales) - totales);
  EXPECT_NE(linea.find("500,00"), std::string::npos) << linea;
  EXPECT_NE(linea.find("2.000,00"), std::string::npos) << linea;
  EXPECT_NE(linea.find("127,88"), std::string::npos) << linea;
}

}  // namespace
}  // namespace quarix::app
