// The quarter of model 300 computed over the data module's book table: book
// C's second quarter by hand, the lists of rates, a fourth rate, and the
// shared table left as the books browser had it.
#include "app/taxes/mod300/calculo_mod300.h"

#include <gtest/gtest.h>

#include "app/data/tdm.h"
#include "libro_c.h"
#include "platform/db/field.h"

namespace quarix::app {
namespace {

class CalculoMod300Test : public prueba::RaizMod300 {};

TEST_F(CalculoMod300Test, SecondQuarterOfBookCByHand) {
  AbreLibroC();
  const TCalculoMod300 c = Calcula(2);
  // The VAT list in the order the rates were met: the 20/05 row's VAT lines
  // before its surcharge lines.
  ASSERT_EQ(c.IVA.size(), 3u);
  const double iva[3][3] = {{1600, 16, 256}, {300, 7, 21}, {350, 4, 14}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Cts(c.IVA[i].Base), Cts(iva[i][0])) << i;
    EXPECT_EQ(Cts(c.IVA[i].Tipo), Cts(iva[i][1])) << i;
    EXPECT_EQ(Cts(c.IVA[i].Cuota), Cts(iva[i][2])) << i;
  }
  ASSERT_EQ(c.Recargo.size(), 2u);
  EXPECT_EQ(Cts(c.Recargo[0].Tipo), 50);
  EXPECT_EQ(Cts(c.Recargo[0].Base), 35000);
  EXPECT_EQ(Cts(c.Recargo[0].Cuota), 175);
  EXPECT_EQ(Cts(c.Recargo[1].Tipo), 400);
  EXPECT_EQ(Cts(c.Recargo[1].Base), 50000);
  EXPECT_EQ(Cts(c.Recargo[1].Cuota), 2000);
  EXPECT_EQ(Cts(c.BaseIntracom), 40000);
  EXPECT_EQ(Cts(c.CuotaIntracom), 6400);
  EXPECT_EQ(Cts(c.EntregasIntracom), 90000);
  EXPECT_EQ(Cts(c.TotalDevengada), 37675);
  // Class 0 leaves the non-deductible 7.00 out.
  const TCentimos deducible[5] = {9600, 0, 6400, 0, 0};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(Cts(c.Deducible[k]), deducible[k]) << k;
  EXPECT_EQ(Cts(c.TotalDeducir), 16000);
  EXPECT_EQ(Cts(c.Diferencia), 21675);
  EXPECT_EQ(Cts(c.Resultado), 21675);
  EXPECT_EQ(c.TipoDeclaracion(0), "I");

