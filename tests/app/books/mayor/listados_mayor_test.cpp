// The ledgers' listings to PDF: the ledger by concept grouped by concept
// with its sums, the client ledger with its totals per client, and the
// operations with third parties in summary and in detail, under the hold
// of mod347.
#include <QCheckBox>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <regex>

#include "app/books/mayor/dlg_report_mayor.h"
#include "app/books/mayor/dlg_report_mayor_clientes.h"
#include "app/books/mayor/dlg_report_mayores_clientes.h"
#include "app/books/mayor/operaciones_terceros.h"
#include "app/books/mayor/registro_mayor.h"
#include "app/common/ventanas_registradas.h"
#include "app/data/bloqueo_mod347.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "platform/ui/form_registry.h"
#include "support/capturas.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/apuntes_prueba.h"
#include "tests/support/listado_pdf.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using prueba::Fecha;

// Counts the hits of trozo by restarting the search one character after the last hit, so
// overlapping hits count too: "aa" is found twice in "aaa". A text that is absent gives 0.
int Cuenta(const std::string& texto, const std::string& trozo) {
  int n = 0;
  for (auto p = texto.find(trozo); p != std::string::npos; p = texto.find(trozo, p + 1)) ++n;
  return n;
}

// The line of the page that holds a text.
std::string Linea(const std::string& pagina, const std::string& trozo) {
  // The first occurrence decides the line. A missing text gives an empty string, which makes a
  // later regex check fail instead of reading out of range.
  const auto p = pagina.find(trozo);
  if (p == std::string::npos) return {};
  const auto a = pagina.rfind('\n', p);
  const auto b = pagina.find('\n', p);
  // Without a newline after the text, b is npos and the length stays far larger than the rest of
  // the page; substr cuts it at the end, so the last line is returned whole.
  return pagina.substr(a == std::string::npos ? 0 : a + 1,
                       b - (a == std::string::npos ? 0 : a + 1));
}

// Joins the pages with nothing between them. No pages give an empty string, so a listing that
// printed nothing can be searched like one that printed a page.
std::string Todo(const std::vector<std::string>& paginas) {
  std::string r;
  for (const std::string& p : paginas) r += p;
  return r;
}

class Listados : public prueba::RaizPrueba {
 protected:
  // Prints without a window: the dialog's own Imprime runs inside the helper, which directs it to
  // a PDF in the test's folder and hands back the text, one string per page.
  std::vector<std::string> Imprime(TDlgListado& dlg, const char* nombre) {
    return prueba::ImprimeListadoPdf(temp.filePath(QString::fromLatin1(nombre)).toStdString(),
                                     [&] { dlg.Imprime(false); });
  }
  // Sets both ends of a code range by key, as if picked in the two lists. The ends are taken as
  // given, so a reversed range can be passed on purpose.
  void Codigos(TDBLookupCombo* desde, TDBLookupCombo* hasta, const char* a, const char* b) {
    desde->SetKeyValue(QString::fromLatin1(a));
    hasta->SetKeyValue(QString::fromLatin1(b));
  }
};

