// Model 130 from book D and the small books of the earlier layouts: the
// figures of the return, the art. 80 bis deduction and the record of each
// year's layout checked position by position against the agency's tables.
#include "app/taxes/rendimiento/registro_mod130.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/data/empresa_ejemplo.h"
#include "app/taxes/support/linea_aeat.h"
#include "libro_d.h"
#include "support/juez_nif.h"

namespace quarix::app {
namespace {

using prueba::CompruebaPosiciones;
using prueba::Fecha;

// An amount field holding zero, 13 characters wide like the other amounts of the record.
const std::string kCeros = "0000000000000";

// Fixture for the return and its record. A test fills a book, calls Declara to compute and write,
// then reads the result with Linea. Company data such as the payment form has to be stored before
// Declara, and after the year is opened, because AbreAno resets it.
class RegistroMod130Test : public prueba::RaizRendimiento {
 protected:
  // The return of quarter q as the official path computes it: the figures,
  // the deduction of 2010 on and the record.
  TDatosMod130 Declara(int q, double pagosAnteriores, double negativos = 0) {
    // Quarter, earlier payments and earlier negative results are inputs, set before the
    // calculation; the year and the figures are read from the same structure afterwards.
    TDatosMod130 d;
    d.trimestre = q;
    d.PagosAnteriores = pagosAnteriores;
    d.NegativosAnteriores = negativos;
    CalculaDatosMod130(d, dm->EjercicioAbierto(), dm->Existencias);
    // The year is known only after the calculation. For earlier years ultima keeps whatever it
    // held, so their tests look at the record and not at ultima.
    if (d.ano >= 2010) {
      ultima = CalculaDeduccion80Bis(q, d.RendimientoNeto, dm->MonedaEjercicio);
      d.Deduccion80Bis = ultima.deduccion;
    }
    // Indexed by quarter, with a dummy entry at 0, to give the last day of the quarter: 2 yields
    // 30 June, which the record spells out as "30" and "JUNIO".
    const int meses[] = {0, 3, 6, 9, 12};
    const int dias[] = {0, 31, 30, 30, 31};
    d.fechaPresentacion = Fecha(d.ano, meses[q], dias[q]);
    // Compares counts before and after rather than asking for an empty list, so messages shown
    // earlier in the test do not matter.
    const qsizetype vistos = script.Shown().size();
    EXPECT_TRUE(GeneraRegistro130(d, Fichero()));
    // The writer shows nothing of its own, whatever the outcome.
    EXPECT_EQ(script.Shown().size(), vistos) << script.Shown().join("; ").toStdString();
    return d;
  }
  // One fixed path per test. A second Declara replaces the earlier record, so Linea must be called
  // before the next one.
  std::string Fichero() const { return folder.File("Modelo.txt"); }
  // The one line of the work file, checked for its CR LF and length.
  std::string Linea(size_t caracteres) {
    const std::string contenido = prueba::Lee(Fichero());
    // The argument is the record length without its line ending, hence the 2 added for CR LF. The
    // length differs by layout: 891, 812, 865 or 878 in these tests.
    EXPECT_EQ(contenido.size(), caracteres + 2);
    std::string error;
    const auto lineas = prueba::LineasAEAT(contenido, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(lineas.size(), 1u);
    // An empty string stands in when no line was parsed, so the caller fails on its positions
    // instead of indexing an empty vector.
    return lineas.empty() ? std::string() : lineas[0];
  }
  // Income 5,000, expenses 2,500 and withholdings of 35 in the first half.
  void LibroPequeno(int ano, double ingresos, double gastos, double retencion) {
    AbreAno(ano);
    const std::string a = std::to_string(ano);
    char texto[512];
    // The withholding part is added only for a positive amount. to_string writes six decimals and
    // the cut keeps six characters: 35 becomes "35.000".
    const std::string r =
        retencion > 0 ? "|||P/15/" + std::to_string(retencion).substr(0, 6) : std::string();
    // One invoice and one expense, both in February, so the accumulated figures are the same for
    // whichever quarter is declared, apart from the earlier payments passed in.
    std::snprintf(texto, sizeof texto,
                  "10/02/%s|I|R|5|43000001|IE|F1|%.2f/16%s\n"
                  "12/02/%s|G|S|0|40000001|CO|R1|%.2f/16\n",
                  a.c_str(), ingresos, r.c_str(), a.c_str(), gastos);
    prueba::CargaApuntes(*dm, texto);
  }
  // Switches the open company to direct debit. The account is stored with hyphens, while the
  // record must carry its 20 digits alone. Call it after the book is made, since opening the year
  // sets the payment form back to 0.
  void DomiciliaPago() {
    GuardaEmpresa("FormaPago", db::Variant(1));
    GuardaEmpresa("CCCPago", db::Variant(std::string("1234-5678-06-1234567890")));
  }
  // Last deduction computed by Declara, kept for its base and criterion, which the return's data
  // do not hold.
  TDeduccion80Bis ultima;
};

TEST_F(RegistroMod130Test, SecondQuarterOf2011WithTheDeduction) {
  LibroD();
  const TDatosMod130 d = Declara(2, 223.30);
  EXPECT_NEAR(d.Retenciones, 525.00, 1e-9);
  EXPECT_NEAR(d.Resultado, 104.80, 1e-9);
  // Half a year's net income is doubled: 4,265.50 x 2. Between 8,000 and 12,000 the 100 shrinks in
  // proportion: 100 x (12,000 - 8,531) / 4,000 = 86.725, rounded to 86.73. The record then carries
  // 104.80 - 86.73 = 18.07.
  EXPECT_DOUBLE_EQ(ultima.base, 8531.00);
  EXPECT_DOUBLE_EQ(ultima.deduccion, 86.73);
  EXPECT_EQ(ultima.criterio,
            "Se aplica una deducción proporcional por tener un beneficio anual estimado >8.000€ e "
            "<=12.000 €");
  const std::string l = Linea(878);
  EXPECT_EQ(CompruebaPosiciones(l, {"1-3 '130'",
                                    "4-5 '01'",
                                    "6-6 ' '",
                                    "7-7 'I'",
                                    "8-12 '26600'",
                                    "13-21 '12345678Z'",
                                    "22-25 'PERU'",
                                    "26-55 'Ana Peña Ruiz                 '",
                                    "56-70 '.              '",
                                    "71-74 '2011'",
                                    "75-76 '2T'",
                                    "77-89 '0000000850000'",
                                    "90-102 '0000000423450'",
                                    "103-115 '0000000426550'",
                                    "116-128 '0000000085310'",
                                    "129-141 '0000000022330'",
                                    "142-154 '0000000052500'",
                                    "155-167 '0000000010480'",
                                    "168-180 '" + kCeros + "'",
                                    "181-193 '" + kCeros + "'",
                                    "194-206 '" + kCeros + "'",
                                    "207-219 '" + kCeros + "'",
                                    "220-232 '0000000010480'",
                                    "233-245 '0000000008673'",
                                    "246-258 '0000000001807'",
                                    "259-271 '" + kCeros + "'",
                                    "272-284 '" + kCeros + "'",
                                    "285-297 '0000000001807'",
                                    "298-310 '" + kCeros + "'",
                                    "311-323 '0000000001807'",
                                    "324-336 '0000000001807'",
                                    "337-337 '1'",
                                    "338-357 '" + std::string(20, ' ') + "'",
                                    "358-358 ' '",
                                    "359-846 '" + std::string(488, ' ') + "'",
                                    "847-862 'Logroño         '",
                                    "863-864 '30'",
                                    "865-874 'JUNIO     '",
                                    "875-878 '2011'"}),
            "");
}

// The third quarter goes first and the first quarter second, each computed from the same book, so
// a return must depend on its own inputs and not on the one before it.
TEST_F(RegistroMod130Test, ThirdAndFirstQuartersOf2011) {
  LibroD();
  // 328.10 is what the two earlier quarters gave before the deduction: 223.30 + 104.80.
  TDatosMod130 d = Declara(3, 328.10);
  // The loss of 320.00 over three quarters is scaled by 4/3 to -426.67. A negative base falls in
  // the lowest band and still earns the full 100.
  EXPECT_DOUBLE_EQ(ultima.base, -426.67);
  EXPECT_DOUBLE_EQ(ultima.deduccion, 100);
  EXPECT_EQ(ultima.criterio, "Se aplican 100 € por tener un beneficio anual estimado <= 8000 €");
  // A loss bears no tax, so only the subtractions remain: 0 - 328.10 - 525.00. It also gets no 5 %
  // allowance.
  EXPECT_NEAR(d.Resultado, -853.10, 1e-9);
  EXPECT_DOUBLE_EQ(d.CuotaIngresar, 0);
  // A negative amount keeps the 13 characters by giving up its first digit to an "N". The negative
  // result enters the later boxes as zero, so taking off the deduction leaves -100.00, marked "B"
  // with nothing to pay.
  EXPECT_EQ(CompruebaPosiciones(
                Linea(878),
                {"7-7 'B'", "90-102 '0000000882000'", "103-115 'N000000032000'",
                 "155-167 'N000000085310'", "220-232 '" + kCeros + "'", "233-245 '0000000010000'",
                 "246-258 'N000000010000'", "259-271 '" + kCeros + "'", "285-297 'N000000010000'",
                 "311-323 'N000000010000'", "324-336 '" + kCeros + "'", "337-337 '0'",
                 "358-358 'X'", "865-874 'SEPTIEMBRE'"}),
            "");

  d = Declara(1, 0);
  // One quarter is multiplied by four: 2,916.50 x 4 = 11,666.00, close to the upper limit, so only
  // 8.35 of the 100 is left and 223.30 becomes 214.95.
  EXPECT_DOUBLE_EQ(ultima.base, 11666.00);
  EXPECT_DOUBLE_EQ(ultima.deduccion, 8.35);
  EXPECT_NEAR(d.Resultado, 223.30, 1e-9);
  EXPECT_EQ(CompruebaPosiciones(
                Linea(878), {"7-7 'I'", "75-76 '1T'", "220-232 '0000000022330'",
                             "233-245 '0000000000835'", "285-297 '0000000021495'", "337-337 '1'"}),
            "");
}

TEST(Deduccion80Bis, BandsOnTheBaseRoundedToCents) {
  // The cases sit on the band edges. 8,000.00 still earns the full 100 and 12,000.00 is still
  // proportional, though its deduction is 0; there only the criterion tells it from the band
  // above. 12,000.004 shows that the base is rounded before it is compared.
  const struct {
    int q;
    double neto, base, deduccion;
    const char* criterio;
  } casos[] = {
      {2, 4000.00, 8000.00, 100, "Se aplican 100"},
      {2, 6000.01, 12000.02, 0, "Deducción no aplicable"},
      {2, 3000, 6000, 100, "Se aplican 100"},
      {2, 5000, 10000, 50, "Se aplica una deducción proporcional"},
      {1, 7000, 28000, 0, "Deducción no aplicable"},
      {4, 12000, 12000, 0, "Se aplica una deducción proporcional"},
      {4, 12000.004, 12000, 0, "Se aplica una deducción proporcional"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.neto);
    const TDeduccion80Bis r = CalculaDeduccion80Bis(c.q, c.neto, "EUR");
    EXPECT_DOUBLE_EQ(r.base, c.base);
    EXPECT_DOUBLE_EQ(r.deduccion, c.deduccion);
    // rfind from position 0 equals 0 only when the text starts with the expected words, so the
    // rest of the sentence is left unchecked.
    EXPECT_EQ(r.criterio.rfind(c.criterio, 0), 0u) << r.criterio;
  }
}

TEST_F(RegistroMod130Test, SecondQuarterOf2008WithDirectDebit) {
  LibroPequeno(2008, 5000, 2500, 35);
  DomiciliaPago();
  // Net 2,375.00 after the 5 % gives 475.00, less 35.00 withheld: 440.00. The record goes on to
  // take off a deduction of 200.00 and the 100.00 of earlier negatives, leaving 140.00 to be
  // debited.
  const TDatosMod130 d = Declara(2, 0, 100);
  EXPECT_NEAR(d.Resultado, 440.00, 1e-9);
  EXPECT_EQ(CompruebaPosiciones(
                Linea(865),
                {"7-7 'I'", "71-74 '2008'", "155-167 '0000000044000'", "220-232 '0000000044000'",
                 "233-245 '0000000020000'", "246-258 '0000000024000'", "259-271 '0000000010000'",
                 "272-284 '0000000014000'", "285-297 '" + kCeros + "'", "298-310 '0000000014000'",
                 "311-323 '0000000014000'", "324-324 '2'", "325-344 '12345678061234567890'",
                 "345-345 ' '", "834-849 'Logroño         '", "850-851 '30'",
                 "852-861 'JUNIO     '", "862-865 '2008'"}),
            "");
}

TEST_F(RegistroMod130Test, The2008LayoutSettlesNegativesAndTheMark) {
  // Result 80 against the deduction of 100: "B" and the mark in the third
  // quarter, "N" and no mark in the fourth.
  LibroPequeno(2008, 5000, 4500, 0);  // 500 → 25; 475 → 95
  // The tax of 95.00 less the 15.00 already paid is 80.00, and the deduction turns it into -20.00,
  // written "N000000002000". The amount to pay stays at zero.
  TDatosMod130 d = Declara(3, 15);
  EXPECT_NEAR(d.Resultado, 80, 1e-9);
  EXPECT_EQ(CompruebaPosiciones(Linea(865),
                                {"7-7 'B'", "272-284 'N000000002000'", "298-310 'N000000002000'",
                                 "311-323 '" + kCeros + "'", "324-324 '0'", "345-345 'X'"}),
            "");
  // The same figures in the last quarter: no later quarter of the year can absorb the negative, so
  // the type changes from "B" to "N" and the mark is blank.
  d = Declara(4, 15);
  EXPECT_EQ(CompruebaPosiciones(Linea(865), {"7-7 'N'", "345-345 ' '", "852-861 'DICIEMBRE '"}),
            "");
}

TEST_F(RegistroMod130Test, Every2007QuarterAndTheFirstOf2008TakeThe2007Layout) {
  // The layout depends on year and quarter together. 2008 is the split year: its first quarter
  // keeps the 2007 layout and the second starts the new one.
  EXPECT_EQ(Diseno130(2007, 1), TDiseno130::De2007);
  EXPECT_EQ(Diseno130(2007, 4), TDiseno130::De2007);
  EXPECT_EQ(Diseno130(2008, 1), TDiseno130::De2007);
  EXPECT_EQ(Diseno130(2008, 2), TDiseno130::De2008);
  EXPECT_EQ(Diseno130(2006, 4), TDiseno130::Hasta2006);
  EXPECT_EQ(Diseno130(2009, 1), TDiseno130::Desde2009);

  LibroPequeno(2007, 5000, 2500, 35);
  DomiciliaPago();
  // The book yields the same 440.00 as in 2008, but this layout has no deduction field, and the
  // 100.00 of earlier negatives passed in leaves the amount unchanged: the field after the result
  // is zero and 440.00 is carried to the end.
  Declara(2, 0, 100);
  EXPECT_EQ(CompruebaPosiciones(
                Linea(812),
                {"7-7 'I'", "71-74 '2007'", "75-76 '2T'", "155-167 '0000000044000'",
                 "220-232 '0000000044000'", "233-245 '" + kCeros + "'", "246-258 '0000000044000'",
                 "259-271 '0000000044000'", "272-272 '2'", "273-292 '12345678061234567890'",
                 "293-780 '" + std::string(488, ' ') + "'", "781-796 'Logroño         '",
                 "797-798 '30'", "799-808 'JUNIO     '", "809-812 '2007'"}),
            "");
  // Cash payment: type "1" and no account.
  GuardaEmpresa("FormaPago", db::Variant(0));
  // The payment form is read again for each return, so changing the company row between two calls
  // is enough. The blank account shows that a stored one is not written for cash.
  Declara(3, 0);
  EXPECT_EQ(
      CompruebaPosiciones(Linea(812), {"75-76 '3T'", "272-292 '1" + std::string(20, ' ') + "'"}),
      "");
}

TEST_F(RegistroMod130Test, Year2006KeepsANegativeResultAtZero) {
  LibroPequeno(2006, 1200, 1000, 70);
  GuardaEmpresa("SIGLAVIA", db::Variant(std::string("CL")));
  // The 200.00 margin less 5 % is 190.00, whose 20 % is 38.00. With 70.00 withheld the difference
  // is -32.00, and up to this layout it is cut to zero in the figures themselves, not just in the
  // record.
  const TDatosMod130 d = Declara(1, 0);
  EXPECT_DOUBLE_EQ(d.Resultado, 0);
  EXPECT_EQ(
      CompruebaPosiciones(
          Linea(891),
          {"1-3 '130'", "7-7 'N'", "13-21 '12345678Z'", "71-72 'CL'", "149-152 '2006'",
           "153-154 '1T'", "155-167 '0000000120000'", "168-180 '0000000101000'",
           "181-193 '0000000019000'", "194-206 '0000000003800'", "207-219 '" + kCeros + "'",
           "220-232 '0000000007000'", "233-245 '" + kCeros + "'", "350-351 '  '",
           "860-875 'Logroño         '", "876-877 '31'", "878-887 'MARZO     '", "888-891 '2006'"}),
      "");
}

TEST_F(RegistroMod130Test, Year2009KeepsTheNegativeResultInBox07) {
  LibroPequeno(2009, 1200, 1000, 70);
  // The same book as in the 2006 case, with the -32.00 now kept and written signed. The amount to
  // pay is still zero, and the type is "B" instead of "N".
  const TDatosMod130 d = Declara(1, 0);
  EXPECT_NEAR(d.Resultado, -32.00, 1e-9);
  EXPECT_DOUBLE_EQ(d.CuotaIngresar, 0);
  EXPECT_EQ(CompruebaPosiciones(Linea(878),
                                {"155-167 'N000000003200'", "233-245 '0000000010000'", "7-7 'B'"}),
            "");
}

TEST_F(RegistroMod130Test, SettlementOf2009LowersTheNegativesToWhatIsLeft) {
  // Result 500 (tax 535 minus withholdings 35), deduction 100.
  LibroPequeno(2009, 5000, 2125, 35);  // d 2,875 → 143.75; net 2,731.25 → 546.25
  // After the deduction 400.00 is left, so of the 1,000.00 of earlier negatives just 400.00 is
  // written as used. The final amount is zero, which makes the type "N" and the payment form "0"
  // despite a positive result.
  TDatosMod130 d = Declara(2, 11.25, 1000);
  EXPECT_NEAR(d.Resultado, 500, 1e-9);
  EXPECT_EQ(CompruebaPosiciones(Linea(878),
                                {"7-7 'N'", "246-258 '0000000040000'", "259-271 '0000000040000'",
                                 "285-297 '" + kCeros + "'", "337-337 '0'"}),
            "");
  DomiciliaPago();
  // 150.00 fits within the 400.00 and is used whole, leaving 250.00. A positive amount brings back
  // type "I", and with it the direct debit form and the account.
  d = Declara(2, 11.25, 150);
  EXPECT_EQ(CompruebaPosiciones(Linea(878),
                                {"7-7 'I'", "259-271 '0000000015000'", "285-297 '0000000025000'",
                                 "337-337 '2'", "338-357 '12345678061234567890'"}),
            "");
}

TEST_F(RegistroMod130Test, TheOpenCompanyIsWrittenWhereverTheCompaniesTableStands) {
  LibroD();
  // The companies window leaves the shared table on another row.
  dm->Empresas.Append();
  dm->Empresas.FieldByName("NOMBRE")->SetAsString("OTRA EMPRESA");
  dm->Empresas.FieldByName("NIF")->SetAsString("B26000009");
  dm->Empresas.FieldByName("IAE1")->SetAsString("1");
  dm->Empresas.Post();
  // Confirms that the shared table really stands on the other company. If the cursor had gone back
  // by itself, the checks below would pass without proving anything.
  ASSERT_EQ(dm->Empresas.FieldByName("NOMBRE")->AsString(), "OTRA EMPRESA");
  Declara(2, 223.30);
  EXPECT_EQ(CompruebaPosiciones(Linea(878),
                                {"13-21 '12345678Z'", "26-55 'Ana Peña Ruiz                 '"}),
            "");
}

TEST_F(RegistroMod130Test, ARefusedRecordCarriesItsReasonAndShowsNothing) {
  LibroD();
  TDatosMod130 d;
  d.trimestre = 2;
  // The calculation and the writer are called directly here because Declara expects the writing to
  // succeed.
  CalculaDatosMod130(d, dm->EjercicioAbierto(), dm->Existencias);
  d.fechaPresentacion = Fecha(2011, 7, 15);
  // A folder with a file in it where the work file goes.
  std::filesystem::create_directories(Fichero());
  // The file inside matters: an empty directory could be deleted like a file, whereas one with
  // content makes the removal fail and leads to the first refusal.
  std::ofstream(Fichero() + "/dentro") << "x";
  const TResultadoAEAT r = GeneraRegistro130(d, Fichero());
  EXPECT_FALSE(r.Escrito);
  EXPECT_EQ(r.Error, "Error: no se ha podido eliminar el fichero temporal " + Fichero());
  // An amount beyond the record's fields.
  std::filesystem::remove_all(Fichero());
  // 1e12 is 1e14 in cents, 15 digits for a field of 13.
  d.TotalIngresos = 1e12;
  const TResultadoAEAT o = GeneraRegistro130(d, Fichero());
  EXPECT_FALSE(o.Escrito);
  EXPECT_EQ(o.Error,
            "Error: Overflow al intentar convertir un valor numérico al formato de la AEAT.");
  // An overflow must leave no partly written record behind.
  EXPECT_FALSE(std::filesystem::exists(Fichero()));
  EXPECT_TRUE(script.Shown().isEmpty()) << script.Shown().join("; ").toStdString();
}

// A company NIF the agency would refuse: nothing is written, and the reason
// names it.
TEST_F(RegistroMod130Test, AWrongCompanyNIFWritesNothing) {
  LibroD();
  // The wrong number is stored before the figures are computed, and the calculation does not
  // object; the refusal comes from the writer.
  GuardaEmpresa("NIF", db::Variant(std::string(prueba::kNIFIncorrecto)));
  TDatosMod130 d;
  d.trimestre = 2;
  CalculaDatosMod130(d, dm->EjercicioAbierto(), dm->Existencias);
  d.fechaPresentacion = Fecha(2011, 7, 15);
  const TResultadoAEAT r = GeneraRegistro130(d, Fichero());
  EXPECT_FALSE(r.Escrito);
  EXPECT_EQ(r.Error, prueba::kRechazoNIFIncorrecto);
  EXPECT_FALSE(std::filesystem::exists(Fichero()));
}

// The company's NIF typed in each shape reaches the record as the number
// the public rule judges it, or stops the writing when that rule refuses it.
TEST_F(RegistroMod130Test, TheCompanyNIFIsWrittenExactlyAsJudged) {
  LibroD();
  TDatosMod130 d;
  d.trimestre = 2;
  // Computed once for the whole loop. The writer takes the NIF from the company row each time, so
  // changing that row is all an iteration needs.
  CalculaDatosMod130(d, dm->EjercicioAbierto(), dm->Existencias);
  d.fechaPresentacion = Fecha(2011, 7, 15);
  const std::vector<std::string> textos = prueba::TextosNIF(130, 2);
  int escritos = 0, rechazados = 0;
  for (const std::string& t : textos) {
    const prueba::TJuicioNIF j = prueba::JuezNIF(t);
    std::size_t letras = 0;  // the companies' NIF holds 12 characters
    // Counts characters instead of bytes by leaving out UTF-8 continuation bytes, those of the
    // form 10xxxxxx: "ñ" takes two bytes and counts as one.
    for (unsigned char c : t) letras += (c & 0xC0) != 0x80;
    // Leaves out texts that yield no number, numbers too long for the 9 positions of the field,
    // and texts the company column could not hold whole, which would be judged in one form and
    // stored in another.
    if (j.Numero.empty() || j.Numero.size() > 9 || letras > 12) continue;
    SCOPED_TRACE("«" + t + "»");
    GuardaEmpresa("NIF", db::Variant(t));
    const TResultadoAEAT r = GeneraRegistro130(d, Fichero());
    // Checked in both directions: an accepted number must be written and a rejected one must stop
    // the record.
    EXPECT_EQ(r.Escrito, !j.Rechazado) << r.Error;
    if (!r.Escrito) {
      EXPECT_NE(r.Error.find("no es correcto"), std::string::npos) << r.Error;
      ++rechazados;
      continue;
    }
    std::string campo = j.Numero;
    // Pads to the 9 positions with spaces on the right; the filter above rules out a longer
    // number, so nothing is cut.
    campo.resize(9, ' ');
    EXPECT_EQ(CompruebaPosiciones(Linea(878), {"13-21 '" + campo + "'"}), "");
    ++escritos;
  }
  // The filter skips texts silently, so these totals ensure that both outcomes were exercised more
  // than ten times.
  EXPECT_GT(escritos, 10);
  EXPECT_GT(rechazados, 10);
}

}  // namespace
}  // namespace quarix::app
