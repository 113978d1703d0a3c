#include "app/backup/indice/indice_copia.h"

#include <gtest/gtest.h>

namespace quarix::app {
namespace {

TEST(IndiceCopiaTest, WritesTabLevelsWithCrLfAndReadsThemBack) {
  const TIndiceCopia indice{{"ACME", {{"2014", "EUR"}, {"2015", "EUR"}}},
                            {"Peñas S.L.", {{"1999", "PTA"}}}};
  const std::string texto = EscribeIndice(indice);
  EXPECT_EQ(texto, "ACME\r\n\t2014 EUR\r\n\t2015 EUR\r\nPeñas S.L.\r\n\t1999 PTA\r\n");
  TIndiceCopia leido;
  ASSERT_TRUE(LeeIndice(texto, leido));
  ASSERT_EQ(leido.size(), 2u);
  EXPECT_EQ(leido[0].nombre, "ACME");
  ASSERT_EQ(leido[0].ejercicios.size(), 2u);
  EXPECT_EQ(leido[0].ejercicios[1].ejercicio, "2015");
  EXPECT_EQ(leido[1].ejercicios[0].moneda, "PTA");
  // A blank counts as a level too, and LF endings are read as well.
  ASSERT_TRUE(LeeIndice("ACME\n 2014 EUR\n", leido));
  EXPECT_EQ(leido[0].ejercicios[0].ejercicio, "2014");
}

TEST(IndiceCopiaTest, RefusesWhatNoBackupWrites) {
  const char* casos[] = {
      "",                           // nothing
      "..\r\n\t2014 EUR\r\n",       // company that climbs out of Empresas
      ".\r\n",                      // only dots
      "  \t \r\n",                  // only blanks
      "a/b\r\n\t2014 EUR\r\n",      // a path, not a name
      "a\\b\r\n",                   // a Windows path
      "ac\x01me\r\n",               // control character
      "\t2014 EUR\r\n",             // year before any company
      "ACME\r\n\t\t2014 EUR\r\n",   // level 2
      "ACME\r\n\t14 EUR\r\n",       // short year
      "ACME\r\n\t2O14 EUR\r\n",     // not digits
      "ACME\r\n\t2014 USD\r\n",     // unknown currency
      "ACME\r\n\t2014 EUR/..\r\n",  // trailing junk
  };
  for (const char* texto : casos) {
    TIndiceCopia leido{{"x", {}}};
    EXPECT_FALSE(LeeIndice(texto, leido)) << texto;
    EXPECT_TRUE(leido.empty()) << texto;
  }
}

}  // namespace
}  // namespace quarix::app