TEST_F(Listados, TheConceptLedgerGroupsByConceptWithItsSumsAndExtraVATLines) {
  prueba::AnadeClientesEjemplo(*dm);
  // One invoice with three VAT lines. Slot 0 comes from Gasto (100 at 21) and gets a surcharge of
  // 5.2; slots 1 and 2 are filled by hand.
  TValoresApunte tres = prueba::Gasto(Fecha(2024, 1, 15), "40000001", "CO", "G-2", 100, 21);
  tres.RE[0] = 5.2;
  tres.Base[1] = 200;
  tres.IVA[1] = 10;
  tres.Base[2] = 50;
  tres.IVA[2] = 4;
  // The lines were changed after Gasto built the entry, so its amounts have to be worked out
  // again: bases 350, VAT 21 + 20 + 2 = 43 and surcharge 5.20 make 398.20.
  CalculaImportes(tres, "EUR");
  ASSERT_DOUBLE_EQ(tres.Total, 398.20);
  // Two CO entries of one supplier, one AU entry with 15 of withholding, and an income whose 999
  // must stay out of a listing of expenses.
  prueba::AnadeApuntes(
      *dm, {prueba::Gasto(Fecha(2024, 1, 10), "40000001", "CO", "G-1", 100, 21), tres,
            prueba::Gasto(Fecha(2024, 2, 20), "40000002", "AU", "T-9", 300, 21, 15, "P"),
            prueba::Ingreso(Fecha(2024, 3, 1), "43000001", "E-1", 999, 21)});
  // The third-party listing leaves nothing that moves the default dates.
  dm->Diario.SetIndexName("CLIENTE");
  TDlgReportMayor dlg;
  // The default period runs from the earliest to the latest entry of the book, the income of 1
  // March included, although the listing asked for below is of expenses.
  EXPECT_EQ(dlg.DesdeFecha()->Date(), Fecha(2024, 1, 10));
  EXPECT_EQ(dlg.HastaFecha()->Date(), Fecha(2024, 3, 1));
  // Changing the book reloads both concept lists and puts them on the first and the last
  // description of that kind. The key is the description itself, not the short code such as CO.
  dlg.Libro()->SetItemIndex(1);
  EXPECT_EQ(dlg.GrupoConceptos()->title(), QStringLiteral(" Conceptos de Gastos "));
  EXPECT_EQ(dlg.DesdeConcepto()->KeyValue(), QStringLiteral("Amortizaciones"));
  EXPECT_EQ(dlg.HastaConcepto()->KeyValue(), QStringLiteral("Tributos"));
  // The narrowed range still holds CO and AU but starts after "Amortizaciones", which must
  // therefore be missing from the page.
  dlg.DesdeConcepto()->SetKeyValue(QStringLiteral("Compras de mercaderías y materias primas"));
  dlg.HastaConcepto()->SetKeyValue(QStringLiteral("Gastos de vehículos"));
  dlg.resize(480, 380);
  dlg.show();
  EXPECT_TRUE(GrabToPng(&dlg, prueba::RutaCaptura(QStringLiteral("dlg_report_mayor.png"))));
  const auto paginas = Imprime(dlg, "mayor.pdf");
  // Fatal, because everything below reads page 0.
  ASSERT_EQ(paginas.size(), 1u);
  const std::string& p = paginas[0];
  for (const char* t : {"GASTOS CLASIFICADOS POR CONCEPTOS", "Compras de mercaderías y materias",
                        "Gastos de vehículos", "SUMINISTROS GAMMA SA", "A33333339", "Página 1 de 1",
                        "Empresa: EMPRESA DE EJEMPLO Período: 10/01/24 a 01/03/24"})
    EXPECT_NE(p.find(t), std::string::npos) << t << "\n" << p;
  EXPECT_EQ(p.find("999,00"), std::string::npos) << p;
  EXPECT_EQ(p.find("Amortizaciones"), std::string::npos) << p;
  // Groups in description order, rows in date order with their running order.
  EXPECT_LT(p.find("Compras de"), p.find("G-1"));
  // Both invoices belong to the first concept; the one of 10 January goes before the one of 15
  // January.
  EXPECT_LT(p.find("G-1"), p.find("G-2"));
  EXPECT_LT(p.find("G-2"), p.find("Gastos de veh"));
  EXPECT_LT(p.find("Gastos de veh"), p.find("T-9"));
  // The running number does not start again with each concept: T-9 is the first row of its group
  // and still carries number 3, after G-1 and G-2.
  EXPECT_TRUE(std::regex_search(Linea(p, "T-9"), std::regex("^\\s*3\\s+20/02/24")))
      << Linea(p, "T-9");
  // The row with three lines prints its two extra ones; the others none.
  EXPECT_EQ(Cuenta(p, "200,00"), 1) << p;
  // The leading space keeps the sum 450,00 from being counted as a 50,00.
  EXPECT_EQ(Cuenta(p, " 50,00"), 1) << p;
  // This is the VAT of the second line, 200 at 10.
  EXPECT_EQ(Cuenta(p, " 20,00"), 1) << p;
  // Sums per concept, by hand: CO bases 100 + 100 + 200 + 50, VAT 21 + 21 +
  // 20 + 2, surcharge 5.20, no withholding, totals 121 + 398.20; AU 300,
  // 63, 0, 45, 318.
  EXPECT_TRUE(
      std::regex_search(p, std::regex("Sumas:\\s+450,00\\s+64,00\\s+5,20\\s+0,00\\s+519,20")))
      << p;
  // The withholding is taken off the total: 300 + 63 - 45 = 318.
  EXPECT_TRUE(
      std::regex_search(p, std::regex("Sumas:\\s+300,00\\s+63,00\\s+0,00\\s+45,00\\s+318,00")))
      << p;
  QFile::copy(temp.filePath("mayor.pdf"), prueba::RutaCaptura(QStringLiteral("mayor.pdf")));
}

