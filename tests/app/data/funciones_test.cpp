// The shared routines that need no open data: rounding, the activity filter,
// dates and quarters, the tax agency's field formats, identity numbers and
// bank accounts. Messages are answered through the message-box seam.
#include <gtest/gtest.h>

#include <cmath>

#include "app/data/filtro_actividad.h"
#include "app/data/funciones_aeat.h"
#include "app/data/funciones_fechas.h"
#include "app/data/funciones_identidad.h"
#include "app/data/redondeo.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"

namespace quarix::app {
namespace {

// Checks the shared routines as plain calls with fixed inputs, mostly through tables of value and
// expected result. Rounding and the activity filter need no surroundings and run without a
// fixture. The other tests share one that counts beeps and holds the scripted answers to message
// boxes; an answer is queued just before the call that should ask for it. Where a routine must
// stay silent, the test looks at the beep count or at the list of boxes shown.
TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}

// The beep is replaced by a counter, which starts at 0 for each test because the fixture is built
// anew. An answer still pending at the end means that an expected box never appeared, and fails
// the test.
class FuncionesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TSystemServices s;
    s.beep = [this] { ++beeps; };
    previous = SetSystemServices(s);
  }
  void TearDown() override {
    SetSystemServices(previous);
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  }
  TDialogScript script;
  TSystemServices previous;
  int beeps = 0;
};

TEST(RedondeaTest, EurosRoundToCentsAndPesetasToUnits) {
  // 1.005 and 2.675 are stored in binary slightly below the half, yet must go up to 1.01 and 2.68.
  // The results are compared with a tolerance because cents have no exact binary form either.
  const std::pair<double, double> euros[] = {
      {1.004, 1.00}, {1.0049, 1.00},  {1.005, 1.01}, {-1.006, -1.01},        {0.125, 0.13},
      {2.675, 2.68}, {-2.675, -2.68}, {0, 0},        {123456.784, 123456.78}};
  for (const auto& [x, r] : euros) EXPECT_NEAR(RedondeaImporte(x, "EUR"), r, 1e-9) << x;
  // Halves and whole numbers are exact in binary, so here the comparison can be exact.
  const std::pair<double, double> pesetas[] = {{2.5, 3}, {-2.5, -3}, {2.49, 2}, {-2.49, -2}};
  for (const auto& [x, r] : pesetas) EXPECT_EQ(RedondeaImporte(x, "PTA"), r) << x;
}

TEST(RedondeaTest, RedondeoRoundsBothSignsAwayFromZero) {
  EXPECT_NEAR(RedondeoDecimales(2, 1.235), 1.24, 1e-12);
  EXPECT_NEAR(RedondeoDecimales(2, -1.235), -1.24, 1e-12);
  // With no decimals -2.5 goes to -3, away from zero, and not to -2.
  EXPECT_NEAR(RedondeoDecimales(0, -2.5), -3, 1e-12);
  EXPECT_NEAR(RedondeoDecimales(3, 0.0004), 0, 1e-12);
  EXPECT_THROW(RedondeoDecimales(10, 1), std::out_of_range);
}

