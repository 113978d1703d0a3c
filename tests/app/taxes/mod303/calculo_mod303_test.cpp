// The computation of model 303 on book A and on small books, quarter by
// quarter.
#include <gtest/gtest.h>

#include "app/taxes/support/libro_g.h"
#include "raiz_mod303.h"

namespace quarix::app {
namespace {

// Checks the sums and boxes of model 303 against amounts worked out by hand. A test first loads a
// book, or a few rows written as text, and Calcula then adds up the rows of one quarter. Cts turns
// amounts and rates into whole hundredths, so 57480 is 574.80 and 1932 is 19.32 %. IVA and Recargo
// are indexed by rate band and Soportado by the slot for the kind of purchase. The last test needs
// no book: it calls the band, slot and mean rate functions directly.
class CalculoMod303Test : public prueba::RaizMod303 {};

TEST_F(CalculoMod303Test, ThirdQuarterOfBookAByHand) {
  AbreLibroA();
  const TCalculoMod303 c = Calcula(3);
  // Bands: 4 %; 8 % and 10 %; 18 % and 21 %, each with its mean rate.
  EXPECT_EQ(Cts(c.IVA[0].Base), 10000);
  EXPECT_EQ(Cts(c.IVA[0].Cuota), 400);
  EXPECT_EQ(Cts(c.IVA[0].Tipo), 400);
  EXPECT_EQ(Cts(c.IVA[1].Base), 50000);
  EXPECT_EQ(Cts(c.IVA[1].Cuota), 4600);
  // A mean rate, quota over base: 46.00 / 500.00 is 9.20 %, a percentage no row carries.
  EXPECT_EQ(Cts(c.IVA[1].Tipo), 920);
  EXPECT_EQ(Cts(c.IVA[2].Base), 205000);
  EXPECT_EQ(Cts(c.IVA[2].Cuota), 39600);
  // 396.00 / 2050.00 is 19.317 %, rounded to two decimals.
  EXPECT_EQ(Cts(c.IVA[2].Tipo), 1932);
  EXPECT_EQ(Cts(c.Recargo[0].Base), 0);
  EXPECT_EQ(Cts(c.Recargo[1].Base), 0);
  EXPECT_EQ(Cts(c.Recargo[2].Base), 40000);
  EXPECT_EQ(Cts(c.Recargo[2].Cuota), 2080);
  EXPECT_EQ(Cts(c.Recargo[2].Tipo), 520);
  EXPECT_EQ(Cts(c.AdquisicionesIntracom.Base), 60000);
  EXPECT_EQ(Cts(c.AdquisicionesIntracom.Cuota), 10800);
  EXPECT_EQ(Cts(c.EntregasIntracom), 200000);
  EXPECT_EQ(Cts(c.Exportaciones), 0);
  // The quotas 4.00, 46.00, 396.00, 20.80 and 108.00. The intra-community deliveries count as a
  // base only and add nothing.
  EXPECT_EQ(Cts(c.TotalDevengada), 57480);
  // The 14/09 row's second line is not deductible: neither its base nor
  // its quota counts.
  EXPECT_EQ(Cts(c.Soportado[0].Base), 40000);
  EXPECT_EQ(Cts(c.Soportado[0].Cuota), 7500);
  EXPECT_EQ(Cts(c.Soportado[1].Base), 100000);
  EXPECT_EQ(Cts(c.Soportado[1].Cuota), 21000);
  // The intra-community acquisition appears on both sides, with the same base and quota as among
  // the output tax, so it cancels out in the difference.
  EXPECT_EQ(Cts(c.Soportado[4].Base), 60000);
  EXPECT_EQ(Cts(c.Soportado[4].Cuota), 10800);
  for (int s : {2, 3, 5, 6, 7}) EXPECT_EQ(Cts(c.Soportado[s].Cuota), 0) << s;
  // 75.00 + 210.00 + 108.00; taken from 574.80 it leaves the 181.80 below.
  EXPECT_EQ(Cts(c.TotalDeducir), 39300);
  EXPECT_EQ(Cts(c.Diferencia), 18180);
  EXPECT_EQ(Cts(c.Resultado), 18180);
  EXPECT_TRUE(c.HayImportes());
  EXPECT_EQ(c.TipoDeclaracion(3, 0), "I");
}

TEST_F(CalculoMod303Test, FirstQuarterOf2025OfBookGByHand) {
  // The figures below depend on all twelve rows, so a short load ends the test here.
  ASSERT_EQ(prueba::CargaLibroG(*dm), 12);
  const TCalculoMod303 c = Calcula(1);
  EXPECT_EQ(Cts(c.IVA[2].Base), 550000);
  // 5500.00 at 21 %.
  EXPECT_EQ(Cts(c.TotalDevengada), 115500);
  // Rent, software, telephone and stationery; the laptop as an investment
  // good; the meal's VAT is not deductible.
  EXPECT_EQ(Cts(c.Soportado[0].Base), 75500);
  EXPECT_EQ(Cts(c.Soportado[0].Cuota), 15855);
  EXPECT_EQ(Cts(c.Soportado[1].Base), 120000);
  EXPECT_EQ(Cts(c.Soportado[1].Cuota), 25200);
  // 158.55 + 252.00; the result is 1155.00 less this, 744.45.
  EXPECT_EQ(Cts(c.TotalDeducir), 41055);
  EXPECT_EQ(Cts(c.Resultado), 74445);
}

TEST_F(CalculoMod303Test, RowsCountInTheQuarterOfTheirMonthOnly) {
  AbreLibroA();
  // 30 June: one issued row of 100 at 18 %; 1 October: one received row.
  const TCalculoMod303 q2 = Calcula(2);
  EXPECT_EQ(Cts(q2.IVA[2].Base), 10000);
  EXPECT_EQ(Cts(q2.IVA[2].Tipo), 1800);
  EXPECT_EQ(Cts(q2.TotalDevengada), 1800);
  EXPECT_EQ(Cts(q2.TotalDeducir), 0);
  // The second argument is the amount to compensate. It leaves Diferencia at -105.00 and lowers
  // only Resultado, to -145.00.
  const TCalculoMod303 q4 = Calcula(4, 40);
  EXPECT_EQ(Cts(q4.TotalDevengada), 0);
  EXPECT_EQ(Cts(q4.Soportado[0].Cuota), 10500);
  EXPECT_EQ(Cts(q4.Diferencia), -10500);
  EXPECT_EQ(Cts(q4.Resultado), -14500);
  // With a negative result in the fourth quarter the second argument decides: 1 asks for the
  // refund, 0 for compensation.
  EXPECT_EQ(q4.TipoDeclaracion(4, 1), "D");
  EXPECT_EQ(q4.TipoDeclaracion(4, 0), "C");
  // An empty quarter: every box zero, the bands' rates 0.
  const TCalculoMod303 q1 = Calcula(1);
  EXPECT_FALSE(q1.HayImportes());
  // A band without base has nothing to divide by, and its mean rate must be 0.
  for (const auto& b : q1.IVA) EXPECT_EQ(b.Tipo, 0);
  EXPECT_EQ(q1.TipoDeclaracion(1, 0), "");
}

TEST_F(CalculoMod303Test, SmallBooksOfTheEdgeCases) {
  AbreLibroA(2012, false);
  // Each group between bars is a line: base, rate and quota, then surcharge rate, surcharge quota
  // and the deductible mark, where the last ones may be missing. Lines starting with "#" are not
  // rows, which leaves eleven.
  ASSERT_EQ(prueba::CargaApuntes(*dm, R"(
# 31 March in quarter 1, 1 April in quarter 2.
31/03/2012 | I | R | 5 | 43000001 | IE | E-1 | 100/8/8.00   | 100/10/10.00 | 100/0/0.00 |
01/04/2012 | I | R | 5 | 43000001 | IE | E-2 | 100/21/21.00 |
# Band bounds after rounding to two decimals: 15.99 in band 2, 16 in band 3;
# surcharges 0.5, 1.4, 4.
31/03/2012 | I | R | 5 | 43000002 | IE | E-3 | 100/15.99/15.99/0.5/0.50 | 100/16/16.00/1.4/1.40 | 100/4/4.00/4/4.00
# Class 6 counts every line, deductible or not, with its surcharge.
15/02/2012 | I | R | 6 | 43000003 | IE | E-4 | 100/21/21.00/5.2/5.20/N | 50/10/5.00//0/N
# Exports and intra-community deliveries count their bases.
16/02/2012 | I | R | 8 | 43000003 | IE | E-5 | 300/0/0.00
17/02/2012 | I | R | 7 | 43000003 | IE | E-6 | 200/0/0.00
# Received: only line 2 deductible; all lines not deductible; classes 1, 3, 4.
01/02/2012 | G | S | 0 | 40000001 | CO | F-1 | 100/21/21.00/0/0/N | 40/21/8.40/5.2/2.08/D
02/02/2012 | G | S | 0 | 40000001 | CO | F-2 | 100/21/21.00/0/0/N | 50/10/5.00/0/0/N
03/02/2012 | B | S | 1 | 40000003 | CO | F-3 | 1000/21/210.00
04/02/2012 | G | S | 3 | 40000001 | CO | F-4 | 70/12/8.40
05/02/2012 | G | S | 4 | 40000001 | CO | F-5 | 30/21/6.30
)"),
            11);
  const TCalculoMod303 c = Calcula(1);
  // Band 1: the exempt line adds nothing; band 2: 8 %, 10 % and 15.99 %.
  EXPECT_EQ(Cts(c.IVA[0].Base), 10000);
  EXPECT_EQ(Cts(c.IVA[0].Cuota), 400);
  EXPECT_EQ(Cts(c.IVA[1].Base), 30000);
  // 8.00 + 10.00 + 15.99, all in the middle band.
  EXPECT_EQ(Cts(c.IVA[1].Cuota), 3399);
  EXPECT_EQ(Cts(c.IVA[1].Tipo), 1133);  // 33.99 / 300
  EXPECT_EQ(Cts(c.IVA[2].Base), 10000);
  EXPECT_EQ(Cts(c.IVA[2].Tipo), 1600);
  EXPECT_EQ(Cts(c.Recargo[0].Base), 10000);
  EXPECT_EQ(Cts(c.Recargo[0].Tipo), 50);
  EXPECT_EQ(Cts(c.Recargo[1].Base), 10000);
  EXPECT_EQ(Cts(c.Recargo[1].Tipo), 140);
  EXPECT_EQ(Cts(c.Recargo[2].Base), 10000);
  EXPECT_EQ(Cts(c.Recargo[2].Cuota), 400);
  EXPECT_EQ(Cts(c.AdquisicionesIntracom.Base), 15000);
  // 21.00 + 5.20 + 5.00: the surcharge joins the quota, and the "N" of both lines does not keep
  // them out.
  EXPECT_EQ(Cts(c.AdquisicionesIntracom.Cuota), 3120);
  EXPECT_EQ(Cts(c.Exportaciones), 30000);
  EXPECT_EQ(Cts(c.EntregasIntracom), 20000);
  EXPECT_EQ(Cts(c.Soportado[0].Base), 4000);
  // Only the second line of F-1 counts, 8.40 with its surcharge of 2.08. F-2 has no deductible
  // line and adds nothing.
  EXPECT_EQ(Cts(c.Soportado[0].Cuota), 1048);
  // Class 1 with "B" goes to slot 3, apart from the current purchases of class 0.
  EXPECT_EQ(Cts(c.Soportado[3].Base), 100000);
  EXPECT_EQ(Cts(c.Soportado[3].Cuota), 21000);
  EXPECT_EQ(Cts(c.Soportado[6].Cuota), 840);
  EXPECT_EQ(Cts(c.Soportado[7].Cuota), 630);
  // 18 + 33.99 + 16 + 0.5 + 1.4 + 4 + 31.20 = devengada
  EXPECT_EQ(Cts(c.TotalDevengada), 400 + 3399 + 1600 + 50 + 140 + 400 + 3120);
  // The acquisitions of E-4 are missing here because their lines are not deductible, though their
  // 31.20 is part of the output tax.
  EXPECT_EQ(Cts(c.TotalDeducir), 1048 + 21000 + 840 + 630);
  // 1 April is the second quarter's.
  EXPECT_EQ(Cts(Calcula(2).IVA[2].Base), 10000);
}

TEST_F(CalculoMod303Test, ResultZeroInCentsIsNoPayment) {
  AbreLibroA(2012, false);
  // In binary floating point 0.10 added three times is slightly more than 0.30, so the difference
  // is not exactly zero. The sign must be taken in cents, or this quarter would come out as a
  // payment.
  ASSERT_EQ(prueba::CargaApuntes(*dm, R"(
10/01/2012 | I | R | 5 | 43000001 | IE | Z-1 | 1/10/0.10
11/01/2012 | I | R | 5 | 43000001 | IE | Z-2 | 1/10/0.10
12/01/2012 | I | R | 5 | 43000001 | IE | Z-3 | 1/10/0.10
13/01/2012 | G | S | 0 | 40000001 | CO | Z-4 | 3/10/0.30
)"),
            4);
  const TCalculoMod303 c = Calcula(1);
  EXPECT_EQ(c.SignoResultado(), 0);
  EXPECT_EQ(c.TipoDeclaracion(1, 0), "");
  // The third argument declares no activity. It turns the type into "N" but does not hide the
  // rows, so HayImportes stays true.
  TCalculoMod303 sin = Calcula(1, 0, true);
  EXPECT_EQ(sin.TipoDeclaracion(1, 0), "N");
  EXPECT_TRUE(sin.HayImportes());
}

TEST(CalculoMod303, BandsAndMeanRates) {
  TCalculoMod303 c("EUR");
  // The percentage is rounded to two decimals before its band is chosen: 15.999 becomes 16.00 and
  // goes up a band, 6.999 becomes 7.00, while 0.994 becomes 0.99 and stays below 1.
  struct Caso {
    double porcentaje;
    int iva, recargo;
  } casos[] = {{0.5, 0, 0}, {1, 0, 1},  {1.4, 0, 1}, {4, 0, 2},     {5.2, 0, 2},
               {7, 1, 2},   {8, 1, 2},  {10, 1, 2},  {15.99, 1, 2}, {15.999, 2, 2},
               {16, 2, 2},  {18, 2, 2}, {21, 2, 2},  {0.994, 0, 0}, {6.999, 1, 2}};
  for (const Caso& k : casos) {
    EXPECT_EQ(TCalculoMod303::BandaIVA(k.porcentaje), k.iva) << k.porcentaje;
    EXPECT_EQ(TCalculoMod303::BandaRecargo(k.porcentaje), k.recargo) << k.porcentaje;
  }
  // 100 at 8 % and 100 at 10 %: the mean 9, not the last percentage.
  c.SumaIVARepercutido(8, 100, 8);
  c.SumaIVARepercutido(10, 100, 10);
  // Until CalculaTipoMedio runs, Tipo holds the last percentage added, so it must be called after
  // the last sum. Here it turns 10 into 18 / 200, 9 %.
  EXPECT_EQ(c.IVA[1].Tipo, 10);
  c.CalculaTipoMedio();
  EXPECT_EQ(c.IVA[1].Tipo, 9);
  EXPECT_EQ(c.IVA[1].Base, 200);
  // A peseta year rounds the mean rate to whole units.
  TCalculoMod303 p("PTA");
  // 50 / 10000 is 0.5 %, which rounds up to 1.
  p.SumaRecargo(0.5, 10000, 50);
  p.CalculaTipoMedio();
  EXPECT_EQ(p.Recargo[0].Tipo, 1);
  EXPECT_EQ(TCalculoMod303::SlotSoportado(0, "G"), 0);
  EXPECT_EQ(TCalculoMod303::SlotSoportado(0, "B"), 1);
  EXPECT_EQ(TCalculoMod303::SlotSoportado(2, "I"), 5);
  EXPECT_EQ(TCalculoMod303::SlotSoportado(4, "G"), 7);
  // A class without a slot gives -1, which must not be used as an index.
  EXPECT_EQ(TCalculoMod303::SlotSoportado(5, "G"), -1);
}

}  // namespace
}  // namespace quarix::app