TEST_F(Listados, ARangeWithoutConceptsPrintsTheHeadersOnly) {
  prueba::CargaEjemplo2024(*dm);
  // A second concept of kind B gives the range two different ends, which the reversal below needs.
  prueba::AnadeConcepto(*dm, "VH", "Vehículos", "B");
  TDlgReportMayor dlg;
  dlg.Libro()->SetItemIndex(2);
  EXPECT_EQ(dlg.GrupoConceptos()->title(), QStringLiteral(" Conceptos de Bienes "));
  EXPECT_EQ(dlg.DesdeConcepto()->KeyValue(), QStringLiteral("Bienes de inversión"));
  EXPECT_EQ(dlg.HastaConcepto()->KeyValue(), QStringLiteral("Vehículos"));
  // From the last description back to the first: no concept between.
  dlg.DesdeConcepto()->SetKeyValue(QStringLiteral("Vehículos"));
  dlg.HastaConcepto()->SetKeyValue(QStringLiteral("Bienes de inversión"));
  // A reversed range is neither swapped nor refused: the print goes through and gives one page
  // with the heading of the book and no rows.
  const auto paginas = Imprime(dlg, "vacio.pdf");
  ASSERT_EQ(paginas.size(), 1u);
  EXPECT_NE(paginas[0].find("BIENES DE INVERSIÓN"), std::string::npos);
  EXPECT_EQ(paginas[0].find("T-77"), std::string::npos);
}