TEST(FiltroActividadTest, AddsReplacesAndRemovesTheActivityPart) {
  // The first argument says which activities are ticked and this one which exist. The filter is
  // needed as soon as an existing activity is unticked: here 2 is, so the text names 1 and 3.
  const std::array<bool, 5> hay{true, true, true, false, false};
  const TFiltroActividades uno3 = CreaFiltroActividades({true, false, true, false, false}, hay);
  EXPECT_EQ(uno3.FiltroActividad, "(Actividad=1 or Actividad=3)");
  EXPECT_EQ(uno3.FiltroCodigoActividad, "(Codigo=1 or Codigo=3)");
  EXPECT_TRUE(uno3.FiltroActividadActivo);
  TFiltroResultado r = AplicaFiltroActividad("Tipo='I'", uno3);
  EXPECT_EQ(r.Filtro, "Tipo='I' AND (Actividad=1 or Actividad=3)");
  EXPECT_TRUE(r.Filtrado);

  const TFiltroActividades todas = CreaFiltroActividades({true, true, true, false, false}, hay);
  EXPECT_FALSE(todas.FiltroActividadActivo) << "activities 4 and 5 do not exist";
  // The activity part goes together with its AND, but the blank before AND stays, which is why the
  // expected text ends in one. Filtrado remains true because the condition on Tipo is still there.
  r = AplicaFiltroActividad(r.Filtro, todas);
  EXPECT_EQ(r.Filtro, "Tipo='I' ");
  EXPECT_TRUE(r.Filtrado);

  // Nothing is left once the only condition is the activity part, so filtering is switched off as
  // well.
  r = AplicaFiltroActividad("(Actividad=1 or Actividad=3)", todas);
  EXPECT_EQ(r.Filtro, "");
  EXPECT_FALSE(r.Filtrado);
  EXPECT_EQ(AplicaFiltroActividad("", uno3).Filtro, "(Actividad=1 or Actividad=3)");
  EXPECT_EQ(AplicaFiltroActividad("(actividad=2)", uno3).Filtro, "(Actividad=1 or Actividad=3)");
  // The old part is found although its "and" is in lower case. Removing it leaves "Tipo='G' " with
  // its blank, and the new part brings " AND " with another, hence the two blanks in the result.
  r = AplicaFiltroActividad("Tipo='G' and (Actividad=2)", uno3);
  EXPECT_EQ(r.Filtro, "Tipo='G'  AND (Actividad=1 or Actividad=3)");

  // With no activity ticked the list between the parentheses is empty, and the filter still counts
  // as active.
  const TFiltroActividades nada = CreaFiltroActividades({false, false, false, false, false}, hay);
  EXPECT_EQ(nada.FiltroActividad, "()");
  EXPECT_TRUE(nada.FiltroActividadActivo);
  EXPECT_TRUE(
      CreaFiltroActividades({false, false, false, false, false}, {true, false, false, false, false})
          .FiltroActividadActivo)
      << "activity 1 unticked always filters";
}

TEST_F(FuncionesTest, DatesAndQuarters) {
  EXPECT_EQ(DiasAno(2012), 366);
  EXPECT_EQ(DiasAno(2013), 365);
  // 1900 divides by 100 but not by 400, so it is no leap year.
  EXPECT_EQ(DiasAno(1900), 365);
  // 31 + 29 + 31 days; the same quarter of 2013 has one less. A quarter outside 1 to 4 answers 0
  // and raises nothing.
  EXPECT_EQ(DiasTrimestre(2012, 1), 91);
  EXPECT_EQ(DiasTrimestre(2013, 1), 90);
  EXPECT_EQ(DiasTrimestre(2012, 4), 92);
  EXPECT_EQ(DiasTrimestre(2012, 5), 0);
  EXPECT_EQ(TrimestreDeFecha(Fecha(2014, 6, 30)), 2);
  EXPECT_EQ(TrimestreDeFecha(Fecha(2014, 7, 1)), 3);
  EXPECT_EQ(NombreMes(9), "SEPTIEMBRE");
  EXPECT_EQ(NombreMes(13), "");
  // A year of two digits is completed, 14 to 2014, and the result is in year-month-day order. A
  // day that does not exist, such as 31 February, gives an empty text.
  EXPECT_EQ(FechaFiltro("05/03/14"), "2014-03-05");
  EXPECT_EQ(FechaFiltro("31/12/1999"), "1999-12-31");
  EXPECT_EQ(FechaFiltro("31/02/2014"), "");
  EXPECT_EQ(FechaAAAAMMDD(Fecha(2014, 3, 5)), "20140305");

  script.AnswerMessage("Atención", "Fecha Desde mayor que Fecha Hasta", mrOk);
  EXPECT_FALSE(ValidaFechas(Fecha(2014, 2, 1), Fecha(2014, 1, 1)));
  // Equal bounds are a valid range of one day, so no box is queued for this call.
  EXPECT_TRUE(ValidaFechas(Fecha(2014, 1, 1), Fecha(2014, 1, 1)));
  script.AnswerMessage("Atención", "Valor Desde mayor que Valor Hasta", mrOk);
  EXPECT_FALSE(ValidaValores(std::string("B"), std::string("A")));
  EXPECT_EQ(beeps, 2);
  script.AnswerMessage("Atención", "Fecha vacía o incorrecta", mrOk);
  // A negative date is the one taken for empty; 0 is accepted as a date.
  EXPECT_TRUE(FechaVacia(-1));
  EXPECT_FALSE(FechaVacia(0));
}

