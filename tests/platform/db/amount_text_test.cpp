// Amounts read as users type them, under the Spanish settings and under the
// platform's defaults (point decimal, comma thousands), where the roles of
// the two separators in an ambiguous text swap.
#include "platform/db/amount_text.h"

#include <gtest/gtest.h>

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
  TFormatSettings defecto;
  for (const TCaso& c : casos) {
    double v = 0;
    EXPECT_EQ(ReadAmountText(c.texto, v, Espanol()), c.espanol) << c.texto;
    EXPECT_EQ(ReadAmountText(c.texto, v, defecto), c.defecto) << c.texto;
  }
  double v = 0;
  ASSERT_EQ(ReadAmountText("1,234", v, Espanol()), TAmountRead::arNumber);
  EXPECT_DOUBLE_EQ(v, 1.234);
  ASSERT_EQ(ReadAmountText("1,234.56", v, Espanol()), TAmountRead::arNumber);
  EXPECT_DOUBLE_EQ(v, 1234.56);
  // The editor shows very small or large values with an exponent.
  ASSERT_EQ(ReadAmountText("1,5E-7", v, Espanol()), TAmountRead::arNumber);
  EXPECT_DOUBLE_EQ(v, 1.5e-7);
  EXPECT_EQ(AmountTextError("12.345", TAmountRead::arAmbiguous, Espanol()),
            "El importe \"12.345\" es ambiguo: escriba 12345 si son unidades o 12,345 si lleva "
            "decimales.");
}

}  // namespace
}  // namespace quarix::db