TEST_F(Listados, TheClientLedgerPrintsEachClientOfTheRangeWithItsTotals) {
  prueba::CargaEjemplo2024(*dm);
  {
    // Each block has its own dialog, so the dates, codes and page break set in one do not carry
    // over to the next.
    TDlgReportMayorClientes dlg;
    EXPECT_EQ(dlg.DesdeFecha()->Date(), Fecha(2024, 1, 5));
    EXPECT_EQ(dlg.HastaFecha()->Date(), Fecha(2024, 12, 28));
    EXPECT_EQ(dlg.DesdeCodigo()->KeyValue(), QStringLiteral("40000001"));
    EXPECT_EQ(dlg.HastaCodigo()->KeyValue(), QStringLiteral("43000003"));
    // The defaults begin at a supplier, 40000001; starting at 43000001 leaves just the three
    // clients.
    Codigos(dlg.DesdeCodigo(), dlg.HastaCodigo(), "43000001", "43000003");
    dlg.HastaFecha()->SetText(QStringLiteral("31/01/2024"));
    dlg.resize(460, 300);
    dlg.show();
    EXPECT_TRUE(GrabToPng(&dlg, prueba::RutaCaptura(QStringLiteral("dlg_mayor_clientes.png"))));
    const auto paginas = Imprime(dlg, "enero.pdf");
    ASSERT_EQ(paginas.size(), 1u);
    const std::string& p = paginas[0];
    for (const char* t :
         {"Libro MAYOR (Clientes y Proveedores)", "EMPRESA DE EJEMPLO", "2024", "43000001",
          "ALFA DISTRIBUCIONES SL", "B11111119", "E-01", "43000002", "43000003", "CARMEN RUIZ"})
      EXPECT_NE(p.find(t), std::string::npos) << t << "\n" << p;
    EXPECT_EQ(p.find("E-02"), std::string::npos) << p;
    // The figures are base, VAT, surcharge, withholding and total. In January this client has one
    // invoice of 1.000, so 210 of VAT and 1.210 in all.
    const std::regex alfa(
        "Total Cliente/Proveedor:\\s+1\\.000,00\\s+210,00\\s+0,00\\s+0,00\\s+1\\.210,00");
    const std::regex cero("Total Cliente/Proveedor:\\s+0,00\\s+0,00\\s+0,00\\s+0,00\\s+0,00");
    EXPECT_TRUE(std::regex_search(p, alfa)) << p;
    // The other two clients have nothing in January and are still printed, each with a total of
    // zeros. The regex is a named variable because sregex_iterator keeps a pointer to it and
    // cannot be built from a temporary.
    EXPECT_EQ(std::distance(std::sregex_iterator(p.begin(), p.end(), cero), std::sregex_iterator()),
              2)
        << p;
  }
  {
    TDlgReportMayorClientes dlg;
    Codigos(dlg.DesdeCodigo(), dlg.HastaCodigo(), "43000001", "43000003");
    // With the page break ticked each client starts a page, so three clients give three pages. The
    // dates stay at their defaults, the whole span of the sample year.
    dlg.Salto()->setChecked(true);
    const auto paginas = Imprime(dlg, "ano.pdf");
    ASSERT_EQ(paginas.size(), 3u);
    EXPECT_TRUE(std::regex_search(
        paginas[0], std::regex("Total Cliente/Proveedor:\\s+12\\.000,00\\s+2\\.520,00\\s+0,00\\s+"
                               "0,00\\s+14\\.520,00")))
        << paginas[0];
    // This client's invoices carry withholding: 8.000 + 1.680 - 1.200 = 8.480.
    EXPECT_TRUE(std::regex_search(
        paginas[1], std::regex("Total Cliente/Proveedor:\\s+8\\.000,00\\s+1\\.680,00\\s+0,00\\s+"
                               "1\\.200,00\\s+8\\.480,00")))
        << paginas[1];
    EXPECT_NE(paginas[2].find("CARMEN RUIZ"), std::string::npos);
    EXPECT_NE(paginas[2].find("Página 3 de 3"), std::string::npos);
    QFile::copy(temp.filePath("ano.pdf"),
                prueba::RutaCaptura(QStringLiteral("mayor_clientes.pdf")));
  }
  {
    TDlgReportMayorClientes dlg;
    Codigos(dlg.DesdeCodigo(), dlg.HastaCodigo(), "43000003", "43000001");
    const auto paginas = Imprime(dlg, "al_reves.pdf");
    // Either no page or a single page without clients is accepted; joining the pages lets the same
    // checks serve for both.
    ASSERT_LE(paginas.size(), 1u);
    const std::string p = Todo(paginas);
    // The prefix is shared by the three client codes, so one search rules out all of them.
    EXPECT_EQ(p.find("4300000"), std::string::npos) << p;
    EXPECT_EQ(p.find("Total Cliente"), std::string::npos) << p;
  }
}