TEST_F(FuncionesTest, TaxAgencyAmountFormats) {
  // Thirteen places hold the cents without a decimal point, filled with zeros on the left. A
  // negative amount gives its first place to N and keeps twelve digits, so its limit is ten times
  // lower. The sign is decided after rounding: -0.001 becomes plain zeros without N.
  const std::pair<double, const char*> importes[] = {{1234.5, "0000000123450"},
                                                     {-1234.5, "N000000123450"},
                                                     {0, "0000000000000"},
                                                     {99999999999.99, "9999999999999"},
                                                     {-9999999999.99, "N999999999999"},
                                                     {2.675, "0000000000268"},
                                                     {-0.001, "0000000000000"}};
  for (const auto& [x, s] : importes) EXPECT_EQ(ImporteAEAT(x), s) << x;
  const char* overflow =
      "Error: Overflow al intentar convertir un valor numérico al formato de la AEAT.";
  // EXPECT_THROW would check only the type; the message is compared too, so the exception is
  // caught by hand. The amount has 14 digits in cents, one more than fits.
  try {
    ImporteAEAT(100000000000.0);
    ADD_FAILURE() << "no overflow";
  } catch (const EDesbordamientoAEAT& e) {
    EXPECT_STREQ(e.what(), overflow);
  }
  // In cents this takes 13 digits, and N leaves room for 12.
  EXPECT_THROW(ImporteAEAT(-10000000000.0), EDesbordamientoAEAT);
  // Five whole places and two decimals make seven characters; the N takes one of them, so -3.5
  // keeps six digits, 000350.
  EXPECT_EQ(NumeroAEAT(5, 2, -3.5), "N000350");
  EXPECT_EQ(NumeroAEAT(5, 2, 3.5), "0000350");
  EXPECT_EQ(NumeroAEAT(4, 0, 12), "0012");
  // The value is rounded before its length is judged: 9999.4 becomes 9999 and fits in four places,
  // while 12345 needs five.
  EXPECT_EQ(NumeroAEAT(4, 0, 9999.4), "9999");
  EXPECT_THROW(NumeroAEAT(4, 0, 12345), EDesbordamientoAEAT);
  // Here the sign has a place of its own before the 4 + 2 digits, a blank for positive numbers and
  // N for negative ones.
  EXPECT_EQ(NumeroSignoAEAT(4, 2, 3.5), " 000350");
  EXPECT_EQ(NumeroSignoAEAT(4, 2, -3.5), "N000350");
}

