// Amounts compared in cents: the binary leftovers of sums and differences
// never decide a sign, a zero or a threshold.
#include "app/data/centimos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarix::app {
namespace {

TEST(CentimosTest, BinaryLeftoversRoundToTheCentTheAmountPrints) {
  struct Caso {
    double importe;
    const char* moneda;
    TCentimos esperado;
  };
  const Caso casos[] = {
      {0.1 + 0.2 - 0.3, "EUR", 0},
      {100 - 64.40, "EUR", 3560},
      {3005.0599999999995, "EUR", 300506},
      {3005.0600000000004, "EUR", 300506},
      {2.675, "EUR", 268},
      {-2.675, "EUR", -268},
      {-0.004, "EUR", 0},
      {-0.005, "EUR", -1},
      {2.5, "PTA", 3},
      {-2.5, "PTA", -3},
      {1001.49, "PTA", 1001},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(Centimos(c.importe, c.moneda), c.esperado) << c.importe << " " << c.moneda;
}

TEST(CentimosTest, SignZeroAndThresholdAreDecidedInCents) {
  EXPECT_TRUE(EsCero(0.1 + 0.2 - 0.3, "EUR"));
  EXPECT_EQ(SignoImporte(0.1 + 0.2 - 0.3, "EUR"), 0);
  EXPECT_FALSE(EsNegativo(100 - 64.40 - 35.60, "EUR"));
  EXPECT_TRUE(EsNegativo(-0.01, "EUR"));
  EXPECT_TRUE(EsPositivo(0.005, "EUR"));
  EXPECT_EQ(ComparaImportes(3005.0599999999995, 3005.06, "EUR"), 0);
  EXPECT_EQ(ComparaImportes(3005.0600000000004, 3005.06, "EUR"), 0);
  EXPECT_EQ(ComparaImportes(3005.07, 3005.06, "EUR"), 1);
  EXPECT_EQ(ComparaImportes(-1, 0.004, "EUR"), -1);
}

// EsCero answers plain zeros and whole amounts without rounding: it must
// answer as the rounded amount does on both sides of every bound, and
// refuse what Centimos refuses.
TEST(CentimosTest, ZeroIsWhatTheRoundedAmountSaysAroundEveryBound) {
  const double importes[] = {0.0,   -0.0,     0.004,  -0.004,       0.00499,
                             0.005, -0.005,   0.4999, 0.5,          -0.5,
                             0.999, 1.0,      -1.0,   1.0000000001, 1e12,
                             -1e12, 1e12 + 1, 5e13,   -5e13,        100 - 64.40 - 35.60};
  for (const char* moneda : {"EUR", "PTA"})
    for (const double importe : importes)
      EXPECT_EQ(EsCero(importe, moneda), Centimos(importe, moneda) == 0)
          << importe << " " << moneda;
  for (const double fuera :
       {1e14, -1e14, 1e300, std::nan(""), std::numeric_limits<double>::infinity()})
    EXPECT_THROW(EsCero(fuera, "EUR"), EFloatRangeError) << fuera;
}

TEST(CentimosTest, ExactSumsRoundHalvesAwayFromZero) {
  // 0.10 + 0.10 + 0.10 - 0.30 as the currency fields add it: exactly nothing.
  EXPECT_EQ(Centimos(TCurrency{1000 + 1000 + 1000 - 3000}, "EUR"), 0);
  EXPECT_EQ(Centimos(TCurrency{26750}, "EUR"), 268);
  EXPECT_EQ(Centimos(TCurrency{-26750}, "EUR"), -268);
  EXPECT_EQ(Centimos(TCurrency{26749}, "EUR"), 267);
  EXPECT_EQ(Centimos(TCurrency{25000}, "PTA"), 3);
  EXPECT_EQ(Centimos(TCurrency{-25000}, "PTA"), -3);
  EXPECT_EQ(Centimos(std::numeric_limits<TCurrency>::min(), "EUR"),
            std::numeric_limits<TCurrency>::min() / 100);
}

TEST(CentimosTest, AmountsBeyondCountingAreRefused) {
  EXPECT_THROW(Centimos(std::nan(""), "EUR"), EFloatRangeError);
  EXPECT_THROW(Centimos(1e300, "EUR"), EFloatRangeError);
  EXPECT_THROW(Centimos(-INFINITY, "PTA"), EFloatRangeError);
}

}  // namespace
}  // namespace quarix::app
