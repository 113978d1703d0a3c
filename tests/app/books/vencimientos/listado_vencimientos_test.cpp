// The listings of due dates to PDF: the filter built from the dialog, the
// running sums within a group and over the listing, groups kept whole on a
// page, and the cash flow with its figures and its red below zero.
#include "app/books/vencimientos/listado_vencimientos.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QImage>
#include <QRadioButton>
#include <QTabBar>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include "app/books/vencimientos/dlg_report_vtos.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "platform/ui/testing/widget_driver.h"
#include "support/capturas.h"
#include "tests/app/books/vencimientos/vencimientos_prueba.h"
#include "tests/support/listado_pdf.h"

namespace quarix::app {
namespace {

using namespace prueba;

// The filter is compared as a whole string, so the order of its conditions counts as well as their
// content: kind, due dates, accounts, state.
TEST(FiltroVencimientos, FollowsTheTabTheRangesAndTheState) {
  TSeleccionVtos s;
  s.desde = Fecha(2024, 1, 1);
  s.hasta = Fecha(2024, 12, 31);
  s.codigoDesde = "43000001";
  s.codigoHasta = "43000003";
  // Both ends of both ranges are inclusive, so a due date on 31/12 or the account 43000003 itself
  // is selected.
  const std::string rango =
      "Vencimiento >= '2024-01-01' and Vencimiento <= '2024-12-31' and Cliente >= '43000001' "
      "and Cliente <= '43000003'";
  // The combined tab drops the condition on Tipo and evTodos the one on EstadoCobro. As pvPagos
  // asks for Tipo='G', an investment (kind 'B') is selected through the combined tab and not
  // through the payments one. Paid expenses are sought as 'Cobrado', the stored state.
  const struct {
    int pestana, estado;
    std::string esperado;
  } casos[] = {{pvCobros, evPendientes, "Tipo='I' and " + rango + " and EstadoCobro='Pendiente'"},
               {pvPagos, evCobrados, "Tipo='G' and " + rango + " and EstadoCobro='Cobrado'"},
               {pvCobrosPagos, evDevueltos, rango + " and EstadoCobro='Devuelto'"},
               {pvCobrosPagos, evTodos, rango}};
  for (const auto& c : casos) {
    s.pestana = c.pestana;
    s.estado = c.estado;
    EXPECT_EQ(FiltroVencimientos(s), c.esperado);
  }
  // A quote inside a code is doubled, or it would end the literal early. Just the fragment is
  // sought, because s still holds the tab and state of the last case.
  s.codigoDesde = "O'NEILL";
  EXPECT_NE(FiltroVencimientos(s).find("Cliente >= 'O''NEILL'"), std::string::npos);
}

TEST(FlujoCaja, RunsFromTheInitialBalanceAndRestartsEachGroup) {
  TFlujoCaja f;
  // One whole unit at the scale of the currency type; amounts written as its multiples compare
  // exactly, with no rounding.
  const TCurrency u = kCurrencyScale;
  f.Inicia(500 * u);
  EXPECT_EQ(f.Linea("I", 300 * u).flujo, 800 * u);
  // Closing a group hands back its sums and restarts collections and payments, while the flow runs
  // on: the next line starts from 800, not from 500.
  const TFlujoCaja::TLinea g1 = f.CierraGrupo();
  EXPECT_EQ(g1.cobros, 300 * u);
  EXPECT_EQ(g1.flujo, 800 * u);
  // A payment goes in as a positive amount and is subtracted from the flow: 800 - 200 = 600.
  const TFlujoCaja::TLinea pago = f.Linea("G", 200 * u);
  EXPECT_EQ(pago.pagos, 200 * u);
  EXPECT_EQ(pago.cobros, 0);
  EXPECT_EQ(pago.flujo, 600 * u);
  // An investment is a payment.
  EXPECT_EQ(f.Linea("B", 50 * u).flujo, 550 * u);
  // The 300 belong to the group already closed, so this one holds 200 + 50 = 250 of payments and
  // no collections.
  const TFlujoCaja::TLinea g2 = f.CierraGrupo();
  EXPECT_EQ(g2.cobros, 0);
  EXPECT_EQ(g2.pagos, 250 * u);
  EXPECT_EQ(g2.flujo, 550 * u);
  // The total spans the closed groups: 500 + 300 - 250 = 550.
  const TFlujoCaja::TLinea t = f.Total();
  EXPECT_EQ(t.cobros, 300 * u);
  EXPECT_EQ(t.pagos, 250 * u);
  EXPECT_EQ(t.flujo, 550 * u);
  // Starting again forgets everything.
  f.Inicia(0);
  EXPECT_EQ(f.Linea("G", 200 * u).flujo, -200 * u);
  EXPECT_EQ(f.Total().cobros, 0);
}

std::string LeeFichero(const std::string& ruta) {
  // A file that cannot be opened reads as an empty string; in PalabraEnRojo that ends as a word
  // not found, which fails the test.
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Whether the word `texto` on a page of the PDF is drawn in red: the
// words' boxes from pdftotext, the colours from the page drawn at 72 dpi
// (one pixel a point).
bool PalabraEnRojo(const std::string& pdf, int pagina, const std::string& texto) {
  const std::string html = pdf + ".html";
  // First and last page are the same, so the boxes come from the page that is drawn below; a word
  // of another page would be looked up at the wrong place.
  Ejecuta("pdftotext -bbox -f " + std::to_string(pagina) + " -l " + std::to_string(pagina) + " '" +
          pdf + "' '" + html + "'");
  const std::string cajas = LeeFichero(html);
  // Groups 1 to 4 are the corners of the box in points, group 5 the word itself.
  const std::regex palabra(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  const std::string png = pdf + "-pagina";
  // With -singlefile the picture gets the bare name plus .png, without a page number, so it can be
  // opened by a known name.
  Ejecuta("pdftoppm -r 72 -png -singlefile -f " + std::to_string(pagina) + " -l " +
          std::to_string(pagina) + " '" + pdf + "' '" + png + "'");
  const QImage img(QString::fromStdString(png + ".png"));
  EXPECT_FALSE(img.isNull());
  bool hallada = false;
  for (auto it = std::sregex_iterator(cajas.begin(), cajas.end(), palabra);
       it != std::sregex_iterator(); ++it) {
    // The whole word must match: "200,00" does not find "-200,00", which lets a test tell a black
    // payment from the red flow of the same digits.
    if ((*it)[5] != texto) continue;
    hallada = true;
    // Corners are cut to whole pixels and the loops include the last one, so a box from 10.6 to
    // 30.2 covers pixels 10 to 30.
    const int x0 = static_cast<int>(std::stod((*it)[1])),
              y0 = static_cast<int>(std::stod((*it)[2]));
    const int x1 = static_cast<int>(std::stod((*it)[3])),
              y1 = static_cast<int>(std::stod((*it)[4]));
    for (int x = x0; x <= x1 && x < img.width(); ++x)
      for (int y = y0; y <= y1 && y < img.height(); ++y) {
        const QColor c = img.pixelColor(x, y);
        // One reddish pixel in one occurrence is enough. The bounds are loose because smoothing
        // blends thin strokes with the paper at this resolution.
        if (c.red() > 150 && c.green() < 100 && c.blue() < 100) return true;
      }
  }
  // Without this check a missing word would return false and pass for one that is not red.
  EXPECT_TRUE(hallada) << texto << " is not on page " << pagina;
  return false;
}

class ListadoVencimientos : public RaizPrueba {
 protected:
  void SetUp() override {
    RaizPrueba::SetUp();
    // The entries of the tests refer to these accounts, 43000001, 40000001 and 40000002 among
    // them.
    AnadeClientesEjemplo(*dm);
  }

  // The four due dates of the cash flow: 10/01 income 300, 15/01 expense
  // 200, 15/01 income 100, 20/01 investment 50.
  void CuatroVencimientos() {
    // The VAT rate is zero, so the amount due equals the base. Two entries share 15/01, one on
    // each side, so that a single day total has both collections and payments.
    AnadeApuntes(*dm, {ConVencimientos(Ingreso(Fecha(2024, 1, 10), "43000001", "F-1", 300, 0),
                                       {{Fecha(2024, 1, 10), 300}}),
                       ConVencimientos(Gasto(Fecha(2024, 1, 15), "40000001", "CO", "R-1", 200, 0),
                                       {{Fecha(2024, 1, 15), 200}}),
                       ConVencimientos(Ingreso(Fecha(2024, 1, 15), "43000001", "F-2", 100, 0),
                                       {{Fecha(2024, 1, 15), 100}}),
                       ConVencimientos(Inversion(Fecha(2024, 1, 20), "40000002", "B-1", 50, 0),
                                       {{Fecha(2024, 1, 20), 50}})});
  }

  std::vector<std::string> Imprime(TDlgReportVtos& d) {
    return ImprimeListadoPdf(Pdf().toStdString(), [&d] { d.Imprime(false); });
  }

  // The rest of the text line that holds `que`; blanks in `que` match any
  // blanks on the page or none (pdftotext closes up letter-spaced labels).
  static std::string Linea(const std::string& pagina, const std::string& que) {
    // The label becomes a regular expression: "D I A :" turns into D\s*I\s*A\s*:, which also
    // matches "DIA:".
    std::string patron;
    bool blanco = false;
    for (char c : que) {
      if (c == ' ') {
        if (!blanco) patron += "\\s*";
        blanco = true;
        continue;
      }
      blanco = false;
      // Signs with a meaning in a pattern are escaped, so that the dot or the bracket of a label
      // stands for itself.
      if (std::string("\\^$.|?*+()[]{}-/").find(c) != std::string::npos) patron += '\\';
      patron += c;
    }
    std::smatch m;
    // The first match on the page counts. A label not found gives an empty text, from which
    // Importes takes no amounts, so comparisons with expected figures fail.
    if (!std::regex_search(pagina, m, std::regex(patron))) return "";
    // The result starts at the match, not at the start of the line: what is printed to the left of
    // `que` is not in it.
    const size_t p = static_cast<size_t>(m.position(0));
    const size_t fin = pagina.find('\n', p);
    return pagina.substr(p, fin == std::string::npos ? std::string::npos : fin - p);
  }
  // The amounts of a text line, in order.
  static std::vector<std::string> Importes(const std::string& linea) {
    std::vector<std::string> r;
    // The comma and two decimals are required, which leaves out dates, accounts and invoice
    // numbers; a minus sign and the dots of thousands are kept.
    static const std::regex importe(R"(-?[0-9.]+,[0-9]{2})");
    for (auto it = std::sregex_iterator(linea.begin(), linea.end(), importe);
         it != std::sregex_iterator(); ++it)
      r.push_back(it->str());
    return r;
  }
};

TEST_F(ListadoVencimientos, TheCashFlowRunsFromTheInitialBalance) {
  CuatroVencimientos();
  TDlgReportVtos d;
  d.SetPestana(pvCobrosPagos);
  // The dialog has not been shown yet, so isVisible would be false whatever the tab; isVisibleTo
  // asks whether the group would show with it.
  EXPECT_TRUE(d.GrupoFlujo()->isVisibleTo(&d));
  EXPECT_EQ(d.GrupoCodigos()->title(), " Rango de Clientes / Proveedores ");
  EXPECT_EQ(d.Estados()->Button(1)->text(), "Cobrados y Pagados");
  d.Estados()->SetItemIndex(evTodos);
  d.SaldoInicial()->SetValue(500.0);
  d.show();
  ASSERT_TRUE(GrabToPng(&d, RutaCaptura(QStringLiteral("listado_vencimientos.png"))));
  const auto paginas = Imprime(d);
  ASSERT_EQ(paginas.size(), 1u);
  const std::string& p = paginas[0];
  EXPECT_NE(p.find("LISTADO DE VENCIMIENTOS (Cobros y Pagos)"), std::string::npos);
  EXPECT_EQ(Importes(Linea(p, "Saldo inicial tesorería:")), (std::vector<std::string>{"500,00"}));
  EXPECT_NE(p.find("Página 1 de 1"), std::string::npos);
  // Within a date the lines go in account order: the supplier first.
  std::vector<std::string> flujos;
  // Three amounts are required on every line, the last being the flow.
  for (const char* numero : {"F-1", "R-1", "F-2", "B-1"}) {
    const std::vector<std::string> cifras = Importes(Linea(p, numero));
    ASSERT_EQ(cifras.size(), 3u) << numero;
    flujos.push_back(cifras[2]);
  }
  // From 500: + 300 = 800, - 200 = 600, + 100 = 700, - 50 = 650. With F-2 ahead of R-1 the middle
  // figures would be 900 and 700.
  EXPECT_EQ(flujos, (std::vector<std::string>{"800,00", "600,00", "700,00", "650,00"}));
  EXPECT_LT(p.find("R-1"), p.find("F-2"));
  // The day totals; the one of 15/01 is the second.
  std::vector<std::vector<std::string>> dias;
  // The label repeats for each date and Linea stops at its first match, so the page is searched
  // one line at a time.
  std::istringstream lineas(p);
  for (std::string l; std::getline(lineas, l);)
    if (!Linea(l, "T O T A L   D I A :").empty()) dias.push_back(Importes(l));
  ASSERT_EQ(dias.size(), 3u);
  // The third figure is the flow reached at the end of the day, not the day's own balance of -100.
  EXPECT_EQ(dias[1], (std::vector<std::string>{"100,00", "200,00", "700,00"}));
  EXPECT_EQ(Importes(Linea(p, "T O T A L   L I S T A D O :")),
            (std::vector<std::string>{"400,00", "250,00", "650,00"}));
  // This picture is for looking at; no check reads it.
  Ejecuta("pdftoppm -png -r 60 '" + Pdf().toStdString() + "' '" +
          RutaCaptura(QStringLiteral("flujo_caja")).toStdString() + "'");
  EXPECT_FALSE(PalabraEnRojo(Pdf().toStdString(), 1, "650,00"));
}

TEST_F(ListadoVencimientos, ANegativeFlowIsRed) {
  CuatroVencimientos();
  TDlgReportVtos d;
  d.SetPestana(pvCobrosPagos);
  d.Estados()->SetItemIndex(evTodos);
  d.SaldoInicial()->SetValue(0.0);
  // Starting on 15/01 leaves out the 300 collected on 10/01, so the first line is the expense: 0 -
  // 200 = -200. With that income in, the flow would stay above zero there.
  d.Desde()->SetDate(Fecha(2024, 1, 15));
  const auto paginas = Imprime(d);
  ASSERT_EQ(paginas.size(), 1u);
  const std::vector<std::string> gasto = Importes(Linea(paginas[0], "R-1"));
  ASSERT_EQ(gasto.size(), 3u);
  EXPECT_EQ(gasto[2], "-200,00");
  Ejecuta("pdftoppm -png -r 60 '" + Pdf().toStdString() + "' '" +
          RutaCaptura(QStringLiteral("flujo_caja_negativo")).toStdString() + "'");
  EXPECT_TRUE(PalabraEnRojo(Pdf().toStdString(), 1, "-200,00"));
  // The payment column shows the same 200 without a sign and must keep its normal colour.
  EXPECT_FALSE(PalabraEnRojo(Pdf().toStdString(), 1, "200,00"));
}

TEST_F(ListadoVencimientos, CollectionsByAccountRunWithinTheGroupAndOverall) {
  CuatroVencimientos();
  TDlgReportVtos d;
  // The dialog opens on the collections tab, so no tab is set here.
  EXPECT_FALSE(d.GrupoFlujo()->isVisibleTo(&d));
  EXPECT_EQ(d.CodigoDesde()->KeyValue(), "43000001");
  d.Orden()->SetItemIndex(1);
  EXPECT_FALSE(d.SaldoInicial()->isEnabled());
  const auto paginas = Imprime(d);
  ASSERT_EQ(paginas.size(), 1u);
  const std::string& p = paginas[0];
  EXPECT_NE(p.find("Listado de Vencimientos: COBROS"), std::string::npos);
  EXPECT_NE(p.find("Del 01/01/24 al 31/12/24"), std::string::npos);
  // The amount due, then the two running sums, within the account and over the listing. With a
  // single account both sums agree: 300, then 400.
  EXPECT_EQ(Importes(Linea(p, "F-1")), (std::vector<std::string>{"300,00", "300,00", "300,00"}));
  EXPECT_EQ(Importes(Linea(p, "F-2")), (std::vector<std::string>{"100,00", "400,00", "400,00"}));
  EXPECT_EQ(Importes(Linea(p, "T O T A L   C O B R O S :")), (std::vector<std::string>{"400,00"}))
      << p;
  EXPECT_EQ(p.find("R-1"), std::string::npos);
  Ejecuta("pdftoppm -png -r 60 '" + Pdf().toStdString() + "' '" +
          RutaCaptura(QStringLiteral("vencimientos_cobros")).toStdString() + "'");
}

TEST_F(ListadoVencimientos, PaidSelectsTheStoredCollectedAndPrintsPaid) {
  TValoresApunte pagado = ConVencimientos(Gasto(Fecha(2024, 3, 1), "40000001", "CO", "R-7", 70, 0),
                                          {{Fecha(2024, 3, 31), 70}});
  pagado.Estado[0] = "Cobrado";
  TValoresApunte pendiente = ConVencimientos(
      Gasto(Fecha(2024, 3, 2), "40000001", "CO", "R-8", 20, 0), {{Fecha(2024, 4, 1), 20}});
  // A due date on the last day of the year is in the default range.
  TValoresApunte fin = ConVencimientos(Gasto(Fecha(2024, 12, 1), "40000002", "CO", "R-9", 30, 0),
                                       {{Fecha(2024, 12, 31), 30}});
  fin.Estado[0] = "Cobrado";
  AnadeApuntes(*dm, {pagado, pendiente, fin});
  TDlgReportVtos d;
  d.SetPestana(pvPagos);
  EXPECT_EQ(d.Estados()->Button(1)->text(), "Pagados");
  EXPECT_EQ(d.GrupoCodigos()->title(), " Rango de Proveedores ");
  d.Estados()->SetItemIndex(evCobrados);
  const auto paginas = Imprime(d);
  ASSERT_EQ(paginas.size(), 1u);
  const std::string& p = paginas[0];
  EXPECT_NE(Linea(p, "R-7").find("Pagado"), std::string::npos);
  // The due date stands before the invoice number on its line.
  const size_t r9 = p.find("R-9");
  // The position must be valid, because it is the starting point of the backward search for the
  // line's beginning.
  ASSERT_NE(r9, std::string::npos);
  const size_t inicio = p.rfind('\n', r9);
  // Linea would drop the date, which is printed before the number, so the part of the line up to
  // the number is cut out by hand.
  EXPECT_NE(p.substr(inicio + 1, r9 - inicio).find("31/12/24"), std::string::npos);
  EXPECT_EQ(p.find("R-8"), std::string::npos);
  // 70 + 30; the pending 20 of R-8 are left out.
  EXPECT_EQ(Importes(Linea(p, "T O T A L   P A G O S :")), (std::vector<std::string>{"100,00"}));
}

TEST_F(ListadoVencimientos, AnEmptySelectionOrABadRangeKeepsTheDialogOpen) {
  CuatroVencimientos();
  TDlgReportVtos d;
  d.Desde()->SetDate(Fecha(2024, 6, 1));
  // The answer is queued before printing, since the message comes up inside Imprime. The four due
  // dates are all in January, so nothing is selected from June on.
  script.AnswerMessage(QStringLiteral("Atención:"),
                       QStringLiteral("No existe ningún registro dentro de los parámetros "
                                      "seleccionados para confeccionar el listado."),
                       mrOk);
  EXPECT_TRUE(Imprime(d).empty());
  EXPECT_EQ(d.ModalResult(), mrNone);
  // The same dialog is used again after the refusal; its end date is still 31/12/2024, one day
  // before this start.
  d.Desde()->SetDate(Fecha(2025, 1, 1));
  script.AnswerMessage(QStringLiteral("Atención"),
                       QStringLiteral("Fecha Desde mayor que Fecha Hasta"), mrOk);
  EXPECT_TRUE(Imprime(d).empty());
  EXPECT_EQ(d.ModalResult(), mrNone);
  // An answer left over would mean that one of the two messages never appeared.
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
}

TEST_F(ListadoVencimientos, EachAccountStandsWholeOnAPage) {
  // Ten clients of twenty due dates each.
  std::vector<TValoresApunte> apuntes;
  std::vector<std::string> cuentas;
  TQuarixTable& c = dm->Clientes;
  for (int n = 0; n < 10; ++n) {
    // The codes are searched as plain text below, so none may be contained in another. An eleventh
    // client would get 431000010, which contains 43100001 and would spoil its count.
    const std::string codigo = "4310000" + std::to_string(n);
    cuentas.push_back(codigo);
    c.Append();
    c.FieldByName("CODIGO")->SetAsString(codigo);
    c.FieldByName("TIPO")->SetAsString("C");
    c.FieldByName("NOMBRE")->SetAsString("CLIENTE " + std::to_string(n));
    c.Post();
    // The months wrap round after twelve and the days stay between 1 and 11, valid in every month;
    // the numbers V0 to V919 do not repeat.
    for (int i = 0; i < 20; ++i)
      apuntes.push_back(ConVencimientos(
          Ingreso(Fecha(2024, 1 + i % 12, 1 + n), codigo, "V" + std::to_string(n * 100 + i), 10, 0),
          {{Fecha(2024, 1 + i % 12, 2 + n), 10}}));
  }
  AnadeApuntes(*dm, apuntes);
  TDlgReportVtos d;
  d.Orden()->SetItemIndex(1);
  const auto paginas = Imprime(d);
  // Fewer than ten pages would force two of the ten accounts onto the same one.
  ASSERT_GE(paginas.size(), 10u);
  for (const std::string& cuenta : cuentas) {
    int enPaginas = 0;
    for (const std::string& p : paginas) {
      size_t veces = 0;
      // Stepping one past the match keeps the search moving; from the same position it would find
      // the same one for ever.
      for (size_t at = 0; (at = p.find(cuenta, at)) != std::string::npos; ++at) ++veces;
      if (veces == 0) continue;
      ++enPaginas;
      EXPECT_EQ(veces, 21u) << cuenta << ": its header and its twenty lines";
    }
    // This also catches an account missing from the listing, for which the count above is never
    // checked.
    EXPECT_EQ(enPaginas, 1) << cuenta;
  }
}

}  // namespace
}  // namespace quarix::app