  // The first quarter holds nothing; a compensation is taken off.
  const TCalculoMod300 q1 = Calcula(1, 10);
  EXPECT_TRUE(q1.IVA.empty());
  EXPECT_EQ(Cts(q1.Resultado), -1000);
  EXPECT_EQ(Calcula(2, 16.75).Resultado, Calcula(2).Resultado - 16.75);
}

TEST_F(CalculoMod300Test, ListsJoinEqualRatesAndGrowPastTheForm) {
  TCalculoMod300 c("EUR");
  // A stored 15.999999999 is the 16 of the form, 16.01 is not.
  c.SumaIVARepercutido(16, 100, 16);
  c.SumaIVARepercutido(15.999999999, 50, 8);
  c.SumaIVARepercutido(16.01, 10, 1.6);
  ASSERT_EQ(c.IVA.size(), 2u);
  EXPECT_DOUBLE_EQ(c.IVA[0].Base, 150);
  EXPECT_DOUBLE_EQ(c.IVA[0].Cuota, 24);
  EXPECT_FALSE(c.MasDeTresIVA());
  // A seventh distinct rate still has its entry.
  for (double t : {7.0, 4.0, 12.0, 1.0, 2.0}) c.SumaIVARepercutido(t, 100, t);
  EXPECT_EQ(c.IVA.size(), 7u);
  EXPECT_TRUE(c.MasDeTresIVA());
  EXPECT_DOUBLE_EQ(c.IVA[6].Tipo, 2);
  EXPECT_DOUBLE_EQ(c.SumaCuotaIVA, 16 + 8 + 1.6 + 7 + 4 + 12 + 1 + 2);
  // Past the list's end the form reads zeros.
  EXPECT_DOUBLE_EQ(TCalculoMod300::Entrada(c.Recargo, 2).Base, 0);
  EXPECT_FALSE(c.MasDeTresRecargo());
  // The surcharge list the same, its sums apart from the VAT list's.
  for (double t : {4.0, 1.0, 0.5, 0.5000001}) c.SumaRecargo(t, 100, t);
  EXPECT_FALSE(c.MasDeTresRecargo());
  c.SumaRecargo(5.2, 100, 5.2);
  EXPECT_TRUE(c.MasDeTresRecargo());
  EXPECT_EQ(c.Recargo.size(), 4u);
  EXPECT_DOUBLE_EQ(c.Recargo[2].Base, 200);
  EXPECT_DOUBLE_EQ(c.SumaBaseRecargo, 500);
  c.CalculaTotales();
  EXPECT_DOUBLE_EQ(c.TotalDevengada, c.SumaCuotaIVA + c.SumaCuotaRecargo);
}

TEST_F(CalculoMod300Test, ExportsWithoutQuotaAddNothingWithQuotaJoinTheList) {
  AbreLibroC(2008, false);
  prueba::CargaApuntes(*dm,
                       "10/07/2008 | I | R | 8 | 43000001 | IE | X-1 | 500.00/0/0.00/0/0.00 | | | "
                       "| 1 | | Exportación\n"
                       "11/07/2008 | I | R | 8 | 43000001 | IE | X-2 | 200.00/16/32.00/0/0.00 | | "
                       "| | 1 | | Exportación con IVA\n"
                       "12/07/2008 | G | S | 2 | 40000003 | CO | X-3 | 100.00/16/16.00/0/0.00 | "
                       "50.00/7/3.50/0/0.00 | | | 1 | | Dos líneas\n");
  const TCalculoMod300 c = Calcula(3);
  ASSERT_EQ(c.IVA.size(), 1u);
  EXPECT_EQ(Cts(c.IVA[0].Base), 20000);
  EXPECT_EQ(Cts(c.IVA[0].Cuota), 3200);
  // Both deductible lines of the class-2 row.
  EXPECT_EQ(Cts(c.Deducible[2]), 1950);
}

TEST_F(CalculoMod300Test, AFourthRateCountsInTheTotalAndTheBookTableIsLeftAsFound) {
  AbreLibroC();
  prueba::CargaApuntes(*dm,
                       "25/06/2008 | I | R | 5 | 43000001 | IE | C-005 | 100.00/12/12.00/0/0.00 | "
                       "| | | 1 | | Tipo extraño\n");
  // The books browser's view: another index, its own filter, a row.
  TQuarixTable& d = dm->Diario;
  d.SetIndexName("Factura");
  d.SetFilter("Tipo='I'");
  d.SetFilteredProperty(true);
  d.First();
  d.Next();
  const std::string factura = d.FieldByName("Factura")->AsString();
  const TCalculoMod300 c = Calcula(2);
  EXPECT_TRUE(c.MasDeTresIVA());
  ASSERT_EQ(c.IVA.size(), 4u);
  EXPECT_EQ(Cts(c.IVA[3].Tipo), 1200);
  EXPECT_EQ(Cts(c.TotalDevengada), 37675 + 1200);
  EXPECT_EQ(d.IndexName(), "Factura");
  EXPECT_EQ(d.Filter(), "Tipo='I'");
  EXPECT_TRUE(d.Filtered());
  EXPECT_EQ(d.FieldByName("Factura")->AsString(), factura);
}

TEST_F(CalculoMod300Test, TypeOfReturnAndTheAmountsToCompensateOrRefund) {
  struct TCaso {
    double resultado;
    int trimestre, devComp;
    const char* tipo;
    double compensar, devolver;
  };
  const TCaso casos[] = {
      {1234.5, 1, 0, "I", 0, 0}, {-200, 3, 1, "C", 200, 0}, {-200, 4, 0, "C", 200, 0},
      {-200, 4, 1, "D", 0, 200}, {0.004, 4, 1, "", 0, 0},   {-0.004, 2, 0, "", 0, 0},
  };
  for (const TCaso& k : casos) {
    TCalculoMod300 c("EUR");
    c.Resultado = k.resultado;
    c.Trimestre = k.trimestre;
    EXPECT_EQ(c.TipoDeclaracion(k.devComp), k.tipo) << k.resultado << " " << k.trimestre;
    EXPECT_DOUBLE_EQ(c.ACompensar(k.devComp), k.compensar) << k.resultado << " " << k.trimestre;
    EXPECT_DOUBLE_EQ(c.ADevolver(k.devComp), k.devolver) << k.resultado << " " << k.trimestre;
  }
}

}  // namespace
}  // namespace quarix::app
