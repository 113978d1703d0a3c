// The records of model 300 written into the work file, checked byte by byte
// against the positions of the agency's two designs.
#include "app/taxes/mod300/registro_mod300.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/support/linea_aeat.h"
#include "libro_c.h"

namespace quarix::app {
namespace {

using prueba::CompruebaPosiciones;

// Writes model 300 records for a year into the work file, reads the file back and compares byte
// ranges with the expected text; an empty answer from CompruebaPosiciones means that they match.
// Escribe chooses the design from the open year, so a test opens book C before calling it. The
// first two tests take the second quarter computed from the book, while the others fill a
// TCalculoMod300 by hand. FijaEmpresa changes a company field between two records, and the change
// stays for the rest of the test. The last two tests go to the writer directly and check that a
// refused record leaves no file.
class RegistroMod300Test : public prueba::RaizMod300 {
 protected:
  // The record of the open year's design over `c`, presented on `dia` of
  // the quarter's last month; the file's whole content.
  std::string Escribe(const TCalculoMod300& c, int dia = 30) {
    // The active year is kept as text, and std::stoi throws on text that does not start with a
    // number, so a book must be open by now.
    const int ano = std::stoi(dm->EjercicioActivo);
    // Read again on each call, so that a field set with FijaEmpresa between two calls reaches the
    // next record.
    const TEmpresaMod300 e = EmpresaMod300(*dm);
    TDateTime presentacion = 0;
    // The quarter times three is its last month: quarter 2 gives June, quarter 4 December. The
    // default day 30 exists in all four months this can produce.
    TryEncodeDate(ano, 3 * c.Trimestre, dia, presentacion);
    TEscritorAEAT w(FicheroTrabajoAEAT(dm->RutaAEAT));
    // The record is generated inside the writer's call, so a failure while generating comes back
    // in the result checked here.
    EXPECT_TRUE(w.Escribe([&](TEscritorAEAT& r) {
      if (DisenoMod300_2008(ano))
        Genera300_2008(r, c, e, ano, presentacion);
      else
        Genera300_2007(r, c, e, ano, presentacion);
    }));
    // The checks work on the bytes found on disk, not on what the generator meant to write.
    const std::string contenido = prueba::Lee(w.Fichero());
    std::string error;
    // A return is a single record, so the file must split into exactly one line, and the splitting
    // itself must report no error.
    EXPECT_EQ(prueba::LineasAEAT(contenido, &error).size(), 1u);
    EXPECT_EQ(error, "");
    return contenido;
  }
  void FijaEmpresa(const char* campo, const db::Variant& v) {
    // The active company is positioned before its field is saved; the order matters because
    // Escribe reads that company's data.
    dm->ReposicionaEmpresaActiva();
    GuardaEmpresa(campo, v);
  }
};

// A zero amount in its 13 positions. Amounts are in cents without a separator, so 216.75 is
// '0000000021675'.
const std::string kCeros13 = "0000000000000";

// The figures tie together, which helps when one has to change. The quotas 256.00, 21.00, 14.00,
// 1.75, 20.00 and 64.00 add up to the 376.75 at 280-292. The deductible 96.00 and 64.00 make the
// 160.00 at 371-383, and the difference is the 216.75 at 384-396. Rates carry two decimals as
// well: '1600' is 16 %.
TEST_F(RegistroMod300Test, RecordOf2008ForBookC) {
  AbreLibroC(2008);
  const std::string r = Escribe(Calcula(2));
  // The size counts bytes, the closing CR and LF included. It holds only while each "ñ" takes one
  // byte: Peña and Logroño in UTF-8 would make it 1096.
  ASSERT_EQ(r.size(), 1094u);
  EXPECT_EQ(CompruebaPosiciones(r, {"1-3 '300'",
                                    "4-5 '01'",
                                    "6-6 ' '",
                                    "7-7 'I'",
                                    "8-12 '26600'",
                                    "13-21 '12345678Z'",
                                    "22-25 'PERU'",
                                    "26-55 'Ana Peña Ruiz                 '",
                                    "56-70 '.              '",
                                    "71-74 '2008'",
                                    "75-76 '2T'",
                                    "77-89 '0000000160000'",
                                    "90-93 '1600'",
                                    "94-106 '0000000025600'",
                                    "107-119 '0000000030000'",
                                    "120-123 '0700'",
                                    "124-136 '0000000002100'",
                                    "137-149 '0000000035000'",
                                    "150-153 '0400'",
                                    "154-166 '0000000001400'",
                                    "167-179 '0000000035000'",
                                    "180-182 '050'",
                                    "183-195 '0000000000175'",
                                    "196-208 '0000000050000'",
                                    "209-211 '400'",
                                    "212-224 '0000000002000'",
                                    "225-253 '" + kCeros13 + "000" + kCeros13 + "'",
                                    "254-266 '0000000040000'",
                                    "267-279 '0000000006400'",
                                    "280-292 '0000000037675'",
                                    "293-305 '0000000009600'",
                                    "306-318 '" + kCeros13 + "'",
                                    "319-331 '0000000006400'",
                                    "332-370 '" + kCeros13 + kCeros13 + kCeros13 + "'",
                                    "371-383 '0000000016000'",
                                    "384-396 '0000000021675'",
                                    "397-401 '10000'",
                                    "402-414 '0000000021675'",
                                    "415-427 '" + kCeros13 + "'",
                                    "428-440 '0000000090000'",
                                    "441-453 '" + kCeros13 + "'",
                                    "454-466 '0000000021675'",
                                    "467-479 '" + kCeros13 + "'",
                                    "480-492 '0000000021675'",
                                    "493-518 '" + kCeros13 + kCeros13 + "'",
                                    "519-538 '" + std::string(20, ' ') + "'",
                                    "539-539 '1'",
                                    "540-552 '0000000021675'",
                                    "553-1060 '" + std::string(508, ' ') + "'",
                                    "1061-1076 'Logroño         '",
                                    "1077-1078 '30'",
                                    "1079-1088 'JUNIO     '",
                                    "1089-1094 '2008\r\n'"}),
            "");
}

// The same quarter in the longer heading of 2007, where the address moves the year and the first
// amounts 78 positions on, from 77 to 155. From the deductible total onwards the shift is 65, as
// 371 becomes 436. Ranges left out of the list, such as 202-214, are not compared here.
TEST_F(RegistroMod300Test, RecordOf2007CarriesTheFullAddress) {
  AbreLibroC(2007);
  const std::string r = Escribe(Calcula(2));
  // Five bytes less than the design of 2008, so a record written with the wrong design already
  // stops here.
  ASSERT_EQ(r.size(), 1089u);
  EXPECT_EQ(CompruebaPosiciones(
                r, {"1-70 '30001 I2660012345678ZPERUAna Peña Ruiz                 .              '",
                    "71-72 'CL'",
                    "73-89 'Mayor            '",
                    "90-93 '12  '",
                    "94-99 '      '",
                    "100-104 '26001'",
                    "105-124 'Logroño             '",
                    "125-139 'La Rioja       '",
                    "140-148 '941123456'",
                    "149-152 '2007'",
                    "153-154 '2T'",
                    "155-167 '0000000160000'",
                    "168-171 '1600'",
                    "172-184 '0000000025600'",
                    "185-197 '0000000030000'",
                    "198-201 '0700'",
                    "215-227 '0000000035000'",
                    "228-231 '0400'",
                    "245-257 '0000000035000'",
                    "258-260 '050'",
                    "261-273 '0000000000175'",
                    "274-286 '0000000050000'",
                    "287-289 '400'",
                    "303-331 '" + kCeros13 + "000" + kCeros13 + "'",
                    "332-344 '0000000040000'",
                    "345-357 '0000000006400'",
                    "358-370 '0000000037675'",
                    "371-383 '0000000009600'",
                    "397-409 '0000000006400'",
                    "436-448 '0000000016000'",
                    "449-461 '0000000021675'",
                    "462-466 '10000'",
                    "467-479 '0000000021675'",
                    "480-492 '" + kCeros13 + "'",
                    "493-505 '0000000090000'",
                    "506-518 '" + kCeros13 + "'",
                    "519-531 '0000000021675'",
                    "532-557 '" + kCeros13 + kCeros13 + "'",
                    "558-577 '" + std::string(20, ' ') + "'",
                    "578-578 'X'",
                    "579-579 ' '",
                    "580-592 '0000000021675'",
                    "593-1071 '" + std::string(479, ' ') + "'",
                    "1072-1073 '30'",
                    "1074-1083 'JUNIO     '",
                    "1084-1089 '2007\r\n'"}),
            "");
}

TEST_F(RegistroMod300Test, CompensationRefundAndDirectDebit) {
  AbreLibroC(2008, false);
  // A negative third quarter is compensated, whatever DevComp says.
  TCalculoMod300 c("EUR");
  c.Trimestre = 3;
  // Both fields are set because nothing computes one from the other here. A negative amount gives
  // its first position to the sign: -200 becomes 'N' and twelve digits, 'N000000020000', while the
  // amount to compensate at 493-505 is written without sign.
  c.Diferencia = c.Resultado = -200;
  // The value stays in force for the next record, where the fourth quarter does follow it.
  FijaEmpresa("DevComp", 1);
  std::string r = Escribe(c);
  EXPECT_EQ(CompruebaPosiciones(r, {"7-7 'C'", "454-466 'N000000020000'", "480-492 'N000000020000'",
                                    "493-505 '0000000020000'", "506-518 '" + kCeros13 + "'",
                                    "519-538 '" + std::string(20, ' ') + "'", "539-539 '0'",
                                    "540-552 '" + kCeros13 + "'"}),
            "");
  // The fourth with DevComp 1 is refunded into CCCCobro.
  c.Trimestre = 4;
  // Only the quarter has changed: the 200.00 moves from the compensation at 493-505 to the refund
  // at 506-518, and the refund account appears at 519-538.
  r = Escribe(c);
  EXPECT_EQ(CompruebaPosiciones(r, {"7-7 'D'", "75-76 '4T'", "493-505 '" + kCeros13 + "'",
                                    "506-518 '0000000020000'", "519-538 '00491500012810123456'",
                                    "539-539 '0'", "553-572 '" + std::string(20, ' ') + "'",
                                    "1077-1078 '30'", "1079-1088 'DICIEMBRE '"}),
            "");
  // A direct-debit payer in 2008: the payment form and CCCPago.
  FijaEmpresa("FormaPago", 1);
  c.Trimestre = 1;
  // DevComp is still 1, but a positive result is a payment, so the refund account must stay blank.
  c.Diferencia = c.Resultado = 1234.5;
  // Day 5 shows the alignment: the day is written as '5 ', padded on the right, not as '05'.
  r = Escribe(c, 5);
  EXPECT_EQ(
      CompruebaPosiciones(r, {"7-7 'I'", "519-538 '" + std::string(20, ' ') + "'", "539-539 '2'",
                              "540-552 '0000000123450'", "553-572 '12345678061234567890'",
                              "1077-1078 '5 '", "1079-1088 'MARZO     '"}),
      "");
}

TEST_F(RegistroMod300Test, PaymentMarksOf2007) {
  AbreLibroC(2007, false);
  TCalculoMod300 c("EUR");
  c.Trimestre = 1;
  // 1234.5 has one decimal and must still be written as cents, 123450.
  c.Diferencia = c.Resultado = 1234.5;
  // Cash: "X" in the first mark, no account.
  std::string r = Escribe(c);
  // The design of 2007 has two marks side by side at 578-579, where that of 2008 has one digit.
  EXPECT_EQ(
      CompruebaPosiciones(r, {"7-7 'I'", "519-531 '0000000123450'", "578-579 'X '",
                              "580-592 '0000000123450'", "593-612 '" + std::string(20, ' ') + "'"}),
      "");
  // The "X" moves to the second mark, and the account to charge fills 593-612.
  FijaEmpresa("FormaPago", 1);
  r = Escribe(c);
  EXPECT_EQ(CompruebaPosiciones(r, {"578-579 ' X'", "593-612 '12345678061234567890'"}), "");
  // A refund in the fourth quarter: the amount and CCCCobro.
  FijaEmpresa("DevComp", 1);
  // FormaPago is still 1 from the previous record. A refund must nevertheless leave both marks
  // blank and the amount to pay at zero.
  c.Trimestre = 4;
  c.Diferencia = c.Resultado = -200;
  r = Escribe(c);
  EXPECT_EQ(
      CompruebaPosiciones(r, {"7-7 'D'", "519-531 'N000000020000'", "532-544 '" + kCeros13 + "'",
                              "545-557 '0000000020000'", "558-577 '00491500012810123456'",
                              "578-579 '  '", "580-592 '" + kCeros13 + "'"}),
      "");
}

TEST_F(RegistroMod300Test, AnAmountThatDoesNotFitWritesNoRecord) {
  AbreLibroC(2008, false);
  TCalculoMod300 c("EUR");
  c.Trimestre = 2;
  // Base, rate and quota. 1e12 in cents needs 15 digits and the quota 14, both more than the 13
  // positions of an amount.
  c.IVA.push_back({1e12, 16, 1.6e11});
  TEscritorAEAT w(FicheroTrabajoAEAT(dm->RutaAEAT));
  // Inside the lambda r is the writer, outside it the result.
  const TResultadoAEAT r =
      w.Escribe([&](TEscritorAEAT& r) { Genera300_2008(r, c, EmpresaMod300(*dm), 2008, 0); });
  EXPECT_FALSE(r.Escrito);
  EXPECT_EQ(r.Error,
            "Error: Overflow al intentar convertir un valor numérico al formato de la AEAT.");
  // The writer shows nothing: the dialog shows the reason.
  EXPECT_TRUE(script.Shown().isEmpty()) << script.Shown().join("; ").toStdString();
  // No partial record may stay behind under the name of the work file.
  EXPECT_FALSE(std::filesystem::exists(w.Fichero()));
}

// A company NIF the agency would refuse: no record in either design, and
// the reason names it.
TEST_F(RegistroMod300Test, AWrongCompanyNIFWritesNoRecord) {
  // Both designs have their own generator, so each must refuse the NIF; the year printed with a
  // failure tells which one did not.
  for (int ano : {2007, 2008}) {
    AbreLibroC(ano, false);
    FijaEmpresa("NIF", db::Variant(std::string(prueba::kNIFIncorrecto)));
    // The amounts are left unset, so the NIF is what the record is refused for.
    TCalculoMod300 c("EUR");
    c.Trimestre = 2;
    TEscritorAEAT w(FicheroTrabajoAEAT(dm->RutaAEAT));
    const TResultadoAEAT r = w.Escribe([&](TEscritorAEAT& r) {
      if (DisenoMod300_2008(ano))
        Genera300_2008(r, c, EmpresaMod300(*dm), ano, 0);
      else
        Genera300_2007(r, c, EmpresaMod300(*dm), ano, 0);
    });
    EXPECT_FALSE(r.Escrito) << ano;
    EXPECT_EQ(r.Error, prueba::kRechazoNIFIncorrecto) << ano;
    EXPECT_FALSE(std::filesystem::exists(w.Fichero())) << ano;
    // Each pass closes its company before the next one opens the book of the other year.
    dm->CierraEmpresa();
  }
}

}  // namespace
}  // namespace quarix::app
