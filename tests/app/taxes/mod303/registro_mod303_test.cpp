// The records of model 303 written into the work file, checked byte by
// byte against the positions of the agency's designs.
#include "app/taxes/mod303/registro_mod303.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/support/linea_aeat.h"
#include "raiz_mod303.h"

namespace quarix::app {
namespace {

using prueba::CompruebaPosiciones;

// An amount of zero as both designs write it: seventeen digits, the last two of them cents, so
// 100.00 reads 00000000000010000. The expected positions chain it where several zero amounts
// follow each other.
const std::string k17 = "00000000000000000";

// A test opens a book, sets company fields if it needs to, computes a quarter with Calcula and
// hands the result to Escribe, which reads the company at that moment. Anything set with
// FijaEmpresa after Escribe has no effect on the line already returned.
class RegistroMod303Test : public prueba::RaizMod303 {
 protected:
  // Writes the record of the open year's design into the work file and
  // answers its one line (without CR LF), checking the file's length.
  std::string Escribe(const TCalculoMod303& c, TDateTime presentacion = 0,
                      const std::string& nifDesarrollador = "") {
    // The open year alone chooses the design, so the same call covers both. The presentation date
    // reaches only the earlier design and the developer's NIF only the tagged one; the argument
    // the year doesn't use is ignored.
    const int ano = std::stoi(dm->EjercicioActivo);
    const TEmpresaMod303 e = EmpresaMod303(*dm);
    TEscritorAEAT w(FicheroTrabajoAEAT(dm->RutaAEAT));
    // Counted before writing, because the script may already hold messages from earlier steps of
    // the same test; only an increase would come from the writer.
    const qsizetype vistos = script.Shown().size();
    EXPECT_TRUE(w.Escribe([&](TEscritorAEAT& r) {
      if (DisenoMod303Anterior2014(ano))
        Genera303(r, c, e, ano, presentacion);
      else
        Genera303_2014(r, c, e, ano, nifDesarrollador);
    }));
    // The writer shows nothing of its own.
    EXPECT_EQ(script.Shown().size(), vistos) << script.Shown().join("; ").toStdString();
    // Read back from disk rather than from the writer, so the checks see the bytes of the finished
    // file.
    const std::string contenido = prueba::Lee(w.Fichero());
    std::string error;
    const auto lineas = prueba::LineasAEAT(contenido, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(lineas.size(), 1u);
    // The file is the line plus two bytes of CR LF: 1351 + 2 = 1353 before the tagged design, 2159
    // + 2 = 2161 in it.
    EXPECT_EQ(contenido.size(), DisenoMod303Anterior2014(ano) ? 1353u : 2161u);
    // The checks above are EXPECTs, since a fatal gtest assertion can't be used in a function that
    // returns a value. Execution therefore gets here even with no line, and the guard keeps
    // lineas[0] from reading past an empty vector.
    return lineas.empty() ? "" : lineas[0];
  }
  void FijaEmpresa(const char* campo, const db::Variant& v) {
    dm->ReposicionaEmpresaActiva();
    GuardaEmpresa(campo, v);
  }
};

// The record of book A's third quarter with a compensation of 40.00, for
// 2012 and for the other years of the same design.
const std::vector<std::string> kTercerTrimestreA = {
    "1-8 '<T30301>'",
    "9-9 ' '",
    "10-10 'I'",
    "11-19 '12345678Z'",
    "20-49 'ANA PEÑA RUIZ                 '",
    "50-64 '.              '",
    "65-65 '2'",
    "70-71 '3T'",
    "72-88 '00000000000010000'",
    "89-93 '00400'",
    "94-110 '00000000000000400'",
    "111-127 '00000000000050000'",
    "128-132 '00920'",
    "133-149 '00000000000004600'",
    "150-166 '00000000000205000'",
    "167-171 '01932'",
    "172-188 '00000000000039600'",
    "189-266 '" + k17 + "00000" + k17 + k17 + "00000" + k17 + "'",
    "267-283 '00000000000040000'",
    "284-288 '00520'",
    "289-305 '00000000000002080'",
    "306-322 '00000000000060000'",
    "323-339 '00000000000010800'",
    "340-356 '00000000000057480'",
    "357-373 '00000000000040000'",
    "374-390 '00000000000007500'",
    "391-407 '00000000000100000'",
    "408-424 '00000000000021000'",
    "425-492 '" + k17 + k17 + k17 + k17 + "'",
    "493-509 '00000000000060000'",
    "510-526 '00000000000010800'",
    "527-611 '" + k17 + k17 + k17 + k17 + k17 + "'",
    "612-628 '00000000000039300'",
    "629-645 '00000000000018180'",
    "646-650 '10000'",
    "651-667 '00000000000018180'",
    "668-684 '00000000000004000'",
    "685-701 '00000000000200000'",
    "702-752 '" + k17 + k17 + k17 + "'",
    "753-769 '00000000000014180'",
    "770-786 '" + k17 + "'",
    "787-803 '00000000000014180'",
    "804-820 '" + k17 + "'",
    "821-821 '2'",
    "822-838 '" + k17 + "'",
    "839-858 '                    '",
    "859-859 '2'",
    "860-876 '00000000000014180'",
    "877-896 '12345678061234567890'",
    "897-897 '0'",
    "898-1310 '" + std::string(413, ' ') + "'",
    "1311-1326 'LOGROÑO         '",
    "1327-1328 '20'",
    "1329-1338 'OCTUBRE   '",
    "1343-1351 '</T30301>'",
};

// The amounts tie together: tax charged is 4.00 + 46.00 + 396.00 + 20.80 + 108.00 = 574.80, tax
// deducted is 75.00 + 210.00 + 108.00 = 393.00, the difference is 181.80, and the compensation of
// 40.00 leaves 141.80 to pay. The rates in the record follow from the sums, not from a fixed list:
// 396.00 on 2,050.00 gives 01932, that is 19.32 %.
TEST_F(RegistroMod303Test, ThirdQuarterOfBookAIn2012) {
  AbreLibroA();
  const std::string linea = Escribe(Calcula(3, 40), prueba::Fecha(2012, 10, 20));
  EXPECT_EQ(linea.size(), 1351u);
  // A copy, because the shared list leaves out the two fields that hold the year, 66-69 and
  // 1339-1342. Each test adds them for its own year.
  auto esperado = kTercerTrimestreA;
  esperado.push_back("66-69 '2012'");
  esperado.push_back("1339-1342 '2012'");
  EXPECT_EQ(CompruebaPosiciones(linea, esperado), "");
  // "PEÑA" is one Windows-1252 byte.
  EXPECT_EQ(linea.substr(19, 13),
            "ANA PE\xD1"
            "A RUIZ");
}

// Book A moved to another year must give the same amounts, so only the two year fields differ from
// the list used for 2012.
TEST_F(RegistroMod303Test, TheYears2009To2013WriteTheSameDesignWithTheirYear) {
  for (int ano : {2013, 2010}) {
    SCOPED_TRACE(ano);
    // The company of one year is closed before that of the next is opened; this also covers
    // whatever the fixture may have left open on the first pass.
    dm->CierraEmpresa();
    AbreLibroA(ano);
    // Escribe picks the design from EjercicioActivo, so a wrong open year would make every later
    // check meaningless; hence a fatal assertion.
    ASSERT_EQ(dm->EjercicioActivo, std::to_string(ano));
    const std::string linea = Escribe(Calcula(3, 40), prueba::Fecha(ano, 10, 20));
    auto esperado = kTercerTrimestreA;
    esperado.push_back("66-69 '" + std::to_string(ano) + "'");
    esperado.push_back("1339-1342 '" + std::to_string(ano) + "'");
    EXPECT_EQ(CompruebaPosiciones(linea, esperado), "");
    // A presentation date of 5 March: the day without its leading zero.
    const std::string marzo = Escribe(Calcula(1), prueba::Fecha(ano, 3, 5));
    // Day and month are text, aligned left and filled with blanks: two characters for the day and
    // ten for the month. Only these two positions are checked, since a list need not cover the
    // whole line.
    EXPECT_EQ(CompruebaPosiciones(marzo, {"1327-1328 '5 '", "1329-1338 'MARZO     '"}), "");
    dm->CierraEmpresa();
  }
}

// Rates and surcharges come out in ascending order, 4, 10, 21 and 0.5, 1.4, 5.2, although the book
// enters the 21 % row first. The two purchases differ in their fourth column, 0 and 1, and land in
// separate deductible fields: 900.00 with 189.00 at 1119, and 400.00 with 84.00 at 1187.
TEST_F(RegistroMod303Test, BookBFirstQuarterOf2015InTheTaggedDesign) {
  AbreLibroA(2015, false);
  ASSERT_EQ(prueba::CargaApuntes(*dm, R"(
10/02/2015 | I | R | 5 | 43000001 | IE | B-1 | 1000.00/21/210.00/5.2/52.00 | 500.00/10/50.00/1.4/7.00
15/03/2015 | I | R | 5 | 43000002 | IE | B-2 | 200.00/4/8.00/0.5/1.00
20/01/2015 | G | S | 0 | 40000001 | CO | F-1 | 900.00/21/189.00
05/03/2015 | G | S | 1 | 40000003 | CO | F-2 | 400.00/21/84.00
)"),
            4);
  // Charged: 210 + 50 + 8 of tax and 52 + 7 + 1 of surcharge make 328.00. Deducted: 189 + 84 =
  // 273.00. The difference is 55.00, and the compensation of 30.00 leaves 25.00. The checks below
  // compare these in cents, so the noise of doubles can't break them.
  const TCalculoMod303 c = Calcula(1, 30);
  EXPECT_EQ(Cts(c.TotalDevengada), 32800);
  EXPECT_EQ(Cts(c.TotalDeducir), 27300);
  EXPECT_EQ(Cts(c.Diferencia), 5500);
  EXPECT_EQ(Cts(c.Resultado), 2500);
  // No presentation date is needed here, as the tagged design doesn't take one. The developer's
  // NIF has to appear in the AUX block, at 101-109.
  const std::string linea = Escribe(c, 0, "B99999999");
  EXPECT_EQ(linea.size(), 2159u);
  EXPECT_EQ(CompruebaPosiciones(linea,
                                {
                                    "1-17 '<T303020151T0000>'",
                                    "18-22 '<AUX>'",
                                    "23-92 '" + std::string(70, ' ') + "'",
                                    "93-96 '2014'",
                                    "97-100 '    '",
                                    "101-109 'B99999999'",
                                    "110-322 '" + std::string(213, ' ') + "'",
                                    "323-328 '</AUX>'",
                                    "329-336 '<VECTOR>'",
                                    "337-353 '00100010030001FIN'",
                                    "354-636 '" + std::string(283, ' ') + "'",
                                    "637-645 '</VECTOR>'",
                                    "646-653 '<T30301>'",
                                    "654-654 'I'",
                                    "655-663 '12345678Z'",
                                    "664-693 'ANA PEÑA RUIZ                 '",
                                    "694-708 '.              '",
                                    "709-712 '2222'",
                                    "713-721 '         '",
                                    "722-725 '2222'",
                                    "726-731 '20151T'",
                                    "732-748 '00000000000020000'",
                                    "749-753 '00400'",
                                    "754-770 '00000000000000800'",
                                    "771-787 '00000000000050000'",
                                    "788-792 '01000'",
                                    "793-809 '00000000000005000'",
                                    "810-826 '00000000000100000'",
                                    "827-831 '02100'",
                                    "832-848 '00000000000021000'",
                                    "849-950 '" + k17 + k17 + k17 + k17 + k17 + k17 + "'",
                                    "951-967 '00000000000020000'",
                                    "968-972 '00050'",
                                    "973-989 '00000000000000100'",
                                    "990-1006 '00000000000050000'",
                                    "1007-1011 '00140'",
                                    "1012-1028 '00000000000000700'",
                                    "1029-1045 '00000000000100000'",
                                    "1046-1050 '00520'",
                                    "1051-1067 '00000000000005200'",
                                    "1068-1101 '" + k17 + k17 + "'",
                                    "1102-1118 '00000000000032800'",
                                    "1119-1135 '00000000000090000'",
                                    "1136-1152 '00000000000018900'",
                                    "1153-1186 '" + k17 + k17 + "'",
                                    "1187-1203 '00000000000040000'",
                                    "1204-1220 '00000000000008400'",
                                    "1221-1407 '" + std::string(11 * 17, '0') + "'",
                                    "1408-1424 '00000000000027300'",
                                    "1425-1441 '00000000000005500'",
                                    "1442-1534 '" + std::string(93, ' ') + "'",
                                    "1535-1543 '</T30301>'",
                                    "1544-1551 '<T30303>'",
                                    "1552-1602 '" + k17 + k17 + k17 + "'",
                                    "1603-1619 '00000000000005500'",
                                    "1620-1624 '10000'",
                                    "1625-1641 '00000000000005500'",
                                    "1642-1658 '00000000000003000'",
                                    "1659-1675 '" + k17 + "'",
                                    "1676-1692 '00000000000002500'",
                                    "1693-1709 '" + k17 + "'",
                                    "1710-1726 '00000000000002500'",
                                    "1727-1794 '" + k17 + k17 + k17 + k17 + "'",
                                    "1795-1809 '" + std::string(15, ' ') + "'",
                                    "1810-1843 'ES6812345678061234567890          '",
                                    "1844-1874 '" + std::string(31, ' ') + "'",
                                    "1875-2061 '" + std::string(187, '0') + "'",
                                    "2062-2132 '" + std::string(71, ' ') + "'",
                                    "2133-2141 '</T30303>'",
                                    "2142-2159 '</T303020151T0000>'",
                                }),
            "");
}

// Signs and types of return, each case in both designs.
TEST_F(RegistroMod303Test, SignsAndTypesInBothDesigns) {
  // The account field of the tagged design, 34 characters wide, when the return carries no
  // account.
  const std::string blancos34(34, ' ');
  // One return with its expectations for each design: anterior is checked in 2012 and etiquetado
  // in 2015. The placeholder AAAA in libro lets the same rows serve both years, and devComp and
  // formaPago are stored in the company before the record is written.
  struct Caso {
    const char* nombre;
    const char* libro;  // rows dated dd/mm/AAAA
    int trimestre;
    bool sinActividad;
    int devComp, formaPago;
    std::vector<std::string> anterior, etiquetado;
  };
  // A lone purchase with 65.40 of tax and nothing charged, so the result is -65.40. A negative
  // amount keeps its seventeen characters by giving the first one to the sign: N0000000000006540.
  const char* kDevolucion = "05/11/AAAA | G | S | 0 | 40000001 | CO | N-1 | 654.00/10/65.40";
  // The same purchase dated in May, to show that the quarter, not the amount, decides whether a
  // refund can be asked for.
  const char* kSegundo = "05/05/AAAA | G | S | 0 | 40000001 | CO | N-1 | 654.00/10/65.40";
  // Three charges of 0.10 against one deduction of 0.30. Summed as doubles, 0.1 three times is
  // 0.30000000000000004, so a plain comparison with zero could see a payment; the type of return
  // has to be decided in cents.
  const char* kCero = R"(10/01/AAAA | I | R | 5 | 43000001 | IE | Z-1 | 1/10/0.10
11/01/AAAA | I | R | 5 | 43000001 | IE | Z-2 | 1/10/0.10
12/01/AAAA | I | R | 5 | 43000001 | IE | Z-3 | 1/10/0.10
13/01/AAAA | G | S | 0 | 40000001 | CO | Z-4 | 3/10/0.30)";
  // Sales only, with 25.00 of tax to pay. It serves both forms of payment and the case where the
  // no-activity mark must win over rows that exist.
  const char* kPago = "10/01/AAAA | I | R | 5 | 43000001 | IE | P-1 | 250.00/10/25.00";
  // The cases fix this order: no activity gives N even with 25.00 to pay; otherwise the sign
  // decides. A positive result is I, with the account only when FormaPago is 1. A negative one is
  // D with an account only in the fourth quarter with DevComp 1, and C otherwise. Zero is blank in
  // the earlier design but N in the tagged one, where the X at 1809 is what tells no activity
  // apart.
  const Caso casos[] = {
      {"refund in the fourth quarter",
       kDevolucion,
       4,
       false,
       1,
       1,
       {"10-10 'D'", "753-769 'N0000000000006540'", "804-820 '" + k17 + "'", "821-821 '2'",
        "822-838 '00000000000006540'", "839-858 '00491500012810123456'", "859-859 '0'",
        "860-876 '" + k17 + "'", "877-896 '" + std::string(20, ' ') + "'"},
       {"654-654 'D'", "1676-1692 'N0000000000006540'",
        "1810-1843 'ES7700491500012810123456          '"}},
      {"compensation in the fourth quarter",
       kDevolucion,
       4,
       false,
       0,
       1,
       {"10-10 'C'", "804-820 '00000000000006540'", "822-838 '" + k17 + "'",
        "839-858 '" + std::string(20, ' ') + "'", "859-859 '0'"},
       {"654-654 'C'", "1810-1843 '" + blancos34 + "'"}},
      {"compensation in the second quarter, whatever DevComp says",
       kSegundo,
       2,
       false,
       1,
       1,
       {"10-10 'C'", "804-820 '00000000000006540'", "822-838 '" + k17 + "'",
        "839-858 '" + std::string(20, ' ') + "'"},
       {"654-654 'C'", "1810-1843 '" + blancos34 + "'"}},
      {"a result of zero in cents",
       kCero,
       1,
       false,
       0,
       1,
       {"10-10 ' '", "821-821 '2'", "859-859 '0'", "860-876 '" + k17 + "'",
        "877-896 '" + std::string(20, ' ') + "'"},
       {"654-654 'N'", "1676-1692 '" + k17 + "'", "1809-1809 ' '",
        "1810-1843 '" + blancos34 + "'"}},
      {"no activity and a zero result",
       "",
       1,
       true,
       0,
       1,
       {"10-10 'N'", "821-821 '1'", "859-859 '0'"},
       {"654-654 'N'", "1809-1809 'X'", "1810-1843 '" + blancos34 + "'"}},
      {"no activity with rows in the quarter",
       kPago,
       1,
       true,
       0,
       1,
       {"10-10 'N'", "821-821 '1'"},
       {"654-654 'N'", "1809-1809 'X'", "1810-1843 '" + blancos34 + "'"}},
      {"a payment in cash",
       kPago,
       1,
       false,
       0,
       0,
       {"10-10 'I'", "859-859 '1'", "860-876 '00000000000002500'",
        "877-896 '" + std::string(20, ' ') + "'"},
       {"654-654 'I'", "1810-1843 '" + blancos34 + "'"}},
      {"a payment by direct debit",
       kPago,
       1,
       false,
       0,
       1,
       {"10-10 'I'", "859-859 '2'", "860-876 '00000000000002500'",
        "877-896 '12345678061234567890'"},
       {"654-654 'I'", "1810-1843 'ES6812345678061234567890          '"}},
  };
  for (int ano : {2012, 2015}) {
    AbreLibroA(ano, false);
    for (const Caso& k : casos) {
      SCOPED_TRACE(std::string(k.nombre) + " in " + std::to_string(ano));
      // Each case on a book of its own.
      {
        // Rows left by the previous case would add to this one's totals. The cursor goes back to
        // the first row before each deletion, so the loop doesn't depend on where Delete leaves
        // it.
        TQuarixTable& d = dm->Diario;
        while (!d.IsEmpty()) {
          d.First();
          d.Delete();
        }
      }
      // The search can restart from the beginning each time because the digits that replace AAAA
      // never form it again, so the loop ends.
      std::string libro = k.libro;
      for (size_t p = libro.find("AAAA"); p != std::string::npos; p = libro.find("AAAA"))
        libro.replace(p, 4, std::to_string(ano));
      prueba::CargaApuntes(*dm, libro);
      // Both fields are set in every case, even where they shouldn't matter; otherwise a case
      // would inherit the values of the one before.
      FijaEmpresa("DevComp", k.devComp);
      FijaEmpresa("FormaPago", k.formaPago);
      const TCalculoMod303 c = Calcula(k.trimestre, 0, k.sinActividad);
      const std::string linea = Escribe(c, prueba::Fecha(ano, 12, 1), "B99999999");
      EXPECT_EQ(CompruebaPosiciones(linea, ano == 2012 ? k.anterior : k.etiquetado), "");
    }
    dm->CierraEmpresa();
  }
}

// Rows stored before the company window kept the "ES.." prefix carry the
// bare account: the prefix and its check digits follow from the account.
TEST_F(RegistroMod303Test, AnAccountWithoutItsStoredPrefixGetsItsCheckDigits) {
  // A prefix of blanks counts as missing, a stored one gives the same result as a derived one, and
  // the hyphens of the account don't reach the IBAN. With no account the answer is empty, not a
  // prefix with check digits for nothing.
  struct Caso {
    const char* prefijo;
    const char* ccc;
    const char* iban;
  } casos[] = {
      {"", "1234-5678-06-1234567890", "ES6812345678061234567890"},
      {"  ", "2100-0418-45-0200051332", "ES9121000418450200051332"},
      {"ES68", "1234-5678-06-1234567890", "ES6812345678061234567890"},
      {"", "", ""},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.ccc);
    // Only the quarter and the result are filled in, without a book: with the company's fields
    // they are enough to choose the account.
    TCalculoMod303 pago("EUR");
    pago.Trimestre = 1;
    pago.Resultado = 100;
    TEmpresaMod303 e;
    e.FormaPago = 1;
    e.IBANPagos = k.prefijo;
    e.CCCPago = k.ccc;
    EXPECT_EQ(IBANMod303(pago, e), k.iban);
    // A refund needs the fourth quarter, a negative result and DevComp 1 together. It takes the
    // collection account, IBANCobros and CCCCobro, while the payment above takes IBANPagos and
    // CCCPago, so each half fills only its own pair.
    TCalculoMod303 devolucion("EUR");
    devolucion.Trimestre = 4;
    devolucion.Resultado = -100;
    e.DevComp = 1;
    e.IBANCobros = k.prefijo;
    e.CCCCobro = k.ccc;
    EXPECT_EQ(IBANMod303(devolucion, e), k.iban);
  }
}

// A record that cannot be written is refused with its reason in either
// design; the writer shows nothing, the dialog does.
TEST_F(RegistroMod303Test, ARefusedRecordCarriesItsReasonAndShowsNothing) {
  for (int ano : {2012, 2015}) {
    AbreLibroA(ano, false);
    const TCalculoMod303 c = Calcula(1, 0, false);
    const TEmpresaMod303 e = EmpresaMod303(*dm);
    // A folder with a file in it where the work file goes.
    const std::string trabajo = dm->RutaAEAT + "/Modelo.txt";
    // The file inside matters: an empty folder can be removed like a file, and the writer would
    // then find its path free. One with contents makes the removal fail.
    std::filesystem::create_directories(trabajo);
    std::ofstream(trabajo + "/dentro") << "x";
    TEscritorAEAT w(trabajo);
    const TResultadoAEAT r = w.Escribe([&](TEscritorAEAT& x) {
      if (DisenoMod303Anterior2014(ano))
        Genera303(x, c, e, ano, prueba::Fecha(ano, 4, 20));
      else
        Genera303_2014(x, c, e, ano, "B99999999");
    });
    // The refusal comes back in the result, with Escrito false and the reason in Error, which
    // names the path. This is what lets the caller decide how to show it.
    EXPECT_FALSE(r.Escrito) << ano;
    EXPECT_EQ(r.Error, "Error: no se ha podido eliminar el fichero temporal " + trabajo) << ano;
    // The obstacle and its contents go before the next year is tried, so each design meets a
    // folder built for its own pass.
    std::filesystem::remove_all(trabajo);
    dm->CierraEmpresa();
  }
  // Checked once after both years, so a message shown in either pass would fail the test.
  EXPECT_TRUE(script.Shown().isEmpty()) << script.Shown().join("; ").toStdString();
}

// A company NIF the agency would refuse: no record in either design, and
// the reason names it.
TEST_F(RegistroMod303Test, AWrongCompanyNIFWritesNoRecord) {
  for (int ano : {2012, 2015}) {
    AbreLibroA(ano, false);
    // The NIF has to be stored before EmpresaMod303 takes the company's data below; set later, the
    // record would still carry the valid one.
    FijaEmpresa("NIF", db::Variant(std::string(prueba::kNIFIncorrecto)));
    const TCalculoMod303 c = Calcula(1, 0, false);
    const TEmpresaMod303 e = EmpresaMod303(*dm);
    TEscritorAEAT w(FicheroTrabajoAEAT(dm->RutaAEAT));
    const TResultadoAEAT r = w.Escribe([&](TEscritorAEAT& x) {
      if (DisenoMod303Anterior2014(ano))
        Genera303(x, c, e, ano, prueba::Fecha(ano, 4, 20));
      else
        Genera303_2014(x, c, e, ano, "B99999999");
    });
    EXPECT_FALSE(r.Escrito) << ano;
    EXPECT_EQ(r.Error, prueba::kRechazoNIFIncorrecto) << ano;
    // The refusal must leave no work file behind, not even an empty or partial one.
    EXPECT_FALSE(std::filesystem::exists(w.Fichero())) << ano;
    dm->CierraEmpresa();
  }
}

// The point after the name marks a natural person: a DNI or a NIE of X, Y
// or Z; a company's NIF leaves it blank. Both designs.
TEST_F(RegistroMod303Test, TheNaturalPersonMarkOfEveryNIE) {
  // The control letters are real ones, as a wrong NIF would be refused before any mark is written.
  // For a NIE, X, Y and Z stand for 0, 1 and 2 in front of the digits, and the remainder modulo 23
  // picks the letter: Y1234567 is 11234567, remainder 10, letter X.
  const struct {
    const char* nif;
    const char* marca;
  } casos[] = {{"12345678Z", "."},
               {"X1234567L", "."},
               {"Y1234567X", "."},
               {"Z1234567R", "."},
               {"B26000000", " "}};
  // One year for each design: 2013 for the earlier one, 2025 for the tagged one.
  for (int ano : {2013, 2025}) {
    AbreLibroA(ano, false);
    for (const auto& c : casos) {
      SCOPED_TRACE(std::to_string(ano) + " " + c.nif);
      FijaEmpresa("NIF", db::Variant(std::string(c.nif)));
      const TCalculoMod303 calculo = Calcula(1);
      const std::string l = Escribe(calculo, prueba::Fecha(ano, 4, 20));
      // The field is fifteen characters: the mark and fourteen blanks. It starts at 50 in the
      // earlier design and at 694 in the tagged one.
      const std::string marca = std::string(c.marca) + std::string(14, ' ');
      EXPECT_EQ(CompruebaPosiciones(
                    l, {ano == 2013 ? "50-64 '" + marca + "'" : "694-708 '" + marca + "'"}),
                "");
    }
  }
}

// Started from a folder nobody may write, model 303 writes its record and
// nothing is left in that folder.
TEST_F(RegistroMod303Test, StartedFromAReadOnlyFolder) {
  AbreLibroA();
  // Entered before the data module is restarted, so that the module's start, the computation and
  // the writing all happen with this folder as the current one.
  prueba::CarpetaActualSoloLectura actual(folder.path() + "/arranque");
  ReiniciaDM();
  const std::string l = Escribe(Calcula(3, 40), prueba::Fecha(2012, 10, 20));
  // The shared list is used as it is, so the two year fields aren't checked here.
  EXPECT_EQ(CompruebaPosiciones(l, kTercerTrimestreA), "");
  // The data module is closed before the folder is listed, so that anything it might leave there
  // on closing is caught too.
  dm.reset();
  EXPECT_EQ(actual.Contenido(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quarix::app
