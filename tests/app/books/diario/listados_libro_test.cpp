// The listings of the books printed to PDF and read back page by page: one
// line per VAT line, the carry at the foot of every page but the last, the
// totals, and the period and book chosen in the dialog.
#include <QCheckBox>
#include <QCoreApplication>
#include <algorithm>
#include <filesystem>
#include <regex>

#include "app/books/diario/dlg_report_diario.h"
#include "app/books/diario/dlg_report_facturas.h"
#include "app/books/diario/lineas_libro.h"
#include "app/books/diario/registro_diario.h"
#include "app/data/centimos.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/form_registry.h"
#include "support/capturas.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/apuntes_prueba.h"
#include "tests/support/listado_pdf.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using prueba::Fecha;

const QString kVacio = QStringLiteral(
    "No existe ningún registro dentro de los parámetros seleccionados para confeccionar el "
    "listado.");

// The amounts of a printed line as cents: "1.383,80" is 138380 and
// "(459,80)" or "-459,80" is -45980. Rates such as "21" are not amounts.
std::vector<std::int64_t> Importes(const std::string& linea) {
  static const std::regex numero(R"((\(|-)?(\d{1,3}(?:\.\d{3})*),(\d\d)\)?)");
  std::vector<std::int64_t> r;
  for (std::sregex_iterator i(linea.begin(), linea.end(), numero), fin; i != fin; ++i) {
    std::string entero = (*i)[2];
    entero.erase(std::remove(entero.begin(), entero.end(), '.'), entero.end());
    std::int64_t c = std::stoll(entero) * 100 + std::stoll((*i)[3]);
    r.push_back((*i)[1].matched ? -c : c);
  }
  return r;
}

std::vector<std::string> Lineas(const std::string& pagina) {
  std::vector<std::string> r;
  size_t inicio = 0;
  for (size_t p; (p = pagina.find('\n', inicio)) != std::string::npos; inicio = p + 1)
    r.push_back(pagina.substr(inicio, p - inicio));
  if (inicio < pagina.size()) r.push_back(pagina.substr(inicio));
  return r;
}

// The printed lines of the body: an order number first.
std::vector<std::string> Detalle(const std::string& pagina) {
  static const std::regex detalle(R"(^\s*\d+\s+\S)");
  std::vector<std::string> r;
  for (const std::string& l : Lineas(pagina))
    if (std::regex_search(l, detalle) && l.find("Página") == std::string::npos) r.push_back(l);
  return r;
}

// The labels of the carry and of the totals, however the text extraction
// spaces their letters.
const char* const kSigue = R"(SUMA\s*Y\s*SIGUE:)";
const char* const kTotal = R"(T\s*O\s*T\s*A\s*L\s*:)";

// The amounts of the first line matching `patron`; none when there is none.
std::vector<std::int64_t> ImportesDe(const std::string& pagina, const char* patron) {
  const std::regex r(patron);
  for (const std::string& l : Lineas(pagina))
    if (std::regex_search(l, r)) return Importes(l);
  return {};
}

bool Contiene(const std::string& pagina, const char* patron) {
  return std::regex_search(pagina, std::regex(patron));
}

class ListadosLibro : public prueba::RaizPrueba {
 protected:
  void SetUp() override {
    RaizPrueba::SetUp();
    prueba::AnadeClientesEjemplo(*dm);
  }
  // The rows of the sample year (its clients are there already).
  void Ejemplo() {
    prueba::CargaApuntesDeFichero(*dm, prueba::CarpetaDatosLibros() + "/ejemplo_2024.txt");
  }
  std::string Ruta(const char* nombre) const { return folder.path() + "/" + nombre; }
  std::vector<std::string> Imprime(TDlgReportLibro& dlg, const char* pdf) {
    return prueba::ImprimeListadoPdf(Ruta(pdf), [&] { dlg.Imprime(false); });
  }
  // Kept for a person to look at, with a picture of each page.
  void Guarda(const char* pdf) {
    const QString destino = prueba::RutaCaptura(QString::fromLatin1(pdf));
    prueba::Ejecuta("cp " + Ruta(pdf) + " " + destino.toStdString());
    prueba::Ejecuta("pdftoppm -png -r 60 " + Ruta(pdf) + " " + destino.chopped(4).toStdString());
  }
  // A book of three rows: one VAT line, three with surcharge, and one
  // with a withholding.
  void TresFilas() {
    TValoresApunte f2;
    f2.Fecha = Fecha(2024, 1, 12);
    f2.Tipo = "I";
    f2.Cliente = "43000002";
    f2.TipoGasto = "IE";
    f2.Factura = "F2";
    f2.Concepto = "TRES TIPOS";
    f2.Base = {100, 50, 20};
    f2.IVA = {21, 10, 4};
    f2.RE = {5.2, 1.4, 0.5};
    f2.TipoIVA = "R";
    f2.ClasedeIVA = 5;
    CalculaImportes(f2, "EUR");
    TValoresApunte f3 = prueba::Ingreso(Fecha(2024, 1, 15), "43000003", "F3", 1000, 21, 15);
    f3.Concepto = "ASESORIA";
    prueba::AnadeApuntes(*dm,
                         {prueba::Ingreso(Fecha(2024, 1, 10), "43000001", "F1", 100, 21), f2, f3});
  }
};