TEST_F(FuncionesTest, TaxAgencyTextFiltersAndKeys) {
  // Blanks and separators of a NIF go, so that its control letter fits.
  EXPECT_EQ(FiltraNIFAEAT("b-12/34"), "B1234");
  EXPECT_EQ(FiltraNIFAEAT("51234567-c"), "51234567C");
  EXPECT_EQ(FiltraNIFAEAT(" 51.234.567 C "), "51234567C");
  // The ordinal sign disappears without leaving a blank, so "3ºa" closes up to "3A"; the slash and
  // the comma stay.
  EXPECT_EQ(FiltraTextoAEAT("c/ mayor, 3ºa ñu"), "C/ MAYOR, 3A ÑU");
  EXPECT_EQ(FiltraTextoAEAT(""), "");
  // Accented vowels fold to their letters; Ñ and Ç stay, other signs go.
  EXPECT_EQ(FiltraTextoAEAT("José García, Müller; àèìòù ÂÊÎÔÛ ç €"),
            "JOSE GARCIA, MULLER; AEIOU AEIOU Ç ");
  EXPECT_EQ(FiltraNIFAEAT("é-1/2"), "E12");
  // The same mapping for a single typed key: the character comes back in capitals, or as QChar(0)
  // when it is refused.
  EXPECT_EQ(CaracterAEAT(QChar(u'ñ')), QChar(u'Ñ'));
  EXPECT_EQ(CaracterAEAT(QChar(u'/')), QChar(u'/'));
  // Accented vowels become their plain capitals; what cannot be mapped is
  // refused with a beep and no box, which would take the next keys.
  EXPECT_EQ(CaracterAEAT(QChar(u'í')), QChar(u'I'));
  EXPECT_EQ(CaracterAEAT(QChar(u'Ü')), QChar(u'U'));
  EXPECT_EQ(CaracterAEAT(QChar(u'ç')), QChar(u'Ç'));
  EXPECT_EQ(CaracterAEAT(QChar(u'*')), QChar(0));
  EXPECT_EQ(CaracterAlfanumerico(QChar(u'a')).Tecla, QChar(u'A'));
  EXPECT_EQ(CaracterAlfanumerico(QChar(u'a')).Aviso, QString());
  // A refused key comes back with the warning, which the routine leaves to
  // the field's window to show.
  const TTeclaFiltrada rechazada = CaracterAlfanumerico(QChar(u'ñ'));
  EXPECT_EQ(rechazada.Tecla, QChar(0));
  EXPECT_EQ(rechazada.Aviso, QStringLiteral("CARÁCTER INVÁLIDO"));
  EXPECT_TRUE(script.Shown().isEmpty()) << script.Shown().join("; ").toStdString();
  // One beep for each refused key, '*' and 'ñ'. The latter is accepted by CaracterAEAT above but
  // not by CaracterAlfanumerico.
  EXPECT_EQ(beeps, 2);
  // Natural persons: a DNI, the NIE of X, Y and Z, and K, L and M.
  for (const char* p :
       {"12345678Z", "X1234567L", "Y1234567X", "Z1234567R", "K1234567L", "L1234567L", "M1234567L"})
    EXPECT_EQ(TipoPersona(p), "P") << p;
  // J is also the answer for what is not recognised as a natural person, not just for the letters
  // of companies.
  for (const char* j : {"B12345678", "A26000002", "", "N1234567J"})
    EXPECT_EQ(TipoPersona(j), "J") << j;
}

TEST_F(FuncionesTest, IdentityNumbers) {
  // The letter is chosen by the remainder of the number divided by 23: 87654321 leaves 10, which
  // is X, and 0 leaves 0, which is T.
  EXPECT_EQ(LetraNIF(87654321), 'X');
  EXPECT_EQ(LetraNIF(0), 'T');
  // The letter is added only if the user agrees; after mrCancel the number comes back as it was
  // typed.
  script.AnswerMessage("Confirmación", "¿Desea completar el N.I.F. 87654321 como 87654321X?", mrOk);
  EXPECT_EQ(CompletaNIF("87654321"), "87654321X");
  script.AnswerMessage("Confirmación", "", mrCancel);
  EXPECT_EQ(CompletaNIF("87654321"), "87654321");
  // Already ending in a letter, the number is returned without a question, and its letter is not
  // corrected.
  EXPECT_EQ(CompletaNIF("8765432A"), "8765432A");
  EXPECT_EQ(CompletaNIF("   "), "   ");
  // B + 1234567 + control: A = 2+4+6 + (2)+(6)+(1+0)+(1+4) = 26, control 4.
  EXPECT_TRUE(ValidaCIF("B12345674"));
  EXPECT_TRUE(ValidaCIF("b12345674"));
  EXPECT_FALSE(ValidaCIF("B12345675"));
  // The digits are those of B12345674, so the sum is again 26; its last figure 6 gives 74 - 6 =
  // 68, the character code of D.
  EXPECT_TRUE(ValidaCIF("P1234567D")) << "letter 74 - 6";
  // One character short; the last case below is one too long. Both are refused before any control
  // character could fit.
  EXPECT_FALSE(ValidaCIF("B1234567"));
  EXPECT_FALSE(ValidaCIF("B12A45674")) << "a letter where a digit goes answers False";
  EXPECT_FALSE(ValidaCIF("B1234567X"));
}

