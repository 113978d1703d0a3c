// The list of withholdings on book E printed to PDF: the rows made and the
// rows borne, a one-day period, a reversed period, an empty year's
// proposed period, and a long list with its order numbers, page carries and
// totals across pages.
#include "app/taxes/retenciones/dlg_report_retenciones.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/report/print_preview.h"
#include "platform/report/report_printer.h"
#include "platform/report/writers.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/date_edit.h"
#include "raiz_retenciones.h"
#include "tests/support/capturas.h"
#include "tests/support/listado_pdf.h"

namespace quarix::app {
namespace {

const QString kVacio =
    QStringLiteral("No existe ningún registro dentro de los parámetros seleccionados");

std::vector<std::string> Lineas(const std::string& pagina) {
  std::vector<std::string> r;
  std::istringstream s(pagina);
  for (std::string l; std::getline(s, l);) r.push_back(l);
  return r;
}

// The detail lines of a page: those that start with an order number
// followed by a date; answers the numbers and keeps the lines.
std::vector<int> Ordenes(const std::string& pagina, std::vector<std::string>* lineas = nullptr) {
  std::vector<int> r;
  for (const std::string& l : Lineas(pagina)) {
    int orden = 0, dia = 0, mes = 0, ano = 0;
    if (std::sscanf(l.c_str(), " %d %d/%d/%d", &orden, &dia, &mes, &ano) == 4) {
      r.push_back(orden);
      if (lineas) lineas->push_back(l);
    }
  }
  return r;
}

// pdftotext closes up the letters of the spaced captions ("T O T A L :").
std::string SinBlancos(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

std::string Euros(long centimos) {
  std::string entero = std::to_string(centimos / 100);
  for (int p = static_cast<int>(entero.size()) - 3; p > 0; p -= 3) entero.insert(p, ".");
  char dec[4];
  std::snprintf(dec, sizeof dec, "%02ld", centimos % 100);
  return entero + "," + dec;
}

class DlgReportRetencionesTest : public prueba::RaizRetenciones {
 protected:
  std::vector<std::string> Imprime(TDlgReportRetenciones& d, const char* nombre) {
    const std::string pdf = prueba::RutaCaptura(QString::fromUtf8(nombre)).toStdString();
    return prueba::ImprimeListadoPdf(pdf, [&] { d.Imprime(false); });
  }
};

TEST_F(DlgReportRetencionesTest, MadeAndBorneOverTheWholeBook) {
  LibroE();
  TDlgReportRetenciones d;
  EXPECT_EQ(d.Caption(), QStringLiteral("Listado de Retenciones"));
  EXPECT_EQ(d.RadioTipo->ItemIndex(), 0);
  EXPECT_EQ(d.DesdeFecha->Date(), prueba::Fecha(2012, 4, 5));
  EXPECT_EQ(d.HastaFecha->Date(), prueba::Fecha(2012, 7, 3));
  EXPECT_TRUE(GrabToPng(&d, prueba::RutaCaptura(QStringLiteral("dlg_report_retenciones.png"))));

  d.RadioTipo->SetItemIndex(1);
  const auto soportadas = Imprime(d, "retenciones_soportadas.pdf");
  ASSERT_EQ(soportadas.size(), 1u);
  const std::string& p = soportadas[0];
  std::vector<std::string> lineas;
  EXPECT_EQ(Ordenes(p, &lineas), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  const char* facturas[] = {"AL-04", "AL-05", "TR-01", "CS-01", "AL-06", "CS-02", "AL-07"};
  for (size_t i = 0; i < lineas.size() && i < 7; ++i)
    EXPECT_NE(lineas[i].find(facturas[i]), std::string::npos) << lineas[i];
  EXPECT_NE(lineas[2].find("TRASTEROS DOS SL"), std::string::npos);
  EXPECT_NE(lineas[2].find("B26000002"), std::string::npos);
  EXPECT_NE(lineas[2].find("67,20"), std::string::npos);
  // Euros, without the dollar sign the listing once printed.
  EXPECT_NE(SinBlancos(p).find("TOTAL:4.600,00913,20"), std::string::npos);
  EXPECT_EQ(p.find('$'), std::string::npos);
  for (const char* s : {"Retenciones SOPORTADAS", "Empresa: ", "Período: 05/04/", "Página 1 de 1",
                        "Orden", "Cliente / Proveedor", "N.I.F.", "RETENCIÓN"})
    EXPECT_NE(p.find(s), std::string::npos) << s;
  // A one-page list has no carry.
  EXPECT_EQ(p.find("SUMA Y SIGUE:"), std::string::npos);
  EXPECT_EQ(d.ModalResult(), mrNone);

  d.RadioTipo->SetItemIndex(0);
  const auto practicadas = Imprime(d, "retenciones_practicadas.pdf");
  ASSERT_EQ(practicadas.size(), 1u);
  lineas.clear();
  EXPECT_EQ(Ordenes(practicadas[0], &lineas), (std::vector<int>{1}));
  EXPECT_NE(lineas[0].find("F-001"), std::string::npos);
  EXPECT_NE(lineas[0].find("CLIENTE UNO SL"), std::string::npos);
  for (const char* s : {"Retenciones PRACTICADAS", "1.500,00", "225,00"})
    EXPECT_NE(practicadas[0].find(s), std::string::npos) << s;
}

TEST_F(DlgReportRetencionesTest, BothEndsOfThePeriodAreIncluded) {
  LibroE();
  TDlgReportRetenciones d;
  d.RadioTipo->SetItemIndex(1);
  d.DesdeFecha->SetDate(prueba::Fecha(2012, 5, 22));
  d.HastaFecha->SetDate(prueba::Fecha(2012, 5, 22));
  const auto una = Imprime(d, "retenciones_un_dia.pdf");
  ASSERT_EQ(una.size(), 1u);
  std::vector<std::string> lineas;
  EXPECT_EQ(Ordenes(una[0], &lineas), (std::vector<int>{1}));
  EXPECT_NE(lineas[0].find("CS-01"), std::string::npos);
  // The range is gone afterwards: the dialog's table sees the whole book.
  int filas = 0;
  for (d.Diario.First(); !d.Diario.Eof(); d.Diario.Next()) ++filas;
  EXPECT_EQ(filas, 7);

  // "Desde" after "Hasta": the message and no report.
  d.DesdeFecha->SetDate(prueba::Fecha(2012, 6, 30));
  d.HastaFecha->SetDate(prueba::Fecha(2012, 6, 1));
  script.AnswerMessage(QStringLiteral("Atención"), kVacio, mrOk);
  EXPECT_TRUE(Imprime(d, "retenciones_al_reves.pdf").empty());
  // A period with no row of the type.
  d.DesdeFecha->SetDate(prueba::Fecha(2012, 1, 1));
  d.HastaFecha->SetDate(prueba::Fecha(2012, 3, 31));
  script.AnswerMessage(QStringLiteral("Atención"), kVacio, mrOk);
  EXPECT_TRUE(Imprime(d, "retenciones_vacio.pdf").empty());
}

TEST_F(DlgReportRetencionesTest, TheActivityFilterRestrictsTheList) {
  LibroE();
  dm->FiltroActividad = "(Actividad=9)";
  dm->FiltroActividadActivo = true;
  TDlgReportRetenciones d;
  script.AnswerMessage(QStringLiteral("Atención"), kVacio, mrOk);
  EXPECT_TRUE(Imprime(d, "retenciones_actividad.pdf").empty());
}

// A year with withholdings on both sides, in two activities: rents of
// 456,00 withheld at 19 % and a professional's fee on the expense side,
// two invoices withheld at 15 % on the income side, and a rent without
// withholding that is never listed.
const char* const kAnoDosLados = R"(
02/01/2024|I|R|5|43000001|IE|F-01|1000.00/21|||P/15|1
05/01/2024|G|S|0|40000001|AR|AL-01|2400.00/21|||A/19|1
05/04/2024|G|S|0|40000001|AR|AL-02|2400.00/21|||A/19|1
20/06/2024|I|R|5|43000001|IE|F-02|2000.00/21|||P/15|2
05/07/2024|G|S|0|40000001|AR|AL-03|2400.00/21|||A/19|1
15/09/2024|G|S|0|40000004|AR|LO-01|500.00/21|||A/0|1
07/10/2024|G|S|0|40000001|AR|AL-04|2400.00/21|||A/19|2
13/12/2024|G|S|0|40000003|SP|CS-01|640.00/21|||P/15|1
)";

// As a user does it: the kind chosen by a click on its radio button, the
// dialog's own proposal of dates, a click on "&Visualizar"; the preview's
// pages read back as text.
TEST_F(DlgReportRetencionesTest, EachKindFindsItsRowsOfTheYearWithAndWithoutTheActivityFilter) {
  AbreAno(2024);
  Terceros();
  ASSERT_EQ(prueba::CargaApuntes(*dm, kAnoDosLados), 8);

  struct TCaso {
    const char* filtro;  // the activity condition of the main window, or none
    int tipo;            // 0 "Practicadas", 1 "Soportadas"
    std::vector<std::string> facturas;
    const char* total;  // "T O T A L :" with the bases and the withheld amounts
  };
  const TCaso casos[] = {
      {nullptr, 1, {"AL-01", "AL-02", "AL-03", "AL-04", "CS-01"}, "TOTAL:10.240,001.920,00"},
      {nullptr, 0, {"F-01", "F-02"}, "TOTAL:3.000,00450,00"},
      {"(Actividad=1)", 1, {"AL-01", "AL-02", "AL-03", "CS-01"}, "TOTAL:7.840,001.464,00"},
      {"(Actividad=1)", 0, {"F-01"}, "TOTAL:1.000,00150,00"},
      {"(Actividad=2)", 1, {"AL-04"}, "TOTAL:2.400,00456,00"},
      {"(Actividad=2)", 0, {"F-02"}, "TOTAL:2.000,00300,00"},
      {"(Actividad=3)", 1, {}, nullptr},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(std::string(c.filtro ? c.filtro : "sin filtro") + " tipo " +
                 std::to_string(c.tipo));
    dm->FiltroActividad = c.filtro ? c.filtro : "(Actividad=1 or Actividad=2)";
    dm->FiltroActividadActivo = c.filtro != nullptr;
    TDlgReportRetenciones d;
    d.show();
    EXPECT_EQ(d.DesdeFecha->Date(), prueba::Fecha(2024, 1, 2));
    EXPECT_EQ(d.HastaFecha->Date(), prueba::Fecha(2024, 12, 13));
    QTest::mouseClick(d.RadioTipo->Button(c.tipo), Qt::LeftButton);
    ASSERT_EQ(d.RadioTipo->ItemIndex(), c.tipo);

    const QString nombre =
        QStringLiteral("retenciones_2024_%1_%2")
            .arg(c.filtro ? QString::fromLatin1(c.filtro).mid(11, 1) : QStringLiteral("todas"))
            .arg(c.tipo);
    const std::string pdf = prueba::RutaCaptura(nombre + QStringLiteral(".pdf")).toStdString();
    std::remove(pdf.c_str());
    int vistas = 0;
    const auto previo = quintaral::report::SetPreviewerFactory(
        [&](quintaral::report::TReport& r, std::vector<quintaral::report::TPage> p) {
          ++vistas;
          QFile out(QString::fromStdString(pdf));
          ASSERT_TRUE(out.open(QIODevice::WriteOnly));
          quintaral::report::WritePdf(r, p, out);
          out.close();
          // The preview the user gets, pictured.
          quintaral::report::TrbPrintPreview vista(r, std::move(p), &d);
          vista.resize(1000, 760);
          vista.show();
          QCoreApplication::processEvents();
          EXPECT_TRUE(GrabToPng(&vista, prueba::RutaCaptura(nombre + QStringLiteral(".png"))));
        });
    if (c.facturas.empty()) script.AnswerMessage(QStringLiteral("Atención"), kVacio, mrOk);
    QTest::mouseClick(FindWidget(&d, QStringLiteral("BitBtnVisualizar")), Qt::LeftButton);
    quintaral::report::SetPreviewerFactory(previo);
    if (c.facturas.empty()) {
      EXPECT_EQ(vistas, 0);
      continue;
    }
    ASSERT_EQ(vistas, 1);
    const auto paginas = prueba::TextoPaginasPdf(pdf);
    ASSERT_EQ(paginas.size(), 1u);
    std::vector<std::string> lineas;
    Ordenes(paginas[0], &lineas);
    ASSERT_EQ(lineas.size(), c.facturas.size());
    for (size_t i = 0; i < lineas.size(); ++i)
      EXPECT_NE(lineas[i].find(c.facturas[i]), std::string::npos) << lineas[i];
    EXPECT_NE(SinBlancos(paginas[0]).find(c.total), std::string::npos) << paginas[0];
    EXPECT_NE(paginas[0].find(c.tipo == 1 ? "Retenciones SOPORTADAS" : "Retenciones PRACTICADAS"),
              std::string::npos);
    EXPECT_NE(paginas[0].find("Período: 02/01/"), std::string::npos);
  }
}

TEST_F(DlgReportRetencionesTest, AnEmptyYearProposesTheWholeYear) {
  TDlgReportRetenciones d;
  EXPECT_EQ(d.DesdeFecha->Date(), prueba::Fecha(2012, 1, 1));
  EXPECT_EQ(d.HastaFecha->Date(), prueba::Fecha(2012, 12, 31));
}

TEST_F(DlgReportRetencionesTest, OrderNumbersCarriesAndTotalsAcrossPages) {
  DatosEmpresa();
  Terceros();
  // 120 rents of 100.00 withheld 21.00, ten a month.
  std::string texto;
  for (int i = 0; i < 120; ++i) {
    char linea[128];
    std::snprintf(linea, sizeof linea, "%02d/%02d/2012|G|S|0|40000001|AR|G-%03d|100.00/18|||A/21\n",
                  i % 10 + 1, i / 10 + 1, i + 1);
    texto += linea;
  }
  ASSERT_EQ(prueba::CargaApuntes(*dm, texto), 120);
  TDlgReportRetenciones d;
  d.RadioTipo->SetItemIndex(1);
  const auto paginas = Imprime(d, "retenciones_120.pdf");
  ASSERT_GE(paginas.size(), 3u);
  const size_t m = paginas.size();
  int esperado = 1;
  for (size_t n = 0; n < m; ++n) {
    const std::string& p = paginas[n];
    for (int orden : Ordenes(p)) EXPECT_EQ(orden, esperado++) << "page " << n + 1;
    const std::string pagina = "Página " + std::to_string(n + 1) + " de " + std::to_string(m);
    EXPECT_NE(p.find(pagina), std::string::npos) << pagina;
    const long lineas = esperado - 1;
    if (n + 1 < m) {
      // The carry: the sums of every line so far.
      const size_t sigue = p.find("SUMA Y SIGUE:");
      ASSERT_NE(sigue, std::string::npos) << "page " << n + 1;
      const std::string resto = p.substr(sigue);
      EXPECT_NE(resto.find(Euros(lineas * 10000)), std::string::npos) << "page " << n + 1;
      EXPECT_NE(resto.find(Euros(lineas * 2100)), std::string::npos) << "page " << n + 1;
      EXPECT_EQ(SinBlancos(p).find("TOTAL:"), std::string::npos);
    } else {
      EXPECT_EQ(p.find("SUMA Y SIGUE:"), std::string::npos);
      EXPECT_NE(SinBlancos(p).find("TOTAL:12.000,002.520,00"), std::string::npos);
    }
  }
  EXPECT_EQ(esperado, 121);
}

}  // namespace
}  // namespace quarix::app