TEST_F(ListadosLibro, EachVATLineIsALineAndOnlyTheFirstCarriesTheRow) {
  TresFilas();
  // A row whose first line is empty still prints it, then its second.
  TValoresApunte segunda = prueba::Ingreso(Fecha(2024, 1, 20), "43000001", "F4", 0, 21);
  segunda.Base[1] = 100;
  segunda.IVA[1] = 10;
  CalculaImportes(segunda, "EUR");
  prueba::AnadeApuntes(*dm, {segunda});

  TLineasLibro l(false);
  l.Selecciona(TLibroDiario::Ingresos, Fecha(2024, 1, 1), Fecha(2024, 1, 31));
  EXPECT_EQ(l.RellenaDataSet(), 4);
  TQuarixTable& t = l.Lineas();
  struct TEsperada {
    int orden;
    const char* factura;
    std::int64_t base, cuotaRE, total;
    bool conFecha;
  };
  const TEsperada esperadas[] = {
      {1, "F1", 10000, 0, 12100, true},   {2, "F2", 10000, 520, 20280, true},
      {2, "", 5000, 70, 0, false},        {2, "", 2000, 10, 0, false},
      {3, "F3", 100000, 0, 106000, true}, {4, "F4", 0, 0, 11000, true},
      {4, "", 10000, 0, 0, false}};
  ASSERT_EQ(t.RecordCount(), 7);
  t.First();
  for (const TEsperada& e : esperadas) {
    SCOPED_TRACE(std::to_string(e.orden) + " " + e.factura);
    EXPECT_EQ(t.FieldByName("ORDEN")->AsInteger(), e.orden);
    EXPECT_EQ(t.FieldByName("Factura")->AsString(), e.factura);
    EXPECT_EQ(Centimos(t.FieldByName("Base")->AsFloat(), "EUR"), e.base);
    EXPECT_EQ(Centimos(t.FieldByName("CuotaRE")->AsFloat(), "EUR"), e.cuotaRE);
    EXPECT_EQ(Centimos(t.FieldByName("Total")->AsFloat(), "EUR"), e.total);
    EXPECT_EQ(!t.FieldByName("Fecha")->IsNull(), e.conFecha);
    // Extra lines carry the client but no withholding or total.
    EXPECT_FALSE(t.FieldByName("NombreCliente")->AsString().empty());
    EXPECT_EQ(t.FieldByName("Total")->IsNull(), !e.conFecha);
    t.Next();
  }
  l.BorraLineas();
  l.Libera();
  EXPECT_EQ(l.Diario().RecordCount(), 4);
}

TEST_F(ListadosLibro, OnlyTheActivitiesTickedInTheWorkingScopeArePrinted) {
  TresFilas();
  TValoresApunte otra = prueba::Ingreso(Fecha(2024, 1, 11), "43000001", "S-1", 500, 21);
  otra.Actividad = 2;
  prueba::AnadeApuntes(*dm, {otra});
  dm->HayActividad[2] = true;
  TLineasLibro l(false);
  for (auto [marcada, filas] : {std::pair{false, 3}, std::pair{true, 4}}) {
    dm->ActividadSeleccionada[2] = marcada;
    dm->CreaFiltroActividades();
    l.Selecciona(TLibroDiario::Ingresos, Fecha(2024, 1, 1), Fecha(2024, 1, 31));
    EXPECT_EQ(l.RellenaDataSet(), filas) << marcada;
    l.Libera();
  }
}