// Spanish numbers judged by their check character, each wrong one with what
// it should be; numbers of any other shape are left alone.
TEST_F(FuncionesTest, SpanishNumbersJudgedByTheirCheckCharacter) {
  const struct {
    const char* nif;
    const char* aviso;  // empty: right, or not judged
  } casos[] = {
      {"12345678Z", ""},
      {"12345678z", ""},
      {"00000000T", ""},
      {"12345678A", "El N.I.F. 12345678A no es correcto: la letra debería ser Z (12345678Z)."},
      {"51234567-c", ""},
      {"51234567-A", "El N.I.F. 51234567-A no es correcto: la letra debería ser C (51234567C)."},
      // NIE: X, Y and Z stand for 0, 1 and 2 before the seven digits.
      {"X1234567L", ""},
      {"Y1234567X", ""},
      {"Z1234567R", ""},
      {"Z1234567A", "El N.I.F. Z1234567A no es correcto: la letra debería ser R (Z1234567R)."},
      // Companies whose control is a digit.
      {"B50000009", ""},
      {"b-50.000.009", ""},
      {"A50123454", ""},
      {"B50000006",
       "El N.I.F. B50000006 no es correcto: el dígito de control debería ser 9 (B50000009)."},
      {"A50123455",
       "El N.I.F. A50123455 no es correcto: el dígito de control debería ser 4 (A50123454)."},
      {"B5000000I",
       "El N.I.F. B5000000I no es correcto: el dígito de control debería ser 9 (B50000009)."},
      // Entities whose control is a letter, and those that take either.
      {"P2600000J", ""},
      {"Q2812345C", ""},
      {"P26000000", "El N.I.F. P26000000 no es correcto: la letra debería ser J (P2600000J)."},
      {"G50000009", ""},
      {"G5000000I", ""},
      {"G50000008",
       "El N.I.F. G50000008 no es correcto: el carácter de control debería ser 9 o I."},
      // Not shaped like a Spanish number: not judged.
      {"DE123456789", ""},
      {"FR12345678901", ""},
      {"K1234567A", ""},
      {"", ""},
      // An "ES" prefix, a DNI short of its leading zeros or of its letter:
      // judged as the number they are.
      {"ESB50000006",
       "El N.I.F. ESB50000006 no es correcto: el dígito de control debería ser 9 (B50000009)."},
      {"1234567L", ""},
      {"12345678", "El N.I.F. 12345678 no es correcto: la letra debería ser Z (12345678Z)."},
      {"123456789", "El N.I.F. 123456789 no es correcto: la letra debería ser Z (12345678Z)."},
  };
  // Both routines must agree: Correcto is true exactly when there is no warning. That includes
  // numbers that are not judged, so Correcto alone does not say that a number is Spanish; Espanol
  // does.
  for (const auto& c : casos) {
    EXPECT_EQ(NIFIncorrecto(c.nif), c.aviso) << c.nif;
    EXPECT_EQ(ControlNIF(c.nif).Correcto, *c.aviso == 0) << c.nif;
  }
  EXPECT_TRUE(ControlNIF("B50000006").Espanol);
  EXPECT_FALSE(ControlNIF("DE123456789").Espanol);
  // The second argument is placed right after the number, to tell the user whose it is.
  EXPECT_EQ(NIFIncorrecto("B50000006", "de la empresa NORTE SL"),
            "El N.I.F. B50000006 de la empresa NORTE SL no es correcto: el dígito de control "
            "debería ser 9 (B50000009).");
}

