// The checker of book rows: which rule each faulty row breaks, the cent of
// slack of a generated row's total, and the walk over a stored book.
#include "app/books/common/comprueba_apunte.h"

#include <gtest/gtest.h>

#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/apuntes_prueba.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using namespace prueba;

// Feeds single rows and a stored book to the row checker and compares the rule numbers it reports.
// This helper reduces a list of faults to those numbers, in the order they were reported, so the
// expectations do not depend on the wording. The single-row tests need no data module, since the
// currency and whether the concept carries VAT are passed as arguments. The last test stores rows
// first and lets the checker walk the shared book table.
std::vector<int> Reglas(const std::vector<TFalloApunte>& fallos) {
  std::vector<int> r;
  for (const TFalloApunte& f : fallos) r.push_back(f.regla);
  return r;
}

TEST(CompruebaApunte, EachFaultIsNamedByTheRuleItBreaks) {
  const TDateTime dia = 45000;
  struct TCaso {
    const char* nombre;
    TValoresApunte v;
    bool conceptoConIVA;
    std::vector<int> reglas;
  };
  // Each push_back copies the row, so v can be altered afterwards for the next case without
  // disturbing those already added.
  std::vector<TCaso> casos;
  casos.push_back({"a sound income", Ingreso(dia, "43000001", "E-1", 1000, 21, 15), true, {}});
  casos.push_back({"a sound expense with withholding",
                   Gasto(dia, "40000001", "SP", "G-1", 500, 21, 15, "P"),
                   true,
                   {}});
  casos.push_back({"a sound bare amount", GastoSinIVA(dia, "SS", 250), false, {}});

  TValoresApunte v = Ingreso(dia, "43000001", "E-1", 1000, 21);
  v.ClasedeIVA = 3;
  casos.push_back({"an issued row of class 3", v, true, {1}});

  v = Ingreso(dia, "43000001", "E-1", 1000, 21);
  v.TipoIVA = "";
  casos.push_back({"an income with VAT out of the books", v, true, {2}});

  v = Ingreso(dia, "43000001", "E-1", 1000, 0);
  v.TipoIVA = "R";
  v.ClasedeIVA = 5;
  casos.push_back({"an income without VAT in the issued book", v, true, {2}});

  v = Ingreso(dia, "43000001", "E-1", 1000, 21);
  v.CuotaIVA[0] = 210.01;
  // 21% of 1000 is 210, so the quota is a cent too high. The total is worked out again from that
  // quota, which leaves the quota as the only fault.
  v.Total = TotalApunte(v, "EUR");
  casos.push_back({"a VAT quota a cent off", v, true, {3}});

  v = Ingreso(dia, "43000001", "E-1", 1000, 21);
  v.Total += 0.01;
  casos.push_back({"a total a cent off by hand", v, true, {3}});
  // With this code set the row counts as generated and its total may be a cent off: 1210.01 passes
  // against 1210, while the 1210.02 of the next case does not.
  v.CodigoIngreso = 4;
  casos.push_back({"a generated total a cent off", v, true, {}});
  v.Total += 0.01;
  casos.push_back({"a generated total two cents off", v, true, {3}});

  v = Ingreso(dia, "43000001", "E-1", 0, 21);
  v.Base[1] = 100;
  v.IVA[1] = 10;
  CalculaImportes(v, "EUR");
  casos.push_back({"line 2 without line 1", v, true, {4}});

  casos.push_back({"an expense withholding without kind",
                   Gasto(dia, "40000001", "SP", "G-1", 500, 21, 15),
                   true,
                   {5}});
  v = Ingreso(dia, "43000001", "E-1", 1000, 21, 15);
  v.TipoRetencion = "P";
  casos.push_back({"an income with a withholding kind", v, true, {5}});

  v = GastoSinIVA(dia, "SS", 250);
  v.Cliente = "40000001";
  casos.push_back({"a bare amount with a supplier", v, false, {6}});
  casos.push_back({"an invoice of a concept without VAT",
                   Gasto(dia, "40000001", "SS", "G-1", 250, 21),
                   false,
                   {6}});

  v = Ingreso(dia, "43000001", "E-1", 1000, 21);
  // 1000 plus 210 of VAT is 1210, so a single slot covers the total and the remaining slots stay
  // free.
  v.Importe[0] = 1210;
  v.Estado[0] = "Pendiente";
  casos.push_back({"one slot for the whole total", v, true, {}});
  v.Estado[1] = "Pendiente";
  casos.push_back({"a slot of amount 0 marked pending", v, true, {7}});
  v.Estado[1] = "";
  // The slots still add up to 1210. What is wrong is the free one in the middle, as used slots
  // must come first.
  v.Importe = {605, 0, 605};
  casos.push_back({"a slot used after a free one", v, true, {7}});
  // 605 and 600 make 1205, which is 5 short of the total, although the slots are filled without a
  // gap.
  v.Importe = {605, 600};
  casos.push_back({"slots that do not add up to the total", v, true, {7}});

  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The whole list is compared, so a case also fails when the checker reports a further rule
    // besides the expected one.
    EXPECT_EQ(Reglas(CompruebaApunte(c.v, "EUR", c.conceptoConIVA)), c.reglas);
  }
}

TEST(CompruebaApunte, APesetaYearComparesWholePesetas) {
  TValoresApunte v = Ingreso(45000, "43000001", "E-1", 1001, 16, 0, "PTA");
  // 16% of 1001 is 160.16, which a peseta year rounds to 160, giving a total of 1161. A total of
  // 1160.6 rounds to that same figure and passes, but 1160 is a whole peseta short.
  EXPECT_EQ(v.CuotaIVA[0], 160);
  v.Total = 1160.6;
  EXPECT_TRUE(CompruebaApunte(v, "PTA").empty()) << "prints as 1161";
  v.Total = 1160;
  EXPECT_EQ(Reglas(CompruebaApunte(v, "PTA")), std::vector<int>{3});
}

class CompruebaDiarioTest : public RaizPrueba {};

TEST_F(CompruebaDiarioTest, TheWalkFindsTheStoredRowThatBreaksARuleAndLeavesTheBookAlone) {
  // The expense has a withholding of 15% but no kind, so it is the one row of the three that
  // breaks a rule.
  AnadeApuntes(*dm, {Ingreso(Fecha(2024, 1, 10), "43000001", "E-1", 1000, 21),
                     Gasto(Fecha(2024, 1, 11), "40000001", "SP", "G-1", 500, 21, 15),
                     GastoSinIVA(Fecha(2024, 1, 12), "SS", 250)});
  TQuarixTable& d = dm->Diario;
  // The filter hides the faulty expense from the shared table, so finding it proves that the walk
  // does not depend on the filter. The filter and the current row must be the same afterwards,
  // because open windows share this table.
  d.SetFilter("Tipo='I'");
  d.SetFilteredProperty(true);
  d.First();
  const std::vector<TFalloDiario> fallos = CompruebaDiario(*dm);
  ASSERT_EQ(fallos.size(), 1u) << DescribeFallos(fallos);
  EXPECT_EQ(fallos[0].apunte.Factura, "G-1");
  EXPECT_EQ(Reglas(fallos[0].fallos), std::vector<int>{5});
  EXPECT_NE(DescribeFallos(fallos).find("regla 5"), std::string::npos);
  EXPECT_EQ(d.Filter(), "Tipo='I'");
  EXPECT_EQ(d.FieldByName("Factura")->AsString(), "E-1");
}

}  // namespace
}  // namespace quarix::app