TEST_F(Listados, TheClientLedgerPrintsAClientsRowsByDateWhateverOrderTheyWereEnteredIn) {
  prueba::AnadeClientesEjemplo(*dm);
  // The entries of 43000003 go in as March, February, March, and the client with the lower code
  // goes in last, so neither the dates nor the clients come out right if the order of entry is
  // kept.
  prueba::AnadeApuntes(*dm, {prueba::Ingreso(Fecha(2024, 3, 20), "43000003", "C-3", 300, 21),
                             prueba::Ingreso(Fecha(2024, 2, 5), "43000003", "C-1", 100, 21),
                             prueba::Ingreso(Fecha(2024, 3, 10), "43000003", "C-2", 200, 21),
                             prueba::Ingreso(Fecha(2024, 1, 8), "43000002", "B-1", 50, 21)});
  TDlgReportMayorClientes dlg;
  Codigos(dlg.DesdeCodigo(), dlg.HastaCodigo(), "43000002", "43000003");
  const auto paginas = Imprime(dlg, "orden.pdf");
  const std::string p = Todo(paginas);
  const auto c1 = p.find("C-1"), c2 = p.find("C-2"), c3 = p.find("C-3");
  // These must be fatal: npos is the largest value, so a missing C-3 would otherwise pass the
  // comparison c2 < c3.
  ASSERT_NE(c1, std::string::npos) << p;
  ASSERT_NE(c2, std::string::npos) << p;
  ASSERT_NE(c3, std::string::npos) << p;
  EXPECT_LT(c1, c2) << p;
  EXPECT_LT(c2, c3) << p;
  EXPECT_LT(p.find("B-1"), c1) << p;
  EXPECT_NE(p.find("Libro MAYOR (Clientes y Proveedores)"), std::string::npos) << p;
  // The three invoices add up whatever their order: 100 + 200 + 300 = 600, VAT 126, total 726.
  EXPECT_TRUE(std::regex_search(
      p, std::regex("Total Cliente/Proveedor:\\s+600,00\\s+126,00\\s+0,00\\s+0,00\\s+726,00")))
      << p;
}

// Adds to the listing fixture a dialog of third parties, already shown, and a reading of mod347,
// the table the listing fills and prints from.
class Terceros347 : public Listados {
 protected:
  // Freed before the fixture's tear-down, which would free the popups of
  // its lookups first.
  std::unique_ptr<TDlgReportMayoresClientes> Dialogo() {
    auto d = std::make_unique<TDlgReportMayoresClientes>();
    d->resize(520, 480);
    d->show();
    return d;
  }
  // Gives each row of mod347 as its key letter followed by its code, in table order: supplier
  // 40000001 reads "A40000001". It walks the shared table and leaves it at the end.
  std::vector<std::string> Filas() {
    std::vector<std::string> r;
    TQuarixTable& m = dm->Mod347;
    for (m.First(); !m.Eof(); m.Next())
      r.push_back(m.FieldByName("CLAVE")->AsString() + m.FieldByName("CODIGO")->AsString());
    return r;
  }
};