TEST_F(ListadosLibro, TheIncomeListingOfThreeRowsPrintsFiveLinesAndTheirTotals) {
  TresFilas();
  TDlgReportDiario dlg;
  EXPECT_EQ(dlg.DesdeFecha()->Date(), Fecha(2024, 1, 10));
  EXPECT_EQ(dlg.HastaFecha()->Date(), Fecha(2024, 1, 15));
  EXPECT_EQ(dlg.RadioLibro()->ItemIndex(), 0);
  dlg.Separador()->setChecked(true);
  dlg.show();
  EXPECT_TRUE(GrabToPng(&dlg, prueba::RutaCaptura(QStringLiteral("dlg_report_diario.png"))));
  const auto paginas = Imprime(dlg, "tres_filas.pdf");
  ASSERT_EQ(paginas.size(), 1u);
  const std::string& p = paginas[0];
  for (const char* t : {"VENTAS E INGRESOS", "Empresa: ", "Período: 10/01/24 a 15/01/24", "NIF: ",
                        "Tipo operación", "RETENCIÓN", "TRES TIPOS", "ALFA DISTRIBUCIONES SL"})
    EXPECT_NE(p.find(t), std::string::npos) << t << "\n" << p;
  const auto detalle = Detalle(p);
  ASSERT_EQ(detalle.size(), 5u) << p;
  const char* ordenes[] = {"1", "2", "2", "2", "3"};
  for (size_t i = 0; i < 5; ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(detalle[i], m, std::regex(R"(^\s*(\d+)\s)")));
    EXPECT_EQ(m[1], ordenes[i]) << detalle[i];
    const bool primera = i == 0 || i == 1 || i == 4;
    EXPECT_EQ(std::regex_search(detalle[i], std::regex(R"(\d\d/\d\d/\d{2,4})")), primera)
        << detalle[i];
  }
  // The second and third lines of F2: base, VAT, surcharge and nothing of
  // the row's own.
  EXPECT_EQ(Importes(detalle[2]), (std::vector<std::int64_t>{5000, 500, 70})) << detalle[2];
  EXPECT_EQ(detalle[2].find("F2"), std::string::npos);
  EXPECT_EQ(ImportesDe(p, kTotal), (std::vector<std::int64_t>{127000, 25780, 600, 15000, 138380}))
      << p;
  // A single page is the last one: no foot.
  EXPECT_FALSE(Contiene(p, kSigue));
  EXPECT_EQ(p.find("Página"), std::string::npos);
  Guarda("tres_filas.pdf");
}

TEST_F(ListadosLibro, TheSampleYearListsItsIncomesAndAnEmptyPeriodPrintsNothing) {
  Ejemplo();
  TDlgReportDiario dlg;
  // The period of the whole book, whatever the kind of its first and last
  // rows.
  EXPECT_EQ(dlg.DesdeFecha()->Date(), Fecha(2024, 1, 5));
  EXPECT_EQ(dlg.HastaFecha()->Date(), Fecha(2024, 12, 28));
  dlg.DesdeFecha()->SetDate(Fecha(2024, 1, 1));
  dlg.HastaFecha()->SetDate(Fecha(2024, 12, 31));
  auto paginas = Imprime(dlg, "ingresos_2024.pdf");
  ASSERT_EQ(paginas.size(), 1u);
  EXPECT_EQ(Detalle(paginas[0]).size(), 17u) << paginas[0];
  const std::vector<std::int64_t> total{2015000, 423150, 0, 120000, 2318150};
  EXPECT_EQ(ImportesDe(paginas[0], kTotal), total) << paginas[0];
  EXPECT_EQ(paginas[0].find("SEGUROS SOCIALES"), std::string::npos);
  Guarda("ingresos_2024.pdf");

  // The first and the last income fall on the ends of the period.
  TDlgReportDiario extremos;
  extremos.DesdeFecha()->SetDate(Fecha(2024, 1, 10));
  extremos.HastaFecha()->SetDate(Fecha(2024, 12, 28));
  paginas = Imprime(extremos, "extremos.pdf");
  ASSERT_EQ(paginas.size(), 1u);
  EXPECT_EQ(ImportesDe(paginas[0], kTotal), total);

  // A period without incomes, and one that ends before it starts.
  for (auto [desde, hasta] : {std::pair{Fecha(2024, 12, 29), Fecha(2024, 12, 31)},
                              std::pair{Fecha(2024, 6, 1), Fecha(2024, 5, 1)}}) {
    TDlgReportDiario vacio;
    vacio.DesdeFecha()->SetDate(desde);
    vacio.HastaFecha()->SetDate(hasta);
    script.AnswerMessage(QStringLiteral("Atención:"), kVacio, mrOk);
    EXPECT_TRUE(Imprime(vacio, "vacio.pdf").empty());
    EXPECT_FALSE(std::filesystem::exists(Ruta("vacio.pdf")));
    EXPECT_EQ(vacio.ModalResult(), mrOk);
  }
  // The book table is whole again after a print.
  EXPECT_EQ(dlg.Lineas().Diario().RecordCount(), 42);
}

