// The computation of model 347 on book F: who is declared, in which order,
// with which quarterly split, and the edges of the minimum, of rows with a
// withholding, of the activity filter and of codes without a client row.
#include "app/taxes/mod347/calculo_mod347.h"

#include <gtest/gtest.h>

#include "raiz_mod347.h"

namespace quarix::app {
namespace {

struct TFila347 {
  std::string codigo, nombre, nif, domicilio, poblacion, provincia, codpost, clave;
  double importe = 0;
  std::array<double, 4> t{};
};

class CalculoMod347Test : public prueba::RaizMod347 {
 protected:
  std::vector<TFila347> Filas() {
    std::vector<TFila347> r;
    auto m = Tabla("mod347");
    for (m->First(); !m->Eof(); m->Next()) {
      const auto s = [&](const char* c) { return m->FieldByName(c)->AsString(); };
      TFila347 f{s("CODIGO"),    s("NOMBRE"),    s("NIF"),     s("DOMICILIO"),
                 s("POBLACION"), s("PROVINCIA"), s("CODPOST"), s("CLAVE")};
      f.importe = m->FieldByName("IMPORTE")->AsFloat();
      for (int q = 0; q < 4; ++q) f.t[q] = m->FieldByName("T" + std::to_string(q + 1))->AsFloat();
      r.push_back(f);
    }
    return r;
  }
};

TEST_F(CalculoMod347Test, BookFDeclaresOneSupplierAndOneClientAboveTheMinimum) {
  AbreAno(2011);
  // An earlier run's rows go.
  AnadeMod347("49999999", "ANTERIOR", "X", "", 'A', 9999);
  const TCalculoMod347 c = Calcula();
  EXPECT_EQ(c.PersonasA, 1);
  EXPECT_EQ(c.PersonasB, 1);
  EXPECT_EQ(c.TotalA, 300606);
  EXPECT_EQ(c.TotalB, 395300);
  EXPECT_TRUE(c.CodigosSinCliente.empty());
  const std::vector<TFila347> f = Filas();
  ASSERT_EQ(f.size(), 2u);
  // The supplier, key A, first; its name and address upper-cased.
  EXPECT_EQ(f[0].codigo, "40000001");
  EXPECT_EQ(f[0].nombre, "SUMINISTROS ÑANDÚ, S.L.");
  EXPECT_EQ(f[0].nif, "B26123455");
  EXPECT_EQ(f[0].domicilio, "POLÍGONO CANTABRIA 3");
  EXPECT_EQ(f[0].poblacion, "LOGROÑO");
  EXPECT_EQ(f[0].provincia, "LA RIOJA");
  EXPECT_EQ(f[0].codpost, "26002");
  EXPECT_EQ(f[0].clave, "A");
  EXPECT_DOUBLE_EQ(f[0].importe, 3006.06);
  EXPECT_EQ(f[0].t, (std::array<double, 4>{1416.00, 1590.06, 0, 0}));
  // The client, key B: the row with a withholding adds nothing.
  EXPECT_EQ(f[1].codigo, "43000001");
  EXPECT_EQ(f[1].nombre, "JOSÉ GARCÍA");
  EXPECT_EQ(f[1].clave, "B");
  EXPECT_DOUBLE_EQ(f[1].importe, 3953.00);
  EXPECT_EQ(f[1].t, (std::array<double, 4>{2537.00, 0, 1416.00, 0}));
}

TEST_F(CalculoMod347Test, TheMinimumIsExceededInCentsNotMetByATotalThatEqualsIt) {
  AbreAno(2011);
  // 40000002 adds up to 3,005.06 exactly (946.30 + 2,058.76, which as
  // doubles is 3005.0600000000004); one cent less as minimum declares it.
  struct {
    double minimo;
    std::vector<std::string> codigos;
  } casos[] = {
      {3005.06, {"40000001", "43000001"}},
      {3005.05, {"40000001", "40000002", "43000001"}},
      {3006.06, {"43000001"}},
      {3006.05, {"40000001", "43000001"}},
      // The minimum is rounded to cents as the amounts are.
      {3005.059, {"40000001", "43000001"}},
      {3953.00, {}},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.minimo);
    Calcula(caso.minimo);
    std::vector<std::string> codigos;
    for (const TFila347& f : Filas()) codigos.push_back(f.codigo);
    EXPECT_EQ(codigos, caso.codigos);
  }
}

TEST_F(CalculoMod347Test, BothKindsOfOneCodeAreComparedApartAndNegativesNeverDeclared) {
  AbreAno(2011);
  // The client also sells to us: 3,100.00 of purchases, key A, after the
  // suppliers; and a customer whose credit notes exceed the sales.
  prueba::CargaApuntes(*dm,
                       "05/06/2011|G|S|0|43000001|CO|R-9|3100.00/0/0.00\n"
                       "05/06/2011|I|R|5|43000002|IE|F-9|-4000.00/0/0.00\n");
  const TCalculoMod347 c = Calcula();
  const std::vector<TFila347> f = Filas();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].codigo + f[0].clave, "40000001A");
  EXPECT_EQ(f[1].codigo + f[1].clave, "43000001A");
  EXPECT_DOUBLE_EQ(f[1].importe, 3100.00);
  EXPECT_EQ(f[2].codigo + f[2].clave, "43000001B");
  EXPECT_EQ(c.PersonasA, 2);
  EXPECT_EQ(c.TotalA, 610606);
}