TEST_F(Terceros347, TheSummaryListsSuppliersThenClientsWithTheirTotals) {
  prueba::CargaEjemplo2024(*dm);
  auto d = Dialogo();
  EXPECT_EQ(d->Caption(), QStringLiteral("Operaciones Superiores a 3005.06 €"));
  EXPECT_EQ(d->Importe()->Value(), std::optional<double>(3005.06));
  EXPECT_EQ(d->TipoListado(), 0);
  // The page break belongs to the detailed listing, so it is disabled while the type is 0, the
  // summary.
  EXPECT_FALSE(d->Salto()->isEnabled());
  EXPECT_TRUE(GrabToPng(d.get(), prueba::RutaCaptura(QStringLiteral("dlg_mayores_clientes.png"))));
  auto paginas = Imprime(*d, "resumen.pdf");
  ASSERT_EQ(paginas.size(), 1u);
  std::string p = paginas[0];
  for (const char* t :
       {"Listado de Operaciones con Terceros Superiores a 3.005,06 EUR", "PROVEEDORES", "CLIENTES",
        "CÓDIGO", "CLIENTE / PROVEEDOR", "SUMINISTROS GAMMA SA", "ALFA DISTRIBUCIONES SL"})
    EXPECT_NE(p.find(t), std::string::npos) << t << "\n" << p;
  // The dot of the regex does not match a newline, so the code and the amount have to stand on the
  // same line.
  EXPECT_TRUE(std::regex_search(p, std::regex("40000001.*5\\.808,00"))) << p;
  // Suppliers and clients are totalled apart, which is why two different TOTAL lines are looked
  // for.
  EXPECT_TRUE(std::regex_search(p, std::regex("TOTAL:\\s+5\\.808,00"))) << p;
  EXPECT_TRUE(std::regex_search(p, std::regex("TOTAL:\\s+14\\.520,00"))) << p;
  EXPECT_LT(p.find("PROVEEDORES"), p.find("CLIENTES\n"));
  // This client invoices with withholding and is left out until such rows are asked for, as the
  // second half of the test does.
  EXPECT_EQ(p.find("43000002"), std::string::npos) << p;
  EXPECT_EQ(Filas(), (std::vector<std::string>{"A40000001", "B43000001"}));
  QFile::copy(temp.filePath("resumen.pdf"), prueba::RutaCaptura(QStringLiteral("terceros.pdf")));

  // The right side runs first, so the new dialog is built before the old one is destroyed and both
  // exist for a moment.
  d = Dialogo();
  d->Retencion()->setChecked(true);
  paginas = Imprime(*d, "retencion.pdf");
  ASSERT_EQ(paginas.size(), 1u);
  p = paginas[0];
  // The amount compared and printed does not take the withholding off: 8.000 + 1.680 = 9.680,
  // where the client ledger gives 8.480. The clients' total becomes 14.520 + 9.680 = 24.200.
  EXPECT_TRUE(std::regex_search(p, std::regex("43000002.*9\\.680,00"))) << p;
  EXPECT_TRUE(std::regex_search(p, std::regex("TOTAL:\\s+24\\.200,00"))) << p;
  EXPECT_EQ(Filas(), (std::vector<std::string>{"A40000001", "B43000001", "B43000002"}));
}

TEST_F(Terceros347, TheDetailedListingShowsEveryInvoiceOfEachCodeAndTheHoldIsGivenBack) {
  prueba::CargaEjemplo2024(*dm);
  auto d = Dialogo();
  // Setting the type from code has to do what a click does: the property answers the new value and
  // the page break is enabled.
  d->SetTipoListado(1);
  EXPECT_EQ(d->property("TipoListado").toInt(), 1);
  EXPECT_TRUE(d->Salto()->isEnabled());
  d->Salto()->setChecked(true);
  // Only the first three quarters count towards the amounts.
  d->HastaFecha()->SetText(QStringLiteral("30/09/2024"));
  const auto paginas = Imprime(*d, "detalle.pdf");
  // One page for each code above the threshold: the supplier and the client.
  ASSERT_EQ(paginas.size(), 2u);
  EXPECT_NE(paginas[0].find("Listado Detallado Operaciones con Terceros Superiores a 3.005,06 EUR"),
            std::string::npos);
  EXPECT_NE(paginas[0].find("40000001"), std::string::npos);
  EXPECT_NE(paginas[1].find("43000001"), std::string::npos);
  // Every invoice of the year under the amount of the three quarters.
  EXPECT_TRUE(std::regex_search(paginas[0], std::regex("40000001.*4\\.356,00"))) << paginas[0];
  // Nine months of 1.210 make the 10.890 of the heading, while the rows and their total below
  // still cover the twelve months, 14.520.
  EXPECT_TRUE(std::regex_search(paginas[1], std::regex("43000001.*10\\.890,00"))) << paginas[1];
  EXPECT_NE(paginas[1].find("E-12"), std::string::npos) << paginas[1];
  EXPECT_TRUE(std::regex_search(
      paginas[1], std::regex("Total Cliente/Proveedor:\\s+12\\.000,00\\s+2\\.520,00\\s+0,00\\s+"
                             "0,00\\s+14\\.520,00")))
      << paginas[1];
  QFile::copy(temp.filePath("detalle.pdf"),
              prueba::RutaCaptura(QStringLiteral("terceros_detalle.pdf")));
  // The book rows of the data module follow mod347 again.
  EXPECT_EQ(dm->Diario2.MasterSource(), &dm->DS_Mod347);
  // A second hold can be taken while the dialog is still alive, so the print gave its own back on
  // finishing and did not wait for the dialog to be destroyed.
  TBloqueoMod347 otra(*dm);
  EXPECT_TRUE(otra.Obtenido());
}