TEST_F(ListadosLibro, TheReceivedInvoicesListTheirConceptAndNoOtherBook) {
  Ejemplo();
  TDlgReportFacturas dlg;
  dlg.show();
  EXPECT_TRUE(GrabToPng(&dlg, prueba::RutaCaptura(QStringLiteral("dlg_report_facturas.png"))));
  EXPECT_EQ(dlg.RadioLibro()->Items(),
            (QStringList{QStringLiteral("Libro de Facturas EMITIDAS"),
                         QStringLiteral("Libro de Facturas RECIBIDAS")}));
  dlg.RadioLibro()->SetItemIndex(1);
  const auto paginas = Imprime(dlg, "recibidas_2024.pdf");
  ASSERT_EQ(paginas.size(), 1u);
  const std::string& p = paginas[0];
  for (const char* t : {"LIBRO DE FACTURAS RECIBIDAS", "Concepto Gasto", "SUMINISTROS GAMMA SA",
                        "TALLERES DELTA SL", "Página 1 de 1"})
    EXPECT_NE(p.find(t), std::string::npos) << t << "\n" << p;
  // Twelve purchases of goods and the investment of March.
  EXPECT_EQ(Detalle(p).size(), 13u) << p;
  EXPECT_EQ(ImportesDe(p, kTotal), (std::vector<std::int64_t>{580000, 121800, 0, 0, 701800})) << p;
  EXPECT_EQ(p.find("SEGUROS SOCIALES"), std::string::npos);
  EXPECT_FALSE(Contiene(p, kSigue));
  Guarda("recibidas_2024.pdf");
}

TEST_F(ListadosLibro, ARowWhoseAmountIsNotANumberIsNamedAndNothingIsPrinted) {
  Ejemplo();
  prueba::AnadeApuntes(*dm, {prueba::Gasto(Fecha(2024, 3, 12), "40000001", "CO", "P-77", 100, 21)});
  prueba::ImporteNoNumerico(*dm, "P-77", "Base1");
  TDlgReportDiario dlg;
  dlg.show();
  dlg.RadioLibro()->SetItemIndex(1);  // Libro de Gastos
  dlg.DesdeFecha()->SetDate(Fecha(2024, 1, 1));
  dlg.HastaFecha()->SetDate(Fecha(2024, 12, 31));
  script.AnswerMessage(
      QStringLiteral("Error"),
      QStringLiteral("El apunte del 12/03/2024, factura P-77, del libro de gastos (facturas "
                     "recibidas) tiene un importe que no es un número (Base1). Corríjalo en el "
                     "libro o repare la tabla Diario: no se ha calculado nada."),
      mrOk);
  EXPECT_TRUE(Imprime(dlg, "dañado.pdf").empty());
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  EXPECT_FALSE(std::filesystem::exists(Ruta("dañado.pdf")));
  // The income book, which does not meet the row, is printed as before.
  dlg.RadioLibro()->SetItemIndex(0);
  EXPECT_EQ(Imprime(dlg, "ingresos.pdf").size(), 1u);
}