TEST_F(CalculoMod347Test, RowsOfAnActivityLeftOutOfTheFilterAddNothing) {
  AbreAno(2011);
  // 2,000.00 more for the supplier under activity 2: above the minimum only
  // while activity 2 counts.
  prueba::CargaApuntes(*dm, "01/12/2011|G|S|0|40000002|CO|R-8|2000.00/0/0.00||||2\n");
  Calcula();
  ASSERT_EQ(Filas().size(), 3u);
  dm->FiltroActividad = "(Actividad=1)";
  dm->FiltroActividadActivo = true;
  Calcula();
  std::vector<std::string> codigos;
  for (const TFila347& f : Filas()) codigos.push_back(f.codigo);
  EXPECT_EQ(codigos, (std::vector<std::string>{"40000001", "43000001"}));
}

TEST_F(CalculoMod347Test, ACodeWithoutClientRowKeepsItsCodeAndNoIdentity) {
  AbreAno(2011);
  prueba::CargaApuntes(*dm, "01/03/2011|G|S|0|40000009|CO|R-7|4000.00/0/0.00\n");
  const TCalculoMod347 c = Calcula();
  EXPECT_EQ(c.CodigosSinCliente, std::vector<std::string>{"40000009"});
  const std::vector<TFila347> f = Filas();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1].codigo, "40000009");
  EXPECT_EQ(f[1].nombre, "");
  EXPECT_EQ(f[1].nif, "");
  EXPECT_EQ(f[1].domicilio, "");
  EXPECT_EQ(f[1].codpost, "");
  EXPECT_DOUBLE_EQ(f[1].importe, 4000.00);
}

TEST_F(CalculoMod347Test, APesetaYearCountsWholePesetas) {
  AbreAno(2001, false, "PTA");
  prueba::CargaApuntes(*dm,
                       "01/03/2001|G|S|0|40000001|CO|R-1|400000.40/0/0.00\n"
                       "01/04/2001|G|S|0|40000001|CO|R-2|100000.40/0/0.00\n"
                       "01/05/2001|G|S|0|40000002|CO|R-3|500000.60/0/0.00\n");
  const TCalculoMod347 c = Calcula(500000);
  // 400,000 + 100,000 is the minimum itself; 500,001 is above it.
  const std::vector<TFila347> f = Filas();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].codigo, "40000002");
  EXPECT_DOUBLE_EQ(f[0].importe, 500001);
  EXPECT_EQ(c.TotalA, 500001);
}

}  // namespace
}  // namespace quarix::app