// The user may keep a wrong number; a right or foreign one asks nothing.
TEST_F(FuncionesTest, AWrongNumberIsKeptOnlyWhenTheUserSaysSo) {
  // The question is the plain warning with a second line added, so a change in the wording of
  // NIFIncorrecto shows up here too.
  const QString pregunta = QStringLiteral(
      "El N.I.F. 12345678A no es correcto: la letra debería ser Z (12345678Z).\n"
      "¿Desea grabarlo de todas formas?");
  script.AnswerMessage("Atención:", pregunta, mrYes);
  EXPECT_TRUE(ConfirmaNIF("12345678A", nullptr));
  script.AnswerMessage("Atención:", pregunta, mrNo);
  EXPECT_FALSE(ConfirmaNIF("12345678A", nullptr));
  EXPECT_TRUE(ConfirmaNIF("12345678Z", nullptr));
  EXPECT_TRUE(ConfirmaNIF("DE123456789", nullptr));
  // Two boxes for the two wrong numbers; the right one and the foreign one were accepted without
  // asking.
  EXPECT_EQ(script.Shown().size(), 2);
}

TEST_F(FuncionesTest, BankAccounts) {
  // 2100 0418 + 0200051332: bank-branch digit 4, account digit 5.
  EXPECT_EQ(DigitosControlCCC("21000418", "0200051332"), "45");
  // Seven digits instead of eight: the answer is an empty text, not digits worked out from a
  // shifted number.
  EXPECT_EQ(DigitosControlCCC("2100041", "0200051332"), "");
  EXPECT_TRUE(ValidaCCC("21000418450200051332"));
  EXPECT_TRUE(ValidaCCC(""));
  script.AnswerMessage("Atención",
                       "El dígito de control de la cuenta no es correcto. Ha introducido 46 y el "
                       "dígito de control calculado es 45. Por favor, compruebe el C.C.C.",
                       mrOk);
  EXPECT_FALSE(ValidaCCC("21000418460200051332"));
  const char* veinte = "El C.C.C. debe contener 20 dígitos o estar completamente en blanco.";
  // The answer is queued for two boxes, one for the account of 19 digits and one for the account
  // with a letter at the end.
  script.AnswerMessage("Atención", veinte, mrOk, 2);
  EXPECT_FALSE(ValidaCCC("2100041845020005133"));
  EXPECT_FALSE(ValidaCCC("2100041845020005133X")) << "no conversion error reaches the window";
  const std::string formateado = "2100-0418-45-0200051332";
  EXPECT_EQ(CCCEntidad(formateado), "2100");
  EXPECT_EQ(CCCOficina(formateado), "0418");
  EXPECT_EQ(CCCDigitosControl(formateado), "45");
  EXPECT_EQ(CCCCuenta(formateado), "0200051332");
  EXPECT_EQ(QuitaGuiones(" 2100-0418-45-0200051332 "), "21000418450200051332");
  // ES91 2100 0418 4502 0005 1332 is the usual published example.
  EXPECT_EQ(CalculaIBAN("ES", "21000418450200051332"), "ES91");
  EXPECT_EQ(CalculaIBAN("", formateado), "ES91");
  EXPECT_EQ(CalculaIBAN("ES", "  "), "");
  // An IBAN has at most 34 characters in all, so 35 digits cannot be part of one and the answer is
  // empty.
  EXPECT_EQ(CalculaIBAN("ES", std::string(35, '1')), "");
  EXPECT_TRUE(EsLetra('z'));
  EXPECT_FALSE(EsLetra('1'));
  EXPECT_TRUE(EsDigito('7'));
}

}  // namespace
}  // namespace quarix::app