TEST_F(Terceros347, NothingAboveTheThresholdIsToldAndTheClientFilterComesBack) {
  prueba::CargaEjemplo2024(*dm);
  // A filter left by another window. It would hide the suppliers from the code lists, so the
  // dialog takes it off while it is open; the first code offered is then a supplier's.
  dm->Clientes.SetFilter("Tipo='C'");
  dm->Clientes.SetFilteredProperty(true);
  auto d = Dialogo();
  EXPECT_FALSE(dm->Clientes.Filtered());
  EXPECT_EQ(d->DesdeCodigo()->KeyValue(), QStringLiteral("40000001"));
  d->Importe()->SetValue(1000000);
  // The answer is queued before printing, because the message comes up inside Imprime and has to
  // be answered there.
  script.AnswerMessage(
      QStringLiteral("Atención:"),
      QStringLiteral("No existe ningún registro en el fichero para confeccionar el listado."),
      mrOk);
  const auto paginas = Imprime(*d, "nada.pdf");
  EXPECT_TRUE(paginas.empty());
  // The filter is looked at once the dialog is gone, the moment by which it must be back, both its
  // text and its being switched on.
  d.reset();
  EXPECT_EQ(dm->Clientes.Filter(), "Tipo='C'");
  EXPECT_TRUE(dm->Clientes.Filtered());
}

TEST_F(Terceros347, APesetaYearAsksAboveHalfAMillion) {
  // The year opened by the fixture is in euros; it is closed to create and open one kept in
  // pesetas.
  dm->CierraEmpresa();
  ASSERT_TRUE(dm->CreaEjercicio(kEmpresaEjemplo, 2001, "PTA", Fecha(2001, 1, 1),
                                Fecha(2001, 12, 31), false));
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2001"));
  auto d = Dialogo();
  EXPECT_EQ(d->Caption(), QStringLiteral("Operaciones Superiores a 500.000 ptas."));
  // The peseta threshold is the round figure itself; at 166.386 pesetas to the euro it is the
  // 3005.06 of a euro year.
  EXPECT_EQ(d->Importe()->Value(), std::optional<double>(500000));
}

TEST_F(Terceros347, TheRegisteredDialogTakesTheDetailedTypeAsTheMainMenuSetsIt) {
  RegistraVentanasMayor();
  for (const char* clase :
       {"TFormMayor", "TDlgReportMayor", "TDlgReportMayorClientes", "TDlgReportMayoresClientes"})
    EXPECT_TRUE(FormClassRegistered(QString::fromLatin1(clase))) << clase;
  // What the entry "Operaciones Superiores a X (Detallado)" does before
  // showing it.
  std::unique_ptr<TForm> f(CreateForm(QStringLiteral("TDlgReportMayoresClientes")));
  ASSERT_NE(f, nullptr);
  // The menu holds a plain TForm, so the type is set through the interface and not through the
  // dialog's class. The radio group, the page break and the property must all follow.
  auto* listado = dynamic_cast<IVentanaListado*>(f.get());
  ASSERT_NE(listado, nullptr);
  listado->SetTipoListado(1);
  auto* d = dynamic_cast<TDlgReportMayoresClientes*>(f.get());
  EXPECT_EQ(d->RadioTipo()->ItemIndex(), 1);
  EXPECT_TRUE(d->Salto()->isEnabled());
  EXPECT_EQ(f->property("TipoListado").toInt(), 1);
  // The window the main window re-filters on a change of activities.
  std::unique_ptr<TForm> mayor(CreateForm(QStringLiteral("TFormMayor")));
  EXPECT_NE(dynamic_cast<IVentanaFiltrable*>(mayor.get()), nullptr);
  EXPECT_EQ(mayor->Name(), QStringLiteral("FormMayor"));
}