class CarryListados : public ListadosLibro {
 protected:
  // `filas` incomes of 10.00 at 21 % from 1 February, after `abonos`
  // credit notes of -10.00 in January.
  void Libro(int filas, int abonos) {
    std::vector<TValoresApunte> v;
    for (int i = 0; i < abonos; ++i)
      v.push_back(prueba::Ingreso(Fecha(2024, 1, 2 + i % 28), "43000002",
                                  "A-" + std::to_string(i + 1), -10, 21));
    for (int i = 0; i < filas; ++i)
      v.push_back(prueba::Ingreso(Fecha(2024, 2 + i / 28, 1 + i % 28), "43000001",
                                  "F-" + std::to_string(i + 1), 10, 21));
    prueba::AnadeApuntes(*dm, v);
  }
  // Checks that every page but the last carries the sum of the TOTAL
  // column of it and the pages before; answers the sum of each page.
  std::vector<std::int64_t> CompruebaSumas(const std::vector<std::string>& paginas) {
    std::vector<std::int64_t> sumas;
    std::int64_t acumulado = 0;
    for (size_t i = 0; i < paginas.size(); ++i) {
      std::int64_t pagina = 0;
      for (const std::string& l : Detalle(paginas[i])) {
        const auto importes = Importes(l);
        if (!importes.empty()) pagina += importes.back();
      }
      sumas.push_back(pagina);
      acumulado += pagina;
      const auto sigue = ImportesDe(paginas[i], kSigue);
      if (i + 1 == paginas.size()) {
        EXPECT_TRUE(sigue.empty()) << "last page\n" << paginas[i];
        const auto total = ImportesDe(paginas[i], kTotal);
        EXPECT_FALSE(total.empty()) << paginas[i];
        if (!total.empty()) {
          EXPECT_EQ(total.back(), acumulado);
        }
      } else {
        EXPECT_FALSE(sigue.empty()) << "page " << i + 1 << "\n" << paginas[i];
        if (!sigue.empty()) {
          EXPECT_EQ(sigue.back(), acumulado) << "page " << i + 1;
        }
      }
    }
    return sumas;
  }
};

TEST_F(CarryListados, EveryPageButTheLastCarriesTheSumSoFar) {
  Libro(120, 0);
  TDlgReportDiario ingresos;
  const auto paginas = Imprime(ingresos, "sigue_ingresos.pdf");
  ASSERT_GE(paginas.size(), 3u);
  CompruebaSumas(paginas);
  // The income listing has no foot at all on its last page.
  EXPECT_NE(paginas[0].find("Página 1 de"), std::string::npos) << paginas[0];
  EXPECT_EQ(paginas.back().find("Página"), std::string::npos) << paginas.back();
  Guarda("sigue_ingresos.pdf");

  TDlgReportFacturas emitidas;
  const auto facturas = Imprime(emitidas, "sigue_emitidas.pdf");
  ASSERT_EQ(facturas.size(), paginas.size());
  CompruebaSumas(facturas);
  // The invoice listing keeps date and page number there.
  const std::string ultima =
      "Página " + std::to_string(facturas.size()) + " de " + std::to_string(facturas.size());
  EXPECT_NE(facturas.back().find(ultima), std::string::npos) << facturas.back();
  EXPECT_TRUE(std::regex_search(facturas.back(), std::regex(R"(\d\d/\d\d/\d\d)")))
      << facturas.back();
  Guarda("sigue_emitidas.pdf");
}

TEST_F(CarryListados, CreditNotesCarryInParentheses) {
  Libro(120, 40);
  TDlgReportDiario ingresos;
  const auto paginas = Imprime(ingresos, "sigue_abonos.pdf");
  ASSERT_GE(paginas.size(), 2u);
  const auto sumas = CompruebaSumas(paginas);
  EXPECT_LT(sumas[0], 0);
  // Detail amounts show a minus sign, the carry parentheses.
  std::string sigue;
  for (const std::string& l : Lineas(paginas[0]))
    if (std::regex_search(l, std::regex(kSigue))) sigue = l;
  EXPECT_TRUE(std::regex_search(sigue, std::regex(R"(\(\d[\d.]*,\d\d\)\s*$)"))) << sigue;
  EXPECT_NE(paginas[0].find("-12,10"), std::string::npos);
  Guarda("sigue_abonos.pdf");
}

TEST_F(ListadosLibro, TheMainWindowOpensBothListingsByName) {
  RegistraVentanasDiario();
  for (const char* clase : {"TDlgReportDiario", "TDlgReportFacturas"}) {
    std::unique_ptr<TForm> f(CreateForm(QString::fromLatin1(clase), nullptr));
    ASSERT_NE(f, nullptr) << clase;
    EXPECT_NE(dynamic_cast<TDlgReportLibro*>(f.get()), nullptr) << clase;
    EXPECT_EQ(f->ClassName(), QString::fromLatin1(clase));
  }
}

}  // namespace
}  // namespace quarix::app
