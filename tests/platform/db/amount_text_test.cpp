// Amounts read as users type them, under the Spanish settings and under the
// platform's defaults (point decimal, comma thousands), where the roles of
// the two separators in an ambiguous text swap.
#include "platform/db/amount_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quarix::db {
namespace {

TFormatSettings Espanol() {
  TFormatSettings s;
  s.decimal_separator = ',';
  s.thousand_separator = '.';
  return s;
}

TEST(AmountText, AmbiguityFollowsTheThousandsSeparatorOfTheSettings) {
  struct TCaso {
    const char* texto;
    TAmountRead espanol;
    TAmountRead defecto;
  };
  const TCaso casos[] = {
      {"1.234", TAmountRead::arAmbiguous, TAmountRead::arNumber},
      {"1,234", TAmountRead::arNumber, TAmountRead::arAmbiguous},
      {"999.999", TAmountRead::arAmbiguous, TAmountRead::arNumber},
      {"1234.567", TAmountRead::arNumber, TAmountRead::arNumber},
      {"  ", TAmountRead::arEmpty, TAmountRead::arEmpty},
      {"-", TAmountRead::arInvalid, TAmountRead::arInvalid},
      {"1 234", TAmountRead::arInvalid, TAmountRead::arInvalid},
      {"1,234.5,6", TAmountRead::arInvalid, TAmountRead::arInvalid},
  };
  // Three decimals allowed, so that only the ambiguity rule decides.
  TFormatSettings defecto;
  for (const TCaso& c : casos) {
    double v = 0;
    EXPECT_EQ(ReadAmountText(c.texto, v, Espanol(), 3), c.espanol) << c.texto;
    EXPECT_EQ(ReadAmountText(c.texto, v, defecto, 3), c.defecto) << c.texto;
  }
  double v = 0;
  ASSERT_EQ(ReadAmountText("1,234", v, Espanol(), 3), TAmountRead::arNumber);
  EXPECT_DOUBLE_EQ(v, 1.234);
  ASSERT_EQ(ReadAmountText("1,234.56", v, Espanol()), TAmountRead::arNumber);
  EXPECT_DOUBLE_EQ(v, 1234.56);
  EXPECT_EQ(AmountTextError("12.345", TAmountRead::arAmbiguous, Espanol()),
            "El importe \"12.345\" es ambiguo: escriba 12345 si son unidades o 12,345 si lleva "
            "decimales.");
}

// What a user may type as a euro amount, and what is refused rather than
// stored as some other number or as one the books cannot count.
TEST(AmountText, TypedAmountsAreReadWholeOrRefused) {
  struct TCaso {
    const char* texto;
    TAmountRead leido;
    double valor;
  };
  const std::string nueves(400, '9');
  const TCaso casos[] = {
      {"950.50", TAmountRead::arNumber, 950.5},
      {"1.234,56", TAmountRead::arNumber, 1234.56},
      {".5", TAmountRead::arNumber, 0.5},
      {"-12,5", TAmountRead::arNumber, -12.5},
      {"1,500", TAmountRead::arNumber, 1.5},  // trailing zeros are no decimals
      {"99999999999,99", TAmountRead::arNumber, 99999999999.99},
      {"999.999.999.999,99", TAmountRead::arNumber, 999999999999.99},
      {"-999999999999,99", TAmountRead::arNumber, -999999999999.99},
      {"1.234", TAmountRead::arAmbiguous, 0},
      {"1e3", TAmountRead::arExponent, 0},
      {"1E15", TAmountRead::arExponent, 0},
      {"2,5e-1", TAmountRead::arExponent, 0},
      {"0,005", TAmountRead::arTooManyDecimals, 0},
      {"12.345,678", TAmountRead::arTooManyDecimals, 0},
      {"1000000000000", TAmountRead::arTooLarge, 0},
      {"922337203685477", TAmountRead::arTooLarge, 0},
      {"-922337203685477", TAmountRead::arTooLarge, 0},
      {"123456789012345678901234567890", TAmountRead::arTooLarge, 0},
      {nueves.c_str(), TAmountRead::arTooLarge, 0},
      {"1e", TAmountRead::arInvalid, 0},
  };
  for (const TCaso& c : casos) {
    double v = -7;
    EXPECT_EQ(ReadAmountText(c.texto, v, Espanol()), c.leido) << c.texto;
    if (c.leido == TAmountRead::arNumber)
      EXPECT_DOUBLE_EQ(v, c.valor) << c.texto;
    else
      EXPECT_EQ(v, -7) << c.texto << ": a refused text leaves the value alone";
  }
  // No decimals at all in a peseta amount.
  double v = 0;
  EXPECT_EQ(ReadAmountText("12,5", v, Espanol(), 0), TAmountRead::arTooManyDecimals);
  EXPECT_EQ(ReadAmountText("12,00", v, Espanol(), 0), TAmountRead::arNumber);
}

TEST(AmountText, EachRefusalSaysWhyAndQuotesTheTextAsTyped) {
  const TFormatSettings s = Espanol();
  EXPECT_EQ(AmountTextError("1e3", TAmountRead::arExponent, s),
            "\"1e3\" no es un importe válido: escriba todas sus cifras, sin exponente.");
  EXPECT_EQ(AmountTextError(" 0,005", TAmountRead::arTooManyDecimals, s),
            "El importe \"0,005\" lleva más de 2 decimales.");
  EXPECT_EQ(AmountTextError("12,5", TAmountRead::arTooManyDecimals, s, 0),
            "El importe \"12,5\" no admite decimales.");
  EXPECT_EQ(AmountTextError("922337203685477", TAmountRead::arTooLarge, s),
            "El importe \"922337203685477\" supera el mayor que admite el programa, "
            "999.999.999.999,99.");
}

}  // namespace
}  // namespace quarix::db