// The second program of the hold test: holds the mod347 hold of the year
// it is given until it is told to stop.
TEST(Terceros347OtroProceso, RetieneElBloqueo) {
  const QByteArray ruta = qgetenv("QUINTARAL_OTRO_PROCESO");
  // In an ordinary run of the suite the variable is not set and this test skips itself.
  if (ruta.isEmpty()) GTEST_SKIP() << "run by the hold test as a second program";
  const QString marca = qEnvironmentVariable("QUINTARAL_MARCA");
  InitializeComponents();
  {
    // The inner scope destroys the hold and the table before FinalizeComponents runs.
    TQuarixTable m;
    m.SetDatabaseName(ruta.toStdString());
    m.SetTableName("mod347");
    m.Open();
    TBloqueoMod347 bloqueo(m);
    ASSERT_TRUE(bloqueo.Obtenido());
    // The marker is created once the hold is taken; its appearance tells the first program that it
    // can go on.
    QFile(marca).open(QIODevice::WriteOnly);
    // Waits until the first program deletes the marker, at most 600 times 50 ms, 30 seconds, so
    // that it does not stay behind if the first program dies.
    for (int i = 0; i < 600 && QFile::exists(marca); ++i) QThread::msleep(50);
    m.Close();
  }
  FinalizeComponents();
}

TEST_F(Terceros347, WhileAnotherProcessHoldsMod347NothingIsComputed) {
  prueba::CargaEjemplo2024(*dm);
  TParametrosTerceros p;
  p.desde = Fecha(2024, 1, 1);
  p.hasta = Fecha(2024, 12, 31);
  p.desdeCodigo = "40000001";
  p.hastaCodigo = "40000001";
  // Leaves a known row in mod347 before the hold is taken. With one code in the range the result
  // differs from what the dialog's wider defaults would give.
  CalculaDatos(*dm, p);
  ASSERT_EQ(Filas(), (std::vector<std::string>{"A40000001"}));

  const QString marca = temp.filePath("bloqueo");
  QProcess otro;
  QStringList entorno = QProcess::systemEnvironment();
  entorno << "QUINTARAL_OTRO_PROCESO=" + QString::fromStdString(dm->RutaEmpresa)
          << "QUINTARAL_MARCA=" + marca;
  otro.setEnvironment(entorno);
  // Starts this same test program again, limited to the test that takes the hold; the environment
  // gives it the folder of the year and the marker.
  otro.start(QCoreApplication::applicationFilePath(),
             {QStringLiteral("--gtest_filter=Terceros347OtroProceso.RetieneElBloqueo")});
  // Up to 20 seconds for the marker. Going on without it would print before the hold exists.
  for (int i = 0; i < 400 && !QFile::exists(marca); ++i) QThread::msleep(50);
  ASSERT_TRUE(QFile::exists(marca)) << otro.readAll().toStdString();

  auto d = Dialogo();
  script.AnswerMessage(QStringLiteral("Atención"), QString::fromUtf8(kTextoMod347Ocupado), mrOk);
  const auto paginas = Imprime(*d, "ocupado.pdf");
  EXPECT_TRUE(paginas.empty());
  // The row written beforehand is still the only one, so the refused print neither emptied mod347
  // nor filled it again.
  EXPECT_EQ(Filas(), (std::vector<std::string>{"A40000001"}));
  // Deleting the marker is the signal for the second program to let go and end.
  QFile::remove(marca);
  ASSERT_TRUE(otro.waitForFinished(30000));
  const std::string salida = otro.readAll().toStdString();
  // A skipped test also ends without an error, so the output is searched for one test passed,
  // which a skip does not print.
  EXPECT_NE(salida.find("[  PASSED  ] 1 test"), std::string::npos) << salida;
}

}  // namespace
}  // namespace quarix::app
